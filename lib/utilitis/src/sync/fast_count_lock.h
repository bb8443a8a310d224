// FAST_LOCK: the light non-recursive lock that records no owner, so any thread may give it back (the
// reader/writer locks use it as the token that the first reader takes and the last reader, on whatever
// thread, returns). An atomic count for the uncontended path, and a CSem created at the first wait.
#pragma once
#include <atomic>
#include <cstdint>

namespace Zorv {

class CSem;

class FAST_LOCK {
public:
    constexpr FAST_LOCK() noexcept = default;
    // Destroys the wait semaphore, if one was created; raises only when no other exception is in flight.
    ~FAST_LOCK() noexcept(false);
    FAST_LOCK(const FAST_LOCK&) = delete;
    FAST_LOCK& operator=(const FAST_LOCK&) = delete;

    // Takes the lock, waiting without limit. Not recursive.
    void Lock();
    // 0 tries once; 0x7FFFFFFF and above wait without limit; other values are spent in
    // ceil(max(ms, 10) / 10) cycles of attempts, each followed by a 10 ms sleep. No clock is read.
    bool TryLock(std::uint32_t ms);
    // Takes the lock, spinning first on a multi-processor machine: spinCount reads of the count (0: spin
    // until taken) before waiting on the semaphore. A negative count does not spin.
    void SpinLock(std::int32_t spinCount);
    // Gives the lock back and wakes one waiter, from any thread.
    void Unlock();
    // The wait semaphore, created on first use.
    CSem* GetSemaphore();

    // -1 when free (below -1: that many more takes succeed), 0 taken, c > 0 taken with c waiters.
    int64_t LockCount() const { return m_count.load(); }
    bool HasSemaphore() const { return m_sem.load() != nullptr; }

private:
    // One read of the count and, when it is negative, one compare-and-swap to take it.
    bool TryOnce();

    std::atomic<int64_t> m_count{-1};
    std::atomic<CSem*> m_sem{nullptr};
};

} // namespace Zorv
