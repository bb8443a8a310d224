// Helpers of the registry tests: byte vectors as plain numbers, a bounded wait for a child process.
#pragma once

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "registry/fake_registry.h"

namespace regtest {

inline std::vector<unsigned> Bytes(const Zorv::byteEx& b) {
    return std::vector<unsigned>(b.Data(), b.Data() + b.Length());
}

// Waits for a child with a limit; kills it when the limit passes. The exit status, or -1.
inline int WaitChild(pid_t pid, int seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace regtest
