// The library's clock and the conversions between CTime and the system's time structures:
// GetSysTime, timeval and timespec, the absolute deadlines of every timed wait, the
// millisecond tick counter and SetSysTime.
#pragma once

#include <sys/time.h>

#include <cstdint>
#include <ctime>

#include "time/time_value.h"

namespace Zorv {

// Now, from gettimeofday; the invalid time (INT64_MIN) when the clock cannot be read.
CTime GetSysTime() noexcept;

CTime TimeFromTimeval(const timeval& tv) noexcept;
CTime TimeFromTimespec(const timespec& ts) noexcept;
// Seconds and the remainder both truncate toward zero: -1 us gives 0 s and -1 us.
void TimeToTimeval(CTime time, timeval& tv) noexcept;
void TimeToTimeval(CTimeSpan span, timeval& tv) noexcept;
void TimeToTimespec(CTime time, timespec& ts) noexcept;
void TimeToTimespec(CTimeSpan span, timespec& ts) noexcept;

// The absolute deadline of a timed wait of `milliseconds` starting at `now`, as handed to the
// system's timed waits: (now + ms x 1000 us) / 1000000 seconds and its microsecond x 1000 ns.
void DeadlineFromTimeout(CTime now, uint32_t milliseconds, timespec& deadline) noexcept;
// The same from GetSysTime.
void DeadlineFromTimeout(uint32_t milliseconds, timespec& deadline) noexcept;

// Milliseconds since an arbitrary point of the past (the boot, on Linux), from times().
int64_t GetTickCountMs() noexcept;
int64_t GetTickCountMs(int64_t& out) noexcept;
// sysconf(_SC_CLK_TCK), read on the first call only.
int64_t GetClockTicksPerSecond() noexcept;

// Sets the system clock; raises timeExp code 8 when the system refuses.
void SetSysTime(CTime time);

} // namespace Zorv
