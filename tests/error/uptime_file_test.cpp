// The uptime reader on files it can read: the first field in seconds becomes milliseconds, and a
// file longer than the reader's buffer is read up to it.
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "error/sysinfo.h"
#include "support/temp_dir.h"

using namespace Zorv;

TEST(UptimeFile, FirstFieldInSeconds) {
    const ZorvTest::ScopedTempDir dir("uptime");
    const struct {
        std::string text;
        int64_t ms;
    } cases[] = {
        {"12345.67 54321.00\n", 12345670},
        {"0.5", 500},
        {"7 " + std::string(2000, '9'), 7000}, // longer than what is read
        {"", 0},
    };
    for (const auto& c : cases) {
        const std::string path = dir / "uptime";
        std::ofstream(path, std::ios::trunc) << c.text;
        EXPECT_EQ(detail::error::UptimeFromFile(path.c_str()).GetValue() / 1000, c.ms)
            << c.text.substr(0, 20);
    }
}
