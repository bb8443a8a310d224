// vn with lookahead patterns, whose searches over the rest of a text use what the earlier searches
// of it learnt: every match it reports, from a file and from a pipe (where the text grows window by
// window between searches), is the match that fresh searches find, for constraints of both
// polarities, ones that look at the character before or at the text's end, one line and many, the
// newline mode on and off; and inputs of the same length one after another keep nothing of each
// other.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "regex/are.h"
#include "regex/regex_compile.h"
#include "regex/regex_search.h"
#include "string/stringEx.h"
#include "vn_test_util.h"

using vntest::Quote;
using vntest::RunVn;
using vntest::Shell;
using vntest::TempDir;

namespace {

const std::string kVn = VN_BINARY;

// "offset:length" lines of every match, each search beginning where the last match ended (one
// further after an empty one), each a fresh search of the rest of the text; `newline`: the pattern
// compiled as -r: compiles it (else as -rnnl:).
std::string FreshMatches(const std::string& pattern, const std::string& text, bool newline,
                         const std::string& prefix = "") {
    int rc = 0;
    const Zorv::RegexHandle h =
        Zorv::RegexCompileChecked(Zorv::stringEx(pattern.c_str()), false, newline, true, true, rc);
    EXPECT_EQ(rc, Zorv::ARE_OK) << pattern;
    std::string out;
    for (uint64_t from = 0; from <= text.size();) {
        const int64_t before = from > 0 ? int64_t(static_cast<unsigned char>(text[from - 1])) : -1;
        Zorv::AreMatch m{-1, -1};
        if (Zorv::RegexSearchFirst(h, text.data() + from, text.size() - from, before, false, m) !=
            Zorv::ARE_OK)
            break;
        const uint64_t s = from + uint64_t(m.start), n = uint64_t(m.end - m.start);
        out += prefix + std::to_string(s) + ":" + std::to_string(n) + "\n";
        from = n ? s + n : s + 1;
    }
    return out;
}

// Where "b(?=.*x)" (lookFor) or "b(?!.*x)" matches, the dot crossing line ends unless `lines`.
std::string BruteMatches(const std::string& text, bool lookFor, bool lines) {
    std::vector<char> ahead(text.size(), 0);
    bool xAhead = false; // an x after the position, within its line when `lines`
    for (size_t i = text.size(); i-- > 0;) {
        ahead[i] = xAhead;
        if (text[i] == 'x') xAhead = true;
        if (text[i] == '\n' && lines) xAhead = false;
    }
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == 'b' && (ahead[i] != 0) == lookFor) out += std::to_string(i) + ":1\n";
    return out;
}

// About 400 KB of lines of b (a text the pipe hands over in several windows), with an x at the
// end of some lines, or of one line only.
std::string BigText(bool oneLine) {
    std::string s;
    for (int i = 0; s.size() < 400000; ++i) {
        std::string line(oneLine ? 400000 : 40 + i % 90, 'b');
        if (!oneLine && i % 97 == 13) line.back() = 'x';
        if (oneLine) line[250000] = 'x';
        s += line + "\n";
    }
    return s;
}

TEST(VnLookahead, EveryMatchFromAFileAndAPipeIsTheConstraintsOwn) {
    TempDir t;
    for (const bool oneLine : {false, true}) {
        const std::string text = BigText(oneLine);
        t.Write("big.txt", text);
        for (const bool lookFor : {false, true})
            for (const bool lines : {false, true}) {
                const std::string pattern =
                    std::string("***:") + (lines ? "(?n)" : "") + (lookFor ? "b(?=.*x)" : "b(?!.*x)");
                SCOPED_TRACE(pattern + (oneLine ? " one line" : " many lines"));
                const std::string want = BruteMatches(text, lookFor, lines);
                ASSERT_GT(want.size(), 1000u);
                const std::string arg = Quote("-r:" + pattern) + " -o:B:S";
                EXPECT_TRUE(want == Shell("cd " + Quote(t.Path()) + " && " + kVn + " big.txt " + arg));
                EXPECT_TRUE(want ==
                            Shell("cd " + Quote(t.Path()) + " && cat big.txt | " + kVn + " -stdin " + arg));
            }
    }
}

// Constraints that read the character before (where a search that goes on reads the line-start
// rule instead), the text's end or line ends, of both polarities.
const char* const kPatterns[] = {
    "***:(?=^b)b",         "***:(?!^b)b",        "***:(?n)(?=^b)b",  "***:(?=\\mb)b",
    "***:(?!\\mb)b",       "***:(?!\\y)[bx]",    "***:(?=\\Y.)b",    "***:b(?=b*$)",
    "***:(?n)b(?=[^x]*$)", "***:(?=(?=\\mb)b)b", "***:(?![^x]*$)b+", "***:(?n)(?!.*x)\\w+",
};

TEST(VnLookahead, MatchesAgreeWithFreshSearchesFromAFileAndAPipe) {
    TempDir t;
    std::mt19937 rng(11);
    const char alphabet[] = {'b', 'b', 'b', 'b', 'x', ' ', '\n'};
    // Dense words and line ends, then sparse ones: long runs of b with an x now and then.
    std::string dense, sparse;
    while (dense.size() < 30000)
        dense += alphabet[rng() % sizeof alphabet];
    while (sparse.size() < 20000)
        sparse += rng() % 500 == 0 ? (rng() % 2 ? 'x' : '\n') : 'b';
    for (const std::string* text : {&dense, &sparse}) {
        t.Write("t.txt", *text);
        for (const char* pattern : kPatterns)
            for (const bool newline : {true, false}) {
                SCOPED_TRACE(std::string(newline ? "-r:" : "-rnnl:") + pattern +
                             (text == &dense ? " dense" : " sparse"));
                const std::string want = FreshMatches(pattern, *text, newline);
                const std::string arg =
                    Quote((newline ? "-r:" : "-rnnl:") + std::string(pattern)) + " -o:B:S";
                EXPECT_TRUE(want == Shell("cd " + Quote(t.Path()) + " && " + kVn + " t.txt " + arg));
                EXPECT_TRUE(want ==
                            Shell("cd " + Quote(t.Path()) + " && cat t.txt | " + kVn + " -stdin " + arg));
            }
    }
}

// Inputs of the same length, one after another in one run (their texts may lie at the same
// address): each input's matches are its own.
TEST(VnLookahead, InputsOfTheSameLengthKeepNothingOfEachOther) {
    TempDir t;
    const std::string a = std::string(3000, 'b') + "x" + std::string(1999, 'b');
    std::string b = std::string(5000, 'b');
    b[1000] = 'x';
    const std::string pattern = "***:b(?!.*x)";
    std::string want;
    for (int i = 0; i < 6; ++i) {
        const std::string name = "in" + std::to_string(i) + ".txt";
        t.Write(name, i % 2 ? b : a);
        want += FreshMatches(pattern, i % 2 ? b : a, true, name + ":");
    }
    const auto r = RunVn(t.Path(), "in0.txt in1.txt in2.txt in3.txt in4.txt in5.txt " +
                                       Quote("-r:" + pattern) + " -o:f:B:S");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(want == r.out);
}

} // namespace
