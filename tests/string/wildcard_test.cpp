// Wildcard match members: table of cases, glibc fnmatch as the oracle for patterns without '[',
// the escape and position variants, views without a terminator, and wide text.
#include <fnmatch.h>

#include <random>
#include <string>

#include <gtest/gtest.h>

#include "string/stringEx.h"

using namespace Zorv;

namespace {

bool M(const char* text, const char* pat, bool icase = false, uint64_t off = 0) {
    return stringEx(text).WildcardMatch(stringEx(pat), off, '?', '*', icase);
}

TEST(Wildcard, Cases) {
    struct Row {
        const char* text;
        const char* pat;
        bool icase, want;
    } rows[] = {
        {"report.txt", "*.txt", false, true},
        {"report.txt", "r?port.*", false, true},
        {"report.txt", "*", false, true},
        {"report.txt", "*.doc", false, false},
        {"report.txt", "report", false, false},
        {"abc", "a*", false, true},
        {"abc", "*c", false, true},
        {"abc", "a*b*c", false, true},
        {"a", "a*b", false, false},
        {"README.TXT", "*.txt", true, true},
        {"README.TXT", "*.txt", false, false},
        {"abc", "", false, false},
        {"abc", "abc", false, true},
        {"abc", "abcd", false, false},
        {"abc", "???", false, true},
        {"abc", "????", false, false},
        {"aaa", "*a*a*a*", false, true},
        {"aa", "*a*a*a*", false, false},
        {"abcbcd", "*bcd", false, true},
        {"mississippi", "m*iss*ppi", false, true},
        {"mississippi", "m*iss*ppx", false, false},
        {"x", "**", false, true},
    };
    for (const Row& r : rows)
        EXPECT_EQ(M(r.text, r.pat, r.icase), r.want) << r.text << " ~ " << r.pat;

    EXPECT_FALSE(M("", "*"));              // an empty text never matches
    EXPECT_FALSE(M("abc", "*", false, 3)); // nor does an offset at the end
    EXPECT_FALSE(M("abc", "*", false, 99));
    EXPECT_TRUE(M("abcdef", "d*", false, 3));
    EXPECT_FALSE(M("abcdef", "a*", false, 3));
    // Other wildcard characters.
    EXPECT_TRUE(stringEx("a.b").WildcardMatch(stringEx("a%b"), 0, '%', '#', false));
    EXPECT_TRUE(stringEx("a.b").WildcardMatch(stringEx("#b"), 0, '%', '#', false));
    EXPECT_FALSE(stringEx("a.b").WildcardMatch(stringEx("*b"), 0, '%', '#', false));
}

TEST(Wildcard, EscapeVariant) {
    auto E = [](const char* text, const char* pat) {
        return stringEx(text).WildcardMatchEsc(stringEx(pat), 0, '?', '*', '!', false);
    };
    EXPECT_TRUE(E("a*b", "a!*b"));
    EXPECT_TRUE(E("a*b", "a*b"));
    EXPECT_FALSE(E("axb", "a!*b"));
    EXPECT_TRUE(E("axb", "a*b"));
    EXPECT_TRUE(E("a?", "a!?"));
    EXPECT_FALSE(E("ab", "a!?"));
    EXPECT_TRUE(E("a!", "a!!"));
    EXPECT_FALSE(E("a!", "a!"));  // an escape at the end escapes nothing
    EXPECT_TRUE(E("xa*", "*!*")); // a literal after a many-wildcard
    EXPECT_TRUE(stringEx("A*B").WildcardMatchEsc(stringEx("a!*b"), 0, '?', '*', '!', true));
}

TEST(Wildcard, PositionVariants) {
    uint64_t pos = 77;
    stringEx t("abcdef");
    EXPECT_TRUE(t.WildcardMatchPos(stringEx("abc*"), pos, 0, '?', '*', false));
    EXPECT_EQ(pos, 3u);
    EXPECT_TRUE(t.WildcardMatchPos(stringEx("abcdef"), pos, 0, '?', '*', false));
    EXPECT_EQ(pos, 5u);
    EXPECT_TRUE(t.WildcardMatchPos(stringEx("ab?def"), pos, 0, '?', '*', false));
    EXPECT_EQ(pos, 5u); // the run opened by '?' was closed by 'd'
    EXPECT_TRUE(t.WildcardMatchPos(stringEx("ab??*"), pos, 0, '?', '*', false));
    EXPECT_EQ(pos, 2u);
    EXPECT_TRUE(t.WildcardMatchPos(stringEx("e*"), pos, 4, '?', '*', false));
    EXPECT_EQ(pos, 5u); // an index into the whole text
    pos = 77;
    EXPECT_FALSE(t.WildcardMatchPos(stringEx("x*"), pos, 0, '?', '*', false));
    EXPECT_EQ(pos, 77u); // untouched on failure
    EXPECT_TRUE(t.WildcardMatchEscPos(stringEx("ab*!e?"), pos, 0, '?', '*', '!', false));
    EXPECT_EQ(pos, 5u);
    EXPECT_TRUE(t.WildcardMatchEscPos(stringEx("a*!f"), pos, 0, '?', '*', '!', false));
    EXPECT_EQ(pos, 5u); // the escaped literal closed the run
}

// A view ends at its length: the text behind it is never looked at.
TEST(Wildcard, ViewsEndAtTheirLength) {
    const char buf[] = "report.txtXYZ";
    stringEx view = stringEx::WrapMemory(buf, 10);
    EXPECT_TRUE(view.WildcardMatch(stringEx("*.txt"), 0, '?', '*', false));
    EXPECT_FALSE(view.WildcardMatch(stringEx("*X*"), 0, '?', '*', false));
    stringEx pat = stringEx::WrapMemory("*.txt*X", 5);
    EXPECT_TRUE(stringEx("a.txt").WildcardMatch(pat, 0, '?', '*', false));
    EXPECT_FALSE(stringEx("a.txtX").WildcardMatch(pat, 0, '?', '*', false));
    uint64_t pos = 0;
    EXPECT_TRUE(view.WildcardMatchPos(stringEx("report.txt"), pos, 0, '?', '*', false));
    EXPECT_EQ(pos, 9u);
    // An embedded NUL ends the text as a terminator would.
    stringEx nul(std::string("ab\0cd", 5).c_str(), 5);
    EXPECT_TRUE(nul.WildcardMatch(stringEx("ab"), 0, '?', '*', false));
    EXPECT_FALSE(nul.WildcardMatch(stringEx("ab?d"), 0, '?', '*', false));
}

// glibc's fnmatch agrees on patterns without '[': without flags but FNM_NOESCAPE for the plain
// form, and with '\\' as our escape character for the escape form.
TEST(Wildcard, AgreesWithFnmatch) {
    std::mt19937 rng(42);
    const char textChars[] = "abAB.*?\\";
    const char patChars[] = "abAB.*?*?\\";
    for (int round = 0; round < 20000; ++round) {
        std::string t, p;
        size_t tn = 1 + rng() % 8, pn = rng() % 8;
        for (size_t i = 0; i < tn; ++i)
            t += textChars[rng() % (round % 3 ? 4 : sizeof textChars - 1)];
        for (size_t i = 0; i < pn; ++i)
            p += patChars[rng() % (sizeof patChars - 1)];
        const bool icase = rng() % 2;
        const int flags = icase ? FNM_CASEFOLD : 0;
        const stringEx st(t.c_str()), sp(p.c_str());
        ASSERT_EQ(st.WildcardMatch(sp, 0, '?', '*', icase),
                  fnmatch(p.c_str(), t.c_str(), flags | FNM_NOESCAPE) == 0)
            << '"' << t << "\" ~ \"" << p << '"';
        if (p.empty() || p.back() != '\\') {
            ASSERT_EQ(st.WildcardMatchEsc(sp, 0, '?', '*', '\\', icase),
                      fnmatch(p.c_str(), t.c_str(), flags) == 0)
                << '"' << t << "\" ~ escaped \"" << p << '"';
        }
        // Wide text follows the same rules.
        std::wstring wt(t.begin(), t.end()), wp(p.begin(), p.end());
        ASSERT_EQ(wstringEx(wt.c_str()).WildcardMatch(wstringEx(wp.c_str()), 0, '?', '*', icase),
                  fnmatch(p.c_str(), t.c_str(), flags | FNM_NOESCAPE) == 0);
    }
}

TEST(Wildcard, Wide) {
    wstringEx t(L"\u00c4rger.TXT");
    EXPECT_TRUE(t.WildcardMatch(wstringEx(L"\u00e4*.txt"), 0, '?', '*', true));
    EXPECT_FALSE(t.WildcardMatch(wstringEx(L"\u00e4*.txt"), 0, '?', '*', false));
    EXPECT_TRUE(wstringEx(L"a\U00010041").WildcardMatch(wstringEx(L"a?"), 0, '?', '*', false));
    EXPECT_FALSE(wstringEx(L"\U00010041").WildcardMatch(wstringEx(L"\U00010061"), 0, '?', '*', true));
    // Wildcard units are whole 32-bit values: a unit that only shares the low byte is no wildcard.
    EXPECT_FALSE(wstringEx(L"ab").WildcardMatch(wstringEx(L"a\u012A"), 0, '?', '*', false));
    EXPECT_TRUE(wstringEx(L"ab").WildcardMatch(wstringEx(L"a\u012A"), 0, '?', 0x12A, false));
    uint64_t pos = 0;
    EXPECT_TRUE(wstringEx(L"abcdef").WildcardMatchEscPos(wstringEx(L"abc*"), pos, 0, '?', '*', '!', false));
    EXPECT_EQ(pos, 3u);
    EXPECT_TRUE(wstringEx(L"a*b").WildcardMatchEsc(wstringEx(L"a!*b"), 0, '?', '*', '!', false));
    EXPECT_TRUE(
        wstringEx::WrapMemory(L"abcX", 3).WildcardMatchPos(wstringEx(L"a?c"), pos, 0, '?', '*', false));
    EXPECT_EQ(pos, 2u);
}

} // namespace
