// Helpers for tests of threads and processes: a bounded wait for a condition that other threads
// bring about, and an exception's message as a std::string for comparisons.
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include "error/zrExp.h"

namespace ZorvTest {

// Waits (bounded, about 5 s) until pred holds; the threads under test get there on their own.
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

} // namespace ZorvTest
