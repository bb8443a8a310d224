// The search for a program whose parts all have fixed lengths (AreCopyShape): each part stands at
// a fixed offset from the match's start, so a place is a match exactly when the pattern's automaton
// accepts the stretch there and every copy equals its group's text. The comparison of one copy's
// first character with its group's rules out most places before anything else is looked at, and
// no candidate needs a dissection.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "regex/are_dfa.h"

namespace Zorv::detail::regex {

// Whether every copy of the match that would begin at p equals its group's text.
template <class T> bool AreCopiesEqual(const AreMatcher<T>* m, const typename T::Char* p) {
    const AreCopyShape& s = m->prog->copyShape;
    for (int32_t r = 0; r < s.references; r++) {
        const AreCopyShape::Copies& c = s.copies[r];
        const AreCopyShape::Group& g = s.group[c.group];
        const typename T::Char* at = p + c.offset;
        for (int64_t k = 0; k < c.count; k++, at += g.length)
            if (m->prog->compare(p + g.offset, at, static_cast<size_t>(g.length)) != 0) return false;
    }
    return true;
}

// The first place in [p, last] whose character at `a` equals the one at `b` (offsets from the
// place), or null. 8-bit text is compared sixteen places at a time.
template <class T>
const typename T::Char* AreNextEqualPair(const typename T::Char* p, const typename T::Char* last, int64_t a,
                                         int64_t b) {
#if defined(__SSE2__)
    if constexpr (T::kCharSize == 1) {
        for (; last - p >= 16; p += 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + a));
            const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + b));
            const int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(x, y));
            if (mask) return p + __builtin_ctz(static_cast<unsigned>(mask));
        }
    }
#endif
    for (; p <= last; p++)
        if (p[a] == p[b]) return p;
    return nullptr;
}

// The leftmost match of the text, with every group's slot, or ARE_NO_MATCH; d runs the tree's
// automaton.
template <class T> int AreFindCopies(AreMatcher<T>* m, AreDfa<T>* d) {
    using Char = typename T::Char;
    const AreProgram<T>* prog = m->prog;
    const AreCopyShape& s = prog->copyShape;
    const int64_t total = prog->matchLength;
    if (m->stop - m->start < total) return ARE_NO_MATCH;
    const Char* last = m->stop - total;
    // A copy whose first character decides at a glance, where equal means the same character.
    int64_t a = -1;
    int64_t b = -1;
    if (!(prog->flags & ARE_IGNORE_CASE))
        for (int32_t r = 0; r < s.references && a < 0; r++)
            if (s.copies[r].count > 0 && s.group[s.copies[r].group].length > 0) {
                a = s.group[s.copies[r].group].offset;
                b = s.copies[r].offset;
            }
    for (const Char* p = m->start; p <= last; p++) {
        if (a >= 0 && (p = AreNextEqualPair<T>(p, last, a, b)) == nullptr) break;
        if (!m->Spend(1)) return m->error;
        if (!AreCopiesEqual(m, p)) continue;
        const Char* end = AreDfaLongest(m, d, p, p + total, static_cast<int*>(nullptr));
        if (m->error) return m->error;
        if (end != p + total) continue;
        m->slots[0] = AreMatch{p - m->start, end - m->start};
        for (int32_t g = 0; g < s.groups; g++) {
            const int64_t at = (p - m->start) + s.group[g].offset;
            m->slots[s.group[g].subno] = AreMatch{at, at + s.group[g].length};
        }
        return ARE_OK;
    }
    return ARE_NO_MATCH;
}

} // namespace Zorv::detail::regex
