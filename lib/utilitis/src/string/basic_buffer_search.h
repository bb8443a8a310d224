// Forward substring search over element arrays (1-byte and 4-byte elements).
//
// 1-byte elements use the C library's memmem, which is linear in the worst case. Wide elements jump
// to candidates with wmemchr on the first element and compare there. That is O(n*m) on adversarial
// input (e.g. "aaa...ab" in "aaaa..."), so the scan keeps a budget of compared elements; once it is
// spent the search continues from the current position with the Two-Way algorithm
// (Crochemore-Perrin), which is linear in the worst case and needs no tables. Every path reports the
// leftmost occurrence, so the result never depends on which one found it.
#pragma once

#include <string.h>

#include "string/basic_buffer.h"

namespace Zorv::detail {

template <class T> struct search {
    using U = std::conditional_t<sizeof(T) == 1, unsigned char, uint32>;
    static U key(T c) noexcept { return static_cast<U>(c); }

    // Maximal suffix of x[0, m) under the element order (or its reverse); returns the index before
    // the suffix start (-1 for the whole word) and its period.
    static int64 maxSuffix(const T* x, int64 m, int64& period, bool reverse) noexcept {
        int64 ms = -1, j = 0, k = 1, p = 1;
        while (j + k < m) {
            const U a = key(x[j + k]);
            const U b = key(x[ms + k]);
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

    // Two-Way: leftmost occurrence of x[0, m) in y[0, n), or npos. Requires m >= 1.
    static uint64 twoWay(const T* y, int64 n, const T* x, int64 m) noexcept {
        if (m > n) return npos;
        int64 p, q;
        const int64 i1 = maxSuffix(x, m, p, false);
        const int64 i2 = maxSuffix(x, m, q, true);
        int64 ell, per;
        if (i1 > i2) {
            ell = i1;
            per = p;
        } else {
            ell = i2;
            per = q;
        }
        if (ell + 1 + per <= m && elem<T>::compare(x, x + per, static_cast<uint64>(ell + 1)) == 0) {
            // Periodic pattern: remember how much of the left part is known to match.
            int64 j = 0, memory = -1;
            while (j <= n - m) {
                int64 i = (ell > memory ? ell : memory) + 1;
                while (i < m && x[i] == y[i + j])
                    ++i;
                if (i >= m) {
                    i = ell;
                    while (i > memory && x[i] == y[i + j])
                        --i;
                    if (i <= memory) return static_cast<uint64>(j);
                    j += per;
                    memory = m - per - 1;
                } else {
                    j += i - ell;
                    memory = -1;
                }
            }
        } else {
            per = (ell + 1 > m - ell - 1 ? ell + 1 : m - ell - 1) + 1;
            int64 j = 0;
            while (j <= n - m) {
                int64 i = ell + 1;
                while (i < m && x[i] == y[i + j])
                    ++i;
                if (i >= m) {
                    i = ell;
                    while (i >= 0 && x[i] == y[i + j])
                        --i;
                    if (i < 0) return static_cast<uint64>(j);
                    j += per;
                } else {
                    j += i - ell;
                }
            }
        }
        return npos;
    }

    // Leftmost occurrence of x[0, m) in y[0, n); m >= 1 and m <= n.
    static uint64 find(const T* y, uint64 n, const T* x, uint64 m) noexcept {
        if (m == 1) {
            const T* hit = elem<T>::find(y, x[0], n);
            return hit ? static_cast<uint64>(hit - y) : npos;
        }
        if constexpr (sizeof(T) == 1) {
            // The C library's memmem is linear in the worst case and much faster than a
            // candidate scan on ordinary text.
            const void* hit = ::memmem(y, n, x, m);
            return hit ? static_cast<uint64>(static_cast<const T*>(hit) - y) : npos;
        }
        return scan(y, n, x, m);
    }

    // Candidate scan with its linear budget; m >= 2 and m <= n.
    static uint64 scan(const T* y, uint64 n, const T* x, uint64 m) noexcept {
        const T first = x[0];
        const uint64 lastStart = n - m; // candidates lie in [0, lastStart]
        const uint64 head = m < 8 ? m : 8;
        uint64 pos = 0;
        uint64 work = 0;
        while (pos <= lastStart) {
            const T* hit = elem<T>::find(y + pos, first, lastStart - pos + 1);
            if (!hit) return npos;
            pos = static_cast<uint64>(hit - y);
            // Most candidates fail within a few elements: compare those inline, the rest in bulk.
            uint64 i = 1;
            while (i < head && y[pos + i] == x[i])
                ++i;
            if (i == head) {
                if (head == m || elem<T>::compare(y + pos + head, x + head, m - head) == 0) return pos;
                i = m;
            }
            work += i;
            // Linear budget: comparisons may cost at most about twice the text passed so far.
            if (work > 2 * pos + 4 * m + 256) {
                const uint64 r = twoWay(y + pos, static_cast<int64>(n - pos), x, static_cast<int64>(m));
                return r == npos ? npos : pos + r;
            }
            ++pos;
        }
        return npos;
    }
};

} // namespace Zorv::detail
