// The process-shared reader/writer lock.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
#include "time/clock.h"
// clang-format on

#include "sync/proc_rwlock.h"

#include <sys/mman.h>

#include <atomic>

#include "error/unwinding.h"
#include "process/process_id.h"

namespace Zorv {

// The state every process sees. The writer fields are meaningful only while the state is negative.
struct CProcRWLock::Shared {
    std::atomic<int64_t> state;
    std::atomic<uint64_t> writerThread;
    std::atomic<int32_t> writerPid;
    int32_t padding;
};

namespace {

constexpr uint32_t kReadWrite = PROT_READ | PROT_WRITE;

stringEx Suffixed(const char* name, const char* suffix) {
    stringEx s = name == nullptr ? stringEx() : stringEx::FromCString(name);
    s.Append(suffix);
    return s;
}

wstringEx Suffixed(const wchar_t* name, const char* suffix) {
    wstringEx s = wstringEx::WrapLiteral(name);
    for (const char* p = suffix; *p != '\0'; ++p)
        s.PushBack(static_cast<wchar_t>(*p));
    return s;
}

uint64_t ThreadBits(pthread_t t) {
    static_assert(sizeof(pthread_t) == sizeof(uint64_t));
    return static_cast<uint64_t>(t);
}

} // namespace

// Holds one of the inner mutexes for a scope (or adopts one already taken); a failure to give it back
// while an exception unwinds is dropped.
class CProcRWLock::Hold {
public:
    Hold(CProcMutex& m, bool take) : m_m(m) {
        if (take) m.Lock();
        m_held = true;
    }
    ~Hold() noexcept(false) {
        if (m_held) ReleaseInDestructor([&] { Give(); });
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    void Take() {
        m_m.Lock();
        m_held = true;
    }
    void Give() {
        m_held = false;
        m_m.UnLock();
    }

private:
    CProcMutex& m_m;
    bool m_held = false;
};

template <class C>
CProcRWLock::CProcRWLock(const C* name, int)
    : m_stateLock(false, Suffixed(name, ".state").CStr()), m_gate(false, Suffixed(name, ".gate").CStr()),
      m_data(Suffixed(name, ".data").CStr(), uint64_t{sizeof(Shared)}, kReadWrite, nullptr),
      m_token(1, 1, Suffixed(name, ".token").CStr()) {
    static_assert(sizeof(Shared) == 24);
}

CProcRWLock::CProcRWLock(const char* name) : CProcRWLock(name, 0) {}

CProcRWLock::CProcRWLock(const wchar_t* name) : CProcRWLock(name, 0) {}

CProcRWLock::Shared* CProcRWLock::Data() const {
    return static_cast<Shared*>(m_data.GetAddress());
}

int64_t CProcRWLock::State() const {
    return Data()->state.load();
}

bool CProcRWLock::IsWriter() const {
    // The writer is recorded before the state turns negative. A thread handle alone does not name a
    // writer: another process may have a thread with the same handle.
    const Shared* d = Data();
    return d->state.load() < 0 && d->writerThread.load() == ThreadBits(pthread_self()) &&
           d->writerPid.load() == GetCurrentPid();
}

void CProcRWLock::Start(bool write) {
    Shared* d = Data();
    if (write) {
        d->writerThread.store(ThreadBits(pthread_self()));
        d->writerPid.store(GetCurrentPid());
        d->state.store(-1);
    } else {
        d->state.store(1);
    }
}

bool CProcRWLock::GrantAtOnce(bool write) {
    Shared* d = Data();
    const int64_t state = d->state.load();
    if (state == 0) {
        // The token is available while the state is 0, so this does not wait.
        m_token.P();
        Start(write);
        return true;
    }
    if (state > 0 && !write) {
        d->state.store(state + 1);
        return true;
    }
    if (state < 0 && IsWriter()) {
        d->state.store(state - 1);
        return true;
    }
    return false;
}

bool CProcRWLock::DeepenIfWriter() {
    // A nested request of the writer passes the gate by: a thread waiting for this writer's release may
    // be holding it.
    if (!IsWriter()) return false;
    Hold state(m_stateLock, true);
    Data()->state.store(Data()->state.load() - 1);
    return true;
}

void CProcRWLock::_Acquire(bool write) {
    if (DeepenIfWriter()) return;
    Hold gate(m_gate, true);
    Hold state(m_stateLock, true);
    if (GrantAtOnce(write)) return;
    // Wait for the last reader or the writer to give the token back, keeping the gate meanwhile.
    state.Give();
    m_token.P();
    state.Take();
    Start(write);
}

bool CProcRWLock::_TryAcquire(bool write, uint32_t ms) {
    if (DeepenIfWriter()) return true;
    if (!m_gate.TimedLock(ms)) return false;
    Hold gate(m_gate, false);
    Hold state(m_stateLock, true);
    if (GrantAtOnce(write)) return true;
    state.Give();
    if (!m_token.TimedWait(ms)) return false;
    state.Take();
    Start(write);
    return true;
}

void CProcRWLock::_Release() {
    // Only the state lock: a release proceeds while another thread waits at the gate.
    Hold state(m_stateLock, true);
    Shared* d = Data();
    int64_t value = d->state.load();
    if (value < 0)
        ++value;
    else if (value > 0)
        --value;
    d->state.store(value);
    if (value == 0) m_token.V(1);
}

} // namespace Zorv
