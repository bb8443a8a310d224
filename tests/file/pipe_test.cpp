// Pipes between threads and processes, reads with and without fill, the readable byte count, and
// SystemPoll's time-outs (also under a stream of signals).
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>

#include "file/pipe.h"
#include "file_test_util.h"
#include "support/catch_exp.h"
#include "support/strings.h"

using namespace Zorv;
using ZorvTest::ToEx;
using ZorvTest::ToStd;

namespace {

using Clock = std::chrono::steady_clock;
using ZorvTest::CatchExp;
using ZorvTest::MessageOf;
using ZorvTest::Raises;

int64_t MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

int Fd(const CSysFile& f) {
    return static_cast<int>(f.GetHandle());
}

bool CloseOnExec(int fd) {
    return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
}

void Pause(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

class Pipe : public ::testing::Test {
protected:
    void SetUp() override {
        std::setlocale(LC_ALL, "C");
        std::signal(SIGPIPE, SIG_IGN);
        CPipe::CreatePair(m_r, m_w);
    }
    // The ends' destructors may raise; a failing close here is a test failure anyway.
    ~Pipe() noexcept override {}
    CPipe m_r, m_w;
};

} // namespace

TEST_F(Pipe, PairCarriesBytesUntilEveryWriterCloses) {
    EXPECT_EQ(ToStd(m_r.GetFilePath()), "unnamed pipe for receiving");
    EXPECT_EQ(ToStd(m_w.GetFilePath()), "unnamed pipe for sending");
    EXPECT_TRUE(CloseOnExec(Fd(m_r)));
    EXPECT_TRUE(CloseOnExec(Fd(m_w)));
    CPipe dup = m_w.Duplicate();
    EXPECT_NE(Fd(dup), Fd(m_w));
    EXPECT_TRUE(CloseOnExec(Fd(dup)));
    EXPECT_EQ(ToStd(dup.GetFilePath()), "unnamed pipe for sending");
    CPipe copy = m_w;
    m_w.Write("abc", 3);
    dup.Write("de", 2);
    copy.Write("f", 1);
    m_w.Close();
    dup.Close();
    char buf[16];
    EXPECT_EQ(m_r.GetTotalBytesCouldBeReadNow(), 6);
    EXPECT_EQ(m_r.Read(buf, 4, false), 4u);
    EXPECT_EQ(std::string(buf, 4), "abcd");
    // A copy still holds the writing end: the rest arrives, then no end of file yet.
    EXPECT_EQ(m_r.Read(buf, sizeof buf, false), 2u);
    EXPECT_EQ(std::string(buf, 2), "ef");
    EXPECT_EQ(m_r.GetTotalBytesCouldBeReadNow(), 0);
    copy.Close();
    EXPECT_EQ(m_r.Read(buf, sizeof buf, false), 0u);
    EXPECT_EQ(m_r.Read(buf, sizeof buf, true), 0u);

    // A new pair replaces what the objects held, closing it.
    const int oldFd = Fd(m_r);
    CPipe::CreatePair(m_r, m_w);
    EXPECT_EQ(ToStd(m_r.GetFilePath()), "unnamed pipe for receiving");
    m_w.Write("x", 1);
    EXPECT_EQ(m_r.Read(buf, 1, true), 1u);
    if (oldFd != Fd(m_r) && oldFd != Fd(m_w)) {
        EXPECT_EQ(::fcntl(oldFd, F_GETFD), -1);
    }
}

TEST_F(Pipe, FillWaitsForTheCountOrTheEnd) {
    // Two writes of 5 with a pause between, then the writer closes: fill gets all ten.
    CPipe w1 = m_w;
    std::thread writer([&w = w1] {
        w.Write("01234", 5);
        Pause(30);
        w.Write("56789", 5);
        w.Close();
    });
    m_w.Close();
    char buf[16] = {};
    EXPECT_EQ(m_r.Read(buf, 16, true), 10u);
    EXPECT_EQ(std::string(buf, 10), "0123456789");
    writer.join();

    // Twenty waiting, eight asked for: eight taken, twelve left.
    CPipe r, w;
    CPipe::CreatePair(r, w);
    w.Write("abcdefghijklmnopqrst", 20);
    EXPECT_EQ(r.Read(buf, 8, true), 8u);
    EXPECT_EQ(std::string(buf, 8), "abcdefgh");
    EXPECT_EQ(r.GetTotalBytesCouldBeReadNow(), 12);

    // Without fill, one read returns what is there while the writer stays open.
    EXPECT_EQ(r.Read(buf, 16, false), 12u);
    w.Write("uv", 2);
    EXPECT_EQ(r.Read(buf, 16, false), 2u);
}

TEST_F(Pipe, Failures) {
    // Peeking is never supported; a sysfileExp handler receives pipe failures too.
    EXPECT_EQ(CatchExp<pipeExp>([&] { m_r.Peek(); }),
              Raises(FileErr::Peek, "CPipe::Peek - pipe peek is not support on this platform"));
    EXPECT_EQ(CatchExp<sysfileExp>([&] { m_w.Peek(); }),
              Raises(FileErr::Peek, "CPipe::Peek - pipe peek is not support on this platform"));
    // Reading the writing end: the file read's message and code, raised as a pipe failure.
    const std::string readFailure =
        "CSysFile::Read - failed reading file\n  file path  = unnamed pipe for sending\n"
        "  error code = 9\n  error desc = invalid file descriptor";
    char buf[4];
    for (bool fill : {false, true})
        EXPECT_EQ(CatchExp<pipeExp>([&] { m_w.Read(buf, 4, fill); }), Raises(FileErr::Read, readFailure));
    // A pipe end that is not open.
    CPipe closed;
    EXPECT_EQ(CatchExp<pipeExp>([&] { closed.Duplicate(); }),
              Raises(FileErr::Duplicate,
                     "CPipe::Duplicate - failed duplicate file descriptor\n  error code = 9\n"
                     "  error desc = invalid file descriptor"));
    EXPECT_EQ(CatchExp<pipeExp>([&] { closed.GetTotalBytesCouldBeReadNow(); }),
              Raises(FileErr::Poll, "CPipe::GetTotalBytesCouldBeReadNow - failed execute ioctl command\n"
                                    "  error number = 9\n  system desc  = Bad file descriptor"));
    // A read failure inside SystemPoll: a directory is always ready and never readable.
    FileTest::TempDir dir;
    CSysFile d;
    d.OpenRawPath(ToEx(dir.Path()), FILE_READ, 0, 0, 0, 0);
    EXPECT_EQ(
        CatchExp<pipeExp>([&] { SystemPoll(d, buf, 4, 100000, false); }),
        Raises(FileErr::Read, "CSysFile::Read - failed reading file\n  file path  = " + dir.Path() +
                                  "\n  error code = 21\n  error desc = the file refers to a directory"));
}

TEST_F(Pipe, FailuresOfTheSystemCalls) {
    // Without any descriptor left, the pair cannot be made and poll refuses its one entry.
    const pid_t pid = ::fork();
    if (pid == 0) {
        CPipe r, w;
        CPipe::CreatePair(r, w);
        const int rFd = Fd(r);
        // One exception built and caught while descriptors are still there: the sanitizer's first
        // type check of the exception classes needs to open files, which the child cannot below.
        try {
            throw pipeExp(stringEx::WrapLiteral("warm-up"), 0);
        } catch (const pipeExp& e) {
            if (e.GetCode() != 0 || MessageOf(e) != "warm-up") ::_exit(11);
        }
        const rlimit none{0, 0};
        if (::setrlimit(RLIMIT_NOFILE, &none) != 0) ::_exit(10);
        int result = 0;
        try {
            CPipe::CreatePair(r, w);
            result |= 1;
        } catch (const pipeExp& e) {
            if (e.GetCode() != FileErr::PipeCreate ||
                MessageOf(e) !=
                    "CPipe::CreatePair - failed create pipe pair\n  error code = 24\n"
                    "  error desc = the maximum file descriptors are currently open in the calling process")
                result |= 2;
        }
        if (Fd(r) != rFd || ToStd(r.GetFilePath()) != "unnamed pipe for receiving") result |= 4;
        try {
            char buf[4];
            SystemPoll(r, buf, 4, 1000, false);
            result |= 8;
        } catch (const pipeExp& e) {
            if (e.GetCode() != FileErr::Poll ||
                MessageOf(e) !=
                    "SystemPoll - failed polling on specified comm port\n  error number = 22\n"
                    "  system desc  = nfds is greater than OPEN_MAX, or at least one fd is not qualified")
                result |= 16;
        }
        ::_exit(result);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(Pipe, PollTimeOuts) {
    char buf[100];
    // Nothing arrives: 0 once the time-out has passed.
    auto start = Clock::now();
    EXPECT_EQ(SystemPoll(m_r, buf, 100, 300000, false), 0u);
    int64_t ms = MsSince(start);
    EXPECT_GE(ms, 280);
    EXPECT_LT(ms, 5000);

    // A time-out of 0 returns at once; a negative one waits for the data.
    EXPECT_EQ(SystemPoll(m_r, buf, 100, 0, false), 0u);
    {
        CPipe w2 = m_w;
        std::thread writer([&w = w2] {
            Pause(50);
            w.Write("late", 4);
        });
        EXPECT_EQ(SystemPoll(m_r, buf, 100, -1000000, false), 4u);
        EXPECT_EQ(std::string(buf, 4), "late");
        writer.join();
    }

    // Ten bytes at once and nothing more: ten, after the deadline.
    m_w.Write("0123456789", 10);
    start = Clock::now();
    EXPECT_EQ(SystemPoll(m_r, buf, 100, 200000, false), 10u);
    ms = MsSince(start);
    EXPECT_GE(ms, 150);
    EXPECT_LT(ms, 5000);

    // Read all: ninety more come later and fill the buffer; a full buffer returns at once.
    {
        CPipe w3 = m_w;
        std::thread writer([&w = w3] {
            w.Write("0123456789", 10);
            Pause(100);
            w.Write(std::string(90, 'x').data(), 90);
        });
        EXPECT_EQ(SystemPoll(m_r, buf, 100, 50000, true), 100u);
        EXPECT_EQ(std::string(buf + 90, 10), std::string(10, 'x'));
        writer.join();
    }
    // Read all while the writer closes early: what was received.
    CPipe w4 = m_w;
    std::thread writer([&w = w4] {
        w.Write("abc", 3);
        Pause(50);
        w.Write("de", 2);
        w.Close();
    });
    m_w.Close();
    EXPECT_EQ(SystemPoll(m_r, buf, 100, 1000000, true), 5u);
    EXPECT_EQ(std::string(buf, 5), "abcde");
    writer.join();
    // End of file: 0 at once, whatever the time-out.
    start = Clock::now();
    EXPECT_EQ(SystemPoll(m_r, buf, 100, 2000000, false), 0u);
    EXPECT_LT(MsSince(start), 1000);
}

namespace {
std::atomic<int> g_alarms{0};
// The timer stops itself after 1000 signals (3 s), so that a poll that restarted its full wait after
// every signal would still end, late.
void OnAlarm(int) {
    if (g_alarms.fetch_add(1, std::memory_order_relaxed) + 1 >= 1000) {
        const itimerval off = {};
        ::setitimer(ITIMER_REAL, &off, nullptr);
    }
}
} // namespace

TEST_F(Pipe, SignalsDoNotHoldThePollPastItsDeadline) {
    struct sigaction action = {}, previous = {};
    action.sa_handler = OnAlarm;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no restart: every signal interrupts poll
    ASSERT_EQ(::sigaction(SIGALRM, &action, &previous), 0);
    const itimerval every3ms = {{0, 3000}, {0, 3000}}, off = {};
    ASSERT_EQ(::setitimer(ITIMER_REAL, &every3ms, nullptr), 0);
    char buf[8];
    const auto start = Clock::now();
    const uint64_t got = SystemPoll(m_r, buf, sizeof buf, 300000, false);
    const int64_t ms = MsSince(start);
    ::setitimer(ITIMER_REAL, &off, nullptr);
    ::sigaction(SIGALRM, &previous, nullptr);
    EXPECT_EQ(got, 0u);
    EXPECT_GT(g_alarms.load(), 5);
    EXPECT_GE(ms, 250);
    EXPECT_LT(ms, 2000);
}

TEST_F(Pipe, ExecutedChildHoldsNoPipeEnd) {
    // The child's exec closes its copies: a second pipe tells the parent when that has happened.
    CPipe execR, execW;
    CPipe::CreatePair(execR, execW);
    struct stat ours = {};
    ASSERT_EQ(::fstat(Fd(m_w), &ours), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl("/bin/sleep", "sleep", "5", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    execW.Close();
    char buf[4];
    EXPECT_EQ(SystemPoll(execR, buf, 4, 5000000, false), 0u); // end of file: exec has happened

    // No descriptor of the child refers to our pipe.
    const std::string fdDir = "/proc/" + std::to_string(pid) + "/fd";
    const std::string ourPipe = "pipe:[" + std::to_string(ours.st_ino) + "]";
    DIR* d = ::opendir(fdDir.c_str());
    ASSERT_NE(d, nullptr);
    int seen = 0;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        char target[256] = {};
        const std::string link = fdDir + "/" + e->d_name;
        if (::readlink(link.c_str(), target, sizeof target - 1) > 0) {
            ++seen;
            EXPECT_NE(std::string(target), ourPipe) << link;
        }
    }
    ::closedir(d);
    EXPECT_GT(seen, 0);

    // So the reader sees the end as soon as our own writer closes.
    m_w.Close();
    const auto start = Clock::now();
    EXPECT_EQ(SystemPoll(m_r, buf, 4, 3000000, false), 0u);
    EXPECT_LT(MsSince(start), 2000);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}
