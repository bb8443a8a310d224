// Splitting a text into ranges at every occurrence of a separator, and counting the parts, without
// copying: the result is a vector of TextRange (offset, length) over the text. The string classes'
// SplitRanges and CountParts members forward here; the core works on counted element arrays.
//
// Rules: the vector is emptied first; occurrences are found left to right and never overlap; a
// separator ending the text adds a last range (n, 0); an empty text gives the one range (0, 0).
// The bool result is true when there is more than one range. An empty separator never occurs, so
// the text is one part.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Zorv {

// A part of a text: offset and length in elements.
struct TextRange {
    uint64_t offset = 0;
    uint64_t length = 0;
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

namespace split {

// Exact (element for element) or case-insensitive separator matching (string/nocase.h).
enum class Match { kExact, kNoCase };

template <class C>
bool Ranges(const C* t, size_t n, const C* sep, size_t m, Match how, std::vector<TextRange>& out);

// Number of parts the matching split would produce: 1 + the number of occurrences.
template <class C> uint64_t Count(const C* t, size_t n, const C* sep, size_t m, Match how);

} // namespace split
} // namespace Zorv
