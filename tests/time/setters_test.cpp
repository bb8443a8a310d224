// Calendar setters and weekday navigation: a table of cases computed with Python's datetime and
// calendar (setter_cases.inc, from gen_setter_cases.py), plus zones, year 0 and the refusals.
#include <gtest/gtest.h>

#include "support/catch_exp.h"
#include "time_test_util.h"

using namespace Zorv;
using namespace TimeTest;
using ZorvTest::CatchExp;
using ZorvTest::Raises;

namespace {

// Each value stands for the CTime method of the same name. A new value needs its own case in
// Apply, or its rows would end at the final return 0.
enum class SetterOp {
    AddMonths,
    AddYears,
    SetYear,
    SetMonth,
    SetDay,
    SetDayOfYear,
    GetMonthStart,
    GetWeekStart,
    GetNearestWeekDay,
    GetNthWeekDayOfMonth,
    GetLastWeekDayOfMonth,
};

// The rows of kCases are filled by position, so the order of these fields must match the order of
// the values in the included table.
struct SetterCase {
    SetterOp op;
    int64_t base;
    // The argument of the call: an amount, year, month, day or weekday, depending on op. For
    // GetNthWeekDayOfMonth it is the index within the month, and b is the weekday. GetMonthStart
    // uses neither.
    int32_t a;
    int32_t b;
    // When set, the call must throw timeExp and expected is not read.
    bool raises;
    int64_t expected;
};

const SetterCase kCases[] = {
#include "setter_cases.inc"
};

// Runs one row on a fresh CTime and returns the resulting microseconds. The setters change t
// itself, while the Get methods return a new time.
int64_t Apply(const SetterCase& c, int16_t zone) {
    CTime t(c.base);
    switch (c.op) {
    case SetterOp::AddMonths:
        return t.AddMonths(c.a, zone).GetValue();
    case SetterOp::AddYears:
        return t.AddYears(c.a, zone).GetValue();
    case SetterOp::SetYear:
        return t.SetYear(c.a, zone).GetValue();
    case SetterOp::SetMonth:
        return t.SetMonth(c.a, zone).GetValue();
    case SetterOp::SetDay:
        // The cast keeps 16 bits, so -1 in a row would arrive as 65535.
        return t.SetDay(uint16_t(c.a), zone).GetValue();
    case SetterOp::SetDayOfYear: {
        // Unlike the other setters, this one returns the signed change in microseconds and not the
        // time, so the change is checked here and the new value is returned for the table
        // comparison.
        const int64_t delta = t.SetDayOfYear(uint16_t(c.a), zone);
        EXPECT_EQ(delta, t.GetValue() - c.base);
        return t.GetValue();
    }
    case SetterOp::GetMonthStart:
        return t.GetMonthStart(zone).GetValue();
    case SetterOp::GetWeekStart:
        return t.GetWeekStart(c.a, zone).GetValue();
    case SetterOp::GetNearestWeekDay:
        return t.GetNearestWeekDay(c.a, zone).GetValue();
    case SetterOp::GetNthWeekDayOfMonth:
        return t.GetNthWeekDayOfMonth(uint16_t(c.a), c.b, zone).GetValue();
    case SetterOp::GetLastWeekDayOfMonth:
        return t.GetLastWeekDayOfMonth(c.a, zone).GetValue();
    }
    return 0;
}

} // namespace

TEST(Setters, MatchPythonCalendarInZoneZero) {
    for (const SetterCase& c : kCases) {
        // Names the row in a failure message, since all rows share the same two checks.
        SCOPED_TRACE(::testing::Message()
                     << "op " << int(c.op) << " base " << c.base << " a " << c.a << " b " << c.b);
        if (c.raises) {
            EXPECT_THROW(Apply(c, 0), timeExp);
        } else {
            EXPECT_EQ(Apply(c, 0), c.expected);
        }
    }
}

TEST(Setters, SameCalendarInOtherZones) {
    // Shifting the base by the zone gives the same wall-clock reading there, so every
    // expectation shifts by the zone too.
    for (int16_t zone : {int16_t(330), int16_t(-480), int16_t(60)}) {
        // For zone 330 the shift is 19800000000 microseconds, or 5.5 hours, which needs 64 bits. A
        // base of 12:00 UTC moves to 06:30 UTC, which that zone reads as 12:00 again.
        const int64_t shift = int64_t(zone) * 60000000;
        for (const SetterCase& c : kCases) {
            // These rows have no resulting time that could be shifted.
            if (c.raises) continue;
            SetterCase moved = c;
            moved.base -= shift;
            ASSERT_EQ(Apply(moved, zone), c.expected - shift) << "op " << int(c.op) << " zone " << zone;
        }
    }
}

TEST(Setters, DocumentedCases) {
    const CTime leapNoon(UtcUs(2024, 2, 29, 12));
    // A day the target month lacks becomes that month's last day: 29 February turns into the 28th
    // in 2025 but stays in 2028.
    EXPECT_EQ(CTime(leapNoon).AddYears(1, 0).GetValue(), UtcUs(2025, 2, 28, 12));
    EXPECT_EQ(CTime(leapNoon).AddYears(4, 0).GetValue(), UtcUs(2028, 2, 29, 12));
    EXPECT_EQ(CTime(leapNoon).SetYear(2023, 0).GetValue(), UtcUs(2023, 2, 28, 12));

    const CTime jan31(UtcUs(2023, 1, 31));
    EXPECT_EQ(CTime(jan31).AddMonths(1, 0).GetValue(), UtcUs(2023, 2, 28));
    EXPECT_EQ(CTime(jan31).AddMonths(-1, 0).GetValue(), UtcUs(2022, 12, 31));
    // Thirteen months back from January 2023 is December 2021, so the step has to borrow two
    // years.
    EXPECT_EQ(CTime(jan31).AddMonths(-13, 0).GetValue(), UtcUs(2021, 12, 31));
    EXPECT_EQ(CTime(jan31).SetMonth(4, 0).GetValue(), UtcUs(2023, 4, 30));
    EXPECT_EQ(CTime(UtcUs(2023, 1, 15)).SetMonth(2, 0).GetValue(), UtcUs(2023, 2, 15));

    CTime in2024(UtcUs(2024, 5, 5, 7));
    // 5 May 2024 is day 126 (31 + 29 + 31 + 30 + 5) and day 60 is 29 February, so the time moves
    // back 66 days and keeps its 07:00.
    EXPECT_EQ(in2024.SetDayOfYear(60, 0), (60 - 126) * 86400000000LL);
    EXPECT_EQ(in2024.GetValue(), UtcUs(2024, 2, 29, 7));
    // Day 0 is accepted and means the day before 1 January.
    EXPECT_EQ(CTime(UtcUs(2024, 5, 5)).SetDayOfYear(0, 0), -126 * 86400000000LL); // 31 Dec 2023

    const CTime thursday(UtcUs(2023, 6, 15, 10));
    EXPECT_EQ(thursday.GetWeekStart(1, 0).GetValue(), UtcUs(2023, 6, 12));
    // From Thursday the 15th, Monday is 3 days back or 4 ahead, so the 12th wins. For Sunday it is
    // the other way round, which gives the 18th. The 10:00 is cleared in both, and also when the
    // day itself matches.
    EXPECT_EQ(thursday.GetNearestWeekDay(1, 0).GetValue(), UtcUs(2023, 6, 12));
    EXPECT_EQ(thursday.GetNearestWeekDay(0, 0).GetValue(), UtcUs(2023, 6, 18));
    EXPECT_EQ(thursday.GetNearestWeekDay(4, 0).GetValue(), UtcUs(2023, 6, 15));
    EXPECT_EQ(thursday.GetNthWeekDayOfMonth(2, 2, 0).GetValue(), UtcUs(2023, 6, 13));
    EXPECT_EQ(thursday.GetLastWeekDayOfMonth(5, 0).GetValue(), UtcUs(2023, 6, 30));
    EXPECT_EQ(thursday.GetMonthStart(0).GetValue(), UtcUs(2023, 6, 1));
    // June 2023 begins on a Thursday: the first Thursday keeps no time of day either.
    EXPECT_EQ(thursday.GetNthWeekDayOfMonth(1, 4, 0).GetValue(), UtcUs(2023, 6, 1));
}

TEST(Setters, TimeOfDayAndDateSetters) {
    // Every field is non-zero, so a setter that disturbs a field it should keep is noticed.
    const CTime base(UtcUs(2023, 6, 15, 10, 20, 30, 400));
    EXPECT_EQ(CTime(base).SetSecond(59).GetValue(), UtcUs(2023, 6, 15, 10, 20, 59, 400));
    EXPECT_EQ(CTime(base).SetMicrosecond(7).GetValue(), UtcUs(2023, 6, 15, 10, 20, 30, 7));
    EXPECT_EQ(CTime(base).SetMinute(0, 0).GetValue(), UtcUs(2023, 6, 15, 10, 0, 30, 400));
    EXPECT_EQ(CTime(base).SetHour(23, 0).GetValue(), UtcUs(2023, 6, 15, 23, 20, 30, 400));
    EXPECT_EQ(CTime(base).SetTimeOfDay(1, 2, 3, 4, 0).GetValue(), UtcUs(2023, 6, 15, 1, 2, 3, 4));
    EXPECT_EQ(CTime(base).SetDate(1999, 12, 31, 0).GetValue(), UtcUs(1999, 12, 31, 10, 20, 30, 400));
    // In zone +330 the hour is that of the zone's wall clock: 15:50 there, set to 08:50.
    EXPECT_EQ(CTime(base).SetHour(8, 330).GetValue(), UtcUs(2023, 6, 15, 3, 20, 30, 400));
    // Seconds and microseconds do not depend on a zone, even a half-hour one.
    EXPECT_EQ(CTime(base).SetSecond(0).GetSecond(), 0);
}

// Year -1 is followed directly by year 1, so steps of years and of months both have to skip 0, in
// either direction.
TEST(Setters, YearArithmeticCrossesTheMissingYearZero) {
    CTimeFields f;
    CTime t;
    t.SetFields(-1, 6, 15, 0, 0, 0, 0, 0);
    t.AddYears(1, 0).GetFields(f, 0);
    EXPECT_EQ(f.year, 1);
    t.AddYears(-1, 0).GetFields(f, 0);
    EXPECT_EQ(f.year, -1);

    t.SetFields(-1, 12, 10, 0, 0, 0, 0, 0);
    t.AddMonths(1, 0).GetFields(f, 0);
    EXPECT_EQ(f.year, 1);
    EXPECT_EQ(f.month, 1);
    t.AddMonths(-1, 0).GetFields(f, 0);
    EXPECT_EQ(f.year, -1);
    EXPECT_EQ(f.month, 12);

    // The last Sunday of December -1 lies before the first day of year 1 (a Monday).
    t.SetFields(-1, 12, 10, 0, 0, 0, 0, 0);
    EXPECT_EQ(t.GetLastWeekDayOfMonth(0, 0).GetValue(),
              CTime().SetFields(-1, 12, 31, 0, 0, 0, 0, 0).GetValue());

    // Year 0 given to a setter means the year before year 1.
    t.SetFields(2024, 2, 29, 0, 0, 0, 0, 0);
    t.SetYear(0, 0).GetFields(f, 0);
    EXPECT_EQ(f.year, -1);
    // Year -1 counts as a leap year, so the 29th survives.
    EXPECT_EQ(f.day, 29);
}

TEST(Setters, Refusals) {
    // 2023 has 365 days, so 366 is one too many. The comparison covers the error number and the
    // whole text, so rewording a message breaks these checks.
    EXPECT_EQ(CatchExp<timeExp>([] { CTime(UtcUs(2023, 3, 1)).SetDayOfYear(366, 0); }),
              Raises(4, "CTime::SetDayOfYear - Invalid day of year\n"
                        "  current obj's year          = 2023\n"
                        "  current timezone in minutes = 0\n"
                        "  the day of year value       = 366"));
    // Midnight UTC on 1 March is 18:30 on 28 February in this zone, still in 2023. The message
    // shows the zone as passed in.
    EXPECT_EQ(CatchExp<timeExp>([] { CTime(UtcUs(2023, 3, 1)).SetDayOfYear(400, -330); }),
              Raises(4, "CTime::SetDayOfYear - Invalid day of year\n"
                        "  current obj's year          = 2023\n"
                        "  current timezone in minutes = -330\n"
                        "  the day of year value       = 400"));
    EXPECT_EQ(CatchExp<timeExp>([] { CTime(UtcUs(2023, 3, 1)).SetMonth(13, 0); }),
              Raises(4, "CTime::SetMonth - Unknown Month : 13"));
    EXPECT_EQ(CatchExp<timeExp>([] { CTime(UtcUs(2023, 3, 1)).SetMonth(0, 0); }),
              Raises(4, "CTime::SetMonth - Unknown Month : 0"));
    EXPECT_EQ(CatchExp<timeExp>([] { CTime(UtcUs(2023, 3, 1)).SetDate(2023, -2, 1, 0); }),
              Raises(4, "CTime::SetDate - Unknown Month : -2"));
    EXPECT_EQ(CatchExp<timeExp>([] { CTime(UtcUs(2023, 3, 1)).GetNthWeekDayOfMonth(0, 1, 0); }),
              Raises(4, "CTime::GetNthWeekDayOfMonth - Invalid weekday index : 0"));

    // A refused change leaves the time as it was.
    CTime t(UtcUs(2023, 3, 1));
    // The argument has to be checked before the stored value is touched.
    EXPECT_THROW(t.SetDayOfYear(366, 0), timeExp);
    EXPECT_THROW(t.SetMonth(13, 0), timeExp);
    EXPECT_EQ(t.GetValue(), UtcUs(2023, 3, 1));
}
