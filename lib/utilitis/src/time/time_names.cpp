// English month and weekday names in both directions.
#include <cctype>
#include <cstring>

#include "error/zrExp.h"
#include "time/time_text.h"
#include "time/time_value.h"

namespace Zorv {

namespace {
constexpr const char* MonthAbbr[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* WeekDayAbbr[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* MonthNames[12][2] = {
    {"jan", "january"},   {"feb", "february"}, {"mar", "march"},    {"apr", "april"},
    {"may", "may"},       {"jun", "june"},     {"jul", "july"},     {"aug", "august"},
    {"sep", "september"}, {"oct", "october"},  {"nov", "november"}, {"dec", "december"},
};
constexpr const char* WeekDayNames[7][2] = {
    {"sun", "sunday"},   {"mon", "monday"}, {"tue", "tuesday"},  {"wed", "wednesday"},
    {"thu", "thursday"}, {"fri", "friday"}, {"sat", "saturday"},
};

// The text trimmed of blanks, compared without regard to case against a lower-case name.
bool EqualsName(TimeText::Span t, const char* name) {
    if (strlen(name) != t.n) return false;
    for (size_t i = 0; i < t.n; ++i)
        if (static_cast<char>(tolower(static_cast<unsigned char>(t.p[i]))) != name[i]) return false;
    return true;
}

// The signed decimal number the text begins with, 0 when none. The whole 64-bit value is
// compared with the table's numbers, so a number too large for 32 bits names nothing.
int64_t LeadingNumber(TimeText::Span t) {
    return stringEx::WrapMemory(t.p, t.n).ToInteger(0, npos, 10);
}

[[noreturn]] void RaiseUnknown(const char* head, const stringEx& text) {
    stringEx msg;
    msg.Append(head);
    msg.Append(text);
    throw timeExp(msg, 3);
}

[[noreturn]] void RaiseOutOfTable(const char* head, int32_t value) {
    stringEx msg;
    msg.Append(head);
    msg.AppendInt(value);
    throw timeExp(msg, 4);
}
} // namespace

stringEx CTime::MonthToStr(int32_t month) {
    if (month < 1 || month > 12) RaiseOutOfTable("CTime::MonthToStr - Unknown Month : ", month);
    return stringEx::WrapLiteral(MonthAbbr[month - 1]);
}

stringEx CTime::WeekDayToStr(int32_t weekDay) {
    if (weekDay < 0 || weekDay > 6) RaiseOutOfTable("CTime::WeekDayToStr - Unknown Weekday : ", weekDay);
    return stringEx::WrapLiteral(WeekDayAbbr[weekDay]);
}

int32_t CTime::StrToMonth(const stringEx& text) {
    const TimeText::Span t = TimeText::TrimBlanks(text.CStr(), text.Length());
    const int64_t number = LeadingNumber(t);
    for (int32_t i = 1; i <= 12; ++i) {
        if (EqualsName(t, MonthNames[i - 1][0]) || EqualsName(t, MonthNames[i - 1][1]) || number == i)
            return i;
    }
    RaiseUnknown("CTime::StrToMonth - Unknown Month : ", text);
}

int32_t CTime::StrToWeekDay(const stringEx& text) {
    const TimeText::Span t = TimeText::TrimBlanks(text.CStr(), text.Length());
    const int64_t number = LeadingNumber(t);
    for (int32_t i = 0; i <= 6; ++i) {
        // Sunday is day 7 in numbers; 0 names no weekday.
        if (EqualsName(t, WeekDayNames[i][0]) || EqualsName(t, WeekDayNames[i][1]) ||
            number == (i == 0 ? 7 : i))
            return i;
    }
    RaiseUnknown("CTime::StrToWeekDay - Unknown Weekday : ", text);
}

} // namespace Zorv
