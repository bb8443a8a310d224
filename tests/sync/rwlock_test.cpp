// Reader/writer locks: shared reading, exclusive writing, the writer's nested requests, admission in
// gate order, the timed forms and consistency under contention, for every lock kind.
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sync/rwlock.h"
#include "sync_test_util.h"

using namespace Zorv;
using namespace testutil;
using std::chrono::milliseconds;

namespace {

// A lock kind and its guard.
template <class L, class G> struct Kind {
    using Lock = L;
    using Guard = G;
};

// The fixture is empty because each test builds its own lock. In these tests State() is the number
// of readers, 0 when free, and below zero the number of requests the writing thread has open, so
// -3 is one writer with three guards.
template <class K> class RWLockTest : public ::testing::Test {};

using Kinds = ::testing::Types<Kind<FAST_RWLOCK, CFastRWGuard>, Kind<FAST_SPIN_RWLOCK, CFastSpinRWGuard>,
                               Kind<CRWLock, CRWGuard>>;
TYPED_TEST_SUITE(RWLockTest, Kinds);

// Order in which threads were granted access.
class Journal {
public:
    void Note(int who) {
        std::lock_guard<std::mutex> g(m_mutex);
        m_order.push_back(who);
    }
    // Returns a copy made under the mutex, so a test can compare it while other threads still call
    // Note.
    std::vector<int> Order() {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_order;
    }

private:
    std::mutex m_mutex;
    std::vector<int> m_order;
};

} // namespace

TYPED_TEST(RWLockTest, ReadersShare) {
    typename TypeParam::Lock lock;
    {
        typename TypeParam::Guard first(lock);
        first.ReadLock();
        EXPECT_TRUE(first.Held());
        // The second reader's guard ends with the lambda, before join returns, so the count is
        // surely back from 2 to 1 at the next check.
        std::thread([&] {
            typename TypeParam::Guard second(lock);
            second.ReadLock();
            EXPECT_EQ(2, lock.State());
        }).join();
        EXPECT_EQ(1, lock.State());
    }
    EXPECT_EQ(0, lock.State());
    // The token came back: a writer gets in at once.
    typename TypeParam::Guard writer(lock);
    writer.WriteLock();
    EXPECT_EQ(-1, lock.State());
}

TYPED_TEST(RWLockTest, WriterNestedRequests) {
    typename TypeParam::Lock lock;
    {
        // All three guards belong to one thread. They are destroyed in reverse order, so the count
        // goes from -3 through -2 and -1 to 0, and the lock must stay held until w goes.
        typename TypeParam::Guard w(lock), r(lock), w2(lock);
        w.WriteLock();
        r.ReadLock();
        EXPECT_EQ(-2, lock.State());
        w2.WriteLock();
        EXPECT_EQ(-3, lock.State());
    }
    EXPECT_EQ(0, lock.State());
    // The token was given back once only: one writer at a time still holds.
    std::optional<typename TypeParam::Guard> a(lock);
    a->WriteLock();
    std::atomic<bool> other{false};
    std::thread t([&] {
        typename TypeParam::Guard b(lock);
        b.WriteLock();
        other = true;
    });
    // Gives the other writer time to reach the lock. If it starts late, the checks below still
    // pass, so a slow machine cannot make them fail.
    std::this_thread::sleep_for(milliseconds(30));
    EXPECT_FALSE(other);
    EXPECT_EQ(-1, lock.State());
    // Must come before the join: the other writer gets in only once this guard is gone, and the
    // join would hang otherwise.
    a.reset();
    t.join();
    EXPECT_TRUE(other);
    EXPECT_EQ(0, lock.State());
}

// Reader 1 holds the lock, writer 2 waits for it and reader 3 comes last. Reader 3 could share
// with reader 1, but must not overtake the waiting writer.
TYPED_TEST(RWLockTest, WaitingWriterHoldsBackLaterReaders) {
    typename TypeParam::Lock lock;
    Journal journal;
    std::atomic<bool> releaseReader{false}, releaseWriter{false};
    std::thread reader([&] {
        typename TypeParam::Guard g(lock);
        g.ReadLock();
        journal.Note(1);
        while (!releaseReader)
            std::this_thread::sleep_for(milliseconds(1));
    });
    // The writer may start only when the reader is in, or the journal could begin with 2.
    ASSERT_TRUE(Eventually([&] { return lock.State() == 1; }));
    std::thread writer([&] {
        typename TypeParam::Guard g(lock);
        g.WriteLock();
        journal.Note(2);
        while (!releaseWriter)
            std::this_thread::sleep_for(milliseconds(1));
    });
    // The order of the writer and the late reader rests on this pause. If the late reader asked
    // first, it would share with reader 1 and the journal would read 1, 3.
    std::this_thread::sleep_for(milliseconds(30));
    std::thread lateReader([&] {
        typename TypeParam::Guard g(lock);
        g.ReadLock();
        journal.Note(3);
    });
    std::this_thread::sleep_for(milliseconds(30));
    EXPECT_EQ(std::vector<int>{1}, journal.Order());
    releaseReader = true;
    ASSERT_TRUE(Eventually([&] { return journal.Order().size() == 2; }));
    // A late reader wrongly let in beside the writer would add its 3 during this pause, while the
    // writer still holds the lock.
    std::this_thread::sleep_for(milliseconds(20));
    EXPECT_EQ((std::vector<int>{1, 2}), journal.Order());
    EXPECT_EQ(-1, lock.State());
    releaseWriter = true;
    reader.join();
    writer.join();
    lateReader.join();
    EXPECT_EQ((std::vector<int>{1, 2, 3}), journal.Order());
    EXPECT_EQ(0, lock.State());
}

// If the writer's nested requests queued at the gate, both threads would hang: the reader waits
// there for the writer to leave, and the writer would wait for the reader.
TYPED_TEST(RWLockTest, WriterNestedRequestWhileAnotherWaitsAtTheGate) {
    typename TypeParam::Lock lock;
    std::optional<typename TypeParam::Guard> w(lock);
    w->WriteLock();
    std::atomic<bool> readerIn{false};
    std::thread reader([&] {
        typename TypeParam::Guard g(lock);
        g.ReadLock();
        readerIn = true;
    });
    std::this_thread::sleep_for(milliseconds(30));
    {
        // The waiting reader holds the gate; these must not wait for it.
        typename TypeParam::Guard r(lock), w2(lock);
        r.ReadLock();
        w2.WriteLock();
        EXPECT_EQ(-3, lock.State());
    }
    // The nested guards are gone but w still counts as -1, so the reader must still be outside.
    EXPECT_FALSE(readerIn);
    w.reset();
    reader.join();
    EXPECT_TRUE(readerIn);
    EXPECT_EQ(0, lock.State());
}

TYPED_TEST(RWLockTest, ConsistentUnderContention) {
    typename TypeParam::Lock lock;
    std::atomic<int> readers{0}, writers{0};
    std::atomic<bool> broken{false};
    // Deliberately not atomic: it is changed only under the write lock, so two writers inside at
    // once could lose an increment and spoil the total.
    long long shared = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 1500; ++i) {
                typename TypeParam::Guard g(lock);
                // Writes in one turn of four, with the turns shifted by thread number so that
                // reads and writes mix. As 1500 is a multiple of 4, each thread writes 375 times
                // whatever its shift, and six threads make 2250.
                if ((i + t) % 4 == 0) {
                    g.WriteLock();
                    // fetch_add returns the count before this writer, so anything but 0 means
                    // another writer is inside. Both counters are lowered before the guard lets go
                    // at the end of the turn, so they never count a thread that has already left.
                    if (writers.fetch_add(1) != 0 || readers.load() != 0) broken = true;
                    ++shared;
                    writers.fetch_sub(1);
                } else {
                    g.ReadLock();
                    readers.fetch_add(1);
                    if (writers.load() != 0) broken = true;
                    readers.fetch_sub(1);
                }
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_FALSE(broken);
    EXPECT_EQ(6 * 1500 / 4, shared);
    EXPECT_EQ(0, lock.State());
}

// Tests of the timed requests. A kind listed here needs a guard with TryReadLock and TryWriteLock.
template <class K> class TimedRWLockTest : public ::testing::Test {};
using TimedKinds = ::testing::Types<Kind<FAST_RWLOCK, CFastRWGuard>, Kind<CRWLock, CRWGuard>>;
TYPED_TEST_SUITE(TimedRWLockTest, TimedKinds);

TYPED_TEST(TimedRWLockTest, TryWriteWhileReaderHolds) {
    typename TypeParam::Lock lock;
    typename TypeParam::Guard reader(lock);
    reader.ReadLock();
    std::thread([&] {
        typename TypeParam::Guard g(lock);
        // Waits at most 30 ms for the reader, which stays throughout. The outcome is read from
        // Held(), and giving up must leave the count at the reader's 1.
        g.TryWriteLock(30);
        EXPECT_FALSE(g.Held());
        EXPECT_EQ(1, lock.State());
    }).join();
    // The gate is free again: another reader gets in at once.
    typename TypeParam::Guard second(lock);
    // With a limit of 0 there is no time to wait, so this succeeds only if the writer that gave up
    // no longer keeps the gate.
    second.TryReadLock(0);
    EXPECT_TRUE(second.Held());
    EXPECT_EQ(2, lock.State());
}

TYPED_TEST(TimedRWLockTest, TryReadWhileGateIsKept) {
    typename TypeParam::Lock lock;
    std::optional<typename TypeParam::Guard> writer(lock);
    writer->WriteLock();
    // This reader passes the gate and waits there for the writer, so the timed requests below find
    // the gate taken.
    std::thread waiter([&] {
        typename TypeParam::Guard g(lock);
        g.ReadLock();
    });
    std::this_thread::sleep_for(milliseconds(30));
    std::thread([&] {
        typename TypeParam::Guard g(lock);
        g.TryReadLock(20);
        EXPECT_FALSE(g.Held());
        // The same guard is used again after its failed request, this time with no waiting at all.
        g.TryWriteLock(0);
        EXPECT_FALSE(g.Held());
    }).join();
    EXPECT_EQ(-1, lock.State());
    writer.reset();
    waiter.join();
    EXPECT_EQ(0, lock.State());
}

TYPED_TEST(TimedRWLockTest, TimedAccessGranted) {
    typename TypeParam::Lock lock;
    {
        typename TypeParam::Guard w(lock);
        w.TryWriteLock(0);
        ASSERT_TRUE(w.Held());
        typename TypeParam::Guard nested(lock);
        nested.TryReadLock(0);
        EXPECT_TRUE(nested.Held());
        EXPECT_EQ(-2, lock.State());
    }
    EXPECT_EQ(0, lock.State());
    // A waiting timed request gets access when the holder leaves in time.
    std::optional<typename TypeParam::Guard> r(lock);
    r->ReadLock();
    // The read access is given up by a different thread from the one that took it.
    std::thread releaser([&] {
        std::this_thread::sleep_for(milliseconds(30));
        r.reset();
    });
    typename TypeParam::Guard w(lock);
    // The 5000 ms are only an upper limit; the request should return after about 30 ms, when the
    // reader leaves.
    w.TryWriteLock(5000);
    releaser.join();
    EXPECT_TRUE(w.Held());
    EXPECT_EQ(-1, lock.State());
}
