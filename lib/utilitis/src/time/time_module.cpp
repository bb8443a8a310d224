// The time module's constants and its one-time set-up, called by the first TimeModuleInit.
// The start-up counters are built in include order.
// clang-format off
#include "error/numeric_constants.h"
#include "time/time_module.h"
// clang-format on

namespace Zorv {

constinit TimeModuleConstantValues TimeModuleConstants = {INT64_MAX,     0, INT64_MIN, INT64_MAX,
                                                          INT64_MIN + 1, 0};

void TimeModuleSetup() noexcept {
    TimeModuleConstants.Max = NumericConstants.Max;
    TimeModuleConstants.ZeroSpan = 0;
    TimeModuleConstants.Invalid = NumericConstants.Min;
    TimeModuleConstants.Max2 = NumericConstants.Max;
    TimeModuleConstants.MinPlusOne = NumericConstants.Min + 1;
    TimeModuleConstants.ZeroTime = 0;
}

void TimeModuleLinkAnchor() noexcept {}

} // namespace Zorv
