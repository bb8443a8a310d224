// Stateless thread utilities: the calling thread's handle, sleeping and yielding, and the processor
// counts. None takes a lock, so the light locks may call them; none raises.
#pragma once
#include <pthread.h>

#include <cstddef>
#include <cstdint>

#include "time/time_value.h"

namespace Zorv {

// Sleeps 1 ns; always true.
bool SleepShortest();
// Sleeps ms milliseconds in one nanosleep; false when a signal cut the sleep short (the rest is not slept).
bool SleepMilliseconds(std::uint32_t ms);
// Sleeps for a span (whole seconds and nanoseconds); false when a signal cut it short.
bool SleepTimeSpan(const CTimeSpan& span);
// Gives up the processor (sched_yield's result).
int YieldThread();
// The calling thread's pthread_t.
pthread_t GetCurrentThreadHandle();

// The number of configured processors: sysconf, else the "processor :" lines of /proc/cpuinfo; at least 1
// when it has to count them.
unsigned int GetCpuCount();
// sysconf(_SC_NPROCESSORS_ONLN); 1 when the system cannot tell.
unsigned int GetOnlineCpuCount();

// Constant answers kept for callers of the thread unit's small API.
int ThreadConstOne();
void ThreadNoOp();
int ThreadConst16384();
int ThreadConstZeroA();
int ThreadConstZeroB();
int ThreadConstTwo();

namespace detail::thread {
// Lines of a /proc/cpuinfo text that match "^processor\s+:" (stringEx::RegexFind).
unsigned int CountCpuInfoProcessors(const char* text, std::size_t length);
// GetCpuCount's fallback over a cpuinfo file: the count, or 1 when it is 0 or the file cannot be read.
unsigned int CpuCountFromFile(const char* path);
} // namespace detail::thread

} // namespace Zorv
