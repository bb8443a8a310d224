// Engine matching: hand-worked whole-match cases of the extended syntax and the error results of
// malformed patterns.
#include <regex.h>

#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "are_both.h"
#include "regex/are.h"

using namespace Zorv;

namespace {

// On a compile failure rc holds the compile's code and both offsets are -2. Otherwise rc is the
// search's result and the offsets are those of slot 0, the whole match.
struct Found {
    int rc;
    int64_t start, end;
};

// Both instances; the wide one must agree.
Found Search(const std::string& pattern, const std::string& text, int32_t cflags = ARE_EXTENDED,
             int32_t eflags = 0) {
    // One slot is asked for, so these tests compare whole matches and leave groups out.
    are_test::Outcome o = are_test::RunBoth(pattern, cflags, text, 1, eflags);
    // Returning here keeps slot 0 unread when nothing was searched. The code differs from ARE_OK
    // and ARE_NO_MATCH, so a table row whose pattern is refused fails its check on rc.
    if (o.compileRc != ARE_OK) return {o.compileRc, -2, -2};
    return {o.execRc, o.slots[0].first, o.slots[0].second};
}

// Longer than the 255 repeats its row asks for, so that match must end at 255 by the count and not
// because the text ran out.
const std::string kLongXText(300, 'x');
// Points into the string above, which therefore has to be declared first and live as long as the
// table that uses the pointer.
const char* const kLongX = kLongXText.c_str();

// Offsets count from 0 and end is one past the last matched character: "abc" in "xxabcx" is 2 to
// 5.
struct MatchCase {
    const char* pattern;
    const char* text;
    int64_t start, end; // -1, -1: no match
};

// Leftmost, then longest; every construct of the extended syntax.
const MatchCase kExtended[] = {
    {"a", "bab", 1, 2},
    {"abc", "xxabcx", 2, 5},
    {"a.c", "abcadc", 0, 3},
    {"a|b", "cba", 1, 2},
    {"ab|abc", "abcd", 0, 3},
    {"(a|ab)(c|bcd)", "abcd", 0, 4},
    {"a*", "baaa", 0, 0},
    {"a+", "baaa", 1, 4},
    {"ba?", "baa", 0, 2},
    {"a{2}", "aaaa", 0, 2},
    {"a{2,}", "baaaa", 1, 5},
    {"a{1,3}", "aaaa", 0, 3},
    {"a{0,1}b", "aab", 1, 3},
    {"[abc]+", "xxcabz", 2, 5},
    {"[^abc]+", "abxyzc", 2, 5},
    {"[a-c]+", "zzabcabd", 2, 7},
    {"[]a]+", "x]a]b", 1, 4},
    {"[a-]+", "x-a-b", 1, 4},
    {"^ab", "abab", 0, 2},
    {"^b", "ab", -1, -1},
    {"b$", "abab", 3, 4},
    {"a$", "ab", -1, -1},
    {"^$", "", 0, 0},
    {"x*", "", 0, 0},
    {"(ab)*c", "ababc", 0, 5},
    {"(a*)*b", "aab", 0, 3},
    {"(a|b)*abb", "babaabb", 0, 7},
    {"a(b|c)*d", "xacbcbdy", 1, 7},
    {"((a)|b)+", "abab", 0, 4},
    {"(a{2}){2}", "aaaaa", 0, 4},
    {"a.*b", "axbxbx", 0, 5},
    {"a{,2}", "a{,2}", 0, 5},
    {"a{x", "a{x", 0, 3},
    {"a)", "xa)", 1, 3},
    {"()", "abc", 0, 0},
    {"a||b", "b", 0, 1},
    {"x{255}", kLongX, 0, 255},
};

// A negative start selects the no-match check, and end is then not looked at.
TEST(AreMatch, ExtendedSyntaxFindsLeftmostLongest) {
    for (const auto& c : kExtended) {
        Found f = Search(c.pattern, c.text);
        SCOPED_TRACE(std::string("pattern ") + c.pattern + " text " + c.text);
        if (c.start < 0) {
            EXPECT_EQ(f.rc, ARE_NO_MATCH);
        } else {
            // The offsets mean something only after a match, so a wrong result here ends the test
            // before they are compared.
            ASSERT_EQ(f.rc, ARE_OK);
            EXPECT_EQ(f.start, c.start);
            EXPECT_EQ(f.end, c.end);
        }
    }
}

// The flags belong to the row because the syntax decides what is malformed: "a)" matches in the
// extended table above but is ARE_ERR_PAREN under ARE_ADVANCED.
struct ErrorCase {
    const char* pattern;
    int32_t flags;
    int rc;
};

// The count rows sit just past the limit: 255 repeats compile in the table above, 256 are refused
// here.
const ErrorCase kErrors[] = {
    {"a{1,2", ARE_EXTENDED, ARE_ERR_BRACE},       {"a{1", ARE_EXTENDED, ARE_ERR_BRACE},
    {"a{1;2}", ARE_EXTENDED, ARE_ERR_BAD_COUNT},  {"a{1,2,3}", ARE_EXTENDED, ARE_ERR_BAD_COUNT},
    {"a{256}", ARE_EXTENDED, ARE_ERR_BAD_COUNT},  {"a{2550}", ARE_EXTENDED, ARE_ERR_BAD_COUNT},
    {"a{3,2}", ARE_EXTENDED, ARE_ERR_BAD_COUNT},  {"(a", ARE_EXTENDED, ARE_ERR_PAREN},
    {"((a)|b", ARE_EXTENDED, ARE_ERR_PAREN},      {"a)", ARE_ADVANCED, ARE_ERR_PAREN},
    {"a**", ARE_EXTENDED, ARE_ERR_BAD_REPEAT},    {"a{2}{3}", ARE_EXTENDED, ARE_ERR_BAD_REPEAT},
    {"^*", ARE_EXTENDED, ARE_ERR_BAD_REPEAT},     {"(*a)", ARE_EXTENDED, ARE_ERR_BAD_REPEAT},
    {"x|{2}", ARE_EXTENDED, ARE_ERR_BAD_REPEAT},  {"+a", ARE_EXTENDED, ARE_ERR_BAD_REPEAT},
    {"[a", ARE_EXTENDED, ARE_ERR_BRACKET},        {"[a[", ARE_EXTENDED, ARE_ERR_BRACKET},
    {"[[:alpha:", ARE_EXTENDED, ARE_ERR_BRACKET}, {"[z-a]", ARE_EXTENDED, ARE_ERR_RANGE},
    {"[a-c-e]", ARE_EXTENDED, ARE_ERR_RANGE},     {"[a-[:digit:]]", ARE_EXTENDED, ARE_ERR_RANGE},
    {"[[:foo:]]", ARE_EXTENDED, ARE_ERR_CLASS},   {"[[::]]", ARE_EXTENDED, ARE_ERR_CLASS},
    {"[[:ascii:]]", ARE_EXTENDED, ARE_ERR_CLASS}, {"[[.Hyphen.]]", ARE_EXTENDED, ARE_ERR_COLLATE},
    {"[[==]]", ARE_EXTENDED, ARE_ERR_COLLATE},    {"a\\", ARE_EXTENDED, ARE_ERR_ESCAPE},
    {"***?", ARE_EXTENDED, ARE_ERR_BAD_PATTERN},  {"***x", ARE_EXTENDED, ARE_ERR_BAD_REPEAT},
};

TEST(AreMatch, MalformedPatternsGiveTheirError) {
    for (const auto& c : kErrors) {
        AreRegex re;
        // Gives the field a known value, so that the check after the compile can tell that a
        // refused pattern left it at zero.
        re.magic = 0;
        int rc = AreCompile(&re, c.pattern, std::strlen(c.pattern), c.flags);
        if (std::strcmp(c.pattern, "[[:ascii:]]") == 0) {
            // The one class only the wide instance knows.
            EXPECT_EQ(rc, ARE_ERR_CLASS);
            // The two widths differ on this class, so the wide one is run by itself and the row
            // skips the shared check below, which expects one code from both.
            EXPECT_EQ(are_test::RunIn<wchar_t>(L"[[:ascii:]]", c.flags, L"a", 1, 0).execRc, ARE_OK);
            continue;
        }
        EXPECT_EQ(rc, c.rc) << c.pattern;
        EXPECT_EQ(re.magic, 0u) << c.pattern;
        // Reached with ARE_OK only when a row's expectation has already failed; the compiled
        // pattern still has to be released.
        if (rc == ARE_OK) AreFree(&re);
        // Repeats the compile in both widths; the text is empty because only the compile's code is
        // read.
        EXPECT_EQ(are_test::RunBoth(c.pattern, c.flags, "").compileRc, c.rc) << c.pattern;
    }
}

// Anchors against the exec flags and the newline flags.
TEST(AreMatch, AnchorsFollowExecAndNewlineFlags) {
    // cflags go to the compile and eflags to the search, so one pattern can be tried with its
    // text's ends counted as line ends or not.
    struct Case {
        const char* pattern;
        int32_t cflags, eflags;
        const char* text;
        int64_t start, end;
    } cases[] = {
        {"^a", ARE_EXTENDED, ARE_NOT_BOL, "abc", -1, -1},
        {"c$", ARE_EXTENDED, ARE_NOT_EOL, "abc", -1, -1},
        {"^b", ARE_EXTENDED | ARE_NEWLINE_ANCHOR, ARE_NOT_BOL, "a\nb", 2, 3},
        {"a$", ARE_EXTENDED | ARE_NEWLINE_ANCHOR, ARE_NOT_EOL, "a\nb", 0, 1},
        {"^b", ARE_EXTENDED, 0, "a\nb", -1, -1},
        {"a.b", ARE_EXTENDED, 0, "a\nb", 0, 3},
        {"a.b", ARE_EXTENDED | ARE_NEWLINE_STOP, 0, "a\nb", -1, -1},
        {"a[^x]b", ARE_EXTENDED | ARE_NEWLINE_STOP, 0, "a\nb", -1, -1},
        {"a[^x]b", ARE_EXTENDED | ARE_NEWLINE_STOP, 0, "a\nbayb", 3, 6},
        {"^$", ARE_EXTENDED, ARE_NOT_BOL, "", -1, -1},
    };
    // In the last "a[^x]b" row the newline at 1 cannot be taken by the bracket, so the attempt at
    // 0 fails and the match is "ayb", 3 to 6.
    for (const auto& c : cases) {
        Found f = Search(c.pattern, c.text, c.cflags, c.eflags);
        SCOPED_TRACE(c.pattern);
        if (c.start < 0) {
            EXPECT_EQ(f.rc, ARE_NO_MATCH);
        } else {
            ASSERT_EQ(f.rc, ARE_OK);
            EXPECT_EQ(f.start, c.start);
            EXPECT_EQ(f.end, c.end);
        }
    }
}

// A pattern whose DFA meets far more state sets than its cache holds: sets are evicted and
// recomputed, and the answers stay those of the full cache, of the smallest cache, and of the C
// library.
TEST(AreMatch, EvictionKeepsResults) {
    // While reading letters the automaton must remember which of the last ten were an a, which
    // allows up to 2^10 = 1024 different sets.
    const std::string pattern = "(a|b)*a(a|b){9}c";
    AreRegex re;
    ASSERT_EQ(AreCompile(&re, pattern.data(), pattern.size(), ARE_EXTENDED), ARE_OK);
    // The C library's extended syntax also takes the leftmost, then longest match, so its offsets
    // can be compared directly.
    regex_t oracle;
    ASSERT_EQ(regcomp(&oracle, pattern.c_str(), REG_EXTENDED), 0);
    std::mt19937 rng(7);
    for (int round = 0; round < 40; round++) {
        std::string text;
        for (int i = 0; i < 400; i++)
            text += "ab"[rng() % 2];
        // With a single c, a match exists only if the character ten places before it is an a. It
        // then runs from 0 through the c: with c at 25 and an a at 15, the match is 0 to 26.
        text.insert(rng() % text.size(), "c");
        regmatch_t pm[1];
        bool want = regexec(&oracle, text.c_str(), 1, pm, 0) == 0;
        // The same compiled pattern serves both cache sizes and every round, so results must not
        // depend on earlier searches either.
        for (int32_t eflags : {int32_t{0}, int32_t{ARE_SMALL_CACHE}}) {
            AreMatch m{-1, -1};
            int rc = AreExec(&re, text.data(), text.size(), nullptr, 1, &m, eflags);
            ASSERT_EQ(rc, want ? ARE_OK : ARE_NO_MATCH);
            if (want) {
                EXPECT_EQ(m.start, pm[0].rm_so);
                EXPECT_EQ(m.end, pm[0].rm_eo);
            }
        }
    }
    regfree(&oracle);
    AreFree(&re);
}

} // namespace
