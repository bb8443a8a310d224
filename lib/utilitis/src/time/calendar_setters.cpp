// Calendar setters and weekday navigation: split in the zone, change fields, compose again.
#include "error/errmsg.h"
#include "time/calendar.h"
#include "time/time_arith.h"

namespace Zorv {

using namespace TimeArith;
using Calendar::Compose;

namespace {
// Changes a time by splitting it into calendar fields in a zone, replacing some of them and
// composing the result back into m_value. Setters that take a zone hand f.zone, as reported by the
// split, to Compose, so both directions use the same offset. They return the object for chaining,
// except SetDayOfYear, which shifts the value by whole days and returns the shift. The navigation
// members leave the object alone and return a new time at midnight in the zone; the weekday
// searches among them build on GetWeekStart.
int64_t TimeOfDay(const CTimeFields& f) {
    return f.hour * UsPerHour + f.minute * UsPerMinute + f.second * UsPerSecond + f.microsecond;
}
// Year arithmetic over the missing year 0: year -1 plus one year is year 1.
int32_t AddToYear(int32_t year, int64_t count) {
    // Years up to -1 move up by one to close the gap, and results below 1 move back down: year 1
    // with count -1 gives 0 here and is returned as -1.
    const int64_t astronomical = (year <= -1 ? int64_t(year) + 1 : year) + count;
    return static_cast<int32_t>(static_cast<uint32_t>(astronomical >= 1 ? astronomical : astronomical - 1));
}
// The day of f moved into another year: 29 February becomes the 28th when that year is not a leap year.
uint16_t DayInYear(const CTimeFields& f, int32_t year) {
    if (f.month == 2 && f.day == 29 && Calendar::IsLeapForCompose(f.year) &&
        !Calendar::IsLeapForCompose(year))
        return 28;
    return f.day;
}
// A day moved into another month: past that month's end it becomes the month's last day.
uint16_t DayInMonth(uint16_t day, int32_t year, int32_t month) {
    // Day 31 moved into April meets length 30 and becomes 30; day 15 passes unchanged.
    const int32_t length = Calendar::MonthLength(year, month);
    return day > length ? static_cast<uint16_t>(length) : day;
}
} // namespace

// No zone parameter is needed: zones are whole minutes, so the second is the same in each of them
// and zone 0 serves.
CTime& CTime::SetSecond(uint16_t second) {
    CTimeFields f;
    GetFields(f, 0);
    m_value = Compose("CTime::SetSecond", f.year, f.month, f.day, f.hour, f.minute, second, f.microsecond, 0);
    return *this;
}

CTime& CTime::SetMicrosecond(uint32_t microsecond) {
    CTimeFields f;
    GetFields(f, 0);
    m_value =
        Compose("CTime::SetMicrosecond", f.year, f.month, f.day, f.hour, f.minute, f.second, microsecond, 0);
    return *this;
}

// The zone matters when its offset is not a whole hour: 12:10 UTC is 17:40 in zone 330, and minute
// 0 there means 17:00, which is 11:30 UTC.
CTime& CTime::SetMinute(uint16_t minute, int16_t zone) {
    CTimeFields f;
    GetFields(f, zone);
    m_value =
        Compose("CTime::SetMinute", f.year, f.month, f.day, f.hour, minute, f.second, f.microsecond, f.zone);
    return *this;
}

// The date kept is the zone's date: 23:30 UTC is 00:30 of the next day in zone 60, so hour 12
// gives 12:30 on that next day.
CTime& CTime::SetHour(uint16_t hour, int16_t zone) {
    CTimeFields f;
    GetFields(f, zone);
    m_value =
        Compose("CTime::SetHour", f.year, f.month, f.day, hour, f.minute, f.second, f.microsecond, f.zone);
    return *this;
}

// The day goes to Compose as given; it is not shortened to the month's length as in SetMonth.
CTime& CTime::SetDay(uint16_t day, int16_t zone) {
    CTimeFields f;
    GetFields(f, zone);
    m_value =
        Compose("CTime::SetDay", f.year, f.month, day, f.hour, f.minute, f.second, f.microsecond, f.zone);
    return *this;
}

CTime& CTime::SetTimeOfDay(uint16_t hour, uint16_t minute, uint16_t second, uint32_t microsecond,
                           int16_t zone) {
    CTimeFields f;
    GetFields(f, zone);
    m_value =
        Compose("CTime::SetTimeOfDay", f.year, f.month, f.day, hour, minute, second, microsecond, f.zone);
    return *this;
}

// Replaces the three date fields together, so no intermediate date such as the 31st of a short
// month arises, as could happen with separate setters.
CTime& CTime::SetDate(int32_t year, int32_t month, uint16_t day, int16_t zone) {
    CTimeFields f;
    GetFields(f, zone);
    m_value = Compose("CTime::SetDate", year, month, day, f.hour, f.minute, f.second, f.microsecond, f.zone);
    return *this;
}

CTime& CTime::SetYear(int32_t year, int16_t zone) {
    CTimeFields f;
    GetFields(f, zone);
    const uint16_t day = DayInYear(f, year);
    m_value =
        Compose("CTime::SetYear", year, f.month, day, f.hour, f.minute, f.second, f.microsecond, f.zone);
    return *this;
}

CTime& CTime::AddYears(int32_t count, int16_t zone) {
    CTimeFields f;
    GetFields(f, zone);
    // The target year comes first because the day depends on it: 2024-02-29 plus 1 year is
    // 2025-02-28, plus 4 years is 2028-02-29.
    const int32_t year = AddToYear(f.year, count);
    const uint16_t day = DayInYear(f, year);
    m_value =
        Compose("CTime::AddYears", year, f.month, day, f.hour, f.minute, f.second, f.microsecond, f.zone);
    return *this;
}

CTime& CTime::SetMonth(int32_t month, int16_t zone) {
    // Checked up front because DayInMonth looks up the month's length before Compose gets to see
    // the month.
    Calendar::CheckMonth("CTime::SetMonth", month);
    CTimeFields f;
    GetFields(f, zone);
    const uint16_t day = DayInMonth(f.day, f.year, month);
    m_value =
        Compose("CTime::SetMonth", f.year, month, day, f.hour, f.minute, f.second, f.microsecond, f.zone);
    return *this;
}

CTime& CTime::AddMonths(int32_t count, int16_t zone) {
    CTimeFields f;
    GetFields(f, zone);
    // Month plus count is summed in 64 bits, so a count near the 32-bit limits cannot overflow.
    const int64_t a = int64_t(f.month) + count;
    int32_t year, month;
    if (a <= 0) {
        // Zero and below lie in earlier years: January minus 1 gives a = 0, hence one year back
        // and month 12; a = -1 gives month 11 of that year.
        year = AddToYear(f.year, a / 12 - 1);
        month = static_cast<int32_t>(a % 12 + 12);
    } else {
        // Subtracting 1 keeps December in its own year: a = 12 gives 0 years and month 12, a = 13
        // gives 1 year and month 1.
        year = AddToYear(f.year, (a - 1) / 12);
        month = static_cast<int32_t>((a - 1) % 12 + 1);
    }
    const uint16_t day = DayInMonth(f.day, year, month);
    m_value =
        Compose("CTime::AddMonths", year, month, day, f.hour, f.minute, f.second, f.microsecond, f.zone);
    return *this;
}

int64_t CTime::SetDayOfYear(uint16_t dayOfYear, int16_t zone) {
    CTimeFields f;
    GetFields(f, zone);
    const uint16_t length = Calendar::IsLeapForCompose(f.year) ? 366 : 365;
    if (dayOfYear > length) {
        ErrMsg("CTime::SetDayOfYear", "Invalid day of year")
            .Add("current obj's year", f.year)
            .Add("current timezone in minutes", f.zone)
            .Add("the day of year value", dayOfYear)
            .Throw<timeExp>(4);
    }
    // A shift by whole days keeps the time of day without composing again: from day 32 to day 60
    // it is 28 days, in microseconds.
    const int64_t delta = (int64_t(dayOfYear) - f.dayOfYear) * UsPerDay;
    m_value = Add(m_value, delta);
    return delta;
}

CTime CTime::GetWeekStart(int32_t weekDay, int16_t zone) const {
    CTimeFields f;
    GetFields(f, zone);
    // Days to go back to the wanted weekday, 0 to 6 for weekdays 0 to 6: on a Sunday (0), Monday
    // (1) gives -1 and so 6 days. On the wanted weekday itself it is 0.
    int64_t c = int64_t(f.weekDay) - weekDay;
    if (c < 0) c += 7;
    return CTime(Sub(Sub(m_value, TimeOfDay(f)), Mul(c, UsPerDay)));
}

CTime CTime::GetMonthStart(int16_t zone) const {
    CTimeFields f;
    GetFields(f, zone);
    return CTime(Compose("CTime::GetMonthStart", f.year, f.month, 1, 0, 0, 0, 0, f.zone));
}

CTime CTime::GetNthWeekDayOfMonth(uint16_t n, int32_t weekDay, int16_t zone) const {
    // Counting starts at 1; an index of 0 would reach a week before the first match.
    if (n == 0) {
        ErrMsg("CTime::GetNthWeekDayOfMonth", "Invalid weekday index : 0").Throw<timeExp>(4);
    }
    CTimeFields f;
    GetFields(f, zone);
    // Like the other navigation members the result lies at 00:00:00 in the zone.
    CTime first(Compose("CTime::GetNthWeekDayOfMonth", f.year, f.month, 1, 0, 0, 0, 0, f.zone));
    // GetWeekStart looks backwards into the previous month, so a week is added: with the 1st on a
    // Wednesday, Monday lies 2 days back and the first Monday is the 6th.
    if (first.GetWeekDay(f.zone) != weekDay)
        first = first.GetWeekStart(weekDay, f.zone) + CTimeSpan(UsPerWeek);
    return first + CTimeSpan(Mul(n - 1, UsPerWeek));
}

CTime CTime::GetLastWeekDayOfMonth(int32_t weekDay, int16_t zone) const {
    CTimeFields f;
    GetFields(f, zone);
    // The search starts from the first of the next month; after December that is January, with
    // AddToYear stepping over year 0.
    const int32_t year = f.month == 12 ? AddToYear(f.year, 1) : f.year;
    const int32_t month = f.month == 12 ? 1 : f.month + 1;
    const CTime next(Compose("CTime::GetLastWeekDayOfMonth", year, month, 1, 0, 0, 0, 0, f.zone));
    CTime e = next.GetWeekStart(weekDay, f.zone);
    // When the next month begins on the wanted weekday, GetWeekStart returns that very day, which
    // is outside this month.
    if (e == next) e -= CTimeSpan(UsPerWeek);
    return e;
}

CTime CTime::GetNearestWeekDay(int32_t weekDay, int16_t zone) const {
    CTimeFields f;
    GetFields(f, zone);
    const CTime before = GetWeekStart(weekDay, f.zone);
    const CTime after = before + CTimeSpan(UsPerWeek);
    const CTime today(Sub(m_value, TimeOfDay(f)));
    // The two distances add up to 7 days, so they cannot tie. On a Thursday the Monday before is 3
    // days away and the one after 4, so the earlier wins; on the wanted weekday itself the result
    // is today.
    return (today - before) < (after - today) ? before : after;
}

} // namespace Zorv
