// Patterns whose automata hold cycles of arcs that consume nothing (a repeated group that can match
// the empty string, constraints in a repeated group) or long runs of constraints: they compile, in
// both instances, and match as they should.
#include <regex.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "are_both.h"
#include "are_random_patterns.h"
#include "regex/are.h"

using namespace Zorv;

namespace {

using Span = std::pair<int64_t, int64_t>;
const Span kNoMatch{-1, -1};

struct Case {
    const char* pattern;
    const char* text;
    Span match; // kNoMatch: none
};

void CheckCases(const std::vector<Case>& cases, int32_t flags) {
    for (const Case& c : cases) {
        const are_test::Outcome o = are_test::RunBoth(c.pattern, flags, c.text);
        ASSERT_EQ(o.compileRc, ARE_OK) << c.pattern;
        if (c.match == kNoMatch) {
            EXPECT_EQ(o.execRc, ARE_NO_MATCH) << c.pattern << " on \"" << c.text << "\"";
        } else {
            EXPECT_EQ(o.execRc, ARE_OK) << c.pattern << " on \"" << c.text << "\"";
            EXPECT_EQ(o.slots[0], c.match) << c.pattern << " on \"" << c.text << "\"";
        }
    }
}

// Word boundaries and other constraints in a row, optional pieces between them, repeated.
TEST(AreIdleCycles, ConstraintsInARowCompileAndMatch) {
    CheckCases(
        {
            {"a?\\y\\yb", "x b", {2, 3}},
            {"a?\\y\\yb", "ab", kNoMatch},
            {"a?\\yb?\\y", "a+", {0, 1}},
            {"a?\\yb?\\y", "ab", {0, 0}},
            {"a?\\y\\Yb", "a b", kNoMatch}, // a boundary and none at one place
            {"(?:a?\\y\\y\\s)+", "xa  a b", {1, 3}},
            {"(?:\\d?\\m\\y[ab]?(?=[^a])\\s)+", "b b c", {0, 4}},
            {"(?:\\d?\\m\\y[ab]?(?=[^a])\\s)+", "1b 2 x", kNoMatch},
            // Constraints alone in a repeated group: going round them again changes nothing.
            {"(\\y)*x", "a x", {2, 3}},
            {"(\\y)*", "ab", {0, 0}},
            {"($.*|^)+", "ab", {0, 0}},
            {"($.*|^)+b", "ab", kNoMatch},
            {"($.*|^)+b", "b", {0, 1}},
            {"x($.*|^)+", "ax", {1, 2}},
            {"((\\y|\\Y)*(\\m|\\M)*)*b", "a b", {2, 3}},
            {"(\\y\\Y)*(^$)*a", "ba", {1, 2}},
        },
        ARE_ADVANCED);
}

// Repeated groups that can match the empty string, nested: the C library takes them, and so must
// the engine, with the same whole match.
TEST(AreIdleCycles, NestedRepeatedGroupsAgreeWithCLibrary) {
    const char* const patterns[] = {
        "a(((.*)*|b?a{3})*\\*{2,3})*b",
        "d(.*b{0}a{0}|d?)*",
        "b(b*b+\\.*)?(((.*)*)*\\.{0,0}){2,3}",
        "((b*([]a]*[]a]?)){1,}((.*[]a]){2}b{0,2}b+)?)*",
        "^(((.{0,2}[^a]*b*){2}|[^a]{2,3})*|([ab]*){1,1})*[a-b]{2}[a-b]?",
        "(((a*)*)*)*",
        "((|)(|)){100}",
    };
    const char* const texts[] = {"", "ab", "a**b", "ba.b", "dd", "b]a]ab", "aaab", "xbbx.b.b", "a*b**b"};
    for (const char* pattern : patterns) {
        regex_t oracle;
        ASSERT_EQ(regcomp(&oracle, pattern, REG_EXTENDED), 0) << pattern;
        for (const char* text : texts) {
            regmatch_t pm[1];
            const bool found = regexec(&oracle, text, 1, pm, 0) == 0;
            CheckCases({{pattern, text, found ? Span{pm[0].rm_so, pm[0].rm_eo} : kNoMatch}}, ARE_EXTENDED);
        }
        regfree(&oracle);
    }
}

// Small random advanced patterns full of constraints, lookaheads and repeated groups that may match
// the empty string: every one compiles and searches without an error, the same in both instances
// and under the smallest cache.
TEST(AreIdleCycles, RandomAdvancedPatternsCompile) {
    std::mt19937 rng(3434);
    for (int p = 0; p < 1000; p++) {
        const std::string pattern = are_test::RandomConstraintPattern(rng, 1);
        const std::string text = "ab 1x\nba x";
        const are_test::Outcome o = are_test::RunBoth(pattern, ARE_ADVANCED, text);
        ASSERT_EQ(o.compileRc, ARE_OK) << pattern;
        EXPECT_TRUE(o.execRc == ARE_OK || o.execRc == ARE_NO_MATCH) << pattern << " gave " << o.execRc;
        const are_test::Outcome small =
            are_test::RunIn<char>(pattern, ARE_ADVANCED, text, 1, ARE_SMALL_CACHE);
        EXPECT_EQ(small, o) << pattern << " under the small cache";
    }
}

} // namespace
