// The acquiring logic the two light locks (FAST_PCLOCK, FAST_LOCK) share: the wait semaphore made at the
// first wait, the timed acquire spent in sleep cycles, and the spinning acquire. Each lock brings its own
// attempt that never waits and its own acquire that waits without limit.
#pragma once
#include <atomic>
#include <cstdint>

#include "thread/sleep.h"

namespace Zorv {

class CSem;

namespace LightLock {

// The semaphore in slot, created by the first caller; a thread that loses the race to install its own
// deletes it and takes the installed one.
CSem* SemaphoreIn(std::atomic<CSem*>& slot);

inline void CpuRelax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// TryLock(ms) of a light lock: 0 tries once; 0x7FFFFFFF and above wait without limit; other values are
// spent in ceil(max(ms, 10) / 10) cycles of attempts (many when spinFlag says another processor can free
// the lock meanwhile, else one), each followed by a 10 ms sleep. No clock is read.
template <class TryOnce, class Lock>
bool TimedAcquire(std::uint32_t ms, const std::atomic<uint64_t>& spinFlag, TryOnce tryOnce, Lock lock) {
    constexpr std::uint32_t kUnlimitedFrom = 0x7FFFFFFF;
    constexpr std::uint32_t kCycleMs = 10;
    constexpr int kSpinAttempts = 1000;
    if (ms == 0) return tryOnce();
    if (ms >= kUnlimitedFrom) {
        lock();
        return true;
    }
    int64_t budget = ms < kCycleMs ? kCycleMs : ms;
    for (;;) {
        const int attempts = spinFlag.load(std::memory_order_relaxed) ? kSpinAttempts : 1;
        for (int i = 0; i < attempts; ++i)
            if (tryOnce()) return true;
        SleepMilliseconds(kCycleMs);
        budget -= kCycleMs;
        if (budget <= 0) return false;
    }
}

// SpinLock(spinCount) of a light lock: spinCount attempts (0: until acquired) before the waiting acquire,
// and no spinning at all for a negative count or when spinFlag says one processor.
template <class TryOnce, class Lock>
void SpinAcquire(std::int32_t spinCount, const std::atomic<uint64_t>& spinFlag, TryOnce tryOnce, Lock lock) {
    if (spinFlag.load(std::memory_order_relaxed) == 0 || spinCount < 0) {
        lock();
        return;
    }
    if (spinCount == 0) {
        while (!tryOnce())
            CpuRelax();
        return;
    }
    for (std::int32_t i = 0; i < spinCount; ++i) {
        if (tryOnce()) return;
        CpuRelax();
    }
    lock();
}

} // namespace LightLock

} // namespace Zorv
