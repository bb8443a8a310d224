// Edge cases of the light counting lock and the reader/writer locks: the token given back by the
// last reader on another thread than the first, the writer's nested access outliving its write
// guard, a former writer asking while readers hold, and a give-back that hands the lock to a waiter
// leaving nothing for a try.
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "sync/fast_count_lock.h"
#include "sync/fast_lock.h"
#include "sync/rwlock.h"
#include "sync_test_util.h"

using namespace Zorv;
using namespace testutil;
using std::chrono::milliseconds;

namespace {

template <class L, class G> struct EdgeKind {
    using Lock = L;
    using Guard = G;
};

template <class K> class RWLockEdgeTest : public ::testing::Test {};
using EdgeKinds = ::testing::Types<EdgeKind<FAST_RWLOCK, CFastRWGuard>, EdgeKind<CRWLock, CRWGuard>>;
TYPED_TEST_SUITE(RWLockEdgeTest, EdgeKinds);

TYPED_TEST(RWLockEdgeTest, LastReaderOnAnotherThreadGivesTheTokenBack) {
    typename TypeParam::Lock lock;
    std::optional<typename TypeParam::Guard> first(lock);
    first->ReadLock();
    std::atomic<bool> joined{false}, leave{false};
    std::thread second([&] {
        typename TypeParam::Guard g(lock);
        g.ReadLock();
        joined = true;
        while (!leave)
            std::this_thread::sleep_for(milliseconds(1));
    });
    ASSERT_TRUE(Eventually([&] { return joined.load(); }));
    first.reset(); // the reader that took the token leaves first
    EXPECT_EQ(1, lock.State());
    typename TypeParam::Guard early(lock);
    early.TryWriteLock(0);
    EXPECT_FALSE(early.Held());
    leave = true;
    second.join(); // the last reader returns the token on its own thread
    EXPECT_EQ(0, lock.State());
    typename TypeParam::Guard writer(lock);
    writer.TryWriteLock(0);
    EXPECT_TRUE(writer.Held());
    EXPECT_EQ(-1, lock.State());
}

TYPED_TEST(RWLockEdgeTest, NestedReadOutlivesTheWriteGuard) {
    typename TypeParam::Lock lock;
    std::optional<typename TypeParam::Guard> write(lock), read(lock);
    write->WriteLock();
    read->ReadLock();
    write.reset(); // one level of write access remains, held through the read guard
    EXPECT_EQ(-1, lock.State());
    std::thread([&] {
        typename TypeParam::Guard g(lock);
        g.TryReadLock(20);
        EXPECT_FALSE(g.Held());
    }).join();
    EXPECT_EQ(-1, lock.State());
    read.reset();
    EXPECT_EQ(0, lock.State());
}

TYPED_TEST(RWLockEdgeTest, FormerWriterIsNotTheWriterWhileReadersHold) {
    typename TypeParam::Lock lock;
    {
        typename TypeParam::Guard w(lock);
        w.WriteLock();
    }
    std::atomic<bool> reading{false}, leave{false};
    std::thread reader([&] {
        typename TypeParam::Guard g(lock);
        g.ReadLock();
        reading = true;
        while (!leave)
            std::this_thread::sleep_for(milliseconds(1));
    });
    ASSERT_TRUE(Eventually([&] { return reading.load(); }));
    {
        // The recorded writer is this thread still, but the access is the reader's now.
        typename TypeParam::Guard again(lock);
        again.TryWriteLock(20);
        EXPECT_FALSE(again.Held());
        EXPECT_EQ(1, lock.State());
    }
    EXPECT_EQ(1, lock.State()); // the refused guard gives nothing back
    leave = true;
    reader.join();
    EXPECT_EQ(0, lock.State());
}

TEST(FastLockEdge, HandOverLeavesNothingForATry) {
    FAST_LOCK lock;
    lock.Lock();
    std::atomic<bool> got{false}, release{false};
    std::thread waiter([&] {
        lock.Lock();
        got = true;
        while (!release)
            std::this_thread::sleep_for(milliseconds(1));
        lock.Unlock();
    });
    ASSERT_TRUE(Eventually([&] { return lock.LockCount() == 1; }));
    // A timed try polls without counting itself in.
    EXPECT_FALSE(lock.TryLock(10));
    EXPECT_EQ(1, lock.LockCount());
    lock.Unlock(); // handed to the waiter at once, woken or not
    EXPECT_EQ(0, lock.LockCount());
    EXPECT_FALSE(lock.TryLock(0));
    ASSERT_TRUE(Eventually([&] { return got.load(); }));
    release = true;
    waiter.join();
    EXPECT_EQ(-1, lock.LockCount());
    EXPECT_TRUE(lock.TryLock(0));
    lock.Unlock();
}

} // namespace
