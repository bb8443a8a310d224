// Helpers of the thread tests: a worker body that loops on CheckSuspend and short sleeps, bounded
// waiting for another thread's progress, and running a case in a forked child.
#pragma once

#include <pthread.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>

#include "error/zrExp.h"
#include "support/catch_exp.h"
#include "support/wait.h"
#include "thread/sleep.h"
#include "thread/thread.h"

namespace threadtest {

using ZorvTest::Eventually;
using ZorvTest::MessageOf;

inline int KernelId() {
    return static_cast<int>(syscall(SYS_gettid));
}

// Counts its rounds; each round polls CheckSuspend and sleeps 1 ms (a cancellation point). Ends with
// 42 on a stop request unless told to ignore it. Tells when it has been destroyed.
class Worker : public Zorv::TThread {
public:
    explicit Worker(std::atomic<bool>* destroyed = nullptr) : m_destroyed(destroyed) {}
    ~Worker() override {
        EndThread();
        if (m_destroyed != nullptr) *m_destroyed = true;
    }

    int Run() override {
        tid = KernelId();
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            size_t size = 0;
            pthread_attr_getguardsize(&attr, &size);
            guardSize = static_cast<long>(size);
            pthread_attr_destroy(&attr);
        }
        started = true;
        for (;;) {
            ++rounds;
            if (CheckSuspend() && honourStop.load()) return 42;
            Zorv::SleepMilliseconds(1);
        }
    }

    // Waits until the body has made n more rounds than now.
    bool Advances(int n = 3) {
        const int from = rounds.load();
        return Eventually([&] { return rounds.load() >= from + n; });
    }

    std::atomic<int> rounds{0};
    std::atomic<bool> started{false};
    std::atomic<bool> honourStop{true};
    std::atomic<int> tid{0};
    std::atomic<long> guardSize{-1};

private:
    std::atomic<bool>* m_destroyed;
};

// Runs body in a forked child that ends after at most 10 s (alarm); returns the child's wait status, or
// -1 when it had to be killed after 20 s.
inline int RunInChild(const std::function<void()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(10);
        body();
        _exit(0);
    }
    int status = 0;
    for (int i = 0; i < 2000; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

} // namespace threadtest
