// The light locks unit.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
#include "time/clock.h"
// clang-format on

#include "sync/fast_lock.h"

#include "error/sysinfo.h"
#include "error/throw_spec.h"
#include "error/unwinding.h"
#include "error/zrExp.h"
#include "sync/light_lock_wait.h"
#include "sync/sem.h"
#include "thread/cancel_guard.h"

namespace Zorv {

std::atomic<uint64_t> FastPcLockSpinFlag{0};
std::atomic<uint64_t> FastLockSpinFlag{0};

namespace {

// Spinning is worth it only when another processor can free the lock meanwhile.
struct SpinFlagsInit {
    SpinFlagsInit() {
        const uint64_t mp = GetSystemInfo().multiProcessor ? 1 : 0;
        FastPcLockSpinFlag.store(mp);
        FastLockSpinFlag.store(mp);
    }
} g_spinFlagsInit;

} // namespace

FAST_PCLOCK::~FAST_PCLOCK() noexcept(false) {
    // The memory goes even when the semaphore's destruction raises.
    ThrowOnly<syncExp>([&] { delete m_sem.load(); });
}

CSem* LightLock::SemaphoreIn(std::atomic<CSem*>& slot) {
    if (CSem* sem = slot.load()) return sem;
    CSem* fresh = new CSem(0, 1);
    CSem* installed = nullptr;
    if (slot.compare_exchange_strong(installed, fresh)) return fresh;
    delete fresh;
    return installed;
}

CSem* FAST_PCLOCK::GetSemaphore() {
    return ThrowOnly<syncExp>([&] { return LightLock::SemaphoreIn(m_sem); });
}

void FAST_PCLOCK::Lock() {
    ThrowOnly<syncExp>([&] {
        const pthread_t self = pthread_self();
        if (m_count.fetch_add(1) == -1) {
            m_owner.store(self, std::memory_order_relaxed);
            m_recursion = 1;
            return;
        }
        if (m_owner.load(std::memory_order_relaxed) == self) {
            ++m_recursion;
            return;
        }
        // Our addition stays counted even if the wait fails: taking it back could leave the holder's post
        // for us in the semaphore while the count says free, and a later waiter would then enter beside a
        // new holder. Left counted, the next thread to wait consumes that post instead, so exclusion holds.
        // For the same reason a cancellation request is not acted on during this wait.
        {
            CancelDisabled noCancel;
            GetSemaphore()->P();
        }
        m_owner.store(self, std::memory_order_relaxed);
        m_recursion = 1;
    });
}

bool FAST_PCLOCK::TryOnce(pthread_t self) {
    int64_t expected = -1;
    if (m_count.compare_exchange_strong(expected, 0)) {
        m_owner.store(self, std::memory_order_relaxed);
        m_recursion = 1;
        return true;
    }
    if (m_owner.load(std::memory_order_relaxed) == self) {
        m_count.fetch_add(1);
        ++m_recursion;
        return true;
    }
    return false;
}

bool FAST_PCLOCK::TryLock(std::uint32_t ms) {
    return ThrowOnly<syncExp>([&] {
        const pthread_t self = pthread_self();
        return LightLock::TimedAcquire(
            ms, FastPcLockSpinFlag, [&] { return TryOnce(self); }, [&] { Lock(); });
    });
}

void FAST_PCLOCK::SpinLock(std::int32_t spinCount) {
    ThrowOnly<syncExp>([&] {
        const pthread_t self = pthread_self();
        LightLock::SpinAcquire(
            spinCount, FastPcLockSpinFlag, [&] { return TryOnce(self); }, [&] { Lock(); });
    });
}

void FAST_PCLOCK::Unlock() {
    ThrowOnly<syncExp>([&] {
        if (--m_recursion > 0) {
            m_count.fetch_sub(1);
            return;
        }
        m_recursion = 0;
        m_owner.store(0, std::memory_order_relaxed);
        if (m_count.fetch_sub(1) - 1 >= 0) GetSemaphore()->V(1);
    });
}

CFastLockGuard::CFastLockGuard(FAST_PCLOCK& lock) : m_lock(&lock), m_held(true) {
    ThrowOnly<syncExp>([&] { lock.Lock(); });
}

CFastLockGuard::CFastLockGuard(FAST_PCLOCK& lock, std::uint32_t ms) : m_lock(&lock), m_held(false) {
    ThrowOnly<syncExp>([&] { m_held = lock.TryLock(ms); });
}

void CFastLockGuard::Unlock() {
    ThrowOnly<syncExp>([&] {
        if (!m_held) return;
        m_held = false;
        m_lock->Unlock();
    });
}

CFastLockGuard::~CFastLockGuard() noexcept(false) {
    ThrowOnly<syncExp>([&] {
        if (m_held) ReleaseInDestructor([&] { m_lock->Unlock(); });
    });
}

} // namespace Zorv
