// Splitting into ranges and counting parts, over counted 8-bit and wide text. Expected parts come
// from Python's str.split, whose rules (left to right, non-overlapping, a trailing separator
// leaving an empty last part) are the same.
#include <cctype>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "string/split.h"

using namespace Zorv;
using split::Match;

namespace {

// Checks that splitting yields the right offset and length for each part, and that counting agrees
// with it. The table lists parts as text, and Expected turns them into ranges by walking the text
// and stepping over a separator after each part. The same ranges serve the exact,
// case-insensitive, 8-bit and wide calls, because neither widening nor flipping case moves a
// character. The later tests cover case folding, empty separators and a long text.
struct Case {
    // Views with explicit lengths, so a text or separator may contain NUL. Escapes stand in
    // literals of their own because a hex escape would swallow a following letter such as b.
    std::string_view text, sep;
    // Measured up to the first NUL, so a part itself cannot contain one.
    std::vector<const char*> parts; // text.split(sep) in Python
};

// clang-format off
const Case kCases[] = {
    {{"a,b,,c", 6}, {",", 1}, {"a", "b", "", "c"}},
    {{"line1\x0d" "\x0a" "line2\x0d" "\x0a" "", 14}, {"\x0d" "\x0a" "", 2}, {"line1", "line2", ""}},
    {{"abc", 3}, {",", 1}, {"abc"}},
    {{"", 0}, {",", 1}, {""}},
    {{",x", 2}, {",", 1}, {"", "x"}},
    {{"aaaa", 4}, {"aa", 2}, {"", "", ""}},
    {{"aaa", 3}, {"aa", 2}, {"", "a"}},
    {{"abab", 4}, {"ab", 2}, {"", "", ""}},
    {{"xabababy", 8}, {"aba", 3}, {"x", "baby"}},
    {{"\x0a" "\x0a" "\x0a" "", 3}, {"\x0a" "", 1}, {"", "", "", ""}},
    {{"a\x0a" "b", 3}, {"\x0a" "", 1}, {"a", "b"}},
    {{"no separator here", 17}, {"zz", 2}, {"no separator here"}},
    {{"sep", 3}, {"sep", 3}, {"", ""}},
    {{"sepsep", 6}, {"sep", 3}, {"", "", ""}},
    {{"a\x0d" "\x0a" "b\x0d" "c\x0a" "d\x0d" "\x0a" "\x0d" "\x0a" "", 12}, {"\x0d" "\x0a" "", 2}, {"a", "b\x0d" "c\x0a" "d", "", ""}},
    {{"a\x00" "b\x00" "", 4}, {"\x00" "", 1}, {"a", "b", ""}},
    {{"b,b,,,,aba,aaabbab,a,aa,abbabaaa,,baaaa", 39}, {"a", 1}, {"b,b,,,,", "b", ",", "", "", "bb", "b,", ",", "", ",", "bb", "b", "", "", ",,b", "", "", "", ""}},
    {{"aabba,,,aa,ab", 13}, {"ab", 2}, {"a", "ba,,,aa,", ""}},
    {{"b", 1}, {"ba", 2}, {"b"}},
    {{"ababb,,a,,", 10}, {",,", 2}, {"ababb", "a", ""}},
    {{"abbbb,babb,aaba,bba,b", 21}, {"ab", 2}, {"", "bbb,b", "b,a", "a,bba,b"}},
    {{",aba,a,aaabb,b,bba,,bbab", 24}, {",", 1}, {"", "aba", "a", "aaabb", "b", "bba", "", "bbab"}},
    {{"b,,babb,,ab,b", 13}, {"ab", 2}, {"b,,b", "b,,", ",b"}},
    {{"a,a,,bba,aa", 11}, {"aa", 2}, {"a,a,,bba,", ""}},
    {{"baa,,bbb,baa,abbaa,,a,baabbaabbab,", 34}, {"a,", 2}, {"ba", ",bbb,ba", "abba", ",", "baabbaabbab,"}},
    {{",bb,,bbbbb", 10}, {"ba", 2}, {",bb,,bbbbb"}},
    {{"ab,a,bbaa", 9}, {"ba", 2}, {"ab,a,b", "a"}},
    {{",,,bab,,,abb,,,bb", 17}, {"ab", 2}, {",,,b", ",,,", "b,,,bb"}},
    {{"b,a,ab,bb,bbb,,,bb", 18}, {"ab", 2}, {"b,a,", ",bb,bbb,,,bb"}},
    {{",bba,bbb,a,aabbb,a,,,b", 22}, {"a", 1}, {",bb", ",bbb,", ",", "", "bbb,", ",,,b"}},
};
// clang-format on

std::vector<TextRange> Expected(const Case& c) {
    std::vector<TextRange> r;
    uint64_t off = 0;
    for (const char* p : c.parts) {
        uint64_t len = std::char_traits<char>::length(p);
        r.push_back({off, len});
        // Steps over the part and one separator. For "a,b,,c" the offsets become 0, 2, 4 and 5,
        // with an empty part at 4.
        off += len + c.sep.size();
    }
    return r;
}

std::wstring Widen(std::string_view s) {
    std::wstring w;
    // Goes through unsigned char so that a high byte does not become a negative unit, and adds one
    // unit per byte, which keeps offsets equal in both widths.
    for (char c : s)
        w += static_cast<wchar_t>(static_cast<unsigned char>(c));
    return w;
}

TEST(SplitRanges, AgreesWithPythonSplit) {
    std::vector<TextRange> out{{9, 9}}; // stale content must go
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << "\" at \"" << c.sep << '"');
        const std::vector<TextRange> want = Expected(c);
        // The return value tells whether the text was divided. "abc" at "," returns false but
        // still fills out with the single range {0, 3}.
        EXPECT_EQ(split::Ranges(c.text.data(), c.text.size(), c.sep.data(), c.sep.size(), Match::kExact, out),
                  want.size() > 1);
        EXPECT_EQ(out, want);
        // Counts parts, not separators, so a text without a separator gives 1.
        EXPECT_EQ(split::Count(c.text.data(), c.text.size(), c.sep.data(), c.sep.size(), Match::kExact),
                  want.size());

        const std::wstring wt = Widen(c.text), ws = Widen(c.sep);
        EXPECT_EQ(split::Ranges(wt.data(), wt.size(), ws.data(), ws.size(), Match::kExact, out),
                  want.size() > 1);
        EXPECT_EQ(out, want);
        EXPECT_EQ(split::Count(wt.data(), wt.size(), ws.data(), ws.size(), Match::kExact), want.size());
    }
}

// The texts above are lower case: flipping the case of letters on both sides must leave the
// case-insensitive split where the exact one was.
TEST(SplitRanges, NoCaseFindsTheSameRangesInAnyCase) {
    std::mt19937 rng(3);
    // Raises about half of the characters. Commas, digits and line breaks come back from toupper
    // unchanged, and the length stays the same.
    auto flip = [&](std::string_view s) {
        std::string r(s);
        for (char& ch : r)
            if (rng() % 2) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        return r;
    };
    std::vector<TextRange> out;
    for (const Case& c : kCases) {
        // Text and separator are flipped independently, so several rounds make it likely that
        // their cases differ at a real match.
        for (int round = 0; round < 4; ++round) {
            const std::string t = flip(c.text), s = flip(c.sep);
            SCOPED_TRACE(testing::Message() << '"' << t << "\" at \"" << s << '"');
            // Built from the unflipped row, since the ranges depend on lengths and not on case.
            const std::vector<TextRange> want = Expected(c);
            split::Ranges(t.data(), t.size(), s.data(), s.size(), Match::kNoCase, out);
            EXPECT_EQ(out, want);
            EXPECT_EQ(split::Count(t.data(), t.size(), s.data(), s.size(), Match::kNoCase), want.size());
            const std::wstring wt = Widen(t), ws = Widen(s);
            split::Ranges(wt.data(), wt.size(), ws.data(), ws.size(), Match::kNoCase, out);
            EXPECT_EQ(out, want);
            EXPECT_EQ(split::Count(wt.data(), wt.size(), ws.data(), ws.size(), Match::kNoCase), want.size());
        }
    }
    std::string_view t = "oneXtwoxthree";
    EXPECT_TRUE(split::Ranges(t.data(), t.size(), "x", 1, Match::kNoCase, out));
    // Both X at 3 and x at 7 separate here, which leaves parts of 3, 3 and 5 characters.
    EXPECT_EQ(out, (std::vector<TextRange>{{0, 3}, {4, 3}, {8, 5}}));
    EXPECT_TRUE(split::Ranges(t.data(), t.size(), "x", 1, Match::kExact, out));
    // The exact split ignores the X at 3, so the first part runs up to 7.
    EXPECT_EQ(out, (std::vector<TextRange>{{0, 7}, {8, 5}}));
    // Wide folding is Unicode's: the Kelvin sign separates like 'k'.
    std::wstring w = L"a\u212Ab";
    // The separator is a capital K, so the match needs the sign and the letter to fold to the same
    // character.
    split::Ranges(w.data(), w.size(), L"K", 1, Match::kNoCase, out);
    EXPECT_EQ(out, (std::vector<TextRange>{{0, 1}, {2, 1}}));
}

// An empty separator never divides: the call returns false and gives one range over the whole
// text, even when the text is empty and the range is {0, 0}. It does not split into single
// characters, and the count is 1.
TEST(SplitRanges, EmptySeparatorGivesTheWholeText) {
    std::vector<TextRange> out;
    EXPECT_FALSE(split::Ranges("abc", 3, "", 0, Match::kExact, out));
    EXPECT_EQ(out, (std::vector<TextRange>{{0, 3}}));
    EXPECT_FALSE(split::Ranges(L"abc", 3, L"", 0, Match::kNoCase, out));
    EXPECT_EQ(out, (std::vector<TextRange>{{0, 3}}));
    EXPECT_FALSE(split::Ranges("", 0, "", 0, Match::kExact, out));
    EXPECT_EQ(out, (std::vector<TextRange>{{0, 0}}));
    EXPECT_EQ(split::Count("abc", 3, "", 0, Match::kExact), 1u);
    EXPECT_EQ(split::Count(L"abc", 3, L"", 0, Match::kNoCase), 1u);
}

TEST(SplitRanges, ManyLines) {
    // Long enough for the fast scans, with the separator in the last possible place.
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += "line " + std::to_string(i) + "\r\n";
    std::vector<TextRange> out;
    EXPECT_TRUE(split::Ranges(text.data(), text.size(), "\r\n", 2, Match::kExact, out));
    // Each of the 20000 lines ends in a separator, so an empty part follows the last one.
    ASSERT_EQ(out.size(), 20001u);
    EXPECT_EQ(out[12345].offset, text.find("line 12345"));
    // Five characters of "line " and five digits; the line break is not part of the range.
    EXPECT_EQ(out[12345].length, 10u);
    // The empty last part starts at the end of the text, one past the last character.
    EXPECT_EQ(out.back(), (TextRange{text.size(), 0}));
    EXPECT_EQ(split::Count(text.data(), text.size(), "\n", 1, Match::kExact), 20001u);
    // Here the separator opens the text, so the extra part is the empty one in front and the total
    // is again 20001.
    EXPECT_EQ(split::Count(text.data(), text.size(), "LINE", 4, Match::kNoCase), 20001u);
    // Repeats the counts on wide text, with the exact line break and the mixed-case word.
    std::wstring w = Widen(text);
    EXPECT_EQ(split::Count(w.data(), w.size(), L"\r\n", 2, Match::kExact), 20001u);
    EXPECT_EQ(split::Count(w.data(), w.size(), L"LiNe", 4, Match::kNoCase), 20001u);
}

} // namespace
