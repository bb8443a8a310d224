// Scans follow the DFAs' transitions through a table that mirrors the cached state sets. With the
// smallest cache, sets are evicted and rebuilt all the time, and every transition into or out of an
// evicted set must leave the table with it: a stale entry would lead a scan into a set that now
// stands for other states. Both widths must then give the answers of a cache large enough to keep
// every set, and of the C library.
#include <regex.h>

#include <cctype>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "regex/are.h"

namespace {

using Zorv::AreMatch;

// Patterns whose DFAs need many more sets than the small cache holds, and texts that walk through
// them in every order.
const char* const kPatterns[] = {
    "(ab|cd|ef|gh)+[a-h]{3}x",  "[a-d]*(ca|db){2,4}[^x]y", "(a|b)(c|d)(e|f)(g|h)(a|c)(e|g)",
    "([a-h][a-h])*hx|g[a-c]+h", "a[^h]{5}h|b[a-f]{4}g",
};

std::string RandomText(std::mt19937& rng, size_t n) {
    std::string s(n, 'a');
    for (char& c : s)
        c = "abcdefghxy"[rng() % (rng() % 4 == 0 ? 10 : 8)];
    return s;
}

TEST(AreDfaTable, EvictedSetsLeaveNoTransitionBehind) {
    std::mt19937 rng(2035);
    for (const char* pattern : kPatterns) {
        const std::string p = pattern;
        const std::wstring wp(p.begin(), p.end());
        Zorv::AreRegex re8, reW;
        ASSERT_EQ(Zorv::ARE_OK, Zorv::AreCompile(&re8, p.data(), p.size(), Zorv::ARE_EXTENDED)) << p;
        ASSERT_EQ(Zorv::ARE_OK, Zorv::AreCompile(&reW, wp.data(), wp.size(), Zorv::ARE_EXTENDED)) << p;
        regex_t oracle;
        ASSERT_EQ(0, regcomp(&oracle, pattern, REG_EXTENDED));
        for (int round = 0; round < 60; ++round) {
            const std::string text = RandomText(rng, 20 + rng() % 400);
            const std::wstring wtext(text.begin(), text.end());
            regmatch_t pm[1];
            const bool want = regexec(&oracle, text.c_str(), 1, pm, 0) == 0;
            for (int32_t eflags : {int32_t{0}, int32_t{Zorv::ARE_SMALL_CACHE}}) {
                AreMatch m8{-1, -1}, mW{-1, -1};
                const int r8 = Zorv::AreExec(&re8, text.data(), text.size(), nullptr, 1, &m8, eflags);
                const int rW = Zorv::AreExec(&reW, wtext.data(), wtext.size(), nullptr, 1, &mW, eflags);
                ASSERT_EQ(want ? Zorv::ARE_OK : Zorv::ARE_NO_MATCH, r8) << p << " on " << text;
                ASSERT_EQ(r8, rW) << p << " on " << text;
                if (!want) continue;
                EXPECT_EQ(pm[0].rm_so, m8.start) << p << " on " << text << " flags " << eflags;
                EXPECT_EQ(pm[0].rm_eo, m8.end) << p << " on " << text << " flags " << eflags;
                EXPECT_EQ(m8.start, mW.start) << p << " on " << text;
                EXPECT_EQ(m8.end, mW.end) << p << " on " << text;
            }
        }
        regfree(&oracle);
        Zorv::AreFree(&re8);
        Zorv::AreFree(&reW);
    }
}

// A long search passes over stretches that keep its DFA in its first set a vector of bytes at a
// time, stopping at any byte that may leave it. The first match must be found wherever it stands
// against the vectors' edges, whichever bytes open it: a few ranges, or a set spread over so many
// high nibbles that the byte classes have to share a bucket.
TEST(AreDfaTable, LongStretchesBeforeAMatchArePassedOverExactly) {
    struct Case {
        std::string pattern;
        std::string opens; // the bytes a match may begin with
    };
    const Case cases[] = {
        {"[A-Z]{2}[0-9]", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
        {"[aeiou]x", "aeiou"},
        {"[\x81\x92\xa3\xb4\xc5\xd6\xe7\xf8\x29\x3a]x", "\x81\x92\xa3\xb4\xc5\xd6\xe7\xf8\x29\x3a"},
    };
    std::mt19937 rng(35);
    for (const Case& c : cases) {
        Zorv::AreRegex re;
        ASSERT_EQ(Zorv::ARE_OK, Zorv::AreCompile(&re, c.pattern.data(), c.pattern.size(), Zorv::ARE_ADVANCED))
            << c.pattern;
        for (int round = 0; round < 400; ++round) {
            // Filler that never opens a match, with near misses (an opening byte not followed by the
            // rest) and one match at a random place.
            std::string text(1024 + rng() % 600, 'q');
            for (int k = int(rng() % 3); k > 0; --k)
                text[rng() % text.size()] = c.opens[rng() % c.opens.size()];
            const size_t at = rng() % (text.size() + 1);
            const std::string match = c.pattern[1] == 'A'
                                          ? std::string("QR7")
                                          : std::string(1, c.opens[rng() % c.opens.size()]) + "x";
            text.insert(at, match);
            // The expected first match: the first opening byte followed by what completes it.
            int64_t want = -1;
            for (size_t i = 0; i < text.size() && want < 0; ++i) {
                if (c.opens.find(text[i]) == std::string::npos) continue;
                if (c.pattern[1] == 'A') {
                    if (i + 2 < text.size() && std::isupper(static_cast<unsigned char>(text[i + 1])) &&
                        std::isdigit(static_cast<unsigned char>(text[i + 2])))
                        want = int64_t(i);
                } else if (i + 1 < text.size() && text[i + 1] == 'x') {
                    want = int64_t(i);
                }
            }
            AreMatch m{-1, -1};
            ASSERT_EQ(Zorv::ARE_OK, Zorv::AreExec(&re, text.data(), text.size(), nullptr, 1, &m, 0))
                << c.pattern;
            EXPECT_EQ(want, m.start) << c.pattern << " round " << round;
        }
        Zorv::AreFree(&re);
    }
}

} // namespace
