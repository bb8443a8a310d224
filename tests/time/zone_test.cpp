// Zones: the local-zone cache under several TZ values (whole-hour, half-hour and 45-minute
// zones, with the C library's localtime_r as the oracle), and the zone text in both directions.
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "support/strings.h"
#include "time/clock.h"
#include "time/local_zone.h"
#include "time/time_zone.h"
#include "time_test_util.h"

using namespace Zorv;
using namespace TimeTest;
using ZorvTest::ToEx;
using ZorvTest::ToStd;

namespace {

// Sets TZ for one test and puts the previous value and the cache back afterwards.
class TzScope {
public:
    // The order matters: the variable is set first, tzset makes the C library read it, and only
    // then can the refresh pick up the new zone.
    explicit TzScope(const char* tz) {
        const char* old = getenv("TZ");
        m_had = old != nullptr;
        // The text is copied because the setenv below may invalidate the pointer from getenv.
        if (m_had) m_old = old;
        setenv("TZ", tz, 1);
        tzset();
        RefreshLocalTimeZone();
    }
    // Also runs when a failed ASSERT leaves the test early, so the next test starts with the old
    // zone.
    ~TzScope() {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        RefreshLocalTimeZone();
    }

private:
    // Tells an unset TZ from an empty one, which the C library treats differently.
    bool m_had = false;
    std::string m_old;
};

// Lets the tests leave out zones the system has no data for.
bool HaveZoneFile(const char* name) {
    struct stat st {};
    return stat((std::string("/usr/share/zoneinfo/") + name).c_str(), &st) == 0;
}

} // namespace

TEST(LocalZone, PosixTzStrings) {
    struct Case {
        // POSIX strings count hours west of UTC as positive, the reverse of the minutes here:
        // "XST3:30" is -(3 * 60 + 30) = -210.
        const char* tz;
        int16_t minutes;
        const char* text;
    } cases[] = {
        {"UTC0", 0, "UTC"},
        {"EST5", -300, "UTC-0500"},
        {"IST-5:30", 330, "UTC+0530"},
        {"NPT-5:45", 345, "UTC+0545"},
        {"NZST-12", 720, "UTC+1200"},
        {"XST3:30", -210, "UTC-0330"},
        {"JST-9", 540, "UTC+0900"},
        {"LINT-14", 840, "UTC+1400"},
    };
    for (const Case& c : cases) {
        TzScope scope(c.tz);
        EXPECT_EQ(GetLocalTimeZone(), c.minutes) << c.tz;
        EXPECT_EQ(ToStd(TimeZoneToStr(GetLocalTimeZone())), c.text) << c.tz;
        // No real offset has this value, so a call that returns true without writing the result is
        // noticed.
        int32_t now = 99999;
        ASSERT_TRUE(LocalZoneMinutesAt(time(nullptr), now));
        EXPECT_EQ(now, c.minutes) << c.tz;
        // The local zone is what -32768 means everywhere.
        const CTime t(1709208000000000); // 2024-02-29 12:00 UTC
        EXPECT_EQ(t.GetHour(LOCAL_TIMEZONE), t.GetHour(c.minutes)) << c.tz;
        EXPECT_EQ(ToStd(t.ToString(ToEx("%H:%T %Z"), LOCAL_TIMEZONE)),
                  ToStd(t.ToString(ToEx("%H:%T %Z"), c.minutes)));
    }
}

TEST(LocalZone, ZoneDatabaseNames) {
    // Against localtime_r itself, since the offsets of these zones depend on the date.
    for (const char* name : {"Asia/Kolkata", "Australia/Adelaide", "America/St_Johns", "Europe/Berlin"}) {
        if (!HaveZoneFile(name)) continue;
        TzScope scope(name);
        const time_t now = time(nullptr);
        struct tm local {};
        localtime_r(&now, &local);
        // tm_gmtoff is in seconds east of UTC, hence the division.
        EXPECT_EQ(GetLocalTimeZone(), local.tm_gmtoff / 60) << name;
    }
    if (HaveZoneFile("Asia/Kolkata")) {
        TzScope scope("Asia/Kolkata");
        EXPECT_EQ(GetLocalTimeZone(), 330);
    }
}

TEST(LocalZone, DaylightSavingFollowsTheInstant) {
    // The rule is spelled out in the string, so no zone file is needed. Both offsets are asked for
    // fixed instants and do not depend on today's date.
    TzScope scope("CET-1CEST,M3.5.0,M10.5.0/3");
    int32_t winter = 0, summer = 0;
    ASSERT_TRUE(LocalZoneMinutesAt(1704110400, winter)); // 2024-01-01 12:00 UTC
    ASSERT_TRUE(LocalZoneMinutesAt(1719835200, summer)); // 2024-07-01 12:00 UTC
    EXPECT_EQ(winter, 60);
    EXPECT_EQ(summer, 120);
}

TEST(LocalZone, CacheSetAndRefresh) {
    TzScope scope("IST-5:30");
    EXPECT_EQ(GetLocalTimeZone(), 330);
    SetLocalTimeZone(-480);
    EXPECT_EQ(GetLocalTimeZone(), -480);
    // Time 0 is midnight UTC, and 8 hours earlier is 16:00 on the day before.
    EXPECT_EQ(CTime(0).GetHour(LOCAL_TIMEZONE), 16);
    // The refresh returns the value that was cached until now. The detected zone shows up in the
    // next read.
    EXPECT_EQ(RefreshLocalTimeZone(), -480);
    EXPECT_EQ(GetLocalTimeZone(), 330);
}

TEST(ZoneText, ParseTable) {
    struct Case {
        const char* text;
        // Unknown names give the local zone even with an offset, as in "x+1", while "NOTZ+5"
        // ignores its offset. Without a colon, the first two digits are hours and the rest
        // minutes: "123" is 12 * 60 + 3 = 723. Minutes are not limited to 59: "+99:99" is 99 * 60
        // + 99 = 6039.
        int16_t zone;
    } cases[] = {
        {"", -32768},    {"  ", -32768},      {"Local", -32768}, {"EST", -32768},    {"notz", 0},
        {"NOTZ+5", 0},   {"UTC", 0},          {"gmt", 0},        {"TAI", 0},         {"CUT", 0},
        {"GMT+1", 60},   {"UTC-05:30", -330}, {"+0530", 330},    {"-8", -480},       {"UT+2", 120},
        {"ut-2", -120},  {"5:3", 303},        {"12:34:56", 754}, {"+05abc:30", 330}, {"+05abc", 300},
        {"+", 0},        {"+x", 0},           {"UTCX", 0},       {"+99:99", 6039},   {"\t utc+1 \n", 60},
        {"UTC+", 0},     {"UTC-", 0},         {"0", 0},          {"123", 723},       {"-0130", -90},
        {"x+1", -32768}, {"UTC+1:", 60},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseTimeZone(ToEx(c.text)), c.zone) << "'" << c.text << "'";
}

TEST(ZoneText, PrintTable) {
    struct Case {
        // The hours grow beyond two digits when needed: 32767 is 546 * 60 + 7 and prints as 54607.
        // With zero hours the sign still appears, as for -1.
        int16_t zone;
        const char* text;
    } cases[] = {{-32768, "Local"},    {0, "UTC"},           {60, "UTC+0100"},   {-480, "UTC-0800"},
                 {330, "UTC+0530"},    {-1, "UTC-0001"},     {5999, "UTC+9959"}, {-5999, "UTC-9959"},
                 {32767, "UTC+54607"}, {-32767, "UTC-54607"}};
    for (const Case& c : cases)
        EXPECT_EQ(ToStd(TimeZoneToStr(c.zone)), c.text) << c.zone;
}

TEST(ZoneText, RoundTrip) {
    // 5999 is 99:59, the largest offset whose hours fit in two digits.
    for (int z = -5999; z <= 5999; ++z)
        ASSERT_EQ(ParseTimeZone(TimeZoneToStr(int16_t(z))), z) << ToStd(TimeZoneToStr(int16_t(z)));
    // The text "Local" has to come back as the special value, not as the current offset.
    EXPECT_EQ(ParseTimeZone(TimeZoneToStr(LOCAL_TIMEZONE)), LOCAL_TIMEZONE);
}
