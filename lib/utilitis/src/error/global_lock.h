// GlobalLock: the one library-wide light recursive lock that guards the construction of lazily built
// singletons and per-thread caches. SystemInfoInit: the start-up counter that makes GlobalLock and the
// SystemInfo record exist before a unit that needs them builds its own statics.
#pragma once
#include <cstdint>

#include "sync/fast_lock.h"

namespace Zorv {

// The lock, built on first use (a constant-initialised static: free, no semaphore until contended) and
// destroyed by the exit handlers. Take it through CFastLockGuard.
inline FAST_PCLOCK& GlobalLock() {
    static FAST_PCLOCK lock;
    return lock;
}

class SystemInfoInit {
public:
    // The first construction builds GlobalLock and SystemInfo; later ones only count.
    SystemInfoInit();
    // The process-wide count of constructions.
    static std::uint32_t* CounterCell();
};

namespace {
// This unit's counter: include this header after error/startup.h (and the time module's header, where
// the unit uses time values) and before the unit's own statics.
[[maybe_unused]] SystemInfoInit zorvSystemInfoInit;
} // namespace

} // namespace Zorv
