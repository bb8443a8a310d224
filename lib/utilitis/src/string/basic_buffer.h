// basic_buffer: the copy-on-write storage shared by stringEx, wstringEx and byteEx.
//
// A string is four 64-bit words: length, capacity (in elements), data pointer and a pointer to a
// separately allocated atomic reference count. The four words are always in one of these states:
//   empty     data null,   refs null,           capacity 0
//   private   data block,  refs -> 1,           capacity = elements of the block
//   shared    data block,  refs -> 2 or more,   capacity = elements of the block
//   borrowed  foreign mem, refs null,           capacity = kBorrowedMark (never written or freed)
// Every writer first makes the block private (Reserve, ReserveExact, AllocExact); copies only share.
// Text flavours (char, wchar_t) keep a zero element behind the text in every block they allocate;
// the byte flavour keeps none. Blocks come from malloc/realloc, so Attach takes malloc'ed memory.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "string/npos.h"

namespace Zorv {

using int8 = std::int8_t;
using uint8 = std::uint8_t;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;

namespace detail {

// The platform's element primitives for each width; counts are elements. Zero counts never reach
// the C functions, whose pointer arguments must not be null even then.
template <class T> struct elem {
    static_assert(sizeof(T) == 1 || sizeof(T) == 4, "elements are 1 or 4 bytes");

    // No object exceeds the user address space (2^47 bytes): no block is allocated larger, and
    // saying so here keeps the compiler from reasoning about copies of impossible sizes. A promise,
    // not a clamp: a clamp would give the compiler a path of its own that copies 2^47 bytes.
    static constexpr uint64_t kMaxCount = (uint64_t(1) << 47) / sizeof(T);

    static void copy(T* d, const T* s, uint64_t n) noexcept {
        if (n > kMaxCount) __builtin_unreachable();
        if (n) std::memcpy(d, s, n * sizeof(T));
    }
    static void move(T* d, const T* s, uint64_t n) noexcept {
        if (n > kMaxCount) __builtin_unreachable();
        if (n) std::memmove(d, s, n * sizeof(T));
    }
    static void fill(T* d, T c, uint64_t n) noexcept {
        if (!n) return;
        if constexpr (sizeof(T) == 1)
            std::memset(d, static_cast<unsigned char>(c), n);
        else
            std::wmemset(reinterpret_cast<wchar_t*>(d), static_cast<wchar_t>(c), n);
    }
    static const T* find(const T* p, T c, uint64_t n) noexcept {
        if (!n) return nullptr;
        if constexpr (sizeof(T) == 1)
            return static_cast<const T*>(std::memchr(p, static_cast<unsigned char>(c), n));
        else
            return reinterpret_cast<const T*>(
                std::wmemchr(reinterpret_cast<const wchar_t*>(p), static_cast<wchar_t>(c), n));
    }
    // 1-byte elements order as unsigned bytes (-1, 0, 1); wide units as signed 32-bit (wmemcmp).
    static int compare(const T* a, const T* b, uint64_t n) noexcept {
        if (!n) return 0;
        if constexpr (sizeof(T) == 1) {
            int r = std::memcmp(a, b, n);
            return r < 0 ? -1 : (r > 0 ? 1 : 0);
        } else {
            return std::wmemcmp(reinterpret_cast<const wchar_t*>(a), reinterpret_cast<const wchar_t*>(b), n);
        }
    }
    static constexpr uint64_t length(const T* s) noexcept {
        if (std::is_constant_evaluated()) {
            uint64_t n = 0;
            while (s[n] != T())
                ++n;
            return n;
        }
        if constexpr (sizeof(T) == 1)
            return std::strlen(reinterpret_cast<const char*>(s));
        else
            return std::wcslen(reinterpret_cast<const wchar_t*>(s));
    }
};

struct borrow_tag {};

// The library's read-only zero elements (one for the 1-byte flavours, one for the wide flavour):
// what an empty string reads as. Declared without a size so that the compiler does not judge
// pointer arithmetic on CStr() against a one-element object.
extern const char g_zero8[];
extern const wchar_t g_zeroW[];

template <class T> inline const T* ZeroElement() noexcept {
    if constexpr (sizeof(T) == 1)
        return reinterpret_cast<const T*>(g_zero8);
    else
        return reinterpret_cast<const T*>(g_zeroW);
}

} // namespace detail

template <class T> class basic_buffer {
    template <class U> friend class basic_buffer;
    friend class stringEx;
    friend class wstringEx;
    friend class byteEx;

public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;
    using count_type = std::atomic<int64_t>;

    static constexpr uint64_t npos = Zorv::npos;
    // Text flavours keep a zero element behind their text; the byte flavour does not.
    static constexpr bool kText = !std::is_same_v<T, uint8>;
    // Capacity of a borrowed string: the largest element count whose byte size stays below 2^64 - 1.
    static constexpr uint64_t kBorrowedMark = ~uint64_t(0) / sizeof(T) - 1;
    // Small requests are rounded up to this mask so short strings do not reallocate on every append.
    static constexpr uint64_t kRound = sizeof(T) == 1 ? 31 : 7;
    static constexpr uint64_t kTerm = kText ? 1 : 0;

    // --- lifetime ---------------------------------------------------------------------------------
    constexpr basic_buffer() noexcept = default;
    basic_buffer(const basic_buffer& o) noexcept
        : m_len(o.m_len), m_cap(o.m_cap), m_data(o.m_data), m_refs(o.m_refs) {
        if (m_refs) m_refs->fetch_add(1, std::memory_order_relaxed);
    }
    basic_buffer(basic_buffer&& o) noexcept
        : m_len(o.m_len), m_cap(o.m_cap), m_data(o.m_data), m_refs(o.m_refs) {
        o.m_len = o.m_cap = 0;
        o.m_data = nullptr;
        o.m_refs = nullptr;
    }
    basic_buffer& operator=(const basic_buffer& o) {
        Share(o);
        return *this;
    }
    basic_buffer& operator=(basic_buffer&& o) {
        // A borrowed source owns nothing to hand over; it may even view this string's own block,
        // which Share handles.
        if (!o.m_refs) {
            Share(o);
            return *this;
        }
        if (this != &o) {
            Release();
            m_len = o.m_len;
            m_cap = o.m_cap;
            m_data = o.m_data;
            m_refs = o.m_refs;
            o.m_len = o.m_cap = 0;
            o.m_data = nullptr;
            o.m_refs = nullptr;
        }
        return *this;
    }
    constexpr ~basic_buffer() {
        if (m_refs) Release();
    }

    // --- read accessors (never allocate, never write) --------------------------------------------
    uint64_t Length() const noexcept { return m_len; }
    uint64_t Capacity() const noexcept { return m_cap; }
    bool IsEmpty() const noexcept { return m_len == 0; }
    const T* Data() const noexcept { return m_data; }
    const T* CStr() const noexcept { return m_data ? m_data : detail::ZeroElement<T>(); }
    const T* Begin() const noexcept { return CStr(); }
    const T* End() const noexcept { return CStr() + m_len; }
    const T* CBegin() const noexcept { return CStr(); }
    const T* CEnd() const noexcept { return CStr() + m_len; }
    const T* Back() const noexcept { return m_data + m_len - 1; }
    const T* ElementAt(uint64_t i) const noexcept { return m_data + i; }
    const T* at(uint64_t i) const {
        if (i >= m_len) throw std::out_of_range("basic_buffer::at - offset out of range");
        return m_data + i;
    }
    T operator[](uint64_t i) const noexcept { return m_data[i]; }
    bool IsBorrowed() const noexcept { return m_data && !m_refs; }
    // The aliasing test of every writer: does p lie in this string's text?
    bool IsInside(const T* p) const noexcept {
        return m_data && std::less_equal<const T*>()(m_data, p) && std::less<const T*>()(p, m_data + m_len);
    }
    // A borrowed view answers false: the element behind it belongs to someone else and may not even
    // be readable, so callers that need a terminated array make an owned copy.
    bool IsTerminated() const noexcept {
        if (!m_data || !m_refs) return false;
        return m_len < m_cap && m_data[m_len] == T();
    }
    // Holders of the block (0 for empty and borrowed strings); for tests and diagnostics.
    int64_t UseCount() const noexcept { return m_refs ? m_refs->load(std::memory_order_relaxed) : 0; }

    // --- write accessors (make the block private first) -----------------------------------------
    void MakeWritable() {
        ReserveExact(m_len + kTerm);
        WriteTerm();
    }
    T* at(uint64_t i) {
        if (i >= m_len) throw std::out_of_range("basic_buffer::at - offset out of range");
        MakeWritable();
        return m_data + i;
    }
    T* Begin() {
        MakeWritable();
        return m_data ? m_data : const_cast<T*>(detail::ZeroElement<T>());
    }
    T* End() { return Begin() + m_len; }
    T* Back() {
        MakeWritable();
        return m_data + m_len - 1;
    }
    T* ElementAt(uint64_t i) noexcept { return m_data + i; }
    // Text: length = n, a private block of at least n + 1 elements and data[n] = 0. New elements are
    // undefined until written.
    void SetLength(uint64_t n) {
        ReserveExact(n + kTerm);
        m_len = n;
        WriteTerm();
    }
    // The caller guarantees a private block with n < capacity.
    void SetLengthInPlace(uint64_t n) noexcept {
        m_len = n;
        WriteTerm();
    }
    void ReserveLength(uint64_t n) { ReserveExact(n + kTerm); }

    // --- capacity primitives ---------------------------------------------------------------------
    // None of them changes the length or writes a terminator; the calling writer does both.

    // Private block able to hold n elements, keeping the text, growing geometrically.
    void Reserve(uint64_t n) {
        if (NeedsCopy()) {
            CopyToNewBlock((m_len > n ? m_len : n) | kRound, m_len);
            return;
        }
        const uint64_t cap = m_data ? m_cap : 0;
        if (n <= cap) return;
        GrowPrivate(GrownCapacity(cap, n));
    }
    // The growth rule: a private block of cap elements asked for n > cap elements.
    static constexpr uint64_t GrownCapacity(uint64_t cap, uint64_t n) noexcept {
        const uint64_t m = n | kRound;
        const uint64_t half = cap / 2;
        return (half > m / 3 && cap <= kBorrowedMark - half) ? cap + half : m;
    }
    // One reservation that leaves the block exactly as appending k elements one at a time (each
    // through Reserve, terminator included) would, so element-wise writers need not reserve per
    // element.
    void ReserveForAppends(uint64_t k) {
        if (!k) return;
        const uint64_t len = m_len;
        const bool copy = NeedsCopy();
        uint64_t cap = copy ? (len + 1 + kTerm) | kRound : (m_data ? m_cap : 0);
        for (;;) {
            // The first appended element (0-based) whose reservation exceeds cap.
            const uint64_t next = cap >= len + kTerm ? cap - len - kTerm : 0;
            if (next >= k) break;
            cap = GrownCapacity(cap, len + next + 1 + kTerm);
        }
        if (copy)
            CopyToNewBlock(cap, len);
        else if (cap > (m_data ? m_cap : 0))
            GrowPrivate(cap);
    }
    // As Reserve, but a new block gets exactly the size asked.
    void ReserveExact(uint64_t n) {
        if (NeedsCopy()) {
            CopyToNewBlock(m_len > n ? m_len : n, m_len);
            return;
        }
        if (n <= (m_data ? m_cap : 0)) return;
        GrowPrivate(n);
    }
    // Private block able to hold n elements; the text is not kept (the caller overwrites it).
    void AllocExact(uint64_t n) { std::free(AllocExactDeferred(n)); }
    // Text flavours: a borrowed text becomes an owned, terminated copy; other states are untouched.
    void Unshare() {
        if (!IsBorrowed()) return;
        CopyToNewBlock(m_len + kTerm, m_len);
        WriteTerm();
    }
    // Cuts a private block to the text (plus its terminator).
    void ShrinkToFit() {
        const uint64_t want = m_len + kTerm;
        if (!IsPrivate() || want >= m_cap || want == 0) return;
        void* nb = std::realloc(m_data, want * sizeof(T));
        if (!nb) throw std::bad_alloc();
        m_data = static_cast<T*>(nb);
        m_cap = want;
    }
    // Takes ownership of a malloc'ed block. Length and capacity are byte counts, divided by the
    // element size (the wide form's convention; a no-op for 1-byte elements). If the count cell
    // cannot be allocated the caller keeps the block.
    void Attach(void* block, uint64_t lengthBytes, uint64_t capacityBytes) {
        T* b = static_cast<T*>(block);
        if (b != m_data) {
            count_type* cell = b ? new count_type(1) : nullptr;
            Release();
            m_data = b;
            m_refs = cell;
        }
        m_len = lengthBytes / sizeof(T);
        m_cap = capacityBytes / sizeof(T);
    }

protected:
    constexpr basic_buffer(detail::borrow_tag, const T* p, uint64_t n) noexcept
        : m_len(n), m_cap(kBorrowedMark), m_data(const_cast<T*>(p)), m_refs(nullptr) {}

    bool IsPrivate() const noexcept { return m_refs && m_refs->load(std::memory_order_acquire) == 1; }
    // Shared and borrowed blocks must be copied before any write.
    bool NeedsCopy() const noexcept {
        return m_data && (!m_refs || m_refs->load(std::memory_order_acquire) != 1);
    }
    void WriteTerm() noexcept {
        if constexpr (kText) {
            if (m_data) m_data[m_len] = T();
        }
    }

    // Drops this holder's reference; the last holder frees the cell and the block. The release
    // decrement publishes this holder's writes; the acquire fence makes every holder's writes
    // visible before the block is freed.
    void Release() noexcept {
        if (m_refs) {
            if (m_refs->fetch_sub(1, std::memory_order_release) == 1) {
                std::atomic_thread_fence(std::memory_order_acquire);
                delete m_refs;
                std::free(m_data);
            }
        }
        m_refs = nullptr;
        m_data = nullptr;
    }

    // Shares the block of a string of another flavour (the byte views): the data pointer is taken
    // as is, length and capacity are rescaled to this flavour's element size.
    template <class U> void ShareForeign(const basic_buffer<U>& o) noexcept {
        if (o.m_refs) o.m_refs->fetch_add(1, std::memory_order_relaxed);
        Release();
        if (!o.m_data) {
            m_len = m_cap = 0;
            return;
        }
        m_data = reinterpret_cast<T*>(o.m_data);
        m_refs = o.m_refs;
        m_len = o.m_len * sizeof(U) / sizeof(T);
        m_cap = o.m_cap * sizeof(U) / sizeof(T);
    }

    // Whole-string copy: shares the source's block.
    void Share(const basic_buffer& o) {
        if (o.m_data == m_data && o.m_refs == m_refs) {
            m_len = o.m_len;
            m_cap = o.m_cap;
            return;
        }
        if (o.m_data && !o.m_refs && m_refs && o.m_data >= m_data && o.m_data <= m_data + m_cap) {
            // A borrowed view of this string's own block: taking it as-is would leave the block
            // without an owner (or a private string with the borrowed mark). Copy the text first.
            T* old = AllocExactDeferred(o.m_len + kTerm);
            elem<T>::move(m_data, o.m_data, o.m_len);
            std::free(old);
            m_len = o.m_len;
            WriteTerm();
            return;
        }
        if (o.m_refs) o.m_refs->fetch_add(1, std::memory_order_relaxed);
        Release();
        m_refs = o.m_refs;
        m_data = o.m_data;
        m_len = o.m_len;
        m_cap = o.m_cap;
    }

    static T* AllocBlock(uint64_t n) {
        if (n > elem<T>::kMaxCount) throw std::bad_alloc(); // fails at once, not in the allocator
        void* p = std::malloc(n ? n * sizeof(T) : 1);
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }

    // The count cell (at 1) of a block just allocated; if the cell cannot be had, the block is freed
    // before the out-of-memory exception goes on, so the caller holds either both or neither.
    static count_type* NewCountCell(T* block) {
        try {
            return new count_type(1);
        } catch (...) {
            std::free(block);
            throw;
        }
    }

    // Replaces the block by a new private one of cap elements holding the first keep elements.
    void CopyToNewBlock(uint64_t cap, uint64_t keep) {
        T* nb = AllocBlock(cap);
        count_type* cell = NewCountCell(nb);
        elem<T>::copy(nb, m_data, keep);
        Release();
        m_data = nb;
        m_refs = cell;
        m_cap = cap;
    }

    // Private or empty block grows to cap elements with realloc (which keeps the whole old block).
    void GrowPrivate(uint64_t cap) {
        if (cap > elem<T>::kMaxCount) throw std::bad_alloc();
        count_type* cell = m_refs ? nullptr : new count_type(1);
        void* nb = std::realloc(m_data, cap * sizeof(T));
        if (!nb) {
            delete cell;
            throw std::bad_alloc();
        }
        m_data = static_cast<T*>(nb);
        if (cell) m_refs = cell;
        m_cap = cap;
    }

    // AllocExact that does not free a replaced private block but hands it back, so a caller whose
    // source lies in that block can still copy from it (and then frees it). Returns null when
    // nothing needs freeing.
    T* AllocExactDeferred(uint64_t n) {
        if (NeedsCopy()) {
            T* nb = AllocBlock(n);
            count_type* cell = NewCountCell(nb);
            // A shared block stays alive in its other holders; a borrowed one is not ours.
            Release();
            m_data = nb;
            m_refs = cell;
            m_cap = n;
            return nullptr;
        }
        if (n <= (m_data ? m_cap : 0)) return nullptr;
        T* nb = AllocBlock(n);
        if (!m_refs) m_refs = NewCountCell(nb);
        T* old = m_data;
        m_data = nb;
        m_cap = n;
        return old;
    }

    template <class U> using elem = detail::elem<U>;

    uint64_t m_len = 0;
    uint64_t m_cap = 0;
    T* m_data = nullptr;
    count_type* m_refs = nullptr;
};

static_assert(sizeof(std::atomic<int64_t>) == 8 && std::atomic<int64_t>::is_always_lock_free);

} // namespace Zorv
