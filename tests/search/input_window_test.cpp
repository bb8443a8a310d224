// Reading inputs into the sliding window: regular files only, failures reported, the window slides
// and grows, wide characters cut short are left out, and a file cut short while it is read yields
// only the bytes it still had (never invented ones). A mapped file gives the very windows that
// reading it gives, and one cut short under the search is reported.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "input_window.h"
#include "vn_test_util.h"

namespace {

using vn::InputWindow;
using vn::ReadStatus;

std::string Held(const InputWindow& in) {
    const vn::TextWindow<char> w = in.Window<char>();
    return std::string(w.text, w.len);
}

TEST(InputWindow, RegularFilesOnly) {
    vntest::TempDir t;
    t.Write("a.txt", "hello\n");
    ASSERT_EQ(0, std::system(("mkfifo " + vntest::Quote(t / "fifo")).c_str()));
    InputWindow in;
    ASSERT_EQ(ReadStatus::Ok, in.OpenFile(t / "a.txt", false));
    ASSERT_TRUE(in.FillToEnd());
    EXPECT_EQ("hello\n", Held(in));
    EXPECT_EQ(ReadStatus::NotRegular, in.OpenFile(t / "fifo", false)); // and does not wait for a writer
    EXPECT_EQ(ReadStatus::NotRegular, in.OpenFile(t.Path(), false));
    EXPECT_EQ(ReadStatus::NotRegular, in.OpenFile("/dev/null", false));
    EXPECT_EQ(ReadStatus::Failed, in.OpenFile(t / "missing", false));
    // Files that report the size 0 are read to their end.
    ASSERT_EQ(ReadStatus::Ok, in.OpenFile("/proc/self/status", false));
    ASSERT_TRUE(in.FillToEnd());
    EXPECT_NE(std::string::npos, Held(in).find("Name:"));
}

TEST(InputWindow, AnExclusiveLockElsewhereFailsTheOpen) {
    vntest::TempDir t;
    t.Write("a.txt", "x");
    const int fd = ::open((t / "a.txt").c_str(), O_RDONLY);
    ASSERT_EQ(0, flock(fd, LOCK_EX));
    InputWindow in;
    EXPECT_EQ(ReadStatus::Failed, in.OpenFile(t / "a.txt", false));
    ASSERT_EQ(0, flock(fd, LOCK_SH)); // shared locks go together
    EXPECT_EQ(ReadStatus::Ok, in.OpenFile(t / "a.txt", false));
    ::close(fd);
}

TEST(InputWindow, SlidesGrowsAndShrinksBack) {
    vntest::TempDir t;
    std::string text;
    for (int i = 0; i < 1000; ++i)
        text += char('a' + i % 26);
    t.Write("a", text);
    InputWindow in(64);
    ASSERT_EQ(ReadStatus::Ok, in.OpenFile(t / "a", false));
    ASSERT_TRUE(in.Fill());
    EXPECT_EQ(text.substr(0, 64), Held(in)); // a regular file fills the window
    in.Drop(10);
    ASSERT_TRUE(in.Fill());
    EXPECT_EQ(10u, in.Window<char>().base);
    EXPECT_EQ(text.substr(10, 64), Held(in));
    ASSERT_TRUE(in.Fill()); // full: it grows, keeping what it holds
    EXPECT_EQ(text.substr(10, 128), Held(in));
    in.Drop(120);
    ASSERT_TRUE(in.FillToEnd());
    EXPECT_TRUE(in.AtEnd());
    EXPECT_EQ(text.substr(130), Held(in));
}

TEST(InputWindow, WideCharactersCutShortAreLeftOut) {
    vntest::TempDir t;
    t.Write("w", std::string("a\0\0\0b\0\0\0cd", 10));
    InputWindow in(64);
    ASSERT_EQ(ReadStatus::Ok, in.OpenFile(t / "w", true));
    ASSERT_TRUE(in.FillToEnd());
    const vn::TextWindow<wchar_t> w = in.Window<wchar_t>();
    ASSERT_EQ(2u, w.len);
    EXPECT_EQ(L'a', w.text[0]);
    EXPECT_EQ(L'b', w.text[1]);
}

TEST(InputWindow, AFileCutShortWhileReadYieldsNoInventedBytes) {
    vntest::TempDir t;
    t.Write("big", std::string(100000, 'x'));
    InputWindow in(4096);
    ASSERT_EQ(ReadStatus::Ok, in.OpenFile(t / "big", false));
    ASSERT_TRUE(in.Fill());
    ASSERT_EQ(0, truncate((t / "big").c_str(), 5000));
    ASSERT_TRUE(in.FillToEnd());
    EXPECT_EQ(std::string(5000, 'x'), Held(in));
}

// The same file mapped and read, put through the same random Fill and Drop steps (drops of nothing,
// of part and of all the window holds, and fills of a full window, which grow it): every window is
// the same text at the same place, and both end together.
TEST(InputWindow, AMappedFileGivesTheWindowsOfReadingIt) {
    vntest::TempDir t;
    std::mt19937 rng(7);
    std::string text(70000, 'x');
    for (char& c : text)
        c = "ab\n"[rng() % 3];
    t.Write("f", text);
    t.Write("w", text.substr(0, 40003)); // 10,000 wide characters and 3 bytes
    struct Case {
        const char* file;
        bool wide;
        uint64_t window;
    };
    for (const Case& c : {Case{"f", false, 64}, Case{"f", false, 4096}, Case{"f", false, 100000},
                          Case{"w", true, 256}, Case{"w", true, 1000}}) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.window));
        InputWindow mapped(c.window, 64), read(c.window, ~uint64_t(0));
        ASSERT_EQ(ReadStatus::Ok, mapped.OpenFile(t / c.file, c.wide));
        ASSERT_EQ(ReadStatus::Ok, read.OpenFile(t / c.file, c.wide));
        EXPECT_TRUE(mapped.Mapped());
        EXPECT_FALSE(read.Mapped());
        const size_t unit = c.wide ? 4 : 1;
        for (int step = 0; step < 2000 && !(read.AtEnd() && read.Length() == 0); ++step) {
            ASSERT_TRUE(mapped.Fill());
            ASSERT_TRUE(read.Fill());
            const vn::TextWindow<char> a = mapped.Window<char>(), b = read.Window<char>();
            ASSERT_EQ(read.Length(), mapped.Length());
            ASSERT_EQ(b.base, a.base);
            ASSERT_EQ(b.atEnd, a.atEnd);
            ASSERT_EQ(0, std::memcmp(a.text, b.text, read.Length() * unit));
            const uint64_t n = read.Length();
            const uint64_t drop = rng() % 4 == 0 ? 0 : rng() % 4 == 0 ? n : rng() % (n + 1);
            mapped.Drop(drop);
            read.Drop(drop);
        }
        EXPECT_TRUE(read.AtEnd());
        EXPECT_TRUE(mapped.AtEnd());
        EXPECT_TRUE(mapped.Intact());
    }
}

// Small files and files that report no size are read; from the threshold on a file is mapped.
TEST(InputWindow, OnlyFilesFromTheThresholdOnAreMapped) {
    vntest::TempDir t;
    t.Write("small", std::string(99, 'a'));
    t.Write("large", std::string(100, 'a'));
    InputWindow in(64, 100);
    ASSERT_EQ(ReadStatus::Ok, in.OpenFile(t / "small", false));
    EXPECT_FALSE(in.Mapped());
    ASSERT_EQ(ReadStatus::Ok, in.OpenFile(t / "large", false));
    EXPECT_TRUE(in.Mapped());
    ASSERT_EQ(ReadStatus::Ok, in.OpenFile("/proc/self/status", false));
    EXPECT_FALSE(in.Mapped());
    in.Close();
    EXPECT_FALSE(in.Mapped());
}

// A mapped file cut short under the search (here between opening and reading it): the search still
// gets to the end, and the input then reports the failure of a read.
TEST(InputWindow, AMappedFileCutShortIsAFailure) {
    vntest::TempDir t;
    const uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
    for (const uint64_t cut : {uint64_t(0), page, page + 1}) {
        SCOPED_TRACE(cut);
        t.Write("f", std::string(8 * page, 'x'));
        InputWindow in(4096, 64);
        ASSERT_EQ(ReadStatus::Ok, in.OpenFile(t / "f", false));
        ASSERT_TRUE(in.Mapped());
        ASSERT_EQ(0, truncate((t / "f").c_str(), off_t(cut)));
        ASSERT_TRUE(in.FillToEnd());
        EXPECT_EQ(std::string(cut, 'x'), Held(in).substr(0, cut));
        EXPECT_EQ(cut / page < 7, in.Damage().load()); // a page wholly past the new end was touched
        EXPECT_FALSE(in.Intact());
        EXPECT_EQ(EIO, in.Error());
    }
}

} // namespace
