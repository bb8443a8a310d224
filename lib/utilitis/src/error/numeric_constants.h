// The library-wide 64-bit constants. Min doubles as the sentinel for an absent bound or an unlimited
// amount (the time module derives its invalid time from it). Zero until the first NumericConstantsInit
// (error/startup.h) stores them, which happens before any static object of a unit that includes the
// start-up header is built.
#pragma once

#include <cstdint>

#include "error/startup.h"

namespace Zorv {

struct NumericConstantValues {
    int64_t Max;     // 0x7FFFFFFFFFFFFFFF
    int64_t Min;     // 0x8000000000000000
    int64_t AllOnes; // -1
    int64_t Zero;    // 0
};

extern NumericConstantValues NumericConstants;

// Stores the four values (what the first NumericConstantsInit does).
void StoreNumericConstants() noexcept;

} // namespace Zorv
