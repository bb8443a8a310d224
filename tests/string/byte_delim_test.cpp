// The byte buffer's delimiter families (after, after last, field, field from the end, between),
// the field ranges, field of a position and pair counts and splits of the text strings, and random
// agreement of the byte members with the 8-bit members on the same bytes.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "delim_test_util.h"
#include "string/split.h"
#include "string/stringEx.h"
#include "support/strings.h"

using namespace Zorv;
using delimtest::Make;
using delimtest::Str;
using ZorvTest::ToBytes;
using ZorvTest::ToEx;
using ZorvTest::ToStd;

namespace {

// A null expectation marks an index that selects nothing. The getters return an empty text for
// that and for an empty field alike, so only the Set column tells them apart: field 1 from the end
// of "a,b,,c" is empty and gets filled, while index 4 from the end leaves the text as it was.
constexpr const char* kNothing = nullptr;

// Picks the member under test in the four dispatchers below. A new family needs a case in each of
// them, or it falls through to an empty buffer or an unedited one.
enum Family { kAfter, kAfterLast, kField, kFieldFromEnd };

byteEx GetByte(Family f, const byteEx& s, const byteEx& d, int64_t n) {
    switch (f) {
    case kAfter:
        return s.GetAfter(d, n);
    case kAfterLast:
        return s.GetAfterLast(d, n);
    case kField:
        return s.GetField(d, n);
    case kFieldFromEnd:
        return s.GetFieldFromEnd(d, n);
    }
    return byteEx();
}
// The result is a view into s rather than a copy, which the table test checks by address, so s
// must outlive it.
byteEx RefByte(Family f, const byteEx& s, const byteEx& d, int64_t n) {
    switch (f) {
    case kAfter:
        return s.GetAfterRef(d, n);
    case kAfterLast:
        return s.GetAfterLastRef(d, n);
    case kField:
        return s.GetFieldRef(d, n);
    case kFieldFromEnd:
        return s.GetFieldFromEndRef(d, n);
    }
    return byteEx();
}
// out may be the same object as s; the table test passes one buffer as both and expects the result
// of a separate output.
void IntoByte(Family f, const byteEx& s, byteEx& out, const byteEx& d, int64_t n) {
    switch (f) {
    case kAfter:
        return s.GetAfter(out, d, n);
    case kAfterLast:
        return s.GetAfterLast(out, d, n);
    case kField:
        return s.GetField(out, d, n);
    case kFieldFromEnd:
        return s.GetFieldFromEnd(out, d, n);
    }
}
// Edits s in place and hands back a reference, so the caller can compare the edited text in the
// same expression.
byteEx& SetByte(Family f, byteEx& s, const byteEx& d, int64_t n, const byteEx& r) {
    switch (f) {
    case kAfter:
        return s.SetAfter(d, n, r);
    case kAfterLast:
        return s.SetAfterLast(d, n, r);
    case kField:
        return s.SetField(d, n, r);
    case kFieldFromEnd:
        return s.SetFieldFromEnd(d, n, r);
    }
    return s;
}

// One row drives every form of a family. What Set does when nothing is selected depends on the
// family: kField past the last field replaces the last one, while the other families leave the
// text alone.
struct ByteDelimCase {
    Family family;
    const char* text;
    int64_t n;
    const char* expect; // kNothing: nothing selected
    const char* set;    // the text after Set with the replacement "x"
};

// Delimiter one comma; commas of "a,b,,c" at 1, 3 and 4.
const ByteDelimCase kByteCases[] = {
    {kAfter, "a,b,,c", 1, "b,,c", "a,x"},
    {kAfter, "a,b,,c", 3, "c", "a,b,,x"},
    {kAfter, "a,b,,c", 4, kNothing, "a,b,,c"},
    {kAfter, "a,b,,c", 0, "a,b,,c", "x"},
    {kAfter, "a,b,,c", -1, "a,b,,c", "x"},
    {kAfterLast, "a,b,,c", 0, "c", "a,b,,x"},
    {kAfterLast, "a,b,,c", 2, "b,,c", "a,x"},
    {kAfterLast, "a,b,,c", 3, "a,b,,c", "x"}, // exactly three commas: the whole text
    {kAfterLast, "a,b,,c", 4, kNothing, "a,b,,c"},
    {kAfterLast, "a,b,", 0, "", "a,b,x"}, // the delimiter ends the text: appended
    {kField, "a,b,,c", 0, "a", "x,b,,c"},
    {kField, "a,b,,c", 2, "", "a,b,x,c"},
    {kField, "a,b,,c", 3, "c", "a,b,,x"},
    {kField, "a,b,,c", 4, kNothing, "a,b,,x"}, // Set replaces the last field
    {kField, "a,b,,c", 9, kNothing, "a,b,,x"},
    {kField, "a,b,,c", -1, "a,b,,c", "x"},
    {kFieldFromEnd, "a,b,,c", 0, "c", "a,b,,x"},
    {kFieldFromEnd, "a,b,,c", 1, "", "a,b,x,c"},
    {kFieldFromEnd, "a,b,,c", 3, "a", "x,b,,c"},
    {kFieldFromEnd, "a,b,,c", 4, kNothing, "a,b,,c"},
    {kFieldFromEnd, "a,b,", 0, "", "a,b,x"},
    // Three bytes without the delimiter.
    {kField, "abc", 0, "abc", "x"},
    {kField, "abc", 1, kNothing, "abc"},
    {kAfter, "abc", 0, "abc", "x"},
    {kAfter, "abc", 1, kNothing, "abc"},
    {kAfterLast, "abc", 0, "abc", "x"},
};

// Each row runs through the copying, viewing, output-parameter and editing forms, which must agree
// on the same selection.
TEST(ByteDelim, FamiliesInEveryForm) {
    const byteEx comma = ToBytes(",");
    for (const ByteDelimCase& c : kByteCases) {
        SCOPED_TRACE(::testing::Message() << c.family << " " << c.text << " n=" << c.n);
        const byteEx src = ToBytes(c.text);
        // A std::string must not be built from a null pointer, so "nothing selected" is compared
        // as an empty text.
        const std::string want = c.expect ? c.expect : "";
        EXPECT_EQ(ToStd(GetByte(c.family, src, comma, c.n)), want);
        const byteEx ref = RefByte(c.family, src, comma, c.n);
        EXPECT_EQ(ToStd(ref), want);
        // A non-empty view has to lie wholly within the source's bytes. An empty one has no bytes
        // to locate, so its address is not checked.
        if (ref.Length() != 0) {
            EXPECT_TRUE(ref.Data() >= src.Data() && ref.Data() + ref.Length() <= src.Data() + src.Length());
        }
        // The old content shows whether the output is replaced even when nothing is selected; a
        // member that returned early would leave "previous" behind.
        byteEx out = ToBytes("previous");
        IntoByte(c.family, src, out, comma, c.n);
        EXPECT_EQ(ToStd(out), want);
        // Source and output are one object here, so the member has to finish reading the selection
        // before it overwrites the buffer.
        byteEx self = ToBytes(c.text);
        IntoByte(c.family, self, self, comma, c.n);
        EXPECT_EQ(ToStd(self), want);
        byteEx edit = ToBytes(c.text);
        EXPECT_EQ(ToStd(SetByte(c.family, edit, comma, c.n, ToBytes("x"))), c.set);
    }
}

TEST(ByteDelim, SetWithItselfAndRanges) {
    byteEx b = ToBytes("a,b");
    // The replacement is the buffer being edited and must be read as it was before the edit: field
    // 1, "b", becomes the old "a,b", which gives "a,a,b".
    b.SetField(ToBytes(","), 1, b);
    EXPECT_EQ(ToStd(b), "a,a,b");
    uint64_t off = 0, len = 0;
    // An index past the end is clamped to the last field once a delimiter exists. The commas are
    // at 1, 3 and 4, so index 9 yields the field at offset 5, although GetField returns an empty
    // text for the same index. SetField relies on the same rule when it replaces the last field.
    EXPECT_TRUE(ToBytes("a,b,,c").GetFieldRange(ToBytes(","), 9, off, len));
    EXPECT_EQ(off, 5u);
    EXPECT_EQ(len, 1u);
    // A negative index stands for the whole text, not for a count from the end.
    EXPECT_TRUE(ToBytes("a,b,,c").GetFieldRange(ToBytes(","), -1, off, len));
    EXPECT_EQ(off, 0u);
    EXPECT_EQ(len, 6u);
    // Without any delimiter there is no last field to clamp to, so index 1 fails and both outputs
    // become npos instead of keeping their earlier values.
    EXPECT_FALSE(ToBytes("abc").GetFieldRange(ToBytes(","), 1, off, len));
    EXPECT_EQ(off, npos);
    EXPECT_EQ(len, npos);
}

// ---- field of a position --------------------------------------------------------------------

struct IndexCase {
    const char* text;
    const char* delim;
    uint64_t pos;
    bool ok;
    uint64_t index;
    // Counted from the start of the field, not of the text: position 4 of "ab,cd,ef" lies in field
    // 1, which starts at 3, so the offset is 1.
    uint64_t offset;
};

// A position on any character of a delimiter belongs to no field, nor does one at or past the
// text's end, such as 8 in "ab,cd,ef". In "::a::b" the delimiters cover 0-1 and 3-4, so position 5
// starts field 2. An empty delimiter fails for a position inside the text too, whereas one that
// does not occur leaves the whole text as field 0.
const IndexCase kIndexCases[] = {
    {"ab,cd,ef", ",", 4, true, 1, 1},
    {"ab,cd,ef", ",", 2, false, npos, npos},
    {"ab,cd,ef", ",", 0, true, 0, 0},
    {"ab,cd,ef", ",", 7, true, 2, 1},
    {"ab,cd,ef", ",", 8, false, npos, npos},
    {"a,b,,c", ",", 2, true, 1, 0},
    {"a,b,,c", ",", 1, false, npos, npos},
    {"a,b,,c", ",", 6, false, npos, npos},
    // A leading delimiter ends field 0 like any other: the field behind it is field 1, and a
    // position inside it is no field at all (never a wrapped offset).
    {",a", ",", 1, true, 1, 0},
    {",a", ",", 0, false, npos, npos},
    {"::a::b", "::", 1, false, npos, npos},
    {"::a::b", "::", 2, true, 1, 0},
    {"::a::b", "::", 5, true, 2, 0},
    {"abc", "", 1, false, npos, npos},
    {"abc", "x", 2, true, 0, 2},
    {"", ",", 0, false, npos, npos},
};

template <class S> void CheckIndexTable() {
    for (const IndexCase& c : kIndexCases) {
        SCOPED_TRACE(::testing::Message() << c.text << " " << c.pos);
        // No row expects 7 as index or offset, so an output left unwritten shows up, also on the
        // failing rows that must store npos.
        uint64_t i = 7, o = 7;
        EXPECT_EQ(Make<S>(c.text).FieldIndexOf(c.pos, Make<S>(c.delim), i, o), c.ok);
        EXPECT_EQ(i, c.index);
        EXPECT_EQ(o, c.offset);
        // Reset so that the second call cannot pass on the values the first one stored.
        i = o = 7;
        EXPECT_EQ(Make<S>(c.text).FieldIndexOfNoCase(c.pos, Make<S>(c.delim), i, o), c.ok);
        EXPECT_EQ(i, c.index);
        EXPECT_EQ(o, c.offset);
    }
}

TEST(FieldIndexOf, TableAllWidths) {
    CheckIndexTable<stringEx>();
    CheckIndexTable<wstringEx>();
    // The byte buffer has its own loop because the template also calls the NoCase member; here
    // only the exact form runs, on the same rows.
    for (const IndexCase& c : kIndexCases) {
        uint64_t i = 7, o = 7;
        EXPECT_EQ(ToBytes(c.text).FieldIndexOf(c.pos, ToBytes(c.delim), i, o), c.ok) << c.text;
        EXPECT_EQ(i, c.index);
        EXPECT_EQ(o, c.offset);
    }
}

TEST(FieldIndexOf, NoCaseFoldsTheDelimiter) {
    uint64_t i = 0, o = 0;
    // With folding, both 'X' at 1 and 'x' at 3 delimit, so position 4 starts field 2. The exact
    // search below sees only the 'x' at 3, which puts position 2 into field 0, "aXb", at offset 2.
    EXPECT_TRUE(stringEx("aXbxc").FieldIndexOfNoCase(4, stringEx("x"), i, o));
    EXPECT_EQ(i, 2u);
    EXPECT_EQ(o, 0u);
    EXPECT_TRUE(stringEx("aXbxc").FieldIndexOf(2, stringEx("x"), i, o));
    EXPECT_EQ(i, 0u);
    EXPECT_EQ(o, 2u);
    // Position 1 is the 'X' itself, which counts as a delimiter once case is folded.
    EXPECT_FALSE(wstringEx(L"aXbxc").FieldIndexOfNoCase(1, wstringEx(L"x"), i, o));
}

// ---- text field ranges and replacements -----------------------------------------------------

template <class S> void CheckFieldRanges() {
    // An empty field is still a success with length 0, as field 2 of "a,b,,c" at offset 4 shows;
    // only a text without the delimiter makes an index above 0 fail.
    struct {
        const char* text;
        int64_t n;
        bool ok;
        uint64_t off, len;
    } const cases[] = {
        {"a,b,,c", 0, true, 0, 1},     {"a,b,,c", 2, true, 4, 0},  {"a,b,,c", 3, true, 5, 1},
        {"a,b,,c", 4, true, 5, 1},     {"a,b,,c", -1, true, 0, 6}, {"abc", 0, true, 0, 3},
        {"abc", 1, false, npos, npos},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.text << " " << c.n);
        uint64_t off = 0, len = 0;
        EXPECT_EQ(Make<S>(c.text).GetFieldRange(Make<S>(","), c.n, off, len), c.ok);
        EXPECT_EQ(off, c.off);
        EXPECT_EQ(len, c.len);
        // Cleared so that the NoCase call has to store its own range.
        off = len = 0;
        EXPECT_EQ(Make<S>(c.text).GetFieldRangeNoCase(Make<S>(","), c.n, off, len), c.ok);
        EXPECT_EQ(off, c.off);
        EXPECT_EQ(len, c.len);
    }
    uint64_t off = 0, len = 0;
    EXPECT_TRUE(Make<S>("aXbxc").GetFieldRangeNoCase(Make<S>("x"), 2, off, len));
    EXPECT_EQ(off, 4u);
    EXPECT_EQ(len, 1u);

    S s = Make<S>("a,b,c");
    EXPECT_EQ(Str(s.SetField(Make<S>(","), 1, Make<S>("XY"))), "a,XY,c");
    s = Make<S>("a,b,c");
    // Index 5 is past the three fields, so the last one is replaced. The two calls after it take
    // the whole text for -1 and leave a text without the delimiter unchanged.
    EXPECT_EQ(Str(s.SetField(Make<S>(","), 5, Make<S>("XY"))), "a,b,XY");
    s = Make<S>("a,b,c");
    EXPECT_EQ(Str(s.SetField(Make<S>(","), -1, Make<S>("XY"))), "XY");
    s = Make<S>("abc");
    EXPECT_EQ(Str(s.SetField(Make<S>(","), 1, Make<S>("XY"))), "abc");
    s = Make<S>("aXbxc");
    // Only the field between the matches is replaced; the delimiters keep the case they had in the
    // text.
    EXPECT_EQ(Str(s.SetFieldNoCase(Make<S>("x"), 1, Make<S>("_"))), "aX_xc");
}

TEST(FieldRange, NarrowAndWide) {
    CheckFieldRanges<stringEx>();
    CheckFieldRanges<wstringEx>();
}

TEST(FieldRange, WideFromTheEndNoCase) {
    wstringEx s(L"a/b/c");
    EXPECT_EQ(Str(s.SetFieldFromEndNoCase(wstringEx(L"/"), 0, wstringEx(L"Z"))), "a/b/Z");
    s = L"a/b/c";
    EXPECT_EQ(Str(s.SetFieldFromEndNoCase(wstringEx(L"/"), 2, wstringEx(L"Z"))), "Z/b/c");
    s = L"a/b/c";
    // Counting from the end does not clamp: three fields have indexes 0 to 2, so index 3 leaves
    // the text alone, unlike SetField with an index that is too large.
    EXPECT_EQ(Str(s.SetFieldFromEndNoCase(wstringEx(L"/"), 3, wstringEx(L"Z"))), "a/b/c");
    s = L"/x";
    // A leading delimiter has an empty field in front of it, which is index 1 from the end here,
    // so the replacement lands before the slash.
    EXPECT_EQ(Str(s.SetFieldFromEndNoCase(wstringEx(L"/"), 1, wstringEx(L"Z"))), "Z/x");
    s = L"aXbxc";
    EXPECT_EQ(Str(s.SetFieldFromEndNoCase(wstringEx(L"x"), 1, wstringEx(L"_"))), "aX_xc");
    s = L"a/b/c";
    // The index counts delimiters from the end, starting at 0. With two slashes, 1 selects the
    // text behind the first slash, and 2, equal to the number of slashes, selects the whole text.
    EXPECT_EQ(Str(s.SetAfterLastNoCase(wstringEx(L"/"), 1, wstringEx(L"Z"))), "a/Z");
    s = L"a/b/c";
    EXPECT_EQ(Str(s.SetAfterLastNoCase(wstringEx(L"/"), 2, wstringEx(L"Z"))), "Z");
    s = L"aXbxc";
    EXPECT_EQ(Str(s.SetAfterLastNoCase(wstringEx(L"X"), 0, wstringEx(L"_"))), "aXbx_");
}

// ---- pairs ----------------------------------------------------------------------------------

template <class S> std::vector<TextRange> Split(const S& s, const S& a, const S& z, bool nocase, bool* ok) {
    // The seeded entry proves that a split clears the vector, also when it finds no pair and
    // returns false.
    std::vector<TextRange> v{{9, 9}};
    *ok = nocase ? s.SplitBetweenNoCase(v, a, z) : s.SplitBetween(v, a, z);
    return v;
}

template <class S> void CheckPairs() {
    const S s = Make<S>("x[a]y[bc]z");
    const S a = Make<S>("[");
    const S z = Make<S>("]");
    bool ok = false;
    // The brackets have no case, so the exact and NoCase members must give identical results.
    for (bool nocase : {false, true}) {
        EXPECT_EQ(nocase ? s.CountBetweenNoCase(a, z) : s.CountBetween(a, z), 2u);
        // The ranges cover the text between the delimiters, excluding them: '[' at 1 and 5 puts
        // the texts at 2 and 6, with lengths 1 and 2.
        EXPECT_EQ(Split(s, a, z, nocase, &ok), (std::vector<TextRange>{{2, 1}, {6, 2}}));
        EXPECT_TRUE(ok);
        uint64_t off = 0, len = 0;
        EXPECT_TRUE(nocase ? s.GetBetweenRangeNoCase(a, z, off, len, 1)
                           : s.GetBetweenRange(a, z, off, len, 1));
        EXPECT_EQ(off, 6u);
        EXPECT_EQ(len, 2u);
        // A negative index succeeds with the empty range at 0, unlike GetFieldRange, where it
        // means the whole text. An index past the last pair fails and stores npos in both outputs.
        EXPECT_TRUE(nocase ? s.GetBetweenRangeNoCase(a, z, off, len, -1)
                           : s.GetBetweenRange(a, z, off, len, -1));
        EXPECT_EQ(off, 0u);
        EXPECT_EQ(len, 0u);
        EXPECT_FALSE(nocase ? s.GetBetweenRangeNoCase(a, z, off, len, 2)
                            : s.GetBetweenRange(a, z, off, len, 2));
        EXPECT_EQ(off, npos);
        EXPECT_EQ(len, npos);
    }
    S out = Make<S>("old");
    s.GetBetweenNoCase(out, a, z, 1);
    EXPECT_EQ(Str(out), "bc");
    // From the end, index 0 is the last pair. The same output object is reused through these
    // calls, so each one has to replace what the previous one left.
    s.GetBetweenFromEnd(out, a, z, 0);
    EXPECT_EQ(Str(out), "bc");
    s.GetBetweenFromEndNoCase(out, a, z, 1);
    EXPECT_EQ(Str(out), "a");
    s.GetBetweenFromEnd(out, a, z, -1);
    EXPECT_EQ(Str(out), "");
    S self = s;
    // Reading from and writing to the same string must give the result of a separate output.
    self.GetBetweenFromEnd(self, a, z, 1);
    EXPECT_EQ(Str(self), "a");

    const S nested = Make<S>("[a[b]]");
    EXPECT_EQ(nested.CountBetween(a, z), 2u);
    // Pairs do not nest: each '[' is matched with the next ']' behind it. In "[a[b]]" the openings
    // at 0 and 2 both end at the ']' at 4, giving "a[b" and "b", and the last ']' closes nothing.
    EXPECT_EQ(Split(nested, a, z, false, &ok), (std::vector<TextRange>{{1, 3}, {3, 1}}));

    // Equal delimiters, empty ones, and none found.
    const S bars = Make<S>("|a|b|");
    // Identical opening and closing delimiters form no pairs, even where the text looks like it
    // holds two.
    EXPECT_EQ(bars.CountBetween(Make<S>("|"), Make<S>("|")), 0u);
    EXPECT_TRUE(Split(bars, Make<S>("|"), Make<S>("|"), false, &ok).empty());
    EXPECT_FALSE(ok);
    uint64_t off = 0, len = 0;
    // Unusable delimiters take precedence over the negative index, which would otherwise succeed
    // with an empty range.
    EXPECT_FALSE(bars.GetBetweenRange(Make<S>("|"), Make<S>("|"), off, len, -1));
    EXPECT_EQ(off, npos);
    EXPECT_EQ(s.CountBetween(S(), z), 0u);
    EXPECT_TRUE(Split(Make<S>("abc"), a, z, true, &ok).empty());
    EXPECT_FALSE(ok);

    // The closing delimiter inside the opening one: the text runs to the end, never a wrapped
    // length.
    const S wrap = Make<S>("<<x>>");
    // The only '<' characters are at 0 and 1, inside the opening, while the text starts at 2. The
    // range therefore runs from 2 to the end at 5, length 3.
    EXPECT_EQ(Split(wrap, Make<S>("<<"), Make<S>("<"), false, &ok), (std::vector<TextRange>{{2, 3}}));
    EXPECT_TRUE(wrap.GetBetweenRange(Make<S>("<<"), Make<S>("<"), off, len, 0));
    EXPECT_EQ(off, 2u);
    EXPECT_EQ(len, 3u);

    // Case-insensitive delimiters.
    const S tags = Make<S>("<B>x</b><b>y</B>");
    EXPECT_EQ(tags.CountBetweenNoCase(Make<S>("<b>"), Make<S>("</B>")), 2u);
    // The exact search finds "<b>" only at 8 and "</B>" only at 12, which makes one pair; folding
    // adds the pair at the front.
    EXPECT_EQ(tags.CountBetween(Make<S>("<b>"), Make<S>("</B>")), 1u);
}

TEST(Pairs, NarrowAndWide) {
    CheckPairs<stringEx>();
    CheckPairs<wstringEx>();
}

TEST(Pairs, NarrowSetFromEndAndOutput) {
    stringEx s("f(1)+g(2)");
    // The edits build on each other: the last pair first, then the one before it. Index 2 exceeds
    // the two pairs and changes nothing.
    EXPECT_EQ(Str(s.SetBetweenFromEnd(stringEx("("), stringEx(")"), stringEx("99"), 0)), "f(1)+g(99)");
    EXPECT_EQ(Str(s.SetBetweenFromEnd(stringEx("("), stringEx(")"), stringEx("x"), 1)), "f(x)+g(99)");
    EXPECT_EQ(Str(s.SetBetweenFromEnd(stringEx("("), stringEx(")"), stringEx("x"), 2)), "f(x)+g(99)");
    stringEx out("old");
    stringEx("<<x>>").GetBetween(out, stringEx("<<"), stringEx("<"), 0);
    EXPECT_EQ(Str(out), "x>>");
    stringEx("<<x>>").GetBetween(out, stringEx("<<"), stringEx("<"), -1);
    EXPECT_EQ(Str(out), "");
}

TEST(Pairs, ManyOpeningsBeforeOneClosing) {
    // Every '[' opens a pair that the one ']' closes: each pair's text runs to that ']'.
    const uint64_t n = 200000;
    std::string text(n, '[');
    text += ']';
    const stringEx s(text.data(), text.size());
    // Looking for the ']' afresh from every '[' would read about 20 billion characters here, so
    // the members need to reuse a closing position already found.
    EXPECT_EQ(s.CountBetween(stringEx("["), stringEx("]")), n);
    std::vector<TextRange> v;
    ASSERT_TRUE(s.SplitBetween(v, stringEx("["), stringEx("]")));
    ASSERT_EQ(v.size(), n);
    // The ']' is at n. The first text starts at 1 and runs n - 1 characters; the last '[' is at n
    // - 1, so its text is empty and starts at n.
    EXPECT_EQ(v.front(), (TextRange{1, n - 1}));
    EXPECT_EQ(v.back(), (TextRange{n, 0}));
    EXPECT_EQ(byteEx(reinterpret_cast<const uint8*>(text.data()), text.size())
                  .CountBetween(ToBytes("["), ToBytes("]")),
              n);
}

TEST(ByteBetween, Forms) {
    const byteEx s = ToBytes("[x][yy]");
    const byteEx a = ToBytes("[");
    const byteEx z = ToBytes("]");
    EXPECT_EQ(ToStd(s.GetBetween(a, z, 0)), "x");
    EXPECT_EQ(ToStd(s.GetBetween(a, z, 1)), "yy");
    EXPECT_EQ(ToStd(s.GetBetween(a, z, 2)), "");
    EXPECT_EQ(ToStd(s.GetBetweenRef(a, z, 1)), "yy");
    // The view starts at the first 'y' in the source's own block, so no bytes were copied.
    EXPECT_EQ(s.GetBetweenRef(a, z, 1).Data(), s.Data() + 4);
    EXPECT_EQ(ToStd(s.GetBetweenFromEnd(a, z, 0)), "yy");
    EXPECT_EQ(ToStd(s.GetBetweenFromEndRef(a, z, 1)), "x");
    EXPECT_EQ(ToStd(s.GetBetweenFromEnd(a, z, 2)), "");
    EXPECT_EQ(s.CountBetween(a, z), 2u);
    std::vector<TextRange> v;
    EXPECT_TRUE(s.SplitBetween(v, a, z));
    EXPECT_EQ(v, (std::vector<TextRange>{{1, 1}, {4, 2}}));
    uint64_t off = 0, len = 0;
    EXPECT_TRUE(s.GetBetweenRange(a, z, off, len, 1));
    EXPECT_EQ(off, 4u);
    EXPECT_EQ(len, 2u);
    byteEx e = s;
    EXPECT_EQ(ToStd(e.SetBetween(a, z, ToBytes("z"), 0)), "[z][yy]");
    e = s;
    // The negative index selects the empty range at 0, so Set inserts the replacement in front of
    // the text.
    EXPECT_EQ(ToStd(e.SetBetween(a, z, ToBytes("z"), -1)), "z[x][yy]");
    e = s;
    EXPECT_EQ(ToStd(e.SetBetweenFromEnd(a, z, ToBytes("z"), 1)), "[z][yy]");
    byteEx out = ToBytes("old");
    s.GetBetween(out, a, z, 1);
    EXPECT_EQ(ToStd(out), "yy");
    // An index beyond the pairs empties the output instead of leaving the "yy" of the previous
    // call.
    s.GetBetweenFromEnd(out, a, z, 5);
    EXPECT_EQ(out.Length(), 0u);
    byteEx self = s;
    self.GetBetween(self, a, z, 1);
    EXPECT_EQ(ToStd(self), "yy");
    EXPECT_EQ(ToStd(ToBytes("[a[b]c]").GetBetween(a, z, 0)), "a[b");
    EXPECT_EQ(ToStd(ToBytes("[a[b]c]").GetBetween(a, z, 1)), "b");
    // An opening with no closing behind it is not a pair, so the trailing "[y" yields nothing and
    // is not counted.
    EXPECT_EQ(ToStd(ToBytes("[x][y").GetBetween(a, z, 1)), "");
    EXPECT_EQ(ToBytes("[x][y").CountBetween(a, z), 1u);
    EXPECT_EQ(ToBytes("|a|").CountBetween(ToBytes("|"), ToBytes("|")), 0u);
    EXPECT_FALSE(s.GetBetweenRange(byteEx(), z, off, len, 0));
}

// ---- bytes against 8-bit text on the same bytes ---------------------------------------------

std::string RandomText(std::mt19937& rng, int maxLen, const char* alphabet) {
    const std::string a(alphabet);
    // Lengths run from 0 to maxLen inclusive, so empty texts and empty delimiters take part as
    // well.
    std::string s(rng() % (maxLen + 1), ' ');
    for (char& c : s)
        c = a[rng() % a.size()];
    return s;
}

TEST(ByteDelim, RandomAgreementWithText) {
    // The fixed seed gives the same sequence on each run, so a failing case can be reproduced.
    std::mt19937 rng(181);
    for (int iter = 0; iter < 3000; ++iter) {
        // The small alphabets overlap, so delimiters occur often, also next to each other. The
        // 0xFF byte checks that a value which is negative as a signed char is matched the same way
        // in both types.
        const std::string t = RandomText(rng, 14, "a,b;\xFF");
        const std::string d = RandomText(rng, 2, ",;a\xFF");
        const std::string z = RandomText(rng, 2, ",;b");
        // The cast comes before the subtraction, so a remainder of 0 becomes -1 rather than a
        // wrapped unsigned value; n runs from -1 to 4.
        const int64_t n = static_cast<int64_t>(rng() % 6) - 1;
        SCOPED_TRACE(::testing::Message() << '"' << t << "\" \"" << d << "\" \"" << z << "\" " << n);
        const byteEx b = ToBytes(t);
        const stringEx s = ToEx(t);
        EXPECT_EQ(ToStd(b.GetAfter(ToBytes(d), n)), Str(s.GetAfter(ToEx(d), n)));
        EXPECT_EQ(ToStd(b.GetAfterLast(ToBytes(d), n)), Str(s.GetAfterLast(ToEx(d), n)));
        EXPECT_EQ(ToStd(b.GetField(ToBytes(d), n)), Str(s.GetField(ToEx(d), n)));
        EXPECT_EQ(ToStd(b.GetFieldFromEnd(ToBytes(d), n)), Str(s.GetFieldFromEnd(ToEx(d), n)));
        EXPECT_EQ(ToStd(b.GetBetween(ToBytes(d), ToBytes(z), n)), Str(s.GetBetween(ToEx(d), ToEx(z), n)));
        EXPECT_EQ(ToStd(b.GetBetweenFromEnd(ToBytes(d), ToBytes(z), n)),
                  Str(s.GetBetweenFromEnd(ToEx(d), ToEx(z), n)));
        // Set changes its object, so each comparison starts from fresh copies of the same text.
        byteEx be = b;
        stringEx se = s;
        EXPECT_EQ(ToStd(be.SetField(ToBytes(d), n, ToBytes("#"))), Str(se.SetField(ToEx(d), n, ToEx("#"))));
        be = b;
        se = s;
        EXPECT_EQ(ToStd(be.SetAfterLast(ToBytes(d), n, ToBytes("#"))),
                  Str(se.SetAfterLast(ToEx(d), n, ToEx("#"))));
        be = b;
        se = s;
        EXPECT_EQ(ToStd(be.SetBetween(ToBytes(d), ToBytes(z), ToBytes("#"), n)),
                  Str(se.SetBetween(ToEx(d), ToEx(z), ToEx("#"), n)));
        // The two sides start with different values, so the comparison fails if neither member
        // stores a range.
        uint64_t bo = 0, bl = 0, so = 1, sl = 1;
        EXPECT_EQ(b.GetFieldRange(ToBytes(d), n, bo, bl), s.GetFieldRange(ToEx(d), n, so, sl));
        EXPECT_EQ(bo, so);
        EXPECT_EQ(bl, sl);
        EXPECT_EQ(b.GetBetweenRange(ToBytes(d), ToBytes(z), bo, bl, n),
                  s.GetBetweenRange(ToEx(d), ToEx(z), so, sl, n));
        EXPECT_EQ(bo, so);
        EXPECT_EQ(bl, sl);
        EXPECT_EQ(b.CountBetween(ToBytes(d), ToBytes(z)), s.CountBetween(ToEx(d), ToEx(z)));
        std::vector<TextRange> bv, sv;
        EXPECT_EQ(b.SplitBetween(bv, ToBytes(d), ToBytes(z)), s.SplitBetween(sv, ToEx(d), ToEx(z)));
        EXPECT_EQ(bv, sv);
        // Every pair of the split is the pair GetBetweenRange locates, and the count is its size.
        for (uint64_t k = 0; k < sv.size(); ++k) {
            ASSERT_TRUE(s.GetBetweenRange(ToEx(d), ToEx(z), so, sl, static_cast<int64_t>(k)));
            // The split and the indexed lookup must number the pairs alike, starting at 0 and in
            // the same order.
            EXPECT_EQ((TextRange{so, sl}), sv[k]);
        }
        EXPECT_EQ(s.CountBetween(ToEx(d), ToEx(z)), sv.size());
        // Each index lies in the field FieldIndexOf names, at the offset it gives.
        for (uint64_t pos = 0; pos < t.size(); ++pos) {
            uint64_t bi = 0, bf = 0, si = 1, sf = 1;
            const bool ok = s.FieldIndexOf(pos, ToEx(d), si, sf);
            EXPECT_EQ(b.FieldIndexOf(pos, ToBytes(d), bi, bf), ok);
            EXPECT_EQ(bi, si);
            EXPECT_EQ(bf, sf);
            // A position on a delimiter has no field to check. For the others, the field's start
            // plus the reported offset must lead back to the position, and the offset must stay
            // below the field's length. This also exposes a wrong index that GetFieldRange would
            // clamp to the last field.
            if (ok) {
                ASSERT_TRUE(s.GetFieldRange(ToEx(d), static_cast<int64_t>(si), so, sl));
                EXPECT_EQ(so + sf, pos) << "index " << si;
                EXPECT_LT(sf, sl);
            }
        }
    }
}

} // namespace
