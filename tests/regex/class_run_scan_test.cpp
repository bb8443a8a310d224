// The scanner's search for a run of byte classes against the engine's own search: patterns made of
// 1 to 10 classes (single bytes, ranges, negated sets, bytes of the upper half, ".", common classes,
// a class that comes back after others), alone (each run found is the match) or with more around
// them (the run is a candidate the automata check), case folded or not, newline-sensitive or not,
// over texts of the classes' bytes with runs planted anywhere from the first byte to past the
// second 64-byte block: the scanner reports each match the engine finds and nothing else.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "are_walk.h"
#include "regex/regex_compile.h"
#include "regex/regex_scan.h"
#include "string/stringEx.h"

using namespace Zorv;

namespace {

using are_test::AllMatches;
using are_test::Found;
using are_test::Walk;
using are_test::WholeOnly;

// A class as the pattern writes it, and a few of its bytes.
struct Atom {
    const char* re;
    const char* bytes;
};

constexpr Atom kAtoms[] = {
    {"a", "a"},
    {"b", "b"},
    {"-", "-"},
    {"_", "_"},
    {"Q", "Q"},
    {"9", "9"},
    {"\\t", "\t"},
    {"\\x01", "\x01"},
    {"\\x80", "\x80"},
    {"\\xe9", "\xe9"},
    {"\\xff", "\xff"},
    {"[ab]", "ab"},
    {"[a-f]", "acf"},
    {"[0-9]", "059"},
    {"[\\x80-\\xff]", "\x80\xe9\xff"},
    {"[\\xc0-\\xdf]", "\xc0\xc3\xdf"},
    {"[a\\xff]", "a\xff"},
    {"[ \\t]", " \t"},
    {"[^a-c]", "dZ\xe9-"},
    {"[^\\x80-\\xff]", "a -\x01"},
    {"[^ab]", "c\xe9 "},
    {"[^\\n]", "a\xe9 "},
    {"[^-_ ]", "a\xe9"},
    {".", "a\xe9-"},
    {"\\d", "07"},
    {"\\s", " \t"},
    {"\\w", "a_Z9"},
    {"[[:upper:]]", "AZ"},
    {"[[:lower:]]", "az"},
};

// What may stand around the run: word ends, anchors and repetitions that make the automata check it.
constexpr const char* kBefore[] = {"\\m", "^", "x?", "[a-z]*", "(?:ab|c)", "\\y"};
constexpr const char* kAfter[] = {"\\M", "$", "[0-9]+", "\\y", "q?", "(?:-|a)"};

struct Shape {
    std::string pattern;
    std::vector<const Atom*> atoms;
};

Shape RandomShape(std::mt19937& rng) {
    Shape s;
    const size_t k = 1 + rng() % 10;
    while (s.atoms.size() < k)
        s.atoms.push_back(!s.atoms.empty() && rng() % 3 == 0 ? s.atoms[rng() % s.atoms.size()]
                                                             : &kAtoms[rng() % std::size(kAtoms)]);
    for (const Atom* a : s.atoms)
        s.pattern += a->re;
    if (rng() % 3 == 0) s.pattern = kBefore[rng() % std::size(kBefore)] + s.pattern;
    if (rng() % 3 == 0) s.pattern += kAfter[rng() % std::size(kAfter)];
    s.pattern = "***:" + s.pattern;
    return s;
}

// Bytes of the classes and a few others, with runs that hold and runs that fail at one position
// planted from the text's first byte to past its second block.
std::string RandomText(std::mt19937& rng, const Shape& s) {
    std::string alphabet = "x \n";
    for (const Atom* a : s.atoms)
        alphabet += a->bytes;
    std::string text(20 + rng() % 280, ' ');
    for (char& c : text)
        c = alphabet[rng() % alphabet.size()];
    const size_t k = s.atoms.size();
    for (int planted = 1 + static_cast<int>(rng() % 3); planted > 0; --planted) {
        const size_t at = rng() % 131;
        if (at + k > text.size()) continue;
        const size_t wrong = rng() % 3 == 0 ? rng() % k : k;
        for (size_t i = 0; i < k; ++i) {
            const std::string b = s.atoms[i]->bytes;
            text[at + i] = i == wrong ? alphabet[rng() % alphabet.size()] : b[rng() % b.size()];
        }
    }
    return text;
}

RegexHandle Compile(const std::string& pattern, bool icase, bool newline) {
    int rc = 0;
    RegexHandle h =
        RegexCompileChecked(stringEx(pattern.data(), pattern.size()), icase, newline, true, true, rc);
    EXPECT_EQ(rc, ARE_OK) << pattern;
    return h;
}

// The scanner's matches over text against the engine's, also with the text moved behind padding that
// carries each match across the next blocks.
void ExpectTheEnginesMatches(const RegexHandle& h, const std::string& text, const std::string& what) {
    for (const size_t pad : {size_t{0}, size_t{1}, size_t{7}, size_t{33}, size_t{64}}) {
        const std::string padded = std::string(pad, '\x02') + text;
        const Found want = WholeOnly(AllMatches(h, Walk::kEngine, padded));
        ASSERT_EQ(AllMatches(h, Walk::kScanner, padded), want) << what << " after " << pad;
    }
}

// The patterns of the runs the search got wrong once a text reached 64 bytes.
TEST(RegexScannerClassRuns, RunsAtBlockEdgesAreTheEnginesMatches) {
    std::string lines;
    std::mt19937 rng(20000);
    for (int i = 0; i < 400; ++i) {
        for (int j = 0; j < 8; ++j)
            lines += "ab"[rng() % 2];
        lines += ' ';
        for (int j = static_cast<int>(rng() % 11); j > 0; --j)
            lines += "ab_"[rng() % 3];
        lines += '\n';
    }
    // The runs of "[ab][ab]b.[ab][ab]b." in those lines, one after another.
    size_t abRuns = 0;
    for (size_t p = 0; p + 8 <= lines.size();) {
        bool run = true;
        for (size_t i = 0; i < 8 && run; ++i)
            run = i % 4 == 3   ? lines[p + i] != '\n'
                  : i % 4 == 2 ? lines[p + i] == 'b'
                               : lines[p + i] == 'a' || lines[p + i] == 'b';
        abRuns += run;
        p += run ? 8 : 1;
    }
    ASSERT_GT(abRuns, 50u);
    const struct {
        const char* pattern;
        bool icase;
        std::string text;
        size_t matches;
    } cases[] = {
        {"***:(?n)[ab][ab]b.[ab][ab]b.", false, lines, abRuns},
        {"***:(?n)([ab][ab]b.){2}", false, lines, abRuns},
        {"***:(?n)[ab][ab]b.[ab][ab]b.", true, lines, abRuns},
        {"***:(?n)[ab][ab]b.[ab][ab]b.", false, std::string(62, '-') + "aababaab\n", 0},
        {"***:(?n)\\d[0-9][a\\xff][\\xe9][a\\xff]", false,
         std::string(62, '\n') + "29a\xe9"
                                 "a\n",
         1},
        {"***:[[:upper:]][[:upper:]][a-z]\\s-\\s", false,
         std::string(15, 'x') + "ABc - " + std::string(64, 'y') + "\n", 1},
        {"***:[[:upper:]][[:upper:]][a-z]\\s-\\s", true,
         std::string(15, 'x') + "ABc - " + std::string(64, 'y') + "\n", 1},
        {"***:[ \\t][ \\t].[^\\x80-\\xff].[\\x80-\\xff]", false, std::string(58, 'q') + "  ab\xe9\xe9", 1},
    };
    for (const auto& c : cases) {
        const RegexHandle h = Compile(c.pattern, c.icase, true);
        ASSERT_TRUE(h);
        const RegexScanner scan(h);
        ASSERT_FALSE(scan.RequiredClasses().empty()) << c.pattern;
        EXPECT_EQ(WholeOnly(AllMatches(h, Walk::kEngine, c.text)).size(), c.matches) << c.pattern;
        ExpectTheEnginesMatches(h, c.text, std::string(c.pattern) + (c.icase ? " (icase)" : ""));
    }
}

// Patterns the scanner searches by a run of classes (others have their own tests), until 300 of them
// and 60 of those whose run is a candidate only.
TEST(RegexScannerClassRuns, RandomRunsAreTheEnginesMatches) {
    std::mt19937 rng(5611);
    int byRun = 0, fixed = 0;
    for (int round = 0; round < 20000 && (byRun < 300 || byRun - fixed < 60); ++round) {
        const Shape s = RandomShape(rng);
        const bool icase = rng() % 4 == 0, newline = rng() % 2 == 0;
        const RegexHandle h = Compile(s.pattern, icase, newline);
        ASSERT_TRUE(h);
        const RegexScanner scan(h);
        if (scan.RequiredClasses().empty()) continue;
        ++byRun;
        fixed += scan.FixedRunIsMatch();
        for (int t = 0; t < 3; ++t) {
            const std::string text = RandomText(rng, s);
            ExpectTheEnginesMatches(h, text,
                                    "round " + std::to_string(round) + ": " + s.pattern +
                                        (icase ? " (icase)" : "") + (newline ? " (newline)" : ""));
        }
    }
    // Both uses of a run were met often enough to count: the run is the match, or a candidate.
    EXPECT_GE(byRun, 300);
    EXPECT_GT(fixed, 100);
    EXPECT_GT(byRun - fixed, 50);
}

// One byte out of a set of 1 to 60 bytes, written as a bracket or as an alternation of bytes, case
// folded or not: a set of two bytes or more is searched by the vector test of its set alone (as an
// alternation, up to a few dozen bytes). Over
// texts thick with its bytes, with them only at the vector blocks' edges, without them, and of
// random bytes, every match is the engine's, and each is one byte of the set.
TEST(RegexScannerClassRuns, OneByteOutOfASetIsTheEnginesMatches) {
    std::mt19937 rng(6060);
    const size_t sizes[] = {1, 2, 3, 4, 5, 8, 15, 16, 17, 31, 33, 60};
    int fixed = 0;
    for (int round = 0; round < 72; ++round) {
        const size_t n = sizes[size_t(round) % std::size(sizes)];
        const bool icase = round % 3 == 1, newline = round % 2 == 0, bracket = round % 4 < 2;
        std::vector<unsigned char> bytes;
        bool in[256] = {};
        while (bytes.size() < n) {
            const auto b = static_cast<unsigned char>(1 + rng() % 255);
            if (b == '\n' || in[b]) continue;
            in[b] = true;
            bytes.push_back(b);
        }
        std::string pattern = bracket ? "***:[" : "***:(";
        for (size_t i = 0; i < n; ++i) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", bytes[i]);
            pattern += (!bracket && i > 0 ? "|" : "") + std::string(hex);
        }
        pattern += bracket ? "]" : ")";
        const RegexHandle h = Compile(pattern, icase, newline);
        ASSERT_TRUE(h) << pattern;
        const RegexScanner scan(h);
        // What the pattern matches: the set, and under case folding its bytes' other cases.
        auto member = [&](unsigned char c) {
            return in[c] || (icase && std::isalpha(c) && (in[std::tolower(c)] || in[std::toupper(c)]));
        };
        size_t members = 0;
        for (int c = 0; c < 256; ++c)
            members += member(static_cast<unsigned char>(c));
        // (An alternation of many bytes gives each its own colour; past 64 colours the automaton is
        // not read for a run.)
        if (members >= 2 && (bracket || n <= 33)) {
            EXPECT_TRUE(scan.FixedRunIsMatch()) << pattern;
            EXPECT_EQ(1u, scan.RequiredClasses().size()) << pattern;
        }
        fixed += scan.FixedRunIsMatch();
        auto outside = [&] {
            for (;;) {
                const auto c = static_cast<unsigned char>(rng() % 256);
                if (!member(c)) return static_cast<char>(c);
            }
        };
        std::string dense, edges(200, ' '), sparse, random;
        for (int i = 0; i < 300; ++i)
            dense += i % 50 == 49 ? '\n' : static_cast<char>(bytes[rng() % n]);
        for (char& c : edges)
            c = outside();
        for (const size_t at : {0, 31, 32, 63, 64, 65, 127, 128, 199})
            edges[at] = static_cast<char>(bytes[rng() % n]);
        for (int i = 0; i < 5000; ++i)
            sparse += outside();
        sparse[4990] = static_cast<char>(bytes[0]);
        for (int i = 0; i < 2000; ++i)
            random += static_cast<char>(rng() % 256);
        for (const std::string* text : {&dense, &edges, &sparse, &random}) {
            const std::string what = pattern + (icase ? " (icase)" : "") + (newline ? " (newline)" : "");
            ExpectTheEnginesMatches(h, *text, what);
            const Found got = AllMatches(h, Walk::kScanner, *text);
            for (const auto& m : got) {
                ASSERT_EQ(m[0].second, m[0].first + 1) << what;
                EXPECT_TRUE(member(static_cast<unsigned char>((*text)[size_t(m[0].first)]))) << what;
            }
            size_t count = 0;
            for (const char c : *text)
                count += member(static_cast<unsigned char>(c));
            EXPECT_EQ(count, got.size()) << what;
        }
    }
    EXPECT_GE(fixed, 55);
}

} // namespace
