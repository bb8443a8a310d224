// '%' formatting of times and spans.
#include "time/time_format.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "string/expand.h"
#include "time/time_arith.h"

namespace Zorv {

using namespace TimeArith;

namespace {

// Keys in the order they are tried; no key is a prefix of another, so the order only has to
// put nothing in the way of a longer key.
enum TimeKey { kY, ky, kM, kA, kd, kD, kW, kB, kwm, kws, kH, kh, kT, kS, kms, kus, kP, kp, kZ, kz, kC };
// The position in this table is the TimeKey value that MatchAt switches on, so table and enum must
// keep the same order and change together.
constexpr const char* TimeKeys[] = {"Y", "y", "M", "A",  "d",  "D", "W", "B", "wm", "ws", "H",
                                    "h", "T", "S", "ms", "us", "P", "p", "Z", "z",  "C"};

enum SpanKey { sW, sTD, sPD, sTH, ssTH, sPH, sTM, sPM, sTS, sPS, sTms, sPms, sTus, sPus };
// Indexed by SpanKey in the same way. The enum adds an s to each key, so ssTH stands for the key
// "sTH".
constexpr const char* SpanKeys[] = {"W",  "TD", "PD", "TH",  "sTH", "PH",  "TM",
                                    "PM", "TS", "PS", "Tms", "Pms", "Tus", "Pus"};

// Numbers are printed within a limit of 12 elements, terminator included.
constexpr int NumberLimit = 12;

template <class Ch> bool StartsWithKey(const Ch* text, size_t length, const char* key) {
    size_t k = strlen(key);
    // The text is a pointer and a count, so this check keeps the comparison from reading past the
    // end of the format.
    if (k > length) return false;
    for (size_t i = 0; i < k; ++i)
        if (text[i] != static_cast<Ch>(key[i])) return false;
    return true;
}

// Appends 8-bit ASCII text; the wide form widens byte by byte.
void AppendText(stringEx& out, const char* p, size_t n) {
    out.Append(p, n);
}
void AppendText(wstringEx& out, const char* p, size_t n) {
    // Going through unsigned char keeps bytes above 127 from being sign-extended into other wide
    // characters.
    for (size_t i = 0; i < n; ++i)
        out.PushBack(static_cast<wchar_t>(static_cast<unsigned char>(p[i])));
}

template <class S> void AppendText(S& out, const char* p) {
    AppendText(out, p, strlen(p));
}

template <class S, class... Args> void AppendNumber(S& out, const char* format, Args... args) {
    char buf[NumberLimit];
    int len = snprintf(buf, sizeof buf, format, args...);
    if (len <= 0) return;
    // snprintf returns the length the full text would have had, so a longer number is cut to the
    // 11 characters that are really in the buffer.
    AppendText(out, buf, len < NumberLimit ? size_t(len) : size_t(NumberLimit - 1));
}

// For totals that may be longer than AppendNumber's 11 characters: 24 bytes hold the 20 digits of
// the largest 64-bit value and the terminator.
template <class S> void AppendDecimal(S& out, uint64_t value) {
    char buf[24];
    int len = snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(value));
    AppendText(out, buf, size_t(len));
}

template <class S> void AppendString(S& out, const stringEx& text) {
    AppendText(out, text.CStr(), text.Length());
}

} // namespace

template <class S>
int32_t CTimeStrEscapeCmd<S>::MatchAt(const typename S::value_type* text, size_t length, S& result) {
    result.Clear();
    int key = -1;
    for (int i = 0; i < int(std::size(TimeKeys)); ++i) {
        if (StartsWithKey(text, length, TimeKeys[i])) {
            key = i;
            break;
        }
    }
    if (key < 0) {
        m_consumed = 0; // the '%' disappears, the text after it stays
        return 1;
    }
    // The expansion learns through GetMatchLength how much text to skip, 2 elements for "ms" and 1
    // for "Y".
    m_consumed = strlen(TimeKeys[key]);
    const CTimeFields& f = *m_fields;
    switch (key) {
    case kY:
        AppendNumber(result, "%li", long(f.year));
        break;
    case ky:
        // Two digits are used only from 1970 to 2038: 2005 gives 05, while 1969 is written in
        // full.
        AppendNumber(result, "%02li", long(f.year >= 1970 && f.year <= 2038 ? f.year % 100 : f.year));
        break;
    case kM:
        AppendNumber(result, "%02hu", (unsigned short)f.month);
        break;
    case kA:
        AppendString(result, CTime::MonthToStr(f.month));
        break;
    case kd:
        AppendNumber(result, "%02hu", (unsigned short)f.day);
        break;
    case kD:
        AppendNumber(result, "%03hu", (unsigned short)f.dayOfYear);
        break;
    case kW:
        // Sunday is 0 in the fields but is written as 7, the number StrToWeekDay also takes for
        // it.
        AppendNumber(result, "%hu", (unsigned short)(f.weekDay == 0 ? 7 : f.weekDay));
        break;
    case kB:
        AppendString(result, CTime::WeekDayToStr(f.weekDay));
        break;
    case kwm:
        // The week number is not among the fields, so it is asked of the time itself, with f.zone
        // so that it refers to the same local date as the other keys.
        AppendNumber(result, "%02hu", (unsigned short)m_time->GetWeekOfYear(1, f.zone));
        break;
    case kws:
        AppendNumber(result, "%02hu", (unsigned short)m_time->GetWeekOfYear(0, f.zone));
        break;
    case kH:
        AppendNumber(result, "%02hu", (unsigned short)f.hour);
        break;
    case kh:
        // Twelve-hour clock: 0 and 12 both give 12, 13 gives 1 and 23 gives 11.
        AppendNumber(result, "%hu", (unsigned short)(f.hour == 0 ? 12 : f.hour > 12 ? f.hour % 12 : f.hour));
        break;
    case kT:
        AppendNumber(result, "%02hu", (unsigned short)f.minute);
        break;
    case kS:
        AppendNumber(result, "%02hu", (unsigned short)f.second);
        break;
    case kms:
        // Truncates rather than rounds: 1999 us gives 001, so the milliseconds never carry into
        // the second.
        AppendNumber(result, "%.3lu", (unsigned long)(f.microsecond / 1000));
        break;
    case kus:
        AppendNumber(result, "%.6lu", (unsigned long)f.microsecond);
        break;
    case kP:
        AppendText(result, f.hour <= 11 ? "AM" : "PM");
        break;
    case kp:
        AppendText(result, f.hour <= 11 ? "am" : "pm");
        break;
    case kZ: {
        // The sign is split off first because zone -30 has 0 hours and would otherwise lose it: it
        // is written as -0030, and -90 as -0130.
        const unsigned magnitude = unsigned(f.zone < 0 ? -int32_t(f.zone) : f.zone);
        AppendNumber(result, "%c%02u%02u", f.zone < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
        break;
    }
    case kz:
        AppendNumber(result, "%hi", (short)f.zone);
        break;
    case kC:
        AppendNumber(result, "%hi", (short)(f.year >= 0 ? f.year / 100 + 1 : f.year / 100 - 1));
        break;
    }
    return 1;
}

template <class S>
int32_t CTimeSpanStrEscapeCmd<S>::MatchAt(const typename S::value_type* text, size_t length, S& result) {
    result.Clear();
    int key = -1;
    for (int i = 0; i < int(std::size(SpanKeys)); ++i) {
        if (StartsWithKey(text, length, SpanKeys[i])) {
            key = i;
            break;
        }
    }
    if (key < 0) {
        // As for times, an unknown key removes only the '%' and leaves the following text in
        // place.
        m_consumed = 0;
        return 1;
    }
    m_consumed = strlen(SpanKeys[key]);
    const uint64_t m = m_magnitude;
    // The largest magnitude, 2^63 us, is under 107 million days, so 32 bits are enough. W and PD
    // split this count: 10 days give 1 and 3.
    const uint32_t days32 = static_cast<uint32_t>(m / UsPerDay);
    switch (key) {
    case sW:
        AppendNumber(result, "%lu", (unsigned long)(days32 / 7));
        break;
    case sTD:
        AppendNumber(result, "%lu", (unsigned long)(m / UsPerDay));
        break;
    case sPD:
        AppendNumber(result, "%lu", (unsigned long)(days32 % 7));
        break;
    case sTH:
        // TH has at least two digits and sTH has no padding: 5 hours give 05 and 5, while 123
        // hours give 123 for both.
        if (m / UsPerHour < 10) AppendText(result, "0");
        AppendDecimal(result, m / UsPerHour);
        break;
    case ssTH:
        AppendDecimal(result, m / UsPerHour);
        break;
    case sPH:
        // The P keys give the part left over from the next larger unit, the T keys the whole span
        // in their unit: for 25 h 1 min, PH is 01 and TH is 25.
        AppendNumber(result, "%02hu", (unsigned short)(m % UsPerDay / UsPerHour));
        break;
    case sTM:
        AppendDecimal(result, m / UsPerMinute);
        break;
    case sPM:
        AppendNumber(result, "%02hu", (unsigned short)(m % UsPerHour / UsPerMinute));
        break;
    case sTS:
        AppendDecimal(result, m / UsPerSecond);
        break;
    case sPS:
        AppendNumber(result, "%02hu", (unsigned short)(m % UsPerMinute / UsPerSecond));
        break;
    case sTms:
        AppendDecimal(result, m / UsPerMs);
        break;
    case sPms:
        // For 1234567 us, Tms gives 1234, while TS, Pms and Pus give 1, 234 and 567, which
        // together rebuild the span.
        AppendNumber(result, "%03hu", (unsigned short)(m % UsPerSecond / UsPerMs));
        break;
    case sTus:
        AppendDecimal(result, m);
        break;
    case sPus:
        AppendNumber(result, "%03hu", (unsigned short)(m % UsPerMs));
        break;
    }
    return 1;
}

// The bodies of MatchAt exist only here and the header declares these instances extern, so another
// string type needs a line in both places.
template class CTimeStrEscapeCmd<stringEx>;
template class CTimeStrEscapeCmd<wstringEx>;
template class CTimeSpanStrEscapeCmd<stringEx>;
template class CTimeSpanStrEscapeCmd<wstringEx>;

namespace {
template <class S> void FormatTime(const CTime& time, S& out, const S& format, int16_t zone) {
    CTimeFields fields;
    time.GetFields(fields, zone);
    // The command keeps pointers to fields and time, so both must outlive the expansion. The split
    // is done once and serves the keys of the whole format.
    CTimeStrEscapeCmd<S> cmd(&fields, &time);
    // "%%" gives one '%'; a '%' that ends the format is dropped.
    S::ExpandEscapes(format, out, '%', cmd, true, false);
}

template <class S> void FormatSpan(const CTimeSpan& span, S& out, const S& format) {
    const int64_t v = span.GetValue();
    // Subtracting in unsigned arithmetic gives 2^63 for INT64_MIN, where negating v would
    // overflow. No span key writes a sign, so a caller that needs one must add it.
    CTimeSpanStrEscapeCmd<S> cmd(v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v));
    // "%%" gives one '%'; a '%' that ends the format is dropped.
    S::ExpandEscapes(format, out, '%', cmd, true, false);
}
} // namespace

void CTime::Format(stringEx& out, const stringEx& format, int16_t zone) const {
    FormatTime(*this, out, format, zone);
}
// The wide form uses the same command; names and digits are produced as 8-bit text and widened by
// AppendText.
void CTime::Format(wstringEx& out, const wstringEx& format, int16_t zone) const {
    FormatTime(*this, out, format, zone);
}
stringEx CTime::ToString(const stringEx& format, int16_t zone) const {
    stringEx out;
    Format(out, format, zone);
    return out;
}

void CTimeSpan::Format(stringEx& out, const stringEx& format) const {
    FormatSpan(*this, out, format);
}
void CTimeSpan::Format(wstringEx& out, const wstringEx& format) const {
    FormatSpan(*this, out, format);
}
// Goes through Format, so the sign is absent here too: a span of -90 seconds with "%TS" gives 90.
stringEx CTimeSpan::ToString(const stringEx& format) const {
    stringEx out;
    Format(out, format);
    return out;
}

} // namespace Zorv
