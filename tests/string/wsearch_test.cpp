// Wide split, end/start tests, case-insensitive set searches, trimmed views and Concat.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "string/split.h"
#include "string/stringEx.h"
#include "support/strings.h"

using namespace Zorv;

namespace {

using Ranges = std::vector<TextRange>;
using ZorvTest::ToEx;
using ZorvTest::ToStd;

TEST(WideSplit, TableOfCases) {
    // Each range is an offset and a length in text; more tells whether a delimiter was found, and
    // so whether there is more than one part.
    struct Case {
        const wchar_t* text;
        const wchar_t* delim;
        Ranges ranges;
        bool more;
    };
    // In the first row the delimiters sit at 1 and 4, so the parts start at 0, 3 and 6, and the
    // delimiter at the end leaves an empty last part. In "aaaa" the matches do not overlap: they
    // are taken at 0 and 2, which leaves three empty parts.
    const Case cases[] = {
        {L"a\r\nb\r\n", L"\r\n", {{0, 1}, {3, 1}, {6, 0}}, true},
        {L"abc", L"\r\n", {{0, 3}}, false},
        {L"", L"\r\n", {{0, 0}}, false},
        {L"a,b,,c", L",", {{0, 1}, {2, 1}, {4, 0}, {5, 1}}, true},
        {L",x", L",", {{0, 0}, {1, 1}}, true},
        {L"aaaa", L"aa", {{0, 0}, {2, 0}, {4, 0}}, true},
        {L"abc", L"", {{0, 3}}, false}, // an empty delimiter: the whole text is one part
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        // The list starts with stale ranges to show that SplitRanges replaces its contents instead
        // of appending to them.
        Ranges out = {{7, 7}, {8, 8}};
        EXPECT_EQ(c.more, ToEx(c.text).SplitRanges(out, ToEx(c.delim)));
        EXPECT_EQ(c.ranges, out);
    }
}

// The ranges are the parts of std::wstring splitting: random texts over a small alphabet.
TEST(WideSplit, RangesCoverThePartsInOrder) {
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    std::mt19937 rng(5);
    for (int iter = 0; iter < 2000; ++iter) {
        std::wstring text, delim;
        // The delimiter has at least one unit. With an empty one, find below would return start
        // again and again and the loop would not end.
        const int n = static_cast<int>(rng() % 20), m = 1 + static_cast<int>(rng() % 3);
        // Three letters are few enough that short delimiters often occur in the text, also side by
        // side and at its ends.
        for (int i = 0; i < n; ++i)
            text += L"ab\u00E9"[rng() % 3];
        for (int i = 0; i < m; ++i)
            delim += L"ab\u00E9"[rng() % 3];
        std::vector<std::wstring> parts;
        for (size_t start = 0;;) {
            const size_t q = text.find(delim, start);
            parts.push_back(text.substr(start, q == std::wstring::npos ? std::wstring::npos : q - start));
            if (q == std::wstring::npos) break;
            // The search goes on behind the whole delimiter, so matches cannot overlap, the same
            // rule as in the table above.
            start = q + delim.size();
        }
        Ranges out;
        EXPECT_EQ(parts.size() > 1, ToEx(text).SplitRanges(out, ToEx(delim)));
        // This has to stop the test on a mismatch, because the loop below indexes out by the size
        // of parts.
        ASSERT_EQ(parts.size(), out.size());
        for (size_t i = 0; i < parts.size(); ++i)
            EXPECT_EQ(parts[i], text.substr(out[i].offset, out[i].length));
    }
}

TEST(WideTests, EndsAndStarts) {
    const wstringEx s(L"abcDEF");
    EXPECT_TRUE(s.EndsWith(wstringEx(L"DEF")));
    EXPECT_FALSE(s.EndsWith(wstringEx(L"def")));
    EXPECT_TRUE(s.EndsWith(wstringEx()));
    // A tail longer than the text is no match, even when the text is the end of that tail.
    EXPECT_FALSE(wstringEx(L"bc").EndsWith(wstringEx(L"abc")));
    EXPECT_FALSE(wstringEx().EndsWith(wstringEx(L"x")));
    EXPECT_TRUE(wstringEx(L"abcdef").StartsWithNoCase(wstringEx(L"ABC")));
    EXPECT_TRUE(s.EndsWithNoCase(wstringEx(L"def")));
    EXPECT_TRUE(s.StartsWithNoCase(wstringEx()));
    EXPECT_TRUE(s.EndsWithNoCase(wstringEx()));
    EXPECT_FALSE(wstringEx(L"ab").StartsWithNoCase(wstringEx(L"abc")));
    EXPECT_FALSE(s.StartsWithNoCase(wstringEx(L"abd")));
    // Case folding reaches beyond ASCII: U+00C4 matches U+00E4.
    EXPECT_TRUE(wstringEx(L"\u00C4rger").StartsWithNoCase(wstringEx(L"\u00E4R")));
    EXPECT_TRUE(wstringEx(L"gro\u00DF").EndsWithNoCase(wstringEx(L"O\u00DF")));
    // A view of the very part compared is equal without reading it.
    EXPECT_TRUE(s.EndsWith(wstringEx::SubRef(s, 3)));
    EXPECT_TRUE(s.StartsWithNoCase(wstringEx::SubRef(s, 0, 2)));
    EXPECT_TRUE(s.EndsWithNoCase(wstringEx::SubRef(s, 4)));
}

TEST(WideSets, FindLastOfNoCase) {
    const wstringEx s(L"abqd");
    EXPECT_EQ(2u, s.FindLastOfNoCase(wstringEx(L"Q"), npos));
    // The second argument is the last index looked at, so from 1 the 'q' at 2 is out of reach. A
    // start past the end, such as 99 below, begins at the last unit.
    EXPECT_EQ(npos, s.FindLastOfNoCase(wstringEx(L"Q"), 1));
    EXPECT_EQ(0u, s.FindLastOfNoCase(wstringEx(L"AQ"), 1));
    EXPECT_EQ(3u, s.FindLastOfNoCase(wstringEx(L"DA"), 99));
    EXPECT_EQ(npos, wstringEx().FindLastOfNoCase(wstringEx(L"a"), npos));
    EXPECT_EQ(npos, s.FindLastOfNoCase(wstringEx(), npos));
    // Without a start index the search begins at the end. Capital sigma U+03A3 in the text matches
    // small sigma U+03C3 in the set.
    EXPECT_EQ(1u, wstringEx(L"x\u03A3y").FindLastOfNoCase(wstringEx(L"\u03C3")));
}

TEST(WideSets, FindFirstNotOfNoCase) {
    EXPECT_EQ(2u, wstringEx(L"  x").FindFirstNotOfNoCase(wstringEx(L" "), 0));
    EXPECT_EQ(2u, wstringEx(L"  x").FindFirstNotOfNoCase(wstringEx(L" "), 2));
    EXPECT_EQ(npos, wstringEx(L"   ").FindFirstNotOfNoCase(wstringEx(L" "), 0));
    // A start equal to the length leaves nothing to look at, so the result is npos.
    EXPECT_EQ(npos, wstringEx(L"  x").FindFirstNotOfNoCase(wstringEx(L" "), 3));
    // No unit is in an empty set, so the start index itself is the answer.
    EXPECT_EQ(1u, wstringEx(L"  x").FindFirstNotOfNoCase(wstringEx(), 1));
    EXPECT_EQ(3u, wstringEx(L"aAbc").FindFirstNotOfNoCase(wstringEx(L"AB"), 0));
}

TEST(WideTrims, Views) {
    const wstringEx s(L"ab \t\n");
    const wstringEx r = s.TrimRightRef();
    EXPECT_EQ(L"ab", ToStd(r));
    EXPECT_TRUE(r.IsBorrowed());
    // The view shares the text's buffer and copies nothing, so s has to outlive r; the capacity
    // then holds the borrowed mark instead of a size.
    EXPECT_EQ(s.CStr(), r.CStr());
    EXPECT_EQ(wstringEx::kBorrowedMark, r.Capacity());
    // The temporary text lives until the end of the full expression, so its view can still be read
    // here.
    EXPECT_EQ(L"ab", ToStd(wstringEx(L"ab\f\u00A0\u3000\u2028").TrimRightRef()));
    EXPECT_EQ(0u, wstringEx(L" \t").TrimRightRef().Length());
    // A spacing combining mark is part of its letter and stays.
    EXPECT_EQ(L"\u0915\u093E", ToStd(wstringEx(L"\u0915\u093E ").TrimRightRef()));

    const wstringEx t(L" \u00A0x y ");
    const wstringEx l = t.TrimLeftRef();
    EXPECT_EQ(L"x y ", ToStd(l));
    // The two leading spaces, one of them a no-break space, are skipped by moving the pointer; the
    // space inside and the one at the end stay.
    EXPECT_EQ(t.CStr() + 2, l.CStr());
    EXPECT_TRUE(l.IsBorrowed());
    // The temporary is gone after this statement. Reading e stays valid because an all-blank text
    // gives a view with a null pointer and length 0, not one into the freed text.
    const wstringEx e = wstringEx(L"   ").TrimLeftRef();
    EXPECT_EQ(0u, e.Length());
    EXPECT_EQ(nullptr, e.Data());
    EXPECT_EQ(nullptr, wstringEx().TrimLeftRef().Data());
}

TEST(WideConcat, HeadAndTail) {
    const wstringEx c = wstringEx::Concat(L"/sem.", wstringEx(L"name"));
    EXPECT_EQ(L"/sem.name", ToStd(c));
    // The joined text is terminated right behind its length, so it can be passed on as a C string.
    EXPECT_EQ(L'\0', c.CStr()[c.Length()]);
    // A null head counts as empty, and so does an empty tail below.
    EXPECT_EQ(L"tail", ToStd(wstringEx::Concat(nullptr, wstringEx(L"tail"))));
    EXPECT_EQ(L"head", ToStd(wstringEx::Concat(L"head", wstringEx())));
}

} // namespace
