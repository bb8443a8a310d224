// The fatal-signal path's line builder.
#include "log/signal_line.h"

#include <sys/time.h>
#include <time.h>

#include <atomic>
#include <cstdint>

namespace Zorv::detail::log {

namespace {

// Constant-initialised, so a handler can read it at any moment. Until RefreshSignalZone has stored
// an offset it is 0, and lines are stamped as "UTC+0000".
constinit std::atomic<int32_t> g_zoneSeconds{0};
static_assert(std::atomic<int32_t>::is_always_lock_free, "read inside signal handlers");

class LineWriter {
public:
    // One byte of the buffer stays unused: a size of 10 gives lines of at most 9 characters, LF
    // included. Size 0 is handled apart because 0 - 1 would wrap to a huge room.
    LineWriter(char* buf, std::size_t size) noexcept : m_buf(buf), m_room(size == 0 ? 0 : size - 1) {}
    void Put(std::string_view text) noexcept {
        for (char c : text)
            if (m_length < m_room) m_buf[m_length++] = c;
    }
    // Width counts digits only, not the sign: 7 at width 2 gives "07", -5 gives "-05". A longer
    // number is written whole. The remainders come out lowest digit first, so they are stored and
    // then put out backwards.
    void Digits(int64_t value, int width) noexcept {
        char digits[24];
        int count = 0;
        // Negated as unsigned, since the lowest int64_t has no positive counterpart and negating
        // it as signed would overflow.
        uint64_t v = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        do {
            digits[count++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        if (value < 0) Put("-");
        for (int pad = count; pad < width; ++pad)
            Put("0");
        while (count > 0) {
            const char c = digits[--count];
            Put(std::string_view(&c, 1));
        }
    }
    // The line always ends with LF, even when cut.
    std::size_t Finish() noexcept {
        if (m_room == 0) return 0;
        // When the text has filled the room, its last character gives way to the LF.
        if (m_length == m_room) --m_length;
        m_buf[m_length++] = '\n';
        return m_length;
    }

private:
    char* m_buf;
    std::size_t m_room;
    std::size_t m_length = 0;
};

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void CivilFromDays(int64_t days, int64_t& year, int& month, int& day) noexcept {
    // Moves day 0 to 0000-03-01. With years starting in March, the leap day is the last day of a
    // year and shifts no month. Day 0 becomes 719468: era 4, doe 135080, yoe 369, doy 306, mp 10,
    // hence 1 January of 369 + 1600 + 1 = 1970.
    days += 719468;
    // An era is 400 years, or 146097 days. Division truncates towards zero, so negative days are
    // moved down first to get the floor.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t doe = days - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February close the March-based year, so they belong to the next civil year.
    year = yoe + era * 400 + (month <= 2 ? 1 : 0);
}

} // namespace

void RefreshSignalZone() noexcept {
    const time_t now = time(nullptr);
    struct tm fields {};
    // If the conversion fails, the offset stored earlier stays in force.
    if (localtime_r(&now, &fields) != nullptr) g_zoneSeconds.store(static_cast<int32_t>(fields.tm_gmtoff));
}

std::size_t BuildSignalLine(char* buf, std::size_t size, std::string_view module,
                            std::string_view message) noexcept {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    // Read once, so the clock time and the "UTC" suffix agree even if the zone is refreshed
    // meanwhile.
    const int32_t zone = g_zoneSeconds.load();
    const int64_t local = static_cast<int64_t>(now.tv_sec) + zone;
    int64_t days = local / 86400;
    int64_t second = local % 86400;
    // The remainder is negative before 1970: local -1 gives day 0, second -1, which becomes day
    // -1, second 86399.
    if (second < 0) {
        second += 86400;
        --days;
    }
    int64_t year = 0;
    int month = 0;
    int day = 0;
    CivilFromDays(days, year, month, day);

    LineWriter out(buf, size);
    out.Put("[");
    out.Digits(year, 1);
    out.Put("-");
    out.Digits(month, 2);
    out.Put("-");
    out.Digits(day, 2);
    out.Put(" ");
    out.Digits(second / 3600, 2);
    out.Put(":");
    out.Digits(second / 60 % 60, 2);
    out.Put(":");
    out.Digits(second % 60, 2);
    out.Put(".");
    out.Digits(now.tv_nsec / 1000, 6);
    out.Put(" UTC");
    // The sign is written separately because the hours may be 0: -1800 seconds gives 30 minutes
    // and "-0030".
    const int32_t minutes = (zone < 0 ? -zone : zone) / 60;
    out.Put(zone < 0 ? "-" : "+");
    out.Digits(minutes / 60, 2);
    out.Digits(minutes % 60, 2);
    out.Put("][Fatal]   (");
    out.Put(module);
    out.Put(") ");
    out.Put(message);
    return out.Finish();
}

} // namespace Zorv::detail::log
