// Holding inputs whole: regular files only, failures reported, small files read, large files
// mapped, a mapped file that shrinks meanwhile turned into zeros and a report instead of a crash.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "input_reader.h"
#include "vn_test_util.h"

namespace {

using vn::InputData;
using vn::ReadStatus;
using vn::ReadWholeFile;

TEST(InputReader, RegularFilesOnly) {
    vntest::TempDir t;
    t.Write("a.txt", "hello\n");
    ASSERT_EQ(0, std::system(("mkfifo " + vntest::Quote(t / "fifo")).c_str()));
    InputData in;
    ASSERT_EQ(ReadStatus::Ok, ReadWholeFile(t / "a.txt", in));
    EXPECT_EQ("hello\n", std::string(in.Bytes(), in.Size()));
    EXPECT_EQ(ReadStatus::NotRegular, ReadWholeFile(t / "fifo", in)); // and does not wait for a writer
    EXPECT_EQ(ReadStatus::NotRegular, ReadWholeFile(t.Path(), in));
    EXPECT_EQ(ReadStatus::NotRegular, ReadWholeFile("/dev/null", in));
    EXPECT_EQ(ReadStatus::Failed, ReadWholeFile(t / "missing", in));
    // Files that report the size 0 are read to their end.
    ASSERT_EQ(ReadStatus::Ok, ReadWholeFile("/proc/self/status", in));
    EXPECT_NE(std::string::npos, std::string(in.Bytes(), in.Size()).find("Name:"));
}

TEST(InputReader, AnExclusiveLockElsewhereFailsTheRead) {
    vntest::TempDir t;
    t.Write("a.txt", "x");
    const int fd = ::open((t / "a.txt").c_str(), O_RDONLY);
    ASSERT_EQ(0, flock(fd, LOCK_EX));
    InputData in;
    EXPECT_EQ(ReadStatus::Failed, ReadWholeFile(t / "a.txt", in));
    ASSERT_EQ(0, flock(fd, LOCK_SH)); // shared locks go together
    EXPECT_EQ(ReadStatus::Ok, ReadWholeFile(t / "a.txt", in));
    ::close(fd);
}

TEST(InputReader, WideViewDropsAnIncompleteLastCharacter) {
    vntest::TempDir t;
    t.Write("w", std::string("a\0\0\0b\0\0\0cd", 10));
    InputData in;
    ASSERT_EQ(ReadStatus::Ok, ReadWholeFile(t / "w", in));
    ASSERT_EQ(2u, in.WideSize());
    EXPECT_EQ(L'a', in.Wide()[0]);
    EXPECT_EQ(L'b', in.Wide()[1]);
}

TEST(InputReader, LargeFilesAreMappedAndSurviveShrinking) {
    vntest::TempDir t;
    std::string big(3 << 20, 'x');
    for (size_t i = 0; i < big.size(); i += 4096)
        big[i] = char('a' + (i / 4096) % 26);
    t.Write("big", big);
    InputData in;
    ASSERT_EQ(ReadStatus::Ok, ReadWholeFile(t / "big", in));
    ASSERT_EQ(big.size(), in.Size());
    EXPECT_EQ(0, std::memcmp(big.data(), in.Bytes(), big.size()));
    EXPECT_FALSE(in.Damaged());
    // Another process cuts the file: the pages past the new end read as zeros and the damage shows.
    ASSERT_EQ(0, truncate((t / "big").c_str(), 4096));
    const volatile char* p = in.Bytes();
    EXPECT_EQ('a', p[0]);
    EXPECT_EQ(0, p[big.size() - 1]);
    EXPECT_TRUE(in.Damaged());
    in.Release();
    // The next mapping starts clean.
    t.Write("big2", big);
    ASSERT_EQ(ReadStatus::Ok, ReadWholeFile(t / "big2", in));
    EXPECT_FALSE(in.Damaged());
    EXPECT_EQ(big[big.size() - 1], in.Bytes()[big.size() - 1]);
}

} // namespace
