// Helpers of the process-shared object tests: unique names with clean-up and a last check that nothing
// is left under /dev/shm, and forked children that talk with the test through pipes. Every child ends
// after at most 20 s (alarm); the test waits for it with a limit and kills it on overrun.
#pragma once

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "error/zrExp.h"
#include "support/catch_exp.h"
#include "support/wait.h"

namespace shmtest {

// Entries under /dev/shm (segments, and "sem." entries of named semaphores) that contain text.
inline std::vector<std::string> ShmEntriesWith(const std::string& text) {
    std::vector<std::string> found;
    if (DIR* d = opendir("/dev/shm")) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.find(text) != std::string::npos) found.push_back(name);
        }
        closedir(d);
    }
    return found;
}

// Names of one test: a test prefix, the pid and a counter. At its end it checks that the library left no
// entry with the prefix under /dev/shm, then removes whatever is there.
class Names {
public:
    Names() : m_prefix("zrtest_" + std::to_string(getpid()) + "_") {}
    ~Names() {
        const auto left = ShmEntriesWith(m_prefix);
        EXPECT_TRUE(left.empty()) << left.size() << " entries left, first: " << (left.empty() ? "" : left[0]);
        for (const auto& e : left)
            unlink(("/dev/shm/" + e).c_str());
    }
    Names(const Names&) = delete;
    Names& operator=(const Names&) = delete;

    std::string Next() { return m_prefix + std::to_string(m_count++); }
    bool Exists(const std::string& name) const {
        return access(("/dev/shm/" + (name[0] == '/' ? name.substr(1) : name)).c_str(), F_OK) == 0;
    }

private:
    std::string m_prefix;
    int m_count = 0;
};

// Reads one line (without its '\n') from fd within ms; empty when nothing complete came.
inline std::string ReadLine(int fd, int ms) {
    std::string line;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())
                .count();
        if (left <= 0) return std::string();
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        char c;
        if (read(fd, &c, 1) != 1) return std::string();
        if (c == '\n') return line;
        line.push_back(c);
    }
}

inline void WriteLine(int fd, const std::string& line) {
    const std::string text = line + "\n";
    (void)!write(fd, text.data(), text.size());
}

// A forked child running body; it and the test exchange lines.
class Child {
public:
    explicit Child(const std::function<void(Child&)>& body) {
        int up[2];
        int down[2];
        if (pipe(up) != 0 || pipe(down) != 0) ADD_FAILURE() << "pipe";
        m_pid = fork();
        if (m_pid == 0) {
            alarm(20);
            close(up[0]);
            close(down[1]);
            m_out = up[1];
            m_in = down[0];
            try {
                body(*this);
            } catch (...) {
                Say("exception");
                _exit(2);
            }
            _exit(0);
        }
        close(up[1]);
        close(down[0]);
        m_in = up[0];
        m_out = down[1];
    }
    ~Child() {
        if (m_pid > 0 && !m_waited) Wait(20000);
        close(m_in);
        close(m_out);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Either side: send a line to the other, or read one from it within ms.
    void Say(const std::string& line) { WriteLine(m_out, line); }
    std::string Hear(int ms = 10000) { return ReadLine(m_in, ms); }

    // The test's side: the child's wait status, or -1 when it had to be killed after ms.
    int Wait(int ms = 10000) {
        m_waited = true;
        int status = 0;
        for (int waited = 0; waited < ms; ++waited) {
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) return status;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        kill(m_pid, SIGKILL);
        waitpid(m_pid, &status, 0);
        return -1;
    }
    // True when the child ended with exit code 0 in time.
    bool EndedWell(int ms = 10000) {
        const int status = Wait(ms);
        return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    bool m_waited = false;
};

using ZorvTest::MessageOf;

} // namespace shmtest
