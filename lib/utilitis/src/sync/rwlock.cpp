// The reader/writer locks.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
#include "time/clock.h"
// clang-format on

#include "sync/rwlock.h"

#include "error/throw_spec.h"
#include "error/unwinding.h"
#include "error/zrExp.h"
#include "sync/proc_rwlock.h"

namespace Zorv {

// The protocol object is a temporary holding just a reference; the state, writer and token stay in
// the lock, so nothing is lost between calls.
template <class Prims> void TRWLock<Prims>::_Acquire(bool write) {
    detail::sync::RWProtocol<TRWLock>(*this).Acquire(write);
}

// With ms = 50 a caller may wait about 50 at the gate and 50 more for the token; the state lock is
// taken without a limit.
template <class Prims> bool TRWLock<Prims>::_TryAcquire(bool write, std::uint32_t ms) {
    return detail::sync::RWProtocol<TRWLock>(*this).TryAcquire(write, ms);
}

// Going from 2 readers to 1 keeps the token taken; the step from 1 or -1 to 0 gives it back.
template <class Prims> void TRWLock<Prims>::_Release() {
    detail::sync::RWProtocol<TRWLock>(*this).Release();
}

template <class RWLock, bool Timed> TRWGuard<RWLock, Timed>::~TRWGuard() noexcept(false) {
    ThrowOnly<syncExp>([&] {
        if (!m_held) return;
        m_held = false;
        ReleaseInDestructor([&] { m_lock->_Release(); });
    });
}

template <class RWLock, bool Timed> void TRWGuard<RWLock, Timed>::ReadLock() {
    ThrowOnly<syncExp>([&] {
        m_lock->_Acquire(false);
        // Set after the acquire returns, so a throw leaves the destructor nothing to release.
        m_held = true;
    });
}

template <class RWLock, bool Timed> void TRWGuard<RWLock, Timed>::WriteLock() {
    ThrowOnly<syncExp>([&] {
        m_lock->_Acquire(true);
        m_held = true;
    });
}

template <class RWLock, bool Timed>
void TRWGuard<RWLock, Timed>::TryReadLock(std::uint32_t ms)
    requires Timed
{
    // A time-out stores false, so call this on a guard that holds nothing.
    ThrowOnly<syncExp>([&] { m_held = m_lock->_TryAcquire(false, ms); });
}

template <class RWLock, bool Timed>
void TRWGuard<RWLock, Timed>::TryWriteLock(std::uint32_t ms)
    requires Timed
{
    ThrowOnly<syncExp>([&] { m_held = m_lock->_TryAcquire(true, ms); });
}

// The member bodies are visible in this file alone, so each new lock or guard type needs its
// instantiation here.
template class TRWLock<detail::sync::FastPrims>;
template class TRWLock<detail::sync::FastSpinPrims>;
template class TRWLock<detail::sync::SysPrims>;
template class TRWGuard<FAST_RWLOCK, true>;
template class TRWGuard<FAST_SPIN_RWLOCK, false>;
template class TRWGuard<CRWLock, true>;
template class TRWGuard<CProcRWLock, true>;

} // namespace Zorv
