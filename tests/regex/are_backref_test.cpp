// Back references: candidates accepted by the automata are verified against what the groups
// matched, and rejected ones are retried; the search is bounded.
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "are_both.h"
#include "regex/are.h"
#include "regex/are_compile.h"

using namespace Zorv;

namespace {

struct Case {
    const char* pattern;
    int32_t flags;
    const char* text;
    std::vector<std::pair<int64_t, int64_t>> slots; // empty: no match
};

const Case kCases[] = {
    {"(a)\\1", ARE_ADVANCED, "xaa", {{1, 3}, {1, 2}}},
    {"(a+)b\\1", ARE_ADVANCED, "aaabaa", {{1, 6}, {1, 3}}},
    {"([ab])\\1", ARE_ADVANCED, "abba", {{1, 3}, {1, 2}}},
    {"(.+)\\1", ARE_ADVANCED, "xyzabab", {{3, 7}, {3, 5}}},
    {"(a*)\\1", ARE_ADVANCED, "aaaa", {{0, 4}, {0, 2}}},
    {"(a*)b\\1", ARE_ADVANCED, "b", {{0, 1}, {0, 0}}},
    {"(a)\\1{2,3}", ARE_ADVANCED, "aaaaa", {{0, 4}, {0, 1}}},
    {"(ab)\\1*c", ARE_ADVANCED, "abababc", {{0, 7}, {0, 2}}},
    {"(a)\\1", ARE_ADVANCED | ARE_IGNORE_CASE, "aA", {{0, 2}, {0, 1}}},
    {"(a)\\1", ARE_ADVANCED, "aA", {}},
    // A group that took no part never matches, not even the empty string.
    {"(a)|b\\1", ARE_ADVANCED, "b", {}},
    // Where the reference may be left out, leaving it out matches: the reference itself takes no
    // copy of an unset group, not even of its automaton's text ("ba" after "c" is not two copies).
    {"(ba)|c\\1*", ARE_ADVANCED, "cba", {{0, 1}, {-1, -1}}},
    {"(ba)|c\\1?", ARE_ADVANCED, "cba", {{0, 1}, {-1, -1}}},
    {"(ba)|c(?:\\1)*", ARE_ADVANCED, "cba", {{0, 1}, {-1, -1}}},
    {"(a)|b\\1{0,2}", ARE_ADVANCED, "ba", {{0, 1}, {-1, -1}}},
    {"(?:(ba)|c\\1*)x", ARE_ADVANCED, "cbax", {{1, 4}, {1, 3}}},
    {"(ba)|c\\1*?", ARE_ADVANCED, "cba", {{0, 1}, {-1, -1}}},
    {"(a)|b\\1*", ARE_ADVANCED, "b", {{0, 1}, {-1, -1}}},
    {"(a)?b\\1?", ARE_ADVANCED, "b", {{0, 1}, {-1, -1}}},
    {"(x)?y\\1*", ARE_ADVANCED, "y", {{0, 1}, {-1, -1}}},
    {"([\"'])?hel+o\\1?", ARE_ADVANCED, "say hello now", {{4, 9}, {-1, -1}}},
    {"([\"'])?hel+o\\1?", ARE_ADVANCED, "say 'hello' now", {{4, 11}, {4, 5}}},
    {"(a)?b\\1{0,2}c", ARE_ADVANCED, "abaac", {{0, 5}, {0, 1}}},
    {"(a)?b\\1{0,2}c", ARE_ADVANCED, "bac", {}},
    // Taking copies still needs the group.
    {"(ba)|c\\1+", ARE_ADVANCED, "cba", {{1, 3}, {1, 3}}},
    {"(ba)|c(?:\\1)+", ARE_ADVANCED, "cba", {{1, 3}, {1, 3}}},
    // Set, it may be left out or repeated.
    {"(a)b\\1*c", ARE_ADVANCED, "abc", {{0, 3}, {0, 1}}},
    {"(a)b\\1*c", ARE_ADVANCED, "abaac", {{0, 5}, {0, 1}}},
    {"(a)b\\1{0,2}c", ARE_ADVANCED, "abaaac", {}},
    {"(a*)b\\1?c", ARE_ADVANCED, "bc", {{0, 2}, {0, 0}}},
    {"(a*)x|\\1", ARE_ADVANCED, "zzx", {{2, 3}, {2, 2}}},
    {"\\(a\\)\\1", ARE_BASIC, "aa", {{0, 2}, {0, 1}}},
    {"(a)(b)\\2\\1", ARE_ADVANCED, "abba", {{0, 4}, {0, 1}, {1, 2}}},
    {"(a|b)*\\1", ARE_ADVANCED, "abb", {{0, 3}, {1, 2}}},
};

TEST(AreBackref, CandidatesAreVerifiedAndRetried) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.pattern) + " on " + c.text);
        AreRegex re;
        ASSERT_EQ(AreCompile(&re, c.pattern, std::strlen(c.pattern), c.flags), ARE_OK);
        EXPECT_EQ(re.info & ARE_INFO_BACKREF, ARE_INFO_BACKREF);
        const size_t n = re.groupCount + 1;
        std::vector<AreMatch> m(n, AreMatch{-5, -5});
        int rc = AreExec(&re, c.text, std::strlen(c.text), nullptr, n, m.data(), 0);
        if (c.slots.empty()) {
            EXPECT_EQ(rc, ARE_NO_MATCH);
        } else {
            ASSERT_EQ(rc, ARE_OK);
            for (size_t i = 0; i < c.slots.size(); i++) {
                EXPECT_EQ(m[i].start, c.slots[i].first) << "slot " << i;
                EXPECT_EQ(m[i].end, c.slots[i].second) << "slot " << i;
            }
        }
        // The whole match is the same without slots, and under the smallest cache.
        AreMatch whole{-5, -5};
        EXPECT_EQ(AreExec(&re, c.text, std::strlen(c.text), nullptr, 1, &whole, ARE_SMALL_CACHE), rc);
        if (rc == ARE_OK) {
            EXPECT_EQ(whole.end, m[0].end);
        }
        AreFree(&re);
        are_test::RunBoth(c.pattern, c.flags, c.text, n);
        are_test::RunBoth(c.pattern, c.flags, c.text, 1, ARE_SMALL_CACHE);
    }
}

TEST(AreBackref, FewerSlotsThanGroupsStillVerifyEveryGroup) {
    AreRegex re;
    const std::string p = "(a)(b)\\2\\1";
    ASSERT_EQ(AreCompile(&re, p.data(), p.size(), ARE_ADVANCED), ARE_OK);
    AreMatch m{-5, -5};
    ASSERT_EQ(AreExec(&re, "xabba", 5, nullptr, 1, &m, 0), ARE_OK);
    EXPECT_EQ(m.start, 1);
    EXPECT_EQ(m.end, 5);
    EXPECT_EQ(AreExec(&re, "xabab", 5, nullptr, 1, &m, 0), ARE_NO_MATCH);
    AreFree(&re);
}

TEST(AreBackref, PathologicalSearchesEndWithAResultOrNoMemory) {
    // Nested repetitions around a back reference on a long text: the retrying search either finds
    // the answer or gives up at its budget; it never runs without end.
    const std::string text = std::string(2000, 'a') + "b";
    struct Case {
        const char* pattern;
        int rc;
    } cases[] = {
        {"((a*)*)*\\1b", ARE_OK},         {"(a+)+\\1b", ARE_OK},           {"(a*)(a*)\\1\\2\\1b", ARE_OK},
        {"(a*)*(a*)*\\2c", ARE_NO_MATCH}, {"((a|aa)*)\\1x", ARE_NO_MATCH},
    };
    // Both instances: the same text and pattern, widened, give the same answer or run out.
    for (const auto& c : cases)
        for (bool wide : {false, true}) {
            are_test::Outcome o = wide ? are_test::RunIn<wchar_t>(are_test::Widen(c.pattern), ARE_ADVANCED,
                                                                  are_test::Widen(text), 1, 0)
                                       : are_test::RunIn<char>(c.pattern, ARE_ADVANCED, text, 1, 0);
            ASSERT_EQ(o.compileRc, ARE_OK) << c.pattern;
            if (o.execRc == ARE_ERR_NO_MEMORY) continue;
            EXPECT_EQ(o.execRc, c.rc) << c.pattern << (wide ? " (wide)" : "");
            if (o.execRc == ARE_OK) {
                EXPECT_EQ(o.slots[0], (std::pair<int64_t, int64_t>(0, 2001))) << c.pattern;
            }
        }
}

TEST(AreBackref, NestedStarsOnALongTextStayLinear) {
    // No back reference: the DFAs alone, whatever the nesting, in both instances.
    const std::string text = std::string(100000, 'a');
    for (const char* pattern : {"(a*)*b", "((a*)*)*b", "(a|aa)*b", "(a*)*$"})
        for (bool wide : {false, true}) {
            are_test::Outcome o = wide ? are_test::RunIn<wchar_t>(are_test::Widen(pattern), ARE_EXTENDED,
                                                                  are_test::Widen(text), 2, 0)
                                       : are_test::RunIn<char>(pattern, ARE_EXTENDED, text, 2, 0);
            ASSERT_EQ(o.compileRc, ARE_OK) << pattern;
            if (pattern[std::strlen(pattern) - 1] == '$') {
                ASSERT_EQ(o.execRc, ARE_OK) << pattern;
                EXPECT_EQ(o.slots[0], (std::pair<int64_t, int64_t>(0, 100000))) << pattern;
            } else {
                EXPECT_EQ(o.execRc, ARE_NO_MATCH) << pattern;
            }
        }
}

// Every match of re over text with groups 1 to 3, each search beginning where the last one ended.
std::vector<std::vector<std::pair<int64_t, int64_t>>> AllMatches(const AreRegex& re,
                                                                 const std::string& text) {
    std::vector<std::vector<std::pair<int64_t, int64_t>>> out;
    for (size_t from = 0; from <= text.size();) {
        std::vector<AreMatch> m(4, AreMatch{-1, -1});
        const int r = AreExec(&re, text.data() + from, text.size() - from, nullptr, 4, m.data(),
                              from > 0 ? ARE_NOT_BOL : 0);
        if (r != ARE_OK) {
            EXPECT_EQ(r, ARE_NO_MATCH);
            break;
        }
        from += static_cast<size_t>(m[0].end > m[0].start ? m[0].end : m[0].end + 1);
        std::vector<std::pair<int64_t, int64_t>> spans;
        for (const AreMatch& g : m)
            spans.emplace_back(g.start, g.end);
        out.push_back(std::move(spans));
    }
    return out;
}

// Patterns whose groups are all placed whenever their part is, with every reference after its group,
// are dissected without giving slot writes back; they find the matches and groups the dissection
// that gives every write back finds. Patterns where a group may sit out or a reference may come
// first keep giving back (their table rows check that the switch is on for them).
TEST(AreBackref, GroupsPlacedWithoutGivingBackMatchTheOnesGivenBack) {
    struct Row {
        const char* pattern;
        bool givesBack;
    };
    const Row rows[] = {
        {"\\y(\\w+)\\s+\\1\\y", false},
        {"(\\d+?.*?)\\d\\1", false},
        {"([a-z_]+) [=!]= \\1\\y", false},
        {"(a+)(b*)\\2\\1", false},
        {"((a+)b)\\2\\1", false},
        {"(a|b)+\\1", false},
        {"(a*)(b\\1)\\2", false},
        {"(a+?)(?:b\\1)+", false},
        {"(a+)x\\1?b", false},
        {"(a+)(?:b|c\\1)+d", false},
        {"(a)|b\\1", true},
        {"(a)?b\\1", true},
        {"(a)*b\\1", true},
        {"(?:(a+)|b)\\1", true},
        {"(?:(a)\\1)+b", true},
        {"(?:x(a+)b)*\\1", true},
        {"c(c*)(\\1){0,2}[ab].+?\\2\\2a{1,2}a*", true},
        {"(([ab])[^a]?)\\1\\2(?:([ab]+)?\\3)*?", true},
        {"(([^a])b*)(?:([ab]*?)|.*?\\3{0,3}?)", true},
    };
    std::mt19937 rng(51);
    std::vector<std::string> texts = {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
                                      "abababababababababab",
                                      "aabaabaabaabaab",
                                      "ab ab ab\nba ba\n",
                                      "acabacaacd",
                                      "ccbaa",
                                      "",
                                      "a",
                                      "b"};
    for (int len : {20, 200, 1500}) {
        std::string t;
        for (int i = 0; i < len; i++)
            t += "aab xb\n1"[rng() % 8];
        texts.push_back(t);
    }
    for (const Row& row : rows) {
        AreRegex re;
        ASSERT_EQ(
            AreCompile(&re, row.pattern, std::strlen(row.pattern), ARE_ADVANCED | ARE_NEWLINE_SENSITIVE),
            ARE_OK)
            << row.pattern;
        bool& givesBack =
            static_cast<detail::regex::AreProgram<detail::regex::AreNarrow>*>(re.program)->slotTrail;
        EXPECT_EQ(givesBack, row.givesBack) << row.pattern;
        for (const std::string& text : texts) {
            const auto found = AllMatches(re, text);
            givesBack = true;
            EXPECT_EQ(found, AllMatches(re, text)) << row.pattern << " on " << text;
            givesBack = row.givesBack;
        }
        AreFree(&re);
    }
}

} // namespace
