// The pattern language: basic, extended, advanced and literal syntax, escapes and bracket items
// with the information bits they set, directors and embedded options, and where capture groups
// land.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "are_both.h"
#include "regex/are.h"

using namespace Zorv;

namespace {

struct Span {
    int64_t start, end;
    bool operator==(const Span& o) const { return start == o.start && end == o.end; }
};

std::ostream& operator<<(std::ostream& os, const Span& s) {
    return os << "(" << s.start << "," << s.end << ")";
}

const Span kNone{-1, -1};

struct Outcome {
    int compileRc = ARE_OK;
    int64_t info = 0;
    int execRc = ARE_NO_MATCH;
    std::vector<Span> slots;
};

// Both instances; the wide one must agree.
Outcome Evaluate(const std::string& pattern, int32_t flags, const std::string& text, size_t nslots = 1,
                 bool bothInstances = true) {
    are_test::Outcome both = bothInstances ? are_test::RunBoth(pattern, flags, text, nslots)
                                           : are_test::RunIn<char>(pattern, flags, text, nslots, 0);
    Outcome o;
    o.compileRc = both.compileRc;
    o.info = both.info;
    o.execRc = both.execRc;
    for (const auto& s : both.slots)
        o.slots.push_back({s.first, s.second});
    return o;
}

struct LangCase {
    const char* pattern;
    int32_t flags;
    const char* text;
    Span match;              // kNone: no match
    int64_t info;            // bits that must be set
    bool narrowOnly = false; // the wide instance differs by design (its own table covers it)
};

constexpr int32_t B = ARE_BASIC;
constexpr int32_t E = ARE_EXTENDED;
constexpr int32_t A = ARE_ADVANCED;

// Every escape and bracket item, each with the information bits it sets.
const LangCase kLanguage[] = {
    // Advanced escapes: characters.
    {"\\a", A, "x\ay", {1, 2}, ARE_INFO_NONPOSIX | ARE_INFO_LOCALE},
    {"\\b", A, "x\by", {1, 2}, ARE_INFO_NONPOSIX},
    {"\\B", A, "x\\y", {1, 2}, ARE_INFO_NONPOSIX},
    {"\\cA", A, "x\001y", {1, 2}, ARE_INFO_UNPORTABLE},
    {"\\e", A, "x\033y", {1, 2}, ARE_INFO_UNPORTABLE | ARE_INFO_LOCALE},
    {"\\f\\n\\r\\t\\v", A, "-\f\n\r\t\v-", {1, 6}, ARE_INFO_NONPOSIX},
    {"\\x41", A, "zA", {1, 2}, ARE_INFO_UNPORTABLE},
    {"\\x4G", A, "\x04G", {0, 2}, ARE_INFO_UNPORTABLE},
    {"\\u0041", A, "zA", {1, 2}, ARE_INFO_NONPOSIX},
    {"\\u4e2d", A, "z-", {1, 2}, 0, true}, // the 8-bit instance keeps the low byte, 0x2D
    {"\\U00000041", A, "zA", {1, 2}, 0},
    {"\\0101", A, "\b1", {0, 2}, ARE_INFO_UNPORTABLE}, // three octal digits: "\010", then "1"
    {"(a)\\18", A, "a\0018", {0, 3}, ARE_INFO_UNPORTABLE},
    {"\\*", A, "a*", {1, 2}, 0},
    {"\\.", E, "a.", {1, 2}, 0},
    // Advanced escapes: classes, constraints.
    {"\\d+", A, "ab123c", {2, 5}, ARE_INFO_LOCALE},
    {"\\D+", A, "12ab3", {2, 4}, ARE_INFO_LOCALE},
    {"\\s+", A, "a \t\nb", {1, 4}, ARE_INFO_LOCALE},
    {"\\S+", A, "  ab ", {2, 4}, ARE_INFO_LOCALE},
    {"\\w+", A, "-a_1-", {1, 4}, ARE_INFO_LOCALE},
    {"\\W+", A, "ab-+c", {2, 4}, ARE_INFO_LOCALE},
    {"[\\d_]+", A, "x1_2x", {1, 4}, ARE_INFO_BRACKET_ESCAPE | ARE_INFO_NONPOSIX},
    {"[\\w]+", A, "-a_1-", {1, 4}, ARE_INFO_BRACKET_ESCAPE},
    {"[\\s]", A, "a b", {1, 2}, ARE_INFO_BRACKET_ESCAPE},
    {"[\\n]", A, "a\nb", {1, 2}, ARE_INFO_BRACKET_ESCAPE},
    {"\\mab", A, "cab ab", {4, 6}, ARE_INFO_NONPOSIX},
    {"ab\\M", A, "abc ab", {4, 6}, ARE_INFO_NONPOSIX},
    {"\\yab\\y", A, "cab ab", {4, 6}, ARE_INFO_LOCALE},
    {"a\\Yb", A, "a b ab", {4, 6}, ARE_INFO_LOCALE},
    {"\\Aab", A, "abab", {0, 2}, 0},
    {"ab\\Z", A, "abab", {2, 4}, 0},
    {"[[:<:]]ab", E, "cab ab", {4, 6}, ARE_INFO_NONPOSIX},
    {"ab[[:>:]]", E, "abc ab", {4, 6}, ARE_INFO_NONPOSIX},
    // Bracket items.
    {"[]a]+", E, "x]a]", {1, 4}, 0},
    {"[^]a]+", E, "]ab]", {2, 3}, 0},
    {"[a-]+", E, "x-a-", {1, 4}, 0},
    {"[--/]+", E, "a-./0", {1, 4}, ARE_INFO_UNPORTABLE},
    {"[[:alpha:]]+", E, "1aZ2", {1, 3}, ARE_INFO_LOCALE},
    {"[[:upper:]]+", E | ARE_IGNORE_CASE, "1aZ2", {1, 3}, 0},
    {"[[:digit:][:space:]]+", E, "a1 2b", {1, 4}, 0},
    {"[[:blank:]]+", E, "a \tb", {1, 3}, 0},
    {"[[:cntrl:]]", E, "a\001", {1, 2}, 0},
    {"[[:punct:]]+", E, "a!/:@[`{~b", {1, 9}, 0, true}, // Unicode punctuation has no symbols
    {"[[:xdigit:]]+", E, "g0aFg", {1, 4}, 0},
    {"[[.hyphen.]]", E, "a-", {1, 2}, ARE_INFO_LOCALE},
    {"[[.space.][.a.]]+", E, "b a ", {1, 4}, ARE_INFO_LOCALE},
    {"[[.a.]-c]+", E, "xabc", {1, 4}, 0},
    {"[[=a=]]+", E | ARE_IGNORE_CASE, "xaA", {1, 3}, ARE_INFO_LOCALE},
    {"[[=x=]]+", E | ARE_TEST_EQUIVALENCE, "axyz", {1, 3}, 0},
    {"[\\x80-\\xff]+", A, "a\x80\xfe", {1, 3}, 0},
    {"[\\]", E, "a\\", {1, 2}, ARE_INFO_BRACKET_ESCAPE},
    // Case-insensitivity.
    {"abc", E | ARE_IGNORE_CASE, "xAbC", {1, 4}, 0},
    {"[a-c]+", E | ARE_IGNORE_CASE, "xAbC", {1, 4}, 0},
    {"[^a]", E | ARE_IGNORE_CASE, "Ab", {1, 2}, 0},
    // Extended syntax, non-advanced: a backslash before a letter is that letter.
    {"\\d", E, "a d", {2, 3}, ARE_INFO_ALNUM_ESCAPE | ARE_INFO_UNSPECIFIED},
    // Basic syntax.
    {"*a", B, "x*a", {1, 3}, 0},
    {"a\\{2\\}", B, "aaa", {0, 2}, ARE_INFO_BOUNDS},
    {"a\\{,2\\}b", B, "aab", {0, 3}, 0},
    {"a|b", B, "xa|b", {1, 4}, 0},
    {"a^b", B, "a^b", {0, 3}, 0},
    {"a$b", B, "a$b", {0, 3}, 0},
    {"^*", B, "*a", {0, 1}, 0},
    {"\\(ab\\)*c", B, "ababc", {0, 5}, 0},
    {"\\(^a\\)", B, "ab", {0, 1}, ARE_INFO_UNSPECIFIED},
    {"a+?{", B, "a+?{", {0, 4}, 0},
    {"\\<ab\\>", B, "cab ab", {4, 6}, ARE_INFO_NONPOSIX},
    {"\\d", B, "d", {0, 1}, ARE_INFO_ALNUM_ESCAPE},
    // Literal syntax and expanded syntax.
    {"a.b*", ARE_LITERAL, "xa.b*", {1, 5}, 0},
    {"a b # note\nc", A | ARE_EXPANDED, "abc", {0, 3}, ARE_INFO_NONPOSIX},
    {"[a b]+", A | ARE_EXPANDED, "x b", {1, 3}, 0},
    {"a{ 1 , 2 }", A | ARE_EXPANDED, "aaa", {0, 2}, 0},
    // Non-greedy quantifiers set the whole match's preference from the first one.
    {"a+?", A, "aaa", {0, 1}, ARE_INFO_SHORTEST},
    {"a{2,}?", A, "aaaa", {0, 2}, 0},
    {"(?#note)ab", A, "xab", {1, 3}, 0},
    {"(?:ab)+", A, "ababa", {0, 4}, 0},
    // Lookahead constraints.
    {"a(?=b)", A, "acab", {2, 3}, ARE_INFO_LOOKAHEAD},
    {"a(?!b)", A, "abac", {2, 3}, ARE_INFO_LOOKAHEAD},
    // Directors and embedded options.
    {"***=a.b", E, "axb a.b", {4, 7}, ARE_INFO_NONPOSIX},
    {"***:\\d+", ARE_BASIC, "a12", {1, 3}, ARE_INFO_NONPOSIX},
    {"(?i)abc", A, "xABC", {1, 4}, ARE_INFO_NONPOSIX},
    {"(?q)a.b", A, "axba.b", {3, 6}, 0},
    {"(?b)a\\{2\\}", A, "aaa", {0, 2}, 0},
    {"(?e)a\\d", A, "ad", {0, 2}, ARE_INFO_ALNUM_ESCAPE},
    {"(?x)a b", A, "ab", {0, 2}, 0},
    {"(?xt)a b", A, "a b", {0, 3}, 0},
    {"(?n)a.b", A, "a\nb", kNone, 0},
    {"(?n)^b", A, "a\nb", {2, 3}, 0},
    {"(?p)^b", A, "a\nb", kNone, 0},
    {"(?w)a.b", A, "a\nb", {0, 3}, 0},
    {"(?ic)abc", A, "ABC", kNone, 0},
    {"(?:a)", A, "ba", {1, 2}, 0},
};

TEST(AreSyntax, EscapesItemsAndOptionsMatchAndSetInfo) {
    for (const auto& c : kLanguage) {
        SCOPED_TRACE(std::string("pattern ") + c.pattern);
        Outcome o = Evaluate(c.pattern, c.flags, c.text, 1, !c.narrowOnly);
        ASSERT_EQ(o.compileRc, ARE_OK);
        EXPECT_EQ(o.info & c.info, c.info);
        if (c.match == kNone) {
            EXPECT_EQ(o.execRc, ARE_NO_MATCH);
        } else {
            ASSERT_EQ(o.execRc, ARE_OK);
            EXPECT_EQ(o.slots[0], c.match);
        }
    }
}

struct ErrorCase {
    const char* pattern;
    int32_t flags;
    int rc;
};

const ErrorCase kLanguageErrors[] = {
    {"\\", A, ARE_ERR_ESCAPE},
    {"\\q", A, ARE_ERR_ESCAPE},
    {"\\c", A, ARE_ERR_ESCAPE},
    {"\\x", A, ARE_ERR_ESCAPE},
    {"\\u0e9", A, ARE_ERR_ESCAPE},
    {"\\U0000004", A, ARE_ERR_ESCAPE},
    {"\\81", A, ARE_ERR_ESCAPE},
    {"[\\D]", A, ARE_ERR_ESCAPE},
    {"[\\y]", A, ARE_ERR_ESCAPE},
    {"[\\", A, ARE_ERR_ESCAPE},
    {"[\\x{0}]", A, ARE_ERR_ESCAPE}, // a failed escape inside brackets ends the bracket loop
    {"[\\u12]", A, ARE_ERR_ESCAPE},
    {"[a\\U1]", A, ARE_ERR_ESCAPE},
    {"a(?", A, ARE_ERR_BAD_REPEAT},
    {"a(?y)", A, ARE_ERR_BAD_REPEAT},
    {"(?y)a", A, ARE_ERR_BAD_OPTION},
    {"(?i", A, ARE_ERR_BAD_OPTION},
    {"(?i-)a", A, ARE_ERR_BAD_OPTION},
    {"a)", A, ARE_ERR_PAREN},
    {"a\\)", B, ARE_ERR_PAREN},
    {"\\(a", B, ARE_ERR_PAREN},
    {"a\\{1", B, ARE_ERR_BRACE},
    {"a\\{1,x\\}", B, ARE_ERR_BAD_COUNT},
    {"\\1(a)", A, ARE_ERR_BACKREF},
    {"(a\\1)", A, ARE_ERR_BACKREF},
    {"(a){0}\\1", A, ARE_ERR_BACKREF},
    {"\\8", A, ARE_ERR_BACKREF},
    {"(?=(a))\\1", A, ARE_ERR_BACKREF},
    {"(?:(a)){0}\\1", A, ARE_ERR_BACKREF},
    {"(?=a)\\1", A, ARE_ERR_BACKREF},
    {"(a)(?=a\\1)", A, ARE_ERR_BACKREF},
    {"(?=a", A, ARE_ERR_PAREN},
    {"a**", A, ARE_ERR_BAD_REPEAT},
    {"a*??", A, ARE_ERR_BAD_REPEAT},
    {"***", E, ARE_ERR_BAD_REPEAT}, // three asterisks alone are no director
};

TEST(AreSyntax, LanguageErrors) {
    for (const auto& c : kLanguageErrors) {
        Outcome o = Evaluate(c.pattern, c.flags, "");
        EXPECT_EQ(o.compileRc, c.rc) << c.pattern;
    }
}

TEST(AreSyntax, BackReferenceDigitsAreReadAsAWholeNumber) {
    // "\257" after one group is the octal escape 0257 (byte 0xAF), never group 257 wrapped to 1.
    Outcome o = Evaluate("(a)\\257", A, "aa\xaf", 2);
    ASSERT_EQ(o.compileRc, ARE_OK);
    EXPECT_EQ(o.info & ARE_INFO_BACKREF, 0);
    EXPECT_EQ(o.info & ARE_INFO_UNPORTABLE, ARE_INFO_UNPORTABLE);
    ASSERT_EQ(o.execRc, ARE_OK);
    EXPECT_EQ(o.slots[0], (Span{1, 3}));
    // Twelve groups make "\12" a back reference; with fewer it is the character 10.
    std::string twelve;
    for (int i = 0; i < 12; i++)
        twelve += "(a)";
    EXPECT_EQ(Evaluate(twelve + "\\12", A, "").info & ARE_INFO_BACKREF, ARE_INFO_BACKREF);
    o = Evaluate("(a)\\12", A, "a\n");
    EXPECT_EQ(o.info & ARE_INFO_BACKREF, 0);
    ASSERT_EQ(o.execRc, ARE_OK);
    EXPECT_EQ(o.slots[0], (Span{0, 2}));
}

struct CaptureCase {
    const char* pattern;
    int32_t flags;
    const char* text;
    std::vector<Span> slots;
};

// Where the groups land: a concatenation's left part takes the longest share (the shortest when
// it prefers) that lets the rest match; a repeated group reports its last repetition; a group in
// an alternative not taken reports (-1, -1).
const CaptureCase kCaptures[] = {
    {"(a*)(a*)", E, "aaa", {{0, 3}, {0, 3}, {3, 3}}},
    {"(a|ab)(c|bcd)(d*)", E, "abcd", {{0, 4}, {0, 2}, {2, 3}, {3, 4}}},
    {"(a)|b", E, "b", {{0, 1}, kNone}},
    {"(a)|(b)", E, "xb", {{1, 2}, kNone, {1, 2}}},
    {"((a)b)", E, "ab", {{0, 2}, {0, 2}, {0, 1}}},
    {"(ab){2,3}", E, "abababab", {{0, 6}, {4, 6}}},
    {"(a)*", E, "b", {{0, 0}, kNone}},
    {"(a*)+", E, "aa", {{0, 2}, {2, 2}}},
    {"x(a|b)*y", E, "xabay", {{0, 5}, {3, 4}}},
    {"(a+?)(a*)", A, "aaa", {{0, 1}, {0, 1}, {1, 1}}},
    {"(a+)(a*?)b", A, "aaab", {{0, 4}, {0, 3}, {3, 3}}},
    {"(a*?)(a*)$", A, "aaa", {{0, 3}, {0, 0}, {0, 3}}},
    {"(?:(a)|b)c", A, "bc", {{0, 2}, kNone}},
    {"(a)(?=b)", A, "ab", {{0, 1}, {0, 1}}},
    {"\\(a*\\)\\(b\\)", B, "aab", {{0, 3}, {0, 2}, {2, 3}}},
};

TEST(AreSyntax, CaptureGroupsFollowTheTreeRules) {
    for (const auto& c : kCaptures) {
        SCOPED_TRACE(std::string("pattern ") + c.pattern + " text " + c.text);
        Outcome o = Evaluate(c.pattern, c.flags, c.text, c.slots.size());
        ASSERT_EQ(o.compileRc, ARE_OK);
        ASSERT_EQ(o.execRc, ARE_OK);
        EXPECT_EQ(o.slots, c.slots);
    }
}

} // namespace

namespace {

// Nesting and program size are bounded: a pattern beyond the limits is refused with
// ARE_ERR_NO_MEMORY, never a stack overflow or an allocation without end.
TEST(AreSyntax, LimitsEndInNoMemory) {
    std::string deep = std::string(5000, '(') + "a" + std::string(5000, ')');
    EXPECT_EQ(Evaluate(deep, E, "a").compileRc, ARE_ERR_NO_MEMORY);
    std::string deepLookahead;
    for (int i = 0; i < 3000; i++)
        deepLookahead += "(?=";
    deepLookahead += "a" + std::string(3000, ')');
    EXPECT_EQ(Evaluate(deepLookahead, A, "a").compileRc, ARE_ERR_NO_MEMORY);
    EXPECT_EQ(Evaluate("((a{255}){255}){255}", E, "x").compileRc, ARE_ERR_NO_MEMORY);
    // Tangles of empty arcs in repeated groups are no limit: they compile and match.
    for (const char* tangle : {"d(.*b{0}a{0}|d?)*", "^(.*[^bc]{0,0}a{0,0}|d?)*"}) {
        const Outcome o = Evaluate(tangle, E, "dd");
        EXPECT_EQ(o.compileRc, ARE_OK) << tangle;
        EXPECT_EQ(o.execRc, ARE_OK) << tangle;
        EXPECT_EQ(o.slots[0], (Span{0, 2})) << tangle;
    }

    // Well below the limits: a hundred nested groups and three hundred groups in a row.
    std::string nested = std::string(100, '(') + "a" + std::string(100, ')');
    Outcome o = Evaluate(nested, E, "xa", 101);
    ASSERT_EQ(o.compileRc, ARE_OK);
    ASSERT_EQ(o.execRc, ARE_OK);
    EXPECT_EQ(o.slots[100], (Span{1, 2}));
    std::string row, text;
    for (int i = 0; i < 300; i++) {
        row += "(a)";
        text += "a";
    }
    o = Evaluate(row, E, text, 301);
    ASSERT_EQ(o.compileRc, ARE_OK);
    ASSERT_EQ(o.execRc, ARE_OK);
    EXPECT_EQ(o.slots[300], (Span{299, 300}));
}

TEST(AreSyntax, TraceWritesTheStagesToStandardOutput) {
    testing::internal::CaptureStdout();
    Outcome o = Evaluate("(a)(?=b)", A | ARE_TRACE, "ab");
    std::string trace = testing::internal::GetCapturedStdout();
    ASSERT_EQ(o.compileRc, ARE_OK);
    for (const char* part : {"========= RAW ==========\n", "========= TREE FIXED ==========\n",
                             "========= TREE NODE 1 ==========\n", "========= LA1 ==========\n",
                             "========= SEARCH ==========\n", "\ninitial cleanup:\n", "\nfinal cleanup:\n"})
        EXPECT_NE(trace.find(part), std::string::npos) << part;
    // The fixed tree is numbered in preorder from 1: the root is a concatenation.
    EXPECT_NE(trace.find("1. `.'"), std::string::npos);
    EXPECT_NE(trace.find(" (#1)"), std::string::npos);
}

} // namespace
