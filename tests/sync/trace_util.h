// A forked child that the test traces, to stop it at the entry of a system function and kill it there
// (the state a process leaves behind when it dies at that point) or let it go on, without any hook in the
// code under test. x86-64 only: the breakpoint is the one-byte int3.
#pragma once

#include <dlfcn.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "shm_test_util.h"

namespace shmtest {

class TracedChild {
public:
    // body runs in the child, which ends with exit code 0 when body returns, 2 when it throws.
    explicit TracedChild(const std::function<void(TracedChild&)>& body) {
        int up[2];
        int down[2];
        if (pipe(up) != 0 || pipe(down) != 0) ADD_FAILURE() << "pipe";
        m_pid = fork();
        if (m_pid == 0) {
            ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
            close(up[0]);
            close(down[1]);
            m_out = up[1];
            m_in = down[0];
            try {
                body(*this);
            } catch (...) {
                _exit(2);
            }
            _exit(0);
        }
        close(up[1]);
        close(down[0]);
        m_in = up[0];
        m_out = down[1];
    }
    ~TracedChild() {
        if (m_pid > 0 && !m_ended) Kill();
        close(m_in);
        close(m_out);
    }
    TracedChild(const TracedChild&) = delete;
    TracedChild& operator=(const TracedChild&) = delete;

    pid_t Pid() const { return m_pid; }

    // Child: waits until the test has set its breakpoint.
    void Arm() { raise(SIGSTOP); }
    void Say(const std::string& line) { WriteLine(m_out, line); }
    std::string Hear(int ms = 10000) { return ReadLine(m_in, ms); }

    // Test: waits for Arm, sets a breakpoint at the entry of the function of that name and lets the
    // child run into it, the hit-th time it calls the function; true when the child stopped there.
    bool StopAt(const char* function, int hit = 1) {
        if (WaitStop() != SIGSTOP) return false;
        m_at = reinterpret_cast<long>(dlsym(RTLD_DEFAULT, function));
        errno = 0;
        m_saved = ptrace(PTRACE_PEEKTEXT, m_pid, m_at, nullptr);
        if (m_at == 0 || errno != 0) return false;
        for (int k = 1;; ++k) {
            if (ptrace(PTRACE_POKETEXT, m_pid, m_at, (m_saved & ~0xFFL) | 0xCC) != 0) return false;
            if (ptrace(PTRACE_CONT, m_pid, nullptr, nullptr) != 0) return false;
            if (WaitStop() != SIGTRAP) return false;
            user_regs_struct regs;
            if (ptrace(PTRACE_GETREGS, m_pid, nullptr, &regs) != 0 || long(regs.rip) != m_at + 1)
                return false;
            if (k == hit) return true;
            // Not yet: the function's first instruction runs as it is, then the breakpoint goes back.
            regs.rip = static_cast<unsigned long long>(m_at);
            if (ptrace(PTRACE_POKETEXT, m_pid, m_at, m_saved) != 0 ||
                ptrace(PTRACE_SETREGS, m_pid, nullptr, &regs) != 0 ||
                ptrace(PTRACE_SINGLESTEP, m_pid, nullptr, nullptr) != 0 || WaitStop() != SIGTRAP)
                return false;
        }
    }
    // Test: ends the child where it stands.
    void Kill() {
        kill(m_pid, SIGKILL);
        int status;
        waitpid(m_pid, &status, 0);
        m_ended = true;
    }
    // Test: takes the breakpoint out and lets the stopped child go on, no longer traced.
    bool Resume() {
        user_regs_struct regs;
        if (ptrace(PTRACE_GETREGS, m_pid, nullptr, &regs) != 0) return false;
        regs.rip = static_cast<unsigned long long>(m_at);
        return ptrace(PTRACE_POKETEXT, m_pid, m_at, m_saved) == 0 &&
               ptrace(PTRACE_SETREGS, m_pid, nullptr, &regs) == 0 &&
               ptrace(PTRACE_DETACH, m_pid, nullptr, nullptr) == 0;
    }
    // Test: true when the child ended with exit code 0 within 10 s (else it is killed).
    bool EndedWell() {
        int status = 0;
        for (int waited = 0; waited < 10000; ++waited) {
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_ended = true;
                return WIFEXITED(status) && WEXITSTATUS(status) == 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        Kill();
        return false;
    }

private:
    // The signal that stopped the child within 10 s, or 0.
    int WaitStop() {
        int status = 0;
        for (int waited = 0; waited < 10000; ++waited) {
            const pid_t r = waitpid(m_pid, &status, WNOHANG);
            if (r == m_pid) return WIFSTOPPED(status) ? WSTOPSIG(status) : 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return 0;
    }

    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    bool m_ended = false;
    long m_at = 0;
    long m_saved = 0;
};

} // namespace shmtest
