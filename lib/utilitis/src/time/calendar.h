// Internal to the time module: splitting a time into calendar fields and composing one,
// shared by CTime's getters, setters, navigation and formatting.
#pragma once

#include <cstdint>

#include "time/time_value.h"

namespace Zorv::Calendar {

// The zone itself, or the cached local zone for LOCAL_TIMEZONE.
int16_t ResolveZone(int16_t zone) noexcept;

// Leap rule on the library's year numbers (no year 0) for composing: year 0 counts as the
// year before year 1, a leap year, so that no composition depends on the clock.
bool IsLeapForCompose(int32_t year) noexcept;
// Length of a month 1 ... 12 in a year of the library's numbering.
int32_t MonthLength(int32_t year, int32_t month) noexcept;

// Composes a time; `who` names the operation in the message of the timeExp (code 4) raised
// for a month outside 1 ... 12.
int64_t Compose(const char* who, int32_t year, int32_t month, int64_t day, int64_t hour, int64_t minute,
                int64_t second, int64_t microsecond, int16_t resolvedZone);

// Raises timeExp code 4 "<who> - Unknown Month : <month>" unless month is 1 ... 12.
void CheckMonth(const char* who, int32_t month);

} // namespace Zorv::Calendar
