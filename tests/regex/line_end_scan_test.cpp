// Patterns whose every match ends where a line ends and holds no newline (`[^;]$` where `$` also
// ends lines: the newline mode, `-r:` patterns) are read back from each line end. Their matches,
// found by the scanner's searches with and without not-EOL, inside a text and at its start, and by
// its streamed steps over the text arriving in pieces of every size, are the whole search's, on
// dense, program-like (also with CRLF line ends), adversarial and sparse texts; so are those of the
// neighbouring shapes whose matches may hold a newline (`\s`, `[\s\S]`, the mode without newline
// stops) or end elsewhere too (`$` in one branch only, the other's matches holding a string or not:
// the lines then run forwards by the automaton without its line-end ways).
// A search never hands a text to the engine and reads each character about once, and steps over a
// line longer than a piece hold little of it.
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "regex/regex_scan.h"
#include "scan_test_util.h"
#include "support/strings.h"

using namespace Zorv;

namespace {

using ZorvTest::RandomOf;

using Matches = std::vector<std::pair<uint64_t, uint64_t>>;

struct Pattern {
    const char* re;
    bool icase;
    bool newline; // compiled as a `-r:` pattern: the newline mode on unless it begins with `***`
};

// The line-end shapes: a class or any character before `$` in the newline mode (by `(?n)`, `(?m)` or
// the front end's mode), counted, anchored at both ends, ignoring case, two branches that both end
// at a line end, the text's end (`\Z`) beside a line's, preferring the shortest. Then neighbours
// whose matches may hold a newline or end elsewhere, which must keep the whole search's answers.
constexpr Pattern kPatterns[] = {
    {"***:(?n)[^;]$", false, false},
    {"***:(?m)[^a-z]{1,4}$", false, false},
    {"***:(?n).$", false, false},
    {"***:(?n)^[^;]$", false, false},
    {"***:(?n)[^a-z][^;]$", false, false},
    {"***:(?n)[^ ]{5}$", false, false},
    {"***:(?n)[^;]{2,6}$", false, false},
    {"***:(?n)[^;]$|[0-9]{2}$", false, false},
    {"***:(?n)([^;]$|[^a-z]\\Z)", false, false},
    {"***:(?n)[^;]{1,3}?$", false, false},
    {"***:(?n)[a-z]{2}$", true, false},
    {"[^;]$", false, true},
    {"[^a-z]{1,4}$", false, true},
    {"[^;]$", true, true},
    {"[A-Z]$", true, true},
    // Neighbours: a match may hold a newline, end elsewhere, or end at the text's end only.
    {"[^;]\\s*$", false, true},
    {"***:(?n)(\\s|\\S)$", false, false},
    {"***:(?n)[[:space:]]$", false, false},
    {"***:(?n)[^;]\\n?$", false, false},
    {"***:(?w)[^;]$", false, false},
    {"***:(?n)([^;]$|zq)", false, false},
    {"***:(?n)[^;]$|Z", false, false},
    {"***:(?n)[^;]\\y", false, false},
    {"***:[^;]$", false, false},
    {"***:(?n)[^;]", false, false},
    // `$` in one branch only, the other's matches holding a string (each line that holds one is run
    // forwards whole): a match beginning before the string on its line, strings at line starts, at
    // line ends, before a word end, two of them, the shortest preferred, ignoring case; and one
    // whose other branch holds no string (not this path).
    {"***:(?n)(x[^;]*$|zq)", false, false},
    {"***:(?n)(^zq|[0-9]$)", false, false},
    {"***:(?n)(zq\\y|[^;]$)", false, false},
    {"***:(?n)([^;]$|a;b|zq)", false, false},
    {"***:(?n)([^;]{1,3}?$|zq ?)", false, false},
    {"([^;]$|zq)", true, true},
    {"[^;]$|ZQ", true, true},
    {"***:(?n)(q[a-z ]*$|zq[a-z]*)", false, false},
    // The other branch's matches holding no string: each line is run forwards by the automaton
    // without the line-end ways, and the line end found close to its first inner match read back
    // (a line-end match that begins before it, one that begins with it, the shortest preferred,
    // ignoring case, inner matches that reach the line's end).
    {"***:(?n)([^;]$|[A-Z][a-z]+)", false, false},
    {"***:(?n)[^;]$|[a-z]+[0-9]", false, false},
    {"***:(?n)(a[^;]*$|[0-9]{2})", false, false},
    {"***:(?n)(x[a-z]*$|[xz][a-z])", false, false},
    {"***:(?n)([^;]{1,3}?$|[A-Z]+?)", false, false},
    {"([^;]$|[A-Z][0-9])", false, true},
    {"[^;]$|[a-z][0-9]", true, true},
    {"***:(?n)([^;]$|[A-Z][a-z]+\\y)", false, false},
    // (A line-end branch that few bytes begin: the forward mode's.)
    {"***:(?n)(#[^;]*$|[A-Z]{2}[a-z])", false, false},
};

// Lines of C-like text: statements ending in ';', others not, blank lines, now and then a long one.
std::string ProgramText(std::mt19937& rng, size_t n, const char* lineEnd) {
    static const char* const lines[] = {"int x = 0;",     "#define ZQ 1", "",          "  return f(a, b);",
                                        "struct s {",     "} S;",         "/* A B */", "\tq = 7 + y;",
                                        "static int g()", "x[0] = 'Z' ;", "zq = 12",   "   "};
    std::string s;
    while (s.size() < n) {
        s += lines[rng() % std::size(lines)];
        if (rng() % 50 == 0) s += std::string(300 + rng() % 3000, "a;b "[rng() % 4]);
        s += lineEnd;
    }
    return s;
}

// Runs of a few units, a match every few bytes (as the shape guard's adversarial text).
std::string Adversarial(std::mt19937& rng) {
    static const char* const units[] = {"A1 ", "Ab", "a ",  "ab",  "x_y ", "0x1F ",
                                        "\t",  "aA", "a\n", "Z9_", "  ",   ";\n"};
    std::string s;
    for (int k = 0; k < 24; ++k) {
        const std::string u = units[rng() % std::size(units)];
        for (size_t i = 0; i < 200 / u.size(); ++i)
            s += u;
        s += '\n';
    }
    return s;
}

// Dense, program-like, adversarial and sparse texts, each as it is, with a final newline and
// ending in ';'.
std::vector<std::pair<std::string, std::string>> Texts() {
    std::mt19937 rng(7901);
    std::vector<std::pair<std::string, std::string>> base = {
        {"dense", RandomOf(rng, "ab;xX \n1Z", 3000)},
        {"dense lines", RandomOf(rng, "a;\n\n", 2000)},
        {"program", ProgramText(rng, 6000, "\n")},
        {"program CRLF", ProgramText(rng, 6000, "\r\n")},
        {"adversarial", Adversarial(rng)},
        {"stops", RandomOf(rng, ";;;;;;;a\n", 2000)},
        {"sparse", std::string(4000, ' ') + "x\n" + std::string(3000, ';') + "\n" + std::string(2000, 'b')},
        {"strings", RandomOf(rng, "zqZQx;a; \n", 3000)},
        {"long lines with strings", std::string(5000, 'a') + "zq" + std::string(5000, ';') + "x\n" +
                                        std::string(3000, ';') + "zq;\n" + std::string(6000, 'q') + "zq"},
        {"long lines with capitals", std::string(6000, 'a') + "Ab1" + std::string(5000, 'b') + "x\n" + "Zz9" +
                                         std::string(9000, ';') + "\n" + RandomOf(rng, "aZ9x; ", 20000)},
        {"newlines", "\n\n\n"},
        {"short", "b"},
        {"empty", ""},
    };
    return WithEnds(base);
}

TEST(LineEndScan, SearchesFindTheWholeSearchsMatches) {
    const auto texts = Texts();
    int lineMatches = 0;
    for (const Pattern& p : kPatterns) {
        const RegexHandle h = CompileForScan(p.re, p.icase, p.newline);
        ASSERT_TRUE(h) << p.re;
        RegexScanner scan(h);
        for (const auto& [name, text] : texts) {
            for (const bool notEol : {false, true})
                for (const bool atStart : {false, true}) {
                    const Matches want = WholeSearch(h, text, notEol, atStart);
                    ASSERT_EQ(want, ScannerSearch(scan, text, notEol, atStart))
                        << p.re << " on " << name << (notEol ? ", not-EOL" : "")
                        << (atStart ? "" : ", inside");
                    // Searches of the rest of the text, as the search command makes them.
                    ASSERT_EQ(want, ScannerSearch(scan, text, notEol, atStart, true))
                        << p.re << " on " << name;
                    for (const auto& [s, e] : want)
                        if (e < text.size() && text[e] == '\n') ++lineMatches;
                }
        }
    }
    // The texts give the shapes matches at many line ends.
    EXPECT_GT(lineMatches, 10000);
}

TEST(LineEndScan, StepsOverArrivingPiecesFindTheWholeSearchsMatches) {
    const auto texts = Texts();
    for (const Pattern& p : kPatterns) {
        const RegexHandle h = CompileForScan(p.re, p.icase, p.newline);
        ASSERT_TRUE(h) << p.re;
        // One character at a time only over a short text.
        for (const auto& [name, text] : texts)
            ExpectStepsFind(
                h, text, 500, [&](const std::string& t) { return WholeSearch(h, t); },
                p.re + (" on " + name));
    }
}

// Matches far apart (a few lines of a long text end without ';') are found without the engine: each
// line end is found by a byte search and read back over what a match reaches, so a search reads
// about each character once. Steps over a line longer than a piece hold about as much of it as a
// match may reach back.
TEST(LineEndScan, ASearchReadsEachLineEndBack) {
    std::mt19937 rng(7902);
    std::string text;
    for (int k = 0; text.size() < (1u << 20); ++k)
        text += RandomOf(rng, "abc =(x)", 5 + rng() % 200) + (k % 16 == 0 ? "\n" : ";\n");
    const std::string longLine = std::string(1 << 20, 'a') + "b\n" + std::string(1 << 19, 'c');
    for (const Pattern& p : {kPatterns[0], kPatterns[1], kPatterns[11], kPatterns[13]}) {
        const RegexHandle h = CompileForScan(p.re, p.icase, p.newline);
        ASSERT_TRUE(h) << p.re;
        RegexScanner scan(h);
        const Matches got = ScannerSearch(scan, text);
        EXPECT_EQ(WholeSearch(h, text), got) << p.re;
        EXPECT_GT(got.size(), 500u) << p.re;
        EXPECT_EQ(scan.WholeTextWork(), 0u) << p.re;
        EXPECT_LE(scan.Examined(), text.size() + 8 * got.size()) << p.re;
        const StreamedMatches s = StepThrough(h, longLine, 4096);
        EXPECT_EQ(WholeSearch(h, longLine), s.matches) << p.re;
        EXPECT_LE(s.held, 4096u + 8) << p.re;
        EXPECT_LE(s.looks, longLine.size() / 64) << p.re;
    }
}

// `$` in one branch only, the other's matches holding a string: a text where the string stands in
// a few lines is searched without the engine, each line that holds it run forwards and the others
// read back from their ends, each character read a few times at most (also where every line holds
// the string and none ends in a match); steps over a line longer than a piece without the string
// hold little of it.
TEST(LineEndScan, LinesWithAStringOfAMatchInsideAreRunForwards) {
    std::mt19937 rng(7903);
    std::string text;
    for (int k = 0; text.size() < (1u << 20); ++k)
        text += RandomOf(rng, "abc =(x)", 5 + rng() % 200) + (k % 97 == 0   ? " zzqq x;\n"
                                                              : k % 16 == 0 ? "\n"
                                                                            : ";\n");
    const std::string longLine = std::string(1 << 20, 'a') + "b\n" + std::string(1 << 19, 'c');
    std::string stringLines;
    while (stringLines.size() < (1u << 18))
        stringLines += RandomOf(rng, "abc =(x)", 90) + " zzqq x;\n";
    for (const Pattern& p :
         {Pattern{"***:(?n)([^;]$|zzqq)", false, false}, Pattern{"***:(?n)[^;]$|zzqq", false, false},
          Pattern{"([^;]$|zzqq)", false, true}, Pattern{"([^;]$|ZZQQ)", true, true}}) {
        const RegexHandle h = CompileForScan(p.re, p.icase, p.newline);
        ASSERT_TRUE(h) << p.re;
        RegexScanner scan(h);
        const Matches got = ScannerSearch(scan, text);
        const Matches want = WholeSearch(h, text);
        EXPECT_EQ(want, got) << p.re;
        size_t inner = 0;
        for (const auto& [s, e] : got)
            inner += e - s == 4;
        EXPECT_GT(inner, 50u) << p.re;
        EXPECT_GT(got.size(), 500u) << p.re;
        EXPECT_EQ(scan.WholeTextWork(), 0u) << p.re;
        EXPECT_LE(scan.Examined(), 4 * text.size() + 8 * got.size()) << p.re;
        // Lines that each hold the string and end in ';' (no line-end match): each search looks no
        // further ahead than the next line with the string.
        RegexScanner strings(h);
        const Matches each = ScannerSearch(strings, stringLines);
        EXPECT_EQ(WholeSearch(h, stringLines), each) << p.re;
        EXPECT_EQ(each.size(), stringLines.size() / 99) << p.re;
        EXPECT_LE(strings.Examined(), 4 * stringLines.size()) << p.re;
        EXPECT_EQ(want, StepThrough(h, text, 4096).matches) << p.re;
        const StreamedMatches s = StepThrough(h, longLine, 4096);
        EXPECT_EQ(WholeSearch(h, longLine), s.matches) << p.re;
        EXPECT_LE(s.held, 4096u + 8) << p.re;
    }
}

// A long line with many inner matches whose other branch holds `.*` in front of what ends at the
// line's end (`.*[[:alpha:]]{2,}.{1,3}\y$|;`): a run from each beginning tried stays alive to the
// line's end, and the searches of the rest of the text, one match after another, must not read the
// line to its end again for each. The matches of the first searches, of the searches of the rest
// and of the streamed steps are the whole search's: with the line's end in a match and not, inner
// matches dense and sparse, longer ones, preferring the shortest, ignoring case; and the searches of
// the rest read the text about once.
TEST(LineEndScan, ALongLineWithManyInnerMatchesIsReadAboutOnce) {
    std::mt19937 rng(7904);
    const std::string dense = RandomOf(rng, "abcd ;;", 6000);
    const std::string sparse = RandomOf(rng, "abcd abcd abcd abcd abcd abcd abcd abcd abcd ;", 6000);
    const std::vector<std::pair<std::string, std::string>> texts = {
        {"dense, no line-end match", dense + " ;\n" + dense + ";"},
        {"dense, line ends in a match", dense + "ab\n" + dense + "b ab"},
        {"sparse", sparse + " ;\n" + sparse + "ab"},
        {"dense lines", RandomOf(rng, "abcd ;;\n", 6000)},
        {"x and b", RandomOf(rng, "x;b;ab ;bbb", 6000) + "b\n" + RandomOf(rng, "x;b;ab ;", 3000) + ";"},
    };
    constexpr Pattern patterns[] = {
        {"***:(?n).*[[:alpha:]]{2,}.{1,3}\\y$|;", false, false},
        {"***:(?n).*[[:alpha:]]{2,}.{1,3}$|;", false, false},
        {"***:(?n).*[[:alpha:]]{2,}.?$|;", false, false},
        {"***:(?n).*[[:alpha:]]{2,}.{1,3}\\y$|;[a-d]*", false, false},
        {"***:(?n)(.*?[a-z]{2}$|; ?)", false, false},
        {".*[A-Z]{2}$|;", true, true},
    };
    for (const Pattern& p : patterns) {
        const RegexHandle h = CompileForScan(p.re, p.icase, p.newline);
        ASSERT_TRUE(h) << p.re;
        for (const auto& [name, text] : texts) {
            // (The text's end no line end with not-EOL, and a search inside a line.)
            for (const bool notEol : {false, true})
                for (const bool atStart : {false, true}) {
                    const Matches some = WholeSearch(h, text, notEol, atStart);
                    RegexScanner first(h);
                    EXPECT_EQ(some, ScannerSearch(first, text, notEol, atStart)) << p.re << " on " << name;
                    EXPECT_EQ(some, ScannerSearch(first, text, notEol, atStart, true))
                        << p.re << " on " << name;
                }
            const Matches want = WholeSearch(h, text);
            RegexScanner rest(h);
            ASSERT_EQ(want, ScannerSearch(rest, text, false, true, true)) << p.re << " on " << name;
            EXPECT_EQ(rest.WholeTextWork(), 0u) << p.re << " on " << name;
            EXPECT_LE(rest.Examined(), 8 * text.size() + 16 * want.size()) << p.re << " on " << name;
            for (const size_t piece : {size_t(97), size_t(4096), text.size()})
                EXPECT_EQ(want, StepThrough(h, text, piece).matches)
                    << p.re << " on " << name << " in pieces of " << piece;
        }
    }
}

// What the searches of a long line learnt of it serves only the searches of the rest of the same
// text: a search of another text in the same place (the same end, the line the same length), and a
// search of the rest that begins further back than the ones that learnt it, find the whole search's
// matches, whatever the searches before them read.
TEST(LineEndScan, WhatALineTaughtServesOnlyTheRestOfItsText) {
    std::mt19937 rng(8601);
    const std::string dense = RandomOf(rng, "abcd ;;", 4000);
    // The first text one long line where a match may run from many beginnings to its end, its
    // strings dense and then sparse; the others lines of their own where it stood, or the same line
    // where no match ends at its end.
    const std::string first = dense + RandomOf(rng, "abcd abcd abcd abcd ;", 2000) + "ab";
    const std::vector<std::pair<std::string, std::string>> others = {
        {"lines", RandomOf(rng, "abcd ;;\n", first.size())},
        {"a line without a string, then the first text's line cut",
         std::string(100, 'a') + "\n" + first.substr(101, 3000) + "\n" + first.substr(3102)},
        {"the line without its end", first.substr(0, first.size() - 2) + ";;"},
    };
    constexpr Pattern patterns[] = {
        {"***:(?n).*[[:alpha:]]{2,}.{1,3}\\y$|;", false, false},
        {"***:(?n).*[[:alpha:]]{2,}.?$|;[a-d]", false, false},
        {"***:(?n)(.*?[a-z]{2}$|; ?)", false, false},
    };
    for (const Pattern& p : patterns) {
        const RegexHandle h = CompileForScan(p.re, p.icase, p.newline);
        ASSERT_TRUE(h) << p.re;
        for (const size_t searches : {size_t(1), size_t(3), size_t(40), size_t(400)}) {
            std::string text = first;
            const char* const place = text.data();
            // The first text's first searches, each after the first the rest of the last.
            auto learn = [&](RegexScanner& scan) {
                uint64_t from = 0;
                for (size_t i = 0; i < searches && from <= text.size(); ++i) {
                    AreMatch m{-1, -1};
                    const int64_t before = from > 0 ? static_cast<unsigned char>(text[from - 1]) : -1;
                    const int r =
                        i == 0 ? scan.SearchFirst(text.data(), text.size(), -1, false, m)
                               : scan.SearchRest(text.data() + from, text.size() - from, before, false, m);
                    if (r != ARE_OK) break;
                    from += uint64_t(m.end > m.start ? m.end : m.start + 1);
                }
            };
            // Then searches of the rest that begin further back, one character at a time over the
            // line's last stretch, and at the text's start again.
            RegexScanner back(h);
            learn(back);
            for (uint64_t from = text.size(); from + 900 > text.size(); --from) {
                AreMatch want{-1, -1}, got{-1, -1};
                const int64_t before = static_cast<unsigned char>(text[from - 1]);
                const char* t = text.data() + from;
                ASSERT_EQ(RegexSearchFirst(h, t, text.size() - from, before, false, want),
                          back.SearchRest(t, text.size() - from, before, false, got))
                    << p.re << " from " << from;
                ASSERT_TRUE(want.start == got.start && want.end == got.end)
                    << p.re << " from " << from << ": " << got.start << "-" << got.end << ", not "
                    << want.start << "-" << want.end;
            }
            EXPECT_EQ(WholeSearch(h, text), ScannerSearch(back, text, false, true, true))
                << p.re << " after " << searches << " searches";
            // Then another text in the same place, its first search a SearchFirst.
            for (const auto& [name, other] : others) {
                ASSERT_EQ(first.size(), other.size());
                text = first;
                RegexScanner again(h);
                learn(again);
                text.replace(0, text.size(), other);
                ASSERT_EQ(place, text.data());
                const Matches got = SearchEveryMatch(
                    text, false, true, [&](const char* t, uint64_t n, int64_t b, bool e, AreMatch& m) {
                        return t == place ? again.SearchFirst(t, n, b, e, m)
                                          : again.SearchRest(t, n, b, e, m);
                    });
                EXPECT_EQ(WholeSearch(h, text), got)
                    << p.re << " on " << name << " after " << searches << " searches";
            }
        }
    }
}

// `$` in one branch only, the other's matches holding no string (words of a capital and small
// letters, as in nearly every line of program text): each line is run forwards by the automaton
// without the line-end ways and read back from its end, each character read a few times at most,
// without the engine. A line longer than the stretch looked through for its end past the first
// inner match is the forward mode's, with the same answers.
TEST(LineEndScan, LinesWithNoStringOfAMatchInsideAreRunForwardsWithoutTheLineEndWays) {
    std::mt19937 rng(7904);
    std::string text;
    for (int k = 0; text.size() < (1u << 20); ++k)
        text += RandomOf(rng, "abc =(x)", 5 + rng() % 120) + (k % 5 == 0 ? " GetName x" : "") +
                (k % 3 == 0 ? "\n" : ";\n");
    std::string longLine;
    while (longLine.size() < (1u << 20))
        longLine += RandomOf(rng, "abc =(x);", 90) + " Qz";
    longLine += "\n";
    for (const Pattern& p :
         {Pattern{"***:(?n)([^;]$|[A-Z][a-z]+)", false, false},
          Pattern{"***:(?n)[^;]$|[A-Z][a-z]+", false, false}, Pattern{"([^;]$|[A-Z][a-z]+)", false, true},
          Pattern{"[^;]$|[a-z][A-Z]", true, true}}) {
        const RegexHandle h = CompileForScan(p.re, p.icase, p.newline);
        ASSERT_TRUE(h) << p.re;
        RegexScanner scan(h);
        const Matches got = SearchEveryMatch(text, false, true,
                                             [&](const char* t, uint64_t n, int64_t b, bool e, AreMatch& m) {
                                                 return scan.SearchFirst(t, n, b, e, m);
                                             });
        EXPECT_EQ(WholeSearch(h, text), got) << p.re;
        size_t atEnds = 0;
        for (const auto& [s, e] : got)
            atEnds += e < text.size() && text[e] == '\n';
        EXPECT_GT(atEnds, 2000u) << p.re;
        EXPECT_GT(got.size() - atEnds, 2000u) << p.re;
        EXPECT_EQ(scan.WholeTextWork(), 0u) << p.re;
        EXPECT_LE(scan.Examined(), 3 * text.size()) << p.re;
        RegexScanner longScan(h);
        const Matches inLong = SearchEveryMatch(
            longLine, false, true, [&](const char* t, uint64_t n, int64_t b, bool e, AreMatch& m) {
                return longScan.SearchFirst(t, n, b, e, m);
            });
        EXPECT_EQ(WholeSearch(h, longLine), inLong) << p.re;
        EXPECT_GT(inLong.size(), 10000u) << p.re;
    }
}

// The same shapes at steady densities, an inner match every 100 bytes to every 100 KB among lines
// that all end in ';' (no line-end match: every byte is one step of the run forwards), and the
// planted block also split by a line end (no inner match across it; a line-end match in front of
// it), at a line's end, and beside a line end that a match may end at: the whole search's matches,
// each character read about once (and a short stretch past each match for its line's end). Where
// the matches stand close the lines run forwards without the engine; where they stand 10 KB apart
// and more the searches go the forward mode's way, whose engine's automaton takes the text.
TEST(LineEndScan, RunsForwardsFindTheWholeSearchsMatchesAtEveryDensity) {
    std::mt19937 rng(7905);
    std::string filler;
    while (filler.size() < (1u << 19))
        filler += RandomOf(rng, "abcdefgh  ", 10 + rng() % 90) + ";\n";
    const char* const blocks[] = {" Qz ", " ab1 ", "Q\nz;\n", " ab\n1;\n", " Qz\n", " ab1\n", "x\nQz;\n"};
    for (const Pattern& p :
         {Pattern{"***:(?n)([^;]$|[A-Z][a-z]+)", false, false},
          Pattern{"***:(?n)[^;]$|[a-z]+[0-9]", false, false}, Pattern{"([^;]$|[A-Z][a-z]+)", true, true}}) {
        const RegexHandle h = CompileForScan(p.re, p.icase, p.newline);
        ASSERT_TRUE(h) << p.re;
        size_t found = 0;
        for (const uint64_t gap : {100u, 1000u, 10000u, 100000u})
            for (const char* block : blocks) {
                std::string text;
                for (size_t at = 0; text.size() < (1u << 19); at = (at + gap) % (filler.size() - gap))
                    text += filler.substr(at, gap) + block;
                text += ";\n";
                RegexScanner scan(h);
                const Matches got = SearchEveryMatch(
                    text, false, true, [&](const char* t, uint64_t n, int64_t b, bool e, AreMatch& m) {
                        return scan.SearchFirst(t, n, b, e, m);
                    });
                const Matches want = WholeSearch(h, text);
                ASSERT_EQ(want, got) << p.re << " every " << gap << " bytes";
                found += got.size();
                // (The searches begin where the last match ended; the blocks that the pattern does
                // not match leave the matches where the filler's pieces meet.)
                uint64_t nearest = npos, farthest = 0, from = 0;
                for (const auto& [s, e] : got) {
                    nearest = std::min(nearest, s - from);
                    farthest = std::max(farthest, s - from);
                    from = e;
                }
                if (farthest <= 1000) {
                    EXPECT_EQ(scan.WholeTextWork(), 0u) << p.re << " every " << gap << " bytes";
                    EXPECT_EQ(scan.LinesRunForwards(), got.size() + 1)
                        << p.re << " every " << gap << " bytes";
                } else if (nearest >= 5000) {
                    EXPECT_LE(scan.LinesRunForwards(), 8u) << p.re << " every " << gap << " bytes";
                }
                EXPECT_LE(scan.Examined(), 2 * text.size() + 256 * got.size())
                    << p.re << " every " << gap << " bytes";
            }
        EXPECT_GT(found, 10000u) << p.re;
    }
}

// Stretches of close matches and of far ones in turn: the searches change their way at each (the
// lines run forwards where the matches stand close, the engine's automaton reads the far stretches),
// with the whole search's matches, searched whole, as the rest of the text, and streamed in pieces.
TEST(LineEndScan, RunsForwardsChangeTheirWayWhereTheDensityChanges) {
    std::mt19937 rng(7906);
    std::string filler;
    while (filler.size() < (1u << 17))
        filler += RandomOf(rng, "abcdefgh  ", 10 + rng() % 90) + ";\n";
    std::string text;
    size_t at = 0;
    auto plant = [&](size_t gap, int times, const char* block) {
        for (int k = 0; k < times; ++k, at = (at + gap) % (filler.size() - gap))
            text += filler.substr(at, gap) + block;
    };
    for (int round = 0; round < 4; ++round) {
        plant(100, 120, round % 2 ? " Ab1 " : " Ab1\n");
        plant(12000, 6, round % 2 ? " Ab1 " : "x\nAb1;\n");
    }
    text += ";\n";
    for (const Pattern& p :
         {Pattern{"***:(?n)([^;]$|[A-Z][a-z]+)", false, false},
          Pattern{"***:(?n)[^;]$|[a-z]+[0-9]", false, false}, Pattern{"([^;]$|[A-Z][a-z]+)", false, true}}) {
        const RegexHandle h = CompileForScan(p.re, p.icase, p.newline);
        ASSERT_TRUE(h) << p.re;
        const Matches want = WholeSearch(h, text);
        EXPECT_GT(want.size(), 4u * 120) << p.re;
        RegexScanner scan(h);
        EXPECT_EQ(want, ScannerSearch(scan, text, false, true)) << p.re;
        // The far stretches' searches went the engine's way but the first few of each, and the
        // close ones ran the lines forwards but the first few after a far stretch.
        EXPECT_GE(scan.LinesRunForwards(), 4u * 100) << p.re;
        EXPECT_LE(scan.LinesRunForwards(), want.size() - 8) << p.re;
        RegexScanner rest(h);
        EXPECT_EQ(want, ScannerSearch(rest, text, false, true, true)) << p.re;
        ExpectStepsFind(
            h, text, 2000, [&](const std::string& t) { return WholeSearch(h, t); }, p.re);
    }
}

// Where the other branch's matches may be one character at most bytes (a match at every byte), the
// forward mode takes the searches from the start: it ends each within a byte or two. (Beside them, a
// shape whose lines do run forwards on the same text.)
TEST(LineEndScan, AMatchAtEveryByteIsTheForwardModes) {
    std::mt19937 rng(7907);
    std::string text;
    for (int k = 0; text.size() < (1u << 16); ++k)
        text +=
            RandomOf(rng, "abc =(x)M", 5 + rng() % 60) + (k % 7 == 0 ? " Move" : "") + (k % 3 ? ";\n" : "\n");
    const std::pair<Pattern, bool> shapes[] = {{{".(x40|Move)?", false, true}, false},
                                               {{"***:(?n)[^;]$|[^a-z]", false, false}, false},
                                               {{"***:(?n)([^;]$|[A-Z][a-z]+)", false, false}, true}};
    for (const auto& [p, runs] : shapes) {
        const RegexHandle h = CompileForScan(p.re, p.icase, p.newline);
        ASSERT_TRUE(h) << p.re;
        RegexScanner scan(h);
        const Matches got = ScannerSearch(scan, text, false, true);
        EXPECT_EQ(WholeSearch(h, text), got) << p.re;
        if (runs)
            EXPECT_GT(scan.LinesRunForwards(), 100u) << p.re;
        else
            EXPECT_EQ(scan.LinesRunForwards(), 0u) << p.re;
    }
}

// Shapes with no line-end branch (no state ends a match only at a line end: counted classes with no
// `$`, or beside a branch with a string) and shapes one step away that end every match at a line end
// keep their own ways: the lines are not run forwards for them, whose matches at a line end are
// inner ones that happen to stand there. (Beside them, a line-end branch that does run them.) Their
// answers are the whole search's on program text, lines short and long, searched whole and as the
// rest of the text.
TEST(LineEndScan, ClassesWithNoLineEndBranchAreNotRunForwards) {
    std::mt19937 rng(7908);
    std::string text;
    for (int k = 0; text.size() < (1u << 17); ++k)
        text += RandomOf(rng, "abcd =x)M", 5 + rng() % (k % 11 == 0 ? 400 : 90)) + (k % 4 ? "(" : "") +
                RandomOf(rng, "ab;c", rng() % 8) + (k % 7 == 0 ? " Move" : "") + (k % 3 ? ";\n" : "\n");
    const std::pair<Pattern, bool> shapes[] = {
        {{"[^;(]{50}", false, true}, false},
        {{"[^;(]{20}", false, true}, false},
        {{"[^;(]{50}|zzqq", false, true}, false},
        {{"***:(?n)[^;(]{50}|[A-Z]{2}", false, false}, false},
        {{"[^;(]{20}", true, true}, false},
        {{"[^;]{50}$", false, true}, false},
        {{"***:(?n)[^;]{5,}$", false, false}, false},
        {{"***:(?n)([^;]$|[A-Z][a-z]+)", false, false}, true},
        {{"***:(?n)([^;]$|[^;(]{50})", false, false}, true},
    };
    for (const auto& [p, runs] : shapes) {
        const RegexHandle h = CompileForScan(p.re, p.icase, p.newline);
        ASSERT_TRUE(h) << p.re;
        const Matches want = WholeSearch(h, text);
        EXPECT_GT(want.size(), 100u) << p.re;
        RegexScanner scan(h);
        EXPECT_EQ(want, ScannerSearch(scan, text, false, true)) << p.re;
        if (runs)
            EXPECT_GT(scan.LinesRunForwards(), 0u) << p.re;
        else
            EXPECT_EQ(scan.LinesRunForwards(), 0u) << p.re;
        RegexScanner rest(h);
        EXPECT_EQ(want, ScannerSearch(rest, text, false, true, true)) << p.re;
    }
}

} // namespace
