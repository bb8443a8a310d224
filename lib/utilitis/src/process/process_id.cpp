// The process identity unit.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
// clang-format on

#include "process/process_id.h"

#include <unistd.h>

namespace Zorv {

int32_t GetCurrentPid() noexcept {
    return static_cast<int32_t>(getpid());
}

} // namespace Zorv
