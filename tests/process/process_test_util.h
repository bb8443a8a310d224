// Helpers of the process tests: children that the test forks and reaps itself and figures read
// straight from /proc.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "error/zrExp.h"
#include "support/catch_exp.h"
#include "support/wait.h"

namespace proctest {

using ZorvTest::MessageOf;

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Field n (1-based, as proc(5) counts) of /proc/<pid>/stat; the name in parentheses may hold blanks.
inline std::string StatField(int pid, int n) {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return "";
    if (n == 2) return stat.substr(stat.find('('), close + 1 - stat.find('('));
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    for (int i = 3; i <= n && (rest >> field); ++i) {
    }
    return field;
}

// Polls waitpid(WNOHANG) for at most limitMs; the status, or -1 when the child did not end in time.
inline int WaitPidFor(pid_t pid, int limitMs = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return status;
        if (r == -1 || std::chrono::steady_clock::now() > end) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Polls cond for at most limitMs.
template <class F> bool Eventually(F cond, int limitMs = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A child that the test forks itself and reaps itself: it sleeps until killed, or exits at once with
// exitCode when that is not negative. The destructor kills and reaps what is left.
class ForkedChild {
public:
    explicit ForkedChild(int exitCode = -1) {
        m_pid = fork();
        if (m_pid == 0) {
            if (exitCode >= 0) _exit(exitCode);
            for (;;)
                pause();
        }
    }
    ~ForkedChild() {
        if (m_pid > 0 && !m_reaped) {
            kill(m_pid, SIGKILL);
            WaitPidFor(m_pid);
        }
    }
    ForkedChild(const ForkedChild&) = delete;
    ForkedChild& operator=(const ForkedChild&) = delete;

    pid_t Pid() const { return m_pid; }
    // Reaps the child (within a limit) and returns its wait status.
    int Reap(int limitMs = 5000) {
        const int status = WaitPidFor(m_pid, limitMs);
        if (status != -1) m_reaped = true;
        return status;
    }
    // True while the child is a zombie (ended, not reaped).
    bool IsZombie() const { return StatField(m_pid, 3) == "Z"; }

private:
    pid_t m_pid = -1;
    bool m_reaped = false;
};

// A pid that names no process: a child that has been reaped.
inline pid_t VanishedPid() {
    ForkedChild gone(0);
    const pid_t pid = gone.Pid();
    gone.Reap();
    return pid;
}

} // namespace proctest
