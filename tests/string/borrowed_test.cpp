// Borrowed strings: literals and views of other strings, read without copying, copied on the
// first write; and assigning a string a view of its own text.
#include <gtest/gtest.h>

#include "string/stringEx.h"
#include "support/strings.h"

using namespace Zorv;
using ZorvTest::ToStd;

namespace {
constinit const stringEx kStaticLiteral = stringEx::WrapLiteral("static");
constinit const wstringEx kStaticWide = wstringEx::WrapLiteral(L"wide");
} // namespace

TEST(StringBorrowed, StaticLiteralsNeedNoConstructor) {
    EXPECT_EQ(6u, kStaticLiteral.Length());
    EXPECT_TRUE(kStaticLiteral.IsBorrowed());
    EXPECT_EQ(0x3FFFFFFFFFFFFFFEULL, kStaticWide.Capacity());
    EXPECT_EQ(L"wide", ToStd(kStaticWide));
}

TEST(StringBorrowed, WrapLiteral) {
    static const char lit[] = "abc";
    stringEx s = stringEx::WrapLiteral(lit);
    EXPECT_EQ(3u, s.Length());
    EXPECT_EQ(0xFFFFFFFFFFFFFFFEULL, s.Capacity());
    EXPECT_EQ(0, s.UseCount());
    EXPECT_EQ(lit, s.CStr());
}

TEST(StringBorrowed, SubRefViews) {
    const stringEx s("abcd");
    stringEx v = stringEx::SubRef(s, 1, 2);
    EXPECT_EQ(2u, v.Length());
    EXPECT_EQ(s.CStr() + 1, v.CStr());
    EXPECT_EQ(0, v.Compare("bc"));
    EXPECT_EQ(1, s.UseCount()); // views take no reference
    EXPECT_EQ(2u, stringEx::SubRef(s, 2, npos).Length());
    stringEx e = stringEx::SubRef(stringEx(), 0, npos);
    EXPECT_EQ(0u, e.Length());
    EXPECT_EQ(nullptr, e.Data());
    EXPECT_EQ("bc", ToStd(stringEx::SubRef(s.CStr() + 1, s.CStr() + 3)));
    EXPECT_EQ("cd", ToStd(stringEx::SubRef(s, s.CStr() + 2)));
    EXPECT_EQ("xy", ToStd(stringEx::WrapMemory("xyz", 2)));
}

TEST(StringBorrowed, AppendingToAViewLeavesTheSourceUnchanged) {
    stringEx s("abcd");
    stringEx v = stringEx::SubRef(s, 1, 2);
    v.Append("!");
    EXPECT_EQ("bc!", ToStd(v));
    EXPECT_EQ("abcd", ToStd(s));
    EXPECT_EQ(31u, v.Capacity());
}

TEST(StringBorrowed, AssignWrapReleasesTheOldBlock) {
    stringEx s("private");
    stringEx other = s;
    s.AssignWrap("lit");
    EXPECT_TRUE(s.IsBorrowed());
    EXPECT_EQ("lit", ToStd(s));
    EXPECT_EQ(1, other.UseCount());

    stringEx src("abcdef");
    stringEx w;
    w.AssignWrap(src, 2, 3);
    EXPECT_EQ("cde", ToStd(w));
    EXPECT_EQ(src.CStr() + 2, w.CStr());
    w.AssignWrap(src.CStr(), 1);
    EXPECT_EQ("a", ToStd(w));
}

TEST(StringBorrowed, AssignWrapOfItsOwnTextCopiesFirst) {
    // The string cannot view a block and give it up at the same time: it keeps an owned copy of
    // the viewed text, whatever state it was in.
    struct Row {
        const char* name;
        bool shareFirst;
        uint64_t off, len;
        const char* expect;
    };
    const Row rows[] = {
        {"private whole", false, 0, 6, "abcdef"},  {"private middle", false, 2, 3, "cde"},
        {"private past text", false, 4, 10, "ef"}, {"shared middle", true, 1, 2, "bc"},
        {"private at end", false, 6, 3, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        stringEx s("abcdef");
        stringEx keep;
        if (r.shareFirst) keep = s;
        s.AssignWrap(s.CStr() + r.off, r.len);
        EXPECT_EQ(r.expect, ToStd(s));
        EXPECT_FALSE(s.IsBorrowed());
        s.Append("+"); // must not write into freed or foreign memory
        EXPECT_EQ(std::string(r.expect) + "+", ToStd(s));
        if (r.shareFirst) {
            EXPECT_EQ("abcdef", ToStd(keep));
        }
    }
    // Substring form with the string itself as the source.
    stringEx t("abcdef");
    t.AssignWrap(t, 1, 3);
    EXPECT_EQ("bcd", ToStd(t));
    EXPECT_EQ(1, t.UseCount());
    // A borrowed string re-wrapping its own memory just changes its view.
    static const char lit[] = "literal";
    stringEx b = stringEx::WrapLiteral(lit);
    b.AssignWrap(b, 3, 2);
    EXPECT_EQ(lit + 3, b.CStr());
    EXPECT_EQ("er", ToStd(b));
}

TEST(StringBorrowed, AssigningAViewOfItsOwnBlock) {
    stringEx s("abcdef");
    s = stringEx::SubRef(s, 1, 3);
    EXPECT_EQ("bcd", ToStd(s));
    EXPECT_FALSE(s.IsBorrowed());
    s.Append("xyz0123456789012345678901234567890");
    EXPECT_EQ("bcdxyz0123456789012345678901234567890", ToStd(s));

    stringEx t("abcdef");
    t.AssignSub(stringEx::SubRef(t, 2, 2), 0, npos);
    EXPECT_EQ("cd", ToStd(t));
    stringEx u("abcdef");
    u.AssignSub(stringEx::SubRef(u, 0, 6), 1, 4);
    EXPECT_EQ("bcde", ToStd(u));
}

TEST(StringBorrowed, ViewOfAnEmptyStringStaysEmpty) {
    stringEx e = stringEx::SubRef(EmptyString, 0, npos);
    e.Append("x");
    EXPECT_EQ("x", ToStd(e));
    stringEx f;
    f.AssignWrap(nullptr, 0);
    EXPECT_EQ(0u, f.Capacity());
    f.PushBack('y');
    EXPECT_EQ("y", ToStd(f));
}
