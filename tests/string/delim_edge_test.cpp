// The delimiter families where the split oracle says nothing: delimiters that overlap themselves,
// empty delimiters, huge indexes, what the result forms are made of (views, shared blocks, empty
// strings), in-place outputs and replacement texts that are the string itself.
#include <climits>

#include <gtest/gtest.h>

#include "delim_test_util.h"
#include "string/stringEx.h"

using namespace Zorv;
using delimtest::Make;
using delimtest::Str;

namespace {

// Exact occurrences counted from the end may overlap ("aaa" with "aa": index 1, then index 0);
// case-insensitive ones end before the previous one starts, so only index 1 is found.
TEST(DelimEdge, OverlappingBackwardOccurrences) {
    const stringEx s("aaa");
    const stringEx d("aa");
    EXPECT_EQ("", Str(s.GetAfterLast(d, 0)));    // occurrence at 1 ends the text
    EXPECT_EQ("a", Str(s.GetAfterLast(d, 1)));   // occurrence at 0
    EXPECT_EQ("aaa", Str(s.GetAfterLast(d, 2))); // search stops at index 0: exactly two occurrences
    EXPECT_EQ("", Str(s.GetAfterLastNoCase(d, 0)));
    EXPECT_EQ("aaa", Str(s.GetAfterLastNoCase(d, 1))); // exactly one occurrence
    EXPECT_EQ("", Str(s.GetAfterLastNoCase(d, 2)));
    // Field 1 from the end starts behind occurrence 0 (index 2), past the start of occurrence 1:
    // it runs to the end of the text instead of wrapping.
    EXPECT_EQ("a", Str(s.GetFieldFromEnd(d, 1)));
    EXPECT_EQ("a", Str(s.GetFieldFromEndRef(d, 1)));
    EXPECT_EQ("", Str(s.GetFieldFromEnd(d, 2))); // first field: [0, 0)
    stringEx t("aaa");
    t.SetFieldFromEnd(d, 1, stringEx("X"));
    EXPECT_EQ("aaX", Str(t));

    const wstringEx w(L"aaa");
    const wstringEx wd(L"aa");
    EXPECT_EQ(L"a", std::wstring(w.GetFieldFromEnd(wd, 1).CStr()));
    EXPECT_EQ(L"a", std::wstring(w.GetAfterLast(wd, 1).CStr()));
    // Forward occurrences never overlap: "aaaa" splits into "", "", "".
    EXPECT_EQ("", Str(stringEx("aaaa").GetField(d, 1)));
    EXPECT_EQ("", Str(stringEx("aaaa").GetField(d, 2)));
    EXPECT_EQ("a", Str(stringEx("aaaaa").GetField(d, 2)));
}

// Every occurrence of an empty delimiter lies at the search start.
TEST(DelimEdge, EmptyDelimiter) {
    const stringEx s("abc");
    const stringEx e;
    EXPECT_EQ("", Str(s.GetField(e, 0)));
    EXPECT_EQ("", Str(s.GetField(e, 5)));
    EXPECT_EQ("", Str(s.GetField(e, -1))); // n < 0 with an empty delimiter: ""
    EXPECT_EQ("abc", Str(s.GetField(stringEx(","), -1)));
    EXPECT_EQ("abc", Str(s.GetAfter(e, 3))); // after an occurrence at 0
    const stringEx v = s.GetFieldRef(e, -1); // a view of length 0 at the start
    EXPECT_EQ(0u, v.Length());
    EXPECT_EQ(s.CStr(), v.Data());
    // Huge indexes finish at once instead of walking INT64_MAX occurrences.
    EXPECT_EQ("", Str(s.GetField(e, INT64_MAX)));
    EXPECT_EQ("abc", Str(s.GetAfter(e, INT64_MAX)));
    EXPECT_EQ("", Str(s.GetField(stringEx(","), INT64_MAX)));
    EXPECT_EQ("", Str(s.GetAfterLast(stringEx(","), INT64_MAX)));
    EXPECT_EQ("", Str(s.GetFieldFromEnd(stringEx(","), INT64_MAX)));
    // SetFieldNoCase on an empty string: field 0 only.
    stringEx empty;
    empty.SetFieldNoCase(e, 3, stringEx("X"));
    EXPECT_EQ("", Str(empty));
    empty.SetFieldNoCase(e, 0, stringEx("X"));
    EXPECT_EQ("X", Str(empty));
    stringEx t("abc");
    t.SetFieldNoCase(e, -1, stringEx("X")); // n < 0 with an empty delimiter inserts at the start
    EXPECT_EQ("Xabc", Str(t));
    // Wide: every field of an empty delimiter is the empty text at 0.
    uint64_t off = 9, len = 9;
    EXPECT_TRUE(wstringEx(L"abc").FindField(wstringEx(), 4, off, len));
    EXPECT_EQ(0u, off);
    EXPECT_EQ(0u, len);
}

// Values and views of the whole source share the source's block; empty results are the empty
// string (no block); views point into the source and own nothing.
TEST(DelimEdge, WhatTheResultFormsAreMadeOf) {
    const stringEx s("a,b,c");
    {
        const stringEx whole = s.GetField(stringEx(";"), 0); // no occurrence: the whole source
        EXPECT_EQ(s.Data(), whole.Data());
        EXPECT_EQ(2, s.UseCount());
    }
    {
        const stringEx whole = s.GetAfterRef(stringEx(","), 0);
        EXPECT_EQ(s.Data(), whole.Data());
        EXPECT_FALSE(whole.IsBorrowed());
    }
    const stringEx view = s.GetAfterRef(stringEx(","), 1);
    EXPECT_EQ("b,c", Str(view));
    EXPECT_TRUE(view.IsBorrowed());
    EXPECT_EQ(stringEx::kBorrowedMark, view.Capacity());
    EXPECT_EQ(0, view.UseCount());
    EXPECT_EQ(s.CStr() + 2, view.Data());
    EXPECT_EQ(1, s.UseCount());

    const stringEx all = s.GetAfterRef(stringEx(","), -1); // n < 0: a view of all of the text
    EXPECT_TRUE(all.IsBorrowed());
    EXPECT_EQ(5u, all.Length());

    const stringEx copy = s.GetField(stringEx(","), 1);
    EXPECT_EQ("b", Str(copy));
    EXPECT_NE(s.CStr() + 2, copy.Data());
    EXPECT_EQ(1, copy.UseCount());

    for (const stringEx& r :
         {s.GetField(stringEx(","), 7), s.GetFieldRef(stringEx(","), 7),
          stringEx("a,b,").GetFieldRef(stringEx(","), 2), s.GetAfterLast(stringEx(","), -1)}) {
        EXPECT_EQ(0u, r.Length());
        EXPECT_EQ(nullptr, r.Data());
    }
    // Wide views of an empty field are views of length 0; nothing selected is the empty string.
    const wstringEx w(L"a,,b");
    const wstringEx mid = w.GetFieldRef(wstringEx(L","), 1);
    EXPECT_EQ(0u, mid.Length());
    EXPECT_EQ(w.CStr() + 2, mid.Data());
    EXPECT_EQ(nullptr, w.GetFieldRef(wstringEx(L","), 9).Data());
}

// An output that is the source itself is cut in place; an output with a shared block leaves the
// other holder alone; empty results empty the output down to one element.
TEST(DelimEdge, OutputForms) {
    stringEx kv("key=value");
    kv.GetAfter(kv, stringEx("="), 1);
    EXPECT_EQ("value", Str(kv));
    stringEx kvw("k=v=w");
    kvw.GetField(kvw, stringEx("="), 1);
    EXPECT_EQ("v", Str(kvw));

    const stringEx src("x.y.z");
    stringEx out("previous");
    const stringEx holder = out;
    src.GetFieldFromEnd(out, stringEx("."), 0);
    EXPECT_EQ("z", Str(out));
    EXPECT_EQ("previous", Str(holder));
    src.GetFieldFromEnd(out, stringEx("."), 9);
    EXPECT_EQ(0u, out.Length());
    EXPECT_TRUE(out.IsTerminated());
    src.GetFieldFromEnd(out, stringEx("/"), 0); // the whole source: shares its block
    EXPECT_EQ(src.Data(), out.Data());

    wstringEx w(L"a;b;c");
    w.GetFieldFromEndInto(w, wstringEx(L";"), 1);
    EXPECT_EQ(L"b", std::wstring(w.CStr()));
}

// The new text of an in-place form may be the string itself or a view of it.
TEST(DelimEdge, InPlaceWithItsOwnText) {
    stringEx s("a,b,c");
    s.SetAfter(stringEx(","), 1, s);
    EXPECT_EQ("a,a,b,c", Str(s));
    stringEx t("a,b,c");
    t.SetFieldFromEnd(stringEx(","), 0, t.GetFieldRef(stringEx(","), 0));
    EXPECT_EQ("a,b,a", Str(t));
    stringEx u("a,b,c");
    u.SetAfterLast(stringEx(","), 2, u.GetAfterRef(stringEx(","), 1)); // the whole text becomes "b,c"
    EXPECT_EQ("b,c", Str(u));
    // An in-place change never touches another holder of the block.
    stringEx v("a,b");
    const stringEx holder = v;
    v.SetAfterLast(stringEx(","), 0, stringEx("X"));
    EXPECT_EQ("a,X", Str(v));
    EXPECT_EQ("a,b", Str(holder));
    // Nothing selected, or an empty text appended: the block is left as it was (still shared).
    v = holder;
    v.SetAfter(stringEx(","), 5, stringEx("X"));
    v.SetAfterLast(stringEx("b"), 0, stringEx());
    EXPECT_EQ(holder.Data(), v.Data());

    wstringEx w(L"a,b,c");
    w.ReplaceField(wstringEx(L","), 1, w);
    EXPECT_EQ(L"a,a,b,c,c", std::wstring(w.CStr()));
}

// Examples of the families' own descriptions that the table does not repeat.
TEST(DelimEdge, DescribedExamples) {
    EXPECT_EQ("ext", Str(stringEx("path/name.ext").GetAfterLast(stringEx("."), 0)));
    EXPECT_EQ("", Str(stringEx("archive.tar.").GetFieldFromEnd(stringEx("."), 0)));
    EXPECT_EQ("lib", Str(stringEx("/usr/lib/libx.so").GetFieldFromEndRef(stringEx("/"), 1)));
    const stringEx csv("a,b,c");
    for (int64_t n = -1; n < 5; ++n)
        EXPECT_EQ(Str(csv.GetField(stringEx(","), n)), Str(csv.GetField(',', n))) << n;
    // Field n < 0 counted from the start: the whole text as a view (Ref) or the source (value).
    const stringEx v = csv.GetFieldRef(stringEx(","), -3);
    EXPECT_TRUE(v.IsBorrowed());
    EXPECT_EQ("a,b,c", Str(v));
    EXPECT_EQ(csv.Data(), csv.GetField(stringEx(","), -3).Data());

    // Wide FindField: fewer fields than asked select the last one; nothing at all gives npos.
    const wstringEx w(L"a,b,,c");
    uint64_t off = 0, len = 0;
    EXPECT_TRUE(w.FindField(wstringEx(L","), 9, off, len));
    EXPECT_EQ(5u, off);
    EXPECT_EQ(1u, len);
    EXPECT_FALSE(wstringEx(L"abc").FindField(wstringEx(L","), 1, off, len));
    EXPECT_EQ(npos, off);
    EXPECT_EQ(npos, len);
    wstringEx a(L"a,");
    a.ReplaceAfterLast(wstringEx(L","), 0, wstringEx(L"z"));
    EXPECT_EQ(L"a,z", std::wstring(a.CStr()));
}

// Case-insensitive delimiters fold both sides: 8-bit through tolower, wide through the Unicode
// lower-case mapping.
TEST(DelimEdge, NoCaseFolding) {
    EXPECT_EQ("y", Str(stringEx("xSEPySepz").GetFieldNoCase(stringEx("sep"), 1)));
    EXPECT_EQ("xSEPySepz", Str(stringEx("xSEPySepz").GetField(stringEx("sep"), 0)));
    const wstringEx w(L"\u00c4rger\u00e4Mit\u00c4x"); // Ärgerä Mit Äx with Ä/ä as delimiter
    EXPECT_EQ(L"Mit", std::wstring(w.GetFieldNoCase(wstringEx(L"\u00e4"), 2).CStr()));
    EXPECT_EQ(L"x", std::wstring(w.GetAfterLastNoCase(wstringEx(L"\u00e4"), 0).CStr()));
    EXPECT_EQ(L"rger\u00e4Mit\u00c4x", std::wstring(w.GetAfter(wstringEx(L"\u00c4"), 1).CStr()));
}

} // namespace
