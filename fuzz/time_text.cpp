// Time text on any input: ParseTimeZone, the month and weekday names in both directions, and '%'
// format strings of times and spans. Oracles:
// - ParseTimeZone, StrToMonth and StrToWeekDay against readers written here (the unknown names
//   raise timeExp code 3 with the text as given); TimeZoneToStr reads back to the same zone;
// - a format string gives the concatenation of what each of its pieces gives alone ("%%", a key,
//   an unknown key, a trailing '%', plain text), the keys of the date and the clock agree with the
//   time's fields, and the wide form gives the 8-bit text widened.
//
// Input: bytes 0-1 a zone, bytes 2-9 a time or span in microseconds; the rest is the text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "error/zrExp.h"
#include "oracle.h"
#include "time/time_value.h"
#include "time/time_zone.h"

using namespace Zorv;

namespace {

[[noreturn]] void Fail(const std::string& what) {
    fuzzing::OracleFailed("time_text", what);
}

std::string Str(const stringEx& s) {
    return std::string(s.CStr(), s.Length());
}
stringEx X(const std::string& s) {
    return stringEx(s.data(), s.size());
}

bool Blank(char c) {
    return c == 0 || c == '\t' || c == '\n' || c == '\v' || c == '\r' || c == ' ';
}
bool Digit(char c) {
    return c >= '0' && c <= '9';
}

std::string Trimmed(const std::string& t) {
    size_t b = 0, e = t.size();
    while (e > b && Blank(t[e - 1]))
        --e;
    while (b < e && Blank(t[b]))
        ++b;
    return t.substr(b, e - b);
}

int16_t ReferenceZone(const std::string& text) {
    std::string s = Trimmed(text);
    if (s.empty()) return LOCAL_TIMEZONE;
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    if (s.rfind("NOTZ", 0) == 0) return 0;
    size_t p = 0;
    for (const char* prefix : {"UTC", "GMT", "CUT", "TAI"})
        if (p == 0 && s.rfind(prefix, 0) == 0) p = 3;
    if (p == 0 && s.rfind("UT", 0) == 0) p = 2;
    if (p == 0 && !std::strchr("0123456789+-", s[0])) return LOCAL_TIMEZONE;
    if (p == s.size()) return 0;
    const bool negative = s[p] == '-';
    if (s[p] == '+' || s[p] == '-')
        if (++p == s.size()) return 0;
    if (!Digit(s[p])) return 0;
    auto twoDigits = [&](size_t& at) {
        unsigned v = 0;
        for (int k = 0; k < 2 && at < s.size() && Digit(s[at]); ++k)
            v = v * 10 + unsigned(s[at++] - '0');
        return v;
    };
    const unsigned h = twoDigits(p);
    if (p < s.size()) {
        const size_t colon = s.find(':', p);
        if (colon != std::string::npos) p = colon + 1;
    }
    uint16_t minutes = uint16_t(h * 60);
    if (p < s.size() && Digit(s[p])) minutes = uint16_t(minutes + twoDigits(p));
    return int16_t(negative ? uint16_t(0 - minutes) : minutes);
}

// The name readers: a name, short or long, of the lower-cased trimmed text, or the number it
// begins with; -1 when none fits.
int32_t ReferenceName(const std::string& text, bool weekday) {
    static const char* const kMonths[12][2] = {{"jan", "january"}, {"feb", "february"}, {"mar", "march"},
                                               {"apr", "april"},   {"may", "may"},      {"jun", "june"},
                                               {"jul", "july"},    {"aug", "august"},   {"sep", "september"},
                                               {"oct", "october"}, {"nov", "november"}, {"dec", "december"}};
    static const char* const kDays[7][2] = {{"sun", "sunday"},    {"mon", "monday"},   {"tue", "tuesday"},
                                            {"wed", "wednesday"}, {"thu", "thursday"}, {"fri", "friday"},
                                            {"sat", "saturday"}};
    std::string s = Trimmed(text);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    // The signed number the text begins with, compared whole: one too large for 32 bits names
    // nothing (its low bits do not wrap around to a month).
    const int64_t n = X(s).ToInteger(0, ~uint64_t(0), 10);
    if (weekday) {
        for (int32_t d = 0; d < 7; ++d)
            if (s == kDays[d][0] || s == kDays[d][1] || n == (d == 0 ? 7 : d)) return d;
    } else {
        for (int32_t m = 1; m <= 12; ++m)
            if (s == kMonths[m - 1][0] || s == kMonths[m - 1][1] || n == m) return m;
    }
    return -1;
}

void CheckNames(const std::string& text) {
    for (bool weekday : {false, true}) {
        const int32_t want = ReferenceName(text, weekday);
        int32_t got = -1;
        try {
            got = weekday ? CTime::StrToWeekDay(X(text)) : CTime::StrToMonth(X(text));
            if (got < 0) Fail("a name reader gave a negative number");
        } catch (const timeExp& e) {
            const std::string message = std::string(weekday ? "CTime::StrToWeekDay - Unknown Weekday : "
                                                            : "CTime::StrToMonth - Unknown Month : ") +
                                        text;
            if (e.GetCode() != 3 || Str(e.GetMessage()) != message)
                Fail("the refusal of a name: " + Str(e.GetMessage()));
        }
        if (got != want)
            Fail(std::string(weekday ? "StrToWeekDay" : "StrToMonth") + " gives " + std::to_string(got) +
                 ", the reference " + std::to_string(want));
        // Every number the reader gives names itself back.
        if (got >= 0) {
            const stringEx name = weekday ? CTime::WeekDayToStr(got) : CTime::MonthToStr(got);
            if ((weekday ? CTime::StrToWeekDay(name) : CTime::StrToMonth(name)) != got)
                Fail("a name does not read back");
        }
    }
}

void CheckZone(const std::string& text, int16_t zone) {
    const int16_t got = ParseTimeZone(X(text));
    if (got != ReferenceZone(text))
        Fail("ParseTimeZone gives " + std::to_string(got) + ", the reference " +
             std::to_string(ReferenceZone(text)));
    const std::string written = Str(TimeZoneToStr(zone));
    if (zone == LOCAL_TIMEZONE) {
        if (written != "Local") Fail("the local zone is not written as Local");
    } else if (zone == 0) {
        if (written != "UTC") Fail("zone 0 is not written as UTC");
    } else {
        const unsigned a = unsigned(zone < 0 ? -zone : zone);
        char want[16];
        std::snprintf(want, sizeof want, "UTC%c%02u%02u", zone < 0 ? '-' : '+', (a / 60) % 100, a % 60);
        if (a / 60 < 100 && written != want) Fail("TimeZoneToStr wrote " + written);
    }
    if ((zone >= -5999 && zone <= 5999) || zone == LOCAL_TIMEZONE)
        if (ParseTimeZone(X(written)) != zone)
            Fail("the zone " + std::to_string(zone) + " does not read back");
}

const char* const kTimeKeys[] = {"Y", "y", "M", "A",  "d",  "D", "W", "B", "wm", "ws", "H",
                                 "h", "T", "S", "ms", "us", "P", "p", "Z", "z",  "C"};
const char* const kSpanKeys[] = {"W",  "TD", "PD", "TH",  "sTH", "PH",  "TM",
                                 "PM", "TS", "PS", "Tms", "Pms", "Tus", "Pus"};

// The text a format gives, built from what each of its pieces gives alone.
template <class FormatOne>
std::string Composed(const std::string& format, const char* const* keys, size_t keyCount, FormatOne one) {
    std::string out;
    for (size_t i = 0; i < format.size();) {
        if (format[i] != '%') {
            out += format[i++];
            continue;
        }
        if (i + 1 == format.size()) break; // a trailing '%' is dropped
        if (format[i + 1] == '%') {
            out += '%';
            i += 2;
            continue;
        }
        size_t taken = 0;
        for (size_t k = 0; k < keyCount && taken == 0; ++k)
            if (format.compare(i + 1, std::strlen(keys[k]), keys[k]) == 0) taken = std::strlen(keys[k]);
        if (taken) out += one(std::string("%") + format.substr(i + 1, taken));
        i += 1 + taken; // an unknown key: the '%' goes, the rest is text
    }
    return out;
}

std::string Narrowed(const wstringEx& w) {
    std::string out;
    for (uint64_t i = 0; i < w.Length(); ++i) {
        const wchar_t c = w.CStr()[i];
        if (c > 0xFF) Fail("the wide form wrote a character beyond one byte");
        out += char(c);
    }
    return out;
}

wstringEx Widened(const std::string& s) {
    std::wstring w;
    for (unsigned char c : s)
        w += wchar_t(c);
    return wstringEx(w.data(), w.size());
}

void CheckTimeFormat(const std::string& format, int64_t value, int16_t zone) {
    const CTime t(value);
    auto one = [&](const std::string& f) {
        stringEx out;
        t.Format(out, X(f), zone);
        return Str(out);
    };
    const std::string got = one(format);
    if (got != Composed(format, kTimeKeys, sizeof kTimeKeys / sizeof *kTimeKeys, one))
        Fail("a time format is not the sum of its pieces: " + got);
    wstringEx wide;
    t.Format(wide, Widened(format), zone);
    if (Narrowed(wide) != got) Fail("the wide time format differs");
    // The date and the clock keys against the fields.
    CTimeFields f;
    t.GetFields(f, zone);
    char want[96];
    std::snprintf(want, sizeof want, "%d-%02u-%02u %02u:%02u:%02u.%06u %03u", f.year, unsigned(f.month),
                  unsigned(f.day), unsigned(f.hour), unsigned(f.minute), unsigned(f.second),
                  unsigned(f.microsecond), unsigned(f.dayOfYear));
    if (one("%Y-%M-%d %H:%T:%S.%us %D") != want)
        Fail("the date keys differ from the fields: " + std::string(want));
}

void CheckSpanFormat(const std::string& format, int64_t value) {
    if (value == INT64_MIN) return; // its magnitude has no 64-bit value
    const CTimeSpan span(value);
    auto one = [&](const std::string& f) {
        stringEx out;
        span.Format(out, X(f));
        return Str(out);
    };
    const std::string got = one(format);
    if (got != Composed(format, kSpanKeys, sizeof kSpanKeys / sizeof *kSpanKeys, one))
        Fail("a span format is not the sum of its pieces: " + got);
    wstringEx wide;
    span.Format(wide, Widened(format));
    if (Narrowed(wide) != got) Fail("the wide span format differs");
    const uint64_t m = uint64_t(value < 0 ? -value : value);
    if (one("%Tus") != std::to_string(m) || one("%TS") != std::to_string(m / 1000000)) Fail("span totals");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 10 || size > 512) return 0;
    int16_t zone;
    int64_t value;
    std::memcpy(&zone, data, 2);
    std::memcpy(&value, data + 2, 8);
    const std::string text(reinterpret_cast<const char*>(data + 10), size - 10);

    CheckZone(text, zone);
    CheckNames(text);
    // Formats in a fixed zone (the local one depends on the machine).
    const int16_t formatZone = zone == LOCAL_TIMEZONE ? 0 : zone;
    CheckTimeFormat(text, value, formatZone);
    CheckSpanFormat(text, value);
    return 0;
}
