// CMutex: recursion, the time-out rules across threads, and the exact failure messages.
#include <sys/time.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "error/zrExp.h"
#include "support/catch_exp.h"
#include "sync/deadline.h"
#include "sync/mutex.h"
#include "sync_test_util.h"

using namespace Zorv;
using namespace testutil;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using ZorvTest::MessageOf;

namespace {

// The result of one timed attempt made on another thread.
bool TimedLockFromOtherThread(CMutex& m, std::uint32_t ms) {
    // A plain bool is enough here: t writes it, and it is read only after join, which orders the
    // two accesses.
    bool got = false;
    std::thread t([&] {
        got = m.TimedLock(ms);
        // The thread that took the lock must also give it up, since UnLock from a non-owner
        // throws.
        if (got) m.UnLock();
    });
    t.join();
    return got;
}

} // namespace

TEST(CMutex, RecursiveHolds) {
    CMutex m;
    EXPECT_TRUE(m.Lock());
    EXPECT_TRUE(m.Lock());
    EXPECT_TRUE(m.TimedLock(0u));
    EXPECT_TRUE(m.TimedLock(1u));
    m.UnLock();
    m.UnLock();
    m.UnLock();
    // Four holds minus three releases leaves one, so another thread is still refused; the next
    // UnLock brings the count to zero.
    EXPECT_FALSE(TimedLockFromOtherThread(m, 0));
    m.UnLock();
    EXPECT_TRUE(TimedLockFromOtherThread(m, 0));
    try {
        m.UnLock();
        FAIL() << "no exception";
    } catch (const mutexExp& e) {
        EXPECT_EQ(5, e.GetCode());
        EXPECT_EQ("CMutex::UnLock - failed unlock mutex\n"
                  "  error code = 1\n"
                  "  error desc = the current thread does not own the mutex",
                  MessageOf(e));
    }
}

TEST(CMutex, InitiallyLocked) {
    CMutex m(true);
    EXPECT_FALSE(TimedLockFromOtherThread(m, 0));
    m.UnLock();
    EXPECT_TRUE(TimedLockFromOtherThread(m, 0));
}

TEST(CMutex, TimeOutRules) {
    CMutex m(true);
    auto t0 = Clock::now();
    EXPECT_FALSE(TimedLockFromOtherThread(m, 0));
    EXPECT_FALSE(TimedLockFromOtherThread(m, 1));
    EXPECT_FALSE(TimedLockFromOtherThread(m, 40));
    // The three attempts run one after another, so their limits add up to 41 ms; only the lower
    // bound is checked, because a loaded machine may take longer.
    EXPECT_GE(ElapsedMs(t0), 40);
    // WaitForever returns only once the holder lets go.
    std::atomic<bool> got{false};
    std::thread waiter([&] {
        got = m.TimedLock(WaitForever);
        // Released on the waiter's own thread; otherwise the main thread's next Lock would block
        // for good.
        m.UnLock();
    });
    std::this_thread::sleep_for(milliseconds(40));
    // Cannot fail on a slow start: a waiter that has not run yet also leaves got false. The flag
    // is atomic because it is read here while that thread may be writing it.
    EXPECT_FALSE(got);
    m.UnLock();
    waiter.join();
    EXPECT_TRUE(got);
    // A finite wait that the holder ends early succeeds.
    m.Lock();
    got = false;
    std::thread late([&] {
        got = m.TimedLock(10000u);
        if (got) m.UnLock();
    });
    std::this_thread::sleep_for(milliseconds(20));
    m.UnLock();
    late.join();
    EXPECT_TRUE(got);
}

TEST(CMutex, InvalidDeadlineWhenBusy) {
    CMutex m(true);
    // The seconds lie a minute ahead, so the negative nanoseconds make the deadline invalid rather
    // than expired.
    const timespec bad{std::time(nullptr) + 60, -1};
    std::string text;
    int code = 0;
    // The attempt needs a second thread, as the owner would just lock recursively. The exception
    // is caught inside it, because one leaving a thread's function ends the process.
    std::thread t([&] {
        try {
            m.TimedLock(bad);
        } catch (const mutexExp& e) {
            text = MessageOf(e);
            code = e.GetCode();
        }
    });
    t.join();
    EXPECT_EQ(4, code);
    EXPECT_EQ("TimedLock - failed lock mutex\n"
              "  error code = 22\n"
              "  error desc = mutex object does not correctly initialized",
              text);
    // The failed attempt left the main thread's hold in place, and destroying a held mutex throws.
    m.UnLock();
}

TEST(CMutex, DestroyingAHeldMutex) {
    auto* m = new CMutex(true);
    try {
        delete m;
        FAIL() << "no exception";
    } catch (const mutexExp& e) {
        EXPECT_EQ(3, e.GetCode());
        EXPECT_EQ("CMutex::~CMutex - failed close mutex\n"
                  "  error code = 16\n"
                  "  error desc = attempt to destroy a locked mutex",
                  MessageOf(e));
    }
    // While another exception unwinds, the failure is dropped.
    try {
        CMutex held(true);
        // Unwinding destroys held while it is still locked; a second exception escaping its
        // destructor would call std::terminate.
        throw 7;
    } catch (int v) {
        EXPECT_EQ(7, v);
    }
}

TEST(CMutex, ExclusionUnderContention) {
    CMutex m;
    long long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5000; ++i) {
                // Mixes blocking and timed locking: at i = 0, threads 0 and 2 use TimedLock while
                // 1 and 3 use Lock, then they swap each pass.
                if ((i + t) % 2)
                    m.Lock();
                else
                    while (!m.TimedLock(5u)) {
                    }
                // Deliberately not atomic, so broken exclusion can lose increments and miss the
                // total of 4 * 5000.
                ++counter;
                m.UnLock();
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(20000, counter);
}

TEST(Deadline, FromNowOnTheWallClock) {
    timeval before;
    gettimeofday(&before, nullptr);
    const timespec d = detail::sync::DeadlineAfterMs(1500);
    const long long beforeUs = before.tv_sec * 1000000LL + before.tv_usec;
    const long long deadlineUs = d.tv_sec * 1000000LL + d.tv_nsec / 1000;
    EXPECT_EQ(0, d.tv_nsec % 1000);
    // The clock was read before the deadline was computed, so the gap is at least 1500 ms; the
    // next check allows up to a second of delay between the two.
    EXPECT_GE(deadlineUs - beforeUs, 1500000);
    EXPECT_LT(deadlineUs - beforeUs, 1500000 + 1000000);
}
