// The NoCase, split, trim, first/last character, prefix and AppendBytes members of stringEx and
// wstringEx: the rules that live in the members themselves (views, sharing, aliasing, clipping).
#include <vector>

#include <gtest/gtest.h>

#include "string/split.h"
#include "string/stringEx.h"
#include "string/trim.h"

using namespace Zorv;

namespace {

TEST(NoCaseMembers, CompareAndEquality) {
    // Letters are compared after folding, so 'c' against 'D' decides; in the next check the common
    // part is equal and the longer text is the greater one.
    EXPECT_EQ(stringEx("abc").CompareNoCase(stringEx("ABD")), -1);
    EXPECT_EQ(stringEx("ABC").CompareNoCase(stringEx("ab")), 1);
    EXPECT_EQ(stringEx().CompareNoCase(stringEx("")), 0);
    EXPECT_TRUE(stringEx("Hello").EqualsNoCase(stringEx("hELLO")));
    EXPECT_FALSE(stringEx("Hello").EqualsNoCase(stringEx("hELL")));
    // 0xE9 sorts below 'a', as it does in a signed char comparison: -23 against 97.
    EXPECT_EQ(stringEx("\xE9").CompareNoCase(stringEx("a")), -1);
    EXPECT_TRUE(wstringEx(L"\u00c4RGER").EqualsNoCase(wstringEx(L"\u00e4rger")));
    // These two code points have the same low 16 bits as 'A' and 'a'. Folding must look at the
    // whole value, or they would wrongly match.
    EXPECT_FALSE(wstringEx(L"\U00010041").EqualsNoCase(wstringEx(L"\U00010061")));

    // Two views of one text: lengths decide, the text is not read.
    const char* text = "abcde";
    EXPECT_EQ(stringEx::WrapMemory(text, 3).CompareNoCase(stringEx::WrapMemory(text, 5)), -1);

    stringEx s("xxHELLOyy");
    EXPECT_EQ(s.CompareRangeNoCase(2, 5, stringEx("hello")), 0);
    // A count that runs past the end is clipped, so npos means the rest of the text.
    EXPECT_EQ(s.CompareRangeNoCase(2, npos, stringEx("helloYY")), 0);
    // Four characters give "HELL", a prefix of the argument, and the shorter side is the smaller
    // one.
    EXPECT_EQ(s.CompareRangeNoCase(2, 4, stringEx("hello")), -1);
    // Offset 9 is the length itself, which is still valid and selects an empty range.
    EXPECT_EQ(s.CompareRangeNoCase(9, 1, stringEx("")), 0);
    EXPECT_EQ(s.CompareRangeNoCase(50, 1, stringEx("a")), -1); // a bad offset compares as empty
}

TEST(NoCaseMembers, Searches) {
    stringEx hw("Hello World");
    EXPECT_EQ(hw.FindNoCase(stringEx("WORLD")), 6u);
    EXPECT_EQ(hw.FindNoCase(stringEx("WORLD"), 7), npos);
    // An empty needle matches at the start offset, but not in an empty text, where the result is
    // npos.
    EXPECT_EQ(hw.FindNoCase(stringEx(), 4), 4u);
    EXPECT_EQ(hw.FindNoCase(stringEx("d"), 11), npos);
    EXPECT_EQ(stringEx().FindNoCase(stringEx()), npos);
    // The last argument limits where the match may end, not where it may start. The match at 3
    // covers 3 to 5, so a limit of 4 rules it out and 0 is returned; std::string::rfind would give
    // 3 here.
    EXPECT_EQ(stringEx("abcabc").RFindNoCase(stringEx("ABC"), 4), 0u);
    EXPECT_EQ(stringEx("abcabc").RFindNoCase(stringEx("ABC"), 5), 3u);
    EXPECT_EQ(stringEx("abcabc").RFindNoCase(stringEx("ABC")), 3u);
    EXPECT_EQ(stringEx("hello").FindCharNoCase('L'), 2u);
    EXPECT_EQ(stringEx("hello").RFindCharNoCase('L'), 3u);
    EXPECT_EQ(stringEx("path/To/File").FindFirstOfNoCase(stringEx("T/"), 5), 5u);
    // From 6 on, the 'T' at 5 is already behind, so the next hit is the slash at 7.
    EXPECT_EQ(stringEx("path/To/File").FindFirstOfNoCase(stringEx("T/"), 6), 7u);
    EXPECT_EQ(stringEx("path/To/File").FindFirstOfNoCase(stringEx()), npos);

    EXPECT_EQ(wstringEx(L"der \u00e4rger").FindNoCase(wstringEx(L"\u00c4RGER")), 4u);
    EXPECT_EQ(wstringEx(L"abc  ").FindLastNotOfNoCase(wstringEx(L" ")), 2u);
    EXPECT_EQ(wstringEx(L"   ").FindLastNotOfNoCase(wstringEx(L" ")), npos);
    EXPECT_EQ(wstringEx(L"hello").FindCharNoCase('L'), 2u);
    // The limit is included: 'l' stands at 2 and 3, and with 2 the search returns 2.
    EXPECT_EQ(wstringEx(L"hello").RFindCharNoCase('L', 2), 2u);
    EXPECT_EQ(wstringEx(L"xA").FindFirstOfNoCase(wstringEx(L"a")), 1u);
    EXPECT_EQ(wstringEx(L"aXa").RFindNoCase(wstringEx(L"x")), 1u);
    EXPECT_EQ(wstringEx(L"a").CompareRangeNoCase(0, 1, wstringEx(L"A")), 0);

    // A view is searched by its length: the text behind it is not part of it.
    const char buf[] = "abcXYZ";
    EXPECT_EQ(stringEx::WrapMemory(buf, 3).FindNoCase(stringEx("cx")), npos);
    EXPECT_EQ(stringEx::WrapMemory(buf, 4).FindNoCase(stringEx("cx")), 2u);
}

TEST(SplitMembers, RangesAndCounts) {
    // Starts with a stale entry to show that SplitRanges replaces the contents of the vector and
    // does not add to them.
    std::vector<TextRange> out{{1, 1}};
    EXPECT_TRUE(stringEx("a,b,,c").SplitRanges(out, stringEx(",")));
    // Each range is an offset and a length. Two separators in a row give an empty part, here {4,
    // 0}.
    EXPECT_EQ(out, (std::vector<TextRange>{{0, 1}, {2, 1}, {4, 0}, {5, 1}}));
    EXPECT_EQ(stringEx("a,b,,c").CountParts(stringEx(",")), 4u);
    // The separator is matched as a whole and not as a set of characters, so the second part
    // starts at 5 + 2 = 7. A separator at the end leaves one last empty part at 14.
    EXPECT_TRUE(
        stringEx("line1\r\nline2\r\n").SplitRanges(out, byteEx(reinterpret_cast<const uint8*>("\r\n"), 2)));
    EXPECT_EQ(out, (std::vector<TextRange>{{0, 5}, {7, 5}, {14, 0}}));
    EXPECT_EQ(stringEx("line1\r\nline2\r\n").CountParts(byteEx(reinterpret_cast<const uint8*>("\r\n"), 2)),
              3u);
    // False means that no separator was found; the vector still receives one range covering the
    // whole text, even for an empty text or an empty separator.
    EXPECT_FALSE(stringEx("abc").SplitRanges(out, stringEx(",")));
    EXPECT_EQ(out, (std::vector<TextRange>{{0, 3}}));
    EXPECT_FALSE(stringEx().SplitRanges(out, stringEx(",")));
    EXPECT_EQ(out, (std::vector<TextRange>{{0, 0}}));
    EXPECT_FALSE(stringEx("abc").SplitRanges(out, stringEx()));
    EXPECT_EQ(out, (std::vector<TextRange>{{0, 3}}));
    EXPECT_TRUE(stringEx("oneXtwoxthree").SplitRangesNoCase(out, stringEx("x")));
    EXPECT_EQ(out, (std::vector<TextRange>{{0, 3}, {4, 3}, {8, 5}}));
    // Matches do not overlap: "aa" is found at 0 and 2, which leaves three empty parts.
    EXPECT_EQ(stringEx("aaaa").CountParts(stringEx("aa")), 3u);
    EXPECT_EQ(stringEx("oneXtwoxthree").CountPartsNoCase(stringEx("X")), 3u);

    // U+212A, the Kelvin sign, folds to 'k', so it works as the separator here.
    EXPECT_TRUE(wstringEx(L"A\u212Ab").SplitRangesNoCase(out, wstringEx(L"k")));
    EXPECT_EQ(out, (std::vector<TextRange>{{0, 1}, {2, 1}}));
    EXPECT_EQ(wstringEx(L"a\r\nb\r\n").CountParts(wstringEx(L"\r\n")), 3u);
    EXPECT_EQ(wstringEx(L"aXbx").CountPartsNoCase(wstringEx(L"x")), 3u);
    EXPECT_EQ(wstringEx(L"abc").CountParts(wstringEx()), 1u);
}

TEST(TrimMembers, EightBitTrims) {
    // The explicit length keeps the NUL as a fifth character. The right trim has to remove it
    // along with the blanks, which leaves length 1.
    stringEx s(std::string("\t x \0", 5).c_str(), 5);
    EXPECT_EQ(s.TrimLeftInPlace().TrimRightInPlace(), "x");
    EXPECT_EQ(s.Length(), 1u);
    EXPECT_EQ(s.CStr()[1], '\0');

    stringEx ff("\fa\f");
    ff.TrimLeftInPlace().TrimRightInPlace();
    EXPECT_EQ(ff, "\fa\f"); // FF is not blank

    // In 8-bit text 0xA0 is not a blank, while the wide trim below does remove U+00A0.
    stringEx hi("\xA0hi\xA0");
    hi.TrimLeftInPlace().TrimRightInPlace();
    EXPECT_EQ(hi, "\xA0hi\xA0");

    stringEx blanks(" \t\r\n ");
    EXPECT_TRUE(blanks.TrimRightInPlace().IsEmpty());
    stringEx blanks2(" \v ");
    EXPECT_TRUE(blanks2.TrimLeftInPlace().IsEmpty());

    // Nothing to trim: no reservation, the block stays shared.
    stringEx a("abc");
    stringEx b(a);
    ASSERT_EQ(a.UseCount(), 2);
    b.TrimRightInPlace().TrimLeftInPlace();
    EXPECT_EQ(a.UseCount(), 2);
    EXPECT_EQ(b.CStr(), a.CStr());

    // Something to trim in a shared block: this string gets its own copy, the other keeps its text.
    stringEx c("  abc  ");
    stringEx d(c);
    d.TrimLeftInPlace();
    EXPECT_EQ(d, "abc  ");
    EXPECT_EQ(c, "  abc  ");
    d.TrimRightInPlace();
    EXPECT_EQ(d, "abc");

    // A view of a part of a buffer: trimming copies, the viewed memory is untouched.
    char buf[] = "  xy  more";
    // The view covers "  xy  " only, so the blanks are judged at its own end and "more" must not
    // appear in the result.
    stringEx v = stringEx::WrapMemory(buf, 6);
    v.TrimLeftInPlace();
    EXPECT_EQ(v, "xy  ");
    EXPECT_STREQ(buf, "  xy  more");
    stringEx v2 = stringEx::WrapMemory(buf, 6);
    v2.TrimRightInPlace();
    EXPECT_EQ(v2, "  xy");
    EXPECT_STREQ(buf, "  xy  more");
}

TEST(TrimMembers, WideTrimsKeepSpacingMarks) {
    // Wide text has a larger set of blanks: form feed, which the 8-bit trim keeps, is removed
    // here, as are U+00A0, U+3000 and U+2028.
    wstringEx w(L"\u3000\u00a0 x\f\u00a0\u3000\u2028");
    w.TrimLeftInPlace().TrimRightInPlace();
    EXPECT_EQ(w, L"x");
    // U+093E and U+0903 are spacing combining marks: parts of the word, never trimmed.
    wstringEx deva(L"\u0915\u093E \u0903");
    // The last character is the mark U+0903, so trimming stops at once and the space before it
    // stays.
    deva.TrimRightInPlace();
    EXPECT_EQ(deva, L"\u0915\u093E \u0903");
    wstringEx lead(L"\u093Eabc");
    lead.TrimLeftInPlace();
    EXPECT_EQ(lead, L"\u093Eabc");
    // Format characters are not blanks either.
    wstringEx fmt(L"a\u200E");
    EXPECT_EQ(fmt.TrimRightInPlace(), L"a\u200E");
    wstringEx only(L" \t\u2029");
    EXPECT_TRUE(only.TrimLeftInPlace().IsEmpty());
}

TEST(TrimMembers, FirstLastAndPrefix) {
    EXPECT_TRUE(stringEx("/usr").IsFirstCharOneOf(stringEx("/:")));
    // An empty text has no first character, and an empty set contains none, so both cases are
    // false.
    EXPECT_FALSE(stringEx().IsFirstCharOneOf(stringEx("/:")));
    EXPECT_FALSE(stringEx("/usr").IsFirstCharOneOf(stringEx()));
    EXPECT_TRUE(stringEx("fileX").IsLastCharOneOfNoCase(stringEx("xyz")));
    EXPECT_FALSE(stringEx("fileX").IsLastCharOneOf(stringEx("xyz")));
    EXPECT_TRUE(stringEx("Abc").IsFirstCharOneOfNoCase(stringEx("za")));
    EXPECT_FALSE(stringEx("Abc").IsFirstCharOneOf(stringEx("za")));
    // A NUL inside the length is an ordinary character, both as the last one of the text and as a
    // member of the set.
    EXPECT_TRUE(stringEx(std::string("a\0", 2).c_str(), 2)
                    .IsLastCharOneOf(stringEx(std::string("\0", 1).c_str(), 1)));
    EXPECT_TRUE(wstringEx(L"\u212Aelvin").IsFirstCharOneOfNoCase(wstringEx(L"k")));
    EXPECT_TRUE(wstringEx(L"abc").IsLastCharOneOf(wstringEx(L"cd")));
    EXPECT_FALSE(wstringEx(L"abC").IsLastCharOneOf(wstringEx(L"cd")));
    EXPECT_TRUE(wstringEx(L"abC").IsLastCharOneOfNoCase(wstringEx(L"cd")));

    stringEx abc("abc");
    EXPECT_TRUE(abc.StartsWith(stringEx()));
    EXPECT_FALSE(abc.StartsWith(stringEx("abcd")));
    EXPECT_TRUE(abc.StartsWith(stringEx("ab")));
    EXPECT_FALSE(abc.StartsWith(stringEx("AB")));
    // The prefix is a borrowed view over abc's own block, so the two sides are the same memory.
    EXPECT_TRUE(abc.StartsWith(stringEx::WrapMemory(abc.CStr(), 2))); // its own text
    EXPECT_FALSE(stringEx("\x80").StartsWith(stringEx("\x7f")));
    EXPECT_TRUE(wstringEx(L"abc").StartsWith(wstringEx(L"ab")));
    EXPECT_FALSE(wstringEx(L"abc").StartsWith(wstringEx(L"aB")));
}

TEST(TrimMembers, AppendsToItselfAndFromBytes) {
    stringEx s("ab");
    // The source is the string being grown: its text has to be copied before the old block goes
    // away, and its length taken before it changes.
    s.Append(s);
    EXPECT_EQ(s, "abab");
    stringEx t("xyz");
    // The view points at "yz" inside t's own block, which the append may replace while the view is
    // still the source.
    t.Append(stringEx::WrapMemory(t.CStr() + 1, 2));
    EXPECT_EQ(t, "xyzyz");

    wstringEx w(L"A");
    // Two whole 4-byte units, low byte first, and one byte over. The odd byte is dropped, so nine
    // bytes append "bc", and three bytes append nothing.
    const uint8 nine[9] = {'b', 0, 0, 0, 'c', 0, 0, 0, 'd'};
    w.AppendBytes(byteEx(nine, 9));
    EXPECT_EQ(w, L"Abc");
    w.AppendBytes(byteEx(nine, 3));
    EXPECT_EQ(w, L"Abc");
    // Unaligned bytes are fine.
    uint8 raw[12] = {};
    raw[1] = 'e';
    w.AppendBytes(byteEx::WrapMemory(raw + 1, 4));
    EXPECT_EQ(w, L"Abce");

    // A byte view of the string's own text, appended while the string grows.
    wstringEx self(L"xy");
    // Each pass doubles the text, so two characters become 2 * 2^6 = 128. The source lies in the
    // block that is being outgrown.
    for (int i = 0; i < 6; ++i)
        self.AppendBytes(byteEx::WrapMemory(reinterpret_cast<const uint8*>(self.CStr()), self.Length() * 4));
    EXPECT_EQ(self.Length(), 128u);
    for (uint64_t i = 0; i < self.Length(); ++i)
        ASSERT_EQ(self[i], i % 2 ? L'y' : L'x') << i;
    // A view that runs past the text is clipped to the text as it was.
    wstringEx clip(L"pq");
    // Reserved in advance, so that the 40 bytes of the view lie within the block.
    clip.Reserve(64);
    // The view starts at 'q', and only that one unit belongs to the text; the remaining bytes must
    // not be appended, not even those that the append itself writes.
    clip.AppendBytes(byteEx::WrapMemory(reinterpret_cast<const uint8*>(clip.CStr()) + 4, 40));
    EXPECT_EQ(clip, L"pqq");
}

} // namespace
