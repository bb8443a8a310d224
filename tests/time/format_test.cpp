// '%' formatting of times (against strftime where a key has a strftime counterpart) and of spans,
// in 8-bit and wide text.
#include <random>

#include <gtest/gtest.h>

#include "support/strings.h"
#include "time/time_format.h"
#include "time_test_util.h"

using namespace Zorv;
using namespace TimeTest;
using ZorvTest::ToEx;
using ZorvTest::ToStd;

namespace {

// 2024-02-29 13:05:09.000042 UTC, a Thursday.
const CTime kLeap(1709211909000042);

// Converts the format to the library's string type and the result back to std::string, so the
// tables below can hold plain literals. The zone is in minutes east of UTC.
std::string Fmt(const CTime& t, const char* format, int16_t zone) {
    return ToStd(t.ToString(ToEx(format), zone));
}
// Spans take no zone, so the argument count alone selects this overload.
std::string Fmt(const CTimeSpan& s, const char* format) {
    return ToStd(s.ToString(ToEx(format)));
}

} // namespace

TEST(TimeFormat, DocumentedKeys) {
    struct Case {
        const char* format;
        // Minutes east of UTC. Zone 60 turns 13:05 into 14:05 in the rows below. %Z splits the
        // minutes into hours and minutes, so -570 prints as -0930 (9 * 60 + 30), while %z prints
        // the plain number.
        int16_t zone;
        // An unknown key loses its percent sign and keeps its letters, as "%Q" and "%wx" show.
        // "%%" gives one percent sign and the letter after it is plain text, and a single percent
        // sign at the end vanishes, so "100%% %Y%" becomes "100% 2024".
        const char* text;
    } cases[] = {
        {"%Y-%M-%d %H:%T:%S.%us UTC%Z", 60, "2024-02-29 14:05:09.000042 UTC+0100"},
        {"%Y%M%d_%H%T%S", 60, "20240229_140509"},
        {"%y", 60, "24"},
        {"%D", 60, "060"},
        {"%W", 60, "4"},
        {"%B, %d %A", 60, "Thu, 29 Feb"},
        {"%h%p", 60, "2pm"},
        {"%P", 60, "PM"},
        {"%ms", 60, "000"},
        {"%z", 60, "60"},
        {"%C", 60, "21"},
        {"%wm", 60, "09"},
        {"%ws", 60, "08"},
        {"%Z", -330, "-0530"},
        {"%Z %z", 0, "+0000 0"},
        {"%Z %z", -570, "-0930 -570"},
        {"%%Y", 0, "%Y"},
        {"abc%", 0, "abc"},
        {"%Q", 0, "Q"},
        {"%", 0, ""},
        {"", 0, ""},
        {"%%", 0, "%"},
        {"100%% %Y%", 0, "100% 2024"},
        {"no keys", 0, "no keys"},
        {"%Y%Y", 0, "20242024"},
        {"%wx", 0, "wx"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Fmt(kLeap, c.format, c.zone), c.text) << c.format;
}

// The rows sit on both sides of each switch. %y shortens 1970 and 2038 to two digits but prints
// 1969 and 2039 in full. %C moves from 20 to 21 at the year 2000, not 2001. Hours 0 and 12 both
// print as 12, told apart by AM and PM.
TEST(TimeFormat, YearsCenturiesAndTwelveHourClock) {
    struct Case {
        int32_t year;
        uint16_t hour;
        const char* format;
        const char* text;
    } cases[] = {
        {-5, 0, "%Y %C", "-5 -1"},    {1969, 0, "%y", "1969"},      {1970, 0, "%y", "70"},
        {2038, 0, "%y", "38"},        {2039, 0, "%y", "2039"},      {5, 0, "%y %C", "05 1"},
        {2000, 0, "%C", "21"},        {1999, 0, "%C", "20"},        {2024, 0, "%h %P %p", "12 AM am"},
        {2024, 11, "%h %P", "11 AM"}, {2024, 12, "%h %P", "12 PM"}, {2024, 13, "%h %P", "1 PM"},
        {2024, 23, "%h %p", "11 pm"},
    };
    for (const Case& c : cases) {
        CTime t;
        t.SetFields(c.year, 7, 1, c.hour, 0, 0, 0, 0);
        EXPECT_EQ(Fmt(t, c.format, 0), c.text) << c.year << " " << c.format;
    }
}

TEST(TimeFormat, KeysAgreeWithStrftime) {
    // key of this formatter -> strftime conversion with the same text.
    struct Map {
        // The same letter can mean different things on the two sides: %M is the month here and the
        // minute in strftime, and %p and %P swap their letter case.
        const char* key;
        const char* strftimeFormat;
    } maps[] = {{"%Y", "%Y"}, {"%M", "%m"},
                {"%A", "%b"}, {"%d", "%d"},
                {"%D", "%j"}, {"%W", "%u"},
                {"%B", "%a"}, {"%H", "%H"},
                {"%T", "%M"}, {"%S", "%S"},
                {"%p", "%P"}, {"%P", "%p"},
                {"%Z", "%z"}, {"%Y%M%d_%H%T%S", "%Y%m%d_%H%M%S"}};
    // The fixed seed makes a failing instant come up again on the next run of the same build.
    std::mt19937_64 rng(42);
    std::uniform_int_distribution<int64_t> secs(0, 4102444800); // 1970 .. 2100
    for (int i = 0; i < 2000; ++i) {
        const int64_t s = secs(rng);
        const time_t ts = s;
        struct tm g {};
        gmtime_r(&ts, &g);
        for (const Map& m : maps) {
            char buf[64];
            // The names and AM/PM texts are those of the "C" locale, which a program has until it
            // calls setlocale. Under another locale the %b, %a and %p rows could differ.
            strftime(buf, sizeof buf, m.strftimeFormat, &g);
            // The extra 7 microseconds must not show, since none of the mapped keys prints a
            // fraction of a second.
            EXPECT_EQ(Fmt(CTime(s * 1000000 + 7), m.key, 0), buf) << m.key << " at " << s;
        }
        // %h is the 12-hour hour without padding: strftime's %I with its zero removed.
        char twelve[8];
        strftime(twelve, sizeof twelve, "%I", &g);
        EXPECT_EQ(Fmt(CTime(s * 1000000), "%h", 0), std::to_string(atoi(twelve)));
    }
}

TEST(TimeFormat, WideFormMatchesNarrow) {
    const char* formats[] = {"%Y-%M-%d %H:%T:%S.%us UTC%Z", "%B, %d %A %D %W %wm %ws", "%h%p %P %ms %z %C",
                             "%%%Q%"};
    for (const char* f : formats) {
        const std::string narrow = Fmt(kLeap, f, -330);
        wstringEx out;
        kLeap.Format(out, ToEx(std::wstring(f, f + strlen(f))), -330);
        EXPECT_EQ(ToStd(out), std::wstring(narrow.begin(), narrow.end())) << f;
    }
    // Text outside keys is copied unit for unit, beyond 8 bits too.
    wstringEx out;
    kLeap.Format(out, ToEx(L"\u00e9t\u00e9 %Y \U0001F600"), 0);
    EXPECT_EQ(ToStd(out), L"\u00e9t\u00e9 2024 \U0001F600");
}

TEST(TimeFormat, OutputMayBeTheFormat) {
    stringEx s = ToEx("%Y-%M");
    // The same object is format and output. The result "2024-02" is longer than "%Y-%M", so
    // writing it in place while still reading would destroy keys not yet read.
    kLeap.Format(s, s, 0);
    EXPECT_EQ(ToStd(s), "2024-02");
    stringEx old = ToEx("previous text");
    // The old content has to be replaced, not appended to.
    kLeap.Format(old, ToEx("%d"), 0);
    EXPECT_EQ(ToStd(old), "29");
}

TEST(TimeFormat, LocalZoneAndInvalidTime) {
    // Changes the cached zone for the whole process, so the refresh below is needed to keep later
    // tests from seeing it. 345 minutes are 5:45, which moves 13:05 to 18:50.
    SetLocalTimeZone(345);
    EXPECT_EQ(Fmt(kLeap, "%H:%T %Z %z", LOCAL_TIMEZONE), "18:50 +0545 345");
    RefreshLocalTimeZone();
    // The invalid time still formats (as a date far in the past) without failing.
    EXPECT_FALSE(Fmt(CTime(INT64_MIN), "%Y-%M-%d %H:%T:%S.%us %Z", 0).empty());
}

TEST(SpanFormat, DocumentedKeys) {
    const CTimeSpan span(93784005006); // 1 day 2 h 3 min 4 s 5 ms 6 us
    struct Case {
        // T keys give the whole span in one unit, P keys what is left beside the larger units: 26
        // hours in total (24 + 2), but 2 beside the day. A leading s drops the zero padding.
        const char* format;
        const char* text;
    } cases[] = {
        {"%TD %PH:%PM:%PS.%Pms%Pus", "1 02:03:04.005006"},
        {"%TH", "26"},
        {"%sTH", "26"},
        {"%TM", "1563"},
        {"%TS", "93784"},
        {"%Tms", "93784005"},
        {"%Tus", "93784005006"},
        {"%W", "0"},
        {"%PD", "1"},
        {"%X%", "X"},
        {"%%TD", "%TD"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Fmt(span, c.format), c.text) << c.format;

    EXPECT_EQ(Fmt(CTimeSpan(0, 5, 0, 0, 0, 0), "%TH %sTH"), "05 5");
    // The sign is not printed: -1.5 seconds gives 1 and 500.
    EXPECT_EQ(Fmt(CTimeSpan(-1500000), "%TS %Pms"), "1 500");
    // %PD counts the days left after whole weeks, 17 - 2 * 7 = 3, whereas %TD gives all 17.
    EXPECT_EQ(Fmt(CTimeSpan(17, 0, 0, 0, 0, 0), "%W weeks %PD days, %TD"), "2 weeks 3 days, 17");
    EXPECT_EQ(Fmt(CTimeSpan(0), "%TH:%PM:%PS"), "00:00:00");
    // The span INT64_MIN has the magnitude 2^63.
    EXPECT_EQ(Fmt(CTimeSpan(INT64_MIN), "%Tus"), "9223372036854775808");
    // 9223372036854775808 / 86400000000 is 106751991 whole days; the remainder is dropped.
    EXPECT_EQ(Fmt(CTimeSpan(INT64_MIN), "%TD"), "106751991");

    wstringEx out;
    span.Format(out, ToEx(L"%TD %PH:%PM:%PS.%Pms%Pus %sTH"));
    EXPECT_EQ(ToStd(out), L"1 02:03:04.005006 26");
}
