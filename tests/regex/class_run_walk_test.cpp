// The around mode's run past a run of classes that is no match. It reads on from there only where
// the next run stands inside that one or right behind it, and stops where it has passed the sets'
// bytes still alive: what stands in front of the classes (`.{3,}`) or a `\s` that takes the line
// end would keep it alive to the next match's end from every run that is no match. Patterns one
// step apart from `.{3,}[A-Z_]*\s{1,4}\s+\d{2}`, and runs inside longer runs of their bytes, over
// program text with a match on every line, every few hundred bytes, every 20,000 and none, over
// long stretches of the runs' bytes, and over runs of capitals of every length with letters and
// digits behind them (`[A-Z]{20,}[[:alpha:]]{3,}\d{3,}`: the run past them reads the forward run's
// one table, made as it goes): the scanner's matches are the whole search's, search after
// search and streamed in pieces, each the C library's; and the characters the scanner reads stay
// about the text.
#include <regex.h>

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

// Lines of program text without a match of any pattern below: names, hex numbers, one blank before
// a number, indentation before names.
std::string Filler(std::mt19937& rng, size_t n) {
    static const char* const lines[] = {
        "    return x + 1;\n",
        "#define NAME_OF_IT 0x1f2e3d4c\n",
        "\tint a[] = {0x12, 0x34, 0x56};\n",
        "        glVertex3f(1, 2, 3);\n",
        "/* 7 8 9 */\n",
        "  x = y;\n",
        "\n",
        "typedef int T;\n",
    };
    std::string s;
    while (s.size() < n)
        s += lines[rng() % std::size(lines)];
    return s;
}

// A line with a match of every pattern below: capitals, blanks, two digits, after more than three
// bytes of a name.
const std::string kMatchLine = "#define GL_CLIP_X  \t  42 /* x */\n";

std::vector<std::pair<std::string, std::string>> Texts() {
    std::mt19937 rng(8110);
    std::vector<std::pair<std::string, std::string>> texts;
    std::string dense;
    while (dense.size() < 60000)
        dense += kMatchLine + Filler(rng, rng() % 40);
    texts.emplace_back("a match on every line", dense);
    for (const size_t gap : {size_t(300), size_t(20000)}) {
        std::string s;
        while (s.size() < 120000)
            s += Filler(rng, gap) + kMatchLine;
        texts.emplace_back("a match every " + std::to_string(gap), s);
    }
    texts.emplace_back("no match", Filler(rng, 100000));
    // Long stretches of the runs' bytes: digits and blanks across lines, capitals of every length,
    // indentation before a line of digits, each now and then with a match behind it.
    std::string runs;
    while (runs.size() < 100000) {
        runs += RandomOf(rng, "0123456789", 1 + rng() % 300) + RandomOf(rng, " \n", 1 + rng() % 3);
        runs += std::string(1 + rng() % 40, rng() % 2 ? 'Q' : '_') + RandomOf(rng, " -;\n9", 1);
        runs += std::string(rng() % 100, ' ') + RandomOf(rng, "1 \n", 1 + rng() % 8);
        if (rng() % 20 == 0) runs += kMatchLine;
    }
    texts.emplace_back("runs of the classes' bytes", runs);
    // Runs of capitals of every length from a few to dozens, behind them letters, digits, both or
    // neither, so that the run past a run of capitals dies in them, goes on alive or sees a match end.
    std::string capitals;
    while (capitals.size() < 100000) {
        capitals += RandomOf(rng, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 5 + rng() % 50);
        capitals += RandomOf(rng, "abcxyz", rng() % 3 ? rng() % 12 : 0);
        capitals += RandomOf(rng, "0123456789", rng() % 2 ? rng() % 6 : 0);
        capitals += RandomOf(rng, " _;\n(", 1 + rng() % 3);
    }
    texts.emplace_back("runs of capitals", capitals);
    return texts;
}

struct Pattern {
    const char* re;
    bool newline;
};

constexpr Pattern kPatterns[] = {
    {".{3,}[A-Z_]*\\s{1,4}\\s+\\d{2}", true},
    {".{3,}[A-Z_]*\\s{1,4}\\s+\\d{2}", false},
    {".{3,}\\s+\\d{2}", true},
    {"[A-Z_]*\\s{1,4}\\d", true},
    {".{3,}[A-Z_]*\\s{1,4}\\d{2}", true},
    {".{2}[A-Z_]+\\s{2}\\s*\\d{2}", true},
    {"x.*\\s\\s\\d\\d", true},
    {"[A-Z_]{20,}", true},
    {"[0-9]{8,}[ ;]", false},
    {"[ \\t]{6,}[0-9]", true},
    {"[A-Z]{20,}[[:alpha:]]{3,}\\d{3,}", true},
    {"[A-Z]{20,}\\d{3,}", false},
};

// The pattern as the C library's extended syntax writes it (`\d` and `\s` as bracket classes).
std::string ForOracle(const std::string& re) {
    std::string out;
    for (size_t i = 0; i < re.size(); ++i)
        if (re[i] == '\\' && i + 1 < re.size() && (re[i + 1] == 'd' || re[i + 1] == 's')) {
            out += re[i + 1] == 'd' ? "[0-9]" : "[[:space:]]";
            ++i;
        } else {
            out += re[i];
        }
    return out;
}

// The C library's leftmost-longest match of the pattern from `from` on.
std::pair<uint64_t, uint64_t> Oracle(regex_t* re, const std::string& text, uint64_t from) {
    regmatch_t pm[1];
    pm[0].rm_so = regoff_t(from);
    pm[0].rm_eo = regoff_t(text.size());
    if (regexec(re, text.c_str(), 1, pm, REG_STARTEND | (from > 0 ? REG_NOTBOL : 0)) != 0)
        return {npos, npos};
    return {uint64_t(pm[0].rm_so), uint64_t(pm[0].rm_eo)};
}

} // namespace

TEST(ClassRunWalk, SearchesFindTheWholeSearchsMatchesAndReadAboutTheText) {
    const auto texts = Texts();
    int around = 0;
    for (const Pattern& p : kPatterns) {
        const RegexHandle h = CompileForScan(p.re, false, p.newline);
        ASSERT_TRUE(h) << p.re;
        regex_t oracle;
        ASSERT_EQ(0, regcomp(&oracle, ForOracle(p.re).c_str(), REG_EXTENDED | (p.newline ? REG_NEWLINE : 0)))
            << p.re;
        for (const auto& [name, text] : texts) {
            SCOPED_TRACE(std::string(p.re) + (p.newline ? " (newline)" : "") + " on " + name);
            RegexScanner scan(h);
            if (scan.GetMode() == RegexScanner::Mode::kAround && !scan.RequiredClasses().empty()) ++around;
            const Matches got = ScannerSearch(scan, text);
            ASSERT_EQ(WholeSearch(h, text), got);
            for (const auto& [s, e] : got)
                if (s > 0 && text[s - 1] != '\n' && s % 7 == 0) {
                    // (The C library reads the character in front only as a line start or not.)
                    const auto want = Oracle(&oracle, text, s);
                    EXPECT_EQ(want.first, s);
                    EXPECT_EQ(want.second, e);
                }
            // (What the engine reads where the scanner hands a text over is the engine's own.)
            EXPECT_LE(scan.Examined(), 4 * text.size()) << scan.WholeTextWork();
        }
        regfree(&oracle);
    }
    // The shapes are the around mode's with a run of classes to look for.
    EXPECT_GE(around, 30);
}

TEST(ClassRunWalk, StepsOverArrivingPiecesFindTheWholeSearchsMatches) {
    const auto texts = Texts();
    for (const Pattern& p : kPatterns) {
        const RegexHandle h = CompileForScan(p.re, false, p.newline);
        ASSERT_TRUE(h) << p.re;
        // One character at a time only over the text's first stretch.
        for (const auto& [name, text] : texts)
            ExpectStepsFind(
                h, text, 2000, [&](const std::string& t) { return WholeSearch(h, t); },
                p.re + std::string(p.newline ? " (newline)" : "") + " on " + name);
    }
}
