// Patterns without a string to look for whose matches begin only at a few pairs of the byte in
// front and the byte there (`\y[A-Z][a-z]+[A-Z]\w*`: a capital behind a byte no word holds): the
// forward run passes over the other positions with a vector search for such a pair. Every match it
// finds, search after search, against the whole search's, on texts thick with such pairs, nearly
// free of them and full of near misses (capitals behind word bytes, runs of capitals, line and text
// edges); each reported match is the engine's own match from its start, and the engine never runs
// over a text the skip takes.
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "regex/regex_compile.h"
#include "regex/regex_scan.h"
#include "regex/regex_search.h"
#include "scan_test_util.h"

using namespace Zorv;

namespace {

using Matches = std::vector<std::pair<uint64_t, uint64_t>>;

// Pieces of text: 0 dense (camel words and their near misses back to back), 1 adversarial (capitals
// glued to words, runs of capitals, digits, line ends), 2 sparse (long stretches of lower-case
// words with a piece of the others now and then).
std::string TextOf(std::mt19937& rng, int kind) {
    static const char* const pieces[] = {"FooBar", "Ab",   "ABC",  "xFooBar", "_FooBar", "Foo_Bar", "QqQ",
                                         "Aa1Bb",  "\n",   " ",    "(",       "Zz",      "fooBar",  "AbC",
                                         "aB",     "X9Yy", "Qxyz", "Q",       "ZzZz9",   "  Ab Cd"};
    std::string text;
    const size_t length = kind == 2 ? 2000 + rng() % 3000 : 1 + rng() % 300;
    while (text.size() < length) {
        if (kind == 2 && rng() % 30 != 0) {
            text += "lower case words, 0123 (and) more\n"[rng() % 34];
            continue;
        }
        text += pieces[rng() % (kind == 0 ? 8 : std::size(pieces))];
        if (kind == 0 && rng() % 3 == 0) text += " ,\n("[rng() % 4];
    }
    return text;
}

} // namespace

TEST(RegexScannerForwardSkip, PairsThatMayBeginAMatchFindTheWholeSearchsMatches) {
    const struct {
        const char* pattern;
        bool icase, newline;
        bool skips; // the pairs are few: the engine never runs (ignoring case, every letter begins one)
    } cases[] = {
        {"***:\\y[A-Z][a-z]+[A-Z]\\w*", false, false, true},
        {"***:\\y[A-Z][a-z]+[A-Z]\\w*", false, true, true},
        {"***:\\m[A-Z][a-z]", false, false, true},
        {"***:\\y[QXZ][a-z0-9]*", false, false, true},
        {"***:(?i)\\yq[a-z]+", false, false, false}, // a string of one byte to look for
        {"***:\\y[A-Z][a-z]+[A-Z]\\w*", true, false, false},
        {"^[A-Z][a-z]+", false, true, true},
        {"***:\\y[A-Z]+\\y", false, false, true},
        {"***:\\y[A-Z][a-z]*?[A-Z]", false, false, true},
    };
    std::mt19937 rng(6504);
    int skipped = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.pattern) + (k.icase ? " (icase)" : "") + (k.newline ? " (newline)" : ""));
        const RegexHandle h = CompileForScan(k.pattern, k.icase, k.newline);
        ASSERT_TRUE(h);
        for (int round = 0; round < 40; ++round) {
            const int kind = round % 3;
            const std::string text = TextOf(rng, kind);
            for (const bool notEol : {false, true})
                for (const bool atStart : {false, true}) {
                    RegexScanner scan(h);
                    const Matches want =
                        SearchEveryMatch(text, notEol, atStart,
                                         [&](const char* t, uint64_t n, int64_t b, bool e, AreMatch& m) {
                                             return RegexSearchFirst(h, t, n, b, e, m);
                                         });
                    const Matches got =
                        SearchEveryMatch(text, notEol, atStart,
                                         [&](const char* t, uint64_t n, int64_t b, bool e, AreMatch& m) {
                                             return scan.SearchFirst(t, n, b, e, m);
                                         });
                    ASSERT_EQ(got, want) << "kind " << kind << " on \"" << text << "\"";
                    // Each match is the engine's own from its start, with what stands in front.
                    for (const auto& [s, e] : got) {
                        AreMatch m{-1, -1};
                        const int64_t before =
                            s > 0 ? static_cast<unsigned char>(text[s - 1]) : (atStart ? -1 : 'x');
                        ASSERT_EQ(RegexSearchFirst(h, text.data() + s, text.size() - s, before, notEol, m),
                                  ARE_OK);
                        EXPECT_EQ(m.start, 0) << s;
                        EXPECT_EQ(uint64_t(m.end), e - s) << s;
                    }
                    // A sparse text is the forward run's alone: the engine never ran over it.
                    if (kind == 2 && k.skips) {
                        EXPECT_EQ(scan.GetMode(), RegexScanner::Mode::kForward);
                        EXPECT_EQ(scan.WholeTextWork(), 0u) << "on \"" << text << "\"";
                        ++skipped;
                    }
                }
        }
    }
    EXPECT_GT(skipped, 300);
}
