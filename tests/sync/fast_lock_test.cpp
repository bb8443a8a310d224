// FAST_PCLOCK and CFastLockGuard: recursion, the try-lock cycles, hand-over to exactly one waiter,
// spinning, and mutual exclusion under contention.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sync/fast_lock.h"
#include "sync_test_util.h"

using namespace Zorv;
using namespace testutil;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// Another thread that takes the lock and keeps it until released.
class Holder {
public:
    // Returns only once the new thread has the lock, so a test can rely on it being taken from the
    // next line on. The thread also does the Unlock itself, because this lock accepts that only
    // from its owner.
    explicit Holder(FAST_PCLOCK& lock)
        : m_thread([this, &lock] {
              lock.Lock();
              m_held = true;
              while (!m_release)
                  std::this_thread::sleep_for(milliseconds(1));
              lock.Unlock();
          }) {
        while (!m_held)
            std::this_thread::sleep_for(milliseconds(1));
    }
    // A Holder declared after its lock is destroyed before it, so the thread has given the lock
    // back and ended while the lock still exists.
    ~Holder() { Release(); }
    void Release() {
        m_release = true;
        // The joinable check lets Release run again from the destructor after a test has called
        // it. Two threads must not call it at the same time, as both could try to join.
        if (m_thread.joinable()) m_thread.join();
    }

private:
    std::atomic<bool> m_held{false};
    std::atomic<bool> m_release{false};
    // Declared last because members are initialised in this order: the thread starts at once and
    // uses both flags, which must exist by then.
    std::thread m_thread;
};

} // namespace

TEST(FastPcLock, NestedAcquisitionsNeedNoSemaphore) {
    FAST_PCLOCK lock;
    EXPECT_EQ(-1, lock.LockCount());
    lock.Lock();
    EXPECT_TRUE(lock.TryLock(0));
    lock.SpinLock(5);
    // Three holds by one thread give lock count 2, one below the number of holds, while the
    // recursion count is the plain number 3.
    EXPECT_EQ(2, lock.LockCount());
    EXPECT_EQ(3, lock.RecursionCount());
    EXPECT_TRUE(pthread_equal(pthread_self(), lock.Owner()));
    lock.Unlock();
    lock.Unlock();
    EXPECT_EQ(0, lock.LockCount());
    lock.Unlock();
    EXPECT_EQ(-1, lock.LockCount());
    EXPECT_EQ(0, lock.RecursionCount());
    // The last Unlock clears the owner as well, so a free lock does not look as if its former
    // holder still had it.
    EXPECT_EQ(pthread_t{}, lock.Owner());
    EXPECT_FALSE(lock.HasSemaphore());
}

TEST(FastPcLock, ZeroTimeOutTriesOnce) {
    FAST_PCLOCK lock;
    EXPECT_TRUE(lock.TryLock(0));
    EXPECT_TRUE(lock.TryLock(0));
    EXPECT_EQ(2, lock.RecursionCount());
    lock.Unlock();
    lock.Unlock();
    // The refusal needs a second thread, since this one would simply get a further nested hold.
    Holder other(lock);
    const auto t0 = Clock::now();
    EXPECT_FALSE(lock.TryLock(0));
    // A bound below 10 ms shows that a zero time-out does not sit through even one waiting cycle.
    EXPECT_LT(ElapsedMs(t0), 5);
    EXPECT_EQ(0, lock.LockCount());
}

TEST(FastPcLock, TimeOutIsCountedInTenMillisecondCycles) {
    struct Case {
        std::uint32_t ms;
        long long atLeast;
    };
    // Limits are rounded up to whole cycles: 1, 5 and 10 ms take one cycle, and 25 ms takes three,
    // so at least 30 ms.
    const Case cases[] = {{1, 10}, {5, 10}, {10, 10}, {25, 30}};
    for (uint64_t flag : {0, 1}) {
        ScopedSpinFlag spin(FastPcLockSpinFlag, flag);
        FAST_PCLOCK lock;
        Holder other(lock);
        for (const Case& c : cases) {
            const auto t0 = Clock::now();
            EXPECT_FALSE(lock.TryLock(c.ms)) << c.ms;
            const long long took = ElapsedMs(t0);
            EXPECT_GE(took, c.atLeast) << c.ms << " flag " << flag;
            // The upper bound is loose by a full second so that a busy machine does not fail the
            // test.
            EXPECT_LT(took, c.atLeast + 1000) << c.ms;
        }
        // A trying thread never counts itself in.
        EXPECT_EQ(0, lock.LockCount());
    }
}

TEST(FastPcLock, TryLockSucceedsOnceFreed) {
    ScopedSpinFlag spin(FastPcLockSpinFlag, 1);
    FAST_PCLOCK lock;
    Holder other(lock);
    std::thread releaser([&] {
        std::this_thread::sleep_for(milliseconds(30));
        other.Release();
    });
    EXPECT_TRUE(lock.TryLock(5000));
    // Count 0 is now this thread's own hold: it got in by trying and was not added as a waiter.
    EXPECT_EQ(0, lock.LockCount());
    lock.Unlock();
    // Joined before the block ends, so that Release in the other thread is over when the Holder's
    // destructor calls it again.
    releaser.join();
}

TEST(FastPcLock, LargeTimeOutsWaitWithoutLimit) {
    // From 0x7FFFFFFF up the caller waits in Lock (counted in the lock count); below it keeps trying.
    struct Case {
        std::uint32_t ms;
        int64_t countWhileWaiting;
    };
    const Case cases[] = {{0x7FFFFFFFu, 1}, {0xFFFFFFFFu, 1}, {0x7FFFFFFEu, 0}};
    for (const Case& c : cases) {
        FAST_PCLOCK lock;
        lock.Lock();
        std::atomic<bool> got{false};
        std::thread waiter([&] {
            got = lock.TryLock(c.ms);
            lock.Unlock();
        });
        if (c.countWhileWaiting > 0)
            EXPECT_TRUE(Eventually([&] { return lock.LockCount() == c.countWhileWaiting; })) << c.ms;
        else
            std::this_thread::sleep_for(milliseconds(30));
        EXPECT_EQ(c.countWhileWaiting, lock.LockCount()) << c.ms;
        EXPECT_FALSE(got);
        lock.Unlock();
        waiter.join();
        EXPECT_TRUE(got) << c.ms;
        EXPECT_EQ(-1, lock.LockCount());
    }
}

TEST(FastPcLock, ReleaseHandsOverToExactlyOneWaiter) {
    FAST_PCLOCK lock;
    lock.Lock();
    std::atomic<int> inside{0};
    std::atomic<bool> release{false};
    std::atomic<pthread_t> firstOwner{pthread_t{}};
    auto waiter = [&] {
        lock.Lock();
        if (inside.fetch_add(1) == 0) firstOwner = pthread_self();
        while (!release)
            std::this_thread::sleep_for(milliseconds(1));
        lock.Unlock();
    };
    std::thread a(waiter), b(waiter);
    // Count 2 is this thread's hold plus both waiters, so neither can arrive late and find the
    // lock already free.
    ASSERT_TRUE(Eventually([&] { return lock.LockCount() == 2; }));
    EXPECT_TRUE(lock.HasSemaphore());
    lock.Unlock();
    ASSERT_TRUE(Eventually([&] { return inside.load() == 1; }));
    // Gives a second waiter, if one were wrongly let in, time to show itself, and the first one
    // time to store its id after raising inside.
    std::this_thread::sleep_for(milliseconds(20));
    EXPECT_EQ(1, inside.load());
    // One holder and one remaining waiter give 1. The recursion count belongs to the new owner
    // alone and starts again at 1.
    EXPECT_EQ(1, lock.LockCount());
    EXPECT_EQ(1, lock.RecursionCount());
    EXPECT_TRUE(pthread_equal(firstOwner.load(), lock.Owner()));
    // The second one gets it only after the first gives it back.
    release = true;
    a.join();
    b.join();
    EXPECT_EQ(2, inside.load());
    EXPECT_EQ(-1, lock.LockCount());
    EXPECT_EQ(pthread_t{}, lock.Owner());
}

TEST(FastPcLock, TryLockDoesNotOvertakeWaiters) {
    FAST_PCLOCK lock;
    lock.Lock();
    std::atomic<bool> waiterHas{false};
    std::atomic<bool> waiterDone{false};
    std::thread waiter([&] {
        lock.Lock();
        waiterHas = true;
        // Held for longer than the 60 ms of the trier, which starts about 20 ms before the
        // hand-over. Its limit therefore runs out while the waiter still has the lock.
        std::this_thread::sleep_for(milliseconds(150));
        lock.Unlock();
        waiterDone = true;
    });
    ASSERT_TRUE(Eventually([&] { return lock.LockCount() == 1; }));
    // Starts as true so that the false expected below can only come from TryLock itself.
    std::atomic<bool> tried{true};
    std::thread trier([&] { tried = lock.TryLock(60); });
    std::this_thread::sleep_for(milliseconds(20));
    lock.Unlock();
    trier.join();
    EXPECT_FALSE(tried);
    EXPECT_TRUE(waiterHas);
    waiter.join();
    EXPECT_TRUE(waiterDone);
    EXPECT_EQ(-1, lock.LockCount());
}

TEST(FastPcLock, SpinLockSpinsThenWaits) {
    {
        // Spin count 0: busy-waits without counting itself in.
        ScopedSpinFlag spin(FastPcLockSpinFlag, 1);
        FAST_PCLOCK lock;
        lock.Lock();
        std::atomic<bool> got{false};
        std::thread spinner([&] {
            lock.SpinLock(0);
            got = true;
            lock.Unlock();
        });
        std::this_thread::sleep_for(milliseconds(30));
        EXPECT_EQ(0, lock.LockCount());
        EXPECT_FALSE(got);
        lock.Unlock();
        spinner.join();
        EXPECT_TRUE(got);
        EXPECT_FALSE(lock.HasSemaphore());
    }
    // Waiting in Lock, counted in: a positive count gives up spinning, and without the multi-processor
    // flag there is no spinning at all.
    struct Case {
        uint64_t flag;
        std::int32_t spinCount;
    };
    // The first case spins for a limited count and then waits; the second has the flag off, so its
    // count of 0 does not mean endless spinning. Both end up as a counted waiter, which raises the
    // lock count to 1.
    for (const Case& c : {Case{1, 50}, Case{0, 0}}) {
        ScopedSpinFlag spin(FastPcLockSpinFlag, c.flag);
        FAST_PCLOCK lock;
        lock.Lock();
        std::thread spinner([&] {
            lock.SpinLock(c.spinCount);
            lock.Unlock();
        });
        EXPECT_TRUE(Eventually([&] { return lock.LockCount() == 1; }))
            << "flag " << c.flag << " count " << c.spinCount;
        lock.Unlock();
        spinner.join();
        EXPECT_EQ(-1, lock.LockCount());
    }
}

TEST(FastPcLock, MutualExclusionUnderContention) {
    for (uint64_t flag : {0, 1}) {
        ScopedSpinFlag spin(FastPcLockSpinFlag, flag);
        FAST_PCLOCK lock;
        long long counter = 0;
        // These plain integers are guarded by the lock alone. A second thread inside could bring
        // inside to 2, and maxInside would keep that value for the check after the joins.
        int maxInside = 0;
        int inside = 0;
        constexpr int kThreads = 4;
        constexpr int kRounds = 20000;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < kRounds; ++i) {
                    // In any one round the four threads each take a different branch, so Lock,
                    // SpinLock, repeated tries and the unlimited TryLock compete with each other.
                    switch ((i + t) % 4) {
                    case 0:
                        lock.Lock();
                        break;
                    case 1:
                        lock.SpinLock(100);
                        break;
                    case 2:
                        while (!lock.TryLock(0)) {
                        }
                        break;
                    default:
                        // The result can be ignored because this value waits without limit, as
                        // Lock does.
                        lock.TryLock(0xFFFFFFFFu);
                        break;
                    }
                    // Nested level, released first.
                    lock.Lock();
                    ++inside;
                    if (inside > maxInside) maxInside = inside;
                    ++counter;
                    --inside;
                    lock.Unlock();
                    // The second Unlock ends the hold taken in the switch; the one before it only
                    // closed the nested level.
                    lock.Unlock();
                }
            });
        }
        for (auto& th : threads)
            th.join();
        EXPECT_EQ(static_cast<long long>(kThreads) * kRounds, counter);
        EXPECT_EQ(1, maxInside);
        EXPECT_EQ(-1, lock.LockCount());
    }
}

TEST(CFastLockGuard, HoldsForTheBlock) {
    FAST_PCLOCK lock;
    {
        CFastLockGuard guard(lock);
        EXPECT_TRUE(guard.Held());
        EXPECT_EQ(0, lock.LockCount());
        // A time-out of 0 succeeds here because the same thread already owns the lock. The guards
        // go in reverse order, each giving back one hold, which brings the count from 1 over 0 to
        // -1.
        CFastLockGuard nested(lock, 0);
        EXPECT_TRUE(nested.Held());
        EXPECT_EQ(2, lock.RecursionCount());
    }
    EXPECT_EQ(-1, lock.LockCount());
}

TEST(CFastLockGuard, FailedTimedGuardReleasesNothing) {
    FAST_PCLOCK lock;
    Holder other(lock);
    {
        CFastLockGuard guard(lock, 5);
        EXPECT_FALSE(guard.Held());
        // Must do nothing on a guard that failed to take the lock: passing it on would raise a
        // mutexExp, because the other thread is the owner.
        guard.Unlock();
    }
    EXPECT_EQ(0, lock.LockCount());
    other.Release();
    EXPECT_EQ(-1, lock.LockCount());
}

TEST(CFastLockGuard, EarlyUnlockReleasesOnce) {
    FAST_PCLOCK lock;
    // This outer hold makes a surplus release visible: the guard takes the recursion count from 1
    // to 2, its first Unlock brings it back to 1, and neither the second Unlock nor the destructor
    // may lower it further.
    lock.Lock();
    {
        CFastLockGuard guard(lock);
        EXPECT_EQ(2, lock.RecursionCount());
        guard.Unlock();
        EXPECT_FALSE(guard.Held());
        EXPECT_EQ(1, lock.RecursionCount());
        guard.Unlock();
        EXPECT_EQ(1, lock.RecursionCount());
    }
    EXPECT_EQ(0, lock.LockCount());
    lock.Unlock();
    EXPECT_EQ(-1, lock.LockCount());
}

TEST(CFastLockGuard, ReleasesWhileUnwinding) {
    FAST_PCLOCK lock;
    try {
        CFastLockGuard guard(lock);
        // The exception leaves the block without an explicit Unlock, so the guard's destructor has
        // to bring the count back to -1 before the handler runs.
        throw 42;
    } catch (int) {
    }
    EXPECT_EQ(-1, lock.LockCount());
}
