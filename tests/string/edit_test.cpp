// Inserting, erasing, replacing and resizing, with sources inside the edited string; checked
// against std::string working on a separate copy of the source.
#include <random>

#include <gtest/gtest.h>

#include "string/stringEx.h"
#include "support/strings.h"

using namespace Zorv;
using ZorvTest::ToStd;

// Edits whose source overlaps their target are run first from a table of worked results and then
// with random arguments, to show that the source is read as it was before the edit. Table rows are
// applied to a string that owns its text, one that shares it and one that borrows a literal. The
// later tests pin down when an edit gives up a shared block, as seen through UseCount, what the
// iterator forms return, the wide class, and positions beyond the end.
TEST(StringEdit, AliasedSourcesFromTheExamples) {
    struct Row {
        const char* name;
        // Captureless lambdas convert to this pointer, and each is run on three different strings,
        // so an operation may depend on nothing but its argument.
        void (*op)(stringEx&);
        const char* expect;
    };
    // All results start from "abcdef". ReplaceRange(1, 1, s, 0, 4) swaps "b" for the original
    // "abcd", giving "a" + "abcd" + "cdef"; reading the source after the tail had moved would give
    // other letters.
    const Row rows[] = {
        {"Insert(2, s)", [](stringEx& s) { s.Insert(2, s); }, "ababcdefcdef"},
        {"Insert(4, s, 1, 3)", [](stringEx& s) { s.Insert(4, s, 1, 3); }, "abcdbcdef"},
        {"ReplaceRange(1, 2, s, 3, 3)", [](stringEx& s) { s.ReplaceRange(1, 2, s, 3, 3); }, "adefdef"},
        {"ReplaceRange(1, 1, s, 0, 4)", [](stringEx& s) { s.ReplaceRange(1, 1, s, 0, 4); }, "aabcdcdef"},
        {"ReplaceRange(0, 3, s, 2, 4)", [](stringEx& s) { s.ReplaceRange(0, 3, s, 2, 4); }, "cdefdef"},
        {"Insert pointer inside", [](stringEx& s) { s.Insert(1, s.CStr() + 4, 10); }, "aefbcdef"},
        {"Insert terminated inside", [](stringEx& s) { s.Insert(6, s.CStr() + 3); }, "abcdefdef"},
        {"Replace from view of self", [](stringEx& s) { s.ReplaceRange(2, 1, stringEx::SubRef(s, 0, 3)); },
         "ababcdef"},
        {"Erase(2, npos)", [](stringEx& s) { s.Erase(2, npos); }, "ab"},
        {"Erase(6, 3)", [](stringEx& s) { s.Erase(6, 3); }, "abcdef"},
        {"Erase(1, 2)", [](stringEx& s) { s.Erase(1, 2); }, "adef"},
        {"Insert fill", [](stringEx& s) { s.Insert(3, 2, '-'); }, "abc--def"},
        {"Replace fill", [](stringEx& s) { s.ReplaceRange(1, 4, 1, '*'); }, "a*f"},
        {"Replace shorter", [](stringEx& s) { s.ReplaceRange(0, 5, "X"); }, "Xf"},
        {"Replace longer", [](stringEx& s) { s.ReplaceRange(5, 1, "XYZ"); }, "abcdeXYZ"},
        {"Replace at end", [](stringEx& s) { s.ReplaceRange(6, 0, "!"); }, "abcdef!"},
        {"Resize(3)", [](stringEx& s) { s.Resize(3); }, "abc"},
        {"Resize(8, x)", [](stringEx& s) { s.Resize(8, 'x'); }, "abcdefxx"},
        {"append range of self", [](stringEx& s) { s.Append(s.CStr() + 1, s.CStr() + 3); }, "abcdefbc"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        stringEx s("abcdef");
        r.op(s);
        EXPECT_EQ(r.expect, ToStd(s));
        // The length does not cover the terminator, so the text comparison would not notice a
        // missing one.
        EXPECT_EQ('\0', s.CStr()[s.Length()]);
        // Shared: the other holder keeps the text.
        stringEx t("abcdef");
        // The copy shares the block with t, which makes the edit detach first while its source may
        // still point into the old block.
        stringEx keep = t;
        r.op(t);
        EXPECT_EQ(r.expect, ToStd(t));
        EXPECT_EQ("abcdef", ToStd(keep));
        // Borrowed: the literal stays untouched.
        static const char lit[] = "abcdef";
        // The text lies in a constant array, so the edit has to move to storage of its own before
        // writing.
        stringEx b = stringEx::WrapLiteral(lit);
        r.op(b);
        EXPECT_EQ(r.expect, ToStd(b));
        EXPECT_STREQ("abcdef", lit);
    }
}

TEST(StringEdit, RandomEditsMatchACopyOfTheSource) {
    // The fixed seed and the plain modulo make the edits the same on each run. Adding or
    // reordering a draw changes all the rounds after it.
    std::mt19937 rng(777);
    for (int round = 0; round < 4000; ++round) {
        std::string ref;
        const size_t n = rng() % 40;
        for (size_t i = 0; i < n; ++i)
            ref += char('a' + rng() % 26);
        stringEx s(ref.data(), ref.size());
        stringEx keep;
        if (round % 3 == 0) keep = s; // shared start
        const size_t len = ref.size();
        // Positions and offsets stay within 0 to len because std::string throws beyond its size,
        // while the counts may overshoot, as both sides clip them. With an empty text, pos and off
        // are 0 and cnt can still be 2.
        const size_t pos = rng() % (len + 1);
        const size_t r = rng() % (len + 2);
        const size_t off = rng() % (len + 1);
        const size_t cnt = rng() % (len + 3);
        // Copied out before either string changes, so the reference edit has no aliasing.
        const std::string src = ref.substr(off, cnt);
        switch (rng() % 4) {
        case 0:
            s.Insert(pos, s, off, cnt);
            ref.insert(pos, src);
            break;
        case 1:
            s.ReplaceRange(pos, r, s, off, cnt);
            ref.replace(pos, r, src);
            break;
        case 2:
            s.Insert(pos, s.CStr() + off, cnt); // clipped at the text's end
            ref.insert(pos, src);
            break;
        default:
            s.ReplaceRange(pos, r, s.CStr() + off, cnt);
            ref.replace(pos, r, src);
            break;
        }
        // ASSERT ends the test at the first mismatch, and the round number is enough to reproduce
        // it.
        ASSERT_EQ(ref, ToStd(s)) << "round " << round;
        ASSERT_EQ('\0', s.CStr()[s.Length()]);
    }
}

TEST(StringEdit, EmptyEditsAndReservations) {
    stringEx s("abc");
    stringEx keep = s;
    s.Insert(0, "");
    EXPECT_EQ(2, s.UseCount()); // insert of nothing: no reservation
    s.ReplaceRange(1, 0, "");
    EXPECT_EQ(1, s.UseCount()); // a replace reserves first
    EXPECT_EQ("abc", ToStd(s));
    EXPECT_EQ("abc", ToStd(keep));

    stringEx e("abcdef");
    stringEx e2 = e;
    // Position 6 is the end, so nothing is erased and the block stays shared.
    e.Erase(6, 3);
    EXPECT_EQ(2, e.UseCount());

    stringEx r("abc");
    stringEx r2 = r;
    // Resizing to the current length still detaches, which leaves each string as the sole holder
    // of its block.
    r.Resize(3);
    EXPECT_EQ(1, r.UseCount());
    EXPECT_EQ(1, r2.UseCount());

    stringEx p("ab");
    p.Resize(5, 'x');
    EXPECT_EQ("abxxx", ToStd(p));
    p.PopBack();
    EXPECT_EQ("abxx", ToStd(p));
}

TEST(StringEdit, IteratorForms) {
    stringEx s("abcdef");
    char* it = s.Insert(s.Begin() + 2, 'X');
    EXPECT_EQ('X', *it);
    EXPECT_EQ("abXcdef", ToStd(s));
    // Without a value the form inserts a zero character, so the length is checked, 7 + 1 = 8,
    // rather than the text.
    it = s.Insert(s.Begin() + 1);
    EXPECT_EQ('\0', *it);
    EXPECT_EQ(8u, s.Length());
    // The returned iterator points at the element that moved into the gap, here the "b" after the
    // zero character.
    it = s.Erase(s.Begin() + 1);
    EXPECT_EQ('b', *it);
    s.Insert(s.End(), 2, '!');
    EXPECT_EQ("abXcdef!!", ToStd(s));
    const char more[] = "123";
    s.Insert(s.Begin(), more, more + 3);
    EXPECT_EQ("123abXcdef!!", ToStd(s));
    // The range is half-open: positions 3 to 5, "abX", go and "c" takes their place.
    it = s.Erase(s.Begin() + 3, s.Begin() + 6);
    EXPECT_EQ("123cdef!!", ToStd(s));
    EXPECT_EQ('c', *it);
    // Erasing the last element returns the new end.
    it = s.Erase(s.End() - 1);
    EXPECT_EQ(s.End(), it);
    EXPECT_EQ(s.End(), s.Erase(s.End()));
    s.ReplaceRange(s.Begin(), s.Begin() + 3, "x");
    EXPECT_EQ("xcdef!", ToStd(s));
    s.ReplaceRange(s.Begin(), s.Begin() + 1, more, more + 2);
    EXPECT_EQ("12cdef!", ToStd(s));
}

TEST(StringEdit, WideTwin) {
    wstringEx w(L"abcdef");
    w.Insert(2, w);
    EXPECT_EQ(L"ababcdefcdef", ToStd(w));
    w.ReplaceRange(0, 2, L"\x20AC");
    // The literal is split because a, b, c, d, e and f are hex digits and would otherwise be read
    // as part of the \x escape.
    EXPECT_EQ(L"\x20AC"
              L"abcdefcdef",
              ToStd(w));
    w.Erase(1, 6);
    EXPECT_EQ(L"\x20AC"
              L"cdef",
              ToStd(w));
    w.Resize(7, L'z');
    EXPECT_EQ(L"\x20AC"
              L"cdefzz",
              ToStd(w));
}

// Position 10 is taken as the end, so Insert and ReplaceRange append and Erase removes nothing.
// std::string would throw here, which is why these cases are kept apart from the random
// comparison.
TEST(StringEdit, PositionsPastTheEndAreClamped) {
    stringEx s("abc");
    s.Insert(10, "x");
    EXPECT_EQ("abcx", ToStd(s));
    s.ReplaceRange(10, 5, "y");
    EXPECT_EQ("abcxy", ToStd(s));
    s.Erase(10, 5);
    EXPECT_EQ("abcxy", ToStd(s));
}
