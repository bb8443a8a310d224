// Calendar fields: splitting against the C library's gmtime_r, composing against timegm, the
// year numbering without a year 0, the getters and the week numbers against strftime.
#include <random>

#include <gtest/gtest.h>

#include "support/catch_exp.h"
#include "time/time_arith.h"
#include "time_test_util.h"

using namespace Zorv;
using namespace TimeTest;
using ZorvTest::CatchExp;
using ZorvTest::Raises;

namespace {

// Compares CTime's calendar arithmetic with independent sources: the C library's gmtime_r, timegm
// and strftime, and fixed values worked out by hand. Times are signed microseconds since 1970 in
// UTC, and zones are offsets in minutes added when splitting and removed when composing. The
// random tests use fixed seeds, so a failing value comes up again on the next run. Years skip 0,
// so the expected year is converted from the astronomical count that struct tm uses: astronomical
// 0 becomes -1.
void ExpectFieldsLikeGmtime(int64_t t) {
    const time_t secs = static_cast<time_t>(TimeArith::FloorDiv(t, 1000000));
    struct tm g {};
    ASSERT_NE(gmtime_r(&secs, &g), nullptr) << t;
    CTimeFields f;
    CTime(t).GetFields(f, 0);
    const int64_t astronomical = int64_t(g.tm_year) + 1900;
    EXPECT_EQ(f.year, astronomical >= 1 ? astronomical : astronomical - 1) << t;
    EXPECT_EQ(f.month, g.tm_mon + 1) << t;
    EXPECT_EQ(f.day, g.tm_mday) << t;
    EXPECT_EQ(f.dayOfYear, g.tm_yday + 1) << t;
    EXPECT_EQ(f.weekDay, g.tm_wday) << t;
    EXPECT_EQ(f.hour, g.tm_hour) << t;
    EXPECT_EQ(f.minute, g.tm_min) << t;
    EXPECT_EQ(f.second, g.tm_sec) << t;
    EXPECT_EQ(f.microsecond, uint32_t(TimeArith::FloorMod(t, 1000000))) << t;
    EXPECT_EQ(f.zone, 0);
}

} // namespace

TEST(Calendar, SplitMatchesGmtimeAcrossSupportedYears) {
    std::mt19937_64 rng(20240229);
    // The range ends are composed by SetFields itself, so this test leans on composing as well as
    // splitting; DocumentedPoints pins composing to literal values.
    const int64_t lo = CTime().SetFields(CTime::GetMinYear(), 1, 1, 0, 0, 0, 0, 0).GetValue();
    const int64_t hi = CTime().SetFields(CTime::GetMaxYear(), 12, 31, 23, 59, 59, 999999, 0).GetValue();
    std::uniform_int_distribution<int64_t> any(lo, hi);
    // A uniform draw over the whole range rarely lands near the present, so a second one covers
    // about 400 years on each side of 1970.
    std::uniform_int_distribution<int64_t> near(-400LL * 366 * 86400000000, 400LL * 366 * 86400000000);
    for (int i = 0; i < 20000; ++i) {
        ExpectFieldsLikeGmtime(any(rng));
        ExpectFieldsLikeGmtime(near(rng));
    }
    // Edges where rounding or year numbering could slip: the epoch, one microsecond and one day
    // before it, both range ends, and the two sides of the step from year -1 to year 1.
    for (int64_t t : {int64_t(0), int64_t(-1), int64_t(-86400000000), lo, hi, int64_t(-62135596800000000),
                      int64_t(-62135596800000000 - 1)})
        ExpectFieldsLikeGmtime(t);
}

TEST(Calendar, ComposeIsInverseOfSplit) {
    std::mt19937_64 rng(7);
    const int64_t lo = CTime().SetFields(CTime::GetMinYear(), 1, 1, 0, 0, 0, 0, 0).GetValue();
    const int64_t hi = CTime().SetFields(CTime::GetMaxYear(), 12, 31, 23, 59, 59, 999999, 0).GetValue();
    std::uniform_int_distribution<int64_t> any(lo, hi);
    // Zones on both sides of UTC, including ones that are not whole hours: -330 is 5 h 30 min
    // behind, 845 is 14 h 5 min ahead.
    for (int16_t zone : {int16_t(0), int16_t(60), int16_t(-330), int16_t(845)}) {
        for (int i = 0; i < 5000; ++i) {
            const int64_t t = any(rng);
            CTimeFields f;
            CTime(t).GetFields(f, zone);
            CTime back;
            // The same zone goes back in, so the offset added by the split has to cancel out
            // exactly.
            back.SetFields(f.year, f.month, f.day, f.hour, f.minute, f.second, f.microsecond, zone);
            ASSERT_EQ(back.GetValue(), t) << "zone " << zone;
        }
    }
}

TEST(Calendar, ComposeMatchesTimegm) {
    // The list includes century years with and without a leap day (1900 and 2100 against 1600 and
    // 2000), and 1582, where the Gregorian rules must apply without a calendar switch.
    for (int year : {1, 100, 1582, 1600, 1899, 1900, 1969, 1970, 2000, 2023, 2024, 2038, 2100, 9999})
        for (int month = 1; month <= 12; ++month)
            for (int day : {1, 15, 28}) {
                CTime t;
                t.SetFields(year, month, day, 13, 5, 9, 42, 0);
                EXPECT_EQ(t.GetValue(), UtcUs(year, month, day, 13, 5, 9, 42)) << year << "-" << month;
            }
}

TEST(Calendar, DocumentedPoints) {
    CTimeFields f;
    CTime leapDay;
    leapDay.SetFields(2024, 2, 29, 12, 0, 0, 0, 0);
    EXPECT_EQ(leapDay.GetValue(), 1709208000000000);
    leapDay.GetFields(f, 0);
    EXPECT_EQ(f.year, 2024);
    EXPECT_EQ(f.month, 2);
    EXPECT_EQ(f.day, 29);
    // 31 days of January plus 29 of February; week days count from Sunday as 0, so 4 is a
    // Thursday.
    EXPECT_EQ(f.dayOfYear, 60);
    EXPECT_EQ(f.weekDay, 4);

    // One microsecond before the epoch must borrow through each field, giving Wednesday 31
    // December 1969, 23:59:59.999999, rather than a negative fraction.
    CTime(-1).GetFields(f, 0);
    EXPECT_EQ(f.year, 1969);
    EXPECT_EQ(f.dayOfYear, 365);
    EXPECT_EQ(f.weekDay, 3);
    EXPECT_EQ(f.hour, 23);
    EXPECT_EQ(f.microsecond, 999999u);

    // The offset is added before splitting, so midnight UTC reads as 01:00, and the zone used is
    // stored in the fields.
    CTime(0).GetFields(f, 60);
    EXPECT_EQ(f.hour, 1);
    EXPECT_EQ(f.weekDay, 4);
    EXPECT_EQ(f.zone, 60);

    // Year 1 starts on a Monday; the day before it is 31 December of year -1 (a leap year).
    CTime first;
    first.SetFields(1, 1, 1, 0, 0, 0, 0, 0);
    EXPECT_EQ(first.GetValue(), -62135596800000000);
    first.GetFields(f, 0);
    EXPECT_EQ(f.weekDay, 1);
    CTime(first.GetValue() - 86400000000).GetFields(f, 0);
    EXPECT_EQ(f.year, -1);
    EXPECT_EQ(f.month, 12);
    EXPECT_EQ(f.day, 31);
    EXPECT_EQ(f.dayOfYear, 366);
    EXPECT_EQ(f.weekDay, 0);

    // Both values still fit in int64_t, whose limit is about 9.22e18, so the outermost supported
    // years compose without wrapping.
    EXPECT_EQ(CTime().SetFields(293640, 12, 31, 23, 59, 59, 999999, 0).GetValue(), 9204247814399999999);
    EXPECT_EQ(CTime().SetFields(-289700, 1, 1, 0, 0, 0, 0, 0).GetValue(), -9204184656000000000);
}

TEST(Calendar, ComposeLetsFieldsOverflow) {
    // Day and time fields are unsigned, so they can run past their end or be 0 but cannot go
    // negative.
    auto at = [](int32_t y, int32_t m, uint16_t d, uint16_t h = 0, uint16_t mi = 0, uint16_t s = 0) {
        return CTime().SetFields(y, m, d, h, mi, s, 0, 0).GetValue();
    };
    EXPECT_EQ(at(2023, 1, 32), at(2023, 2, 1));
    // Day 0 is the day before the 1st, so the result depends on the length of February: the 28th
    // in 2023, the 29th in 2024.
    EXPECT_EQ(at(2023, 3, 0), at(2023, 2, 28));
    EXPECT_EQ(at(2024, 3, 0), at(2024, 2, 29));
    EXPECT_EQ(at(2023, 5, 1, 24), at(2023, 5, 2));
    EXPECT_EQ(at(2023, 5, 1, 0, 0, 61), at(2023, 5, 1, 0, 1, 1));
}

TEST(Calendar, NegativeYearsSkipYearZero) {
    // Year -1 is the astronomical year 0 (leap), -2 the year -1, -5 the year -4 (leap).
    for (int32_t y : {-1, -2, -4, -5, -100, -101, -401}) {
        CTimeFields f;
        CTime t;
        t.SetFields(y, 3, 1, 0, 0, 0, 0, 0);
        t.GetFields(f, 0);
        EXPECT_EQ(f.year, y);
        EXPECT_EQ(f.month, 3);
        EXPECT_EQ(f.day, 1);
        const bool leap = CTime::IsLeapYear(y);
        // Adding 1 gives the astronomical year for the Gregorian rule: -401 becomes -400, a leap
        // year, while -101 becomes -100, which is not. A remainder compared with 0 works for
        // negative values too.
        EXPECT_EQ(leap, (y + 1) % 4 == 0 && ((y + 1) % 100 != 0 || (y + 1) % 400 == 0)) << y;
        // 1 March is day 31 + 29 + 1 = 61 in a leap year and 60 otherwise, which shows whether the
        // split used the same leap rule.
        EXPECT_EQ(f.dayOfYear, leap ? 61 : 60) << y;
    }
    // Year 0 given to the composer is the year before year 1, the same as -1.
    EXPECT_EQ(CTime().SetFields(0, 6, 1, 0, 0, 0, 0, 0).GetValue(),
              CTime().SetFields(-1, 6, 1, 0, 0, 0, 0, 0).GetValue());
}

TEST(Calendar, LeapYearRule) {
    EXPECT_TRUE(CTime::IsLeapYear(2024));
    EXPECT_FALSE(CTime::IsLeapYear(2023));
    EXPECT_FALSE(CTime::IsLeapYear(1900));
    EXPECT_TRUE(CTime::IsLeapYear(2000));
    EXPECT_TRUE(CTime::IsLeapYear(-1));
    EXPECT_FALSE(CTime::IsLeapYear(-2));
    // 0 stands for the current year.
    EXPECT_EQ(CTime::IsLeapYear(0), CTime::IsLeapYear(GetSysTime().GetYear(LOCAL_TIMEZONE)));
}

TEST(Calendar, MonthOutsideTableRaises) {
    // Unlike days and times, months do not carry into the next year: anything outside 1 to 12
    // raises code 4 with the given number in the text.
    for (int32_t m : {0, 13, -1, 1000}) {
        EXPECT_EQ(CatchExp<timeExp>([&] { CTime().SetFields(2023, m, 1, 0, 0, 0, 0, 0); }),
                  Raises(4, "CTime::SetFields - Unknown Month : " + std::to_string(m)));
    }
}

TEST(Calendar, Getters) {
    // Centuries here change at the round year, so 2000 is already in the 21st and 1999 in the
    // 20th. Years before 1 count downwards: -5 lies in century -1 and -150 in -2.
    struct Case {
        int32_t year;
        int32_t quarterMonth;
        uint16_t quarter;
        int16_t century;
    } cases[] = {{2000, 1, 1, 21},  {1999, 3, 1, 20}, {2023, 4, 2, 21}, {2023, 9, 3, 21},
                 {2023, 12, 4, 21}, {-5, 6, 2, -1},   {-150, 7, 3, -2}, {1, 10, 4, 1}};
    for (const Case& c : cases) {
        CTime t;
        t.SetFields(c.year, c.quarterMonth, 10, 0, 0, 0, 0, 0);
        EXPECT_EQ(t.GetQuarter(0), c.quarter) << c.year;
        EXPECT_EQ(t.GetCentury(0), c.century) << c.year;
        EXPECT_EQ(t.GetYear(0), c.year);
        EXPECT_EQ(t.GetMonth(0), c.quarterMonth);
        EXPECT_EQ(t.GetDay(0), 10);
    }
    // 23:30 UTC on a Saturday is Sunday in zone +60.
    CTime late;
    // Adding 60 minutes gives 00:30 on 18 June, so both the day and the week day must move on,
    // with Sunday as 0.
    late.SetFields(2023, 6, 17, 23, 30, 0, 0, 0);
    EXPECT_EQ(late.GetWeekDay(0), 6);
    EXPECT_EQ(late.GetWeekDay(60), 0);
    EXPECT_EQ(late.GetDay(60), 18);
}

TEST(Calendar, WeekOfYearFollowsStrftimeFromWeekOne) {
    // strftime's %W/%U count the days before the first Monday/Sunday as week 0; here they are
    // week 1, and otherwise the numbers agree.
    for (int year : {2021, 2022, 2023, 2024, 2025, 2026, 2027, 2028}) {
        for (int64_t t = UtcUs(year, 1, 1); t < UtcUs(year + 1, 1, 1); t += 86400000000) {
            const time_t secs = t / 1000000;
            struct tm g {};
            gmtime_r(&secs, &g);
            char monday[8], sunday[8];
            strftime(monday, sizeof monday, "%W", &g);
            strftime(sunday, sizeof sunday, "%U", &g);
            // The first argument is the day that starts a week, 1 for Monday and 0 for Sunday; max
            // turns strftime's week 0 into 1.
            EXPECT_EQ(CTime(t).GetWeekOfYear(1, 0), std::max(1, atoi(monday))) << year << " " << g.tm_yday;
            EXPECT_EQ(CTime(t).GetWeekOfYear(0, 0), std::max(1, atoi(sunday))) << year << " " << g.tm_yday;
        }
    }
    // 1 January 2023 is a Sunday, so its short week and the full week from Monday the 2nd share
    // number 1, and the 9th begins week 2.
    EXPECT_EQ(CTime(UtcUs(2023, 1, 1)).GetWeekOfYear(1, 0), 1);
    EXPECT_EQ(CTime(UtcUs(2023, 1, 2)).GetWeekOfYear(1, 0), 1);
    EXPECT_EQ(CTime(UtcUs(2023, 1, 9)).GetWeekOfYear(1, 0), 2);
}

TEST(Calendar, ToTmFillsFieldsAndLeavesTheRest) {
    struct tm t {};
    // A marker value that must survive the call, showing that ToTm does not clear the whole
    // structure.
    t.tm_gmtoff = 12345;
    CTime leapDay(UtcUs(2024, 2, 29, 13, 5, 9));
    EXPECT_EQ(leapDay.ToTm(t, 60), 9);
    // struct tm counts years from 1900 and months and year days from 0, hence 124, 1 and 59 for
    // day 60 of 2024.
    EXPECT_EQ(t.tm_year, 124);
    EXPECT_EQ(t.tm_mon, 1);
    EXPECT_EQ(t.tm_mday, 29);
    EXPECT_EQ(t.tm_hour, 14);
    EXPECT_EQ(t.tm_min, 5);
    EXPECT_EQ(t.tm_sec, 9);
    EXPECT_EQ(t.tm_wday, 4);
    EXPECT_EQ(t.tm_yday, 59);
    // A negative tm_isdst tells mktime that daylight saving is unknown.
    EXPECT_EQ(t.tm_isdst, -1);
    EXPECT_EQ(t.tm_gmtoff, 12345);
}
