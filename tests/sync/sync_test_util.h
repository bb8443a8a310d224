// Small helpers shared by the lock and semaphore tests: elapsed time, bounded waiting for another
// thread's progress, the text of a library exception, and a scoped setting of a light lock's spin flag.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "error/zrExp.h"

namespace testutil {

inline long long ElapsedMs(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since)
        .count();
}

// Waits (bounded) until pred holds; the threads under test get there on their own.
template <class Pred> bool Eventually(Pred pred) {
    for (int i = 0; i < 5000; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return pred();
}

inline std::string Text(const Zorv::zrExp& e) {
    return std::string(e.GetMessage().CStr(), e.GetMessage().Length());
}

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
