// Patterns whose every match ends where the text ends (`$` of the advanced syntax outside the
// newline mode: `[^;]$`, `[^a-z]{1,4}$`) are read back from the text's end. Their matches, found by
// the scanner's searches with and without not-EOL and by its streamed steps over the text arriving
// in pieces of every size, are the whole search's, on dense, adversarial and sparse texts with and
// without a final newline; so are those of the neighbouring shapes that end at a line's end or
// elsewhere too. A search reads about as far back as a match may reach, not the whole text.
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "regex/regex_scan.h"
#include "regex/regex_search.h"
#include "scan_test_util.h"
#include "support/strings.h"

using namespace Zorv;

namespace {

using ZorvTest::RandomOf;

using Matches = std::vector<std::pair<uint64_t, uint64_t>>;

// Lines of C-like text: statements ending in ';', others not, blank lines, now and then a long one.
std::string ProgramText(std::mt19937& rng, size_t n) {
    static const char* const lines[] = {"int x = 0;",     "#define ZQ 1", "",          "  return f(a, b);",
                                        "struct s {",     "} S;",         "/* A B */", "\tq = 7 + y;",
                                        "static int g()", "x[0] = 'Z' ;"};
    std::string s;
    while (s.size() < n) {
        s += lines[rng() % std::size(lines)];
        if (rng() % 50 == 0) s += std::string(300 + rng() % 3000, "a;b "[rng() % 4]);
        s += '\n';
    }
    return s;
}

struct Pattern {
    const char* re;
    bool icase;
};

// Every match ends at the text's end; then neighbours: `$` at a line's end too (the newline mode),
// anchored at both ends, preferring the shortest, matches that end elsewhere as well, and the same
// classes unanchored.
constexpr Pattern kPatterns[] = {
    {"***:[^;]$", false},
    {"***:[^a-z]{1,4}$", false},
    {"***:[^a-z]$", false},
    {"***:x$", false},
    {"***:;$", false},
    {"***:[0-9]+$", false},
    {"***:.$", false},
    {"***:\\w+$", false},
    {"***:[^ ]{5}$", false},
    {"***:x[^;]*$", false},
    {"***:(ab|b;)+$", false},
    {"***:\\y[a-z]+$", false},
    {"***:a.*?$", false},
    {"***:.+$", false},
    {"***:[a-z]{2}$", true},
    {"***:X[^;]?$", true},
    {"***:^[^;]$", false},
    {"***:^.*$", false},
    {"***:^(x|[^a-z]+)$", false},
    {"***:(?n)[^;]$", false},
    {"***:(?n)[^a-z]{1,4}$", false},
    {"***:[^a-z]{1,4}$|Z", false},
    {"***:[^;]", false},
    {"***:[^a-z]{1,4}", false},
    // Matching the empty string too: an empty match at the very end where nothing longer ends
    // there; and their neighbours that match it elsewhere.
    {"***:.*$", false},
    {"***:[^;]*$", false},
    {"***:(a|)$", false},
    {"***:\\S*\\s*$", false},
    {"***:(ab|b;)*$", false},
    {"***:(?i)[x ]*$", true},
    {"***:[^;]*?$", false},
    {"***:(?n).*$", false},
    {"***:[^;]*", false},
    {"***:a*$|b*", false},
};

// Dense, adversarial and sparse texts, each as it is, with a final newline and ending in ';'.
std::vector<std::pair<std::string, std::string>> Texts() {
    std::mt19937 rng(7604);
    std::vector<std::pair<std::string, std::string>> base = {
        {"dense", RandomOf(rng, "ab;xX \n1Z", 3000)},
        {"program", ProgramText(rng, 6000)},
        {"no stop", std::string(5000, 'a') + "B1 "},
        {"stops", RandomOf(rng, ";;;;;;;a\n", 2000)},
        {"sparse", std::string(4000, ' ') + "x\n" + std::string(3000, ' ')},
        {"short", "b"},
        {"empty", ""},
    };
    return WithEnds(base);
}

TEST(EndAnchoredScan, SearchesFindTheWholeSearchsMatches) {
    const auto texts = Texts();
    int endOnly = 0;
    for (const Pattern& p : kPatterns) {
        const RegexHandle h = CompileForScan(p.re, p.icase, false);
        ASSERT_TRUE(h) << p.re;
        RegexScanner scan(h);
        for (const auto& [name, text] : texts) {
            for (const bool notEol : {false, true})
                for (const bool atStart : {false, true}) {
                    const Matches got = ScannerSearch(scan, text, notEol, atStart);
                    ASSERT_EQ(WholeSearch(h, text, notEol, atStart), got)
                        << p.re << " on " << name << (notEol ? ", not-EOL" : "")
                        << (atStart ? "" : ", inside");
                    // Searches of the rest of the text, as the search command makes them.
                    ASSERT_EQ(got, ScannerSearch(scan, text, notEol, atStart, true))
                        << p.re << " on " << name;
                }
            // A match of the pattern that ends at the text's end and nowhere else.
            const Matches whole = WholeSearch(h, text);
            if (!whole.empty() && whole.back().second == text.size() && whole.size() == 1) ++endOnly;
        }
    }
    EXPECT_GT(endOnly, 50);
}

// The steps, as the search command takes them, begin no search at the text's end (where an empty
// match would print nothing): an empty match there is theirs only when a search begun in front of
// it finds it. The whole search above begins one there after a match that reaches the end or an
// empty one just in front of it.
Matches StepsSearch(const RegexHandle& h, const std::string& text) {
    Matches m = WholeSearch(h, text);
    if (!text.empty() && !m.empty() && m.back().first == text.size()) {
        uint64_t from = 0;
        if (m.size() >= 2) {
            const auto& [s, e] = m[m.size() - 2];
            from = e > s ? e : s + 1;
        }
        if (from == text.size()) m.pop_back();
    }
    return m;
}

TEST(EndAnchoredScan, StepsOverArrivingPiecesFindTheWholeSearchsMatches) {
    const auto texts = Texts();
    for (const Pattern& p : kPatterns) {
        const RegexHandle h = CompileForScan(p.re, p.icase, false);
        ASSERT_TRUE(h) << p.re;
        for (const auto& [name, text] : texts) {
            // One character at a time only over a short text.
            ExpectStepsFind(
                h, text, 700, [&](const std::string& t) { return StepsSearch(h, t); },
                p.re + (" on " + name));
            // A step begun at the text's end (none of the above) finds what the whole search begun
            // there finds: the empty match or none.
            RegexScanner scan(h);
            AreMatch step{-1, -1}, whole{-1, -1};
            uint64_t live = 0;
            const int64_t before = text.empty() ? -1 : static_cast<unsigned char>(text.back());
            const int rc = scan.SearchStep(text.data() + text.size(), 0, before, false, false, step, live);
            ASSERT_EQ(RegexSearchFirst(h, text.data() + text.size(), 0, before, false, whole), rc) << p.re;
            if (rc == ARE_OK) {
                EXPECT_EQ(whole.start, step.start) << p.re << " on " << name;
                EXPECT_EQ(whole.end, step.end) << p.re << " on " << name;
            }
        }
    }
}

// Where a match reaches back a few characters at most, a search of a long text reads about those
// and no more, however the text ends, and steps over it hold little more than a piece: the text
// in front of the last characters is never read through the automata nor handed to the engine.
TEST(EndAnchoredScan, ASearchReadsBackAsFarAsAMatchReaches) {
    std::mt19937 rng(7605);
    const std::string program = ProgramText(rng, 1 << 20);
    for (const char* re : {"***:[^;]$", "***:[^a-z]{1,4}$", "***:x$", "***:;$", "***:(?i)[a-z]{2}$"}) {
        const RegexHandle h = CompileForScan(re, false, false);
        ASSERT_TRUE(h) << re;
        for (const std::string& text : {program, program + ";", program + "ab", std::string(1 << 20, 'a')}) {
            RegexScanner scan(h);
            AreMatch m{-1, -1};
            AreMatch want{-1, -1};
            const int rc = scan.SearchFirst(text.data(), text.size(), -1, false, m);
            ASSERT_EQ(RegexSearchFirst(h, text.data(), text.size(), -1, false, want), rc) << re;
            if (rc == ARE_OK) {
                EXPECT_EQ(want.start, m.start) << re;
            }
            EXPECT_LE(scan.Examined() + scan.WholeTextWork(), 16u)
                << re << ", " << text.size() << " characters";
            const StreamedMatches s = StepThrough(h, text, 4096);
            EXPECT_EQ(WholeSearch(h, text), s.matches) << re;
            EXPECT_LE(s.held, 4096u + 8) << re;
            EXPECT_LE(s.looks, text.size() / 64) << re;
        }
    }
}

// The search read back from the text's end in pieces (as a file is read again from its end) finds
// the whole search's first match, whatever the pieces' size, with and without not-EOL, at the
// input's start and inside it; patterns whose matches may end elsewhere are not read back.
TEST(EndAnchoredScan, ReadingBackInPiecesFindsTheWholeSearchsFirstMatch) {
    const auto texts = Texts();
    int readBack = 0;
    for (const Pattern& p : kPatterns) {
        const RegexHandle h = CompileForScan(p.re, p.icase, false);
        ASSERT_TRUE(h) << p.re;
        RegexScanner scan(h);
        if (!scan.EndsAtTextEnd()) continue;
        ++readBack;
        for (const auto& [name, text] : texts) {
            if (text.empty()) continue;
            for (const bool notEol : {false, true})
                for (const bool atStart : {false, true}) {
                    const int64_t before = atStart ? -1 : 'x';
                    AreMatch want{-1, -1};
                    const int rc = RegexSearchFirst(h, text.data(), text.size(), before, notEol, want);
                    ASSERT_TRUE(rc == ARE_OK || rc == ARE_NO_MATCH) << p.re;
                    if (rc == ARE_OK) {
                        ASSERT_EQ(int64_t(text.size()), want.end) << p.re << " on " << name;
                    }
                    for (const size_t piece : {size_t(1), size_t(7), size_t(97), size_t(4096)}) {
                        RegexScanner::BackFromEnd back;
                        scan.BeginFromEnd(back, text.size(), notEol);
                        while (back.at > 0) {
                            const uint64_t n = back.at < piece ? back.at : piece;
                            if (!scan.FromEnd(back, text.data() + (back.at - n), n, before)) break;
                        }
                        EXPECT_EQ(rc == ARE_OK ? uint64_t(want.start) : npos, back.begin)
                            << p.re << " on " << name << " in pieces of " << piece
                            << (notEol ? ", not-EOL" : "") << (atStart ? "" : ", inside");
                    }
                }
        }
    }
    EXPECT_GE(readBack, 21);
    for (const char* re :
         {"***:(?n)[^;]$", "***:[^;]", "***:[^a-z]{1,4}$|Z", "***:(?n).*$", "***:[^;]*", "***:a*$|b*"}) {
        const RegexHandle h = CompileForScan(re, false, false);
        ASSERT_TRUE(h) << re;
        EXPECT_FALSE(RegexScanner(h).EndsAtTextEnd()) << re;
    }
}

// Patterns that match the empty string and whose every match ends at the text's end are read back
// from there as those that do not (an empty match at the very end included).
TEST(EndAnchoredScan, PatternsThatMatchTheEmptyStringAtTheEndAreReadBack) {
    for (const char* re : {"***:.*$", "***:[^;]*$", "***:(a|)$", "***:\\S*\\s*$", "***:[^;]*?$"}) {
        const RegexHandle h = CompileForScan(re, false, false);
        ASSERT_TRUE(h) << re;
        EXPECT_TRUE(RegexScanner(h).EndsAtTextEnd()) << re;
    }
    std::mt19937 rng(7606);
    const std::string program = ProgramText(rng, 1 << 20);
    for (const std::string& text : {program, program + ";"}) {
        const RegexHandle h = CompileForScan("***:[^;]*$", false, false);
        RegexScanner scan(h);
        AreMatch m{-1, -1};
        ASSERT_EQ(ARE_OK, scan.SearchFirst(text.data(), text.size(), -1, false, m));
        AreMatch want{-1, -1};
        ASSERT_EQ(ARE_OK, RegexSearchFirst(h, text.data(), text.size(), -1, false, want));
        EXPECT_EQ(want.start, m.start);
        EXPECT_EQ(want.end, m.end);
        EXPECT_LE(scan.Examined() + scan.WholeTextWork(), 4096u);
    }
}

// The search read forwards once (as a pipe arrives), holding nothing of the text, finds the whole
// search's first match from where it begins reading, whatever the pieces' size, with and without
// not-EOL, at the input's start and inside it, from the start and from a place further on.
TEST(EndAnchoredScan, FollowingForwardsFindsTheWholeSearchsFirstMatch) {
    const auto texts = Texts();
    int followed = 0;
    for (const Pattern& p : kPatterns) {
        const RegexHandle h = CompileForScan(p.re, p.icase, false);
        ASSERT_TRUE(h) << p.re;
        RegexScanner scan(h);
        if (!scan.CanFollowToEnd()) continue;
        ++followed;
        for (const auto& [name, text] : texts) {
            for (const uint64_t from : {uint64_t(0), uint64_t(text.size() / 3), uint64_t(text.size())})
                for (const bool notEol : {false, true})
                    for (const bool atStart : {false, true}) {
                        const int64_t before =
                            from > 0 ? static_cast<unsigned char>(text[from - 1]) : (atStart ? -1 : 'x');
                        AreMatch want{-1, -1};
                        const int rc =
                            RegexSearchFirst(h, text.data() + from, text.size() - from, before, notEol, want);
                        ASSERT_TRUE(rc == ARE_OK || rc == ARE_NO_MATCH) << p.re;
                        for (const size_t piece : {size_t(1), size_t(7), size_t(97), size_t(4096)}) {
                            RegexScanner::ToEnd f;
                            scan.BeginToEnd(f, from, before);
                            for (uint64_t at = from; at < text.size();) {
                                const uint64_t n = text.size() - at < piece ? text.size() - at : piece;
                                scan.ToEndOver(f, text.data() + at, n);
                                at += n;
                            }
                            ASSERT_EQ(text.size(), f.at);
                            EXPECT_EQ(rc == ARE_OK ? from + uint64_t(want.start) : npos,
                                      scan.ToEndBegin(f, notEol))
                                << p.re << " on " << name << " from " << from << " in pieces of " << piece
                                << (notEol ? ", not-EOL" : "") << (atStart ? "" : ", inside");
                        }
                    }
        }
    }
    EXPECT_GE(followed, 20);
    // A long text that keeps the groups as they are is passed over, not stepped through.
    const RegexHandle h = CompileForScan("***:.+$", false, false);
    RegexScanner scan(h);
    ASSERT_TRUE(scan.CanFollowToEnd());
    RegexScanner::ToEnd f;
    scan.BeginToEnd(f, 0, -1);
    const std::string text(1 << 20, 'q');
    scan.ToEndOver(f, text.data(), text.size());
    EXPECT_EQ(0u, scan.ToEndBegin(f, false));
    EXPECT_EQ(1u, f.masks.size());
}

} // namespace
