// FAST_PCLOCK: the light recursive lock for the threads of one process. An uncontended acquire or release
// is one atomic addition; a CSem to sleep on is created only when a thread first has to wait.
// CFastLockGuard holds one for the lifetime of a block.
#pragma once
#include <pthread.h>

#include <atomic>
#include <cstdint>

namespace Zorv {

class CSem;

// 1 when the machine has more than one processor: the light locks spin only then. Set by the lock
// module's static initialisation; 0 (no spinning) before it.
extern std::atomic<uint64_t> FastPcLockSpinFlag;
extern std::atomic<uint64_t> FastLockSpinFlag;

class FAST_PCLOCK {
public:
    constexpr FAST_PCLOCK() noexcept = default;
    // Destroys the wait semaphore, if one was created; raises only when no other exception is in flight.
    ~FAST_PCLOCK() noexcept(false);
    FAST_PCLOCK(const FAST_PCLOCK&) = delete;
    FAST_PCLOCK& operator=(const FAST_PCLOCK&) = delete;

    // Acquires, waiting without limit; the holder may acquire again.
    void Lock();
    // 0 tries once; 0x7FFFFFFF and above wait without limit; other values are spent in
    // ceil(max(ms, 10) / 10) cycles of attempts, each followed by a 10 ms sleep. No clock is read.
    bool TryLock(std::uint32_t ms);
    // Acquires, spinning first on a multi-processor machine: spinCount attempts (0: spin until acquired)
    // before waiting on the semaphore. A negative count does not spin.
    void SpinLock(std::int32_t spinCount);
    // Gives up one level; the last one frees the lock and wakes one waiter. The caller must hold the lock.
    void Unlock();
    // The wait semaphore, created on first use.
    CSem* GetSemaphore();

    // State for diagnostics: -1 when free, else depth plus waiters minus 1.
    int64_t LockCount() const { return m_count.load(); }
    int64_t RecursionCount() const { return m_recursion; }
    pthread_t Owner() const { return m_owner.load(std::memory_order_relaxed); }
    bool HasSemaphore() const { return m_sem.load() != nullptr; }

private:
    // One attempt that never waits: take a free lock nobody waits for, or deepen one's own.
    bool TryOnce(pthread_t self);

    std::atomic<int64_t> m_count{-1};
    int64_t m_recursion = 0;
    // Written by the holder; other threads only compare it with their own handle.
    std::atomic<pthread_t> m_owner{0};
    std::atomic<CSem*> m_sem{nullptr};
};

class CFastLockGuard {
public:
    // Holds the lock until the end of the guard.
    explicit CFastLockGuard(FAST_PCLOCK& lock);
    // Holds the lock when FAST_PCLOCK::TryLock(ms) succeeds; Held() tells.
    CFastLockGuard(FAST_PCLOCK& lock, std::uint32_t ms);
    // Releases when still held; raises only when no other exception is in flight.
    ~CFastLockGuard() noexcept(false);
    CFastLockGuard(const CFastLockGuard&) = delete;
    CFastLockGuard& operator=(const CFastLockGuard&) = delete;

    // Releases early; the end of the guard then releases nothing.
    void Unlock();
    bool Held() const { return m_held; }

private:
    FAST_PCLOCK* m_lock;
    bool m_held;
};

} // namespace Zorv
