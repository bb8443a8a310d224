// The wide twins of the regular-expression front end: the same preparation, search, line-start
// rule and replacement over wstringEx and the wide engine, Unicode case folding, characters beyond
// the 16-bit range, and handles that never match text of the other width.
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

// Each row runs twice, once from the pattern text and once through a compiled handle, and both
// must give the same ranges. An empty match does not count at a start equal to the text's length,
// so "x*" from 3 in "abc" finds nothing. With context on, ^ at the start looks at the character
// before it: "^b" from 2 in "a\nb" matches only in newline mode. With context off, the start
// itself counts as a line start. A group that took no part reports offset ~0 and length 0.
TEST(RegexFrontWide, FindFollowsTheNarrowRules) {
    struct Case {
        const wchar_t* text;
        const wchar_t* pattern;
        uint64_t nth, start;
        bool newline, context;
        bool found;
        std::vector<TextRange> out;
    } cases[] = {
        {L"a1b2c3", L"\\d", 2, 0, false, true, true, {{5, 1}}},
        {L"abc", L"$", 1, 0, false, true, false, {}},
        {L"abc", L"x*", 0, 3, false, true, false, {}},
        {L"a\nb", L"^b", 0, 2, true, true, true, {{2, 1}}},
        {L"a\nb", L"^b", 0, 2, false, true, false, {}},
        {L"ab", L"^b", 0, 1, true, false, true, {{1, 1}}},
        {L"xb", L"(a)|b", 0, 0, false, true, true, {{1, 1}, {~uint64_t(0), 0}}},
        {L"ab a.", L"***=a.", 0, 0, true, true, true, {{3, 2}}},
        // Beyond the 16-bit range: a character of its own, not folded onto a smaller one.
        {L"x\U0001F600y", L"x.y", 0, 0, false, true, true, {{0, 3}}},
        {L"\U00010041", L"A", 0, 0, false, true, false, {}},
    };
    for (const Case& c : cases) {
        // Seeded with a junk range so that a miss has to empty the vector, not just leave it
        // alone.
        std::vector<TextRange> out{{7, 7}};
        EXPECT_EQ(c.found, ToEx(c.text).RegexFind(out, ToEx(c.pattern), c.nth, c.start, false, c.newline,
                                                  true, false, false, true, c.context))
            << ToStd(ToEx(c.pattern)).size();
        EXPECT_EQ(c.out, out);
        std::vector<TextRange> byHandle;
        // Newline mode is fixed when the handle is compiled, while the n-th match, start and
        // context are chosen for each search.
        const RegexHandle h = wstringEx::RegexCompile(ToEx(c.pattern), false, c.newline, true, true);
        EXPECT_EQ(c.found, ToEx(c.text).RegexExec(byHandle, h, c.nth, c.start, false, false, c.context));
        EXPECT_EQ(c.out, byHandle);
    }
}

TEST(RegexFrontWide, UnicodeCaseAndWidthMismatch) {
    std::vector<TextRange> out;
    // Folding has to reach beyond ASCII: É at offsets 1 and 3 matches é, giving the range {1, 3}.
    EXPECT_TRUE(
        ToEx(L"x\u00c9T\u00c9")
            .RegexFind(out, ToEx(L"\u00e9t\u00e9"), 0, 0, true, true, true, false, false, true, true));
    EXPECT_EQ((TextRange{1, 3}), out[0]);
    // The same search without case folding finds nothing.
    EXPECT_FALSE(
        ToEx(L"x\u00c9T\u00c9")
            .RegexFind(out, ToEx(L"\u00e9t\u00e9"), 0, 0, false, true, true, false, false, true, true));
    // A handle of one width never matches text of the other.
    const RegexHandle narrow = stringEx::RegexCompile(stringEx("a"), false, false, true, true);
    const RegexHandle wide = wstringEx::RegexCompile(ToEx(L"a"), false, false, true, true);
    EXPECT_FALSE(ToEx(L"a").RegexTest(narrow, false, false));
    EXPECT_FALSE(stringEx("a").RegexTest(wide, false, false));
    EXPECT_TRUE(ToEx(L"a").RegexTest(wide, false, false));
    // The two widths keep separate cached compiles.
    EXPECT_TRUE(stringEx("q").RegexMatch(stringEx("q"), 0, 0, false, false, true, false, false, true, true));
    EXPECT_TRUE(ToEx(L"q").RegexMatch(ToEx(L"q"), 0, 0, false, false, true, false, false, true, true));
    // Dropping the wide cache must leave narrow matching of the same pattern text working.
    wstringEx::RegexReleaseThreadCache();
    EXPECT_TRUE(stringEx("q").RegexMatch(stringEx("q"), 0, 0, false, false, true, false, false, true, true));
}

TEST(RegexFrontWide, Replacement) {
    wstringEx t = ToEx(L"abc");
    // The empty matches before a, b and c are replaced, but none at the end of the text, hence 3
    // and no trailing X.
    EXPECT_EQ(3, t.RegexReplaceAll(ToEx(L"x*"), ToEx(L"X"), false, false, true, false, false, true));
    EXPECT_EQ(L"XaXbXc", ToStd(t));
    const wstringEx src = ToEx(L"\u00e9a1 b22");
    wstringEx out;
    // The template's \1 inserts the group and its \t, two characters here, comes out as a real
    // tab.
    EXPECT_EQ(2, src.RegexReplaceAll(out, ToEx(L"([0-9]+)"), ToEx(L"<\\1>\\t"), false, false, true, false,
                                     false, true));
    EXPECT_EQ(L"\u00e9a<1>\t b<22>\t", ToStd(out));
    EXPECT_EQ(out.Length() + 1, out.Capacity());
    wstringEx n = ToEx(L"a1b2");
    EXPECT_TRUE(
        n.RegexReplace(ToEx(L"[0-9]"), ToEx(L"\\\\\\0"), 1, 0, false, false, true, false, false, true, true));
    EXPECT_EQ(L"a1b\\2", ToStd(n));
    // Expansion needs only the ranges, no search: {1, 1} picks "b", and the lone backslash ending
    // the template adds nothing.
    EXPECT_EQ(L"[b]", ToStd(ToEx(L"ab").RegexExpandTemplate({{1, 1}}, ToEx(L"[\\0]\\"))));
}

TEST(RegexFrontWide, ScannerEntries) {
    int result = 0;
    // A pattern that fails to compile yields a null handle, with the reason in result.
    EXPECT_TRUE(RegexCompileChecked(ToEx(L"(("), false, true, true, true, result).IsNull());
    EXPECT_EQ(ARE_ERR_PAREN, result);
    const RegexHandle h = RegexCompileChecked(ToEx(L"^b+"), false, true, true, true, result);
    ASSERT_TRUE(h);
    AreMatch m{};
    const wchar_t* t = L"bb\nb";
    // The search sees "b\nb" with b in front of it, so ^ fails at 0 and first holds after the
    // newline. The reported start, 2, counts from the pointer passed in, not from t.
    EXPECT_EQ(ARE_OK, RegexSearchFirst(h, t + 1, 3, L'b', false, m));
    EXPECT_EQ(2, m.start);
    EXPECT_TRUE(RegexSplitsAtLineEnds(h, '\n'));
    // Without newline mode [^x] also takes a newline, so a match may span lines and the text
    // cannot be split at them.
    const RegexHandle across = RegexCompileChecked(ToEx(L"[^x]+"), false, false, true, true, result);
    EXPECT_FALSE(RegexSplitsAtLineEnds(across, '\n'));
}

} // namespace
