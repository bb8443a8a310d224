// The regular-expression modes of vn end to end: -r and -ric against GNU grep -E on generated text,
// the modes that are not newline-sensitive, and a pattern that does not compile.
#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vn_test_util.h"

using vntest::Quote;
using vntest::RunVn;
using vntest::Shell;
using vntest::TempDir;

namespace {

const std::string kVn = VN_BINARY;

// Lines from a small vocabulary of identifiers, calls and punctuation, so that the patterns below
// match often, in several places of a line, and next to line ends.
std::string GenerateSource(std::mt19937& rng, int lines, const std::string& eol) {
    static const char* words[] = {
        "static",   "int",        "void",     "mutex_lock", "mutex_unlock", "(",    ")",     "{",  "}",
        "x_RESUME", "ABC_RESUME", "foo_bar(", "Static",     "INT",          "a",    "aa",    "ab", "ba",
        "\t",       "=",          "0x1f",     "42",         "mutex_",       "lock", "unlock"};
    std::string text;
    for (int i = 0; i < lines; ++i) {
        const int n = int(rng() % 10);
        for (int k = 0; k < n; ++k) {
            text += words[rng() % (sizeof words / sizeof *words)];
            if (rng() % 3) text += ' ';
        }
        text += eol;
    }
    return text;
}

// Extended patterns without backslashes that cannot match the empty string. None matches a CR on its
// own: vn counts the CR LF that starts at a match as the line in front of it, grep does not.
const char* const kPatterns[] = {
    "[A-Z]+_RESUME",
    "mutex_(un)?lock",
    "static (int|void) [a-z_]+[(]",
    "a+",
    "(ab|ba)+",
    "[0-9]+",
    "0x[0-9a-f]+",
    "[^ \r]+",
    "^static",
    "[)}]$",
    "^[a-z]+ [a-z]+",
    "(^| )int( |$)",
    "a|b|c",
    "[[:upper:]]+",
    "t[a-z]*c",
    "(a|aa)(b|ab)",
    "lock$",
    "[^a-z \r]+",
    "u?n?lock",
    "x.R",
};

class RegexDifferential : public testing::TestWithParam<const char*> {};

TEST_P(RegexDifferential, MatchesAgreeWithGrepE) {
    const std::string eol = GetParam();
    std::mt19937 rng(eol.size() * 31 + 11);
    TempDir t;
    t.Write("src.c", GenerateSource(rng, 2500, eol));
    const std::string file = Quote(t / "src.c");
    for (const char* pattern : kPatterns) {
        for (bool icase : {false, true}) {
            const std::string grep = Shell("LC_ALL=C grep -a -E " + std::string(icase ? "-i " : "") +
                                           "-o -b -n -e " + Quote(pattern) + " " + file);
            const std::string vn = Shell(kVn + " " + Quote((icase ? "-ric:" : "-r:") + std::string(pattern)) +
                                         " " + file + " -o:l:B:k");
            // Every pattern matches somewhere (those anchored at a line end only where no CR stands there).
            if (eol == "\n") {
                EXPECT_FALSE(grep.empty()) << pattern;
            }
            EXPECT_EQ(grep, vn) << "pattern " << pattern << " icase " << icase;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(LineEnds, RegexDifferential, testing::Values("\n", "\r\n"));

// Wide text: the same generated text widened to native 4-byte characters; vn -unicode prints offsets
// times four (B), lines and matches as in the 8-bit text.
TEST(RegexDifferentialWide, MatchesAgreeWithGrepEOnWidenedText) {
    std::mt19937 rng(77);
    TempDir t;
    const std::string text = GenerateSource(rng, 800, "\n");
    t.Write("src.c", text);
    t.WriteWide("src.w", text);
    for (const char* pattern : kPatterns) {
        for (bool icase : {false, true}) {
            const std::string grep = Shell("LC_ALL=C grep -a -E " + std::string(icase ? "-i " : "") +
                                           "-o -b -n -e " + Quote(pattern) + " " + Quote(t / "src.c"));
            // line:offset:match with the offset in 4-byte units.
            std::string want;
            for (size_t at = 0; at < grep.size();) {
                const size_t c1 = grep.find(':', at), c2 = grep.find(':', c1 + 1), nl = grep.find('\n', c2);
                want += grep.substr(at, c1 + 1 - at) +
                        std::to_string(4 * std::stoull(grep.substr(c1 + 1, c2 - c1 - 1))) +
                        grep.substr(c2, nl + 1 - c2);
                at = nl + 1;
            }
            const std::string vn = Shell("LC_ALL=C.UTF-8 " + kVn + " -unicode " +
                                         Quote((icase ? "-ric:" : "-r:") + std::string(pattern)) + " " +
                                         Quote(t / "src.w") + " -o:l:B:k");
            EXPECT_EQ(want, vn) << "pattern " << pattern << " icase " << icase;
        }
    }
}

TEST(RegexModes, NewlineSensitivityOfTheFourSwitches) {
    TempDir t;
    t.Write("t.txt", "ab\nbc\nca\n");
    struct Case {
        const char* args;
        const char* out;
        int code;
    } cases[] = {
        {"-r:b[^x]*a", "", 1},                 // [^x] never takes the newline
        {"-rnnl:b[^x]*a", "1:b\nbc\nca\n", 0}, // ...unless the mode is not newline-sensitive
        {"-rnnlic:B[^X]*A", "1:b\nbc\nca\n", 0},
        {"-r:^[a-z]", "0:a\n3:b\n6:c\n", 0}, // ^ after every newline
        {"-rnnl:^[a-z]", "0:a\n", 0},        // ^ at the input's start only
        {"-ric:^AB$", "0:ab\n", 0},
        {"-r:a$", "7:a\n", 0},                                // $ before every newline
        {"-rnnl:a$", "", 1},                                  // $ at the input's end only
        {"-r:[[:nl:]]b", "2:\nb\n", 0},                       // a newline named in the pattern
        {"-r:x*", "0:\n1:\n2:\n3:\n4:\n5:\n6:\n7:\n8:\n", 0}, // empty matches move on by one
    };
    for (const Case& c : cases) {
        const auto r = RunVn(t.Path(), Quote(c.args) + " t.txt -o:B:k");
        EXPECT_EQ(c.out, r.out) << c.args;
        EXPECT_EQ(c.code, r.code) << c.args;
        EXPECT_EQ("", r.err) << c.args;
    }
}

// Back references end to end: a repetition given back gives its group back, a group in a repeated
// part holds only the text of its own repetition, and a reference to a group that took no part takes
// no copy of it, while one that may be left out matches by taking none.
TEST(RegexModes, BackReferencesReadTheGroupsOfTheMatchOnly) {
    TempDir t;
    struct Case {
        const char* line;
        const char* args;
        const char* out;
        int code;
    } cases[] = {
        {"xxyx", "-r:***:(?:(x)(\\1)*xy\\2)", "", 1},
        // A repetition's reference reads its own repetition's group, which sat this one out.
        {"bbbbb", "-r:***:(?:(b)?b\\1){2}", "", 1},
        {"bbbbbb", "-r:***:(?:(b)?b\\1){2}", "0:6:bbbbbb\n", 0},
        {"aba", "-r:***:(?:(a)|b|c\\1)*\\1", "", 1},
        // No copy of an unset group, and none needed where the count allows none.
        {"cba", "-r:***:(ba)|c\\1*", "0:1:c\n1:2:ba\n", 0},
        {"cba", "-r:***:(ba)|c\\1+", "1:2:ba\n", 0},
        {"say hello now", "-r:***:([\"'])?hel+o\\1?", "4:5:hello\n", 0},
    };
    for (const Case& c : cases) {
        t.Write("b.txt", std::string(c.line) + "\n");
        const auto r = RunVn(t.Path(), Quote(c.args) + " b.txt -o:B:S:k");
        EXPECT_EQ(c.out, r.out) << c.args;
        EXPECT_EQ(c.code, r.code) << c.args;
        EXPECT_EQ("", r.err) << c.args;
    }
}

TEST(RegexModes, APatternThatDoesNotCompileEndsTheRunBeforeAnyInput) {
    TempDir t;
    t.Write("t.txt", "a(\n");
    struct Case {
        const char* args;
        const char* err;
    } cases[] = {
        {"-r:'a(' t.txt", "[FATAL ERROR] invalid regular expression: a( (error 8)\n"},
        {"-ric:'[z-a]' t.txt", "[FATAL ERROR] invalid regular expression: [z-a] (error 11)\n"},
        {"-rnnl:'x{2,1}' t.txt", "[FATAL ERROR] invalid regular expression: x{2,1} (error 10)\n"},
        // The pattern as given, before its aliases are expanded.
        {"-rnnlic:'[:dq:](' t.txt", "[FATAL ERROR] invalid regular expression: [:dq:]( (error 8)\n"},
        // Before the file patterns are listed, and before standard input is read.
        {"-r:'a(' 'no/such/dir/*'", "[FATAL ERROR] invalid regular expression: a( (error 8)\n"},
        {"-r:'a(' -stdin", "[FATAL ERROR] invalid regular expression: a( (error 8)\n"},
        // Valid, but its automaton passes the engine's memory limit: too large, not invalid.
        {"-r:'((a{255}){255}){255}' t.txt",
         "[FATAL ERROR] regular expression too large: ((a{255}){255}){255} (error 12)\n"},
        {"-ric:'((a{255}){255}){255}' -unicode t.txt",
         "[FATAL ERROR] regular expression too large: ((a{255}){255}){255} (error 12)\n"},
    };
    for (const Case& c : cases) {
        const std::string in = "a(\n";
        const auto r = vntest::RunVnStdin(t.Path(), c.args, in);
        EXPECT_EQ(c.err, r.err) << c.args;
        EXPECT_EQ(255, r.code) << c.args;
        EXPECT_EQ("", r.out) << c.args;
    }
}

// An alternation of 9,000 words (as many as one argument holds) used to be refused as invalid from
// 8,000 on; it is found where it stands, and so is a word near its end.
TEST(RegexModes, AnAlternationOfNineThousandWordsIsSearched) {
    std::mt19937 rng(64);
    std::set<std::string> seen;
    std::vector<std::string> words;
    while (words.size() < 9000) {
        std::string w(8 + rng() % 9, 'a');
        for (char& c : w)
            c = rng() % 2 ? 'a' : 'b';
        if (seen.insert(w).second) words.push_back(w);
    }
    std::string pattern;
    for (const std::string& w : words)
        pattern += (pattern.empty() ? "" : "|") + w;
    ASSERT_LT(pattern.size(), 131000u); // the system's limit on one argument
    TempDir t;
    t.Write("p.txt", "-r:" + pattern);
    t.Write("t.txt", "xx" + words[4] + "yy\nab " + words[8990] + "\n");
    const auto r = RunVn(t.Path(), "t.txt \"$(cat p.txt)\" -o:B:S");
    EXPECT_EQ("", r.err);
    EXPECT_EQ(0, r.code);
    EXPECT_EQ("2:" + std::to_string(words[4].size()) + "\n" + std::to_string(8 + words[4].size()) + ":" +
                  std::to_string(words[8990].size()) + "\n",
              r.out);
}

TEST(RegexModes, CountsNamesAndAMatchThatNeedsTheWholeInput) {
    TempDir t;
    std::string big;
    for (int i = 0; i < 40000; ++i)
        big += "line " + std::to_string(i) + (i % 1000 == 999 ? " END\n" : "\n");
    t.Write("d/big.txt", big);
    t.Write("d/small.txt", "END of\nthe END\n");
    t.Write("d/none.txt", "nothing\n");
    auto r = RunVn(t.Path(), "-r:'[0-9]+ END$' d/*.txt -fmc -tmc -o:f:l");
    EXPECT_EQ(0, r.code);
    EXPECT_NE(std::string::npos, r.out.find("big.txt:40000\n## 40 matchs in file.\n\n")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("## total find 40 matchs in 1 files (search in 3 files).\n"));
    r = RunVn(t.Path(), "-r:END d/*.txt -of");
    EXPECT_EQ("big.txt\nsmall.txt\n", r.out);
    // Not newline-sensitive, [^E]* runs over the line ends: the input is searched whole.
    const size_t from = big.find("99 END"), to = big.find("line 1999 ") + 10;
    r = RunVn(t.Path(), "-rnnl:'99 END[^E]*line 1999 ' d/big.txt -o:l:s");
    EXPECT_EQ("1000:" + std::to_string(to - from) + "\n", r.out);
    r = RunVn(t.Path(), "-r:'99 END[^E]*line 1999 ' d/big.txt -o:l:s");
    EXPECT_EQ("", r.out);
    EXPECT_EQ(1, r.code);
}

} // namespace
