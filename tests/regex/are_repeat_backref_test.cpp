// Repeated parts that hold a back reference: every repetition's reference must hold against the
// text, not only the last one's, and a group in a repeated part holds its own repetition's text.
// Hand-worked cases, and random repeated groups around references to a group outside them (where
// Python's `re` follows the same rules), whose match starts are compared with Python's.
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "are_both.h"
#include "regex/are.h"
#include "support/temp_dir.h"

using namespace Zorv;

namespace {

using Spans = std::vector<std::pair<int64_t, int64_t>>;

TEST(AreRepeatBackref, EveryRepetitionIsChecked) {
    are_test::ExpectRows({
        // Counted repetitions: the earlier ones used to accept any character.
        {"(.)(?:\\1){2}", "abab", {}},
        {"(.)(?:\\1){2}", "xaaa", {{1, 4}, {1, 2}}},
        {"(.)(\\1){2}", "abab", {}},
        {"(.)(\\1){2}", "xaaa", {{1, 4}, {1, 2}, {3, 4}}},
        {"(a|b)(?:x\\1){2}", "axbxa", {}},
        {"(a|b)(?:x\\1){2}", "bxbxb", {{0, 5}, {0, 1}}},
        {"(ab)(?:x\\1){2}", "abxabxcd", {}},
        {"(a+)(?:b\\1){2}", "aabaabaa", {{0, 8}, {0, 2}}},
        {"(a+)(?:b\\1){2}", "aabaaba", {}},
        {"(\\w)(?:\\1|x){3}", "axbxa", {}},
        {"(\\w)(?:\\1|x){3}", "zaxax", {{1, 5}, {1, 2}}},
        // Unbounded and optional ones.
        {"(.)(?:\\1)+", "abab", {}},
        {"(.)(?:\\1)+", "abbb", {{1, 4}, {1, 2}}},
        {"(.)(?:\\1)*x", "aabax", {{3, 5}, {3, 4}}},
        {"(.)(?:\\1){2,}", "abaaa", {{2, 5}, {2, 3}}},
        {"(.)(?:\\1){0,2}y", "abay", {{2, 4}, {2, 3}}},
        {"(.)(?:\\1){0,2}y", "baay", {{1, 4}, {1, 2}}},
        {"(.)(?:-(\\1))*$", "a-a-b", {{4, 5}, {4, 5}, {-1, -1}}},
        {"(.)(?:-(\\1))*$", "b-b-b", {{0, 5}, {0, 1}, {4, 5}}},
        // A group inside the repetition, referred to within the same repetition.
        {"(?:(.)\\1){2}", "abcc", {}},
        {"(?:(.)\\1){2}", "aabb", {{0, 4}, {2, 3}}},
        // Nested repetitions, and the shortest preference.
        {"(.)(?:(?:\\1){2}x){2}", "aaaxbbx", {}},
        {"(.)(?:(?:\\1){2}x){2}", "aaaxaaxaax", {{0, 7}, {0, 1}}},
        {"(.)(?:\\1){1,3}?", "aaaa", {{0, 2}, {0, 1}}},
        // A reference to a group of the other alternative, left unset, holds nowhere: the second
        // alternative can only match the empty string.
        {"(([^a]))\\1|(((\\2{0,})))*?\\3", "bbxb", {{0, 2}, {0, 1}, {0, 1}, {-1, -1}, {-1, -1}, {-1, -1}}},
    });
}

// A group in a repeated part holds its text from the last repetition only. Inside the part a
// reference to it reads the same repetition's text, and nothing before the group takes part in that
// repetition; after the part it reads the last repetition's, and a group that sat out the last
// repetition is unset (where Python's and the C library's engines keep an earlier repetition's
// text). Whether the part also holds a reference, even one in an alternative never taken, changes
// none of it. A repetition that is given back (fewer repetitions, another share, none at all)
// gives back the groups it placed.
TEST(AreRepeatBackref, GroupsHoldTheLastRepetitionsText) {
    are_test::ExpectRows({
        // Given back: (\1)* took "x" at 1, then none; group 2 is unset, so \2 cannot match.
        {"(?:(x)(\\1)*xy\\2)", "xxyx", {}},
        {"((x)(\\2)*xy\\3)", "xxyx", {}},
        {"(?:(x)(\\1){0,3}xy\\2)", "xxyx", {}},
        {"(?:(a)*(\\1)*ab\\2)", "aaba", {}},
        {"(?:(x)(\\1)*xy\\2)", "xxyxx", {}},
        {"(?:(x)(\\1)*xy\\2)", "xxxyx", {{0, 5}, {0, 1}, {1, 2}}},
        // Sitting out the last repetition: unset after the part, with or without a reference inside.
        {"(?:(a)|b)*\\1", "aba", {}},
        {"(?:(a)|b|c\\1)*\\1", "aba", {}},
        {"(c)(?:(a)|b)*\\2", "caba", {}},
        {"(c)(?:(a)|b|x\\1)*\\2", "caba", {}},
        {"((a)?b){2}\\2", "abba", {}},
        {"(?:(a)|b|c\\1)*", "ab", {{0, 2}, {-1, -1}}},
        {"(?:(a)|b|c\\1)*", "ba", {{0, 2}, {1, 2}}},
        {"(?:(a)|b)*\\1", "aa", {{0, 2}, {0, 1}}},
        {"(?:(a)|b|c\\1)*\\1", "baa", {{0, 3}, {1, 2}}},
        // Sitting out a later repetition: the reference inside reads that repetition's text (none).
        {"(?:(b)?b\\1){2}", "bbbbb", {}},
        {"(?:(a)*\\1){2}", "aaa", {}},
        {"(?:(a)*\\1){2}", "aaaa", {{0, 4}, {2, 3}}},
        {"(?:(b)?c\\1){2}", "bcbcb", {}},
        {"(?:(b)?c\\1){2}", "bcbbcb", {{0, 6}, {3, 4}}},
        {"((aa)*?\\2){2}", "baaaaaabba", {}},
        {"((aa)*?\\2){2}", "baaaaaaaab", {{1, 9}, {5, 9}, {5, 7}}},
        {"((b){0,2}b\\2\\2){2,}", "bbbbbbbaa", {}},
        {"(?:(b)?b\\1){2}\\1", "bbbbbbb", {{0, 7}, {3, 4}}},
        {"(?:(?:([ab])?){2}\\1){2}", "bbab", {}},
        {"(?:(?:([ab])?){2}\\1){2}", "abbbaa", {{0, 6}, {4, 5}}},
        // Before the group takes part in this repetition it is unset, whatever an earlier one held.
        {"(?:(a)|b\\1)*", "aba", {{0, 1}, {0, 1}}},
        {"(?:(a)|b\\1)+c", "abac", {{2, 4}, {2, 3}}},
        {"(?:(a)|b\\1)+c", "abaac", {{2, 5}, {3, 4}}},
        // Taking part again replaces it.
        {"(?:(b)?b\\1){2}", "bbbbbb", {{0, 6}, {3, 4}}},
        {"(?:(a)b\\1)+", "abaaba", {{0, 6}, {3, 4}}},
        // A group outside the part is read in every repetition.
        {"(.)(?:\\1){2}", "abab", {}},
        {"(a|b)(?:x\\1){2}", "axbxa", {}},
        {"(a|b)(?:x\\1){2}", "axaxa", {{0, 5}, {0, 1}}},
        {"(?:(b)?c\\1){2}", "bcbc", {}},
    });
}

// Many repetitions in one match cost no call depth: a line of 20,000 equal characters.
TEST(AreRepeatBackref, ManyRepetitionsInOneMatch) {
    const std::string text = "b" + std::string(20000, 'a') + "c";
    const are_test::Outcome o = are_test::RunBoth("(.)(?:\\1)+c", ARE_ADVANCED, text, 2);
    ASSERT_EQ(o.execRc, ARE_OK);
    EXPECT_EQ(o.slots, (Spans{{1, 20002}, {1, 2}}));
    const std::string odd = "b" + std::string(20000, 'a') + "b" + std::string(20000, 'a');
    EXPECT_EQ(are_test::RunBoth("(a)(?:\\1){2}b", ARE_ADVANCED, odd, 1).slots, (Spans{{19998, 20002}}));
}

// Where Python's re.search finds each pattern in its text: the start of the leftmost match, or -1.
std::vector<int64_t> PythonStarts(const std::vector<std::pair<std::string, std::string>>& cases) {
    ZorvTest::ScopedTempDir dir("are_rep_py");
    {
        std::ofstream f(dir / "cases.txt", std::ios::binary);
        for (const auto& c : cases)
            f << c.first << '\t' << c.second << '\n';
    }
    {
        std::ofstream f(dir / "starts.py", std::ios::binary);
        f << "import re,sys\n"
             "for line in open(sys.argv[1], encoding='latin-1'):\n"
             "    p, t = line.rstrip('\\n').split('\\t')\n"
             "    m = re.search(p, t)\n"
             "    print(m.start() if m else -1)\n";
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

// A group, then repeated non-capturing groups that refer to it (possibly nested, possibly with a
// group of their own referred to inside the same repetition), on short lines of few letters: the
// engine finds a match exactly where Python does, beginning where Python's leftmost one begins.
TEST(AreRepeatBackref, MatchesExistWhereThoseOfPythonDo) {
    std::mt19937 rng(41207);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    auto atom = [&] {
        static const char* const kAtoms[] = {"a", "b", ".", "[ab]", "a*", "b?", "\\1", "\\1"};
        return std::string(kAtoms[pick(8)]);
    };
    auto count = [&] {
        static const char* const kCounts[] = {"{2}", "{3}", "{1,2}", "{0,2}", "{2,}",
                                              "*",   "+",   "?",     "{2,3}?"};
        return std::string(kCounts[pick(9)]);
    };
    std::vector<std::pair<std::string, std::string>> cases;
    for (int p = 0; p < 100; p++) {
        std::string pattern = std::string("(") + (pick(2) ? "." : "[ab]+") + ")";
        const int pieces = 1 + pick(3);
        for (int i = 0; i < pieces; i++) {
            std::string body = atom() + "\\1";
            if (pick(4) == 0) body = "(?:" + atom() + "\\1)" + count() + atom();
            if (pick(2)) body = atom() + body;
            pattern += "(?:" + body + ")" + count();
            if (pick(3) == 0) pattern += atom();
        }
        for (int t = 0; t < 4; t++) {
            std::string text;
            for (int k = pick(12); k > 0; k--)
                text += "aab"[pick(3)];
            cases.emplace_back(pattern, text);
        }
    }
    const std::vector<int64_t> want = PythonStarts(cases);
    ASSERT_EQ(want.size(), cases.size()) << "python3 did not answer";
    int matched = 0;
    for (size_t i = 0; i < cases.size(); i++) {
        const are_test::Outcome o = are_test::RunBoth(cases[i].first, ARE_ADVANCED, cases[i].second, 1);
        ASSERT_EQ(o.compileRc, ARE_OK) << cases[i].first;
        const int64_t got = o.execRc == ARE_OK         ? o.slots[0].first
                            : o.execRc == ARE_NO_MATCH ? -1
                                                       : -100 - o.execRc;
        EXPECT_EQ(got, want[i]) << "/" << cases[i].first << "/ on \"" << cases[i].second << "\"";
        matched += want[i] >= 0;
    }
    // Both answers occur often enough for the comparison to mean something.
    EXPECT_GT(matched, static_cast<int>(cases.size()) / 5);
    EXPECT_LT(matched, static_cast<int>(cases.size()) * 4 / 5);
}

} // namespace
