// Line terminators over raw 8-bit or wide text: finding and counting them, and the line cursor that
// carries a match's line number, line start and line end forward from the previous match, so that a
// file with many matches is scanned for line ends once rather than once per match.
#pragma once
#include <cstdint>
#include <cstring>
#include <cwchar>

#include "byte_search.h"

namespace vn {

// A line terminator of one or two characters: "\n", "\r" or "\r\n" (two different characters, so
// occurrences never overlap).
template <class Ch> struct LineTerm {
    Ch c0 = Ch('\n');
    Ch c1 = Ch(0);
    uint32_t n = 1;

    static LineTerm Lf() { return LineTerm{Ch('\n'), Ch(0), 1}; }
    static LineTerm Cr() { return LineTerm{Ch('\r'), Ch(0), 1}; }
    static LineTerm CrLf() { return LineTerm{Ch('\r'), Ch('\n'), 2}; }
};

inline const char* FindChar(const char* p, char c, uint64_t n) {
    return static_cast<const char*>(std::memchr(p, c, n));
}
inline const wchar_t* FindChar(const wchar_t* p, wchar_t c, uint64_t n) {
    return std::wmemchr(p, c, n);
}

inline const char* FindCharBack(const char* p, char c, uint64_t n) {
    return static_cast<const char*>(memrchr(p, c, n));
}
inline const wchar_t* FindCharBack(const wchar_t* p, wchar_t c, uint64_t n) {
    for (uint64_t i = n; i > 0; --i)
        if (p[i - 1] == c) return p + i - 1;
    return nullptr;
}

inline uint64_t CountChar(const char* p, uint64_t n, char c) {
    return CountByte(p, n, c);
}
inline uint64_t CountChar(const wchar_t* p, uint64_t n, wchar_t c) {
    uint64_t count = 0;
    for (uint64_t i = 0; i < n; ++i)
        count += p[i] == c;
    return count;
}

// First start s >= from of the terminator with s + n <= len; kNotFound when there is none.
template <class Ch> uint64_t FindTerm(const Ch* t, uint64_t len, uint64_t from, const LineTerm<Ch>& term) {
    if (len < term.n) return kNotFound;
    const uint64_t lastStart = len - term.n;
    while (from <= lastStart) {
        const Ch* p = FindChar(t + from, term.c0, lastStart - from + 1);
        if (!p) return kNotFound;
        const uint64_t s = uint64_t(p - t);
        if (term.n == 1 || t[s + 1] == term.c1) return s;
        from = s + 1;
    }
    return kNotFound;
}

// Last start s <= upto of the terminator with s + n <= len; kNotFound when there is none.
template <class Ch>
uint64_t FindTermBack(const Ch* t, uint64_t len, uint64_t upto, const LineTerm<Ch>& term) {
    if (len < term.n) return kNotFound;
    uint64_t end = (upto < len - term.n ? upto : len - term.n) + 1; // candidates are [0, end)
    while (end > 0) {
        const Ch* p = FindCharBack(t, term.c0, end);
        if (!p) return kNotFound;
        const uint64_t s = uint64_t(p - t);
        if (term.n == 1 || t[s + 1] == term.c1) return s;
        end = s;
    }
    return kNotFound;
}

// Number of terminator starts s with from <= s <= upto (and s + n <= len).
template <class Ch>
uint64_t CountTerms(const Ch* t, uint64_t len, uint64_t from, uint64_t upto, const LineTerm<Ch>& term) {
    if (len < term.n || from > upto || from > len - term.n) return 0;
    if (upto > len - term.n) upto = len - term.n;
    if (term.n == 1) return CountChar(t + from, upto - from + 1, term.c0);
    uint64_t count = 0;
    for (uint64_t s = FindTerm(t, len, from, term); s != kNotFound && s <= upto;
         s = FindTerm(t, len, s + 2, term))
        ++count;
    return count;
}

// Start of the k-th (k >= 1) terminator that starts at or after `from`; kNotFound when there are
// fewer.
template <class Ch>
uint64_t FindNthTerm(const Ch* t, uint64_t len, uint64_t from, const LineTerm<Ch>& term, uint64_t k) {
    if constexpr (sizeof(Ch) == 1) {
        if (term.n == 1) {
            if (from >= len) return kNotFound;
            const uint64_t at = FindNthByte(t + from, len - from, term.c0, k);
            return at == kNotFound ? kNotFound : from + at;
        }
    }
    uint64_t s = kNotFound;
    for (; k > 0; --k) {
        s = FindTerm(t, len, from, term);
        if (s == kNotFound) return kNotFound;
        from = s + term.n;
    }
    return s;
}

// The line of a match, in the terms of the output format: the line number counts the terminators
// that start at or before the match (plus one), the line starts behind the last of them and ends at
// the first terminator that starts after the match (or at the end of the text).
struct LineInfo {
    uint64_t number = 1;
    uint64_t start = 0;
    uint64_t end = 0;
};

// Answers LineInfo for offsets given in ascending order over one text, moving forward only.
template <class Ch> class LineCursor {
public:
    LineCursor(const Ch* text, uint64_t len, const LineTerm<Ch>& term) : t_(text), len_(len), term_(term) {}

    const LineInfo& At(uint64_t offset) {
        if (!started_ || offset < prev_) {
            // First query (or an out-of-order one): count from the start of the text.
            started_ = true;
            line_.number = 1 + CountTerms(t_, len_, 0, offset, term_);
            const uint64_t back = FindTermBack(t_, len_, offset, term_);
            line_.start = back == kNotFound ? 0 : back + term_.n;
            SetEnd(offset);
        } else if (offset >= line_.end) {
            // The terminators that start in [old line end, offset] are new; the old line end is one.
            line_.number += CountTerms(t_, len_, line_.end, offset, term_);
            const uint64_t back = FindTermBack(t_, len_, offset, term_);
            line_.start = back == kNotFound ? 0 : back + term_.n;
            SetEnd(offset);
        }
        prev_ = offset;
        return line_;
    }

private:
    void SetEnd(uint64_t offset) {
        const uint64_t next = FindTerm(t_, len_, offset + 1, term_);
        line_.end = next == kNotFound ? len_ : next;
    }

    const Ch* t_;
    uint64_t len_;
    LineTerm<Ch> term_;
    LineInfo line_;
    uint64_t prev_ = 0;
    bool started_ = false;
};

} // namespace vn
