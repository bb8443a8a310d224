// The process-shared reader/writer lock.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
#include "time/clock.h"
// clang-format on

#include "sync/proc_rwlock.h"

#include <semaphore.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <time.h>

#include <atomic>
#include <cstdio>

#include "TextConv/text_conv.h"
#include "error/errmsg.h"
#include "error/unwinding.h"
#include "error/zrExp.h"
#include "process/process_id.h"

namespace Zorv {

// The state every process sees, and the lock's life: the writer fields are meaningful only while the
// state is negative; the ready mark is that of every process-shared object; the generation names the
// parts.
struct CProcRWLock::Shared {
    std::atomic<int64_t> state;
    std::atomic<uint64_t> writerThread;
    std::atomic<int32_t> writerPid;
    std::atomic<uint32_t> ready;
    std::atomic<uint64_t> generation;
};

namespace {

using detail::sync::JoinOutcome;

constexpr uint32_t kReadWrite = PROT_READ | PROT_WRITE;
const char kCreateLine[] = "CProcRWLock::CProcRWLock - failed create shared memory";
// The code of a named semaphore that could not be opened.
constexpr int32_t kTokenNotOpened = 2;

stringEx WithSlash(stringEx name) {
    if (name.IsEmpty() || name.CStr()[0] != '/') name.Insert(0, "/", 1);
    return name;
}

stringEx Suffixed(const stringEx& path, const char* suffix) {
    stringEx s = path;
    s.Append(suffix);
    return s;
}

// The name of one part of a generation: "<path><part>.<16 hex digits>".
stringEx PartName(const stringEx& path, const char* part, uint64_t generation) {
    char digits[24];
    std::snprintf(digits, sizeof digits, ".%016llx", static_cast<unsigned long long>(generation));
    stringEx s = Suffixed(path, part);
    s.Append(digits);
    return s;
}

// A generation that no other lock of any name had: random, never 0 (a segment not yet given one).
uint64_t NewGeneration() {
    uint64_t g = 0;
    if (getrandom(&g, sizeof g, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof g)) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        g = (static_cast<uint64_t>(static_cast<uint32_t>(GetCurrentPid())) << 32) ^
            static_cast<uint64_t>(now.tv_sec) * 1000000000ull ^ static_cast<uint64_t>(now.tv_nsec);
    }
    return g == 0 ? 1 : g;
}

// Removes the names of a generation's parts, once none of its users takes them any more. A name
// already gone is no failure: a create-or-open that found the lock gone may have been first.
void RemovePartNames(const stringEx& path, uint64_t generation) {
    if (generation == 0) return;
    shm_unlink(PartName(path, ".state", generation).CStr());
    shm_unlink(PartName(path, ".gate", generation).CStr());
    sem_unlink(PartName(path, ".token", generation).CStr());
}

// Runs a release step at the end of a scope, under the rule of raising destructors.
template <class Step> struct AtEnd {
    Step step;
    ~AtEnd() noexcept(false) { ReleaseInDestructor(step); }
};
template <class Step> AtEnd(Step) -> AtEnd<Step>;

uint64_t ThreadBits(pthread_t t) {
    static_assert(sizeof(pthread_t) == sizeof(uint64_t));
    return static_cast<uint64_t>(t);
}

stringEx NarrowName(const char* name) {
    return name == nullptr ? stringEx() : stringEx::FromCString(name);
}

} // namespace

CProcRWLock::CProcRWLock(const char* name)
    : m_name(TTextConv::ToSys(NarrowName(name))), m_path(WithSlash(m_name)) {
    static_assert(sizeof(Shared) == 32);
    Construct();
}

CProcRWLock::CProcRWLock(const wchar_t* name)
    : m_name(TTextConv::WideToSys(wstringEx::WrapLiteral(name))), m_path(WithSlash(m_name)) {
    Construct();
}

void CProcRWLock::Construct() {
    using detail::sync::SharedReady;
    detail::sync::RestartPacer restarts;
    for (;;) {
        try {
            m_data.emplace(Suffixed(m_path, ".data").CStr(), uint64_t{sizeof(Shared)}, kReadWrite, nullptr);
        } catch (const shmemExp& e) {
            // The lock's failures are those of the synchronisation family, as the process-shared mutex
            // reports the same step.
            ErrMsg(kCreateLine).Add("name", m_name).Context(e).Throw<mutexExp>(1);
        }
        Shared* d = Data();
        if (m_data->IsCreator()) {
            // Should making a part fail, the parts made so far and the segment remove their own names;
            // once all are made, the names are the lock's.
            const uint64_t generation = NewGeneration();
            d->generation.store(generation);
            TakeParts(generation, true);
            m_stateLock->KeepName();
            m_gate->KeepName();
            m_token->KeepName();
            d->state.store(0);
            d->ready.store(SharedReady, std::memory_order_release);
            m_data->Publish();
            m_data->KeepName();
            // Between giving up its creator lock and taking its hold, a user that came and went may
            // have found itself the last one and destroyed the lock: then it is made anew.
            if (m_data->Enter() && d->ready.load(std::memory_order_acquire) == SharedReady) return;
            m_token.reset();
            m_gate.reset();
            m_stateLock.reset();
            m_data.reset();
            if (restarts.Again()) continue;
            RaiseNeverReady();
        }
        // A lock that was gone, or whose creator died, leaves its generation's parts to nobody: they go
        // before the segment's name, the one way back to them.
        const auto forget = [&] { RemovePartNames(m_path, d->generation.load()); };
        const JoinOutcome joined = m_data->GetSize() < sizeof(Shared)
                                       ? JoinOutcome::NotReady
                                       : detail::sync::JoinHeld(*m_data, d->ready, forget);
        if (joined == JoinOutcome::Joined) {
            try {
                TakeParts(d->generation.load(), false);
                return;
            } catch (const semExp& e) {
                // The token opens first, and is the one part that no user makes anew: without it the
                // generation is going away or broken, and this object starts again as for a lock found
                // gone; its end, when it was the last user, has taken the rest of the names with it.
                Leave();
                if (e.GetCode() != kTokenNotOpened || !restarts.Again()) throw;
            } catch (...) {
                Leave();
                throw;
            }
            continue;
        }
        m_data.reset();
        if (joined == JoinOutcome::Abandoned && restarts.Again()) continue;
        RaiseNeverReady();
    }
}

void CProcRWLock::RaiseNeverReady() const {
    throw mutexExp(detail::sync::NeverReadyMessage(kCreateLine, m_name, "lock"), 1);
}

// The two mutexes are made or joined by every user, as a part's count can fall to 0 (and the part be
// made anew) while the lock lives; a user that joins keeps the name of a part it made for the lock's
// last holder to remove, as others may already use that part. The token carries the lock's state, so
// only the creator makes it and the others open what it made.
void CProcRWLock::TakeParts(uint64_t generation, bool create) {
    const stringEx token = PartName(m_path, ".token", generation);
    // A joiner opens the token first, so that a generation without one gets no mutexes made anew.
    if (!create) m_token.emplace(token.CStr());
    m_stateLock.emplace(false, PartName(m_path, ".state", generation).CStr());
    if (!create) m_stateLock->KeepName();
    m_gate.emplace(false, PartName(m_path, ".gate", generation).CStr());
    if (!create) m_gate->KeepName();
    if (create) m_token.emplace(1u, 1u, token.CStr());
}

CProcRWLock::~CProcRWLock() noexcept(false) {
    Leave();
}

// The parts go first and the segment last, each on every way out. A generation's parts are used only
// by objects that hold the segment, so the one that finds itself its only live holder marks the lock
// gone and removes every name.
void CProcRWLock::Leave() {
    AtEnd segment{[&] { m_data.reset(); }};
    AtEnd exit{[&] {
        if (!m_data->EnterAlone()) return;
        Shared* d = Data();
        d->ready.store(detail::sync::SharedGone, std::memory_order_relaxed);
        RemovePartNames(m_path, d->generation.load());
        m_data->RemoveName();
    }};
    AtEnd stateLock{[&] { m_stateLock.reset(); }};
    AtEnd gate{[&] { m_gate.reset(); }};
    AtEnd token{[&] { m_token.reset(); }};
}

CProcRWLock::Shared* CProcRWLock::Data() const {
    return static_cast<Shared*>(m_data->GetAddress());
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
