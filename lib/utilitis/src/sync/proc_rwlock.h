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
    class Hold;
    template <class C> CProcRWLock(const C* name, int);

    Shared* Data() const;
    bool IsWriter() const;
    bool DeepenIfWriter();
    bool GrantAtOnce(bool write);
    void Start(bool write);

    CProcMutex m_stateLock;
    CProcMutex m_gate;
    CShMem m_data;
    CProcSem m_token;
};

using CProcRWGuard = TRWGuard<CProcRWLock, true>;
extern template class TRWGuard<CProcRWLock, true>;

} // namespace Zorv
