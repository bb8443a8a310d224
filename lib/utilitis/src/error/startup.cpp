// The start-up counters.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
// clang-format on

#include "error/errhandler.h"
#include "error/numeric_constants.h"

namespace Zorv {

namespace {
// Plain cells, zero at load: the counters run on the main thread before any other thread exists.
constinit std::uint32_t g_errHandlerCount = 0;
constinit std::uint32_t g_numericConstantsCount = 0;
constinit std::uint32_t g_timeModuleCount = 0;
} // namespace

ErrHandlerInit::ErrHandlerInit() noexcept {
    if (g_errHandlerCount++ == 0) InstallErrHandler();
}

std::uint32_t* ErrHandlerInit::CounterCell() noexcept {
    return &g_errHandlerCount;
}

NumericConstantsInit::NumericConstantsInit() noexcept {
    if (g_numericConstantsCount++ == 0) StoreNumericConstants();
}

std::uint32_t* NumericConstantsInit::CounterCell() noexcept {
    return &g_numericConstantsCount;
}

TimeModuleInit::TimeModuleInit() noexcept {
    if (g_timeModuleCount++ == 0) TimeModuleSetup();
}

std::uint32_t* TimeModuleInit::CounterCell() noexcept {
    return &g_timeModuleCount;
}

__attribute__((weak)) void TimeModuleSetup() noexcept {}

} // namespace Zorv
