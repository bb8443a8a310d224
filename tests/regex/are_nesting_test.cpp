// Nesting depth: groups and lookaheads nest up to the documented 400 levels, each level counted once,
// and the level past it is refused with ARE_ERR_NO_MEMORY.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "are_both.h"
#include "regex/are.h"

using namespace Zorv;

namespace {

std::string Nested(int levels, const std::string& open, const std::string& inner) {
    std::string p;
    for (int i = 0; i < levels; i++)
        p += open;
    p += inner;
    for (int i = 0; i < levels; i++)
        p += ")";
    return p;
}

TEST(AreNesting, NestedGroupsUpToTheLimitCompileAndMatch) {
    for (int levels : {200, 400}) {
        SCOPED_TRACE(levels);
        // Every capturing group holds the whole match.
        const std::string groups = Nested(levels, "(", "a");
        AreRegex re;
        ASSERT_EQ(AreCompile(&re, groups.data(), groups.size(), ARE_ADVANCED), ARE_OK);
        ASSERT_EQ(re.groupCount, static_cast<uint64_t>(levels));
        std::vector<AreMatch> m(re.groupCount + 1);
        ASSERT_EQ(AreExec(&re, "xa", 2, nullptr, m.size(), m.data(), 0), ARE_OK);
        for (size_t g = 0; g < m.size(); g++) {
            EXPECT_EQ(m[g].start, 1) << "group " << g;
            EXPECT_EQ(m[g].end, 2) << "group " << g;
        }
        AreFree(&re);
    }
    // The other kinds of level, and a reference to the innermost of the nested groups.
    struct Case {
        std::string pattern;
        const char* text;
        std::pair<int64_t, int64_t> match;
    };
    const Case cases[] = {
        {Nested(400, "(?:", "ab"), "xab", {1, 3}},
        {Nested(400, "(?=", "b") + "b", "ab", {1, 2}},
        {"x" + Nested(100, "(", "a") + "\\1", "xaa", {0, 3}},
        {Nested(100, "(", "a|b") + "c", "bc", {0, 2}},
    };
    for (const Case& c : cases) {
        const are_test::Outcome o = are_test::RunIn<char>(c.pattern, ARE_ADVANCED, c.text, 1, 0);
        ASSERT_EQ(o.compileRc, ARE_OK) << c.pattern.substr(0, 8);
        ASSERT_EQ(o.execRc, ARE_OK) << c.pattern.substr(0, 8);
        EXPECT_EQ(o.slots[0], c.match) << c.pattern.substr(0, 8);
    }
}

TEST(AreNesting, OneLevelPastTheLimitIsRefused) {
    for (const char* open : {"(", "(?:", "(?="}) {
        const std::string pattern = Nested(401, open, "a");
        EXPECT_EQ(are_test::RunBoth(pattern, ARE_ADVANCED, "a").compileRc, ARE_ERR_NO_MEMORY) << open;
    }
    // Mixed kinds count alike.
    std::string mixed;
    for (int i = 0; i < 401; i++)
        mixed += i % 3 == 0 ? "(" : i % 3 == 1 ? "(?:" : "(?=";
    mixed += "a" + std::string(401, ')');
    EXPECT_EQ(are_test::RunBoth(mixed, ARE_ADVANCED, "a").compileRc, ARE_ERR_NO_MEMORY);
}

} // namespace
