// The order of a state's arcs in the compact automaton (regex/are_compact_order.h).
#include "regex/are_compact_order.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <utility>

namespace Zorv::detail::regex {

void AreSortCompactArcs(AreCompactArc* first, AreCompactArc* last, std::vector<uint64_t>& keys) {
    constexpr size_t kSortAsNumbers = 64;
    const auto n = static_cast<size_t>(last - first);
    if (n < 2) return;
    bool asNumbers = n >= kSortAsNumbers;
    if (asNumbers) {
        try {
            keys.resize(2 * n);
        } catch (const std::bad_alloc&) {
            asNumbers = false;
        }
    }
    if (!asNumbers) {
        // (Without room for the numbers, sorted as they are.)
        std::sort(first, last, [](const AreCompactArc& x, const AreCompactArc& y) {
            return x.co != y.co ? x.co < y.co : x.to < y.to;
        });
        return;
    }
    // Both fields signed: the sign bit flipped orders them as unsigned numbers do.
    uint64_t* key = keys.data();
    uint64_t* other = key + n;
    uint64_t all = ~uint64_t{0}, any = 0;
    for (size_t i = 0; i < n; ++i) {
        key[i] = uint64_t{static_cast<uint16_t>(first[i].co) ^ 0x8000u} << 32 |
                 (static_cast<uint32_t>(first[i].to) ^ 0x80000000u);
        all &= key[i];
        any |= key[i];
    }
    // Targets that already come in order (a word list's arcs come in the order, or against the
    // order, in which its words' states were made) need sorting by colour alone.
    unsigned from = 0;
    bool up = true, down = true;
    for (size_t i = 1; i < n && (up || down); ++i) {
        up = up && static_cast<uint32_t>(key[i - 1]) <= static_cast<uint32_t>(key[i]);
        down = down && static_cast<uint32_t>(key[i - 1]) >= static_cast<uint32_t>(key[i]);
    }
    if (down && !up) std::reverse(key, key + n);
    if (up || down) from = 32;
    const uint64_t differ = all ^ any;
    for (unsigned shift = from; shift < 64; shift += 8) {
        if ((differ >> shift & 0xff) == 0) continue;
        size_t at[257] = {};
        for (size_t i = 0; i < n; ++i)
            ++at[(key[i] >> shift & 0xff) + 1];
        for (size_t b = 1; b < 257; ++b)
            at[b] += at[b - 1];
        for (size_t i = 0; i < n; ++i)
            other[at[key[i] >> shift & 0xff]++] = key[i];
        std::swap(key, other);
    }
    for (size_t i = 0; i < n; ++i)
        first[i] = AreCompactArc{static_cast<AreColor>(static_cast<uint16_t>((key[i] >> 32) ^ 0x8000u)),
                                 static_cast<int32_t>(static_cast<uint32_t>(key[i]) ^ 0x80000000u)};
}

} // namespace Zorv::detail::regex
