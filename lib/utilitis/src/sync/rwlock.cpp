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

template <class Prims> bool TRWLock<Prims>::GrantAtOnce(bool write, pthread_t self) {
    const int64_t state = m_state.load();
    if (state == 0) {
        // The token is available while the state is 0, so this does not wait.
        Prims::TakeToken(m_token, m_spin);
        Start(write, self);
        return true;
    }
    if (state > 0 && !write) {
        m_state.store(state + 1);
        return true;
    }
    if (state < 0 && pthread_equal(m_writer.load(), self)) {
        m_state.store(state - 1);
        return true;
    }
    return false;
}

template <class Prims> bool TRWLock<Prims>::DeepenIfWriter(pthread_t self) {
    // A nested request of the writer passes the gate by: a thread waiting for this writer's release
    // may be holding it.
    if (!IsWriter(self)) return false;
    Hold state(*this, m_stateLock, true);
    m_state.store(m_state.load() - 1);
    return true;
}

template <class Prims> void TRWLock<Prims>::_Acquire(bool write) {
    const pthread_t self = pthread_self();
    if (DeepenIfWriter(self)) return;
    Hold gate(*this, m_gate, true);
    Hold state(*this, m_stateLock, true);
    if (GrantAtOnce(write, self)) return;
    // Wait for the last reader or the writer to give the token back, keeping the gate meanwhile.
    state.Give();
    Prims::TakeToken(m_token, m_spin);
    state.Take();
    Start(write, self);
}

template <class Prims> bool TRWLock<Prims>::_TryAcquire(bool write, std::uint32_t ms) {
    const pthread_t self = pthread_self();
    if (DeepenIfWriter(self)) return true;
    if (!Prims::TryTake(m_gate, ms)) return false;
    Hold gate(*this, m_gate, false);
    Hold state(*this, m_stateLock, true);
    if (GrantAtOnce(write, self)) return true;
    state.Give();
    if (!Prims::TryTakeToken(m_token, ms)) return false;
    state.Take();
    Start(write, self);
    return true;
}

template <class Prims> void TRWLock<Prims>::_Release() {
    // Only the state lock: a release proceeds while another thread waits at the gate.
    Hold state(*this, m_stateLock, true);
    int64_t value = m_state.load();
    if (value < 0)
        ++value;
    else if (value > 0)
        --value;
    m_state.store(value);
    if (value == 0) Prims::GiveToken(m_token);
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
    ThrowOnly<syncExp>([&] { m_held = m_lock->_TryAcquire(false, ms); });
}

template <class RWLock, bool Timed>
void TRWGuard<RWLock, Timed>::TryWriteLock(std::uint32_t ms)
    requires Timed
{
    ThrowOnly<syncExp>([&] { m_held = m_lock->_TryAcquire(true, ms); });
}

template class TRWLock<detail::sync::FastPrims>;
template class TRWLock<detail::sync::FastSpinPrims>;
template class TRWLock<detail::sync::SysPrims>;
template class TRWGuard<FAST_RWLOCK, true>;
template class TRWGuard<FAST_SPIN_RWLOCK, false>;
template class TRWGuard<CRWLock, true>;
template class TRWGuard<CProcRWLock, true>;

} // namespace Zorv
