// The regular-expression front end: compiled handles, pattern preparation (newline mode, alias
// conversion, directors), the cached n-th match search with its line-start rule, replacement, and
// what a compiled program says about line ends.
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "regex/are.h"
#include "regex/regex_compile.h"
#include "regex/regex_handle.h"
#include "regex/regex_scan.h"
#include "regex/regex_search.h"
#include "string/split.h"
#include "string/stringEx.h"
#include "support/strings.h"

using namespace Zorv;
using ZorvTest::ToEx;
using ZorvTest::ToStd;

namespace {

// RegexFind with the search command's settings unless a case says otherwise.
struct Find {
    const char* text;
    const char* pattern;
    uint64_t nth = 0;
    uint64_t start = 0;
    bool newline = true;
    bool notBol = false;
    bool context = true;
    bool convert = true;
    bool extended = true;
};

bool FindIn(const Find& f, std::vector<TextRange>& out) {
    return ToEx(f.text).RegexFind(out, ToEx(f.pattern), f.nth, f.start, false, f.newline, f.extended,
                                  f.notBol, false, f.convert, f.context);
}

TEST(RegexFrontCompile, HandlesShareOneCompiledPatternAndNullMeansNoMatch) {
    RegexHandle h = stringEx::RegexCompile(ToEx("b+"), false, false, true, true);
    ASSERT_TRUE(h);
    EXPECT_EQ(1, h.UseCount());
    {
        RegexHandle copy = h;
        EXPECT_EQ(2, h.UseCount());
        EXPECT_EQ(h.Get(), copy.Get());
        RegexHandle moved = std::move(copy);
        EXPECT_TRUE(copy.IsNull());
        EXPECT_EQ(2, moved.UseCount());
    }
    EXPECT_EQ(1, h.UseCount());
    int64_t s = -5, e = -5;
    EXPECT_TRUE(ToEx("abbc").RegexTest(h, s, e, false, false));
    EXPECT_EQ(1, s);
    EXPECT_EQ(3, e);
    EXPECT_FALSE(ToEx("ac").RegexTest(h, s, e, false, false));
    EXPECT_EQ(1, s); // written only on a match

    // Empty and invalid patterns give the null handle; every operation with it finds nothing.
    for (const char* bad : {"", "a(", "[z-a]", "x{3,2}"}) {
        RegexHandle n = stringEx::RegexCompile(ToEx(bad), false, false, true, true);
        EXPECT_TRUE(n.IsNull()) << bad;
        std::vector<TextRange> out{{1, 1}};
        EXPECT_FALSE(ToEx("abc").RegexExec(out, n, 0, 0, false, false, true)) << bad;
        EXPECT_TRUE(out.empty());
        EXPECT_FALSE(ToEx("abc").RegexTest(n, false, false));
        stringEx text = ToEx("abc");
        EXPECT_EQ(0, text.RegexReplaceAll(n, ToEx("x"), false, false, true));
        stringEx into = ToEx("old");
        EXPECT_EQ(0, text.RegexReplaceAll(into, n, ToEx("x"), false, false, true));
        EXPECT_TRUE(into.IsEmpty());
    }
    int result = -1;
    EXPECT_TRUE(RegexCompileChecked(ToEx("a("), false, false, true, true, result).IsNull());
    EXPECT_EQ(ARE_ERR_PAREN, result);
    EXPECT_TRUE(RegexCompileChecked(ToEx(""), false, false, true, true, result).IsNull());
    EXPECT_EQ(ARE_ERR_INVALID_ARGUMENT, result);
    EXPECT_FALSE(RegexCompileChecked(ToEx("a"), false, false, true, true, result).IsNull());
    EXPECT_EQ(ARE_OK, result);
}

TEST(RegexFrontCompile, StoredFlagsFollowTheArgumentsAndTheDirector) {
    struct Case {
        const char* pattern;
        bool ignoreCase, newline, extended;
        int32_t flags;
    } cases[] = {
        {"a", true, true, true, ARE_EXTENDED | ARE_IGNORE_CASE | ARE_NEWLINE_SENSITIVE},
        {"a", false, false, false, ARE_BASIC},
        {"***:(?n)a", false, false, true, ARE_EXTENDED | ARE_NEWLINE_SENSITIVE},
        {"***:(?s)a", false, true, true, ARE_EXTENDED},
        {"***:(?i)a", false, true, true, ARE_EXTENDED | ARE_NEWLINE_SENSITIVE},
        {"***:(?i)a", false, false, true, ARE_EXTENDED},
        {"***:(?sn)a", false, false, true, ARE_EXTENDED | ARE_NEWLINE_SENSITIVE}, // n wins over s
        {"***:(?pw)a", false, false, true, ARE_EXTENDED | ARE_NEWLINE_SENSITIVE},
        {"***=a", false, true, true, ARE_EXTENDED}, // any other director: off
        {"***:a", false, true, true, ARE_EXTENDED},
    };
    for (const Case& c : cases) {
        RegexHandle h = stringEx::RegexCompile(ToEx(c.pattern), c.ignoreCase, c.newline, c.extended, true);
        ASSERT_TRUE(h) << c.pattern;
        EXPECT_EQ(c.flags, h.Flags()) << c.pattern;
    }
}

TEST(RegexFrontCompile, AliasConversionAndDirectors) {
    struct Case {
        const char* pattern;
        bool convert;
        const char* text;
        bool found;
        TextRange match;
    } cases[] = {
        {"\\d+", true, "ab123c", true, {2, 3}},
        {"\\w+", true, "  a_1 ", true, {2, 3}},
        {"\\S+", true, " \txy ", true, {2, 2}},
        // A doubled backslash stays an escaped backslash, followed by the letter.
        {"\\\\d", true, "5\\d", true, {1, 2}},
        {"\\\\d", true, "5", false, {}},
        // A literal director: the backslash is not converted and the text is taken as it is.
        {"***=a\\d", true, "xa\\d", true, {1, 3}},
        {"***=a.", true, "ab a.", true, {3, 2}},
        // An advanced director: the engine's own escapes, not the alias table.
        {"***:\\d{2}", true, "a123", true, {1, 2}},
        {"a\\tb", true, "a\tb", true, {0, 3}},
    };
    for (const Case& c : cases) {
        std::vector<TextRange> out;
        const bool found = ToEx(c.text).RegexFind(out, ToEx(c.pattern), 0, 0, false, false, true, false,
                                                  false, c.convert, true);
        EXPECT_EQ(c.found, found) << c.pattern;
        if (found && c.found) {
            EXPECT_EQ(c.match, out[0]) << c.pattern;
        }
        RegexHandle h = stringEx::RegexCompile(ToEx(c.pattern), false, false, true, c.convert);
        int64_t s = 0, e = 0;
        EXPECT_EQ(c.found, ToEx(c.text).RegexTest(h, s, e, false, false)) << c.pattern;
    }
    // The same pattern text with convert on and off is two compiles: the cache must not keep the
    // first for the second.
    std::vector<TextRange> out;
    EXPECT_TRUE(ToEx("x7").RegexFind(out, ToEx("\\d"), 0, 0, false, false, true, false, false, true, true));
    EXPECT_EQ((TextRange{1, 1}), out[0]);
    // Unconverted, an extended pattern's \d is the letter d to the engine.
    EXPECT_TRUE(ToEx("d7").RegexFind(out, ToEx("\\d"), 0, 0, false, false, true, false, false, false, true));
    EXPECT_EQ((TextRange{0, 1}), out[0]);
    EXPECT_TRUE(ToEx("d7").RegexFind(out, ToEx("\\d"), 0, 0, false, false, true, false, false, true, true));
    EXPECT_EQ((TextRange{1, 1}), out[0]);
}

TEST(RegexFrontFind, NthMatchStartAndOffsets) {
    struct Case {
        Find f;
        bool found;
        std::vector<TextRange> out;
    } cases[] = {
        {{"a1b2c3", "[0-9]", 2}, true, {{5, 1}}},
        {{"a1b2c3", "[0-9]", 3}, false, {}},
        {{"xxab", "ab", 0, 2}, true, {{2, 2}}}, // offsets of the whole text, not of start
        {{"abc", "$", 0}, true, {{3, 0}}},
        {{"abc", "$", 1}, false, {}}, // the search after the empty match at 3 would begin at 4
        {{"abc", "x*", 2}, true, {{2, 0}}},
        {{"abc", "x*", 0, 3}, false, {}}, // start at the end finds nothing, even the empty match
        {{"", "x*"}, false, {}},
        {{"abc", "b", 0, 7}, false, {}},
        // Groups: one that took no part is (window start - 1, 0).
        {{"xb", "(a)|b"}, true, {{1, 1}, {~uint64_t(0), 0}}},
        {{"xxb", "(a)|b", 0, 1}, true, {{2, 1}, {0, 0}}},
        {{"ab-cd", "([a-z])([a-z])", 1}, true, {{3, 2}, {3, 1}, {4, 1}}},
        // More than 9 groups: the whole match and groups 1 to 9 only.
        {{"abcdefghijk", "(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)"},
         true,
         {{0, 11}, {0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}}},
    };
    for (const Case& c : cases) {
        std::vector<TextRange> out{{9, 9}};
        EXPECT_EQ(c.found, FindIn(c.f, out)) << c.f.text << " / " << c.f.pattern << " nth " << c.f.nth;
        EXPECT_EQ(c.out, out) << c.f.text << " / " << c.f.pattern << " nth " << c.f.nth;
    }
}

TEST(RegexFrontFind, LineStartRuleAtTheStartAndBetweenMatches) {
    struct Case {
        Find f;
        bool found;
        uint64_t offset;
    } cases[] = {
        // Context on: the character before start decides under the newline mode...
        {{"a\nb", "^b", 0, 2, true, false, true}, true, 2},
        // ...and without it a later window never starts a line.
        {{"a\nb", "^b", 0, 2, false, false, true}, false, 0},
        {{"ab", "^b", 0, 1, true, false, true}, false, 0},
        // Context off: the first search takes not-BOL from the caller only.
        {{"ab", "^b", 0, 1, true, false, false}, true, 1},
        {{"a\nb", "^b", 0, 2, true, true, false}, false, 0},
        {{"ab", "^a", 0, 0, true, true, true}, false, 0}, // at the text's start: the caller's not-BOL
        // Later matches of the same call always look at the character before their window.
        {{"b\nbb", "^b", 1, 0, true, false, false}, true, 2},
        {{"b\nbb", "^b", 2, 0, true, false, false}, false, 0},
        {{"bb", "^b", 1, 0, false, false, false}, false, 0},
    };
    for (const Case& c : cases) {
        std::vector<TextRange> out;
        const bool found = FindIn(c.f, out);
        EXPECT_EQ(c.found, found) << c.f.text << " / start " << c.f.start << " nth " << c.f.nth;
        if (found && c.found) {
            EXPECT_EQ(c.offset, out[0].offset);
        }
    }
}

TEST(RegexFrontFind, ThreadCacheFollowsPatternFlagsAndRelease) {
    std::vector<TextRange> out;
    // Alternating patterns and flags each give their own answer.
    EXPECT_TRUE(ToEx("aXb").RegexFind(out, ToEx("x"), 0, 0, true, false, true, false, false, true, true));
    EXPECT_FALSE(ToEx("aXb").RegexFind(out, ToEx("x"), 0, 0, false, false, true, false, false, true, true));
    EXPECT_TRUE(ToEx("a+b").RegexFind(out, ToEx("a+"), 0, 0, false, false, false, false, false, true, true));
    EXPECT_EQ((TextRange{0, 2}), out[0]); // basic syntax: + is a literal
    EXPECT_TRUE(ToEx("aab").RegexFind(out, ToEx("a+"), 0, 0, false, false, true, false, false, true, true));
    EXPECT_EQ((TextRange{0, 2}), out[0]);
    // A pattern that does not compile finds nothing and leaves no half-built record behind.
    EXPECT_FALSE(ToEx("a(").RegexFind(out, ToEx("a("), 0, 0, false, false, true, false, false, true, true));
    EXPECT_TRUE(ToEx("a(").RegexFind(out, ToEx("a\\("), 0, 0, false, false, true, false, false, true, true));
    // An empty pattern releases the record; the next search builds a new one.
    EXPECT_FALSE(ToEx("abc").RegexFind(out, stringEx(), 0, 0, false, false, true, false, false, true, true));
    stringEx::RegexReleaseThreadCache();
    stringEx::RegexReleaseThreadCache();
    EXPECT_TRUE(ToEx("abc").RegexMatch(ToEx("c$"), 0, 0, false, false, true, false, false, true, true));
    // A borrowed pattern whose memory is reused: the cache keeps its own copy.
    {
        char buf[] = "b.";
        EXPECT_TRUE(ToEx("abc").RegexFind(out, stringEx::WrapMemory(buf, 2), 0, 0, false, false, true, false,
                                          false, true, true));
        buf[0] = 'z';
        EXPECT_TRUE(
            ToEx("abc").RegexFind(out, ToEx("b."), 0, 0, false, false, true, false, false, true, true));
        EXPECT_FALSE(ToEx("abc").RegexFind(out, stringEx::WrapMemory(buf, 2), 0, 0, false, false, true, false,
                                           false, true, true));
    }
    // Each thread has its own record.
    bool other = false;
    std::thread t([&] {
        std::vector<TextRange> o;
        other = ToEx("xyz").RegexFind(o, ToEx("y"), 0, 0, false, false, true, false, false, true, true) &&
                !ToEx("xyz").RegexFind(o, ToEx("q"), 0, 0, false, false, true, false, false, true, true);
        stringEx::RegexReleaseThreadCache();
    });
    EXPECT_TRUE(ToEx("abc").RegexFind(out, ToEx("c"), 0, 0, false, false, true, false, false, true, true));
    t.join();
    EXPECT_TRUE(other);
    EXPECT_TRUE(ToEx("abc").RegexFind(out, ToEx("c"), 0, 0, false, false, true, false, false, true, true));
    EXPECT_EQ((TextRange{2, 1}), out[0]);
}

TEST(RegexFrontReplace, TemplateExpansion) {
    const stringEx text = ToEx("ab-cd");
    const std::vector<TextRange> groups = {{0, 5}, {1, 1}, {3, 2}, {~uint64_t(0), 0}, {4, 9}, {9, 1}};
    struct Case {
        const char* tmpl;
        const char* out;
    } cases[] = {
        {"[\\0]", "[ab-cd]"},
        {"\\2\\1", "cdb"},
        {"<\\3>", "<>"},    // a group that took no part
        {"\\4|\\5", "d|"},  // clipped at the text's end; beyond it nothing
        {"\\7x", "x"},      // a group the pattern does not have disappears
        {"a\\\\b", "a\\b"}, // a doubled backslash gives one
        {"\\q\\", "q"},     // an escaped character stands for itself; a final backslash goes
        {"\\\\1", "\\1"},   // the backslash from the pair is not scanned again
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.out, ToStd(text.RegexExpandTemplate(groups, ToEx(c.tmpl)))) << c.tmpl;
    // Inserted text is never scanned again.
    const stringEx slashy = ToEx("\\1");
    EXPECT_EQ("\\1\\1", ToStd(slashy.RegexExpandTemplate({{0, 2}}, ToEx("\\0\\0"))));
}

TEST(RegexFrontReplace, AllFourReplaceAllFormsAgree) {
    struct Case {
        const char* text;
        const char* pattern;
        const char* tmpl;
        bool newline, convert;
        const char* out;
        int64_t count;
    } cases[] = {
        {"abc", "x*", "X", false, true, "XaXbXc", 3}, // the empty match at the end is not replaced
        {"abc", "q", "X", false, true, "abc", 0},
        {"a1b22", "([0-9]+)", "<\\1\\1>", false, true, "a<11>b<2222>", 2},
        {"a b", " ", "\\n", false, true, "a\nb", 1},
        {"a b", " ", "\\n", false, false, "anb", 1},
        {"a b", " ", "\\1", false, true, "ab", 1},
        {"a b", " ", "\\\\", false, true, "a\\b", 1},
        {"a b", " ", "x\\", false, true, "axb", 1},
        {"a\nb\nc", "^", "> ", true, true, "> a\n> b\n> c", 3},
        {"a\nb\nc", "^", "> ", false, true, "> a\nb\nc", 1},
        {"aaa", "a", "", false, true, "", 3},
        {"xaxa", "a$", "!", true, true, "xax!", 1},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.text) + " / " + c.pattern + " / " + c.tmpl;
        RegexHandle h = stringEx::RegexCompile(ToEx(c.pattern), false, c.newline, true, true);
        ASSERT_TRUE(h) << what;
        stringEx inPlace = ToEx(c.text);
        EXPECT_EQ(c.count, inPlace.RegexReplaceAll(h, ToEx(c.tmpl), false, false, c.convert)) << what;
        EXPECT_EQ(c.out, ToStd(inPlace)) << what;
        stringEx byPattern = ToEx(c.text);
        EXPECT_EQ(c.count, byPattern.RegexReplaceAll(ToEx(c.pattern), ToEx(c.tmpl), false, c.newline, true,
                                                     false, false, c.convert))
            << what;
        EXPECT_EQ(c.out, ToStd(byPattern)) << what;
        const stringEx source = ToEx(c.text);
        stringEx into = ToEx("previous");
        EXPECT_EQ(c.count, source.RegexReplaceAll(into, h, ToEx(c.tmpl), false, false, c.convert)) << what;
        EXPECT_EQ(c.out, ToStd(into)) << what;
        stringEx into2;
        EXPECT_EQ(c.count, source.RegexReplaceAll(into2, ToEx(c.pattern), ToEx(c.tmpl), false, c.newline,
                                                  true, false, false, c.convert))
            << what;
        EXPECT_EQ(c.out, ToStd(into2)) << what;
        // A fresh output gets exactly the room it needs.
        if (!into2.IsEmpty()) {
            EXPECT_EQ(into2.Length() + 1, into2.Capacity()) << what;
        }
        EXPECT_EQ(c.text, ToStd(source));
        // The output may be the text itself.
        stringEx self = ToEx(c.text);
        EXPECT_EQ(c.count, self.RegexReplaceAll(self, h, ToEx(c.tmpl), false, false, c.convert)) << what;
        EXPECT_EQ(c.out, ToStd(self)) << what;
    }
}

TEST(RegexFrontReplace, HugeTemplateOverShortPatternReservesOnlyWhatItNeeds) {
    // A long template with a one-character pattern that matches once: an estimate from the lengths
    // would reserve (2 * 4096 / 1) * L / 70 characters.
    const std::string big(4096, 'T');
    const stringEx text = ToEx(std::string(100000, 'a') + "z");
    stringEx out;
    EXPECT_EQ(1, text.RegexReplaceAll(out, ToEx("z"), ToEx(big), false, false, true, false, false, true));
    EXPECT_EQ(100000u + 4096u, out.Length());
    EXPECT_EQ(out.Length() + 1, out.Capacity());
}

TEST(RegexFrontReplace, NthReplacement) {
    stringEx t = ToEx("a1b2c3");
    EXPECT_TRUE(
        t.RegexReplace(ToEx("[0-9]"), ToEx("<\\0>"), 1, 0, false, false, true, false, false, true, true));
    EXPECT_EQ("a1b<2>c3", ToStd(t));
    EXPECT_FALSE(
        t.RegexReplace(ToEx("[0-9]"), ToEx("X"), 5, 0, false, false, true, false, false, true, true));
    EXPECT_EQ("a1b<2>c3", ToStd(t));
    RegexHandle h = stringEx::RegexCompile(ToEx("([a-z])([0-9])"), false, false, true, true);
    EXPECT_TRUE(t.RegexReplace(h, ToEx("\\2\\1\\t"), 0, 2, false, false, true, true));
    EXPECT_EQ("a1b<2>3c\t", ToStd(t));
    EXPECT_TRUE(t.RegexReplace(h, ToEx("\\t"), 0, 0, false, false, false, true));
    EXPECT_EQ("tb<2>3c\t", ToStd(t));
}

TEST(RegexFrontScan, LineEndsSplitTheSearchOnlyWhereTheProgramAllowsIt) {
    struct Case {
        const char* pattern;
        bool newline;
        char lineEnd;
        bool splits;
    } cases[] = {
        {"abc", true, '\n', true},
        {"abc", false, '\n', true},
        {"static (int|void) [a-z_]+\\(", true, '\n', true},
        {"[^x]+", true, '\n', true},   // newline-sensitive: [^x] never takes a newline
        {"[^x]+", true, '\r', false},  // ...but takes a carriage return
        {"[^x]+", false, '\n', false}, // not newline-sensitive: it crosses lines
        {"a[[:space:]]b", true, '\n', false},
        {"a\nb", true, '\n', false}, // a newline named in the pattern
        {"^abc", true, '\n', true},
        {"^abc", true, '\r', true},
        {"^abc", false, '\n', true},
        {"abc$", true, '\n', true},
        {"abc$", false, '\n', true},
        {"^$", true, '\n', true},
        {"***:\\Aabc", true, '\n', false}, // the text's start is not a line start
        {"***:a(?=b)", true, '\n', false}, // lookahead reads beyond the match
        {"(a|\n)", true, '\n', false},
        {"(a)\\1", true, '\n', true},
        {"a\rb", true, '\r', false}, // a carriage return named in the pattern...
        {"a\rb", true, '\n', true},  // ...is no newline
        {"a\rb", false, ';', true},
        {"a;b", false, ';', false},
    };
    for (const Case& c : cases) {
        RegexHandle h = stringEx::RegexCompile(ToEx(c.pattern), false, c.newline, true, true);
        ASSERT_TRUE(h) << c.pattern;
        EXPECT_EQ(c.splits, RegexSplitsAtLineEnds(h, static_cast<unsigned char>(c.lineEnd)))
            << c.pattern << " newline " << c.newline << " end " << int(c.lineEnd);
    }
    EXPECT_FALSE(RegexSplitsAtLineEnds(RegexHandle(), '\n'));
}

// The answers for a newline and a carriage return are worked out together and kept with the
// compiled pattern: each is what a pattern compiled afresh and asked that one question answers,
// whichever is asked first and however often, 8-bit and wide, with other line ends asked between.
TEST(RegexFrontScan, LineEndAnswersAreTheSameWhicheverIsAskedFirst) {
    const char* patterns[] = {"abc",        "[^x]+",      "a\rb", "a\nb",  "a[\r\n]b", "(a|\n)",
                              "***:\\Aabc", "***:a(?=b)", "a;b",  "^abc$", "[^\r]x"};
    const uint32_t orders[][5] = {
        {'\n', '\r', ';', '\n', '\r'}, {'\r', '\n', ';', '\r', '\n'}, {';', '\r', '\r', '\n', ';'}};
    for (const char* pattern : patterns)
        for (const bool newline : {false, true})
            for (const bool wide : {false, true}) {
                auto compile = [&] {
                    return wide ? wstringEx::RegexCompile(
                                      ToEx(std::wstring(pattern, pattern + std::strlen(pattern))), false,
                                      newline, true, true)
                                : stringEx::RegexCompile(ToEx(pattern), false, newline, true, true);
                };
                for (const auto& order : orders) {
                    const RegexHandle asked = compile();
                    ASSERT_TRUE(asked) << pattern;
                    for (const uint32_t end : order)
                        EXPECT_EQ(RegexSplitsAtLineEnds(compile(), end), RegexSplitsAtLineEnds(asked, end))
                            << pattern << " newline " << newline << " wide " << wide << " end " << end;
                }
            }
}

TEST(RegexFrontScan, RequiredLiteralIsWhatEveryMatchHoldsInARow) {
    unsigned char fold[256];
    for (int b = 0; b < 256; ++b)
        fold[b] = static_cast<unsigned char>(b >= 'A' && b <= 'Z' ? b + 32 : b);
    struct Case {
        const char* pattern;
        bool ignoreCase;
        const char* bytes;
        bool folded;
    } cases[] = {
        {"[A-Z]+_RESUME", false, "_RESUME", false},
        {"mutex_(un)?lock", false, "mutex_", false},
        {"static (int|void) [a-z_]+\\(", false, "static ", false},
        {"pm_resume", true, "pm_resume", true},
        {"PM", false, "PM", false}, // exact bytes keep their case
        {"a(b|c)d", false, "a", false},
        {"x*", false, "", false},
        {"a|b", false, "", false},
        {"[ab]c", false, "c", false},
        {"^abc$", true, "abc", true},
    };
    for (const Case& c : cases) {
        const RegexHandle h = stringEx::RegexCompile(ToEx(c.pattern), c.ignoreCase, true, true, true);
        ASSERT_TRUE(h) << c.pattern;
        const RegexLiteral l = RegexRequiredLiteral(h, fold);
        EXPECT_EQ(c.bytes, l.bytes) << c.pattern;
        EXPECT_EQ(c.folded, l.folded) << c.pattern;
    }
    // A loop: whatever it gives, it is a part of what each match holds.
    const RegexLiteral loop =
        RegexRequiredLiteral(stringEx::RegexCompile(ToEx("x(ab)+"), false, true, true, true), fold);
    EXPECT_FALSE(loop.bytes.empty());
    EXPECT_NE(std::string::npos, std::string("xab").find(loop.bytes));
    // Without a folding table a class of two bytes is not a literal.
    EXPECT_EQ(
        "", RegexRequiredLiteral(stringEx::RegexCompile(ToEx("ab"), true, true, true, true), nullptr).bytes);
    EXPECT_EQ("", RegexRequiredLiteral(RegexHandle(), fold).bytes);
}

TEST(RegexFrontScan, SearchFirstTellsNoMatchFromAMatchAndAppliesTheLineStartRule) {
    RegexHandle h = stringEx::RegexCompile(ToEx("^b+"), false, true, true, true);
    AreMatch m{};
    const char* t = "bb\nb";
    EXPECT_EQ(ARE_OK, RegexSearchFirst(h, t, 4, -1, false, m));
    EXPECT_EQ(0, m.start);
    EXPECT_EQ(2, m.end);
    EXPECT_EQ(ARE_OK, RegexSearchFirst(h, t + 1, 3, 'b', false, m)); // not a line start: the next one
    EXPECT_EQ(2, m.start);
    EXPECT_EQ(ARE_OK, RegexSearchFirst(h, t + 3, 1, '\n', false, m));
    EXPECT_EQ(0, m.start);
    EXPECT_EQ(ARE_NO_MATCH, RegexSearchFirst(h, t + 3, 1, 'x', false, m));
    EXPECT_EQ(ARE_NO_MATCH, RegexSearchFirst(RegexHandle(), t, 4, -1, false, m));
    RegexHandle end = stringEx::RegexCompile(ToEx("b$"), false, false, true, true);
    EXPECT_EQ(ARE_OK, RegexSearchFirst(end, t, 4, -1, false, m));
    EXPECT_EQ(ARE_NO_MATCH, RegexSearchFirst(end, t, 4, -1, true, m)); // not the input's end
}

} // namespace
