// The loggers' lines, the level names and tags.
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "log/logger.h"
#include "log_support.h"

namespace {

using namespace Zorv;
using ZorvTest::MaskStamps;

// The value counts microseconds since 1970: 1236405909 seconds and 123 microseconds. The expected
// lines mask the stamp, so the local time zone doesn't matter to them.
const CTime kTime(1236405909000123LL); // 2009-03-07 06:05:09.000123 UTC

TEST(LevelNames, TableAndOutOfRange) {
    const struct {
        uint32_t level;
        const char* name;
        const char* tag;
    } cases[] = {
        {0, "debug only", "Debug]   "},        {1, "info", "Info]    "},
        {2, "warning", "Warning] "},           {3, "error", "Error]   "},
        {4, "important notes", "Note]    "},   {5, "fatal error", "Fatal]   "},
        {6, "disabled", "Unknown] "},          {7, "unknown", "Unknown] "},
        {0xFFFFFFFFu, "unknown", "Unknown] "},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(LogLevelName(c.level).CStr(), c.name) << c.level;
        EXPECT_EQ(detail::log::LevelTag(c.level), c.tag) << c.level;
        // Nine characters, padding included, keep the module column in one place: "Info]" gets
        // four spaces, "Warning]" one.
        EXPECT_EQ(detail::log::LevelTag(c.level).size(), 9u);
    }
}

TEST(FileLogger, LinesMatchTheLayoutExactly) {
    ZorvTest::ScopedTempDir dir("log_file_layout");
    const std::string path = dir / "log.txt";
    {
        ILoggerHandle logger(new CFileLogger<CSysFile>(ZorvTest::OpenForAppend(path)));
        logger->Write(kTime, 2, stringEx("util.sysfile"), stringEx("disk full"));
        logger->Write(kTime, 0, stringEx(""), stringEx(""));
        // The newline that ends the message is kept and the record's own follows, so the text ends
        // with an empty line.
        logger->Write(kTime, 9, stringEx("m"), stringEx("two\nlines\n"));
        // The length 3 is given because a zero byte sits in the middle. The logger has to write by
        // length, and the expected text adds that byte separately, since a C string would end
        // there.
        logger->Write(kTime, 5, stringEx("m"), stringEx::WrapMemory("a\0b", 3));
        logger->Flush();
    }
    const std::string text = ZorvTest::ReadAll(path);
    EXPECT_EQ(MaskStamps(text), "[STAMP][Warning] (util.sysfile) disk full\n"
                                "[STAMP][Debug]   () \n"
                                "[STAMP][Unknown] (m) two\nlines\n\n"
                                "[STAMP][Fatal]   (m) a" +
                                    std::string(1, '\0') + "b\n");
}

TEST(StreamLogger, RecordLayoutWithModuleLineAndClosingEmptyLine) {
    std::ostringstream out;
    CStreamLogger logger(out);
    // Header and message end with a newline each, and an empty line closes the record. With an
    // empty message that makes three newlines in a row after "()".
    logger.Write(kTime, 2, stringEx("util.sysfile"), stringEx("disk full"));
    logger.Write(kTime, 1, stringEx(""), stringEx(""));
    logger.Write(kTime, 3, stringEx("x"), stringEx("a\nb"));
    logger.Flush();
    EXPECT_EQ(MaskStamps(out.str()), "[STAMP][Warning] (util.sysfile)\ndisk full\n\n"
                                     "[STAMP][Info]    ()\n\n\n"
                                     "[STAMP][Error]   (x)\na\nb\n\n");
}

TEST(StreamLogger, FailedStreamRaisesOnlyWhenTheMaskAsks) {
    std::ostringstream out;
    out.setstate(std::ios::badbit);
    CStreamLogger logger(out);
    // A stream's exception mask is empty by default, so writing to it while it is bad fails
    // silently.
    EXPECT_NO_THROW(logger.Write(kTime, 1, stringEx("m"), stringEx("x")));
    EXPECT_NO_THROW(logger.Flush());
    std::ostringstream raising;
    raising.exceptions(std::ios::badbit);
    CStreamLogger strict(raising);
    raising.clear(std::ios::goodbit);
    try {
        // setstate throws here because badbit is in the mask, but the bit is set first. Swallowing
        // the exception leaves a bad stream with the mask still on, which is what makes Write
        // raise.
        raising.setstate(std::ios::badbit);
    } catch (...) {
    }
    EXPECT_ANY_THROW(strict.Write(kTime, 1, stringEx("m"), stringEx("x")));
    EXPECT_NO_THROW(strict.Flush());
}

TEST(FileLogger, FailedWriteRaisesAndFlushDropsItsFailure) {
    // A read-only descriptor: the write fails, the flush's failure is not reported.
    ZorvTest::ScopedTempDir dir("log_file_fail");
    const std::string path = dir / "ro.txt";
    // Called just to create the file, which the read-only open below expects to find.
    ZorvTest::OpenForAppend(path);
    CSysFile readOnly;
    readOnly.Open(stringEx(path.c_str()), FILE_READ, FILE_OPEN_EXISTING, FILE_SHARE_NONE, 0, 0);
    CFileLogger<CSysFile> logger(readOnly);
    EXPECT_THROW(logger.Write(kTime, 1, stringEx("m"), stringEx("x")), sysfileExp);
    EXPECT_NO_THROW(logger.Flush());
}

} // namespace
