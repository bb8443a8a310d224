// Case-insensitive comparison and search over counted text, for 8-bit and wide elements. The
// string classes' NoCase members forward here. 8-bit elements fold with tolower of the byte taken
// as a signed char in the current LC_CTYPE, wide units with WCharToLower (string/chartraits.h).
// Positions are element indexes; npos (all ones) means "not found". Nothing here allocates
// except the wide searches: a folded copy of a long pattern or of the character set, and once per
// process the inverse of the lower-case mapping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "string/npos.h"

namespace Zorv::nocase {

// -1, 0 or 1. Equal data addresses compare by length only. 8-bit: folded bytes order as signed
// chars; wide: folded units as signed 32-bit values. A shorter common prefix sorts first.
template <class C> int Compare(const C* a, size_t na, const C* b, size_t nb) noexcept;

// First occurrence of p[0..m) that starts at or after start; npos when start >= n. An empty
// pattern is found at start.
template <class C> size_t Find(const C* t, size_t n, const C* p, size_t m, size_t start);

namespace detail {
// The folding table, folded pattern and plan of an 8-bit search through the byte search engine.
struct ByteFold;
// The elements that fold to one value. More than kMax means "too many for the fast scan".
template <class C> struct FoldClass {
    static constexpr int kMax = 4;
    C v[kMax] = {};
    int count = 0;
    void Add(C c) {
        if (count < kMax) v[count] = c;
        ++count;
    }
    bool Usable() const { return count >= 1 && count <= kMax; }
};
} // namespace detail

// The same search prepared once for repeated use (splits, counts): the pattern is folded and its
// candidate classes worked out on first need. The pattern must outlive the searcher.
template <class C> class Searcher {
public:
    Searcher(const C* p, size_t m);
    ~Searcher();
    Searcher(const Searcher&) = delete;
    Searcher& operator=(const Searcher&) = delete;
    size_t Find(const C* t, size_t n, size_t start) const;

private:
    static constexpr size_t kInline = 32;
    enum ClassState { kUnknown, kUsable, kUnusable };

    const C* m_pattern;
    size_t m_len;
    int32_t m_inline[sizeof(C) == 4 ? kInline : 1];
    std::unique_ptr<int32_t[]> m_heap;
    const int32_t* m_folded = nullptr; // wide only
    // Elements that fold like the pattern's first and last element (for the fast scan).
    mutable ClassState m_classes = kUnknown;
    mutable detail::FoldClass<C> m_first, m_last;
    mutable std::unique_ptr<detail::ByteFold> m_bytes; // 8-bit only, made on first need
};

// Occurrence whose last element lies at the greatest index <= min(last, n - 1); returns its start.
// An empty pattern gives min(last, n - 1); an empty text gives npos.
template <class C> size_t RFind(const C* t, size_t n, const C* p, size_t m, size_t last) noexcept;

// Character searches. 8-bit: the low byte of ch taken as a signed char; wide: the whole value.
template <class C> size_t FindChar(const C* t, size_t n, int ch, size_t start);
template <class C> size_t RFindChar(const C* t, size_t n, int ch, size_t last) noexcept;

// First index >= start whose folded element is one of the folded set elements.
template <class C> size_t FindFirstOf(const C* t, size_t n, const C* set, size_t ns, size_t start);

// Wide only: the last index <= min(last, n - 1) whose folded unit is not in the folded set.
size_t FindLastNotOf(const wchar_t* t, size_t n, const wchar_t* set, size_t ns, size_t last);

} // namespace Zorv::nocase
