// The light counting lock.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
#include "time/clock.h"
// clang-format on

#include "sync/fast_count_lock.h"

#include "error/throw_spec.h"
#include "error/zrExp.h"
#include "sync/fast_lock.h"
#include "sync/light_lock_wait.h"
#include "sync/sem.h"
#include "thread/cancel_guard.h"

namespace Zorv {

FAST_LOCK::~FAST_LOCK() noexcept(false) {
    // The memory goes even when the semaphore's destruction raises.
    ThrowOnly<semExp>([&] { delete m_sem.load(); });
}

CSem* FAST_LOCK::GetSemaphore() {
    return ThrowOnly<semExp>([&] { return LightLock::SemaphoreIn(m_sem); });
}

void FAST_LOCK::Lock() {
    ThrowOnly<semExp>([&] {
        if (m_count.fetch_add(1) + 1 <= 0) return;
        // As in FAST_PCLOCK, the addition stays counted if the wait fails, so a post meant for this
        // thread is consumed by the next one to wait and never lets two threads in. The wait is not
        // cancellable for the same reason.
        CancelDisabled noCancel;
        GetSemaphore()->P();
    });
}

void FAST_LOCK::Unlock() {
    ThrowOnly<semExp>([&] {
        if (m_count.fetch_sub(1) - 1 >= 0) GetSemaphore()->V(1);
    });
}

bool FAST_LOCK::TryOnce() {
    // Reading first keeps a taken lock free of writes while it is polled.
    int64_t seen = m_count.load();
    return seen < 0 && m_count.compare_exchange_strong(seen, seen + 1);
}

bool FAST_LOCK::TryLock(std::uint32_t ms) {
    return ThrowOnly<semExp>([&] {
        return LightLock::TimedAcquire(
            ms, FastLockSpinFlag, [&] { return TryOnce(); }, [&] { Lock(); });
    });
}

void FAST_LOCK::SpinLock(std::int32_t spinCount) {
    ThrowOnly<semExp>([&] {
        LightLock::SpinAcquire(
            spinCount, FastLockSpinFlag, [&] { return TryOnce(); }, [&] { Lock(); });
    });
}

} // namespace Zorv
