// Time stamps against Python's datetime under several zones; many processes and threads appending
// to one file; a forked child and the global log.
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "log/global_log.h"
#include "log/signal_line.h"
#include "log_support.h"
#include "time/time_zone.h"

namespace {

using namespace Zorv;

// Runs a command and returns its standard output.
std::string Capture(const std::string& command) {
    // An empty result stands for failure too: a failed popen returns it directly, and the exit
    // status from pclose is dropped, so callers must check for empty output.
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buf[256];
    while (fgets(buf, sizeof buf, pipe) != nullptr)
        out += buf;
    pclose(pipe);
    return out;
}

// Sets TZ for the scope and puts the old value back.
class ScopedTz {
public:
    explicit ScopedTz(const char* tz) {
        // The value is copied because the setenv below may invalidate the pointer from getenv.
        if (const char* old = getenv("TZ")) m_old = old, m_had = true;
        setenv("TZ", tz, 1);
        tzset();
        RefreshLocalTimeZone(); // the time module keeps the zone it read last
    }
    ~ScopedTz() {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string m_old;
    // Keeps an unset TZ apart from one set to the empty text, which m_old alone could not do.
    bool m_had = false;
};

TEST(Stamp, AgreesWithPythonInSeveralZones) {
    // Zones whose offset does not change over the years tested (the stamp uses the zone's offset now).
    const char* zones[] = {"UTC0", "Asia/Shanghai", "Asia/Kolkata", "<-0330>3:30", "<+0545>-5:45", "<-10>10"};
    // Microseconds since the epoch. The fractions 000001 and 000123 need leading zeros, and 999999
    // must not round up into the next second.
    const int64_t times[] = {1236405909000123LL, 1719792000999999LL, 0LL, 1700000000500000LL,
                             951782400000001LL};
    for (const char* zone : zones) {
        for (int64_t t : times) {
            std::string ours;
            {
                // The zone must be in force while the stamp is formatted. Python gets its zone
                // from its own command line, so this scope can end first.
                ScopedTz tz(zone);
                ours = detail::log::FormatStamp(CTime(t)).CStr();
            }
            // Seconds and microseconds are split with integer arithmetic, so no float can lose
            // digits: 1236405909000123 gives 1236405909 s plus 123 us.
            const std::string script = "import datetime,time; t=" + std::to_string(t) +
                                       "; d=datetime.datetime.fromtimestamp(t//1000000).astimezone()"
                                       "+datetime.timedelta(microseconds=t%1000000); "
                                       "print(d.strftime('%Y-%m-%d %H:%M:%S.%f UTC%z'), end='')";
            // The single quotes keep the shell from reading the angle brackets in a zone such as
            // <-0330>3:30 as redirections.
            const std::string python =
                Capture("TZ='" + std::string(zone) + "' python3 -c \"" + script + "\"");
            ASSERT_FALSE(python.empty()) << "python3 did not answer";
            EXPECT_EQ(ours, python) << zone << " " << t;
        }
    }
}

TEST(Stamp, SignalPathLineHasTheFileLoggersShape) {
    ScopedTz tz("Asia/Kolkata");
    // Has to follow the change of TZ, since the +0530 checked below depends on the zone read here.
    detail::log::RefreshSignalZone();
    char line[128];
    const std::size_t length = detail::log::BuildSignalLine(line, sizeof line, "mod", "went wrong");
    const std::string text(line, length);
    EXPECT_EQ(ZorvTest::MaskStamps(text), "[STAMP][Fatal]   (mod) went wrong\n");
    // Looks at the unmasked text, because masking replaces the whole stamp, offset included.
    EXPECT_NE(text.find(" UTC+0530]"), std::string::npos) << text;
    // Cut to the buffer, the line still ends with LF.
    const std::size_t cut = detail::log::BuildSignalLine(line, 20, "mod", "went wrong");
    // With a size of 20 the length is 19, so the LF is at index 18.
    EXPECT_EQ(cut, 19u);
    EXPECT_EQ(line[18], '\n');
}

TEST(Append, ProcessesAndThreadsNeverInterleaveLines) {
    ZorvTest::ScopedTempDir dir("log_append");
    const std::string path = dir / "shared.log";
    constexpr int kProcesses = 4;
    constexpr int kThreads = 4;
    constexpr int kRecords = 10000;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int status = 0;
            try {
                CLog log(0, 256);
                // Each child opens the file after the fork, so the processes share the file itself
                // and not one inherited descriptor.
                log.PushLogger(ILoggerHandle(new CFileLogger<CSysFile>(ZorvTest::OpenForAppend(path))));
                std::vector<std::thread> threads;
                for (int t = 0; t < kThreads; ++t)
                    threads.emplace_back([&log, p, t] {
                        for (int i = 0; i < kRecords; ++i)
                            log.Info("util.test", "p%d t%d r%d %s", p, t, i, "payload payload payload");
                    });
                // The threads use log by reference, so they must end before it goes out of scope
                // with the try block.
                for (std::thread& thread : threads)
                    thread.join();
            } catch (...) {
                status = 1;
            }
            // Leaves without returning into the test runner or running the destructor of the
            // inherited dir, which belongs to the parent.
            _exit(status);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = -1;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::string text = ZorvTest::ReadAll(path);
    // next[p][t] is the record number expected from that thread; a lost, repeated or reordered
    // record breaks the match.
    std::vector<std::vector<int>> next(kProcesses, std::vector<int>(kThreads, 0));
    int lines = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        ASSERT_NE(end, std::string::npos) << "a torn last line";
        const std::string line = ZorvTest::MaskStamps(text.substr(at, end - at));
        int p = -1, t = -1, i = -1;
        char tail[64] = {};
        // A result of 4 means that all three numbers and the tail were read. The width 63 leaves
        // room for the NUL in tail, and a blank in the format matches any run of white space.
        ASSERT_EQ(
            std::sscanf(line.c_str(), "[STAMP][Info]    (util.test) p%d t%d r%d %63[^\n]", &p, &t, &i, tail),
            4)
            << line;
        ASSERT_STREQ(tail, "payload payload payload") << line;
        // Must come before p and t are used as indexes.
        ASSERT_TRUE(p >= 0 && p < kProcesses && t >= 0 && t < kThreads) << line;
        // Each writer's records arrive whole and in its own order.
        ASSERT_EQ(i, next[p][t]) << line;
        ++next[p][t];
        ++lines;
        at = end + 1;
    }
    // Records missing from a writer's end leave no gap in the numbering; only the total of 4 * 4 *
    // 10000 = 160000 shows them.
    EXPECT_EQ(lines, kProcesses * kThreads * kRecords);
}

TEST(Fork, ChildWritesThroughAThreadModeGlobalLogSynchronously) {
    ZorvTest::ScopedTempDir dir("log_fork");
    const std::string path = dir / "fork.log";
    CLogHandle log(new CLog(0, 256));
    log->PushLogger(ILoggerHandle(new CFileLogger<CSysFile>(ZorvTest::OpenForAppend(path))));
    log->PushLogger(ILoggerHandle(new ZorvTest::RecordingLogger));
    ASSERT_TRUE(log->EnableThread(true, 4));
    ZorvTest::ScopedGlobalLog scope(log);
    // Another thread keeps writing while the process forks: the child must not find the global log
    // lock held, and its records are written without the parent's logging thread.
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        while (!stop.load())
            LogInfo("parent", "busy");
    });
    std::vector<pid_t> children;
    for (int n = 0; n < 5; ++n) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // SIGALRM kills a hung child, so WIFEXITED is false in the parent and the test fails.
            alarm(10); // a hang ends the child instead of the test
            LogNote("child", "record %d", n);
            LogFlush();
            // Returning instead would destroy the child's copy of writer while it is still
            // joinable, which calls std::terminate.
            _exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = -1;
        // A failed EXPECT carries on, so the writer is still stopped and joined below.
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    // Comes after all the forks, so that the writer is logging during each of them.
    stop.store(true);
    writer.join();
    LogFlush();
    const std::string text = ZorvTest::ReadAll(path);
    // The closing LF makes this match a whole record; the order among the children does not
    // matter.
    for (int n = 0; n < 5; ++n)
        EXPECT_NE(text.find("][Note]    (child) record " + std::to_string(n) + "\n"), std::string::npos) << n;
}

} // namespace
