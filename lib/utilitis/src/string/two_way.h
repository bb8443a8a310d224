// Two-Way substring search (Crochemore-Perrin): linear in text plus pattern in the worst case and
// without tables, over any alphabet given as keys: the pattern's key at j and the text's key at i
// come from two callables, so exact, byte-folded and wide-folded searches share one implementation.
// The searches of this module run a fast filter first and fall back to this scan once the filter's
// candidate checks cost more than the text they passed.
#pragma once

#include <cstdint>

namespace Zorv::detail::twoway {

// Maximal suffix of the pattern under the key order (or its reverse): the index before the suffix
// start (-1 for the whole pattern) and its period.
template <class PatKey> int64_t MaxSuffix(PatKey x, int64_t m, int64_t& period, bool reverse) noexcept {
    int64_t ms = -1, j = 0, k = 1, p = 1;
    while (j + k < m) {
        const auto a = x(j + k);
        const auto b = x(ms + k);
        if (reverse ? (a > b) : (a < b)) {
            j += k;
            k = 1;
            p = j - ms;
        } else if (a == b) {
            if (k != p) {
                ++k;
            } else {
                j += p;
                k = 1;
            }
        } else {
            ms = j;
            j = ms + 1;
            k = p = 1;
        }
    }
    period = p;
    return ms;
}

// Leftmost start j of the pattern (keys x(0..m)) in the text (keys y(0..n)); -1 when there is none.
// m >= 1.
template <class PatKey, class TextKey> int64_t TwoWay(PatKey x, int64_t m, TextKey y, int64_t n) noexcept {
    if (m > n) return -1;
    int64_t p, q;
    const int64_t i1 = MaxSuffix(x, m, p, false);
    const int64_t i2 = MaxSuffix(x, m, q, true);
    const int64_t ell = i1 > i2 ? i1 : i2;
    int64_t per = i1 > i2 ? p : q;
    bool periodic = ell + 1 + per <= m;
    for (int64_t i = 0; periodic && i <= ell; ++i)
        periodic = x(i) == x(i + per);
    if (periodic) {
        // The left part is known to match up to `memory` after a shift by the period.
        int64_t j = 0, memory = -1;
        while (j <= n - m) {
            int64_t i = (ell > memory ? ell : memory) + 1;
            while (i < m && x(i) == y(i + j))
                ++i;
            if (i >= m) {
                i = ell;
                while (i > memory && x(i) == y(i + j))
                    --i;
                if (i <= memory) return j;
                j += per;
                memory = m - per - 1;
            } else {
                j += i - ell;
                memory = -1;
            }
        }
    } else {
        per = (ell + 1 > m - ell - 1 ? ell + 1 : m - ell - 1) + 1;
        int64_t j = 0;
        while (j <= n - m) {
            int64_t i = ell + 1;
            while (i < m && x(i) == y(i + j))
                ++i;
            if (i >= m) {
                i = ell;
                while (i >= 0 && x(i) == y(i + j))
                    --i;
                if (i < 0) return j;
                j += per;
            } else {
                j += i - ell;
            }
        }
    }
    return -1;
}

} // namespace Zorv::detail::twoway
