// CSem: counting, the time-out rules, waits across threads and the exact failure messages.
#include <chrono>
#include <climits>
#include <ctime>
#include <thread>

#include <gtest/gtest.h>

#include "error/zrExp.h"
#include "support/catch_exp.h"
#include "sync/sem.h"
#include "sync_test_util.h"

using namespace Zorv;
using namespace testutil;
using Clock = std::chrono::steady_clock;
using ZorvTest::MessageOf;

namespace {

// Drains a semaphore without blocking and returns how many units it held.
int Drain(CSem& sem) {
    // Ends at the first refused TryP and leaves the semaphore at zero. No other thread may post
    // meanwhile, or the count would depend on timing.
    int n = 0;
    while (sem.TryP())
        ++n;
    return n;
}

} // namespace

// The second constructor argument does not cap the count: with a maximum of 1, two posts still
// leave two units.
TEST(CSem, MaximumIsNotEnforced) {
    CSem sem(0, 1);
    sem.V(1);
    sem.V(1);
    EXPECT_EQ(2, Drain(sem));
}

TEST(CSem, PostCounts) {
    CSem sem(0, 1);
    // Posting zero units is accepted and adds nothing.
    sem.V(0);
    EXPECT_FALSE(sem.TryP());
    sem.V(3);
    EXPECT_EQ(3, Drain(sem));
    CSem started(2, 5);
    EXPECT_TRUE(started.P());
    EXPECT_TRUE(started.P());
    EXPECT_FALSE(started.TryP());
}

TEST(CSem, ZeroTimeOutTriesOnce) {
    CSem sem(1, 1);
    const auto t0 = Clock::now();
    EXPECT_TRUE(sem.TimedWait(0u));
    // The only unit is gone, so this must fail at once instead of blocking.
    EXPECT_FALSE(sem.TimedWait(0u));
    EXPECT_LT(ElapsedMs(t0), 50);
}

TEST(CSem, FiniteTimeOutExpires) {
    CSem sem(0, 1);
    const auto t0 = Clock::now();
    EXPECT_FALSE(sem.TimedWait(30u));
    // ElapsedMs drops fractions, so a wait of 29.9 ms counts as 29; the limit leaves room for
    // that.
    EXPECT_GE(ElapsedMs(t0), 29);
}

TEST(CSem, PastDeadlineTakesAvailableUnitOnly) {
    CSem sem(1, 1);
    // An absolute time one second after the epoch, so long past. A free unit is still taken, and
    // only a wait would time out.
    const timespec past{1, 0};
    EXPECT_TRUE(sem.TimedWait(past));
    EXPECT_FALSE(sem.TimedWait(past));
}

TEST(CSem, UnlimitedTimeOutWaitsForPost) {
    CSem sem(0, 1);
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        sem.V(1);
    });
    const auto t0 = Clock::now();
    EXPECT_TRUE(sem.TimedWait(WaitForever));
    // The clock starts after the poster thread does, so part of its 60 ms may already be over;
    // hence the lower limit of 50.
    EXPECT_GE(ElapsedMs(t0), 50);
    poster.join();
}

TEST(CSem, TimedWaitWokenByOtherThreadBeforeDeadline) {
    CSem sem(0, 1);
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        sem.V(1);
    });
    EXPECT_TRUE(sem.TimedWait(10000u));
    poster.join();
}

TEST(CSem, PingPongBetweenThreads) {
    // Each side waits for the other's post; a lost wake-up would hang or miscount.
    CSem ping(0, 1), pong(0, 1);
    // Needs no atomic: only the other thread changes it, and it is read here after the join.
    int turns = 0;
    std::thread other([&] {
        for (int i = 0; i < 1000; ++i) {
            ping.P();
            ++turns;
            pong.V(1);
        }
    });
    // Both loops must run equally often, or one side would block for good in P. Neither semaphore
    // ever holds more than one unit, and both end empty.
    for (int i = 0; i < 1000; ++i) {
        ping.V(1);
        pong.P();
    }
    other.join();
    EXPECT_EQ(1000, turns);
    EXPECT_FALSE(ping.TryP());
    EXPECT_FALSE(pong.TryP());
}

TEST(CSem, InitialCountAboveSystemMaximum) {
    try {
        // The cast comes before the addition, so the sum is unsigned and gives 2147483648 instead
        // of overflowing an int.
        CSem sem(static_cast<std::uint32_t>(INT_MAX) + 1u, 1);
        FAIL() << "no exception";
    } catch (const semExp& e) {
        EXPECT_EQ(1, e.GetCode());
        EXPECT_EQ("CSem::__Init - failed create semaphore\n"
                  "  error code = 22\n"
                  "  error desc = the init value exceeds max limited",
                  MessageOf(e));
    }
}

TEST(CSem, InvalidDeadline) {
    CSem sem(0, 1);
    // The nanoseconds are one above the highest valid value, 999999999. The semaphore is empty and
    // the deadline a minute ahead, so the call cannot succeed or time out before the bad field
    // matters.
    const timespec bad{std::time(nullptr) + 60, 1000000000L};
    try {
        sem.TimedWait(bad);
        FAIL() << "no exception";
    } catch (const semExp& e) {
        EXPECT_EQ(4, e.GetCode());
        EXPECT_EQ("TimedWait - failed P a semaphore\n"
                  "  error code = 22\n"
                  "  error desc = invalid semaphore obj or invalid timeout argument",
                  MessageOf(e));
    }
}

// A semExp can also be caught as syncExp. Reaching the end means that the constructor did not
// throw.
TEST(CSem, ExceptionFamily) {
    try {
        CSem sem(static_cast<std::uint32_t>(INT_MAX) + 1u, 1);
    } catch (const syncExp&) {
        SUCCEED();
        return;
    }
    FAIL();
}
