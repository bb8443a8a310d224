// Deadlines of the timed waits.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
#include "time/clock.h"
// clang-format on

#include "sync/deadline.h"

namespace Zorv::detail::sync {

timespec DeadlineAfterMs(std::uint32_t ms) {
    timespec deadline;
    DeadlineFromTimeout(ms, deadline);
    return deadline;
}

} // namespace Zorv::detail::sync
