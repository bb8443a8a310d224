// Character classes and traits: 8-bit ctype forwarding, wide category sets, element arrays, folders.
#include <locale.h>

#include <cctype>
#include <clocale>

#include <gtest/gtest.h>

#include "string/chartraits.h"

using namespace Zorv;

namespace {

// Holds the character predicates, case maps, folder and element-array helpers to independent
// references: a table of expected classes per code point, the general category, and the C
// library's own ctype results. The sweeps run over whole ranges, so that neighbours of every
// boundary in them are tried too. The byte predicates and the folder depend on the current locale
// as hidden state, so a test that switches it puts the old one back before it ends, and a new
// folder is built after each switch.
struct WideClasses {
    uint32_t cp;
    // No column follows from the others. U+00B2 is alnum though neither digit nor alpha, U+0660
    // counts as xdigit as well as digit, U+2160 is alpha without being lower or upper, and tab is
    // print but not graph, while U+200E is cntrl but not print.
    bool digit, alpha, alnum, xdigit, lower, upper, punct, cntrl, print, graph, space, assigned;
};

// clang-format off
const WideClasses kWide[] = {
    //  cp      dig    alpha  alnum  xdig   lower  upper  punct  cntrl  print  graph  space  assigned
    {'7',     true,  false, true,  true,  false, false, false, false, true,  true,  false, true},
    {'a',     false, true,  true,  true,  true,  false, false, false, true,  true,  false, true},
    {'F',     false, true,  true,  true,  false, true,  false, false, true,  true,  false, true},
    {'g',     false, true,  true,  false, true,  false, false, false, true,  true,  false, true},
    {'_',     false, false, false, false, false, false, true,  false, true,  true,  false, true},
    {'-',     false, false, false, false, false, false, true,  false, true,  true,  false, true},
    {'!',     false, false, false, false, false, false, true,  false, true,  true,  false, true},
    {'+',     false, false, false, false, false, false, true,  false, true,  true,  false, true},
    {'$',     false, false, false, false, false, false, true,  false, true,  true,  false, true},
    {' ',     false, false, false, false, false, false, false, false, true,  false, true,  true},
    {0,       false, false, false, false, false, false, false, true,  true,  false, true,  true},
    {'\t',    false, false, false, false, false, false, false, true,  true,  false, true,  true},
    {'\f',    false, false, false, false, false, false, false, true,  true,  false, true,  true},
    {0x00A0,  false, false, false, false, false, false, false, false, true,  false, true,  true},
    {0x2028,  false, false, false, false, false, false, false, false, true,  false, true,  true},
    {0x3000,  false, false, false, false, false, false, false, false, true,  false, true,  true},
    {0x0660,  true,  false, true,  true,  false, false, false, false, true,  true,  false, true},
    {0x00B2,  false, false, true,  false, false, false, false, false, true,  true,  false, true},
    {0x00E9,  false, true,  true,  false, true,  false, false, false, true,  true,  false, true},
    {0x2160,  false, true,  true,  false, false, false, false, false, true,  true,  false, true},
    {0x200E,  false, false, false, false, false, false, false, true,  false, false, false, true},
    // Spacing combining marks are parts of letters, never blanks (a trim must keep them).
    {0x0903,  false, false, false, false, false, false, false, false, true,  false, false, true},
    {0x093E,  false, false, false, false, false, false, false, false, true,  false, false, true},
    {0x0220,  false, false, false, false, false, false, false, false, false, false, false, false},
    {0x10041, false, false, false, false, false, false, false, false, false, false, false, false},
};
// clang-format on

TEST(CharTraits, WideClassesFollowCategories) {
    for (const WideClasses& w : kWide) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << w.cp);
        EXPECT_EQ(WCharIsDigit(w.cp), w.digit);
        EXPECT_EQ(WCharIsAlpha(w.cp), w.alpha);
        EXPECT_EQ(WCharIsAlnum(w.cp), w.alnum);
        EXPECT_EQ(WCharIsXDigit(w.cp), w.xdigit);
        EXPECT_EQ(WCharIsLower(w.cp), w.lower);
        EXPECT_EQ(WCharIsUpper(w.cp), w.upper);
        EXPECT_EQ(WCharIsPunct(w.cp), w.punct);
        EXPECT_EQ(WCharIsCntrl(w.cp), w.cntrl);
        EXPECT_EQ(WCharIsPrint(w.cp), w.print);
        EXPECT_EQ(WCharIsGraph(w.cp), w.graph);
        EXPECT_EQ(WCharIsSpace(w.cp), w.space);
        // The U+0220 and U+10041 rows expect no class at all. Later Unicode versions assign
        // U+0220, so newer category data would break its row.
        EXPECT_EQ(WCharIsAssigned(w.cp), w.assigned);
    }
}

TEST(CharTraits, WideSpaceIsExactlySeparatorsAndControls) {
    // ASSERT stops at the first wrong code point instead of printing up to 65536 failures.
    for (uint32_t c = 0; c <= 0xFFFF; ++c) {
        int cat = WCharCategory(c);
        // Category Cc brings in every control character, so form feed is a wide blank although the
        // byte version rejects it.
        bool expected = cat == kCatZs || cat == kCatZl || cat == kCatZp || cat == kCatCc;
        ASSERT_EQ(WCharIsSpace(c), expected) << std::hex << c;
        ASSERT_EQ(CharTraits<wchar_t>::IsBlank(static_cast<wchar_t>(c)), expected) << std::hex << c;
    }
}

TEST(CharTraits, CjkRanges) {
    // Many values sit on the edge of a range and pair with a neighbour in the list below: 0x2E80
    // with 0x2E7F, 0xA4CF with 0xA4D0, 0x2A6DF with 0x2A6E0.
    for (uint32_t c : {0x4E00u, 0x3041u, 0x2E80u, 0xA4CFu, 0xAC00u, 0xD7AFu, 0xF900u, 0xFE30u, 0x20000u,
                       0x2A6DFu, 0x2F800u, 0x2FA1Fu})
        EXPECT_TRUE(IsCJKChar(c)) << std::hex << c;
    for (uint32_t c : {0xE9u, 0xFF21u, 0x2E7Fu, 0xA4D0u, 0xD7B0u, 0xFE50u, 0x2A6E0u, 0x1F600u, 0xFFFFFFFFu})
        EXPECT_FALSE(IsCJKChar(c)) << std::hex << c;
}

TEST(CharTraits, ByteBlanksAreExactlyTheSix) {
    // The range goes past both ends of a byte to catch truncation: 288 cut to eight bits is 32, a
    // space, yet it must not count as blank.
    for (int c = -200; c < 300; ++c) {
        bool expected = c == 0 || c == 9 || c == 10 || c == 11 || c == 13 || c == 32;
        ASSERT_EQ(IsBlankChar(c), expected) << c;
    }
    EXPECT_FALSE(CharTraits<char>::IsBlank('\f'));
    // The byte 0xA0 is not blank, whereas the wide code point U+00A0 is.
    EXPECT_FALSE(CharTraits<char>::IsBlank(static_cast<char>(0xA0)));
    EXPECT_TRUE(CharTraits<char>::IsBlank('\0'));
}

TEST(CharTraits, BytePredicatesForwardToCtypeAndNormalise) {
    // A byte may arrive read as signed or as unsigned, so 0xE9 is tried both as -23 and as 233.
    for (int c = -128; c < 256; ++c) {
        SCOPED_TRACE(c);
        // The C functions may return any nonzero value for true, so the result is reduced to a
        // bool before the comparison.
        EXPECT_EQ(IsAlphaChar(c), std::isalpha(c) != 0);
        EXPECT_EQ(IsAlnumChar(c), std::isalnum(c) != 0);
        EXPECT_EQ(IsXDigitChar(c), std::isxdigit(c) != 0);
        EXPECT_EQ(IsLowerChar(c), std::islower(c) != 0);
        EXPECT_EQ(IsUpperChar(c), std::isupper(c) != 0);
        EXPECT_EQ(IsPunctChar(c), std::ispunct(c) != 0);
        EXPECT_EQ(IsCntrlChar(c), std::iscntrl(c) != 0);
        EXPECT_EQ(IsPrintChar(c), std::isprint(c) != 0);
        EXPECT_EQ(IsGraphChar(c), std::isgraph(c) != 0);
        EXPECT_EQ(ToLower(c), std::tolower(c));
        EXPECT_EQ(ToUpper(c), std::toupper(c));
        EXPECT_EQ(IsDigitChar(c), c >= '0' && c <= '9');
        EXPECT_EQ(IsAsciiChar(c), c >= 0 && c < 128);
    }
    // Beyond the range <ctype.h> defines: no class, case maps pass the value through.
    for (int c : {-129, 256, 100000, -100000}) {
        EXPECT_FALSE(IsAlphaChar(c));
        EXPECT_FALSE(IsPrintChar(c));
        EXPECT_EQ(ToLower(c), c);
        EXPECT_EQ(ToUpper(c), c);
    }
}

// The folder must give tolower's result for every signed char in whatever locale is current.
void ExpectFolderMatchesTolower() {
    // Built here, after the caller has set the locale, so the check holds whether the folder reads
    // the locale when built or when called.
    ByteFolder fold;
    // A failed ASSERT returns from this helper only, so the caller still goes on to restore its
    // locale.
    for (int c = -128; c < 128; ++c)
        ASSERT_EQ(fold(static_cast<char>(c)), std::tolower(c)) << c;
}

TEST(CharTraits, ByteFolderEqualsTolower) {
    ExpectFolderMatchesTolower();
    EXPECT_EQ(ByteFolder()('Q'), 'q');
    // 0xE9 as a signed byte is 233 - 256 = -23, and neither folding nor Key may turn it positive
    // here.
    EXPECT_EQ(ByteFolder::Key(ByteFolder()(static_cast<char>(0xE9))), -23);

    const char* old = std::setlocale(LC_CTYPE, nullptr);
    // Copied because a later setlocale call may overwrite the string that the query returned.
    std::string saved = old ? old : "C";
    for (const char* name : {"C.UTF-8", "de_DE.ISO-8859-1", "de_DE.iso88591", "en_US.ISO-8859-1"}) {
        // Locale names vary between systems and a missing one is passed over, so with none
        // installed only the starting locale is tested.
        if (!std::setlocale(LC_CTYPE, name)) continue;
        SCOPED_TRACE(name);
        ExpectFolderMatchesTolower();
    }
    std::setlocale(LC_CTYPE, saved.c_str());
}

TEST(CharTraits, ByteFolderFollowsThreadLocale) {
    locale_t latin = newlocale(LC_CTYPE_MASK, "de_DE.ISO-8859-1", nullptr);
    if (!latin) GTEST_SKIP() << "no ISO-8859-1 locale installed";
    // uselocale switches the calling thread only, which the setlocale test above does not cover.
    locale_t prev = uselocale(latin);
    // The argument arrives as -60 (196 - 256), but the result is 228 and not -28.
    EXPECT_EQ(ByteFolder()(static_cast<char>(0xC4)), 0xE4); // A with diaeresis
    ExpectFolderMatchesTolower();
    // The thread must leave the locale before freelocale destroys it.
    uselocale(prev);
    freelocale(latin);
    // A folder built after the switch back must not keep the Latin-1 mapping.
    EXPECT_EQ(ByteFolder()(static_cast<char>(0xC4)), std::tolower(-60));
}

TEST(CharTraits, ElementArrays) {
    EXPECT_EQ(StrLen("abc"), 3u);
    EXPECT_EQ(StrLen(nullptr), 0u);
    EXPECT_EQ(WStrLen(L"abcd"), 4u);
    EXPECT_EQ(WStrLen(nullptr), 0u);

    EXPECT_EQ(CompareChars("ab", "ac", kAllChars), -1);
    EXPECT_EQ(CompareChars("abc", "ab", kAllChars), 0); // only the shorter length is compared
    EXPECT_EQ(CompareChars("ac", "ab", 2), 1);
    // Read as signed, 0x80 would be -128 and sort below 0x7f.
    EXPECT_EQ(CompareChars("\x80", "\x7f", 1), 1); // unsigned bytes
    EXPECT_EQ(CompareChars("x", "y", 0), 0);
    EXPECT_EQ(WCompareChars(L"ab", L"ac", kAllChars), -1);
    EXPECT_EQ(WCompareChars(L"abc", L"ab", kAllChars), 0);
    const wchar_t neg[] = {static_cast<wchar_t>(-1), 0};
    EXPECT_EQ(WCompareChars(neg, L"\x01", 1), -1); // signed 32-bit units
    EXPECT_EQ(WCompareChars(L"\x01", neg, 1), 1);

    char buf[16] = "0123456789";
    // "01234" moves two places up over itself. A plain forward copy would reread elements it had
    // just written and give "0101010789".
    MoveChars(buf + 2, buf, 5); // overlapping
    EXPECT_STREQ(buf, "0101234789");
    char dst[8] = "zzzzzzz";
    EXPECT_EQ(CopyCString(dst, "abc", kAllChars), dst);
    EXPECT_STREQ(dst, "abczzzz"); // the terminator is not copied
    wchar_t wbuf[8] = L"abcdef";
    // The count comes from the source's terminator, so five units move down and the old 'f' at
    // index 5 stays.
    WMoveChars(wbuf, wbuf + 1, kAllChars);
    EXPECT_STREQ(wbuf, L"bcdeff");
    wchar_t wdst[8] = L"zzzzzzz";
    WCopyChars(wdst, L"xy", 1);
    EXPECT_STREQ(wdst, L"xzzzzzz");
}

} // namespace
