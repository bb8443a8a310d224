// Whole-file reading and writing: content of every size in all three flavours, /proc files, locks,
// failures that leave the output empty, and replacements that never lose the old content.
#include <dirent.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <cstring>

#include <gtest/gtest.h>

#include "dir/cdir.h"
#include "dir_test_util.h"
#include "error/zrExp.h"
#include "support/catch_exp.h"
#include "support/strings.h"

using namespace Zorv;
using namespace dirtest;
using ZorvTest::CatchExp;
using ZorvTest::Caught;
using ZorvTest::ToEx;
using ZorvTest::ToStd;

namespace {

// The length comes from Length(), not from a search for a terminator, so content with NUL bytes is
// compared whole.
std::string Bytes(const byteEx& b) {
    return std::string(reinterpret_cast<const char*>(b.CStr()), b.Length());
}

// The i / 7 term keeps the sequence from repeating every 256 bytes, as i * 131 alone would: byte 0
// is 0, while byte 256 is 0 + 36 = 36. A block that is dropped, doubled or misplaced therefore
// shows up in a comparison.
std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 131 + i / 7) & 0xFF); // NUL bytes included
    return s;
}

// Each test runs with a fresh scratch directory as its working directory, which lets relative
// names resolve there. A failed chdir in SetUp is fatal, and the test body is then not run.
class WholeFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(::chdir(m_root.Path().c_str()), 0); }
    std::string P(const std::string& rel) const { return m_root / rel; }

    // Names in the scratch directory, for the check that no temporary file stays behind.
    std::vector<std::string> Names() const {
        std::vector<std::string> out;
        DIR* d = ::opendir(m_root.Path().c_str());
        while (struct dirent* e = ::readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) out.push_back(e->d_name);
        ::closedir(d);
        // readdir returns entries in no particular order; sorting lets tests compare against a
        // fixed list.
        std::sort(out.begin(), out.end());
        return out;
    }

    // The order of these two members matters. They are destroyed in reverse, so m_guard leaves the
    // scratch directory before m_root removes it. m_guard is also constructed before SetUp changes
    // directory, so it holds the original one.
    ScratchDir m_root;
    CwdGuard m_guard;
};

TEST_F(WholeFileTest, ReadsEverySizeInEveryFlavour) {
    // The sizes sit on both sides of one 4-byte wide unit and of 4096 bytes, and include the empty
    // file.
    for (size_t n : {0, 1, 3, 4, 10, 4095, 4096, 4097, 8193, 100000}) {
        const std::string content = Pattern(n);
        const std::string path = P("f") + std::to_string(n);
        WriteText(path, content);

        byteEx b;
        CDir::ReadFile(ToEx(path), b);
        EXPECT_EQ(Bytes(b), content) << n;

        stringEx s;
        CDir::ReadFile(ToEx(path), s);
        EXPECT_EQ(ToStd(s), content) << n;
        // The terminator lies outside Length() but inside the capacity, hence the n + 1 below.
        EXPECT_EQ(s.CStr()[s.Length()], '\0');
        EXPECT_GE(s.Capacity(), n + 1);

        wstringEx w;
        CDir::ReadFile(ToEx(path), w);
        // Only whole wide units count, and trailing bytes that do not fill one are dropped: 10
        // bytes give 2 units, 4095 bytes give 1023 units and leave 3 bytes out.
        ASSERT_EQ(w.Length(), n / 4) << n;
        EXPECT_EQ(std::memcmp(w.CStr(), content.data(), n / 4 * 4), 0) << n;
        EXPECT_EQ(w.CStr()[w.Length()], L'\0');
    }
}

// The exact capacities show that the buffer was sized from the file's length rather than grown in
// steps. For 5000 bytes that is 5001 for text, 1250 + 2 = 1252 units for wide text, and 5000 for
// bytes, which get no terminator.
TEST_F(WholeFileTest, ReadReservesOnceForTheStatSize) {
    const std::string content = Pattern(5000);
    WriteText(P("f"), content);
    stringEx s;
    CDir::ReadFile(ToEx(P("f")), s);
    EXPECT_EQ(s.Capacity(), 5001u);
    wstringEx w;
    CDir::ReadFile(ToEx(P("f")), w);
    EXPECT_EQ(w.Capacity(), 5000u / 4 + 2);
    byteEx b;
    CDir::ReadFile(ToEx(P("f")), b);
    EXPECT_EQ(b.Capacity(), 5000u);
}

TEST_F(WholeFileTest, ReadsProcFilesThatReportSizeZero) {
    struct stat st;
    ASSERT_EQ(::stat("/proc/self/cmdline", &st), 0);
    // This is the precondition of the test: with a reported size of zero, the content can only be
    // found by reading until the end.
    ASSERT_EQ(st.st_size, 0);
    stringEx s;
    CDir::ReadFile(ToEx("/proc/self/cmdline"), s);
    // ReadText loops until fread returns nothing and never asks for the size, so it can serve as
    // the reference here.
    EXPECT_EQ(ToStd(s), *ReadText("/proc/self/cmdline"));
    EXPECT_FALSE(s.IsEmpty());

    CDir::ReadFile(ToEx("/proc/version"), s);
    EXPECT_EQ(ToStd(s), *ReadText("/proc/version"));

    // More than one block of the system's reads: the environment of a child given a long variable.
    const std::string big = "BIG=" + std::string(10000, 'v');
    char* const argv[] = {const_cast<char*>("sleep"), const_cast<char*>("30"), nullptr};
    char* const envp[] = {const_cast<char*>(big.c_str()), nullptr};
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::execve("/bin/sleep", argv, envp);
        ::_exit(127);
    }
    const std::string environ = "/proc/" + std::to_string(child) + "/environ";
    // Until execve takes effect, the child's environ still shows the environment inherited from
    // the test. The loop therefore polls for BIG=, at most 2000 times with a millisecond between
    // tries, and counts an unreadable file as empty.
    std::string expected;
    for (int i = 0; i < 2000 && expected.find("BIG=") == std::string::npos; ++i) {
        ::usleep(1000);
        expected = ReadText(environ).value_or("");
    }
    // This read has to come before the kill, because the environment is gone once the child has
    // ended.
    CDir::ReadFile(ToEx(environ), s);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // Entries in environ end with a NUL, so the whole is 4 + 10000 + 1 = 10005 bytes. The check
    // waits until the child is reaped, since a fatal failure earlier would leave it running.
    ASSERT_EQ(expected, big + std::string(1, '\0'));
    EXPECT_EQ(ToStd(s), expected);
}

TEST_F(WholeFileTest, ReadFailuresLeaveTheOutputEmpty) {
    stringEx s = ToEx("previous text");
    // The copy is taken before the failing read, to show that emptying s leaves other holders of
    // the same text alone.
    const stringEx shared = s;
    const Caught missing = CatchExp<sysfileExp>([&] { CDir::ReadFile(ToEx(P("none")), s); });
    EXPECT_EQ(missing.code, 4);
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(ToStd(shared), "previous text"); // a buffer shared with a copy is not written

    wstringEx w = wstringEx(L"abc");
    // An empty path is refused with a dirExp, unlike the sysfileExp of a path that cannot be
    // opened, yet the output is emptied all the same.
    const Caught empty = CatchExp<dirExp>([&] { CDir::ReadFile(stringEx(), w); });
    EXPECT_EQ(empty.code, 2);
    EXPECT_EQ(empty.message, "CDir::ReadFile - read what ?");
    EXPECT_TRUE(w.IsEmpty());

    MakeDirs(P("dir"));
    byteEx b = byteEx(reinterpret_cast<const uint8*>("xy"), 2);
    const Caught dir = CatchExp<sysfileExp>([&] { CDir::ReadFile(ToEx(P("dir")), b); });
    EXPECT_EQ(dir.code, 7);
    EXPECT_TRUE(b.IsEmpty());

    // A FIFO without a writer neither hangs the open nor reads: it has no size.
    ASSERT_EQ(::mkfifo(P("fifo").c_str(), 0600), 0);
    const Caught fifo = CatchExp<sysfileExp>([&] { CDir::ReadFile(ToEx(P("fifo")), s); });
    EXPECT_EQ(fifo.code, 13);
}

TEST_F(WholeFileTest, SharedAndExclusiveLocks) {
    WriteText(P("f"), "data");
    // A flock lock belongs to the open file description, so the one held through fd conflicts with
    // the separate open made by ReadFile or WriteFile, even within one process.
    const int fd = ::open(P("f").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    stringEx s;

    ASSERT_EQ(::flock(fd, LOCK_SH), 0);
    CDir::ReadFile(ToEx(P("f")), s);
    EXPECT_EQ(ToStd(s), "data");
    EXPECT_EQ(CatchExp<sysfileExp>([&] { CDir::WriteFile(ToEx(P("f")), ToEx("new")); }).code, 4);

    // Locking the same descriptor again converts its shared lock to an exclusive one, which now
    // shuts out readers too. The read fails at once instead of waiting.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    EXPECT_EQ(CatchExp<sysfileExp>([&] { CDir::ReadFile(ToEx(P("f")), s); }).code, 4);
    // s held "data" from the read above, so being empty here means the failed read cleared it.
    EXPECT_TRUE(s.IsEmpty());

    ::close(fd);
    CDir::WriteFile(ToEx(P("f")), ToEx("new"));
    CDir::ReadFile(ToEx(P("f")), s);
    EXPECT_EQ(ToStd(s), "new");
}

TEST_F(WholeFileTest, MemberFormsResolveAgainstTheDirectory) {
    MakeDirs(P("d/e"));
    WriteText(P("d/e/x.txt"), "x");
    WriteText(P("d/y"), "y");
    WriteText(P("z"), "z");
    CDir e;
    e.Open(ToEx(P("d/e")));
    stringEx s;
    e.ReadFileAt(ToEx("x.txt"), s);
    EXPECT_EQ(ToStd(s), "x");
    e.ReadFileAt(ToEx("../y"), s);
    EXPECT_EQ(ToStd(s), "y");
    e.ReadFileAt(ToEx(P("z")), s);
    EXPECT_EQ(ToStd(s), "z");
    // This depends on SetUp having made the scratch directory the working directory.
    CDir().ReadFileAt(ToEx("z"), s); // an empty object: the working directory
    EXPECT_EQ(ToStd(s), "z");

    e.WriteFileAt(ToEx("w.txt"), ToEx("w"));
    EXPECT_EQ(*ReadText(P("d/e/w.txt")), "w");
    e.WriteFileAt(ToEx("w.txt"), ToEx("+"), false, true);
    EXPECT_EQ(*ReadText(P("d/e/w.txt")), "w+");
    // The member form reports an empty path with the message of the static form.
    EXPECT_EQ(CatchExp<dirExp>([&] { e.ReadFileAt(stringEx(), s); }).message, "CDir::ReadFile - read what ?");
}

TEST_F(WholeFileTest, WriteReplacesAppendsAndCreates) {
    const stringEx f = ToEx(P("f"));
    WriteText(P("f"), "hello world");
    CDir::WriteFile(f, ToEx("abc"));
    EXPECT_EQ(*ReadText(P("f")), "abc");
    CDir::WriteFile(f, ToEx("def"), true, true);
    EXPECT_EQ(*ReadText(P("f")), "abcdef");
    CDir::WriteFile(f, stringEx());
    EXPECT_EQ(*ReadText(P("f")), "");

    // A fixed umask makes the expected mode independent of the caller's: 0666 without 022 is 0644,
    // for a file created by replacing and by appending alike.
    const mode_t old = ::umask(022);
    CDir::WriteFile(ToEx(P("new1")), ToEx("1"));
    CDir::WriteFile(ToEx(P("new2")), ToEx("2"), true, true);
    ::umask(old);
    struct stat st;
    ASSERT_EQ(::stat(P("new1").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    ASSERT_EQ(::stat(P("new2").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(*ReadText(P("new2")), "2");

    // Bytes and wide units are written as they are in memory, without a terminator.
    const std::string raw = Pattern(777);
    CDir::WriteFile(ToEx(P("bytes")), byteEx(reinterpret_cast<const uint8*>(raw.data()), raw.size()), true);
    EXPECT_EQ(*ReadText(P("bytes")), raw);
    // The hex escape stops at x, which is no hex digit, so the literal has three units, and 3 * 4
    // = 12 bytes are expected in the file.
    const wstringEx wide(L"\x1F600xy");
    CDir::WriteFile(ToEx(P("wide")), wide);
    EXPECT_EQ(ReadText(P("wide"))->size(), 12u);
    wstringEx back;
    CDir::ReadFile(ToEx(P("wide")), back);
    EXPECT_TRUE(back == wide);

    EXPECT_EQ(CatchExp<dirExp>([] { CDir::WriteFile(stringEx(), ToEx("x")); }).message,
              "CDir::WriteFile - write what ?");
    MakeDirs(P("dir"));
    EXPECT_EQ(CatchExp<sysfileExp>([&] { CDir::WriteFile(ToEx(P("dir")), ToEx("x")); }).code, 4);
    // The exact list also proves that no temporary file was left behind and that the refused write
    // kept the directory.
    EXPECT_EQ(Names(), (std::vector<std::string>{"bytes", "dir", "f", "new1", "new2", "wide"}));
}

TEST_F(WholeFileTest, ReplacementKeepsModeAndWritesThroughLinks) {
    WriteText(P("f"), "old");
    // 0751 is not a mode a newly created file would get by default, so finding it afterwards shows
    // that it was carried over.
    ASSERT_EQ(::chmod(P("f").c_str(), 0751), 0);
    CDir::WriteFile(ToEx(P("f")), ToEx("new content"), true);
    struct stat st;
    ASSERT_EQ(::stat(P("f").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0751u);
    EXPECT_EQ(*ReadText(P("f")), "new content");

    // A link stays a link; the file it names gets the content.
    MakeDirs(P("real"));
    WriteText(P("real/target"), "old");
    ASSERT_EQ(::symlink("real/target", P("link").c_str()), 0);
    CDir::WriteFile(ToEx(P("link")), ToEx("through the link"));
    struct stat lst;
    // lstat looks at the link itself; stat would follow it and report the regular file even if the
    // link were intact.
    ASSERT_EQ(::lstat(P("link").c_str(), &lst), 0);
    EXPECT_TRUE(S_ISLNK(lst.st_mode));
    EXPECT_EQ(*ReadText(P("real/target")), "through the link");
    // Names does not descend into real, so this covers leftovers beside the link but not beside
    // its target.
    EXPECT_EQ(Names(), (std::vector<std::string>{"f", "link", "real"}));
}

TEST_F(WholeFileTest, FailedReplacementKeepsTheOldContent) {
    WriteText(P("f"), "the old content");
    const std::string big(64 * 1024, 'n');

    // A file size limit makes the write of the new content fail part way (root is bound by it too).
    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process; ignored, it lets the write return an error that becomes
    // the exception.
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays, so the saved value can be set again
    // without privileges.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // Both outcomes are stored and checked only after the limit is lifted, because it binds every
    // file the process writes, including redirected test output.
    const Caught e = CatchExp<sysfileExp>([&] { CDir::WriteFile(ToEx(P("f")), ToEx(big)); });
    const Caught appended =
        CatchExp<sysfileExp>([&] { CDir::WriteFile(ToEx(P("f")), ToEx(big), false, true); });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(e.code, 9);
    EXPECT_EQ(appended.code, 9);
    // The replacement failed before touching the file; the append wrote what the limit allowed.
    const std::string now = *ReadText(P("f"));
    EXPECT_EQ(now.substr(0, 15), "the old content");
    // The 15 old bytes plus the 4081 appended ones that still fitted make 4096.
    EXPECT_EQ(now.size(), 4096u);
    EXPECT_EQ(Names(), (std::vector<std::string>{"f"}));
}

TEST_F(WholeFileTest, ReadOnlyDirectoryKeepsTheOldContent) {
    if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not bind root; the size-limit test covers it";
    MakeDirs(P("ro"));
    WriteText(P("ro/f"), "old");
    // Neither the folder nor the file may be written (a writable file would be written in place).
    ASSERT_EQ(::chmod(P("ro/f").c_str(), 0444), 0);
    // The folder is closed last, since the file inside had to be created first. Without write
    // permission here no temporary file can be made beside the target.
    ASSERT_EQ(::chmod(P("ro").c_str(), 0555), 0);
    EXPECT_EQ(CatchExp<sysfileExp>([&] { CDir::WriteFile(ToEx(P("ro/f")), ToEx("new")); }).code, 4);
    EXPECT_EQ(*ReadText(P("ro/f")), "old");
}

TEST_F(WholeFileTest, NonRegularTargetsAreWrittenInPlace) {
    ASSERT_EQ(::mkfifo(P("fifo").c_str(), 0600), 0);
    // With O_NONBLOCK this open returns without waiting for a writer. Having a reader also means
    // that opening the FIFO for writing can succeed, so the refusal comes from a later step.
    const int reader = ::open(P("fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    // A pipe cannot be positioned: the replacement is refused, and the FIFO stays what it was.
    EXPECT_EQ(CatchExp<sysfileExp>([&] { CDir::WriteFile(ToEx(P("fifo")), ToEx("x")); }).code, 13);
    EXPECT_EQ(CatchExp<sysfileExp>([&] { CDir::WriteFile(ToEx(P("fifo")), ToEx("x"), false, true); }).code,
              13);
    char buf[8];
    // The result is 0 when no writer is left, or -1 when there is nothing to read yet; a single
    // written byte would make it positive.
    EXPECT_LE(::read(reader, buf, sizeof buf), 0); // nothing was written
    ::close(reader);
    struct stat st;
    // A replacement through a temporary file would have left a regular file under this name.
    ASSERT_EQ(::lstat(P("fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

} // namespace
