// Counting a text's occurrences in another, for tests that check how often a line was written.
#pragma once

#include <cstddef>
#include <string>

namespace ZorvTest {

// Number of non-overlapping occurrences of needle in text.
inline int CountOf(const std::string& text, const std::string& needle) {
    int count = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + needle.size()))
        ++count;
    return count;
}

} // namespace ZorvTest
