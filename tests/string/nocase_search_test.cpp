// Case-insensitive comparison and search over counted text (the engine under the NoCase members).
#include <cctype>
#include <clocale>
#include <cstring>
#include <cwchar>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "string/nocase.h"
#include "unicode/unicode_props.h"

using namespace Zorv;

namespace {

size_t Find(const std::string& t, const std::string& p, size_t start) {
    return nocase::Find(t.data(), t.size(), p.data(), p.size(), start);
}
size_t RFind(const std::string& t, const std::string& p, size_t last) {
    return nocase::RFind(t.data(), t.size(), p.data(), p.size(), last);
}
size_t WFind(const std::wstring& t, const std::wstring& p, size_t start) {
    return nocase::Find(t.data(), t.size(), p.data(), p.size(), start);
}
int Cmp(const std::string& a, const std::string& b) {
    return nocase::Compare(a.data(), a.size(), b.data(), b.size());
}

TEST(NoCaseSearch, Compare) {
    EXPECT_EQ(Cmp("abc", "ABD"), -1);
    EXPECT_EQ(Cmp("ABC", "ab"), 1);
    EXPECT_EQ(Cmp("ab", "ABC"), -1);
    EXPECT_EQ(Cmp("", ""), 0);
    EXPECT_EQ(Cmp("Hello", "hELLO"), 0);
    EXPECT_EQ(Cmp("\xE9", "a"), -1); // 0xE9 counts as negative whatever the locale folds it to
    EXPECT_EQ(Cmp("a", "\xE9"), 1);
    EXPECT_EQ(Cmp(std::string("a\0b", 3), std::string("A\0B", 3)), 0); // counted, not terminated
    // The same text address: only the lengths decide, the text is not read.
    const char* text = "abcde";
    EXPECT_EQ(nocase::Compare(text, 3, text, 5), -1);
    EXPECT_EQ(nocase::Compare(text, 5, text, 3), 1);
    EXPECT_EQ(nocase::Compare(text, 4, text, 4), 0);
    const wchar_t* wa = L"\u00c4rger";
    const wchar_t* wb = L"\u00e4RGER";
    EXPECT_EQ(nocase::Compare(wa, 5, wb, 5), 0);
    // Wide folded units compare as signed 32-bit values.
    const wchar_t neg[] = {static_cast<wchar_t>(-5)};
    EXPECT_EQ(nocase::Compare(neg, 1, L"a", 1), -1);
}

TEST(NoCaseSearch, ForwardAndBackward) {
    EXPECT_EQ(Find("Hello World", "WORLD", 0), 6u);
    EXPECT_EQ(Find("Hello World", "WORLD", 7), npos);
    EXPECT_EQ(Find("Hello World", "", 4), 4u);
    EXPECT_EQ(Find("Hello World", "d", 11), npos);
    EXPECT_EQ(Find("Hello World", "", 11), npos);
    EXPECT_EQ(Find("", "", 0), npos);
    EXPECT_EQ(Find("abc", "ABCD", 0), npos);

    EXPECT_EQ(RFind("abcabc", "ABC", 4), 0u); // the match at 3 would end beyond 4
    EXPECT_EQ(RFind("abcabc", "ABC", 5), 3u);
    EXPECT_EQ(RFind("abcabc", "ABC", npos), 3u);
    EXPECT_EQ(RFind("abcabc", "ABC", 1), npos);
    EXPECT_EQ(RFind("abcabc", "", 2), 2u);
    EXPECT_EQ(RFind("abcabc", "", npos), 5u);
    EXPECT_EQ(RFind("", "", npos), npos);
    EXPECT_EQ(RFind("", "a", npos), npos);
    EXPECT_EQ(RFind("ab", "xab", npos), npos);

    EXPECT_EQ(WFind(L"der \u00e4rger", L"\u00c4RGER", 0), 4u);
    // Above U+FFFF nothing folds: U+10041 does not match U+10061.
    EXPECT_EQ(WFind(L"x\U00010061y", L"\U00010041", 0), npos);
    EXPECT_EQ(WFind(L"x\U00010041y", L"\U00010041", 0), 1u);
    // Several capitals share one lower case: dotted I, Kelvin sign.
    EXPECT_EQ(WFind(L"ab\u0130c", L"I", 0), 2u);   // U+0130 and 'I' both lower to 'i'
    EXPECT_EQ(WFind(L"ab\u0131c", L"I", 0), npos); // dotless i is its own lower case
    EXPECT_EQ(WFind(L"2 \u212A", L"k", 0), 2u);    // Kelvin sign lowers to 'k'
}

TEST(NoCaseSearch, CharacterSearches) {
    EXPECT_EQ(nocase::FindChar("hello", 5, 'L', 0), 2u);
    EXPECT_EQ(nocase::FindChar("hello", 5, 'L', 4), npos);
    EXPECT_EQ(nocase::FindChar("hello", 5, 'L', 5), npos);
    EXPECT_EQ(nocase::RFindChar("hello", 5, 'L', npos), 3u);
    EXPECT_EQ(nocase::RFindChar("hello", 5, 'L', 2), 2u);
    EXPECT_EQ(nocase::RFindChar("hello", 5, 'L', 1), npos);
    EXPECT_EQ(nocase::RFindChar("", 0, 'L', npos), npos);
    EXPECT_EQ(nocase::FindChar("h\xC9llo", 5, 0x1C9, 0), 1u); // only the low byte counts
    EXPECT_EQ(nocase::FindChar(L"a\u212Ab", 3, 'K', 0), 1u);  // Kelvin sign lowers to 'k'
    EXPECT_EQ(nocase::RFindChar(L"\u0130xi", 3, 'I', npos), 2u);
}

TEST(NoCaseSearch, SetSearches) {
    const char* s = "path/To/File";
    EXPECT_EQ(nocase::FindFirstOf(s, 12, "T/", 2, 5), 5u);
    EXPECT_EQ(nocase::FindFirstOf(s, 12, "T/", 2, 6), 7u);
    EXPECT_EQ(nocase::FindFirstOf(s, 12, "t/", 2, 0), 2u);
    EXPECT_EQ(nocase::FindFirstOf(s, 12, "", 0, 0), npos);
    EXPECT_EQ(nocase::FindFirstOf(s, 12, "/", 1, 12), npos);
    const char* ten = "abcdefghXj";
    for (size_t off = 0; off <= 8; ++off)
        EXPECT_EQ(nocase::FindFirstOf(ten, 10, "xyz", 3, off), 8u) << off;
    EXPECT_EQ(nocase::FindFirstOf(ten, 10, "xyz", 3, 9), npos);

    EXPECT_EQ(nocase::FindFirstOf(L"ABC\u212A", 4, L"k", 1, 0), 3u);
    EXPECT_EQ(nocase::FindLastNotOf(L"abc  ", 5, L" ", 1, npos), 2u);
    EXPECT_EQ(nocase::FindLastNotOf(L"   ", 3, L" ", 1, npos), npos);
    EXPECT_EQ(nocase::FindLastNotOf(L"aBc", 3, L"C", 1, npos), 1u);
    EXPECT_EQ(nocase::FindLastNotOf(L"aBc", 3, L"", 0, 1), 1u);
    EXPECT_EQ(nocase::FindLastNotOf(L"", 0, L"", 0, npos), npos);
}

// Reference searches straight from the rules: every start, both sides folded element by element.
size_t NaiveFind8(const char* t, size_t n, const char* p, size_t m, size_t start) {
    if (start >= n) return npos;
    if (m == 0) return start;
    for (size_t i = start; i + m <= n; ++i) {
        size_t j = 0;
        while (j < m && std::tolower(static_cast<signed char>(t[i + j])) ==
                            std::tolower(static_cast<signed char>(p[j])))
            ++j;
        if (j == m) return i;
    }
    return npos;
}
size_t NaiveFindW(const wchar_t* t, size_t n, const wchar_t* p, size_t m, size_t start) {
    if (start >= n) return npos;
    if (m == 0) return start;
    for (size_t i = start; i + m <= n; ++i) {
        size_t j = 0;
        while (j < m && WCharToLower(t[i + j]) == WCharToLower(p[j]))
            ++j;
        if (j == m) return i;
    }
    return npos;
}

// The fast scan must give exactly the plain scan's answers, including windows that end exactly at
// the text's end (the text lives in a block of its exact size, so an over-read trips ASan).
void FastScanAgrees8() {
    std::mt19937 rng(1234);
    const char alphabet[] = {'a', 'A', 'b', 'B', 'c', 'x', '\xC4', '\xE4', '\0', 'K', 'k'};
    for (int round = 0; round < 3000; ++round) {
        size_t n = rng() % 300;
        std::unique_ptr<char[]> t(new char[n ? n : 1]);
        for (size_t i = 0; i < n; ++i)
            t[i] = alphabet[rng() % (round % 2 ? 3 : sizeof alphabet)];
        size_t m = rng() % 6;
        std::string p;
        if (n && m && rng() % 2) { // often take the pattern from the text, near its end
            size_t at = n - std::min(n, m + rng() % 3);
            p.assign(t.get() + at, std::min(m, n - at));
            for (char& c : p)
                if (rng() % 2) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        } else {
            for (size_t j = 0; j < m; ++j)
                p += alphabet[rng() % sizeof alphabet];
        }
        size_t start = rng() % 4 == 0 ? rng() % (n + 2) : 0;
        ASSERT_EQ(nocase::Find(t.get(), n, p.data(), p.size(), start),
                  NaiveFind8(t.get(), n, p.data(), p.size(), start))
            << "round " << round;
    }
}

TEST(NoCaseSearch, FastScanAgreesWithPlainScan8) {
    FastScanAgrees8();
    // In a single-byte locale the upper half folds too (0xC4 and 0xE4 become one class).
    std::string saved = std::setlocale(LC_CTYPE, nullptr);
    for (const char* name : {"de_DE.ISO-8859-1", "en_US.ISO-8859-1", "C.UTF-8"}) {
        if (!std::setlocale(LC_CTYPE, name)) continue;
        SCOPED_TRACE(name);
        FastScanAgrees8();
    }
    std::setlocale(LC_CTYPE, saved.c_str());
}

TEST(NoCaseSearch, FastScanAgreesWithPlainScanWide) {
    std::mt19937 rng(99);
    const wchar_t alphabet[] = {L'i',  L'I',   0x130,   0x131,   L'k',
                                L'K',  0x212A, 0x10041, 0x10061, static_cast<wchar_t>(-1),
                                0x1C4, 0x1C5,  0x1C6,   L'a',    0};
    for (int round = 0; round < 3000; ++round) {
        size_t n = rng() % 200;
        std::unique_ptr<wchar_t[]> t(new wchar_t[n ? n : 1]);
        for (size_t i = 0; i < n; ++i)
            t[i] = alphabet[rng() % (round % 2 ? 4 : sizeof alphabet / sizeof *alphabet)];
        size_t m = rng() % 5;
        std::wstring p;
        if (n && m && rng() % 2) {
            size_t at = n - std::min(n, m + rng() % 3);
            p.assign(t.get() + at, std::min(m, n - at));
            for (wchar_t& c : p)
                if (rng() % 2) c = static_cast<wchar_t>(WCharToUpper(c));
        } else {
            for (size_t j = 0; j < m; ++j)
                p += alphabet[rng() % (sizeof alphabet / sizeof *alphabet)];
        }
        size_t start = rng() % 4 == 0 ? rng() % (n + 2) : 0;
        ASSERT_EQ(nocase::Find(t.get(), n, p.data(), p.size(), start),
                  NaiveFindW(t.get(), n, p.data(), p.size(), start))
            << "round " << round;
    }
}

TEST(NoCaseSearch, LongPatternsAndTexts) {
    std::string text(100000, 'a');
    std::string pat(500, 'A');
    pat.back() = 'B';
    text.replace(text.size() - 500, 500, std::string(499, 'a') + "b");
    EXPECT_EQ(Find(text, pat, 0), text.size() - 500);
    EXPECT_EQ(Find(text, pat, text.size() - 499), npos);

    std::wstring wtext(5000, L'\u00e9');
    std::wstring wpat(100, L'\u00c9');
    wtext += wpat;
    EXPECT_EQ(WFind(wtext, wpat, 0), 0u);
    EXPECT_EQ(WFind(wtext, wpat + L"x", 0), npos);
}

} // namespace
