// The text between pair n of an opening and a closing delimiter, 8-bit and wide, counted from the
// start and from the end, in every result form.
#include <gtest/gtest.h>

#include "delim_test_util.h"
#include "string/stringEx.h"

using namespace Zorv;
using delimtest::Make;
using delimtest::PointsInto;
using delimtest::Str;

namespace {

struct BetweenCase {
    const char* text;
    const char* open;
    const char* close;
    int64_t n;
    bool nocase;
    const char* fromStart;    // pair n counted from the start ("" when none)
    const char* fromEnd;      // pair n counted from the end
    const char* setFromStart; // pair n from the start replaced by "XY" (text unchanged when none)
    const char* setFromEnd;
};

const BetweenCase kCases[] = {
    {"a[b]c[d]e", "[", "]", 0, false, "b", "d", "a[XY]c[d]e", "a[b]c[XY]e"},
    {"a[b]c[d]e", "[", "]", 1, false, "d", "b", "a[b]c[XY]e", "a[XY]c[d]e"},
    {"a[b]c[d]e", "[", "]", 2, false, "", "", "a[b]c[d]e", "a[b]c[d]e"},
    {"a[b]c[d]e", "[", "]", -1, false, "", "", "XYa[b]c[d]e", "a[b]c[d]e"},
    {"***:(?i)abc", "(?", ")", 0, false, "i", "i", "***:(?XY)abc", "***:(?XY)abc"},
    // The second '[' opens the next pair: pairs can nest into each other.
    {"x[[y]]z", "[", "]", 0, false, "[y", "y]", "x[XY]]z", "x[[XY]z"},
    {"x[[y]]z", "[", "]", 1, false, "y", "", "x[[XY]]z", "x[[y]]z"},
    {"a[b", "[", "]", 0, false, "", "", "a[b", "a[b"},
    {"a]b[", "[", "]", 0, false, "", "", "a]b[", "a]b["},
    // Equal or empty delimiters select nothing.
    {"|a|b|", "|", "|", 0, false, "", "", "|a|b|", "|a|b|"},
    {"|a|b|", "|", "|", -1, false, "", "", "|a|b|", "|a|b|"},
    {"a[b]c", "", "]", 0, false, "", "", "a[b]c", "a[b]c"},
    {"a[b]c", "[", "", 0, false, "", "", "a[b]c", "a[b]c"},
    // The closing '<' is found inside the opening "<<": the piece runs to the end of the text.
    // Counted from the end, the last '[' before the last ']' opens pair 0.
    {"<<x>>", "<<", "<", 0, false, "x>>", "x>>", "<<XY", "<<XY"},
    {"x<<y", "<<", "<", 0, false, "y", "y", "x<<XY", "x<<XY"},
    {"(a)(b)", "(", ")", 0, false, "a", "b", "(XY)(b)", "(a)(XY)"},
    {"(a)(b)", "(", ")", 1, false, "b", "a", "(a)(XY)", "(XY)(b)"},
    {"(a(b)c)", "(", ")", 0, false, "a(b", "b)c", "(XY)c)", "(a(XY)"},
    {"(a(b)c)", "(", ")", 1, false, "b", "", "(a(XY)c)", "(a(b)c)"},
    {"()", "(", ")", 0, false, "", "", "(XY)", "(XY)"},
    {"", "(", ")", 0, false, "", "", "", ""},
    {"<TAG>v</tag>", "<tag>", "</TAG>", 0, true, "v", "v", "<TAG>XY</tag>", "<TAG>XY</tag>"},
    {"<TAG>v</tag>", "<tag>", "</TAG>", 0, false, "", "", "<TAG>v</tag>", "<TAG>v</tag>"},
    {"<b>x</b>", "<B>", "</B>", 0, true, "x", "x", "<b>XY</b>", "<b>XY</b>"},
    {"<b>x</b><B>y</B>", "<B>", "</B>", 1, true, "y", "x", "<b>x</b><B>XY</B>", "<b>XY</b><B>y</B>"},
    {"<b>x</b><B>y</B>", "<B>", "</B>", 0, false, "y", "y", "<b>x</b><B>XY</B>", "<b>x</b><B>XY</B>"},
    // Delimiters that differ only in case are not refused by the NoCase forms, and their closing
    // delimiter is then found in the opening one: the piece runs to the end.
    {"aXbxc", "X", "x", 0, true, "bxc", "c", "aXXY", "aXbxXY"},
};

template <class S> struct Between;

template <> struct Between<stringEx> {
    using S = stringEx;
    static S Value(const S& s, const S& o, const S& c, int64_t n, bool nc) {
        return nc ? s.GetBetweenNoCase(o, c, n) : s.GetBetween(o, c, n);
    }
    static S View(const S& s, const S& o, const S& c, int64_t n, bool nc) {
        return nc ? s.GetBetweenRefNoCase(o, c, n) : s.GetBetweenRef(o, c, n);
    }
    static S EndValue(const S& s, const S& o, const S& c, int64_t n, bool nc) {
        return nc ? s.GetBetweenFromEndNoCase(o, c, n) : s.GetBetweenFromEnd(o, c, n);
    }
    static S EndView(const S& s, const S& o, const S& c, int64_t n, bool nc) {
        return nc ? s.GetBetweenFromEndRefNoCase(o, c, n) : s.GetBetweenFromEndRef(o, c, n);
    }
    static void Set(S& s, const S& o, const S& c, const S& r, int64_t n, bool nc) {
        nc ? s.SetBetweenNoCase(o, c, r, n) : s.SetBetween(o, c, r, n);
    }
    static bool SetFromEnd(S& s, const S& o, const S& c, const S& r, int64_t n, bool nc) {
        if (!nc) return false; // the exact form belongs to another family
        s.SetBetweenFromEndNoCase(o, c, r, n);
        return true;
    }
};

template <> struct Between<wstringEx> {
    using S = wstringEx;
    static S Value(const S& s, const S& o, const S& c, int64_t n, bool nc) {
        return nc ? s.GetBetweenCopyNoCase(o, c, n) : s.GetBetweenCopy(o, c, n);
    }
    static S View(const S& s, const S& o, const S& c, int64_t n, bool nc) {
        return nc ? s.GetBetweenNoCase(o, c, n) : s.GetBetween(o, c, n);
    }
    static S EndValue(const S& s, const S& o, const S& c, int64_t n, bool nc) {
        return nc ? s.GetBetweenFromEndCopyNoCase(o, c, n) : s.GetBetweenFromEndCopy(o, c, n);
    }
    static S EndView(const S& s, const S& o, const S& c, int64_t n, bool nc) {
        return nc ? s.GetBetweenFromEndNoCase(o, c, n) : s.GetBetweenFromEnd(o, c, n);
    }
    static void Set(S& s, const S& o, const S& c, const S& r, int64_t n, bool nc) {
        nc ? s.ReplaceBetweenNoCase(o, c, r, n) : s.ReplaceBetween(o, c, r, n);
    }
    static bool SetFromEnd(S& s, const S& o, const S& c, const S& r, int64_t n, bool nc) {
        nc ? s.ReplaceBetweenFromEndNoCase(o, c, r, n) : s.ReplaceBetweenFromEnd(o, c, r, n);
        return true;
    }
};

template <class S> void CheckAll() {
    using B = Between<S>;
    for (const BetweenCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << "'" << c.text << "' '" << c.open << "' '" << c.close << "' n "
                                        << c.n << (c.nocase ? " nocase" : ""));
        const S s = Make<S>(c.text), o = Make<S>(c.open), cl = Make<S>(c.close), r = Make<S>("XY");
        EXPECT_EQ(c.fromStart, Str(B::Value(s, o, cl, c.n, c.nocase)));
        const S v = B::View(s, o, cl, c.n, c.nocase);
        EXPECT_EQ(c.fromStart, Str(v));
        EXPECT_TRUE(PointsInto(v, s));
        EXPECT_EQ(c.fromEnd, Str(B::EndValue(s, o, cl, c.n, c.nocase)));
        const S ev = B::EndView(s, o, cl, c.n, c.nocase);
        EXPECT_EQ(c.fromEnd, Str(ev));
        EXPECT_TRUE(PointsInto(ev, s));
        S t = s;
        B::Set(t, o, cl, r, c.n, c.nocase);
        EXPECT_EQ(c.setFromStart, Str(t));
        t = s;
        if (B::SetFromEnd(t, o, cl, r, c.n, c.nocase)) {
            EXPECT_EQ(c.setFromEnd, Str(t));
        }
    }
}

TEST(Between, TableNarrow) {
    CheckAll<stringEx>();
}

TEST(Between, TableWide) {
    CheckAll<wstringEx>();
}

// The wide range and output forms, and what the views are made of.
TEST(Between, WideFindAndInto) {
    const wstringEx s(L"(a)(b)");
    const wstringEx o(L"("), c(L")");
    uint64_t off = 9, len = 9;
    EXPECT_TRUE(s.FindBetween(o, c, off, len, 1));
    EXPECT_EQ(4u, off);
    EXPECT_EQ(1u, len);
    EXPECT_FALSE(s.FindBetween(o, c, off, len, 2));
    EXPECT_EQ(npos, off);
    EXPECT_EQ(npos, len);
    EXPECT_TRUE(s.FindBetween(o, c, off, len, -1));
    EXPECT_EQ(0u, off);
    EXPECT_EQ(0u, len);

    wstringEx out(L"old");
    s.GetBetweenInto(out, o, c, 0);
    EXPECT_EQ(L"a", std::wstring(out.CStr()));
    s.GetBetweenInto(out, o, c, 5);
    EXPECT_EQ(0u, out.Length());
    wstringEx self(L"x(yz)w");
    self.GetBetweenInto(self, o, c, 0);
    EXPECT_EQ(L"yz", std::wstring(self.CStr()));

    // A pair that encloses nothing is a view of length 0; a missing pair is the empty string.
    const wstringEx e(L"a()b");
    const wstringEx empty = e.GetBetween(o, c, 0);
    EXPECT_EQ(0u, empty.Length());
    EXPECT_EQ(e.CStr() + 2, empty.Data());
    EXPECT_EQ(nullptr, e.GetBetween(o, c, 1).Data());
}

TEST(Between, NarrowViewsAndNegativeIndex) {
    const stringEx s("a[b]c");
    const stringEx v = s.GetBetweenRef(stringEx("["), stringEx("]"), 0);
    EXPECT_TRUE(v.IsBorrowed());
    EXPECT_EQ(s.CStr() + 2, v.Data());
    const stringEx neg = s.GetBetweenRef(stringEx("["), stringEx("]"), -1); // a view of length 0 at 0
    EXPECT_EQ(0u, neg.Length());
    EXPECT_EQ(s.CStr(), neg.Data());
    EXPECT_EQ(nullptr, s.GetBetween(stringEx("["), stringEx("]"), -1).Data());
    stringEx t("a[b]c");
    t.SetBetweenFromEndNoCase(stringEx("["), stringEx("]"), stringEx("X"), -1);
    EXPECT_EQ("a[b]c", Str(t));
    // The replacement text may be the string itself.
    t.SetBetween(stringEx("["), stringEx("]"), t, 0);
    EXPECT_EQ("a[a[b]c]c", Str(t));
}

} // namespace
