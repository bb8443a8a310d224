// Deadlines of the timed waits.
#include "error/startup.h"

#include "sync/deadline.h"
#include <sys/time.h>

namespace Zorv::SyncDetail {

namespace {
// Microseconds since the epoch; INT64_MIN when the clock cannot be read.
std::int64_t WallClockMicros() {
    timeval tv;
    if (gettimeofday(&tv, nullptr) != 0) return INT64_MIN;
    return static_cast<std::int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}
} // namespace

timespec MicrosToTimespec(std::int64_t micros) {
    timespec ts;
    ts.tv_sec = static_cast<time_t>(micros / 1000000);
    ts.tv_nsec = static_cast<long>(micros % 1000000) * 1000;
    return ts;
}

timespec DeadlineAfterMs(std::uint32_t ms) {
    return MicrosToTimespec(WallClockMicros() + static_cast<std::int64_t>(ms) * 1000);
}

} // namespace Zorv::SyncDetail
