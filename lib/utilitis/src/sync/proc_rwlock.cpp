// The process-shared reader/writer lock.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
#include "time/clock.h"
// clang-format on

#include "sync/proc_rwlock.h"

#include <sys/mman.h>

#include <atomic>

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

void CProcRWLock::StoreState(int64_t value) {
    Data()->state.store(value);
}

void CProcRWLock::RecordWriter() {
    Shared* d = Data();
    d->writerThread.store(ThreadBits(pthread_self()));
    d->writerPid.store(GetCurrentPid());
}

void CProcRWLock::_Acquire(bool write) {
    detail::sync::RWProtocol<CProcRWLock>(*this).Acquire(write);
}

bool CProcRWLock::_TryAcquire(bool write, uint32_t ms) {
    return detail::sync::RWProtocol<CProcRWLock>(*this).TryAcquire(write, ms);
}

void CProcRWLock::_Release() {
    detail::sync::RWProtocol<CProcRWLock>(*this).Release();
}

} // namespace Zorv
