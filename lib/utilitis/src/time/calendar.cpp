// Calendar fields: splitting, composing, the small getters and the leap-year rule.
#include "time/calendar.h"

#include "error/zrExp.h"
#include "time/clock.h"
#include "time/time_arith.h"
#include "time/time_zone.h"

namespace Zorv {

using namespace TimeArith;

namespace Calendar {

int16_t ResolveZone(int16_t zone) noexcept {
    return zone == LOCAL_TIMEZONE ? GetLocalTimeZone() : zone;
}

// Maps the library's year numbers, which have no year 0, onto a continuous count so that the leap
// rule and day arithmetic work across the era change: -1 becomes 0 and -5 becomes -4. Year 0 is
// left as it is and so means the same year as -1.
static int64_t Astronomical(int32_t year) {
    return year <= -1 ? int64_t(year) + 1 : year;
}

bool IsLeapForCompose(int32_t year) noexcept {
    return IsLeapAstronomical(Astronomical(year));
}

// The month is not checked here, so a caller must ensure 1 ... 12 before it indexes the table. The
// table needs its TimeArith qualifier because this function hides the name.
int32_t MonthLength(int32_t year, int32_t month) noexcept {
    return TimeArith::MonthLength[IsLeapForCompose(year) ? 1 : 0][month - 1];
}

void CheckMonth(const char* who, int32_t month) {
    if (month >= 1 && month <= 12) return;
    stringEx msg;
    msg.Append(who);
    msg.Append(" - Unknown Month : ");
    msg.AppendInt(month);
    throw timeExp(msg, 4);
}

int64_t Compose(const char* who, int32_t year, int32_t month, int64_t day, int64_t hour, int64_t minute,
                int64_t second, int64_t microsecond, int16_t resolvedZone) {
    // Must come first: month - 1 indexes MonthStartDiff below.
    CheckMonth(who, month);
    const int64_t y = Astronomical(year);
    const int leap = IsLeapAstronomical(y) ? 1 : 0;
    int64_t days = DaysToYearStart(y) + 31 * int64_t(month - 1) + MonthStartDiff[leap][month - 1];
    // Only the month is range-checked; other fields simply add up, so day 0 is the last day of the
    // previous month and 31 April becomes 1 May.
    days = Add(days, day - 1);
    int64_t t = Mul(days, UsPerDay);
    t = Add(t, Mul(hour, UsPerHour));
    t = Add(t, Mul(minute, UsPerMinute));
    t = Add(t, Mul(second, UsPerSecond));
    t = Add(t, microsecond);
    // The fields are in zone time and the result is not: with a zone of 60, 00:30 is stored as
    // 23:30 of the day before.
    return Sub(t, int64_t(resolvedZone) * UsPerMinute);
}

} // namespace Calendar

void CTime::GetFields(CTimeFields& f, int16_t zone) const noexcept {
    f.zone = Calendar::ResolveZone(zone);
    const int64_t v = Add(m_value, int64_t(f.zone) * UsPerMinute);
    // Floor division keeps the remainder non-negative before day 0: v = -1 gives day -1 and
    // 23:59:59.999999.
    const int64_t days = FloorDiv(v, UsPerDay);
    const int64_t r = Sub(v, Mul(days, UsPerDay)); // days x 1 day may lie below INT64_MIN
    // Day 0 is a Thursday, 4 when Sunday is 0; day -1 gives 3.
    f.weekDay = static_cast<int32_t>(FloorMod(days + 4, 7));
    const CivilDate date = CivilFromDays(days);
    // Reverses Astronomical: 0 becomes -1, so year 0 is never reported.
    f.year = static_cast<int32_t>(date.year >= 1 ? date.year : date.year - 1);
    f.month = date.month;
    f.day = static_cast<uint16_t>(date.day);
    f.dayOfYear = static_cast<uint16_t>(date.dayOfYear);
    f.hour = static_cast<uint16_t>(r / UsPerHour);
    f.minute = static_cast<uint16_t>(r % UsPerHour / UsPerMinute);
    f.second = static_cast<uint16_t>(r % UsPerMinute / UsPerSecond);
    f.microsecond = static_cast<uint32_t>(r % UsPerSecond);
}

// An unknown month raises before the assignment, leaving the time unchanged.
CTime& CTime::SetFields(int32_t year, int32_t month, uint16_t day, uint16_t hour, uint16_t minute,
                        uint16_t second, uint32_t microsecond, int16_t zone) {
    m_value = Calendar::Compose("CTime::SetFields", year, month, day, hour, minute, second, microsecond,
                                Calendar::ResolveZone(zone));
    return *this;
}

int32_t CTime::GetYear(int16_t zone) const noexcept {
    CTimeFields f;
    GetFields(f, zone);
    return f.year;
}

int32_t CTime::GetMonth(int16_t zone) const noexcept {
    CTimeFields f;
    GetFields(f, zone);
    return f.month;
}

uint16_t CTime::GetDay(int16_t zone) const noexcept {
    CTimeFields f;
    GetFields(f, zone);
    return f.day;
}

int32_t CTime::GetWeekDay(int16_t zone) const noexcept {
    CTimeFields f;
    GetFields(f, zone);
    return f.weekDay;
}

uint16_t CTime::GetQuarter(int16_t zone) const noexcept {
    CTimeFields f;
    GetFields(f, zone);
    return static_cast<uint16_t>((f.month - 1) / 3 + 1);
}

// Centuries change at the round year: 1999 gives 20, 2000 gives 21, and -1 gives -1.
int16_t CTime::GetCentury(int16_t zone) const noexcept {
    CTimeFields f;
    GetFields(f, zone);
    return static_cast<int16_t>(f.year >= 0 ? f.year / 100 + 1 : f.year / 100 - 1);
}

int16_t CTime::GetWeekOfYear(int32_t firstDayOfWeek, int16_t zone) const noexcept {
    CTimeFields f;
    GetFields(f, zone);
    // Days since the week's first day; the partial week before the first such day is week 1.
    const int64_t c = FloorMod(int64_t(f.weekDay) - firstDayOfWeek, 7);
    // The current week began before 1 January.
    if (c >= f.dayOfYear) return 1;
    // dayOfYear - c is the day on which this week began, divided by 7 rounding up: 7 gives 1, 8
    // gives 2.
    return static_cast<int16_t>((f.dayOfYear - c + 6) / 7);
}

uint16_t CTime::ToTm(struct tm& out, int16_t zone) const noexcept {
    CTimeFields f;
    GetFields(f, zone);
    out.tm_sec = f.second;
    out.tm_min = f.minute;
    out.tm_hour = f.hour;
    out.tm_mday = f.day;
    out.tm_mon = f.month - 1;
    out.tm_year = f.year - 1900;
    out.tm_wday = f.weekDay;
    out.tm_yday = f.dayOfYear - 1;
    // A negative value tells mktime that daylight saving is undetermined.
    out.tm_isdst = -1;
    return f.second;
}

bool CTime::IsLeapYear(int32_t year) noexcept {
    int64_t y = year;
    // Here 0 stands for the current local year, unlike in IsLeapForCompose, so the answer depends
    // on the clock.
    if (y == 0) y = GetSysTime().GetYear(LOCAL_TIMEZONE);
    if (y < 0) y += 1;
    return IsLeapAstronomical(y);
}

} // namespace Zorv
