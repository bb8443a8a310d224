// A bounded wait, for tests of threads and processes, for a condition that other threads bring about.
#pragma once

#include <chrono>
#include <thread>

namespace ZorvTest {

// Waits (bounded, about 5 s) until pred holds; the threads under test get there on their own.
template <class Pred> bool Eventually(Pred pred) {
    for (int i = 0; i < 5000; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return pred();
}

} // namespace ZorvTest
