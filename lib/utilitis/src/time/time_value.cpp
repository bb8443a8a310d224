// Arithmetic of CTime and CTimeSpan, file times and the sub-day fields.
#include "time/time_value.h"

#include "time/time_arith.h"
#include "time/time_zone.h"

namespace Zorv {

using namespace TimeArith;

namespace {
// Microseconds from 1601-01-01 00:00:00 to 1970-01-01 00:00:00.
constexpr int64_t FileTimeOffsetUs = 11644473600000000;

// Converts a zone to the microseconds that local readings run ahead of UTC. LOCAL_TIMEZONE is
// resolved on each call, so results follow SetLocalTimeZone and RefreshLocalTimeZone. Zone 330
// gives 19800000000.
int64_t ZoneShift(int16_t zone) {
    int64_t z = (zone == LOCAL_TIMEZONE) ? GetLocalTimeZone() : zone;
    return z * UsPerMinute;
}
} // namespace

CTimeSpan::CTimeSpan(int32_t days, int64_t hours, int64_t minutes, int64_t seconds, int64_t milliseconds,
                     int64_t microseconds) noexcept {
    // Fields simply add up and may be negative: 1 day and -1 hours make 23 hours.
    int64_t v = Mul(days, UsPerDay);
    v = Add(v, Mul(hours, UsPerHour));
    v = Add(v, Mul(minutes, UsPerMinute));
    v = Add(v, Mul(seconds, UsPerSecond));
    v = Add(v, Mul(milliseconds, UsPerMs));
    m_value = Add(v, microseconds);
}

CTimeSpan CTimeSpan::operator+(CTimeSpan other) const noexcept {
    return CTimeSpan(Add(m_value, other.m_value));
}
CTimeSpan CTimeSpan::operator-(CTimeSpan other) const noexcept {
    return CTimeSpan(Sub(m_value, other.m_value));
}
CTimeSpan CTimeSpan::operator-() const noexcept {
    // Because Sub wraps, negating INT64_MIN gives INT64_MIN again.
    return CTimeSpan(Sub(0, m_value));
}
CTimeSpan& CTimeSpan::operator+=(CTimeSpan other) noexcept {
    m_value = Add(m_value, other.m_value);
    return *this;
}
CTimeSpan& CTimeSpan::operator-=(CTimeSpan other) noexcept {
    m_value = Sub(m_value, other.m_value);
    return *this;
}

CTime CTime::operator+(CTimeSpan span) const noexcept {
    // INVALID_TIME_VALUE takes part as a plain number and a non-zero span moves it off the mark,
    // so ask IsValid before the arithmetic.
    return CTime(Add(m_value, span.GetValue()));
}
CTime CTime::operator-(CTimeSpan span) const noexcept {
    return CTime(Sub(m_value, span.GetValue()));
}
CTimeSpan CTime::operator-(CTime other) const noexcept {
    return CTimeSpan(Sub(m_value, other.m_value));
}
CTime& CTime::operator+=(CTimeSpan span) noexcept {
    m_value = Add(m_value, span.GetValue());
    return *this;
}
CTime& CTime::operator-=(CTimeSpan span) noexcept {
    m_value = Sub(m_value, span.GetValue());
    return *this;
}

int64_t CTime::ToFileTime(int16_t zone) const noexcept {
    // Epoch and zone are applied in microseconds before scaling to 100-ns ticks; time 0 in zone 0
    // gives 116444736000000000.
    return Mul(Add(Add(m_value, FileTimeOffsetUs), ZoneShift(zone)), 10);
}

CTime CTime::FromFileTime(int64_t fileTime, int16_t zone) noexcept {
    // Undoes ToFileTime with the same zone. The division drops the last tick digit, so detail
    // below a microsecond is lost.
    return CTime(Sub(Sub(fileTime / 10, FileTimeOffsetUs), ZoneShift(zone)));
}

uint32_t CTime::GetMicrosecond() const noexcept {
    // The floored remainder keeps times before 1970 in range: -1 gives 999999 here and 59 in
    // GetSecond.
    return static_cast<uint32_t>(FloorMod(m_value, UsPerSecond));
}

uint16_t CTime::GetSecond() const noexcept {
    // Zones are whole minutes, so a shift would cancel out in this remainder.
    return static_cast<uint16_t>(FloorMod(m_value, UsPerMinute) / UsPerSecond);
}

uint16_t CTime::GetMinute(int16_t zone) const noexcept {
    // The shift comes before the remainder because zones need not be whole hours: time 0 in zone
    // 330 reads 5:30.
    return static_cast<uint16_t>(FloorMod(Add(m_value, ZoneShift(zone)), UsPerHour) / UsPerMinute);
}

uint16_t CTime::GetHour(int16_t zone) const noexcept {
    return static_cast<uint16_t>(FloorMod(Add(m_value, ZoneShift(zone)), UsPerDay) / UsPerHour);
}

} // namespace Zorv
