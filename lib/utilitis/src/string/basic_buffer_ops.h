// basic_buffer_ops<T, D>: the members shared by stringEx, wstringEx and byteEx, written once over
// the element type T; D is the concrete class, so members return the right type (CRTP).
//
// Rules every writer here follows:
//   * a shared or borrowed block is copied before it is written (copy on write);
//   * text flavours keep a zero element behind the text;
//   * a source that lies inside the string being written gives the same result as a separate copy
//     of that source taken before the call (aliasing);
//   * the reservation happens before any change, so an out-of-memory exception leaves the string
//     as it was.
// Constructors and whole-content assignments reserve exactly (AllocExact); appends grow by the
// geometric rule (Reserve). Capacities are observable, so which one a writer uses matters.
//
// Members that only some flavours have are declared in the concrete classes (stringEx.h) and
// defined in their families' own files.
#pragma once

#include <concepts>

#include "string/basic_buffer.h"
#include "string/basic_buffer_search.h"

namespace Zorv {

template <class T, class D> class basic_buffer_ops : public basic_buffer<T> {
    using B = basic_buffer<T>;
    template <class U> using elem = detail::elem<U>;

public:
    using B::kBorrowedMark;
    using B::kTerm;
    using B::kText;
    using B::npos;

    // --- construction ----------------------------------------------------------------------------
    constexpr basic_buffer_ops() noexcept = default;
    // Owned copy of a terminated array; a block of exactly length + 1 (an empty array included).
    basic_buffer_ops(const T* s) { InitCopy(s, s ? elem<T>::length(s) : 0); }
    // Owned copy of n elements; a block of exactly n + 1 (bytes: n).
    basic_buffer_ops(const T* p, uint64_t n) { InitCopy(p, n); }
    // n copies of c.
    basic_buffer_ops(uint64_t n, T c) { FillImpl(n, c); }
    // The part (off, cnt) of src: shares src's block when the whole of it is taken.
    basic_buffer_ops(const D& src, uint64_t off, uint64_t cnt = npos) { AssignSubImpl(src, off, cnt); }
    // Borrowed view of (p, n); no allocation.
    constexpr basic_buffer_ops(detail::borrow_tag t, const T* p, uint64_t n) noexcept : B(t, p, n) {
        if (!p) this->m_cap = 0;
    }

    static D FromCString(const T* s) { return D(s); }
    static D FromMemory(const T* p, uint64_t n) { return D(p, n); }
    static D FromFill(uint64_t n, T c) { return D(n, c); }
    static D FromRange(const T* first, const T* last) {
        return D(first, static_cast<uint64_t>(last - first));
    }
    static D FromRange(const D& s, const T* it) { return D(it, static_cast<uint64_t>(s.End() - it)); }
    static D SubCopy(const D& src, uint64_t off = 0, uint64_t cnt = npos) { return D(src, off, cnt); }

    // Borrowed strings: they view memory owned elsewhere and are valid only while it lives.
    static constexpr D WrapLiteral(const T* s) noexcept {
        return D(detail::borrow_tag{}, s, s ? elem<T>::length(s) : 0);
    }
    static constexpr D WrapMemory(const T* p, uint64_t n) noexcept { return D(detail::borrow_tag{}, p, n); }
    static D SubRef(const D& src, uint64_t off, uint64_t cnt = npos) {
        const uint64_t k = Clip(src.m_len, off, cnt);
        return D(detail::borrow_tag{}, src.m_data ? src.m_data + Min(off, src.m_len) : nullptr, k);
    }
    static D SubRef(const T* first, const T* last) {
        return D(detail::borrow_tag{}, first, static_cast<uint64_t>(last - first));
    }
    static D SubRef(const D& src, const T* first) {
        return D(detail::borrow_tag{}, first, static_cast<uint64_t>(src.End() - first));
    }

    // --- whole-content assignment ----------------------------------------------------------------
    D& operator=(const T* s) { return Assign(s); }

    // The string becomes the part (off, cnt) of src; the whole of src is shared, not copied.
    D& AssignSub(const D& src, uint64_t off = 0, uint64_t cnt = npos) {
        AssignSubImpl(src, off, cnt);
        return self();
    }
    D& Assign(const D& src) { return AssignSub(src, 0, npos); }
    // Copy of n elements at p; a pointer into this string's text takes that part of it.
    D& Assign(const T* p, uint64_t n) {
        if (this->IsInside(p)) return AssignSub(self(), static_cast<uint64_t>(p - this->m_data), n);
        AssignCopy(p, n);
        return self();
    }
    D& Assign(const T* s) { return Assign(s, s ? elem<T>::length(s) : 0); }
    D& AssignFill(uint64_t n, T c) {
        FillImpl(n, c);
        return self();
    }
    D& AssignChar(T c) {
        this->AllocExact(1 + kTerm);
        this->m_data[0] = c;
        this->m_len = 1;
        this->WriteTerm();
        return self();
    }
    void Swap(D& o) noexcept {
        std::swap(this->m_len, o.m_len);
        std::swap(this->m_cap, o.m_cap);
        std::swap(this->m_data, o.m_data);
        std::swap(this->m_refs, o.m_refs);
    }

    // --- borrowed assignment -----------------------------------------------------------------------
    // The string gives up what it held and views (p, n). When p lies in the string's own block the
    // string could not both view the block and give it up, so it takes an owned copy of that text.
    D& AssignWrap(const T* p, uint64_t n) {
        if (this->m_refs && this->m_data && std::less_equal<const T*>()(this->m_data, p) &&
            std::less_equal<const T*>()(p, this->m_data + this->m_cap)) {
            const uint64_t o = static_cast<uint64_t>(p - this->m_data);
            return Assign(p, o < this->m_len ? Min(n, this->m_len - o) : 0);
        }
        if (p != this->m_data) this->Release();
        this->m_data = const_cast<T*>(p);
        this->m_refs = nullptr;
        this->m_len = n;
        this->m_cap = p ? kBorrowedMark : 0;
        return self();
    }
    D& AssignWrap(const T* s) { return AssignWrap(s, s ? elem<T>::length(s) : 0); }
    D& AssignWrap(const D& src, uint64_t off, uint64_t cnt = npos) {
        const uint64_t k = Clip(src.m_len, off, cnt);
        return AssignWrap(src.m_data ? src.m_data + Min(off, src.m_len) : nullptr, k);
    }

    // --- appending ---------------------------------------------------------------------------------
    D& Append(const D& src, uint64_t off, uint64_t cnt = npos) {
        const uint64_t k = Clip(src.m_len, off, cnt);
        if (!k) return self();
        const T* p = src.m_data + off;
        if (!IsSelf(src) && src.m_refs && src.m_refs == this->m_refs) {
            // Another holder of this block keeps it alive while this one gets its own copy.
            this->Reserve(this->m_len + k + kTerm);
            elem<T>::copy(this->m_data + this->m_len, p, k);
            this->m_len += k;
            this->WriteTerm();
            return self();
        }
        AppendRaw(p, k);
        return self();
    }
    D& Append(const D& src) { return Append(src, 0, npos); }
    D& Append(const T* p, uint64_t n) {
        AppendRaw(p, n);
        return self();
    }
    D& Append(const T* s) {
        if (s) AppendRaw(s, elem<T>::length(s));
        return self();
    }
    D& AppendFill(uint64_t n, T c) {
        if (!n) return self();
        this->Reserve(this->m_len + n + kTerm);
        elem<T>::fill(this->m_data + this->m_len, c, n);
        this->m_len += n;
        this->WriteTerm();
        return self();
    }
    D& PushBack(T c) {
        this->Reserve(this->m_len + 1 + kTerm);
        this->m_data[this->m_len++] = c;
        this->WriteTerm();
        return self();
    }
    D& operator+=(const D& s) { return Append(s); }
    D& operator+=(const T* s) { return Append(s); }
    D& operator+=(T c) { return PushBack(c); }

    // --- clearing ----------------------------------------------------------------------------------
    // Text: length 0 in a private block (a shared or borrowed block is replaced by one element).
    // Bytes: length 0; a shared block is let go, a private or borrowed one stays in place.
    D& Clear() {
        if constexpr (kText) {
            if (!this->m_data) {
                this->m_len = 0;
                return self();
            }
            const uint64_t old = this->m_len;
            this->m_len = 0;
            try {
                this->ReserveExact(1);
            } catch (...) {
                this->m_len = old;
                throw;
            }
            this->m_data[0] = T();
        } else {
            this->m_len = 0;
            if (this->m_refs && this->m_refs->load(std::memory_order_acquire) != 1) {
                this->Release();
                this->m_cap = 0;
            }
        }
        return self();
    }
    // Removes the last element; nothing on an empty string.
    D& PopBack() {
        if (!this->m_len) return self();
        this->Reserve(this->m_len);
        --this->m_len;
        this->WriteTerm();
        return self();
    }

    // --- inserting, erasing, replacing, resizing ---------------------------------------------------
    // Positions past the length are taken as the length; counts are clipped to what exists. Sources
    // inside the string give the result of inserting a copy taken before the call.
    D& Insert(uint64_t pos, const D& src, uint64_t off, uint64_t cnt = npos) {
        SourceEdit(pos, 0, src, off, cnt, true);
        return self();
    }
    D& Insert(uint64_t pos, const D& src) { return Insert(pos, src, 0, npos); }
    D& Insert(uint64_t pos, const T* p, uint64_t n) {
        Edit(pos, 0, p, n, true, true);
        return self();
    }
    D& Insert(uint64_t pos, const T* s) { return Insert(pos, s, Len(s)); }
    D& Insert(uint64_t pos, uint64_t n, T c) {
        FillEdit(pos, 0, n, c, true);
        return self();
    }
    // Iterator forms (iterators are element pointers into this string's writable text).
    template <class It>
        requires std::same_as<It, T*>
    T* Insert(It it, T c) {
        const uint64_t pos = PosOf(it);
        FillEdit(pos, 0, 1, c, true);
        return this->m_data + pos;
    }
    template <class It>
        requires std::same_as<It, T*>
    T* Insert(It it) {
        return Insert(it, T());
    }
    template <class It>
        requires std::same_as<It, T*>
    void Insert(It it, uint64_t n, T c) {
        FillEdit(PosOf(it), 0, n, c, true);
    }
    template <class It, class Src>
        requires std::same_as<It, T*> && (std::same_as<Src, T*> || std::same_as<Src, const T*>)
    void Insert(It it, Src first, Src last) {
        Edit(PosOf(it), 0, first, static_cast<uint64_t>(last - first), true, true);
    }

    D& Erase(uint64_t pos, uint64_t cnt) {
        pos = Min(pos, this->m_len);
        const uint64_t c = Min(cnt, this->m_len - pos);
        if (!c) return self();
        this->Reserve(this->m_len - c + kTerm);
        elem<T>::move(this->m_data + pos, this->m_data + pos + c, this->m_len - pos - c);
        this->m_len -= c;
        this->WriteTerm();
        return self();
    }
    template <class It>
        requires std::same_as<It, T*>
    T* Erase(It it) {
        const uint64_t pos = PosOf(it);
        Erase(pos, 1);
        return MutableAt(pos);
    }
    template <class It>
        requires std::same_as<It, T*>
    T* Erase(It first, It last) {
        const uint64_t pos = PosOf(first);
        Erase(pos, static_cast<uint64_t>(last - first));
        return MutableAt(pos);
    }

    D& ReplaceRange(uint64_t pos, uint64_t n, const D& src, uint64_t off, uint64_t cnt = npos) {
        SourceEdit(pos, n, src, off, cnt, false);
        return self();
    }
    D& ReplaceRange(uint64_t pos, uint64_t n, const D& src) { return ReplaceRange(pos, n, src, 0, npos); }
    D& ReplaceRange(uint64_t pos, uint64_t n, const T* p, uint64_t cnt) {
        Edit(pos, n, p, cnt, false, true);
        return self();
    }
    D& ReplaceRange(uint64_t pos, uint64_t n, const T* s) { return ReplaceRange(pos, n, s, Len(s)); }
    D& ReplaceRange(uint64_t pos, uint64_t n, uint64_t cnt, T c) {
        FillEdit(pos, n, cnt, c, false);
        return self();
    }
    template <class It>
        requires std::same_as<It, T*> || std::same_as<It, const T*>
    D& ReplaceRange(It first, It last, const D& src, uint64_t off = 0, uint64_t cnt = npos) {
        return ReplaceRange(PosOf(first), static_cast<uint64_t>(last - first), src, off, cnt);
    }
    template <class It>
        requires std::same_as<It, T*> || std::same_as<It, const T*>
    D& ReplaceRange(It first, It last, const T* p, uint64_t cnt) {
        return ReplaceRange(PosOf(first), static_cast<uint64_t>(last - first), p, cnt);
    }
    template <class It>
        requires std::same_as<It, T*> || std::same_as<It, const T*>
    D& ReplaceRange(It first, It last, const T* s) {
        return ReplaceRange(PosOf(first), static_cast<uint64_t>(last - first), s, Len(s));
    }
    template <class It>
        requires std::same_as<It, T*> || std::same_as<It, const T*>
    D& ReplaceRange(It first, It last, uint64_t cnt, T c) {
        return ReplaceRange(PosOf(first), static_cast<uint64_t>(last - first), cnt, c);
    }
    template <class It, class Src>
        requires(std::same_as<It, T*> || std::same_as<It, const T*>) &&
                (std::same_as<Src, T*> || std::same_as<Src, const T*>)
    D& ReplaceRange(It first, It last, Src sfirst, Src slast) {
        return ReplaceRange(PosOf(first), static_cast<uint64_t>(last - first), sfirst,
                            static_cast<uint64_t>(slast - sfirst));
    }
    // Appends the elements of [first, last) (a range of any string or plain element pointers).
    template <class Src>
        requires std::same_as<Src, T*> || std::same_as<Src, const T*>
    D& Append(Src first, Src last) {
        if (first != last) Edit(this->m_len, 0, first, static_cast<uint64_t>(last - first), false, true);
        return self();
    }

    D& Resize(uint64_t n, T fill) {
        this->MakeWritable();
        if (n == this->m_len) return self();
        this->Reserve(n + kTerm);
        if (n > this->m_len) elem<T>::fill(this->m_data + this->m_len, fill, n - this->m_len);
        this->m_len = n;
        this->WriteTerm();
        return self();
    }
    D& Resize(uint64_t n) { return Resize(n, T()); }

    // --- searching ---------------------------------------------------------------------------------
    uint64_t Find(const T* p, uint64_t pos, uint64_t n) const noexcept {
        const uint64_t len = this->m_len;
        if (n == 0) return pos <= len ? pos : npos;
        if (pos >= len || len - pos < n) return npos;
        const uint64_t r = detail::search<T>::find(this->m_data + pos, len - pos, p, n);
        return r == npos ? npos : pos + r;
    }
    uint64_t Find(const T* s, uint64_t pos = 0) const noexcept { return Find(s, pos, Len(s)); }
    uint64_t Find(const D& s, uint64_t pos = 0) const noexcept { return Find(s.CStr(), pos, s.m_len); }
    uint64_t FindChar(T c, uint64_t pos = 0) const noexcept {
        if (pos >= this->m_len) return npos;
        const T* hit = elem<T>::find(this->m_data + pos, c, this->m_len - pos);
        return hit ? static_cast<uint64_t>(hit - this->m_data) : npos;
    }
    uint64_t RFind(const T* p, uint64_t pos, uint64_t n) const noexcept {
        const uint64_t len = this->m_len;
        if (n == 0) return Min(len, pos);
        if (len < n) return npos;
        uint64_t i = Min(pos, len - n);
        for (;;) {
            if (this->m_data[i] == p[0] && elem<T>::compare(this->m_data + i, p, n) == 0) return i;
            if (i == 0) return npos;
            --i;
        }
    }
    uint64_t RFind(const T* s, uint64_t pos = npos) const noexcept { return RFind(s, pos, Len(s)); }
    uint64_t RFind(const D& s, uint64_t pos = npos) const noexcept { return RFind(s.CStr(), pos, s.m_len); }
    uint64_t RFindChar(T c, uint64_t pos = npos) const noexcept {
        if (!this->m_len) return npos;
        for (uint64_t i = Min(this->m_len - 1, pos);; --i) {
            if (this->m_data[i] == c) return i;
            if (i == 0) return npos;
        }
    }
    uint64_t FindFirstOf(const T* set, uint64_t pos, uint64_t k) const noexcept {
        if (!k || pos >= this->m_len) return npos;
        for (uint64_t i = pos; i < this->m_len; ++i)
            if (elem<T>::find(set, this->m_data[i], k)) return i;
        return npos;
    }
    uint64_t FindFirstOf(const T* set, uint64_t pos = 0) const noexcept {
        return FindFirstOf(set, pos, Len(set));
    }
    uint64_t FindFirstOf(const D& set, uint64_t pos = 0) const noexcept {
        return FindFirstOf(set.CStr(), pos, set.m_len);
    }
    uint64_t FindLastOf(const T* set, uint64_t pos, uint64_t k) const noexcept {
        if (!k || !this->m_len) return npos;
        for (uint64_t i = Min(pos, this->m_len - 1);; --i) {
            if (elem<T>::find(set, this->m_data[i], k)) return i;
            if (i == 0) return npos;
        }
    }
    uint64_t FindLastOf(const T* set, uint64_t pos = npos) const noexcept {
        return FindLastOf(set, pos, Len(set));
    }
    uint64_t FindLastOf(const D& set, uint64_t pos = npos) const noexcept {
        return FindLastOf(set.CStr(), pos, set.m_len);
    }
    uint64_t FindFirstNotOf(const T* set, uint64_t pos, uint64_t k) const noexcept {
        for (uint64_t i = pos; i < this->m_len; ++i)
            if (!elem<T>::find(set, this->m_data[i], k)) return i;
        return npos;
    }
    uint64_t FindFirstNotOf(const T* set, uint64_t pos = 0) const noexcept {
        return FindFirstNotOf(set, pos, Len(set));
    }
    uint64_t FindFirstNotOf(const D& set, uint64_t pos = 0) const noexcept {
        return FindFirstNotOf(set.CStr(), pos, set.m_len);
    }
    uint64_t FindFirstNotOf(T c, uint64_t pos = 0) const noexcept { return FindFirstNotOf(&c, pos, 1); }
    uint64_t FindLastNotOf(const T* set, uint64_t pos, uint64_t k) const noexcept {
        if (!this->m_len) return npos;
        for (uint64_t i = Min(pos, this->m_len - 1);; --i) {
            if (!elem<T>::find(set, this->m_data[i], k)) return i;
            if (i == 0) return npos;
        }
    }
    uint64_t FindLastNotOf(const T* set, uint64_t pos = npos) const noexcept {
        return FindLastNotOf(set, pos, Len(set));
    }
    uint64_t FindLastNotOf(const D& set, uint64_t pos = npos) const noexcept {
        return FindLastNotOf(set.CStr(), pos, set.m_len);
    }
    uint64_t FindLastNotOf(T c, uint64_t pos = npos) const noexcept { return FindLastNotOf(&c, pos, 1); }

    // --- comparing ---------------------------------------------------------------------------------
    // Three-way; 8-bit and byte strings order as unsigned bytes and answer -1, 0 or 1, wide strings
    // order as signed 32-bit units and answer any value of the right sign.
    int Compare(const D& s) const noexcept { return Cmp(this->CStr(), this->m_len, s.CStr(), s.m_len); }
    int Compare(const T* s) const noexcept { return Cmp(this->CStr(), this->m_len, s, Len(s)); }
    int CompareRange(uint64_t off, uint64_t cnt, const T* s) const noexcept {
        return Cmp(RangePtr(off), Clip(this->m_len, off, cnt), s, Len(s));
    }
    int CompareRange(uint64_t off, uint64_t cnt, const D& s) const noexcept {
        return Cmp(RangePtr(off), Clip(this->m_len, off, cnt), s.CStr(), s.m_len);
    }
    int CompareRange(uint64_t off, uint64_t cnt, const T* p, uint64_t n) const noexcept {
        return Cmp(RangePtr(off), Clip(this->m_len, off, cnt), p, n);
    }
    int CompareRange(uint64_t off, uint64_t cnt, const D& s, uint64_t soff, uint64_t scnt) const noexcept {
        return Cmp(RangePtr(off), Clip(this->m_len, off, cnt), s.RangePtr(soff), Clip(s.m_len, soff, scnt));
    }
    friend bool operator==(const D& a, const D& b) noexcept {
        return a.m_len == b.m_len && elem<T>::compare(a.CStr(), b.CStr(), a.m_len) == 0;
    }
    friend bool operator==(const D& a, const T* b) noexcept { return a.Compare(b) == 0; }
    friend bool operator<(const D& a, const D& b) noexcept { return a.Compare(b) < 0; }

    // --- hashing and copying out -----------------------------------------------------------------
    // 64-bit FNV-1a over the text's bytes in memory order.
    uint64_t Hash() const noexcept {
        uint64_t h = 0xcbf29ce484222325ULL;
        const unsigned char* p = reinterpret_cast<const unsigned char*>(this->CStr());
        const uint64_t n = this->m_len * sizeof(T);
        for (uint64_t i = 0; i < n; ++i) {
            h ^= p[i];
            h *= 0x100000001b3ULL;
        }
        return h;
    }
    // Copies up to capacity - 1 elements from off and terminates; returns the number copied.
    uint64_t CopyTo(T* dst, uint64_t capacity, uint64_t off = 0) const noexcept {
        if (!capacity) return 0;
        const uint64_t n = Min(capacity - 1, Clip(this->m_len, off, npos));
        elem<T>::copy(dst, RangePtr(off), n);
        dst[n] = T();
        return n;
    }

protected:
    D& self() noexcept { return static_cast<D&>(*this); }
    const D& self() const noexcept { return static_cast<const D&>(*this); }

    static constexpr uint64_t Min(uint64_t a, uint64_t b) noexcept { return a < b ? a : b; }
    // Elements of a (off, cnt) range of a text of len elements; an offset past the end is empty.
    static constexpr uint64_t Clip(uint64_t len, uint64_t off, uint64_t cnt) noexcept {
        return off >= len ? 0 : Min(cnt, len - off);
    }
    static uint64_t Len(const T* s) noexcept { return s ? elem<T>::length(s) : 0; }
    const T* RangePtr(uint64_t off) const noexcept { return this->CStr() + Min(off, this->m_len); }

    static int Cmp(const T* a, uint64_t an, const T* b, uint64_t bn) noexcept {
        if (a != b && an != 0) {
            const int r = elem<T>::compare(a, b, Min(an, bn));
            if (r) return r;
        }
        return an == bn ? 0 : (an < bn ? -1 : 1);
    }

    bool IsSelf(const D& src) const noexcept { return static_cast<const basic_buffer_ops*>(&src) == this; }

    void AssignSubImpl(const D& src, uint64_t off, uint64_t cnt) {
        if constexpr (kText) {
            if (off == 0 && cnt >= src.m_len) {
                this->Share(src);
                return;
            }
            const uint64_t k = Clip(src.m_len, off, cnt);
            if (IsSelf(src)) {
                off = Min(off, this->m_len);
                const uint64_t end = off + k;
                if (end != this->m_len) {
                    this->Reserve(end + 1);
                    this->m_len = end;
                    this->WriteTerm();
                }
                if (off) {
                    this->Reserve(this->m_len - off + 1);
                    elem<T>::move(this->m_data, this->m_data + off, this->m_len - off);
                    this->m_len -= off;
                    this->WriteTerm();
                }
                return;
            }
            AssignCopy(src.CStr() + Min(off, src.m_len), k);
        } else {
            // Bytes: offset 0 shares src's block for any count (a shared prefix).
            if (off == 0) {
                const uint64_t n = Min(cnt, src.m_len);
                if (!IsSelf(src)) this->Share(src);
                this->m_len = n;
                return;
            }
            const uint64_t k = Clip(src.m_len, off, cnt);
            if (IsSelf(src)) {
                off = Min(off, this->m_len);
                if (k > 0) {
                    // The cut length decides how much a copy of a shared block keeps.
                    const uint64_t old = this->m_len;
                    this->m_len = off + k;
                    try {
                        this->Reserve(k);
                    } catch (...) {
                        this->m_len = old;
                        throw;
                    }
                    elem<T>::move(this->m_data, this->m_data + off, k);
                }
                this->m_len = k;
                return;
            }
            AssignCopy(src.CStr() + Min(off, src.m_len), k);
        }
    }

    void FillImpl(uint64_t n, T c) {
        this->AllocExact(n + kTerm);
        elem<T>::fill(this->m_data, c, n);
        this->m_len = n;
        this->WriteTerm();
    }

    // A pointer into the text or just behind it: clipped at the text's end (to nothing when behind).
    bool InTextOrEnd(const T* p) const noexcept {
        return this->m_data && std::less_equal<const T*>()(this->m_data, p) &&
               std::less_equal<const T*>()(p, this->m_data + this->m_len);
    }

    uint64_t PosOf(const T* it) const noexcept {
        return this->m_data ? Min(static_cast<uint64_t>(it - this->m_data), this->m_len) : 0;
    }
    T* MutableAt(uint64_t pos) noexcept {
        return this->m_data ? this->m_data + pos : const_cast<T*>(detail::ZeroElement<T>());
    }

    // Insert or replace with the part (off, cnt) of a string. Another holder of this block keeps
    // it alive through the copy, so its text is read in place; the string itself (or a view of its
    // own text) is an aliased source.
    void SourceEdit(uint64_t pos, uint64_t r, const D& src, uint64_t off, uint64_t cnt, bool insert) {
        const uint64_t k = Clip(src.m_len, off, cnt);
        const T* p = src.CStr() + Min(off, src.m_len);
        const bool coHolder = !IsSelf(src) && src.m_refs && src.m_refs == this->m_refs;
        Edit(pos, r, p, k, insert, !coHolder);
    }

    // The one editing step behind every insert and replace: r elements at pos become the k
    // elements at p. An insert of nothing returns before reserving; a replace always reserves.
    void Edit(uint64_t pos, uint64_t r, const T* p, uint64_t k, bool insert, bool checkAlias) {
        const uint64_t len = this->m_len;
        pos = Min(pos, len);
        r = Min(r, len - pos);
        const bool inside = checkAlias && InTextOrEnd(p);
        uint64_t o = 0;
        if (inside) {
            o = static_cast<uint64_t>(p - this->m_data);
            k = Min(k, len - o);
        } else if (checkAlias && k && this->m_refs && std::less_equal<const T*>()(this->m_data, p) &&
                   std::less<const T*>()(p, this->m_data + this->m_cap)) {
            // Spare room of the own block is not text; a reallocation could free it under the
            // copy, so take it out first (never reading past the block).
            const D tmp(p, Min(k, this->m_cap - static_cast<uint64_t>(p - this->m_data)));
            Edit(pos, r, tmp.CStr(), tmp.Length(), insert, false);
            return;
        }
        if (insert && k == 0) return;
        this->Reserve(len - r + k + kTerm);
        if (k == 0 && r == 0) {
            this->WriteTerm(); // a copied block needs its terminator
            return;
        }
        T* const d = this->m_data;
        const uint64_t tail = len - pos - r;
        if (!inside) {
            if (k != r) elem<T>::move(d + pos + k, d + pos + r, tail);
            elem<T>::copy(d + pos, p, k);
        } else if (k <= r) {
            elem<T>::move(d + pos, d + o, k);
            elem<T>::move(d + pos + k, d + pos + r, tail);
        } else if (o <= pos) {
            // The gap left by the tail still holds the old elements the source needs.
            elem<T>::move(d + pos + k, d + pos + r, tail);
            elem<T>::move(d + pos, d + o, k);
        } else if (o >= pos + r) {
            elem<T>::move(d + pos + k, d + pos + r, tail);
            elem<T>::copy(d + pos, d + o + k - r, k);
        } else {
            // The source starts inside the replaced range: its first r elements fill the range,
            // the rest has moved with the tail.
            elem<T>::move(d + pos, d + o, r);
            elem<T>::move(d + pos + k, d + pos + r, tail);
            elem<T>::copy(d + pos + r, d + o + k, k - r);
        }
        this->m_len = len - r + k;
        this->WriteTerm();
    }

    void FillEdit(uint64_t pos, uint64_t r, uint64_t k, T c, bool insert) {
        const uint64_t len = this->m_len;
        pos = Min(pos, len);
        r = Min(r, len - pos);
        if (insert && k == 0) return;
        this->Reserve(len - r + k + kTerm);
        if (k == 0 && r == 0) {
            this->WriteTerm(); // a copied block needs its terminator
            return;
        }
        T* const d = this->m_data;
        if (k != r) elem<T>::move(d + pos + k, d + pos + r, len - pos - r);
        elem<T>::fill(d + pos, c, k);
        this->m_len = len - r + k;
        this->WriteTerm();
    }

    void InitCopy(const T* p, uint64_t n) {
        T* const block = B::AllocBlock(n + kTerm);
        this->m_refs = B::NewCountCell(block);
        this->m_data = block;
        this->m_cap = n + kTerm;
        elem<T>::copy(this->m_data, p, n);
        this->m_len = n;
        this->WriteTerm();
    }

    // Exact reservation of k elements (plus terminator) that stays correct when p lies in the
    // string's own block: the replaced block is freed only after the copy.
    void AssignCopy(const T* p, uint64_t k) {
        T* old = this->AllocExactDeferred(k + kTerm);
        elem<T>::move(this->m_data, p, k);
        std::free(old);
        this->m_len = k;
        this->WriteTerm();
    }

    // Appends k elements at p. A pointer into the text is clipped at the text's end and read back
    // as an offset after the reservation; a pointer into the spare room of the own private block
    // is read back as an offset too (realloc keeps the whole old block).
    void AppendRaw(const T* p, uint64_t k) {
        if (!k) return;
        T* const data = this->m_data;
        if (InTextOrEnd(p)) {
            const uint64_t o = static_cast<uint64_t>(p - data);
            k = Min(k, this->m_len - o);
            if (!k) return;
            this->Reserve(this->m_len + k + kTerm);
            elem<T>::copy(this->m_data + this->m_len, this->m_data + o, k);
        } else if (this->m_refs && data && std::less_equal<const T*>()(data, p) &&
                   std::less<const T*>()(p, data + this->m_cap) && this->IsPrivate()) {
            const uint64_t o = static_cast<uint64_t>(p - data);
            k = Min(k, this->m_cap - o);
            this->Reserve(this->m_len + k + kTerm);
            elem<T>::move(this->m_data + this->m_len, this->m_data + o, k);
        } else {
            this->Reserve(this->m_len + k + kTerm);
            elem<T>::copy(this->m_data + this->m_len, p, k);
        }
        this->m_len += k;
        this->WriteTerm();
    }
};

} // namespace Zorv
