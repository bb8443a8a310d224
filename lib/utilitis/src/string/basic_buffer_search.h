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
    static uint64_t twoWay(const T* y, int64_t n, const T* x, int64_t m) noexcept {
        const int64_t r =
            twoway::TwoWay([x](int64_t j) { return key(x[j]); }, m, [y](int64_t i) { return key(y[i]); }, n);
        return r < 0 ? npos : static_cast<uint64_t>(r);
    }

    // Leftmost occurrence of x[0, m) in y[0, n); m >= 1 and m <= n.
    static uint64_t find(const T* y, uint64_t n, const T* x, uint64_t m) noexcept {
        if (m == 1) {
            const T* hit = elem<T>::find(y, x[0], n);
            return hit ? static_cast<uint64_t>(hit - y) : npos;
        }
        if constexpr (sizeof(T) == 1) {
            return bytesearch::FindBytes(reinterpret_cast<const char*>(y), n,
                                         reinterpret_cast<const char*>(x), m);
        }
        return scan(y, n, x, m);
    }

    // Candidate scan with its linear budget; m >= 2 and m <= n.
    static uint64_t scan(const T* y, uint64_t n, const T* x, uint64_t m) noexcept {
        const T first = x[0];
        const uint64_t lastStart = n - m; // candidates lie in [0, lastStart]
        const uint64_t head = m < 8 ? m : 8;
        uint64_t pos = 0;
        uint64_t work = 0;
        while (pos <= lastStart) {
            const T* hit = elem<T>::find(y + pos, first, lastStart - pos + 1);
            if (!hit) return npos;
            pos = static_cast<uint64_t>(hit - y);
            // Most candidates fail within a few elements: compare those inline, the rest in bulk.
            uint64_t i = 1;
            while (i < head && y[pos + i] == x[i])
                ++i;
            if (i == head) {
                if (head == m || elem<T>::compare(y + pos + head, x + head, m - head) == 0) return pos;
                i = m;
            }
            work += i;
            // Linear budget: comparisons may cost at most about twice the text passed so far.
            if (work > 2 * pos + 4 * m + 256) {
                const uint64_t r = twoWay(y + pos, static_cast<int64_t>(n - pos), x, static_cast<int64_t>(m));
                return r == npos ? npos : pos + r;
            }
            ++pos;
        }
        return npos;
    }
};

} // namespace Zorv::detail
