// Line terminators over raw 8-bit or wide text: finding and counting them, and the line cursor that
// carries a match's line number, line start and line end forward from the previous match, so that a
// file with many matches is scanned for line ends once rather than once per match.
#pragma once
#include <cstdint>
#include <cstring>
#include <cwchar>

#include "string/byte_search.h"

namespace vn {

using Zorv::npos;
using Zorv::bytesearch::CountByte;
using Zorv::bytesearch::CountBytePair;
using Zorv::bytesearch::FindBytes;
using Zorv::bytesearch::FindBytesFolded;
using Zorv::bytesearch::FindNthByte;
using Zorv::bytesearch::FoldTable;
using Zorv::bytesearch::MakeTolowerTable;
using Zorv::bytesearch::NeedlePlan;
using Zorv::bytesearch::PlanNeedle;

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

// First start s >= from of the terminator with s + n <= len; npos when there is none.
template <class Ch> uint64_t FindTerm(const Ch* t, uint64_t len, uint64_t from, const LineTerm<Ch>& term) {
    if (len < term.n) return npos;
    const uint64_t lastStart = len - term.n;
    while (from <= lastStart) {
        const Ch* p = FindChar(t + from, term.c0, lastStart - from + 1);
        if (!p) return npos;
        const uint64_t s = uint64_t(p - t);
        if (term.n == 1 || t[s + 1] == term.c1) return s;
        from = s + 1;
    }
    return npos;
}

// Last start s with lo <= s <= upto of the terminator with s + n <= len; npos when there is none.
template <class Ch>
uint64_t FindTermBackFrom(const Ch* t, uint64_t len, uint64_t lo, uint64_t upto, const LineTerm<Ch>& term) {
    if (len < term.n) return npos;
    uint64_t end = (upto < len - term.n ? upto : len - term.n) + 1; // candidates are [lo, end)
    while (end > lo) {
        const Ch* p = FindCharBack(t + lo, term.c0, end - lo);
        if (!p) return npos;
        const uint64_t s = uint64_t(p - t);
        if (term.n == 1 || t[s + 1] == term.c1) return s;
        end = s;
    }
    return npos;
}

// Last start s <= upto of the terminator with s + n <= len; npos when there is none.
template <class Ch>
uint64_t FindTermBack(const Ch* t, uint64_t len, uint64_t upto, const LineTerm<Ch>& term) {
    return FindTermBackFrom(t, len, 0, upto, term);
}

// Number of terminator starts s with from <= s <= upto (and s + n <= len).
template <class Ch>
uint64_t CountTerms(const Ch* t, uint64_t len, uint64_t from, uint64_t upto, const LineTerm<Ch>& term) {
    if (len < term.n || from > upto || from > len - term.n) return 0;
    if (upto > len - term.n) upto = len - term.n;
    if (term.n == 1) return CountChar(t + from, upto - from + 1, term.c0);
    uint64_t count = 0;
    for (uint64_t s = FindTerm(t, len, from, term); s != npos && s <= upto; s = FindTerm(t, len, s + 2, term))
        ++count;
    return count;
}

// Start of the k-th (k >= 1) terminator that starts at or after `from`; npos when there are
// fewer.
template <class Ch>
uint64_t FindNthTerm(const Ch* t, uint64_t len, uint64_t from, const LineTerm<Ch>& term, uint64_t k) {
    if constexpr (sizeof(Ch) == 1) {
        if (term.n == 1) {
            if (from >= len) return npos;
            const uint64_t at = FindNthByte(t + from, len - from, term.c0, k);
            return at == npos ? npos : from + at;
        }
    }
    uint64_t s = npos;
    for (; k > 0; --k) {
        s = FindTerm(t, len, from, term);
        if (s == npos) return npos;
        from = s + term.n;
    }
    return s;
}

// A stretch of one input held in memory: text[0, len) are the characters at the input offsets
// [base, base + len). `atEnd` tells that the input ends behind it.
template <class Ch> struct TextWindow {
    const Ch* text = nullptr;
    uint64_t len = 0;
    uint64_t base = 0;
    bool atEnd = true;
    // The input offset behind the last terminator the window holds whole (`base` when it holds
    // none), when whoever handed the window out has looked it up already; npos when not.
    uint64_t linesEnd = npos;

    uint64_t End() const { return base + len; }
};

// Window position behind the window's last whole terminator, 0 when it holds none.
template <class Ch> uint64_t WholeLinesEnd(const TextWindow<Ch>& w, const LineTerm<Ch>& term) {
    if (w.linesEnd != npos) return w.linesEnd - w.base;
    const uint64_t s = w.len ? FindTermBack(w.text, w.len, w.len - 1, term) : npos;
    return s == npos ? 0 : s + term.n;
}

// The last terminator at or below an input offset, asked again and again while the input passes
// through a window with offsets that do not decrease (the window's last line end as more arrives,
// the start of the line a search goes on in): each call looks only at the characters that the
// calls before it have not looked at, so a line that takes many reads to arrive is looked at once
// rather than once per read.
template <class Ch> class TermBefore {
public:
    explicit TermBefore(const LineTerm<Ch>& term = LineTerm<Ch>::Lf()) : m_term(term) {}

    // Input offset of the last terminator that starts at or below input offset `upto` and that the
    // window holds whole; npos when the window holds none.
    uint64_t Find(const TextWindow<Ch>& w, uint64_t upto) {
        if (w.len < m_term.n || upto < w.base) return npos;
        uint64_t top = upto - w.base; // last candidate start, a window position
        if (top > w.len - m_term.n) top = w.len - m_term.n;
        uint64_t lo = 0;
        if (w.base + top + 1 < m_seen) {
            m_last = npos; // asked below an earlier call (not the way it is used): looked at anew
        } else if (m_seen > w.base) {
            lo = m_seen - w.base;
        }
        if (top + 1 > lo) {
            m_looked += top + 1 - lo;
            const uint64_t s = FindTermBackFrom(w.text, w.len, lo, top, m_term);
            if (s != npos) m_last = w.base + s;
        }
        m_seen = w.base + top + 1;
        return m_last != npos && m_last >= w.base ? m_last : npos;
    }

    // Characters looked at so far.
    uint64_t Looked() const { return m_looked; }

private:
    LineTerm<Ch> m_term;
    uint64_t m_seen = 0;    // every terminator start below this input offset has been looked at
    uint64_t m_last = npos; // the last of them
    uint64_t m_looked = 0;
};

// The line of a match, in the terms of the output format: the line number counts the terminators
// that start at or before the match (plus one), the line starts behind the last of them and ends at
// the first terminator that starts after the match (or at the end of the input). Offsets are input
// offsets.
struct LineInfo {
    uint64_t number = 1;
    uint64_t start = 0;
    uint64_t end = 0;
};

// Answers LineInfo for input offsets given in ascending order while the input passes through a
// window, moving forward only: each terminator is counted once, when the window that holds it is
// left behind or a match lies behind it.
template <class Ch> class LineCursor {
public:
    explicit LineCursor(const LineTerm<Ch>& term = LineTerm<Ch>::Lf()) : m_term(term) {}

    // The line of the match at `offset` (inside the window, not below an earlier query or an
    // Advance point). With `wantEnd` the line end is looked up too: the window must then hold
    // the terminator behind the match, or end where the input ends, or the caller knows the end
    // from elsewhere (`knownEnd`, the end of a line that goes on behind the window).
    const LineInfo& At(const TextWindow<Ch>& w, uint64_t offset, bool wantEnd, uint64_t knownEnd = npos) {
        Count(w, offset + 1);
        if (wantEnd) {
            const uint64_t next = FindTerm(w.text, w.len, offset + 1 - w.base, m_term);
            m_line.end = next != npos                            ? w.base + next
                         : knownEnd != npos && knownEnd > offset ? knownEnd
                                                                 : w.End();
        }
        return m_line;
    }

    // Takes in every terminator that starts below `upto` (the window is about to drop them). A
    // terminator must not be cut by `upto`.
    void Advance(const TextWindow<Ch>& w, uint64_t upto) { Count(w, upto); }

private:
    // Counts the terminators that start in [m_pos, upto) and whose characters the window holds.
    void Count(const TextWindow<Ch>& w, uint64_t upto) {
        if (upto <= m_pos) return;
        const uint64_t from = m_pos - w.base, to = upto - w.base; // window positions
        // Only the part not yet counted is looked at, so a long line is never walked twice.
        const uint64_t last = FindTermBack(w.text + from, w.len - from, to - 1 - from, m_term);
        if (last != npos) {
            m_line.number += CountTerms(w.text, w.len, from, to - 1, m_term);
            m_line.start = w.base + from + last + m_term.n;
        }
        m_pos = upto;
    }

    LineTerm<Ch> m_term;
    LineInfo m_line;
    uint64_t m_pos = 0; // terminators that start below it are counted
};

} // namespace vn
