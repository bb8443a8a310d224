// The reader/writer protocol shared by the in-process locks (sync/rwlock.h) and the process-shared
// lock (sync/proc_rwlock.h). A lock hands the protocol its parts; the protocol decides when each is
// taken. The parts a lock L provides:
//   L::Lock& Gate(), L::Lock& StateLock()       the gate and the state lock
//   void TakeLock(Lock&), void GiveLock(Lock&), bool TryTakeLock(Lock&, uint32_t ms)
//   void TakeToken(), void GiveToken(), bool TryTakeToken(uint32_t ms)
//   bool TakeFreeToken()   takes the token that a state of 0 says is there, without waiting; false when
//                          it is not (a process died between its token step and its state step)
//   int64_t LoadState(), void StoreState(int64_t)   0 free, n > 0 readers, -n write depth n
//   bool IsWriter()        the calling thread holds write access (state negative and recorded as writer)
//   void RecordWriter()    records the calling thread as the writer, before the state turns negative
#pragma once
#include <cstdint>

#include "error/unwinding.h"

namespace Zorv::detail::sync {

template <class L> class RWProtocol {
public:
    explicit RWProtocol(L& lock) : m_l(lock) {}

    void Acquire(bool write) {
        if (DeepenIfWriter()) return;
        Hold gate(m_l, m_l.Gate(), true);
        Hold state(m_l, m_l.StateLock(), true);
        if (GrantAtOnce(write)) return;
        // Wait for the last reader or the writer to give the token back, keeping the gate meanwhile.
        state.Give();
        m_l.TakeToken();
        state.Take();
        Start(write);
    }

    // The gate and the token each get the whole time-out.
    bool TryAcquire(bool write, uint32_t ms) {
        if (DeepenIfWriter()) return true;
        if (!m_l.TryTakeLock(m_l.Gate(), ms)) return false;
        Hold gate(m_l, m_l.Gate(), false);
        Hold state(m_l, m_l.StateLock(), true);
        if (GrantAtOnce(write)) return true;
        state.Give();
        if (!m_l.TryTakeToken(ms)) return false;
        state.Take();
        Start(write);
        return true;
    }

    void Release() {
        // Only the state lock: a release proceeds while another thread waits at the gate.
        Hold state(m_l, m_l.StateLock(), true);
        int64_t value = m_l.LoadState();
        if (value < 0)
            ++value;
        else if (value > 0)
            --value;
        m_l.StoreState(value);
        if (value == 0) m_l.GiveToken();
    }

private:
    using Lock = typename L::Lock;

    // Holds one of the inner locks for a scope (or adopts one already taken); a failure to give it back
    // while an exception unwinds is dropped.
    class Hold {
    public:
        Hold(L& l, Lock& lock, bool take) : m_l(l), m_lock(lock) {
            if (take) m_l.TakeLock(m_lock);
            m_held = true;
        }
        ~Hold() noexcept(false) {
            if (m_held) ReleaseInDestructor([&] { Give(); });
        }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        void Take() {
            m_l.TakeLock(m_lock);
            m_held = true;
        }
        void Give() {
            m_held = false;
            m_l.GiveLock(m_lock);
        }

    private:
        L& m_l;
        Lock& m_lock;
        bool m_held = false;
    };

    // Grants access once the token is ours (state lock held).
    void Start(bool write) {
        if (write) {
            m_l.RecordWriter();
            m_l.StoreState(-1);
        } else {
            m_l.StoreState(1);
        }
    }

    // The cases that need no wait for the token (state lock held); false when the caller must wait.
    bool GrantAtOnce(bool write) {
        const int64_t state = m_l.LoadState();
        if (state == 0) {
            // The token is there while the state is 0, unless a process died between the two steps; then
            // the caller waits for it as for a holder's release, with the state lock given back, so that
            // a timed call keeps its bound and nobody else's release waits behind it.
            if (!m_l.TakeFreeToken()) return false;
            Start(write);
            return true;
        }
        if (state > 0 && !write) {
            m_l.StoreState(state + 1);
            return true;
        }
        if (state < 0 && m_l.IsWriter()) {
            m_l.StoreState(state - 1);
            return true;
        }
        return false;
    }

    // One level deeper when the caller holds write access; false otherwise. A nested request of the
    // writer passes the gate by: a thread waiting for this writer's release may be holding it.
    bool DeepenIfWriter() {
        if (!m_l.IsWriter()) return false;
        Hold state(m_l, m_l.StateLock(), true);
        m_l.StoreState(m_l.LoadState() - 1);
        return true;
    }

    L& m_l;
};

} // namespace Zorv::detail::sync
