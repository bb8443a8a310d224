// Absolute deadlines of the timed waits: now on the wall clock plus a limit in milliseconds, handed to
// the system as whole seconds and nanoseconds without rounding.
#pragma once
#include <cstdint>
#include <ctime>

namespace Zorv {

// The limit value that waits without limit; 0 tries once; any other value is turned into a deadline.
inline constexpr std::uint32_t WaitForever = 0xFFFFFFFFu;

namespace detail::sync {

// The absolute wall-clock time ms milliseconds from now (GetSysTime + ms x 1000 us, split into seconds
// and nanoseconds without rounding).
timespec DeadlineAfterMs(std::uint32_t ms);

} // namespace detail::sync
} // namespace Zorv
