// Back references found wherever they exist: candidates whose first placement of the groups fails
// are retried with the other placements, and ordinary lines are searched within the work budget.
// The existence of a match (and where the leftmost one starts) is checked against Python's `re`,
// run once per test on a batch of patterns and lines.
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "are_both.h"
#include "regex/are.h"
#include "support/temp_dir.h"

using namespace Zorv;

namespace {

using Spans = std::vector<std::pair<int64_t, int64_t>>;

// Where Python's re.search finds each pattern in its text: the start of the leftmost match, or -1.
// Pattern and text hold neither a tab nor a newline.
std::vector<int64_t> PythonStarts(const std::vector<std::pair<std::string, std::string>>& cases) {
    ZorvTest::ScopedTempDir dir("are_py");
    {
        std::ofstream f(dir / "cases.txt", std::ios::binary);
        for (const auto& c : cases)
            f << c.first << '\t' << c.second << '\n';
    }
    const std::string script = "import re,sys\n"
                               "for line in open(sys.argv[1], encoding='latin-1'):\n"
                               "    p, t = line.rstrip('\\n').split('\\t')\n"
                               "    m = re.search(p, t)\n"
                               "    print(m.start() if m else -1)\n";
    {
        std::ofstream f(dir / "starts.py", std::ios::binary);
        f << script;
    }
    std::vector<int64_t> starts;
    FILE* p = popen(("python3 " + dir / "starts.py" + " " + dir / "cases.txt").c_str(), "r");
    if (!p) return starts;
    long long v = 0;
    while (std::fscanf(p, "%lld", &v) == 1)
        starts.push_back(v);
    pclose(p);
    return starts;
}

// The match start of the 8-bit and the wide instance (they must agree), -1 for no match; an
// error is returned as -100 - code.
int64_t EngineStart(const std::string& pattern, const std::string& text) {
    const are_test::Outcome o = are_test::RunBoth(pattern, ARE_ADVANCED, text);
    if (o.compileRc != ARE_OK) return -100 - o.compileRc;
    if (o.execRc == ARE_NO_MATCH) return -1;
    if (o.execRc != ARE_OK) return -100 - o.execRc;
    return o.slots[0].first;
}

// Matches that need an inner group of a concatenation's left part placed otherwise than the
// left part's first placement at that split point; and matches found by that first placement,
// whose groups stay where it put them.
TEST(AreBackrefSearch, OtherPlacementsOfTheLeftPartAreTried) {
    struct Case {
        const char* pattern;
        const char* text;
        Spans slots; // empty: no match
    };
    const Case cases[] = {
        {"((\\w+).+)\\2", "abca", {{0, 4}, {0, 3}, {0, 1}}},
        {"((\\w+).+)\\2", "caabc", {{0, 5}, {0, 4}, {0, 1}}},
        {"(x|(\\w+).+?)\\2", "_caabcAb", {{1, 6}, {1, 5}, {1, 2}}},
        {"((a+)b+)\\2", "aabaa", {{0, 5}, {0, 3}, {0, 2}}},
        {"((a+)b+)\\2", "aaba", {{1, 4}, {1, 3}, {1, 2}}},
        {"((\\w+).+)\\2", "abcd", {}},
        // Found by the first placement: the placement is the usual one.
        {"(a+)b\\1", "aaabaa", {{1, 6}, {1, 3}, {-1, -1}}},
        {"((a)(b))\\3\\2", "abba", {{0, 4}, {0, 2}, {0, 1}, {1, 2}}},
    };
    for (const Case& c : cases) {
        const are_test::Outcome o = are_test::RunBoth(c.pattern, ARE_ADVANCED, c.text, c.slots.size());
        ASSERT_EQ(o.compileRc, ARE_OK) << c.pattern;
        if (c.slots.empty()) {
            EXPECT_EQ(o.execRc, ARE_NO_MATCH) << c.pattern << " on " << c.text;
            continue;
        }
        ASSERT_EQ(o.execRc, ARE_OK) << c.pattern << " on " << c.text;
        EXPECT_EQ(o.slots, c.slots) << c.pattern << " on " << c.text;
    }
}

std::string RandomLine(std::mt19937& rng, size_t n, const std::string& alphabet) {
    std::string s;
    for (size_t i = 0; i < n; i++)
        s += alphabet[rng() % alphabet.size()];
    return s;
}

// A lazy group followed by a reference on lines of digits and letters: every beginning before the
// match has many ends that fail verification. Lines of 140 characters and of 10 KB end with
// their answer, which is Python's.
TEST(AreBackrefSearch, OrdinaryLinesEndWithTheirAnswer) {
    // Python has no embedded "n" option; the lines hold no newline, where it would matter.
    const std::string pattern = "(\\d+?.*?)\\d\\1";
    std::vector<std::pair<std::string, std::string>> cases = {
        {pattern,
         "9z z   9x0y xyxz0y09x9yx y0zy0yxy990yyxxyyyyzzy9  yy y0zxz0yyzxzz99x9  zxzzz0 zy00 yxzx z0x90z0"
         "9x0x y9yxy0z9z9z0x9 zzx0xyz99zyzz 9xz zzyx y "},
        {pattern,
         "yyx90y x  zxyzxz9y9  0 x9x9zz0yyx99 9x z9zzy0z 9yzz  y0xz9x0z9z900 yz9z09xz999990 90xx0zx00xy9y"
         "0xx0yyx90zyzz y0xx9y  y  xxy0xy90xx0 9y9z  00"},
    };
    std::mt19937 rng(34);
    for (int i = 0; i < 3; i++)
        cases.emplace_back(pattern, RandomLine(rng, 10000, "xyz09 "));
    const std::vector<int64_t> want = PythonStarts(cases);
    ASSERT_EQ(want.size(), cases.size()) << "python3 did not answer";
    EXPECT_EQ(want[0], -1);
    EXPECT_EQ(want[1], 75);
    for (size_t i = 0; i < cases.size(); i++)
        EXPECT_EQ(EngineStart("(?n)" + cases[i].first, cases[i].second), want[i])
            << "line " << i << " of " << cases[i].second.size() << " characters";
}

// Random patterns with one or two groups and references to them, on short lines: a match exists
// exactly where Python's re finds one, and begins where its leftmost one begins. Groups are not
// repeated, where the two dialects define repetition differently.
class BackrefGen {
public:
    explicit BackrefGen(uint32_t seed) : m_rng(seed) {}

    std::string Pattern() {
        std::string p;
        int groups = 0;
        const int pieces = 2 + Pick(4);
        for (int i = 0; i < pieces; i++) {
            const int k = Pick(10);
            if (k < 5 && groups == 0 && i == 0) {
                // A group inside a group: the inner one's placement is what a reference may need
                // changed.
                p += "((" + Sequence() + ")" + Sequence() + ")";
                groups = 2;
            } else if (k < 3 && groups < 2) {
                p += "(" + Sequence() + (Pick(4) == 0 ? "|" + Sequence() : "") + ")";
                groups++;
            } else if (k < 6 && groups > 0) {
                p += "\\" + std::to_string(1 + Pick(groups));
            } else {
                p += Atom();
            }
        }
        if (groups == 0) p = "(" + Sequence() + ")" + p;
        if (p.find('\\') == std::string::npos) p += "\\1";
        return p;
    }
    std::string Text() { return RandomLine(m_rng, static_cast<size_t>(Pick(13)), "aabbc"); }

private:
    int Pick(int n) { return static_cast<int>(m_rng() % static_cast<uint32_t>(n)); }
    std::string Atom() {
        static const char* const kAtoms[] = {"a", "b", "c", ".", "[ab]", "[^a]", "\\w"};
        static const char* const kQuantifiers[] = {"", "", "", "*", "+", "?", "*?", "+?", "{1,2}"};
        return std::string(kAtoms[Pick(7)]) + kQuantifiers[Pick(9)];
    }
    std::string Sequence() {
        std::string s;
        const int n = 1 + Pick(3);
        for (int i = 0; i < n; i++)
            s += Atom();
        return s;
    }
    std::mt19937 m_rng;
};

TEST(AreBackrefSearch, MatchesExistWhereThoseOfPythonDo) {
    BackrefGen gen(20261215u);
    std::vector<std::pair<std::string, std::string>> cases;
    for (int p = 0; p < 400; p++) {
        const std::string pattern = gen.Pattern();
        for (int t = 0; t < 5; t++)
            cases.emplace_back(pattern, gen.Text());
    }
    const std::vector<int64_t> want = PythonStarts(cases);
    ASSERT_EQ(want.size(), cases.size()) << "python3 did not answer";
    int matched = 0;
    for (size_t i = 0; i < cases.size(); i++) {
        EXPECT_EQ(EngineStart(cases[i].first, cases[i].second), want[i])
            << "/" << cases[i].first << "/ on \"" << cases[i].second << "\"";
        matched += want[i] >= 0;
    }
    // Both answers occur often enough for the comparison to mean something.
    EXPECT_GT(matched, static_cast<int>(cases.size()) / 5);
    EXPECT_LT(matched, static_cast<int>(cases.size()) * 4 / 5);
}

} // namespace
