// The clock, spans, the system time structures, file times, deadlines, the tick counter and
// SetSysTime. The system calls behind GetSysTime, GetTickCountMs and SetSysTime are replaced in
// this test program by stand-ins that can be told to fail, so that no test touches the real clock.
#include <sys/time.h>
#include <sys/times.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include <gtest/gtest.h>

#include "support/catch_exp.h"
#include "time/clock.h"
#include "time_test_util.h"

using namespace Zorv;
using namespace TimeTest;
using ZorvTest::CatchExp;
using ZorvTest::Raises;

namespace {
std::atomic<bool> g_failGettimeofday{false};
std::atomic<bool> g_fakeTimes{false};
std::atomic<clock_t> g_fakeTicks{0};
// 0 means success, any other value is the errno to fail with. It starts as a failure, so
// SetSysTime succeeds only where a test asks for it.
std::atomic<int> g_settimeofdayErrno{EPERM};
timeval g_lastSetTime{};
std::atomic<int> g_setCalls{0};
} // namespace

// Reads the time through clock_gettime, which is not replaced, so it still returns the real time
// unless told to fail.
extern "C" int gettimeofday(struct timeval* __restrict tv, void* __restrict) noexcept {
    if (g_failGettimeofday) {
        errno = EFAULT;
        return -1;
    }
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tv->tv_sec = now.tv_sec;
    tv->tv_usec = now.tv_nsec / 1000;
    return 0;
}

// Without the fake, the monotonic clock is scaled to 100 ticks per second, one tick for each 10
// ms.
extern "C" clock_t times(struct tms* buffer) noexcept {
    if (buffer) *buffer = tms{};
    if (g_fakeTimes) return g_fakeTicks;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<clock_t>(now.tv_sec * 100 + now.tv_nsec / 10000000);
}

// Never sets the real clock: records the request and fails or succeeds as told.
extern "C" int settimeofday(const struct timeval* tv, const struct timezone*) noexcept {
    ++g_setCalls;
    g_lastSetTime = *tv;
    if (g_settimeofdayErrno != 0) {
        errno = g_settimeofdayErrno;
        return -1;
    }
    return 0;
}

TEST(Clock, GetSysTimeReadsTheWallClock) {
    timespec before{}, after{};
    clock_gettime(CLOCK_REALTIME, &before);
    const CTime now = GetSysTime();
    clock_gettime(CLOCK_REALTIME, &after);
    EXPECT_TRUE(now.IsValid());
    EXPECT_GE(now.GetValue(), TimeFromTimespec(before).GetValue());
    EXPECT_LE(now.GetValue(), TimeFromTimespec(after).GetValue());
}

TEST(Clock, FailingClockGivesTheInvalidTime) {
    g_failGettimeofday = true;
    const CTime now = GetSysTime();
    // Reset before the checks, so that later code sees a working clock whatever they find.
    g_failGettimeofday = false;
    EXPECT_EQ(now.GetValue(), INT64_MIN);
    EXPECT_FALSE(now.IsValid());
}

TEST(Clock, SpanFromFields) {
    EXPECT_EQ(CTimeSpan(1, 0, 0, 0, 0, 0).GetValue(), 86400000000);
    EXPECT_EQ(CTimeSpan(0, 0, 0, 0, 1500, 0).GetValue(), 1500000);
    EXPECT_EQ(CTimeSpan(0, 0, 90, 0, 0, 0).GetValue(), CTimeSpan(0, 1, 30, 0, 0, 0).GetValue());
    // 1 day, 2 h, 3 min and 4 s make 93784 s; 5 ms and 6 us add 5006 microseconds.
    EXPECT_EQ(CTimeSpan(1, 2, 3, 4, 5, 6).GetValue(), 93784005006);
    // Fields are summed with their own signs: minus one day plus one microsecond.
    EXPECT_EQ(CTimeSpan(-1, 0, 0, 0, 0, 1).GetValue(), -86399999999);
    // Out of range wraps instead of failing.
    EXPECT_EQ(CTimeSpan(0, 0, 0, 0, 0, INT64_MAX).GetValue(), INT64_MAX);
    EXPECT_EQ((CTimeSpan(INT64_MAX) + CTimeSpan(1)).GetValue(), INT64_MIN);
}

TEST(Clock, TimeArithmetic) {
    const CTime t(1000);
    EXPECT_EQ((t + CTimeSpan(500)).GetValue(), 1500);
    EXPECT_EQ((t - CTimeSpan(1500)).GetValue(), -500);
    EXPECT_EQ((CTime(5000) - t).GetValue(), 4000);
    CTime u = t;
    u += CTimeSpan(1);
    u -= CTimeSpan(3);
    EXPECT_EQ(u.GetValue(), 998);
    EXPECT_LT(t, CTime(1001));
    EXPECT_EQ((-CTimeSpan(5)).GetValue(), -5);
}

TEST(Clock, TimevalAndTimespec) {
    struct Case {
        int64_t value;
        time_t sec;
        long sub; // microseconds for timeval
    } cases[] = {{-1, 0, -1}, {-1000000, -1, 0}, {1500000, 1, 500000}, {-1500000, -1, -500000}, {0, 0, 0}};
    for (const Case& c : cases) {
        // Filled with 99 so that a part the conversion failed to write would show up.
        timeval tv{99, 99};
        TimeToTimeval(CTime(c.value), tv);
        EXPECT_EQ(tv.tv_sec, c.sec) << c.value;
        EXPECT_EQ(tv.tv_usec, c.sub) << c.value;
        TimeToTimeval(CTimeSpan(c.value), tv);
        EXPECT_EQ(tv.tv_usec, c.sub) << c.value;
        timespec ts{99, 99};
        TimeToTimespec(CTime(c.value), ts);
        EXPECT_EQ(ts.tv_sec, c.sec) << c.value;
        EXPECT_EQ(ts.tv_nsec, c.sub * 1000) << c.value;
        TimeToTimespec(CTimeSpan(c.value), ts);
        EXPECT_EQ(ts.tv_nsec, c.sub * 1000) << c.value;
    }
    EXPECT_EQ(TimeFromTimeval(timeval{3, 250}).GetValue(), 3000250);
    EXPECT_EQ(TimeFromTimespec(timespec{3, 250999}).GetValue(), 3000250);
    // Nanoseconds are also cut towards zero: -1999 ns gives -1 us, added to -3000000.
    EXPECT_EQ(TimeFromTimespec(timespec{-3, -1999}).GetValue(), -3000001);
}

TEST(Clock, SubDayFields) {
    // Here the time of day counts forward from midnight, so -1 is the last microsecond of a
    // second, where TimeToTimeval gives -1.
    EXPECT_EQ(CTime(-1).GetMicrosecond(), 999999u);
    EXPECT_EQ(CTime(-1000000).GetMicrosecond(), 0u);
    EXPECT_EQ(CTime(-1).GetSecond(), 59);
    EXPECT_EQ(CTime(-1).GetMinute(0), 59);
    EXPECT_EQ(CTime(-1).GetHour(0), 23);
    EXPECT_EQ(CTime(0).GetHour(60), 1);
    // 5 h 30 min before midnight is 18:30 on the previous day.
    EXPECT_EQ(CTime(0).GetHour(-330), 18);
    EXPECT_EQ(CTime(0).GetMinute(-330), 30);
    // They agree with the split for any time, before 1970 too.
    for (int64_t t :
         {int64_t(-62135596800000001), int64_t(-1), int64_t(86399999999), int64_t(1709208000123456)}) {
        for (int16_t z : {int16_t(0), int16_t(345), int16_t(-570)}) {
            CTimeFields f;
            CTime(t).GetFields(f, z);
            EXPECT_EQ(CTime(t).GetMicrosecond(), f.microsecond);
            EXPECT_EQ(CTime(t).GetSecond(), f.second);
            EXPECT_EQ(CTime(t).GetMinute(z), f.minute);
            EXPECT_EQ(CTime(t).GetHour(z), f.hour);
        }
    }
}

TEST(Clock, FileTimes) {
    // File times count 100 ns ticks from 1601, and this is the count at the 1970 epoch. One hour
    // of zone offset is 3600 * 10000000 = 36000000000 ticks.
    EXPECT_EQ(CTime(0).ToFileTime(0), 116444736000000000);
    EXPECT_EQ(CTime::FromFileTime(116444736000000000, 0).GetValue(), 0);
    EXPECT_EQ(CTime(0).ToFileTime(60), 116444736000000000 + 36000000000);
    EXPECT_EQ(CTime::FromFileTime(116444736000000000 + 36000000000, 60).GetValue(), 0);
    // Sub-microsecond ticks are dropped.
    EXPECT_EQ(CTime::FromFileTime(116444736000000019, 0).GetValue(), 1);
}

TEST(Clock, Deadlines) {
    timespec d{};
    // 10.6 s plus 1500 ms is 12.1 s; the fraction must carry into the seconds so that tv_nsec
    // stays below one second.
    DeadlineFromTimeout(CTime(10600000), 1500, d);
    EXPECT_EQ(d.tv_sec, 12);
    EXPECT_EQ(d.tv_nsec, 100000000);
    // 4294967294 ms is 4294967.294 s, which in microseconds no longer fits 32 bits, so the sum
    // needs 64-bit arithmetic.
    DeadlineFromTimeout(CTime(0), 0xFFFFFFFE, d);
    EXPECT_EQ(d.tv_sec, 4294967);
    EXPECT_EQ(d.tv_nsec, 294000000);

    const int64_t before = GetSysTime().GetValue();
    DeadlineFromTimeout(250, d);
    const int64_t deadline = int64_t(d.tv_sec) * 1000000 + d.tv_nsec / 1000;
    // This overload reads the clock itself, so its deadline must lie between readings taken before
    // and after the call, each plus 250 ms.
    EXPECT_GE(deadline, before + 250000);
    EXPECT_LE(deadline, GetSysTime().GetValue() + 250000);
}

TEST(Clock, TickCounter) {
    EXPECT_EQ(GetClockTicksPerSecond(), sysconf(_SC_CLK_TCK));
    g_fakeTimes = true;
    // Freezing the tick count lets the two overloads be compared exactly.
    g_fakeTicks = 12345;
    int64_t out = 0;
    const int64_t ms = GetTickCountMs(out);
    const int64_t plain = GetTickCountMs();
    g_fakeTimes = false;
    EXPECT_EQ(ms, 12345 * 1000 / GetClockTicksPerSecond());
    EXPECT_EQ(out, ms);
    EXPECT_EQ(plain, ms);
    // The literal applies only at 100 ticks per second: 12345 * 1000 / 100 = 123450.
    if (GetClockTicksPerSecond() == 100) {
        EXPECT_EQ(ms, 123450);
    }
}

TEST(Clock, SetSysTimeSucceedsAndFails) {
    g_settimeofdayErrno = 0;
    g_setCalls = 0;
    SetSysTime(CTime(-1500000));
    EXPECT_EQ(g_setCalls, 1);
    // The request follows the truncating split, so -1.5 s arrives as -1 s and -500000 us.
    EXPECT_EQ(g_lastSetTime.tv_sec, -1);
    EXPECT_EQ(g_lastSetTime.tv_usec, -500000);

    // Either errno gives the same code and text, which quotes the requested microseconds and not
    // the system's reason.
    for (int err : {EPERM, EINVAL}) {
        g_settimeofdayErrno = err;
        EXPECT_EQ(CatchExp<timeExp>([] { SetSysTime(CTime(1709208000000000)); }),
                  Raises(8, "SetSysTime - system error, failed set system time\n"
                            "             may be out of range\n"
                            "  microseconds since 1970-01-01 00:00:00.000: 1709208000000000"));
    }
    // Back to the starting value, so that a later call fails again by default.
    g_settimeofdayErrno = EPERM;
}
