// The clock, the system time structures, deadlines, the tick counter and SetSysTime.
#include "time/clock.h"

#include <sys/times.h>
#include <unistd.h>

#include <climits>

#include "error/zrExp.h"
#include "time/time_arith.h"

namespace Zorv {

using namespace TimeArith;

// Reads and sets the system clock and converts between microseconds since 1970 and the system's
// timeval and timespec. Outward conversions of times and spans share ToTimeval and ToTimespec,
// while deadlines are computed by adding the timeout to a starting time. The tick counter is
// independent of that clock and scales times() by a cached rate.
CTime TimeFromTimeval(const timeval& tv) noexcept {
    return CTime(Add(Mul(tv.tv_sec, UsPerSecond), tv.tv_usec));
}

CTime GetSysTime() noexcept {
    timeval tv{};
    if (gettimeofday(&tv, nullptr) != 0) return CTime(INVALID_TIME_VALUE);
    return TimeFromTimeval(tv);
}

CTime TimeFromTimespec(const timespec& ts) noexcept {
    // Nanoseconds below a full microsecond are dropped: 1999 ns counts as 1 us.
    return CTime(Add(Mul(ts.tv_sec, UsPerSecond), ts.tv_nsec / 1000));
}

namespace {
void ToTimeval(int64_t v, timeval& tv) {
    int64_t s = v / UsPerSecond;
    tv.tv_sec = static_cast<time_t>(s);
    // The remainder keeps the sign of v: -1500000 us gives -1 s and -500000 us.
    tv.tv_usec = static_cast<suseconds_t>(v - s * UsPerSecond);
}

void ToTimespec(int64_t v, timespec& ts) {
    int64_t s = v / UsPerSecond;
    int64_t rest = v - s * UsPerSecond;
    // Only a time_t narrower than 64 bits needs the clamp; without it the cast would change the
    // seconds.
    if constexpr (sizeof(time_t) < sizeof(int64_t)) {
        if (s > INT32_MAX) s = INT32_MAX;
        if (s < INT32_MIN) s = INT32_MIN;
    }
    ts.tv_sec = static_cast<time_t>(s);
    ts.tv_nsec = static_cast<long>(rest * 1000);
}
} // namespace

void TimeToTimeval(CTime time, timeval& tv) noexcept {
    ToTimeval(time.GetValue(), tv);
}
void TimeToTimeval(CTimeSpan span, timeval& tv) noexcept {
    ToTimeval(span.GetValue(), tv);
}
void TimeToTimespec(CTime time, timespec& ts) noexcept {
    ToTimespec(time.GetValue(), ts);
}
void TimeToTimespec(CTimeSpan span, timespec& ts) noexcept {
    ToTimespec(span.GetValue(), ts);
}

void DeadlineFromTimeout(CTime now, uint32_t milliseconds, timespec& deadline) noexcept {
    CTime d = now + CTimeSpan(0, 0, 0, 0, milliseconds, 0);
    deadline.tv_sec = static_cast<time_t>(d.GetValue() / UsPerSecond);
    // The carry is already in d: 1.9995 s plus 1 ms gives 2 s and 500000 ns.
    deadline.tv_nsec = static_cast<long>(d.GetMicrosecond()) * 1000;
}

void DeadlineFromTimeout(uint32_t milliseconds, timespec& deadline) noexcept {
    DeadlineFromTimeout(GetSysTime(), milliseconds, deadline);
}

int64_t GetClockTicksPerSecond() noexcept {
    // Whatever sysconf returns first is kept, a failure's -1 included.
    static const int64_t rate = sysconf(_SC_CLK_TCK);
    return rate;
}

int64_t GetTickCountMs() noexcept {
    struct tms usage {};
    int64_t ticks = static_cast<int64_t>(times(&usage));
    int64_t rate = GetClockTicksPerSecond();
    // A machine that reports no tick rate gives no count rather than a division by zero.
    if (rate <= 0) return 0;
    // Multiplying first keeps fractions of a second: 150 ticks at 100 per second give 1500 ms, not
    // 1000.
    return Mul(ticks, 1000) / rate;
}

int64_t GetTickCountMs(int64_t& out) noexcept {
    out = GetTickCountMs();
    return out;
}

void SetSysTime(CTime time) {
    timeval tv{};
    ToTimeval(time.GetValue(), tv);
    // Changing the clock normally needs special privileges, so refusal is reported with the
    // requested value.
    if (settimeofday(&tv, nullptr) != 0) {
        stringEx msg;
        msg.Append("SetSysTime - system error, failed set system time\n");
        msg.Append("             may be out of range\n");
        msg.Append("  microseconds since 1970-01-01 00:00:00.000: ");
        msg.AppendInt(time.GetValue());
        throw timeExp(msg, 8);
    }
}

} // namespace Zorv
