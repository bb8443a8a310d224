// vn against the system's reference tools on generated input: GNU grep for the offsets and line
// numbers of plain and case-insensitive matches, sed for line ranges, find for recursive wildcard
// listings.
#include <algorithm>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vn_test_util.h"

using vntest::Quote;
using vntest::Shell;
using vntest::TempDir;

namespace {

const std::string kVn = VN_BINARY;

// Text-like lines from a small vocabulary with mixed case, so that patterns repeat within lines,
// overlap themselves ("aaa" in "aaaa") and differ only in case.
std::string GenerateText(std::mt19937& rng, int lines, const char* eol) {
    static const char* words[] = {"the", "The", "THE", "a",     "aaaa", "ab",   "Ab",     "aB",
                                  "ba",  "x-y", "foo", "Foo",   "bar.", "baz,", "qux",    "--",
                                  "=",   "zz",  "Zz",  "tab\t", "",     "abab", "ababab", "\xe9t\xe9"};
    std::string text;
    for (int i = 0; i < lines; ++i) {
        const int n = int(rng() % 12);
        for (int k = 0; k < n; ++k) {
            text += words[rng() % (sizeof words / sizeof *words)];
            if (rng() % 4) text += ' ';
        }
        text += eol;
    }
    return text;
}

std::vector<std::string> Patterns(std::mt19937& rng, const std::string& text) {
    std::vector<std::string> p = {"the", "a", "aa", "aaa",   "ab", "abab",  "bab", "x-y", "-",
                                  "--",  "=", " ",  "tab\t", "Zz", "\xe9t", "zzz", "b.",  "THE a"};
    // Random pieces of the text itself, without line ends.
    for (int i = 0; i < 12; ++i) {
        const size_t at = rng() % text.size();
        std::string s = text.substr(at, 1 + rng() % 8);
        s = s.substr(0, s.find_first_of("\r\n"));
        if (!s.empty()) p.push_back(s);
    }
    return p;
}

class Differential : public testing::TestWithParam<const char*> {};

TEST_P(Differential, MatchOffsetsAndLineNumbersAgreeWithGrep) {
    const std::string eol = GetParam();
    std::mt19937 rng(eol.size() * 97 + 3);
    TempDir t;
    const std::string text = GenerateText(rng, 3000, eol.c_str());
    t.Write("text.txt", text);
    const std::string file = Quote(t / "text.txt");
    for (const std::string& pattern : Patterns(rng, text)) {
        for (bool icase : {false, true}) {
            const std::string grep = Shell("LC_ALL=C grep -a -F " + std::string(icase ? "-i " : "") +
                                           "-o -b -n -e " + Quote(pattern) + " " + file);
            const std::string vn =
                Shell(kVn + " " + Quote((icase ? "-fic:" : "-f:") + pattern) + " " + file + " -o:l:B:k");
            EXPECT_EQ(grep, vn) << "pattern " << testing::PrintToString(pattern) << " icase " << icase;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(LineEnds, Differential, testing::Values("\n", "\r\n"));

TEST(DifferentialLines, LineRangesAgreeWithSed) {
    std::mt19937 rng(5);
    TempDir t;
    const std::string text = GenerateText(rng, 400, "\n");
    t.Write("text.txt", text);
    const std::string file = Quote(t / "text.txt");
    const int lines = 400;
    for (int i = 0; i < 60; ++i) {
        const int n = 1 + int(rng() % (lines + 5));
        const int m = i % 10 == 0 ? n - 1 - int(rng() % 3) : n + int(rng() % 30); // some ranges run backwards
        const std::string sed =
            Shell("sed -n '" + std::to_string(n) + "," + std::to_string(m) + "p' " + file);
        const std::string vn = Shell(kVn + " -l:" + std::to_string(n) + "-" + std::to_string(m) + " " + file);
        if (n > lines) {
            EXPECT_EQ("", vn) << n << "-" << m; // no such line
            continue;
        }
        // A range that reaches the end takes the final line end into its block, and the result
        // line then ends with one more line end.
        const std::string want = (m >= lines && m >= n) ? sed + "\n" : sed;
        EXPECT_EQ(want, vn) << n << "-" << m;
    }
}

std::set<std::string> LineSet(const std::string& s) {
    std::set<std::string> out;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);)
        out.insert(l);
    return out;
}

TEST(DifferentialListing, RecursiveWildcardListingsAgreeWithFind) {
    std::mt19937 rng(9);
    TempDir t;
    static const char* names[] = {"a.txt", "b.txt", "ab.txt",    "a1.c",   ".hidden.txt",
                                  "x.TXT", "a",     "c.txt.bak", "d d.txt"};
    static const char* dirs[] = {"", "s1/", "s1/s2/", "s1/s2/s3/", "s4/", ".h5/", "s4/s6/"};
    size_t count = 0;
    for (const char* d : dirs)
        for (const char* n : names)
            if (rng() % 3) {
                t.Write(std::string(d) + n, "line one\n");
                ++count;
            }
    ASSERT_GT(count, 20u);
    for (const char* pattern : {"*.txt", "a?.*", "*", "?", "*.t?t", "a*"}) {
        for (bool recursive : {true, false}) {
            const std::string find = Shell("find " + Quote(t.Path()) + (recursive ? "" : " -maxdepth 1") +
                                           " ! -type d -name " + Quote(pattern));
            const std::string vn =
                Shell(kVn + (recursive ? " -s " : " ") + Quote(t / pattern) + " -l:1 -o:F");
            EXPECT_EQ(LineSet(find), LineSet(vn)) << pattern << " recursive " << recursive;
            EXPECT_FALSE(LineSet(vn).empty()) << pattern;
        }
    }
}

} // namespace
