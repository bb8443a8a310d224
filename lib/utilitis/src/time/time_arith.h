// Integer helpers of the time module: 64-bit arithmetic that wraps instead of overflowing
// (times outside the supported years wrap silently, and signed overflow would be undefined),
// floor division and the calendar tables shared by splitting and composing.
#pragma once

#include <cstdint>

namespace Zorv::TimeArith {

inline constexpr int64_t UsPerMs = 1000;
inline constexpr int64_t UsPerSecond = 1000000;
inline constexpr int64_t UsPerMinute = 60000000;
inline constexpr int64_t UsPerHour = 3600000000;
inline constexpr int64_t UsPerDay = 86400000000;
inline constexpr int64_t UsPerWeek = 604800000000;

// Days from 0001-01-01 to 1970-01-01, and from the astronomical year 0 to 1970-01-01.
inline constexpr int64_t DaysYear1To1970 = 719162;
inline constexpr int64_t DaysYear0To1970 = 719528;

constexpr int64_t Add(int64_t a, int64_t b) {
    return static_cast<int64_t>(uint64_t(a) + uint64_t(b));
}
constexpr int64_t Sub(int64_t a, int64_t b) {
    return static_cast<int64_t>(uint64_t(a) - uint64_t(b));
}
constexpr int64_t Mul(int64_t a, int64_t b) {
    return static_cast<int64_t>(uint64_t(a) * uint64_t(b));
}

// Division rounding toward minus infinity and the matching non-negative remainder (d > 0).
constexpr int64_t FloorDiv(int64_t v, int64_t d) {
    int64_t q = v / d;
    return (v % d < 0) ? q - 1 : q;
}
constexpr int64_t FloorMod(int64_t v, int64_t d) {
    int64_t r = v % d;
    return r < 0 ? r + d : r;
}

// Leap rule on an astronomical year number (0 is the year before year 1).
constexpr bool IsLeapAstronomical(int64_t y) {
    return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

inline constexpr uint8_t MonthLength[2][12] = {
    {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};

// Days before the first of each month, kept as the difference from 31 x (month - 1).
inline constexpr int8_t MonthStartDiff[2][12] = {
    {0, 0, -3, -3, -4, -4, -5, -5, -5, -6, -6, -7},
    {0, 0, -2, -2, -3, -3, -4, -4, -4, -5, -5, -6},
};

// Days from 1970-01-01 to the first of January of an astronomical year.
constexpr int64_t DaysToYearStart(int64_t y) {
    if (y >= 1) {
        int64_t p = y - 1;
        return 365 * p + p / 4 - p / 100 + p / 400 - DaysYear1To1970;
    }
    return 365 * y + y / 4 - y / 100 + y / 400 - DaysYear0To1970;
}

struct CivilDate {
    int64_t year; // astronomical
    int32_t month;
    int32_t day;
    int32_t dayOfYear; // 1-based
};

// Date of a day count since 1970-01-01 in the proleptic Gregorian calendar, any sign.
constexpr CivilDate CivilFromDays(int64_t days) {
    // Shift to an era-based count starting 0000-03-01 so that the leap day ends each cycle.
    const int64_t z = days + DaysYear0To1970 - 60;
    const int64_t era = FloorDiv(z, 146097);
    const int64_t doe = z - era * 146097;                                      // 0 .. 146096
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365; // 0 .. 399
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);               // from 1 March
    const int64_t mp = (5 * doy + 2) / 153;
    const int32_t d = static_cast<int32_t>(doy - (153 * mp + 2) / 5 + 1);
    const int32_t m = static_cast<int32_t>(mp < 10 ? mp + 3 : mp - 9);
    const int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    const int leap = IsLeapAstronomical(y) ? 1 : 0;
    const int32_t yd = 31 * (m - 1) + MonthStartDiff[leap][m - 1] + d;
    return {y, m, d, yd};
}

} // namespace Zorv::TimeArith
