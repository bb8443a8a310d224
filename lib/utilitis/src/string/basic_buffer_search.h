// Forward substring search over element arrays (1-byte and 4-byte elements).
//
// 1-byte elements go to the byte search engine (string/byte_search.h), which is linear in the worst
// case. Wide elements jump to candidates with wmemchr on the first element and compare there. That
// is O(n*m) on adversarial input (e.g. "aaa...ab" in "aaaa..."), so the scan keeps a budget of
// compared elements; once it is spent the search continues from the current position with the
// Two-Way scan (string/two_way.h), which is linear in the worst case and needs no tables. Every path
// reports the leftmost occurrence, so the result never depends on which one found it.
#pragma once

#include "string/basic_buffer.h"
#include "string/byte_search.h"
#include "string/two_way.h"

namespace Zorv::detail {

template <class T> struct search {
    using U = std::conditional_t<sizeof(T) == 1, unsigned char, uint32>;
    static U key(T c) noexcept { return static_cast<U>(c); }

    // Two-Way: leftmost occurrence of x[0, m) in y[0, n), or npos. Requires m >= 1.
    static uint64 twoWay(const T* y, int64 n, const T* x, int64 m) noexcept {
        const int64 r =
            string::TwoWay([x](int64 j) { return key(x[j]); }, m, [y](int64 i) { return key(y[i]); }, n);
        return r < 0 ? npos : static_cast<uint64>(r);
    }

    // Leftmost occurrence of x[0, m) in y[0, n); m >= 1 and m <= n.
    static uint64 find(const T* y, uint64 n, const T* x, uint64 m) noexcept {
        if (m == 1) {
            const T* hit = elem<T>::find(y, x[0], n);
            return hit ? static_cast<uint64>(hit - y) : npos;
        }
        if constexpr (sizeof(T) == 1) {
            const uint64 r = bytesearch::FindBytes(reinterpret_cast<const char*>(y), n,
                                                   reinterpret_cast<const char*>(x), m);
            return r == bytesearch::kNotFound ? npos : r;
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
