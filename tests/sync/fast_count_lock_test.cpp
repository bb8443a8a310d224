// FAST_LOCK: taking and giving back from different threads, the try-lock cycles and spinning.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sync/fast_count_lock.h"
#include "sync/fast_lock.h"
#include "sync_test_util.h"

using namespace Zorv;
using namespace testutil;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

TEST(FastLock, ZeroTimeOutTriesOnce) {
    FAST_LOCK lock;
    EXPECT_TRUE(lock.TryLock(0));
    // The count stands one below the number of holders and waiters: -1 when free, 0 when taken
    // with nobody waiting.
    EXPECT_EQ(0, lock.LockCount());
    // Not recursive: the taker itself is refused.
    EXPECT_FALSE(lock.TryLock(0));
    lock.Unlock();
    EXPECT_EQ(-1, lock.LockCount());
    EXPECT_FALSE(lock.HasSemaphore());
}

TEST(FastLock, GivenBackByAnotherThread) {
    FAST_LOCK lock;
    lock.Lock();
    // The taker need not be the one who gives the lock back: another thread's Unlock brings the
    // count from 0 to -1.
    std::thread([&] { lock.Unlock(); }).join();
    EXPECT_EQ(-1, lock.LockCount());
    // A waiter is woken by a give-back from a third thread.
    lock.Lock();
    std::atomic<bool> got{false};
    std::thread waiter([&] {
        lock.Lock();
        got = true;
    });
    // Count 1 means one holder and one waiter counted in, so the give-back below has somebody to
    // wake.
    ASSERT_TRUE(Eventually([&] { return lock.LockCount() == 1; }));
    EXPECT_FALSE(got);
    std::thread([&] { lock.Unlock(); }).join();
    waiter.join();
    EXPECT_TRUE(got);
    // The give-back took the count from 1 to 0, and that 0 is now the waiter's hold. Its thread
    // has ended without Unlock, so this thread gives the lock back for it.
    EXPECT_EQ(0, lock.LockCount());
    lock.Unlock();
    EXPECT_EQ(-1, lock.LockCount());
}

TEST(FastLock, ExtraGiveBackLetsTwoIn) {
    FAST_LOCK lock;
    // Giving back a free lock is accepted and moves the count from -1 to -2. Each successful try
    // adds one, so two get in (-1, then 0) and the third is refused.
    lock.Unlock();
    EXPECT_EQ(-2, lock.LockCount());
    EXPECT_TRUE(lock.TryLock(0));
    EXPECT_TRUE(lock.TryLock(0));
    EXPECT_FALSE(lock.TryLock(0));
}

TEST(FastLock, TimeOuts) {
    for (uint64_t flag : {0, 1}) {
        ScopedSpinFlag spin(FastLockSpinFlag, flag);
        FAST_LOCK lock;
        lock.Lock();
        // The limit is rounded up to whole 10 ms cycles: 5 ms lasts one cycle, at least 10 ms, and
        // 25 ms lasts three, at least 30.
        const std::pair<std::uint32_t, long long> cases[] = {{5, 10}, {25, 30}};
        for (auto [ms, atLeast] : cases) {
            const auto t0 = Clock::now();
            EXPECT_FALSE(lock.TryLock(ms));
            EXPECT_GE(ElapsedMs(t0), atLeast) << ms;
        }
        EXPECT_EQ(0, lock.LockCount());
        // 0xFFFFFFFF waits in Lock until the give-back.
        std::atomic<bool> got{false};
        std::thread waiter([&] { got = lock.TryLock(0xFFFFFFFFu); });
        ASSERT_TRUE(Eventually([&] { return lock.LockCount() == 1; }));
        lock.Unlock();
        waiter.join();
        EXPECT_TRUE(got);
        lock.Unlock();
        EXPECT_EQ(-1, lock.LockCount());
    }
}

TEST(FastLock, Spinning) {
    {
        ScopedSpinFlag spin(FastLockSpinFlag, 0);
        FAST_LOCK lock;
        lock.Lock();
        std::thread spinner([&] {
            lock.SpinLock(0);
            lock.Unlock();
        });
        // Without the flag SpinLock is Lock: it counts itself in as a waiter.
        EXPECT_TRUE(Eventually([&] { return lock.LockCount() == 1; }));
        lock.Unlock();
        spinner.join();
        EXPECT_EQ(-1, lock.LockCount());
    }
    {
        ScopedSpinFlag spin(FastLockSpinFlag, 1);
        FAST_LOCK lock;
        lock.Lock();
        std::atomic<bool> got{false};
        std::thread spinner([&] {
            lock.SpinLock(0);
            got = true;
            lock.Unlock();
        });
        std::this_thread::sleep_for(milliseconds(20));
        EXPECT_EQ(0, lock.LockCount());
        EXPECT_FALSE(got);
        lock.Unlock();
        spinner.join();
        EXPECT_TRUE(got);
        EXPECT_FALSE(lock.HasSemaphore());
    }
}

TEST(FastLock, MutualExclusion) {
    for (uint64_t flag : {0, 1}) {
        ScopedSpinFlag spin(FastLockSpinFlag, flag);
        FAST_LOCK lock;
        // Deliberately not atomic: the lock alone protects it, so two threads inside at once could
        // lose an increment and leave the sum short of 4 * 20000 = 80000.
        long long counter = 0;
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < 20000; ++i) {
                    // Adding t makes neighbouring threads use different ways of taking the lock in
                    // the same round, so the ways are mixed against each other.
                    switch ((i + t) % 3) {
                    case 0:
                        lock.Lock();
                        break;
                    case 1:
                        lock.SpinLock(50);
                        break;
                    default:
                        // A refused try has to be repeated, since going on would change counter
                        // and call Unlock without holding the lock.
                        while (!lock.TryLock(0)) {
                        }
                    }
                    ++counter;
                    lock.Unlock();
                }
            });
        for (auto& th : threads)
            th.join();
        EXPECT_EQ(80000, counter);
        EXPECT_EQ(-1, lock.LockCount());
    }
}
