// Reader/writer locks: any number of threads read at once, or one thread writes; the writer may ask
// again for read or write access while it writes. One protocol over three sets of primitives:
//   FAST_RWLOCK       light locks (FAST_PCLOCK, FAST_LOCK); no system call while uncontended
//   FAST_SPIN_RWLOCK  the same, every inner acquisition spinning first with the lock's spin count
//   CRWLock           CMutex and CSem
// Access is taken and given back through the guards CFastRWGuard, CFastSpinRWGuard and CRWGuard.
//
// Each lock has a gate that admits one acquiring operation at a time (a thread that must wait keeps it,
// so a waiting writer holds back later readers), a state lock over the state and the writer, and a
// token that the first reader or the writer takes and the release that brings the state back to 0
// returns. State: 0 free, n > 0 readers, -n write access at depth n.
#pragma once
#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "sync/fast_count_lock.h"
#include "sync/fast_lock.h"
#include "sync/mutex.h"
#include "sync/rw_protocol.h"
#include "sync/sem.h"

namespace Zorv {

namespace detail::sync {

// How each lock takes and gives back its inner objects.
struct FastPrims {
    using Lock = FAST_PCLOCK;
    using Token = FAST_LOCK;
    static void Take(Lock& l, std::int32_t) { l.Lock(); }
    static void Give(Lock& l) { l.Unlock(); }
    static bool TryTake(Lock& l, std::uint32_t ms) { return l.TryLock(ms); }
    static void TakeToken(Token& t, std::int32_t) { t.Lock(); }
    static void GiveToken(Token& t) { t.Unlock(); }
    static bool TryTakeToken(Token& t, std::uint32_t ms) { return t.TryLock(ms); }
};

struct FastSpinPrims : FastPrims {
    static void Take(Lock& l, std::int32_t spin) { l.SpinLock(spin); }
    static void TakeToken(Token& t, std::int32_t spin) { t.SpinLock(spin); }
};

struct SysPrims {
    using Lock = CMutex;
    // The token is one unit, available while the lock is free.
    struct Token : CSem {
        Token() : CSem(1, 1) {}
    };
    static void Take(Lock& l, std::int32_t) { l.Lock(); }
    static void Give(Lock& l) { l.UnLock(); }
    static bool TryTake(Lock& l, std::uint32_t ms) { return l.TimedLock(ms); }
    static void TakeToken(Token& t, std::int32_t) { t.P(); }
    static void GiveToken(Token& t) { t.V(1); }
    static bool TryTakeToken(Token& t, std::uint32_t ms) { return t.TimedWait(ms); }
};

} // namespace detail::sync

template <class Prims> class TRWLock {
public:
    TRWLock() = default;
    TRWLock(const TRWLock&) = delete;
    TRWLock& operator=(const TRWLock&) = delete;

    // 0 free, n > 0 readers, -n write access at depth n.
    int64_t State() const { return m_state.load(); }

    // The guards' steps: acquire waiting without limit, acquire within ms (the gate and the token each
    // get the whole time-out), and give back one access.
    void _Acquire(bool write);
    bool _TryAcquire(bool write, std::uint32_t ms);
    void _Release();

protected:
    explicit TRWLock(std::int32_t spinCount) : m_spin(spinCount) {}

private:
    friend class detail::sync::RWProtocol<TRWLock>;
    using Lock = typename Prims::Lock;

    // The parts the protocol works on.
    Lock& Gate() { return m_gate; }
    Lock& StateLock() { return m_stateLock; }
    void TakeLock(Lock& l) { Prims::Take(l, m_spin); }
    void GiveLock(Lock& l) { Prims::Give(l); }
    bool TryTakeLock(Lock& l, std::uint32_t ms) { return Prims::TryTake(l, ms); }
    void TakeToken() { Prims::TakeToken(m_token, m_spin); }
    void GiveToken() { Prims::GiveToken(m_token); }
    bool TryTakeToken(std::uint32_t ms) { return Prims::TryTakeToken(m_token, ms); }
    // The threads of one process cannot die between the token step and the state step alone.
    bool TakeFreeToken() {
        TakeToken();
        return true;
    }
    int64_t LoadState() const { return m_state.load(); }
    void StoreState(int64_t value) { m_state.store(value); }
    bool IsWriter() const {
        // The writer is recorded before the state turns negative, so a negative state read here comes
        // with the writer of that access.
        return m_state.load() < 0 && pthread_equal(m_writer.load(), pthread_self());
    }
    void RecordWriter() { m_writer.store(pthread_self()); }

    Lock m_stateLock;
    Lock m_gate;
    std::atomic<int64_t> m_state{0};
    std::atomic<pthread_t> m_writer{};
    typename Prims::Token m_token;
    std::int32_t m_spin = 0;
};

class FAST_RWLOCK : public TRWLock<detail::sync::FastPrims> {};

class FAST_SPIN_RWLOCK : public TRWLock<detail::sync::FastSpinPrims> {
public:
    // spinCount attempts before an inner acquisition sleeps (0: never sleep on a multi-processor
    // machine; negative: never spin).
    explicit FAST_SPIN_RWLOCK(std::int32_t spinCount = 1000) : TRWLock(spinCount) {}
};

class CRWLock : public TRWLock<detail::sync::SysPrims> {};

// Holds at most one access of a lock; its end gives it back. The try forms exist where the lock's
// primitives can wait with a time-out.
template <class RWLock, bool Timed> class TRWGuard {
public:
    explicit TRWGuard(RWLock& lock) : m_lock(&lock) {}
    // Gives back the access, if one was granted; raises only when no other exception is in flight.
    ~TRWGuard() noexcept(false);
    TRWGuard(const TRWGuard&) = delete;
    TRWGuard& operator=(const TRWGuard&) = delete;

    void ReadLock();
    void WriteLock();
    // Held() tells whether access was granted within ms.
    void TryReadLock(std::uint32_t ms)
        requires Timed;
    void TryWriteLock(std::uint32_t ms)
        requires Timed;

    bool Held() const { return m_held; }

private:
    RWLock* m_lock;
    bool m_held = false;
};

using CFastRWGuard = TRWGuard<FAST_RWLOCK, true>;
using CFastSpinRWGuard = TRWGuard<FAST_SPIN_RWLOCK, false>;
using CRWGuard = TRWGuard<CRWLock, true>;

extern template class TRWLock<detail::sync::FastPrims>;
extern template class TRWLock<detail::sync::FastSpinPrims>;
extern template class TRWLock<detail::sync::SysPrims>;
extern template class TRWGuard<FAST_RWLOCK, true>;
extern template class TRWGuard<FAST_SPIN_RWLOCK, false>;
extern template class TRWGuard<CRWLock, true>;

} // namespace Zorv
