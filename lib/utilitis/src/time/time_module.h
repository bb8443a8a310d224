// Start-up of the time module: the counter instance of every unit that uses time values and
// the module's six constants. Include this header after error/startup.h (which constructs the
// error-handler and numeric-constants counters first) and before the unit's own statics.
#pragma once

#include <cstdint>

#include "error/startup.h"

namespace Zorv {

// Filled from NumericConstants by the first TimeModuleInit. They hold these values from
// program load on as well, so that code running before any counter sees them right.
struct TimeModuleConstantValues {
    int64_t Max;        // INT64_MAX
    int64_t ZeroSpan;   // 0: the zero span of the system and thread time queries
    int64_t Invalid;    // INT64_MIN: the invalid time (no creation time on Linux)
    int64_t Max2;       // INT64_MAX
    int64_t MinPlusOne; // INT64_MIN + 1
    int64_t ZeroTime;   // 0: creation and exit times of the process time query
};

extern TimeModuleConstantValues TimeModuleConstants;

// Makes sure the module's set-up (TimeModuleSetup) is part of every program that includes this
// header; does nothing else.
void TimeModuleLinkAnchor() noexcept;

namespace {
[[maybe_unused]] TimeModuleInit zorvTimeModuleInit;
[[maybe_unused]] const bool zorvTimeModuleLinked = (TimeModuleLinkAnchor(), true);
} // namespace

} // namespace Zorv
