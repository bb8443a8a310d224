// Storage of the string classes: the four states, the growth rule's capacities, the exact
// reservations, copy on write, borrowed strings and reference counting across threads.
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "string/stringEx.h"
#include "support/strings.h"

using namespace Zorv;
using ZorvTest::ToStd;

namespace {

// Capacity that a borrowed 8-bit string reports in place of a real size. The out-of-memory test
// also uses it as a request that no allocation can meet.
constexpr uint64_t kMark8 = 0xFFFFFFFFFFFFFFFEULL;
// Used here only as a wide request: at 4 bytes per unit it comes to 2^64 - 8 bytes, so the size is
// already at the edge of 64 bits before any rounding.
constexpr uint64_t kMarkW = 0x3FFFFFFFFFFFFFFEULL;

// A private string with exactly the given capacity and length.
stringEx PrivateWithCapacity(uint64_t cap, uint64_t len) {
    // len must stay below cap, because capacity counts the terminator too: "abc" needs 4.
    stringEx s;
    s.ReserveExact(cap);
    s.SetLengthInPlace(0);
    // The characters go straight into the reserved block while the length is still 0, so nothing
    // here grows it or checks bounds. The letters repeat after 26: a length of 40 gives a to z,
    // then a to n.
    for (uint64_t i = 0; i < len; ++i)
        s.ElementAt(0)[i] = char('a' + i % 26);
    s.SetLengthInPlace(len);
    return s;
}

} // namespace

TEST(StringStorage, StatesAreDistinguishedByTheFourWords) {
    stringEx empty;
    stringEx priv("abc");
    stringEx shared1("xyz");
    stringEx shared2 = shared1;
    stringEx borrowed = stringEx::WrapLiteral("lit");

    struct Row {
        const char* name;
        // Pointers, because a stringEx held by value would take another reference: the shared row
        // would then count 3 instead of 2.
        const stringEx* s;
        bool hasData;
        int64_t uses;
        bool borrowed;
        uint64_t cap;
    };
    // The use count alone cannot tell empty from borrowed, as both report 0; the data pointer and
    // the borrowed flag separate them. Owned capacities are 3 characters plus the terminator.
    const Row rows[] = {
        {"empty", &empty, false, 0, false, 0},
        {"private", &priv, true, 1, false, 4},
        {"shared", &shared1, true, 2, false, 4},
        {"borrowed", &borrowed, true, 0, true, kMark8},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.hasData, r.s->Data() != nullptr);
        EXPECT_EQ(r.uses, r.s->UseCount());
        EXPECT_EQ(r.borrowed, r.s->IsBorrowed());
        EXPECT_EQ(r.cap, r.s->Capacity());
        // The empty string has no data, yet CStr must still return a readable terminator. ASSERT
        // stops the test here because the next check dereferences the pointer.
        ASSERT_NE(nullptr, r.s->CStr());
        EXPECT_EQ(char(0), r.s->CStr()[r.s->Length()]);
    }
    EXPECT_EQ(shared1.Data(), shared2.Data());
    EXPECT_EQ(0u, empty.Length());
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(empty.Begin(), empty.End());
}

TEST(StringStorage, EmptyObjectsAreAllZero) {
    EXPECT_EQ(nullptr, EmptyString.Data());
    EXPECT_EQ(0u, EmptyString.Capacity());
    EXPECT_EQ(0u, EmptyWString.Length());
    EXPECT_EQ(nullptr, EmptyBytes.Data());
    // Copying an empty string allocates no block and takes no reference, so the copy has null data
    // and a count of 0 as well.
    stringEx copy = EmptyString;
    EXPECT_EQ(nullptr, copy.Data());
    EXPECT_EQ(0, copy.UseCount());
    EXPECT_EQ(L'\0', *EmptyWString.CStr());
}

TEST(StringStorage, GrowthRuleCapacities) {
    struct Row {
        uint64_t cap, request, expect;
    };
    // A request within the capacity changes nothing. Otherwise the result is the larger of request
    // | 31 and one and a half times the old capacity: 100 asked for 101 compares 127 with 150 and
    // takes 150, while 100 asked for 200 compares 223 with 150 and takes 223.
    const Row rows[] = {
        {0, 5, 31},    {31, 32, 63},    {63, 64, 95}, {100, 101, 150}, {100, 200, 223},    {100, 50, 100},
        {100, 0, 100}, {100, 100, 100}, {32, 33, 63}, {40, 41, 63},    {1000, 1001, 1500},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.cap << " asked for " << r.request);
        stringEx s;
        // A starting capacity of 0 is left as a string without a block, so that row covers the
        // first allocation.
        if (r.cap) s.ReserveExact(r.cap);
        EXPECT_EQ(r.cap, s.Capacity());
        s.Reserve(r.request);
        EXPECT_EQ(r.expect, s.Capacity());
    }
    // Wide strings round up to 7 units.
    const Row wideRows[] = {{0, 2, 7}, {0, 5, 7}, {20, 21, 30}, {7, 8, 15}};
    // The same rule with 7 as the mask: 20 asked for 21 compares 23 with 30 and takes 30; 7 asked
    // for 8 compares 15 with 10 and takes 15.
    for (const Row& r : wideRows) {
        SCOPED_TRACE(testing::Message() << "wide " << r.cap << " asked for " << r.request);
        wstringEx w;
        if (r.cap) w.ReserveExact(r.cap);
        w.Reserve(r.request);
        EXPECT_EQ(r.expect, w.Capacity());
    }
    // Bytes round up like 8-bit text.
    byteEx b;
    b.Reserve(5);
    EXPECT_EQ(31u, b.Capacity());
}

TEST(StringStorage, ReserveKeepsTextAndCreatesCountCell) {
    stringEx s;
    // An empty string has a use count of 0; reserving gives it a block of its own, so the count
    // becomes 1 although the length stays 0.
    s.Reserve(5);
    EXPECT_EQ(1, s.UseCount());
    EXPECT_EQ(0u, s.Length());

    stringEx t("hello");
    t.Reserve(1000);
    EXPECT_EQ("hello", ToStd(t));
    EXPECT_EQ(1023u, t.Capacity());
}

TEST(StringStorage, SharedAndBorrowedBlocksAreCopiedOnReserve) {
    // Shared: a new block of max(length, n) | 31 holding the text; the other holder keeps the old.
    stringEx a = PrivateWithCapacity(50, 40);
    stringEx b = a;
    // The request of 10 would fit in 50, but a shared block is replaced anyway. The size comes
    // from the length, not the old capacity: 40 | 31 is 63, where growth by half would have given
    // 75.
    b.Reserve(10);
    EXPECT_EQ(63u, b.Capacity());
    EXPECT_NE(a.Data(), b.Data());
    EXPECT_EQ(1, a.UseCount());
    EXPECT_EQ(1, b.UseCount());
    EXPECT_EQ(ToStd(a), ToStd(b));

    // Borrowed: the literal stays untouched.
    static const char lit[] = "abc";
    stringEx w = stringEx::WrapLiteral(lit);
    w.Reserve(5);
    EXPECT_EQ(31u, w.Capacity());
    EXPECT_NE(lit, w.CStr());
    EXPECT_EQ(1, w.UseCount());
    EXPECT_EQ(std::string("abc"), std::string(w.CStr(), 3));

    // Exact forms: ReserveExact copies into max(length, n), AllocExact allocates n without copying.
    stringEx c("abcdef");
    stringEx d = c;
    // max(6, 3) is 6, one short of the 7 that six characters and a terminator need. The text is
    // therefore compared by an explicit count and not as a terminated string.
    d.ReserveExact(3);
    EXPECT_EQ(6u, d.Capacity());
    EXPECT_EQ("abcdef", std::string(d.CStr(), 6));
    stringEx e = c;
    // Length 6 now stands beside capacity 3, so e's text must not be read until a new length is
    // set.
    e.AllocExact(3);
    EXPECT_EQ(3u, e.Capacity());
    EXPECT_EQ(6u, e.Length()); // the caller sets the length
    EXPECT_EQ("abcdef", ToStd(c));
}

TEST(StringStorage, ExactReservationsOnPrivateBlocks) {
    stringEx s("abc");
    // ReserveExact never shrinks: asking for 2 leaves the 4 that "abc" already has.
    s.ReserveExact(2);
    EXPECT_EQ(4u, s.Capacity());
    s.ReserveExact(10);
    EXPECT_EQ(10u, s.Capacity());
    EXPECT_EQ("abc", ToStd(s));
    const char* before = s.Data();
    s.AllocExact(8); // fits: nothing happens, the old content stays
    EXPECT_EQ(before, s.Data());
    EXPECT_EQ("abc", ToStd(s));
    // 64 does not fit in 10, so a new block is taken at exactly that size; Reserve would have
    // rounded it to 95. The text is not checked afterwards because AllocExact does not carry it
    // over.
    s.AllocExact(64);
    EXPECT_EQ(64u, s.Capacity());
    EXPECT_EQ(1, s.UseCount());
}

TEST(StringStorage, UnshareAndShrinkToFit) {
    stringEx b = stringEx::WrapLiteral("abc");
    // The private copy is sized exactly, 3 characters plus the terminator, without the rounding
    // that Reserve applies.
    b.Unshare();
    EXPECT_EQ(4u, b.Capacity());
    EXPECT_FALSE(b.IsBorrowed());
    EXPECT_EQ(1, b.UseCount());
    EXPECT_EQ('\0', b.CStr()[3]);
    EXPECT_EQ("abc", ToStd(b));

    stringEx e;
    // An empty string shares nothing, so Unshare leaves it without a block. MakeWritable differs:
    // it allocates one element.
    e.Unshare();
    EXPECT_EQ(nullptr, e.Data());

    stringEx p("xy");
    const char* before = p.Data();
    p.Unshare();
    EXPECT_EQ(before, p.Data());

    stringEx s("abc");
    // 100 | 31 gives 127, which ShrinkToFit then cuts back to 4.
    s.Reserve(100);
    s.ShrinkToFit();
    EXPECT_EQ(4u, s.Capacity());
    EXPECT_EQ("abc", ToStd(s));

    stringEx shared("abc");
    shared.Reserve(100);
    stringEx other = shared;
    shared.ShrinkToFit(); // shared: unchanged
    EXPECT_EQ(127u, shared.Capacity());
}

TEST(StringStorage, AttachTakesMallocedBlocks) {
    // Attach hands the block over to the string, so the test does not free it after that.
    char* block = static_cast<char*>(std::malloc(16));
    std::memcpy(block, "hello", 6);
    stringEx s("old");
    s.Attach(block, 5, 16);
    EXPECT_EQ(block, s.Data());
    EXPECT_EQ(5u, s.Length());
    EXPECT_EQ(16u, s.Capacity());
    EXPECT_EQ(1, s.UseCount());
    // The block already held must not be released on the way in, or the next check would read
    // freed memory.
    s.Attach(block, 3, 16); // same block: only the words change
    EXPECT_EQ("hel", ToStd(s));

    // The wide form takes byte counts.
    wchar_t* wblock = static_cast<wchar_t*>(std::malloc(32));
    std::wmemcpy(wblock, L"wide", 5);
    wstringEx w;
    // 16 and 32 bytes become 4 and 8 units, which relies on a 4-byte wchar_t.
    w.Attach(wblock, 16, 32);
    EXPECT_EQ(4u, w.Length());
    EXPECT_EQ(8u, w.Capacity());
    EXPECT_EQ(L"wide", ToStd(w));
}

TEST(StringStorage, AtChecksBoundsAndWritableAtUnshares) {
    stringEx s("abc");
    stringEx t = s;
    // The cast selects the const overload, which only reads, so both strings still share the block
    // and the count stays 2.
    EXPECT_EQ('c', *static_cast<const stringEx&>(t).at(2));
    EXPECT_EQ(2, s.UseCount());
    // Caught by hand and not with EXPECT_THROW, so that the message can be compared as well.
    try {
        (void)static_cast<const stringEx&>(s).at(3);
        FAIL() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ("basic_buffer::at - offset out of range", e.what());
    }
    // Offset 3 is where the terminator stands; the bound is the length, so it is already out of
    // range.
    EXPECT_THROW((void)t.at(3), std::out_of_range);
    *t.at(2) = 'z';
    EXPECT_EQ("abz", ToStd(t));
    EXPECT_EQ("abc", ToStd(s));
    EXPECT_EQ(1, s.UseCount());
    EXPECT_EQ(1, t.UseCount());
}

TEST(StringStorage, WritableAccessorsGiveBorrowedStringsAPrivateCopy) {
    static const char lit[] = "abc";
    stringEx w = stringEx::WrapLiteral(lit);
    // Begin on a non-const string hands out a writable pointer, so it has to copy first: writing
    // through to the const array would be undefined behaviour.
    char* p = w.Begin();
    EXPECT_NE(lit, p);
    p[0] = 'X';
    EXPECT_EQ("Xbc", ToStd(w));
    EXPECT_STREQ("abc", lit);
    EXPECT_EQ(4u, w.Capacity());

    stringEx e;
    // Even without text there must be a place for the terminator, hence a capacity of 1.
    e.MakeWritable();
    EXPECT_EQ(1u, e.Capacity());
    EXPECT_EQ('\0', *e.CStr());
}

TEST(StringStorage, LengthSetters) {
    stringEx s("abcdef");
    stringEx other = s;
    // The terminator is written at index 3, so s needs its own block first; in the shared one it
    // would cut the text that other still uses.
    s.SetLength(3);
    EXPECT_EQ("abc", ToStd(s));
    EXPECT_EQ('\0', s.CStr()[3]);
    EXPECT_EQ("abcdef", ToStd(other));
    s.SetLength(10);
    EXPECT_EQ(10u, s.Length());
    EXPECT_GE(s.Capacity(), 11u);
    EXPECT_EQ('\0', s.CStr()[10]);
    // Room for 40 characters and the terminator, taken exactly: Reserve(41) would have rounded up
    // to 63.
    s.ReserveLength(40);
    EXPECT_EQ(41u, s.Capacity());
}

TEST(StringStorage, CopyOnWrite) {
    stringEx a("hello");
    stringEx b = a;
    EXPECT_EQ(2, a.UseCount());
    // The append leaves the shared block and writes into a new one, which drops a's count back to
    // 1.
    b.Append("!");
    EXPECT_EQ("hello", ToStd(a));
    EXPECT_EQ("hello!", ToStd(b));
    EXPECT_EQ(1, a.UseCount());
    EXPECT_NE(a.Data(), b.Data());

    // Copying a borrowed string gives a borrowed copy over the same memory.
    static const char lit[] = "literal";
    stringEx l1 = stringEx::WrapLiteral(lit);
    stringEx l2 = l1;
    EXPECT_TRUE(l2.IsBorrowed());
    EXPECT_EQ(lit, l2.CStr());
    EXPECT_EQ(kMark8, l2.Capacity());
    // The request is 9: seven characters, the new one and the terminator.
    l2.PushBack('s');
    EXPECT_EQ(31u, l2.Capacity()); // max(7, 9) | 31
    EXPECT_EQ("literals", ToStd(l2));
    EXPECT_STREQ("literal", lit);
    EXPECT_TRUE(l1.IsBorrowed());
}

TEST(StringStorage, IsInsideAndIsTerminated) {
    stringEx s("abcd");
    EXPECT_TRUE(s.IsInside(s.CStr()));
    EXPECT_TRUE(s.IsInside(s.CStr() + 3));
    // The range is half open: index 4 holds the terminator and does not count as inside.
    EXPECT_FALSE(s.IsInside(s.CStr() + 4));
    EXPECT_FALSE(stringEx().IsInside(nullptr));
    EXPECT_TRUE(s.IsTerminated());
    // A view never claims a terminator: the element behind it is not its own.
    EXPECT_FALSE(stringEx::SubRef(s, 1, 2).IsTerminated());
    EXPECT_FALSE(stringEx().IsTerminated());
}

TEST(StringStorage, ReferenceCountsAcrossThreads) {
    // Many threads copy and drop copies of one block; the block must be freed exactly once (the
    // sanitizer build reports a double free or a leak) and the count must come back to 1.
    for (int round = 0; round < 20; ++round) {
        stringEx original("shared between threads");
        std::vector<std::thread> threads;
        // Sized before the threads start, so the vector never reallocates and each thread assigns
        // only its own element.
        std::vector<stringEx> lastCopies(8);
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&original, &lastCopies, t] {
                for (int i = 0; i < 2000; ++i) {
                    stringEx c = original;
                    stringEx d = c;
                    // Both sides already hold the same block, so this assignment must neither lose
                    // nor add a reference.
                    d = c;
                }
                lastCopies[t] = original;
            });
        }
        for (auto& th : threads)
            th.join();
        // Read only after the joins: the original and the eight kept copies make 9, and every
        // temporary in the loops has been dropped.
        EXPECT_EQ(9, original.UseCount());
        // The last copies die on different threads at the same time as the original.
        std::vector<std::thread> killers;
        for (int t = 0; t < 8; ++t)
            killers.emplace_back([&lastCopies, t] { lastCopies[t] = stringEx(); });
        // Runs while the killers release their copies, so any of the nine holders may be the last
        // one and has to free the block.
        original = stringEx();
        for (auto& th : killers)
            th.join();
    }
}

TEST(StringStorage, CopyOnWriteAcrossThreads) {
    stringEx base("0123456789");
    std::vector<std::thread> threads;
    std::vector<std::string> results(4);
    for (int t = 0; t < 4; ++t) {
        // base is captured by value, so each closure holds its own reference to the one block;
        // mutable lets PushBack change that copy, which then moves to a private block.
        threads.emplace_back([base, &results, t]() mutable {
            base.PushBack(char('a' + t));
            results[t] = ToStd(base);
        });
    }
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(std::string("0123456789") + char('a' + t), results[t]);
    EXPECT_EQ("0123456789", ToStd(base));
    EXPECT_EQ(1, base.UseCount());
}

TEST(StringStorage, HugeRequestsRaiseOutOfMemoryAndKeepTheString) {
    stringEx s("keep");
    // The failure has to come before any field changes, as text and capacity are checked
    // afterwards: "keep" still has 4 + 1 = 5.
    EXPECT_THROW(s.Reserve(kMark8), std::bad_alloc);
    EXPECT_THROW(s.ReserveExact(npos), std::bad_alloc);
    EXPECT_THROW(s.AllocExact(kMark8 / 2), std::bad_alloc);
    EXPECT_EQ("keep", ToStd(s));
    EXPECT_EQ(5u, s.Capacity());
    wstringEx w(L"keep");
    EXPECT_THROW(w.Reserve(kMarkW), std::bad_alloc);
    EXPECT_EQ(L"keep", ToStd(w));
}

TEST(StringStorage, MoveLeavesTheSourceEmpty) {
    stringEx a("abc");
    const char* data = a.Data();
    // The block itself changes hands: the pointer is the same and the count stays 1, so no
    // reference was added.
    stringEx b = std::move(a);
    EXPECT_EQ(data, b.Data());
    EXPECT_EQ(nullptr, a.Data()); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(1, b.UseCount());
}
