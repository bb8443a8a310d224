// Reading inputs into the sliding window: regular files only, failures reported, the window slides
// and grows, wide characters cut short are left out, and a file cut short while it is read yields
// only the bytes it still had (never invented ones), one that grows only the bytes it had when opened.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>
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

// What a file gains after it was opened is not read: a file that grows under the search (as the
// run's own output does) ends where it ended when opened. The same for standard input that is a
// regular file, from where it stands, in bytes and converted.
TEST(InputWindow, AFileThatGrowsIsReadUpToItsSizeWhenOpened) {
    vntest::TempDir t;
    const std::string text = std::string(10000, 'x') + "\n";
    auto grow = [&] {
        const int fd = ::open((t / "f").c_str(), O_WRONLY | O_APPEND);
        ASSERT_LE(0, fd);
        const std::string more(20000, 'y');
        ASSERT_EQ(ssize_t(more.size()), ::write(fd, more.data(), more.size()));
        ::close(fd);
    };
    {
        t.Write("f", text);
        InputWindow in(4096);
        ASSERT_EQ(ReadStatus::Ok, in.OpenFile(t / "f", false));
        ASSERT_TRUE(in.Fill());
        grow();
        ASSERT_TRUE(in.FillToEnd());
        EXPECT_EQ(text, Held(in));
    }
    for (const bool wide : {false, true}) {
        SCOPED_TRACE(wide);
        t.Write("f", "abc" + text);
        const int fd = ::open((t / "f").c_str(), O_RDONLY);
        ASSERT_LE(0, fd);
        ASSERT_EQ(3, ::lseek(fd, 3, SEEK_SET));
        const int saved = ::dup(0);
        ::dup2(fd, 0);
        ::close(fd);
        InputWindow in(4096);
        in.OpenStandardInput(wide);
        grow();
        const bool filled = in.FillToEnd();
        const uint64_t length = in.Length();
        std::string held;
        if (wide) {
            const vn::TextWindow<wchar_t> w = in.Window<wchar_t>();
            for (uint64_t i = 0; i < w.len; ++i)
                held += char(w.text[i]);
        } else {
            held = Held(in);
        }
        in.Close();
        ::dup2(saved, 0);
        ::close(saved);
        ASSERT_TRUE(filled);
        EXPECT_EQ(text.size(), length);
        EXPECT_EQ(text, held);
    }
}

} // namespace
