// CTime and CTimeSpan: the library's absolute time and duration, both a signed 64-bit count of
// microseconds (times since 1970-01-01 00:00:00 UTC), with the broken-down calendar fields
// (CTimeFields), calendar setters and navigation, month and weekday names and '%' formatting.
//
// Zones are signed 16-bit minutes east of UTC; LOCAL_TIMEZONE (-32768) stands for the machine's
// local zone, read from the process-wide cache of time/time_zone.h at the moment of the call.
// Arithmetic on times and spans wraps in 64 bits without any overflow check.
#pragma once

#include <compare>
#include <cstdint>
#include <ctime>

#include "string/stringEx.h"
#include "time/time_module.h"

namespace Zorv {

// The zone argument that means "the local zone".
inline constexpr int16_t LOCAL_TIMEZONE = -32768;
// The invalid time, returned when the clock cannot be read.
inline constexpr int64_t INVALID_TIME_VALUE = INT64_MIN;

// A time broken down into calendar fields as seen in one zone. Years have no year 0:
// -1 is the year before year 1. Weekdays run 0 = Sunday ... 6 = Saturday (7: not set).
struct CTimeFields {
    int32_t year = 0;
    int32_t month = 0;      // 1 ... 12
    uint16_t dayOfYear = 1; // 1 ... 366
    uint16_t day = 1;       // 1 ... 31
    int32_t weekDay = 7;
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint32_t microsecond = 0;
    int16_t zone = LOCAL_TIMEZONE; // the resolved zone after a split
};

class CTimeSpan {
public:
    constexpr CTimeSpan() noexcept = default;
    constexpr explicit CTimeSpan(int64_t microseconds) noexcept : m_value(microseconds) {}
    // days x 1 day + hours x 1 h + ... + microseconds; no field is limited to its usual range.
    CTimeSpan(int32_t days, int64_t hours, int64_t minutes, int64_t seconds, int64_t milliseconds,
              int64_t microseconds) noexcept;

    constexpr int64_t GetValue() const noexcept { return m_value; }
    constexpr void SetValue(int64_t microseconds) noexcept { m_value = microseconds; }

    CTimeSpan operator+(CTimeSpan other) const noexcept;
    CTimeSpan operator-(CTimeSpan other) const noexcept;
    CTimeSpan operator-() const noexcept;
    CTimeSpan& operator+=(CTimeSpan other) noexcept;
    CTimeSpan& operator-=(CTimeSpan other) noexcept;
    constexpr auto operator<=>(const CTimeSpan&) const noexcept = default;

    // Writes the span's magnitude with the span keys (%TD, %PH, %TS, ...) into out.
    void Format(stringEx& out, const stringEx& format) const;
    void Format(wstringEx& out, const wstringEx& format) const;
    stringEx ToString(const stringEx& format) const;

private:
    int64_t m_value = 0;
};

class CTime {
public:
    constexpr CTime() noexcept = default;
    constexpr explicit CTime(int64_t microseconds) noexcept : m_value(microseconds) {}

    constexpr int64_t GetValue() const noexcept { return m_value; }
    constexpr void SetValue(int64_t microseconds) noexcept { m_value = microseconds; }
    constexpr bool IsValid() const noexcept { return m_value != INVALID_TIME_VALUE; }

    CTime operator+(CTimeSpan span) const noexcept;
    CTime operator-(CTimeSpan span) const noexcept;
    CTimeSpan operator-(CTime other) const noexcept;
    CTime& operator+=(CTimeSpan span) noexcept;
    CTime& operator-=(CTimeSpan span) noexcept;
    constexpr auto operator<=>(const CTime&) const noexcept = default;

    // ---- file times: 100-ns ticks since 1601-01-01 of the zone's wall-clock reading ----
    int64_t ToFileTime(int16_t zone) const noexcept;
    static CTime FromFileTime(int64_t fileTime, int16_t zone) noexcept;

    // ---- sub-day fields (seconds and microseconds do not depend on the zone) ----
    uint32_t GetMicrosecond() const noexcept;
    uint16_t GetSecond() const noexcept;
    uint16_t GetMinute(int16_t zone = LOCAL_TIMEZONE) const noexcept;
    uint16_t GetHour(int16_t zone = LOCAL_TIMEZONE) const noexcept;

    // ---- calendar fields ----
    void GetFields(CTimeFields& fields, int16_t zone = LOCAL_TIMEZONE) const noexcept;
    // Composes this time from fields; values outside a field's range add up (day 32 of
    // January is 1 February). A month outside 1 ... 12 raises timeExp code 4.
    CTime& SetFields(int32_t year, int32_t month, uint16_t day, uint16_t hour, uint16_t minute,
                     uint16_t second, uint32_t microsecond, int16_t zone = LOCAL_TIMEZONE);
    int32_t GetYear(int16_t zone = LOCAL_TIMEZONE) const noexcept;
    int32_t GetMonth(int16_t zone = LOCAL_TIMEZONE) const noexcept;
    uint16_t GetDay(int16_t zone = LOCAL_TIMEZONE) const noexcept;
    int32_t GetWeekDay(int16_t zone = LOCAL_TIMEZONE) const noexcept;
    uint16_t GetQuarter(int16_t zone = LOCAL_TIMEZONE) const noexcept;
    int16_t GetCentury(int16_t zone = LOCAL_TIMEZONE) const noexcept;
    int16_t GetWeekOfYear(int32_t firstDayOfWeek, int16_t zone = LOCAL_TIMEZONE) const noexcept;
    uint16_t ToTm(struct tm& out, int16_t zone = LOCAL_TIMEZONE) const noexcept;

    // Year 0 stands for the current year (of the local clock); negative years count
    // without a year 0.
    static bool IsLeapYear(int32_t year) noexcept;
    static constexpr int32_t GetMaxYear() noexcept { return 293640; }
    static constexpr int32_t GetMinYear() noexcept { return -289700; }

    // ---- month and weekday names ----
    static stringEx MonthToStr(int32_t month);         // "Jan" ... "Dec"; else timeExp code 4
    static stringEx WeekDayToStr(int32_t weekDay);     // "Sun" ... "Sat"; else timeExp code 4
    static int32_t StrToMonth(const stringEx& text);   // name or number; else timeExp code 3
    static int32_t StrToWeekDay(const stringEx& text); // name, 1 ... 7; else timeExp code 3

    // ---- '%' formatting (%Y-%M-%d %H:%T:%S ...) ----
    void Format(stringEx& out, const stringEx& format, int16_t zone = LOCAL_TIMEZONE) const;
    void Format(wstringEx& out, const wstringEx& format, int16_t zone = LOCAL_TIMEZONE) const;
    stringEx ToString(const stringEx& format, int16_t zone = LOCAL_TIMEZONE) const;

    // ---- setters: change one field as seen in the zone ----
    CTime& SetSecond(uint16_t second);
    CTime& SetMicrosecond(uint32_t microsecond);
    CTime& SetMinute(uint16_t minute, int16_t zone = LOCAL_TIMEZONE);
    CTime& SetHour(uint16_t hour, int16_t zone = LOCAL_TIMEZONE);
    CTime& SetDay(uint16_t day, int16_t zone = LOCAL_TIMEZONE);
    CTime& SetTimeOfDay(uint16_t hour, uint16_t minute, uint16_t second, uint32_t microsecond,
                        int16_t zone = LOCAL_TIMEZONE);
    CTime& SetDate(int32_t year, int32_t month, uint16_t day, int16_t zone = LOCAL_TIMEZONE);
    CTime& SetYear(int32_t year, int16_t zone = LOCAL_TIMEZONE);
    CTime& SetMonth(int32_t month, int16_t zone = LOCAL_TIMEZONE);
    CTime& AddYears(int32_t count, int16_t zone = LOCAL_TIMEZONE);
    CTime& AddMonths(int32_t count, int16_t zone = LOCAL_TIMEZONE);
    // Moves to that day of the same year and returns the change applied (timeExp code 4 when
    // the year has no such day).
    int64_t SetDayOfYear(uint16_t dayOfYear, int16_t zone = LOCAL_TIMEZONE);

    // ---- navigation: related days, this time unchanged ----
    CTime GetWeekStart(int32_t weekDay, int16_t zone = LOCAL_TIMEZONE) const;
    CTime GetMonthStart(int16_t zone = LOCAL_TIMEZONE) const;
    // n counts from 1; n = 0 raises timeExp code 4.
    CTime GetNthWeekDayOfMonth(uint16_t n, int32_t weekDay, int16_t zone = LOCAL_TIMEZONE) const;
    CTime GetLastWeekDayOfMonth(int32_t weekDay, int16_t zone = LOCAL_TIMEZONE) const;
    CTime GetNearestWeekDay(int32_t weekDay, int16_t zone = LOCAL_TIMEZONE) const;

private:
    int64_t m_value = 0;
};

} // namespace Zorv
