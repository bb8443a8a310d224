// The light counting lock.
#include "error/startup.h"
#include "time/clock.h"

#include "sync/fast_count_lock.h"
#include "error/throw_spec.h"
#include "error/zrExp.h"
#include "sync/fast_lock.h"
#include "sync/sem.h"
#include "thread/sleep.h"

namespace Zorv {

namespace {

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

constexpr std::uint32_t kUnlimitedFrom = 0x7FFFFFFF;
constexpr std::uint32_t kCycleMs = 10;
constexpr int kSpinAttempts = 1000;

} // namespace

FAST_LOCK::~FAST_LOCK() noexcept(false) {
    // The memory goes even when the semaphore's destruction raises.
    ThrowOnly<semExp>([&] { delete m_sem.load(); });
}

CSem* FAST_LOCK::GetSemaphore() {
    return ThrowOnly<semExp>([&] {
        if (CSem* sem = m_sem.load()) return sem;
        CSem* fresh = new CSem(0, 1);
        CSem* installed = nullptr;
        if (m_sem.compare_exchange_strong(installed, fresh)) return fresh;
        delete fresh;
        return installed;
    });
}

void FAST_LOCK::Lock() {
    ThrowOnly<semExp>([&] {
        if (m_count.fetch_add(1) + 1 <= 0) return;
        // As in FAST_PCLOCK, the addition stays counted if the wait fails, so a post meant for this
        // thread is consumed by the next one to wait and never lets two threads in.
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
    std::int64_t seen = m_count.load();
    return seen < 0 && m_count.compare_exchange_strong(seen, seen + 1);
}

bool FAST_LOCK::TryLock(std::uint32_t ms) {
    return ThrowOnly<semExp>([&] {
        if (ms == 0) return TryOnce();
        if (ms >= kUnlimitedFrom) {
            Lock();
            return true;
        }
        std::int64_t budget = ms < kCycleMs ? kCycleMs : ms;
        for (;;) {
            const int attempts = FastLockSpinFlag.load(std::memory_order_relaxed) ? kSpinAttempts : 1;
            for (int i = 0; i < attempts; ++i)
                if (TryOnce()) return true;
            SleepMilliseconds(kCycleMs);
            budget -= kCycleMs;
            if (budget <= 0) return false;
        }
    });
}

void FAST_LOCK::SpinLock(std::int32_t spinCount) {
    ThrowOnly<semExp>([&] {
        if (FastLockSpinFlag.load(std::memory_order_relaxed) == 0 || spinCount < 0) {
            Lock();
            return;
        }
        if (spinCount == 0) {
            while (!TryOnce())
                CpuRelax();
            return;
        }
        for (std::int32_t i = 0; i < spinCount; ++i) {
            if (TryOnce()) return;
            CpuRelax();
        }
        Lock();
    });
}

} // namespace Zorv
