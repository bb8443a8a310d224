// Deadlines of the timed waits.
#include "error/startup.h"
#include "time/clock.h"

#include "sync/deadline.h"

namespace Zorv::SyncDetail {

timespec DeadlineAfterMs(std::uint32_t ms) {
    timespec deadline;
    DeadlineFromTimeout(ms, deadline);
    return deadline;
}

} // namespace Zorv::SyncDetail
