// Construction, whole-content assignment and appending, with the capacities each writer leaves and
// sources that lie inside the string being written.
#include <climits>

#include <gtest/gtest.h>

#include "string/stringEx.h"
#include "support/strings.h"

using namespace Zorv;
using ZorvTest::ToBytes;
using ZorvTest::ToStd;

// Exercises how a string's block is created, replaced, appended to, shared and cleared. Besides
// the text, the tests compare Data() pointers, capacities and use counts, which tell whether a
// block was shared, kept or replaced. Capacity counts elements, and in text strings it includes
// the terminator, while byte strings have none. A recurring pattern keeps a second holder of a
// block while the first is changed: the writer has to move to a block of its own and leave the
// holder's text intact. Borrowed strings point at outside memory and must likewise never write to
// it.
TEST(StringConstruct, ExactBlocks) {
    struct Row {
        const char* name;
        stringEx s;
        const char* text;
        // Exact size, with no spare room: "hello" needs 5 characters plus the terminator, so 6.
        uint64_t cap;
    };
    const char mem[] = "abcdef";
    const Row rows[] = {
        {"FromCString empty", stringEx::FromCString(""), "", 1},
        {"FromCString", stringEx::FromCString("hello"), "hello", 6},
        {"FromMemory", stringEx::FromMemory(mem, 3), "abc", 4},
        {"FromFill", stringEx::FromFill(4, 'x'), "xxxx", 5},
        {"FromRange", stringEx::FromRange(mem + 1, mem + 4), "bcd", 4},
        {"ctor literal", stringEx("lit"), "lit", 4},
        {"ctor memory", stringEx(mem, 2), "ab", 3},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.text, ToStd(r.s));
        EXPECT_EQ(r.cap, r.s.Capacity());
        EXPECT_EQ(1, r.s.UseCount());
        EXPECT_EQ('\0', r.s.CStr()[r.s.Length()]);
    }
    stringEx src("abcdef");
    // With a string as first argument the range runs from the pointer to that string's end: offset
    // 4 of "abcdef" leaves "ef".
    stringEx tail = stringEx::FromRange(src, src.CStr() + 4);
    EXPECT_EQ("ef", ToStd(tail));

    // An empty array still gets a private block holding the terminator.
    stringEx e = stringEx::FromCString("");
    EXPECT_NE(nullptr, e.Data());

    wstringEx w = wstringEx::FromCString(L"wide");
    EXPECT_EQ(5u, w.Capacity());
    EXPECT_EQ(L"wide", ToStd(w));

    byteEx b = ToBytes("bytes");
    EXPECT_EQ(5u, b.Capacity()); // no terminator
}

TEST(StringConstruct, SubCopySharesOrCopies) {
    stringEx s("abc");
    stringEx whole = stringEx::SubCopy(s, 0, npos);
    // The full range needs no copy, so both strings hold one block and its use count is 2.
    EXPECT_EQ(s.Data(), whole.Data());
    EXPECT_EQ(2, s.UseCount());
    stringEx part = stringEx::SubCopy(s, 1, npos);
    EXPECT_EQ("bc", ToStd(part));
    // Two characters and a terminator. A part gets a block of its own, even when it reaches the
    // end of the source.
    EXPECT_EQ(3u, part.Capacity());
    EXPECT_EQ(1, part.UseCount());
    stringEx mid(s, 1, 1);
    EXPECT_EQ("b", ToStd(mid));
    // An offset past the end gives an empty text.
    EXPECT_EQ("", ToStd(stringEx::SubCopy(s, 10, 2)));
}

TEST(StringAssign, AssignSubOfBorrowedAndSelf) {
    // Static storage, because a borrowed string keeps only the pointer and the array has to
    // outlive it.
    static const char lit[] = "literal";
    stringEx b = stringEx::WrapLiteral(lit);
    stringEx s;
    s.AssignSub(b, 0, npos);
    EXPECT_TRUE(s.IsBorrowed());
    EXPECT_EQ(lit, s.CStr());
    // Only the whole of a borrowed text stays borrowed. From offset 1 the text is copied, giving 6
    // characters plus the terminator.
    s.AssignSub(b, 1, npos);
    EXPECT_FALSE(s.IsBorrowed());
    EXPECT_EQ("iteral", ToStd(s));
    EXPECT_EQ(7u, s.Capacity());

    struct Row {
        uint64_t off, cnt;
        const char* expect;
    };
    // The last two rows select nothing, once by an offset equal to the length and once by a zero
    // count.
    const Row rows[] = {{0, npos, "abcdef"}, {0, 3, "abc"}, {2, 2, "cd"},
                        {3, npos, "def"},    {6, 1, ""},    {1, 0, ""}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.off << "," << r.cnt);
        stringEx t("abcdef");
        // Source and target are one object, so the selected characters must survive until they
        // have been moved.
        t.AssignSub(t, r.off, r.cnt);
        EXPECT_EQ(r.expect, ToStd(t));
        EXPECT_EQ('\0', t.CStr()[t.Length()]);
        // The same on a shared string leaves the other holder intact.
        stringEx u("abcdef");
        stringEx keep = u;
        u.AssignSub(u, r.off, r.cnt);
        EXPECT_EQ(r.expect, ToStd(u));
        EXPECT_EQ("abcdef", ToStd(keep));
    }
}

TEST(StringAssign, AssignFromPointerInsideTheString) {
    struct Row {
        uint64_t off, cnt;
        const char* expect;
    };
    // A count past the end is clipped: offset 4 with count 10 leaves the two characters "ef".
    const Row rows[] = {{2, 3, "cde"}, {4, 10, "ef"}, {0, 6, "abcdef"}, {5, 1, "f"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.off << "," << r.cnt);
        stringEx s("abcdef");
        // The pointer leads into the block being replaced, so that block may not be freed or
        // overwritten before the characters are read.
        s.Assign(s.CStr() + r.off, r.cnt);
        EXPECT_EQ(r.expect, ToStd(s));
    }
    stringEx s("abcdef");
    s.Assign(s.CStr() + 3); // terminated array inside
    EXPECT_EQ("def", ToStd(s));

    stringEx t("old text");
    t.Assign("new");
    EXPECT_EQ("new", ToStd(t));
    EXPECT_EQ(9u, t.Capacity()); // the private block was large enough and stays
    t.Assign("a much longer text than before");
    // 30 characters plus the terminator no longer fit in 9, so a new block is needed.
    EXPECT_EQ(31u, t.Capacity());
}

TEST(StringAssign, FillCharSwapAndOperators) {
    stringEx s("abc");
    s.AssignFill(3, 'z');
    EXPECT_EQ("zzz", ToStd(s));
    s.AssignChar('q');
    EXPECT_EQ("q", ToStd(s));

    stringEx b = stringEx::WrapLiteral("borrowed");
    stringEx p("private");
    const char* bd = b.Data();
    const char* pd = p.Data();
    // Swap exchanges the blocks themselves, and the borrowed state travels with the pointer.
    b.Swap(p);
    EXPECT_EQ(pd, b.Data());
    EXPECT_EQ(bd, p.Data());
    EXPECT_TRUE(p.IsBorrowed());
    EXPECT_EQ(1, b.UseCount());

    stringEx x;
    x = "assigned";
    EXPECT_EQ("assigned", ToStd(x));
    stringEx y;
    y = x;
    EXPECT_EQ(x.Data(), y.Data());
    // y still shares x's block here. It has to detach first, or the later y += x would append a
    // changed text.
    y += "!";
    y += '?';
    y += x;
    EXPECT_EQ("assigned!?assigned", ToStd(y));
    EXPECT_TRUE(y == "assigned!?assigned");
    EXPECT_FALSE(x == y);
}

TEST(StringAppend, SourcesInsideTheTarget) {
    struct Row {
        const char* name;
        const char* start;
        void (*op)(stringEx&);
        const char* expect;
    };
    const Row rows[] = {
        {"self", "ab", [](stringEx& s) { s.Append(s); }, "abab"},
        {"self part", "abcd", [](stringEx& s) { s.Append(s, 1, 2); }, "abcdbc"},
        {"terminated inside", "abc", [](stringEx& s) { s.Append(s.CStr() + 1); }, "abcbc"},
        {"pointer clipped", "abc", [](stringEx& s) { s.Append(s.CStr(), 10); }, "abcabc"},
        {"pointer middle", "abcdef", [](stringEx& s) { s.Append(s.CStr() + 4, 5); }, "abcdefef"},
        {"view of self", "abcdef", [](stringEx& s) { s.Append(stringEx::SubRef(s, 2, 3)); }, "abcdefcde"},
        {"self several times", "x",
         [](stringEx& s) {
             // Five doublings make 32 characters. Each pass must use the length from before the
             // append, not the growing one.
             for (int i = 0; i < 5; ++i)
                 s.Append(s);
         },
         "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Private with exact capacity (every append reallocates) and shared with another holder.
        stringEx s(r.start);
        // The source lies in the block that the append may replace, so it has to stay readable
        // until copied. Counts are clipped to the text: offset 4 with count 5 adds only "ef".
        r.op(s);
        EXPECT_EQ(r.expect, ToStd(s));
        EXPECT_EQ('\0', s.CStr()[s.Length()]);
        stringEx t(r.start);
        stringEx keep = t;
        r.op(t);
        EXPECT_EQ(r.expect, ToStd(t));
        EXPECT_EQ(r.start, ToStd(keep));
    }
    // Appending the text of another holder of the same block.
    stringEx a("abc");
    stringEx c = a;
    // The source is a different object but the same block, so comparing object addresses alone
    // would not reveal the overlap.
    a.Append(c);
    EXPECT_EQ("abcabc", ToStd(a));
    EXPECT_EQ("abc", ToStd(c));
}

TEST(StringAppend, EmptyAppendsChangeNothing) {
    stringEx b = stringEx::WrapLiteral("lit");
    b.Append("");
    b.Append(stringEx());
    b.Append("xyz", 0);
    b.AppendFill(0, 'x');
    EXPECT_TRUE(b.IsBorrowed());
    stringEx s("abc");
    stringEx t = s;
    s.Append(EmptyString);
    // Still 2, so the empty append did not make s detach from the shared block.
    EXPECT_EQ(2, t.UseCount());
    // The cast picks the character-pointer overload, where null counts as an empty text.
    s.Append(static_cast<const char*>(nullptr));
    EXPECT_EQ("abc", ToStd(s));
}

TEST(StringAppend, BorrowedLiteralGetsAPrivateBlock) {
    static const char lit[] = "0123456789012345678901234567X"; // 29 characters
    stringEx s = stringEx::WrapLiteral(lit);
    s.PushBack('x');
    // 29 characters, the new one and the terminator.
    EXPECT_EQ(31u, s.Capacity());
    EXPECT_EQ(std::string(lit) + "x", ToStd(s));
    EXPECT_STREQ("0123456789012345678901234567X", lit);
}

TEST(StringAppend, GrowthAndFill) {
    stringEx s;
    uint64_t last = 0;
    std::vector<uint64_t> caps;
    for (int i = 0; i < 200; ++i) {
        s.PushBack('a');
        // Records a capacity only when it changes. As the terminator takes one element, 31 holds
        // 30 characters and the 31st push moves on to 63.
        if (s.Capacity() != last) caps.push_back(last = s.Capacity());
    }
    // The last two steps add half the old capacity, rounded down: 95 + 47 = 142 and 142 + 71 =
    // 213.
    EXPECT_EQ((std::vector<uint64_t>{31, 63, 95, 142, 213}), caps);
    s.AppendFill(3, 'b');
    EXPECT_EQ(std::string(200, 'a') + "bbb", ToStd(s));
}

TEST(StringAppend, AppendIntDecimal) {
    struct Row {
        int64_t v;
        const char* expect;
    };
    // INT64_MIN is the hard case, since its magnitude does not fit in int64_t. The "x" in front
    // shows that the number is appended and does not replace the text.
    const Row rows[] = {{-42, "x-42"},
                        {0, "x0"},
                        {7, "x7"},
                        {INT64_MAX, "x9223372036854775807"},
                        {INT64_MIN, "x-9223372036854775808"}};
    for (const Row& r : rows) {
        stringEx s("x");
        s.AppendInt(r.v);
        EXPECT_EQ(r.expect, ToStd(s));
    }
    stringEx u;
    // Chaining works only if the call returns the string itself. With a copy, the final 0 would be
    // missing from u.
    u.AppendUInt(UINT64_MAX).AppendUInt(0);
    EXPECT_EQ("184467440737095516150", ToStd(u));
    stringEx b = stringEx::WrapLiteral("n=");
    b.AppendInt(5);
    EXPECT_EQ("n=5", ToStd(b));
}

TEST(StringAppend, WideTwin) {
    wstringEx w(L"ab");
    w.Append(w);
    // "abab" from index 1 is "bab", with the count of 100 clipped to 3.
    w.Append(w.CStr() + 1, 100);
    w.PushBack(L'\x20AC');
    EXPECT_EQ(std::wstring(L"ababbab\x20AC"), ToStd(w));
    EXPECT_EQ(L'\0', w.CStr()[w.Length()]);
}

TEST(ByteAssign, OffsetZeroSharesAPrefix) {
    byteEx b = ToBytes("hello");
    byteEx p;
    p.AssignSub(b, 0, 2);
    // Without a terminator to place, a prefix can share the block and differ only in length. p
    // therefore reports the capacity of b's whole block.
    EXPECT_EQ(b.Data(), p.Data());
    EXPECT_EQ(2u, p.Length());
    EXPECT_EQ(2, b.UseCount());
    EXPECT_EQ(b.Capacity(), p.Capacity());
    // Writing in place would overwrite the first 'l' of b's "hello", so p must take its own block
    // first.
    p.PushBack('!');
    EXPECT_EQ("he!", ToStd(p));
    EXPECT_EQ("hello", ToStd(b));
    EXPECT_NE(b.Data(), p.Data());

    byteEx s = ToBytes("abcdef");
    s.AssignSub(s, 2, 3);
    EXPECT_EQ("cde", ToStd(s));
    s.AssignSub(s, 0, 1);
    EXPECT_EQ("c", ToStd(s));
    byteEx c;
    c.AssignSub(b, 1, 3);
    EXPECT_EQ("ell", ToStd(c));
    // A nonzero offset copies, with room for exactly three bytes.
    EXPECT_EQ(3u, c.Capacity());
}

TEST(ByteClear, SharedBlockIsLetGo) {
    byteEx a = ToBytes("abc");
    byteEx b = a;
    b.Clear();
    // A shared block cannot be emptied in place, so b drops it and is left with none.
    EXPECT_EQ(nullptr, b.Data());
    EXPECT_EQ(0u, b.Capacity());
    EXPECT_EQ("abc", ToStd(a));
    EXPECT_EQ(1, a.UseCount());
    const uint8* keep = a.Data();
    a.Clear(); // private: stays in place
    EXPECT_EQ(keep, a.Data());
    EXPECT_EQ(0u, a.Length());
}

TEST(StringClear, TextFlavours) {
    static const char lit[] = "literal";
    stringEx b = stringEx::WrapLiteral(lit);
    b.Clear();
    // The cleared string gets a private block for the terminator alone, because the literal may
    // not be written.
    EXPECT_EQ(1u, b.Capacity());
    EXPECT_EQ(1, b.UseCount());
    EXPECT_STREQ("literal", lit);
    stringEx p("private text");
    const char* d = p.Data();
    p.Clear();
    EXPECT_EQ(d, p.Data());
    // 12 characters plus the terminator: the block is kept for reuse.
    EXPECT_EQ(13u, p.Capacity());
    EXPECT_EQ('\0', *p.CStr());
    stringEx e;
    e.Clear();
    // Clearing a string that has no block does not allocate one.
    EXPECT_EQ(nullptr, e.Data());
    stringEx q("ab");
    q.PopBack();
    EXPECT_EQ("a", ToStd(q));
}
