// Engine interface: argument checks of compile and exec, the release contract, slot filling and
// the information bits that the matcher acts on.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "regex/are.h"

using namespace Zorv;

namespace {

// Takes the narrow instance, since std::string::data() gives a const char*; the wide instance is
// reached below by calling AreCompile with L"" literals.
int Compile(AreRegex* re, const std::string& pattern, int32_t flags) {
    return AreCompile(re, pattern.data(), pattern.size(), flags);
}

// Runs each flag combination on one harmless pattern, "a.b", so a refusal can only come from the
// flags. The magic tells the two outcomes apart: kAreMagic after a success, the planted 0x1234
// after a refusal. Only a record that compiled is freed.
TEST(AreInterface, CompileRejectsBadArgumentsAndLeavesTheRecordAlone) {
    struct Case {
        int32_t flags;
        int rc;
    } cases[] = {
        {ARE_LITERAL | ARE_EXTENDED, ARE_ERR_INVALID_ARGUMENT},
        {ARE_LITERAL | ARE_ADVANCED_FEATURES, ARE_ERR_INVALID_ARGUMENT},
        {ARE_LITERAL | ARE_EXPANDED, ARE_ERR_INVALID_ARGUMENT},
        {ARE_LITERAL | ARE_NEWLINE_STOP, ARE_ERR_INVALID_ARGUMENT},
        {ARE_LITERAL | ARE_NEWLINE_ANCHOR, ARE_ERR_INVALID_ARGUMENT},
        {ARE_ADVANCED_FEATURES, ARE_ERR_INVALID_ARGUMENT},
        {ARE_LITERAL | ARE_IGNORE_CASE, ARE_OK},
        {ARE_LITERAL | ARE_NO_SUBMATCH, ARE_OK},
    };
    for (const auto& c : cases) {
        AreRegex re;
        re.magic = 0x1234; // must survive a rejected call
        int rc = Compile(&re, "a.b", c.flags);
        EXPECT_EQ(rc, c.rc) << "flags " << c.flags;
        if (rc == ARE_OK) {
            EXPECT_EQ(re.magic, kAreMagic);
            AreFree(&re);
        } else {
            EXPECT_EQ(re.magic, 0x1234u);
        }
    }
    // Each call below is refused, so this record never owns anything and is not freed.
    AreRegex re;
    EXPECT_EQ(AreCompile(nullptr, "a", 1, ARE_EXTENDED), ARE_ERR_INVALID_ARGUMENT);
    // The cast picks the overload, as a bare nullptr would fit both the char and the wchar_t one.
    // A null pattern is refused even with length 0, when there would be nothing to read.
    EXPECT_EQ(AreCompile(&re, static_cast<const char*>(nullptr), 0, ARE_EXTENDED), ARE_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(AreCompile(&re, static_cast<const wchar_t*>(nullptr), 0, ARE_EXTENDED),
              ARE_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(AreCompile(&re, L"a", 1, ARE_LITERAL | ARE_EXTENDED), ARE_ERR_INVALID_ARGUMENT);
}

TEST(AreInterface, PatternIsReadForExactlyItsLength) {
    // The bytes after the given length, and a NUL inside it, are no business of the compiler.
    const char buf[] = {'a', '\0', 'b', '*', '*', '('};
    // Length 3 covers 'a', NUL and 'b'. Reading on would reach the unclosed "(", and stopping at
    // the NUL would leave just "a", which would end the match at 2 instead of 4.
    AreRegex re;
    ASSERT_EQ(AreCompile(&re, buf, 3, ARE_EXTENDED), ARE_OK);
    const char text[] = {'x', 'a', '\0', 'b'};
    AreMatch m;
    ASSERT_EQ(AreExec(&re, text, 4, nullptr, 1, &m, 0), ARE_OK);
    EXPECT_EQ(m.start, 1);
    EXPECT_EQ(m.end, 4);
    // The text is read for exactly its length too: "ab" lies beyond it.
    EXPECT_EQ(AreExec(&re, text, 3, nullptr, 1, &m, 0), ARE_NO_MATCH);
    AreFree(&re);
}

TEST(AreInterface, ExecChecksArgumentsInOrder) {
    AreRegex re;
    // ARE_WANT_DETAILS makes the details pointer mandatory: the call below with a null one is
    // refused, while tests that compile without the flag pass null freely.
    ASSERT_EQ(Compile(&re, "a", ARE_EXTENDED | ARE_WANT_DETAILS), ARE_OK);
    AreMatch m;
    AreDetails details;
    EXPECT_EQ(AreExec(nullptr, "a", 1, &details, 1, &m, 0), ARE_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(AreExec(&re, static_cast<const char*>(nullptr), 0, &details, 1, &m, 0),
              ARE_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(AreExec(&re, "a", 1, nullptr, 1, &m, 0), ARE_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(AreExec(&re, "a", 1, &details, 1, nullptr, 0), ARE_ERR_INVALID_ARGUMENT);

    // A record of the other character width: the magic is checked first, the width next.
    AreRegex other = re;
    // The copy holds the same program pointer as re, so only re is freed at the end.
    other.charSize = 4;
    // The null details would be refused too, so ARE_ERR_MIXED also shows that the width is checked
    // before the details.
    EXPECT_EQ(AreExec(&other, "a", 1, nullptr, 1, &m, 0), ARE_ERR_MIXED);
    other.magic = 0;
    EXPECT_EQ(AreExec(&other, "a", 1, nullptr, 1, &m, 0), ARE_ERR_INVALID_ARGUMENT);

    ASSERT_EQ(AreExec(&re, "xa", 2, &details, 1, &m, 0), ARE_OK);
    // This is the length of the whole text, 2, not that of the match, 1.
    EXPECT_EQ(details.textLength, 2);

    // Each instance refuses a record compiled by the other.
    EXPECT_EQ(AreExec(&re, L"a", 1, &details, 1, &m, 0), ARE_ERR_MIXED);
    AreRegex wide;
    ASSERT_EQ(AreCompile(&wide, L"a", 1, ARE_EXTENDED), ARE_OK);
    // Holds where wchar_t has four bytes, as on Linux; on Windows it has two.
    EXPECT_EQ(wide.charSize, 4);
    EXPECT_EQ(AreExec(&wide, "a", 1, nullptr, 1, &m, 0), ARE_ERR_MIXED);
    ASSERT_EQ(AreExec(&wide, L"xa", 2, nullptr, 1, &m, 0), ARE_OK);
    EXPECT_EQ(m.start, 1);
    AreFree(&wide);
    EXPECT_EQ(wide.magic, 0u);
    AreFree(&re);
}

TEST(AreInterface, FreeReleasesOnceAndIgnoresReleasedRecords) {
    AreRegex re;
    ASSERT_EQ(Compile(&re, "(a|b)+c", ARE_EXTENDED), ARE_OK);
    AreFree(&re);
    EXPECT_EQ(re.magic, 0u);
    EXPECT_EQ(re.program, nullptr);
    EXPECT_EQ(re.functions, nullptr);
    AreMatch m;
    EXPECT_EQ(AreExec(&re, "abc", 3, nullptr, 1, &m, 0), ARE_ERR_INVALID_ARGUMENT);
    AreFree(&re); // a second release does nothing
    AreFree(nullptr);

    // A failed compilation leaves the record released: nothing to free, and freeing is harmless.
    AreRegex bad;
    // A syntax error clears the record, unlike the refused flag combinations above, which leave
    // the magic as it was.
    EXPECT_EQ(Compile(&bad, "(a", ARE_EXTENDED), ARE_ERR_PAREN);
    EXPECT_EQ(bad.magic, 0u);
    EXPECT_EQ(bad.program, nullptr);
    EXPECT_EQ(bad.functions, nullptr);
    AreFree(&bad);
}

TEST(AreInterface, SlotsBeyondTheGroupsAreCleared) {
    AreRegex re;
    ASSERT_EQ(Compile(&re, "(a)(b)(c)", ARE_EXTENDED), ARE_OK);
    EXPECT_EQ(re.groupCount, 3u);
    AreMatch m[10];
    // 7 is neither an offset expected here nor the -1 of a cleared slot, so a slot that was not
    // written shows.
    for (auto& s : m)
        s = {7, 7};
    ASSERT_EQ(AreExec(&re, "xabc", 4, nullptr, 10, m, 0), ARE_OK);
    EXPECT_EQ(m[0].start, 1);
    EXPECT_EQ(m[0].end, 4);
    for (int i = 1; i <= 3; i++) {
        // The "x" shifts the match by one, so group i spans (i, i+1): group 2, "b", is (2,3).
        EXPECT_EQ(m[i].start, i);
        EXPECT_EQ(m[i].end, i + 1);
    }
    for (int i = 4; i < 10; i++) {
        EXPECT_EQ(m[i].start, -1) << i;
        EXPECT_EQ(m[i].end, -1) << i;
    }
    // No match leaves the slots as they were.
    for (auto& s : m)
        s = {7, 7};
    ASSERT_EQ(AreExec(&re, "abd", 3, nullptr, 10, m, 0), ARE_NO_MATCH);
    EXPECT_EQ(m[0].start, 7);
    AreFree(&re);
}

TEST(AreInterface, NoSubmatchAnswersOnlyWhetherItMatches) {
    AreRegex re;
    ASSERT_EQ(Compile(&re, "(a)b", ARE_EXTENDED | ARE_NO_SUBMATCH), ARE_OK);
    AreMatch m[3] = {{7, 7}, {7, 7}, {7, 7}};
    EXPECT_EQ(AreExec(&re, "xab", 3, nullptr, 3, m, 0), ARE_OK);
    // The slots keep their 7s although the call matched and was given room for three.
    for (const auto& s : m)
        EXPECT_EQ(s.start, 7);
    EXPECT_EQ(AreExec(&re, "xa", 2, nullptr, 3, m, 0), ARE_NO_MATCH);
    // With a slot count of 0 the slot pointer may be null; with a count of 1,
    // ExecChecksArgumentsInOrder sees it refused.
    EXPECT_EQ(AreExec(&re, "xab", 3, nullptr, 0, nullptr, 0), ARE_OK);
    AreFree(&re);
}

TEST(AreInterface, InfoMarksImpossibleAndEmptyMatches) {
    struct Case {
        const char* pattern;
        // Bits that must all be on, and bits that must all be off; a bit named in neither is not
        // checked.
        int64_t set, clear;
    } cases[] = {
        {"a^b", ARE_INFO_IMPOSSIBLE, ARE_INFO_EMPTY_MATCH},
        {"a$b", ARE_INFO_IMPOSSIBLE, 0},
        {"a*", ARE_INFO_EMPTY_MATCH, ARE_INFO_IMPOSSIBLE},
        {"a|()", ARE_INFO_EMPTY_MATCH, ARE_INFO_IMPOSSIBLE},
        {"ab", 0, ARE_INFO_EMPTY_MATCH | ARE_INFO_IMPOSSIBLE},
        {"a{2}", ARE_INFO_BOUNDS, 0},
        {"a{x", ARE_INFO_BRACES | ARE_INFO_UNSPECIFIED, 0},
        {"a)", ARE_INFO_ERE_PAREN, 0},
    };
    for (const auto& c : cases) {
        AreRegex re;
        ASSERT_EQ(Compile(&re, c.pattern, ARE_EXTENDED), ARE_OK) << c.pattern;
        // Comparing with the whole mask demands every bit: "a{x" must report both ARE_INFO_BRACES
        // and ARE_INFO_UNSPECIFIED, where a test for nonzero would accept either.
        EXPECT_EQ(re.info & c.set, c.set) << c.pattern;
        EXPECT_EQ(re.info & c.clear, 0) << c.pattern;
        if (re.info & ARE_INFO_IMPOSSIBLE) {
            AreMatch m;
            // The text spells out the first pattern, so a "^" taken as an ordinary character would
            // match here.
            EXPECT_EQ(AreExec(&re, "a^b", 3, nullptr, 1, &m, 0), ARE_NO_MATCH);
        }
        AreFree(&re);
    }
}

} // namespace
