// CProcRWLock: the reader/writer lock of sync/rwlock.h shared between processes, with the same protocol:
// any number of readers, or one writer who may ask again for read or write access while writing. Its
// objects live under names derived from the lock's name:
//   "<name>.data"          shared segment (32 bytes): state (0 free, n readers, -n write depth), writer
//                          thread, writer process id, ready mark, generation;
//   "<name>.gate.<gen>"    CProcMutex: admits one acquiring operation at a time (a waiter keeps it);
//   "<name>.state.<gen>"   CProcMutex: guards the shared state;
//   "<name>.token.<gen>"   CProcSem, count 1 when created: held by the group of readers or by the writer.
// The state lives in the shared segment, not in the object, so every process sees one state and a
// reader that waits for the token never holds the state lock. The writer is identified by its thread
// and its process id together. Access is taken and given back through CProcRWGuard. Failures of the
// parts pass on unchanged (syncExp family); the constructor reports a failure of the segment, and a
// lock that never gets ready, as mutexExp 1 "CProcRWLock::CProcRWLock - failed create shared memory"
// with the caller's name, as CProcMutex reports its own segment; the destructor passes on shmemExp.
//
// A process killed while it holds access leaves the lock held, and one killed between taking the token
// and setting the state (or between setting the state to 0 and giving the token back) leaves the token
// taken at state 0, which holds the lock as well; the lock's mutexes are robust. The others' timed calls
// still return within their bound, as no wait for the token happens with the state lock held, and once
// every live user has gone the names go with them.
//
// The lock is one object across its parts: the first object to construct a name creates the segment,
// picks a generation <gen> (16 hex digits, random) and makes the parts of that generation before it
// marks the segment ready; every other one joins the segment as CProcMutex joins its own (waiting
// about a second for the ready mark, making a gone or abandoned lock anew) and then takes the parts
// of the generation it found, starting again should that generation's token be gone. So a lock that
// is being destroyed never lends its parts, its taken token above all, to the next one. Every object
// holds the segment while it lives (CShMem::Enter), and the one that finds itself its last live holder,
// not the creator, marks it gone and removes the names: while one object lives, every object of the
// name is the same lock, and users that were killed leave nothing behind once the others are gone.
#pragma once
#include <pthread.h>

#include <cstdint>
#include <optional>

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
    // Gives back this object's parts and its hold; the last live holder removes every name.
    ~CProcRWLock() noexcept(false);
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
    void Construct();
    void TakeParts(uint64_t generation, bool create);
    void Leave();
    [[noreturn]] void RaiseNeverReady() const;

    // The parts the protocol works on; the state and the writer live in the shared segment.
    Shared* Data() const;
    Lock& Gate() { return *m_gate; }
    Lock& StateLock() { return *m_stateLock; }
    static void TakeLock(Lock& l) { l.Lock(); }
    static void GiveLock(Lock& l) { l.UnLock(); }
    static bool TryTakeLock(Lock& l, uint32_t ms) { return l.TimedLock(ms); }
    void TakeToken() { m_token->P(); }
    void GiveToken() { m_token->V(1); }
    bool TryTakeToken(uint32_t ms) { return m_token->TimedWait(ms); }
    bool TakeFreeToken() { return m_token->TryP(); }
    int64_t LoadState() const { return State(); }
    void StoreState(int64_t value);
    bool IsWriter() const;
    void RecordWriter();

    stringEx m_name; // the caller's name in the system encoding, for messages
    stringEx m_path; // the name with its '/'
    std::optional<CShMem> m_data;
    std::optional<CProcMutex> m_stateLock;
    std::optional<CProcMutex> m_gate;
    std::optional<CProcSem> m_token;
};

using CProcRWGuard = TRWGuard<CProcRWLock, true>;
extern template class TRWGuard<CProcRWLock, true>;

} // namespace Zorv
