// The local-zone cache and the text form of zones.
#include "time/time_zone.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "time/local_zone.h"
#include "time/time_text.h"
#include "time/time_value.h"

namespace Zorv {

namespace {
// Keeps one local zone for the whole process in an atomic cell and converts zones to and from
// text. The cell is 32 bits wide so that the mark for "not fetched" differs from every 16-bit
// zone. The first read fills it, and a manual set or a refresh replaces it. The text functions do
// not touch the cell: they pass LOCAL_TIMEZONE on unresolved, for the user of the zone to look up.
constexpr int32_t NotFetched = 0x7FFFFFFF;

// Written only by atomic exchange; two threads that meet the mark together fetch the same value.
std::atomic<int32_t> g_localZone{NotFetched};

// Keeps the sign of the low 16 bits: a cell of -300 (0xFFFFFED4) becomes 0xFED4 and reads as -300.
int16_t LowHalf(int32_t cell) {
    return static_cast<int16_t>(static_cast<uint16_t>(cell));
}
} // namespace

int16_t GetLocalTimeZone() noexcept {
    // Relaxed order is enough, since the cell is the whole message and no other data is published
    // through it.
    int32_t cell = g_localZone.load(std::memory_order_relaxed);
    if (cell == NotFetched) {
        cell = LocalZoneMinutesNow();
        g_localZone.exchange(cell, std::memory_order_relaxed);
    }
    return LowHalf(cell);
}

void SetLocalTimeZone(int16_t zone) noexcept {
    g_localZone.exchange(zone, std::memory_order_relaxed);
}

int32_t RefreshLocalTimeZone() noexcept {
    // Returns the full cell rather than its low half, so that the caller can recognise the mark.
    return g_localZone.exchange(LocalZoneMinutesNow(), std::memory_order_relaxed);
}

// Reads an optional name, an optional sign, hours and then minutes. "UTC-05:30" gives 5 * 60 + 30
// = 330, negated to -330.
int16_t ParseTimeZone(const stringEx& text) {
    TimeText::Span t = TimeText::TrimBlanks(text.CStr(), text.Length());
    if (t.n == 0) return LOCAL_TIMEZONE;
    const size_t n = t.n;
    auto at = [&](size_t i) { return static_cast<char>(toupper(static_cast<unsigned char>(t.p[i]))); };
    auto startsWith = [&](const char* prefix) {
        size_t k = strlen(prefix);
        if (k > n) return false;
        for (size_t i = 0; i < k; ++i)
            if (at(i) != prefix[i]) return false;
        return true;
    };

    if (startsWith("NOTZ")) return 0;
    size_t p = 0;
    // The three-letter names must be tried before "UT", which would match "UTC" too and leave the
    // "C" where a sign or digit is expected.
    if (startsWith("UTC") || startsWith("GMT") || startsWith("CUT") || startsWith("TAI"))
        p = 3;
    else if (startsWith("UT"))
        p = 2;
    else if (!TimeText::IsDigit(at(0)) && at(0) != '+' && at(0) != '-')
        return LOCAL_TIMEZONE;

    // A bare name means offset 0; the test also keeps at(p) inside the trimmed view.
    if (p == n) return 0;
    const bool negative = at(p) == '-';
    if (at(p) == '+' || at(p) == '-') {
        if (++p == n) return 0;
    }
    if (!TimeText::IsDigit(at(p))) return 0;

    // Stops after two digits, which is what splits "0530" into 05 and 30, while a lone "8" still
    // reads as 8.
    auto readTwoDigits = [&](size_t& pos) {
        uint16_t v = 0;
        for (size_t k = 0; k < 2 && pos < n && TimeText::IsDigit(at(pos)); ++k, ++pos)
            v = static_cast<uint16_t>(v * 10 + (at(pos) - '0'));
        return v;
    };
    uint16_t hours = readTwoDigits(p);
    if (p < n) {
        // With a colon, minutes start right after it; without one, p stays behind the hours for
        // the hhmm form.
        const void* colon = memchr(t.p + p, ':', n - p);
        if (colon != nullptr) p = static_cast<size_t>(static_cast<const char*>(colon) - t.p) + 1;
    }
    uint16_t minutes = static_cast<uint16_t>(hours * 60);
    if (p < n && TimeText::IsDigit(at(p))) minutes = static_cast<uint16_t>(minutes + readTwoDigits(p));
    // Negated as unsigned and then narrowed: 330 becomes 65206, which is -330 in 16 bits.
    return static_cast<int16_t>(negative ? static_cast<uint16_t>(0u - minutes) : minutes);
}

stringEx TimeZoneToStr(int16_t zone) {
    stringEx out;
    if (zone == LOCAL_TIMEZONE) {
        out.Append("Local");
        return out;
    }
    out.Append("UTC");
    if (zone == 0) return out;
    // The negation happens in int, so it cannot overflow 16 bits.
    const unsigned magnitude = static_cast<unsigned>(zone < 0 ? -zone : zone);
    char buf[8];
    int len = snprintf(buf, sizeof buf, "%02hu%02hu", static_cast<unsigned short>(magnitude / 60),
                       static_cast<unsigned short>(magnitude % 60));
    out.PushBack(zone < 0 ? '-' : '+');
    // snprintf reports the length it wanted, so the count is capped at the 7 characters buf can
    // hold.
    if (len > 0) out.Append(buf, static_cast<size_t>(len < 8 ? len : 7));
    return out;
}

} // namespace Zorv
