// CProcRWLock: the reader/writer lock of sync/rwlock.h shared between processes, with the same protocol:
// any number of readers, or one writer who may ask again for read or write access while writing. Its
// objects live in four names derived from the lock's name:
//   "<name>.gate"   CProcMutex: admits one acquiring operation at a time (a waiter keeps it);
//   "<name>.state"  CProcMutex: guards the shared state;
//   "<name>.data"   shared segment (24 bytes): state (0 free, n readers, -n write depth), writer thread,
//                   writer process id;
//   "<name>.token"  CProcSem, count 1 when created: held by the group of readers or by the writer.
// The state lives in the shared segment, not in the object, so every process sees one state and a
// reader that waits for the token never holds the state lock. The writer is identified by its thread
// and its process id together. Access is taken and given back through CProcRWGuard. Failures of the
// inner objects pass on unchanged (syncExp family).
#pragma once
#include <pthread.h>

#include <cstdint>

#include "sync/proc_mutex.h"
#include "sync/proc_sem.h"
#include "sync/rw_protocol.h"
#include "sync/rwlock.h"
#include "sync/shmem.h"

namespace Zorv {

class CProcRWLock {
public:
    // Creates the lock's objects or opens those that exist.
    explicit CProcRWLock(const char* name);
    explicit CProcRWLock(const wchar_t* name);
    CProcRWLock(const CProcRWLock&) = delete;
    CProcRWLock& operator=(const CProcRWLock&) = delete;

    // 0 free, n > 0 readers, -n write access at depth n.
    int64_t State() const;

    // The guard's steps: acquire waiting without limit, acquire within ms (the gate and the token each
    // get the whole time-out), and give back one access.
    void _Acquire(bool write);
    bool _TryAcquire(bool write, uint32_t ms);
    void _Release();

private:
    struct Shared;
    friend class detail::sync::RWProtocol<CProcRWLock>;
    using Lock = CProcMutex;
    template <class C> CProcRWLock(const C* name, int);

    // The parts the protocol works on; the state and the writer live in the shared segment.
    Shared* Data() const;
    Lock& Gate() { return m_gate; }
    Lock& StateLock() { return m_stateLock; }
    static void TakeLock(Lock& l) { l.Lock(); }
    static void GiveLock(Lock& l) { l.UnLock(); }
    static bool TryTakeLock(Lock& l, uint32_t ms) { return l.TimedLock(ms); }
    void TakeToken() { m_token.P(); }
    void GiveToken() { m_token.V(1); }
    bool TryTakeToken(uint32_t ms) { return m_token.TimedWait(ms); }
    int64_t LoadState() const { return State(); }
    void StoreState(int64_t value);
    bool IsWriter() const;
    void RecordWriter();

    CProcMutex m_stateLock;
    CProcMutex m_gate;
    CShMem m_data;
    CProcSem m_token;
};

using CProcRWGuard = TRWGuard<CProcRWLock, true>;
extern template class TRWGuard<CProcRWLock, true>;

} // namespace Zorv
