// Small helpers shared by the lock and semaphore tests: elapsed time, bounded waiting for another
// thread's progress and a scoped setting of a light lock's spin flag.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "error/zrExp.h"
#include "support/catch_exp.h"
#include "support/wait.h"

namespace testutil {

inline long long ElapsedMs(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since)
        .count();
}

using ZorvTest::Eventually;
using ZorvTest::MessageOf;

// Sets a multi-processor flag of the light locks for one test and restores it.
class ScopedSpinFlag {
public:
    ScopedSpinFlag(std::atomic<uint64_t>& flag, uint64_t value) : m_flag(flag), m_saved(flag.load()) {
        flag.store(value);
    }
    ~ScopedSpinFlag() { m_flag.store(m_saved); }
    ScopedSpinFlag(const ScopedSpinFlag&) = delete;
    ScopedSpinFlag& operator=(const ScopedSpinFlag&) = delete;

private:
    std::atomic<uint64_t>& m_flag;
    uint64_t m_saved;
};

} // namespace testutil
