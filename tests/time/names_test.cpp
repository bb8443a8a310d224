// Month and weekday names in both directions.
#include <gtest/gtest.h>

#include "support/catch_exp.h"
#include "support/strings.h"
#include "time_test_util.h"

using namespace Zorv;
using namespace TimeTest;
using ZorvTest::CatchExp;
using ZorvTest::Raises;
using ZorvTest::ToEx;
using ZorvTest::ToStd;

// Each name is also parsed back, so the number-to-text and text-to-number tables have to agree.
TEST(Names, AbbreviationsAreBorrowedLiterals) {
    const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int m = 1; m <= 12; ++m) {
        const stringEx s = CTime::MonthToStr(m);
        EXPECT_EQ(ToStd(s), months[m - 1]);
        // Building the text into an owned string would keep the characters right but fail here.
        EXPECT_TRUE(s.IsBorrowed());
        EXPECT_EQ(CTime::StrToMonth(s), m);
    }
    const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    // Weekdays count from 0 for Sunday, unlike months, which start at 1.
    for (int d = 0; d <= 6; ++d) {
        EXPECT_EQ(ToStd(CTime::WeekDayToStr(d)), days[d]);
        EXPECT_EQ(CTime::StrToWeekDay(CTime::WeekDayToStr(d)), d);
    }
}

TEST(Names, NumbersOutsideTheTablesRaise) {
    for (int32_t m : {0, 13, -1, INT32_MIN})
        EXPECT_EQ(CatchExp<timeExp>([&] { CTime::MonthToStr(m); }),
                  Raises(4, "CTime::MonthToStr - Unknown Month : " + std::to_string(m)));
    // The number 7 is refused here, although StrToWeekDay reads the text "7" as Sunday.
    for (int32_t d : {7, -1, 100})
        EXPECT_EQ(CatchExp<timeExp>([&] { CTime::WeekDayToStr(d); }),
                  Raises(4, "CTime::WeekDayToStr - Unknown Weekday : " + std::to_string(d)));
}

TEST(Names, ParseMonth) {
    struct Case {
        // Outer whitespace and letter case are ignored, and text after leading digits is dropped,
        // so "05x" is 5.
        const char* text;
        int32_t month;
    } cases[] = {{" March\t", 3}, {"12", 12}, {"05x", 5},       {"May", 5}, {"may", 5},
                 {"JANUARY", 1},  {"sep", 9}, {"September", 9}, {"+7", 7},  {"\n\v dec \r", 12}};
    for (const Case& c : cases)
        EXPECT_EQ(CTime::StrToMonth(ToEx(c.text)), c.month) << c.text;

    // Only the three-letter or the full name counts, hence no "SEPT". The long numbers catch
    // wrapping: 4294967297 is 2^32 + 1 and would become 1 in 32 bits, and -18446744073709551604 is
    // 12 - 2^64 and would become 12 in 64 bits. The message repeats the text untrimmed.
    for (const char* bad : {"SEPT", "13", "0", "", "  ", "-1", "ja", "januaryx", "4294967297", "Mar ch",
                            "-18446744073709551604", "99999999999999999999"})
        EXPECT_EQ(CatchExp<timeExp>([&] { CTime::StrToMonth(ToEx(bad)); }),
                  Raises(3, std::string("CTime::StrToMonth - Unknown Month : ") + bad));
}

TEST(Names, ParseWeekDay) {
    struct Case {
        // Numbers in text run from 1 to 7, with 7 giving Sunday's value 0.
        const char* text;
        int32_t day;
    } cases[] = {{"Sunday", 0}, {"7", 0},   {"1", 1},     {"SAT", 6}, {" wednesday ", 3},
                 {"6", 6},      {"3rd", 3}, {"\tthu", 4}, {"Fri", 5}};
    for (const Case& c : cases)
        EXPECT_EQ(CTime::StrToWeekDay(ToEx(c.text)), c.day) << c.text;

    // "0" is refused although 0 is the value returned for Sunday.
    for (const char* bad : {"0", "8", "-1", "", "sun day", "tues", "4294967297"})
        EXPECT_EQ(CatchExp<timeExp>([&] { CTime::StrToWeekDay(ToEx(bad)); }),
                  Raises(3, std::string("CTime::StrToWeekDay - Unknown Weekday : ") + bad));
}
