// CSysFile file times: UTC microseconds, set on the open descriptor.
#include <fcntl.h>
#include <sys/stat.h>

#include <clocale>

#include "file/sysfile.h"
#include "file_test_util.h"
#include "support/catch_exp.h"
#include "support/strings.h"
#include "time/time_value.h"

using namespace Zorv;
using ZorvTest::CatchExp;
using ZorvTest::Raises;
using ZorvTest::ToEx;

namespace {

// Checks that CSysFile reports and sets file times through its open descriptor, as signed
// microseconds since 1970. The fixture gives a test its own ten-byte file in a temporary
// directory. The tests work in both directions: utimensat plants times for GetTime to report, and
// stat shows what SetTime stored. Failures are compared whole, code and message together.
class SysFileTimes : public ::testing::Test {
protected:
    void SetUp() override {
        std::setlocale(LC_ALL, "C");
        m_file = m_dir / "data.bin";
        FileTest::WriteFile(m_file, "0123456789");
    }
    FileTest::TempDir m_dir;
    std::string m_file;
};

} // namespace

TEST_F(SysFileTimes, TimeFailuresCarryTheExactMessages) {
    CSysFile closed;
    EXPECT_EQ(
        CatchExp<sysfileExp>([&] { closed.GetTime(nullptr, nullptr, nullptr); }),
        Raises(
            18,
            "CSysFile::GetTime - failed retrive the file status\n  file path  = \n  error code = 9\n  error "
            "desc = invalid file descriptor"));
    const CTime t(0);
    EXPECT_EQ(CatchExp<sysfileExp>([&] { closed.SetTime(nullptr, &t, nullptr); }),
              Raises(19, "CSysFile::SetTime - error setting the file time\n  file path  = \n  error code = "
                         "2\n  error desc "
                         "= file not exists"));
}

TEST_F(SysFileTimes, TimesAreUtcMicroseconds) {
    // The zone never shifts file times.
    ::setenv("TZ", "UTC-5", 1);
    ::tzset();
    // The second entry is finer than a microsecond: 123456789 ns must come back as 123456 us, with
    // the last 789 ns dropped.
    const timespec set[2] = {{1234567890, 987654000}, {1700000000, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, m_file.c_str(), set, 0), 0);
    CSysFile f(ToEx(m_file), FILE_READ, 0, 0);
    // Creation starts at 5 so that INT64_MIN below proves GetTime wrote the slot instead of
    // leaving it alone.
    CTime creation(5), access, write;
    f.GetTime(&creation, &access, &write);
    EXPECT_EQ(creation.GetValue(), INT64_MIN);
    EXPECT_EQ(access.GetValue(), 1234567890987654);
    EXPECT_EQ(write.GetValue(), 1700000000123456);
    // Null slots are skipped, so asking for no time at all must succeed on an open file.
    f.GetTime(nullptr, nullptr, nullptr);
    ::unsetenv("TZ");
    ::tzset();
}

TEST_F(SysFileTimes, SetTimeSetsTheGivenSlotsOnTheOpenFile) {
    CSysFile f(ToEx(m_file), FILE_READ, 0, 0);
    const CTime access(1234567890123456), write(-1500000); // before 1970, with a fraction
    f.SetTime(nullptr, &access, &write);
    struct stat st;
    ASSERT_EQ(::stat(m_file.c_str(), &st), 0);
    EXPECT_EQ(st.st_atim.tv_sec, 1234567890);
    EXPECT_EQ(st.st_atim.tv_nsec, 123456000);
    // -1500000 us is stored as -2 s plus 500000000 ns, because the nanosecond part cannot be
    // negative.
    EXPECT_EQ(st.st_mtim.tv_sec, -2);
    EXPECT_EQ(st.st_mtim.tv_nsec, 500000000);
    CTime back;
    f.GetTime(nullptr, nullptr, &back);
    EXPECT_EQ(back.GetValue(), -1500000);

    // One slot given: the other keeps its time exactly.
    const CTime write2(1600000000000001);
    f.SetTime(nullptr, nullptr, &write2);
    ASSERT_EQ(::stat(m_file.c_str(), &st), 0);
    EXPECT_EQ(st.st_atim.tv_sec, 1234567890);
    EXPECT_EQ(st.st_atim.tv_nsec, 123456000);
    EXPECT_EQ(st.st_mtim.tv_sec, 1600000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 1000);

    // The times follow the open file, not its former name.
    const std::string moved = m_dir / "moved.bin";
    ASSERT_EQ(::rename(m_file.c_str(), moved.c_str()), 0);
    const CTime t(1000000);
    f.SetTime(nullptr, &t, &t);
    ASSERT_EQ(::stat(moved.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1);

    // Nothing to set: nothing happens, even on an object that is not open.
    CSysFile closed;
    // A creation time alone gives SetTime nothing to store, so the closed descriptor goes
    // unnoticed; an access time on a closed object raises code 19.
    EXPECT_NO_THROW(closed.SetTime(&t, nullptr, nullptr));
}
