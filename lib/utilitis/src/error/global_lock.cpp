// The GlobalLock and system-information counter unit.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
#include "time/clock.h"
// clang-format on

#include "error/global_lock.h"

#include "error/sysinfo.h"

namespace Zorv {

namespace {
// Zero at program load; static initialisation runs on one thread, so no atomic is needed.
constinit std::uint32_t g_systemInfoInitCount = 0;
} // namespace

SystemInfoInit::SystemInfoInit() {
    if (g_systemInfoInitCount++ != 0) return;
    GlobalLock();
    GetSystemInfo();
}

std::uint32_t* SystemInfoInit::CounterCell() {
    return &g_systemInfoInitCount;
}

} // namespace Zorv
