// The system-information parsers: version fields that do not start with a digit, and the uptime
// reader's fall back when its file cannot be read.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "error/sysinfo.h"
#include "support/temp_dir.h"
#include "time/clock.h"

using namespace Zorv;

TEST(SystemInfoParse, OnlyADigitStartsANumber) {
    struct Case {
        const char* text;
        int field;
        std::int32_t value;
    };
    const Case cases[] = {
        {"+5.2", 0, 0}, {"-5.2", 0, 0}, {"5.-2", 1, 0}, {"\t7.x", 0, 7},
        {"1..3", 1, 0}, {"1..3", 2, 3}, {"0x10", 0, 0}, {"12abc", 0, 12},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value, SystemInfo::NumberOfField(c.text, c.field)) << c.text << " field " << c.field;
}

TEST(SystemInfoParse, UnreadableUptimeFallsBackToTheTickCounter) {
    // A directory opens as a stream but cannot be read.
    const ZorvTest::ScopedTempDir dir;
    const int64_t before = GetTickCountMs();
    const int64_t ms = detail::error::UptimeFromFile(dir.Path().c_str()).GetValue() / 1000;
    EXPECT_GE(ms, before);
    EXPECT_LE(ms, GetTickCountMs());
}
