// A search that runs through a long text passes over the bytes that keep its automaton in the row it
// began in with a vector search, described once per row. Searches one after the other that begin in
// rows taking turns (an empty match at each word boundary begins the next search on the other side
// of one) take a row's description back rather than describing it again: every match stays the one a
// search that never passes over bytes finds.
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "regex/regex_handle.h"
#include "regex/regex_search.h"
#include "string/stringEx.h"

namespace {

using Ranges = std::vector<std::pair<uint64_t, uint64_t>>;

Zorv::RegexHandle Compile(const char* pattern) {
    int compiled = 0;
    return Zorv::RegexCompileChecked(Zorv::stringEx(pattern), false, false, true, true, compiled);
}

// Every match, one search after the other, each search given at most `window` characters of the
// text: under about a thousand characters a search never passes over bytes.
Ranges Matches(const Zorv::RegexHandle& h, const std::string& text, uint64_t window) {
    Ranges out;
    for (uint64_t pos = 0; pos <= text.size();) {
        const int64_t before = pos > 0 ? int64_t(static_cast<unsigned char>(text[pos - 1])) : -1;
        const uint64_t length = std::min<uint64_t>(window, text.size() - pos);
        // Inside a window that stops short of the text's end, that end is no end of a line.
        const bool notEol = pos + length < text.size();
        Zorv::AreMatch m{-1, -1};
        const int r = Zorv::RegexSearchFirst(h, text.data() + pos, length, before, notEol, m);
        if (r != Zorv::ARE_OK) {
            EXPECT_EQ(Zorv::ARE_NO_MATCH, r);
            if (pos + length >= text.size()) break;
            pos += length;
            continue;
        }
        out.emplace_back(pos + uint64_t(m.start), pos + uint64_t(m.end));
        pos += uint64_t(m.end) + (m.end == m.start ? 1 : 0);
    }
    return out;
}

std::string Words(std::mt19937& rng, size_t size, const std::string& letters, const std::string& between) {
    std::string text;
    while (text.size() < size) {
        const size_t n = 1 + rng() % 12;
        for (size_t i = 0; i < n; ++i)
            text += letters[rng() % letters.size()];
        const size_t gap = 1 + rng() % 3;
        for (size_t i = 0; i < gap; ++i)
            text += between[rng() % between.size()];
    }
    return text;
}

TEST(AreSkipRows, SearchesBegunInRowsTakingTurnsFindWhatSearchesThatNeverSkipFind) {
    std::mt19937 rng(75);
    std::vector<std::string> texts = {
        Words(rng, 200000, "abcdefghij", " \t"),
        Words(rng, 200000, "abcXYZ019_", " \t\n;,()"),
        // A long stretch with no boundary in it, so that one pass over bytes is long (the windowed
        // search sees no match there longer than its window).
        Words(rng, 100000, "a", " ") + std::string(50000, '-') + " " + Words(rng, 100000, "ab", "\t ;"),
    };
    // Lines of words, some indented: a search for a line's start passes over each line's bytes.
    texts.push_back(Words(rng, 200000, "abcdefghijklmnopqrstuvwxyz", "                   \n\t"));
    for (const char* pattern : {"***:(?n)^[ \\t]*", "***:(?n)^\\w*", "***:(?n)^", "***:(?n)[a-z]?$",
                                "***:\\y[ \\t]*", "***:\\y\\w*", "***:\\m[a-z]*", "***:\\M[ \\t;]*",
                                "***:\\Y[a-z]?", "[ \\t]?", "***:\\y[^a-z]?\\y"}) {
        // Separate handles: the windowed search keeps no description the whole search could read.
        const Zorv::RegexHandle whole = Compile(pattern), windowed = Compile(pattern);
        ASSERT_TRUE(whole && windowed) << pattern;
        for (const std::string& text : texts) {
            const Ranges want = Matches(windowed, text, 900);
            ASSERT_FALSE(want.empty()) << pattern;
            EXPECT_EQ(want, Matches(whole, text, text.size() + 1)) << pattern << ", " << text.size();
        }
    }
}

} // namespace
