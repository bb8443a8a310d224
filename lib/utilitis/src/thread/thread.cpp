// The threads unit.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
#include "time/clock.h"
// clang-format on

#include "thread/thread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <exception>

#include "error/errhandler.h"
#include "error/errmsg.h"
#include "error/errno_phrase.h"
#include "error/throw_spec.h"
#include "error/unwinding.h"
#include "error/zrExp.h"
#include "log/global_log.h"
#include "sync/sem.h"
#include "thread/sleep.h"
#include "thread/thread_caches.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace Zorv {

namespace {

std::atomic<ThreadExceptionHandler> g_exceptionHook{nullptr};

int CurrentKernelId() {
    return static_cast<int>(syscall(SYS_gettid));
}

bool IsLive(int state) {
    return state >= ThreadCreated && state <= ThreadStopRequested;
}

[[noreturn]] void RaiseNoRecord(const char* message) {
    throw threadExp(stringEx(message), 4);
}

// The body's exception (or a failure of the completion) that the object did not handle: the hook when
// one is set, else the end of the process. Returns when the hook returned.
void HandleUnhandled(TThread* owner) {
    bool handled = false;
    try {
        handled = owner->OnUnhandledException();
    } catch (...) {
        handled = false;
    }
    if (handled) return;
    static constexpr std::string_view kUnhandled =
        "an exception of a thread was not handled, process aborted";
    const ThreadExceptionHandler hook = g_exceptionHook.load();
    if (hook == nullptr) {
        TellFatalWithoutLog(kUnhandled);
        AbortProcess(true);
    }
    try {
        hook();
    } catch (...) {
        TellFatalWithoutLog(kUnhandled);
        AbortProcess(true);
    }
}

// Cancellation unwinds the frames below its handler without the address sanitizer's clean-up, so their
// red zones stay marked; the handler's own calls would then run over them and be taken for bad accesses.
// Clears the marks of the stack below this frame. Without the sanitizer it does nothing.
#if defined(__SANITIZE_ADDRESS__)
__attribute__((noinline)) void ClearStaleStackMarks() {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
    void* base = nullptr;
    std::size_t size = 0;
    const int err = pthread_attr_getstack(&attr, &base, &size);
    pthread_attr_destroy(&attr);
    char* low = static_cast<char*>(base);
    char* here = static_cast<char*>(__builtin_frame_address(0));
    if (err == 0 && here > low && here <= low + size)
        __asan_unpoison_memory_region(low, static_cast<std::size_t>(here - low));
}
#else
void ClearStaleStackMarks() {}
#endif

// A thread that has left its body is not cancelled any more: its completion must run to its end.
void StopCancellation() {
    int old;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old);
}

} // namespace

// Cancelled at the gate or in the body. The owner waits for the done event before it frees the object,
// so the object is still there; only an auto-deleting object is touched, to delete it.
void CThread_Imp::LeaveCancelled(TThread* owner, CThread_Imp* rec) noexcept {
    ClearStaleStackMarks();
    StopCancellation();
    ReleaseThreadCaches();
    if (owner->m_autoDelete.load() != 0) {
        try {
            delete owner;
        } catch (...) {
        }
    }
    try {
        rec->done.RaiseEvent();
    } catch (...) {
    }
    try {
        rec->Release();
    } catch (...) {
    }
}

// Holds the object's light lock; may give it up and take it again.
class TThread::Hold {
public:
    explicit Hold(FAST_PCLOCK& lock) : m_lock(lock) { Lock(); }
    ~Hold() noexcept(false) {
        if (m_held) ReleaseInDestructor([&] { Unlock(); });
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

    void Lock() {
        m_lock.Lock();
        m_held = true;
    }
    void Unlock() {
        m_held = false;
        m_lock.Unlock();
    }

private:
    FAST_PCLOCK& m_lock;
    bool m_held = false;
};

ThreadExceptionHandler SetThreadExceptionHandler(ThreadExceptionHandler handler) {
    const ThreadExceptionHandler previous = g_exceptionHook.load();
    g_exceptionHook.exchange(handler);
    return previous;
}

void GetCurrentThreadTimes(CTime* creation, CTimeSpan* kernel, CTimeSpan* user) {
    ThrowOnly<threadExp>([&] {
        if (creation != nullptr) creation->SetFields(1900, 1, 1, 0, 0, 0, 0, LOCAL_TIMEZONE);
        if (kernel != nullptr) *kernel = CTimeSpan(0);
        if (user != nullptr) *user = CTimeSpan(0);
    });
}

// ---- the record ----

CThread_Imp::CThread_Imp() {
    startGate = new CSem(0, 1);
}

CThread_Imp::~CThread_Imp() noexcept(false) {
    // The done event is a member and goes after the gate; both report only when nothing else is in flight.
    CSem* gate = startGate;
    startGate = nullptr;
    ReleaseInDestructor([&] { delete gate; });
}

void CThread_Imp::Release() {
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

namespace {

const ErrnoPhrase kAttrInitPhrases[] = {{ENOMEM, "insufficient memory"}, {EBUSY, "already initialized"}};
const ErrnoPhrase kAttrPhrases[] = {{EINVAL, "invalid attr obj"}};
const ErrnoPhrase kCreatePhrases[] = {
    {EAGAIN, "not enough system resource, or process limit has been exceeded"},
    {EINVAL, "invalid attr obj"},
    {EPERM, "permission denied"},
};

template <std::size_t N>
[[noreturn]] void RaiseCreate(const char* header, int err, const ErrnoPhrase (&table)[N]) {
    const char* phrase = PhraseFor(err, table);
    ErrMsg(header).AddSysError(err, phrase).Throw<threadExp>(1);
}

} // namespace

void CThread_Imp::Create(TThread* owner, std::size_t stackSize) {
    pthread_attr_t attr;
    int err = pthread_attr_init(&attr);
    if (err != 0)
        RaiseCreate("CThread_Imp::Create - failed create thread attribute obj", err, kAttrInitPhrases);
    // From here on a failing step destroys the attribute object before the message is built.
    auto fail = [&](const char* header, int e, const auto& table) {
        pthread_attr_destroy(&attr);
        RaiseCreate(header, e, table);
    };
    err = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (err != 0) fail("CThread_Imp::Create - failed set detach attribute", err, kAttrPhrases);
    // The system's guard area stays below the stack: an overflow then faults instead of silently
    // overwriting the memory next to it.
    std::size_t guard = 0;
    err = pthread_attr_getguardsize(&attr, &guard);
    if (err == 0) err = pthread_attr_setguardsize(&attr, guard);
    if (err != 0) fail("CThread_Imp::Create - failed set guard area attribute", err, kAttrPhrases);
    if (stackSize != 0) {
        err = pthread_attr_setstacksize(&attr, stackSize);
        if (err != 0) fail("CThread_Imp::Create - failed set stack size attribute", err, kAttrPhrases);
    }
    err = pthread_create(&thread, &attr, &CThread_Imp::ThreadEntry, owner);
    if (err != 0) fail("CThread_Imp::Create - failed create thread", err, kCreatePhrases);
    // The thread runs and waits on this record now, so a failure to destroy the attributes is not
    // reported: undoing would free what the thread uses.
    pthread_attr_destroy(&attr);
    // The kernel id is there before Create returns, so that the owner can bind the new thread at once.
    kernelId.wait(0);
}

void CThread_Imp::Kill() {
    const int err = pthread_cancel(thread);
    if (err == 0) return;
    static const ErrnoPhrase phrases[] = {{ESRCH, "invalid thread id"}};
    ErrMsg("CThread_Imp::Kill - failed kill the thread")
        .AddSysError(err, PhraseFor(err, phrases))
        .Throw<threadExp>(8);
}

void* CThread_Imp::ThreadEntry(void* arg) {
    // The fault handler's stack while this thread runs: a thread that uses up its own stack is reported too.
    const FaultStack faultStack;
    TThread* owner = static_cast<TThread*>(arg);
    if (owner == nullptr || owner->m_imp == nullptr) {
        LogFatalStr(stringEx("util.trd"), stringEx("invalid thread handle, program aborted"));
        TellFatalWithoutLog("invalid thread handle, program aborted");
        AbortProcess(true);
    }
    CThread_Imp* rec = owner->m_imp;
    rec->kernelId.store(CurrentKernelId());
    rec->kernelId.notify_all();

    int exitCode = 0;
    try {
        rec->startGate->P();
        {
            TThread::Hold hold(owner->m_lock);
            CSem* gate = rec->startGate;
            rec->startGate = nullptr;
            delete gate;
        }
        exitCode = owner->Run();
    } catch (...) {
        if (HandlingCancellation()) {
            LeaveCancelled(owner, rec);
            throw;
        }
        StopCancellation();
        ReleaseThreadCaches();
        HandleUnhandled(owner);
        exitCode = 0;
    }
    StopCancellation();
    bool deleted = false;
    try {
        TThread::Hold hold(owner->m_lock);
        owner->m_exitCode.store(exitCode);
        owner->m_state.store(ThreadFinished);
        // From the raise on, the owner may free the object once it holds the lock again.
        rec->done.RaiseEvent();
        if (owner->m_autoDelete.load() != 0) {
            hold.Unlock();
            deleted = true;
            delete owner;
        } else {
            if (owner->m_live == rec) owner->DropLive();
            // With waiters the record stays for the last of them.
            if (owner->m_waiters == 0) owner->ReleaseImp();
        }
    } catch (...) {
        ReleaseThreadCaches();
        if (!deleted) HandleUnhandled(owner);
    }
    ReleaseThreadCaches();
    try {
        rec->Release();
    } catch (...) {
    }
    return deleted ? nullptr : reinterpret_cast<void*>(static_cast<std::intptr_t>(exitCode));
}

// ---- the object ----

TThread::TThread() = default;

TThread::~TThread() noexcept(false) {
    // The semaphores go also when ending the thread failed.
    try {
        EndThread();
    } catch (...) {
        try {
            delete m_suspendSem.exchange(nullptr);
        } catch (...) {
        }
        throw;
    }
    ReleaseInDestructor([&] { delete m_suspendSem.exchange(nullptr); });
}

int TThread::ReservedHook1() {
    return 0;
}

int TThread::ReservedHook2() {
    return 0;
}

bool TThread::OnUnhandledException() {
    return false;
}

void TThread::OnKill(int) {}

int TThread::GetKillExitCode(int exitCode) {
    return exitCode;
}

bool TThread::OnOwnThread() const {
    const CThread_Imp* rec = m_live != nullptr ? m_live : m_imp;
    return rec != nullptr && rec->kernelId.load() == CurrentKernelId();
}

void TThread::RaiseState(const char* where) const {
    stringEx message(where);
    message.Append(" - invalid state : ");
    message.AppendInt(m_state.load());
    throw threadExp(message, 3);
}

CThread_Imp* TThread::RequireImp(const char* message) const {
    if (m_imp == nullptr) RaiseNoRecord(message);
    return m_imp;
}

void TThread::ReleaseImp() {
    CThread_Imp* rec = m_imp;
    if (rec == nullptr) return;
    m_imp = nullptr;
    m_request.exchange(ThreadRequestNone);
    rec->Release();
}

void TThread::DropLive() {
    CThread_Imp* rec = m_live;
    m_live = nullptr;
    if (rec != nullptr) rec->Release();
}

bool TThread::AwaitLeavingThread(Hold& hold) {
    CThread_Imp* rec = m_live;
    if (rec == nullptr) return false;
    if (rec->HasLeft()) {
        DropLive();
        return false;
    }
    if (OnOwnThread()) return false;
    rec->AddRef();
    struct Ref {
        CThread_Imp* rec;
        ~Ref() noexcept(false) {
            ReleaseInDestructor([&] { rec->Release(); });
        }
    } ref{rec};
    hold.Unlock();
    rec->done.WaitEvent();
    hold.Lock();
    if (m_live == rec) DropLive();
    return true;
}

void TThread::Create(bool autoDelete, std::size_t stackSize) {
    ThrowOnly<threadExp>([&] {
        Hold hold(m_lock);
        for (;;) {
            // Waiters of an earlier run are still leaving.
            if (m_waiters != 0 && !IsLive(m_state.load())) {
                hold.Unlock();
                SleepShortest();
                hold.Lock();
                continue;
            }
            if (m_imp != nullptr)
                throw threadExp(stringEx("TThread::Create - the thread was already created"), 2);
            // A killed thread may still be on its way out of the body: never two bodies in one object.
            if (AwaitLeavingThread(hold)) continue;
            break;
        }
        DropLive();
        m_autoDelete.store(autoDelete ? 1 : 0);
        m_exitCode.store(0);
        CThread_Imp* rec = new CThread_Imp();
        m_imp = rec;
        try {
            rec->Create(this, stackSize);
        } catch (...) {
            m_imp = nullptr;
            m_state.store(ThreadNotCreated);
            delete rec;
            throw;
        }
        m_live = rec;
        m_state.store(ThreadCreated);
    });
}

void TThread::Resume() {
    ThrowOnly<threadExp>([&] {
        Hold hold(m_lock);
        const int state = m_state.load();
        if (state == ThreadRunning) return;
        if (state != ThreadCreated) RaiseState("TThread::Resume");
        if (m_request.load() == ThreadRequestSuspend) {
            m_request.exchange(ThreadRequestNone);
            m_suspendSem.load()->V(1);
        } else if (m_imp != nullptr && m_imp->startGate != nullptr) {
            m_imp->startGate->V(1);
        }
        m_state.store(ThreadRunning);
    });
}

void TThread::Start() {
    ThrowOnly<threadExp>([&] { Resume(); });
}

void TThread::Suspend() {
    ThrowOnly<threadExp>([&] {
        Hold hold(m_lock);
        const int state = m_state.load();
        if (state == ThreadCreated) return;
        if (state != ThreadRunning) RaiseState("TThread::Suspend");
        if (CSem* sem = m_suspendSem.load())
            sem->TryP();
        else
            m_suspendSem.store(new CSem(0, 1));
        m_request.exchange(ThreadRequestSuspend);
        m_state.store(ThreadCreated);
    });
}

bool TThread::CheckSuspend() {
    const int request = m_request.load();
    if (request != ThreadRequestSuspend) return request != ThreadRequestNone;
    m_suspendSem.load()->P();
    return false;
}

bool TThread::TryStop() {
    Hold hold(m_lock);
    int state = m_state.load();
    if (!IsLive(state)) {
        if (state == ThreadNotCreated || state == ThreadFinished || state == ThreadKilled) return true;
        RaiseState("TThread::TryStop");
    }
    if (state == ThreadCreated) Resume();
    m_state.store(ThreadStopRequested);
    m_request.exchange(ThreadRequestStop);
    return false;
}

void TThread::Kill(int exitCode) {
    ThrowOnly<threadExp>([&] {
        Hold hold(m_lock);
        if (!IsLive(m_state.load())) return;
        OnKill(exitCode);
        m_imp->Kill();
        m_state.store(ThreadKilled);
        m_exitCode.store(GetKillExitCode(exitCode));
        // An auto-deleting object is deleted by its own thread when that thread ends.
        if (m_autoDelete.load() != 0) return;
        if (m_waiters == 0) ReleaseImp();
    });
}

bool TThread::WaitFor(std::uint32_t ms) {
    Hold hold(m_lock);
    // The thread to wait for: the live one, or a killed one that has not left yet.
    CThread_Imp* target = IsLive(m_state.load()) ? m_imp : m_live;
    if (target == nullptr || target->HasLeft()) return true;
    ++m_waiters;
    target->AddRef();
    hold.Unlock();
    auto leave = [&] {
        hold.Lock();
        --m_waiters;
        const bool left = target->HasLeft();
        target->Release();
        if (m_waiters == 0 && !IsLive(m_state.load())) {
            ReleaseImp();
            if (m_live != nullptr && m_live->HasLeft()) DropLive();
        }
        return left;
    };
    try {
        target->done.TimedWaitEvent(ms);
    } catch (...) {
        ReleaseInDestructor([&] { leave(); });
        throw;
    }
    return leave();
}

bool TThread::Wait() {
    return WaitFor(WaitForever);
}

bool TThread::IsFinished() const {
    const int state = m_state.load();
    return state == ThreadNotCreated || state == ThreadFinished || state == ThreadKilled;
}

void TThread::EndThread() {
    bool cancelFailed = false;
    stringEx cancelMessage;
    {
        Hold hold(m_lock);
        // Destroyed by another thread: the object's own thread must not delete it a second time.
        if (!OnOwnThread()) m_autoDelete.store(0);
        for (;;) {
            if (IsLive(m_state.load())) {
                if (!OnOwnThread()) {
                    try {
                        m_imp->Kill();
                    } catch (const threadExp& e) {
                        cancelFailed = true;
                        cancelMessage = e.GetMessage();
                    }
                }
                m_state.store(ThreadKilled);
            }
            if (m_waiters != 0) {
                hold.Unlock();
                SleepShortest();
                hold.Lock();
                continue;
            }
            ReleaseImp();
            if (!AwaitLeavingThread(hold)) break;
        }
        // Called on the thread itself: it still holds its own reference to the record.
        DropLive();
    }
    if (cancelFailed && std::uncaught_exceptions() == 0) throw threadExp(cancelMessage, 8);
}

pthread_t TThread::GetId() {
    return ThrowOnly<threadExp>([&] {
        Hold hold(m_lock);
        return RequireImp("TThread::GetId - invalid thread object")->thread;
    });
}

CThread_Imp* TThread::ToSysHandle() {
    return ThrowOnly<threadExp>([&] {
        Hold hold(m_lock);
        return RequireImp("TThread::ToSysHandle - invalid thread object");
    });
}

int TThread::HasPendingIo() {
    return ThrowOnly<threadExp>([&] {
        Hold hold(m_lock);
        RequireImp("TThread::HasPendingIo - invalid thread object");
        return 2;
    });
}

bool TThread::ShouldBoostPriority() {
    return ThrowOnly<threadExp>([&] {
        Hold hold(m_lock);
        RequireImp("TThread::ShouldBoostPriority - invalid thread object");
        return true;
    });
}

int TThread::SetIdealCpu() {
    return ThrowOnly<threadExp>([&] {
        Hold hold(m_lock);
        RequireImp("TThread::SetIdealCpu - invalid thread object");
        return 0;
    });
}

void TThread::SetPriorityBoost() {
    ThrowOnly<threadExp>([&] {
        Hold hold(m_lock);
        RequireImp("TThread::SetPriorityBoost - invalid thread object");
    });
}

void TThread::GetTimes(CTime* creation, CTimeSpan* kernel, CTimeSpan* user) {
    ThrowOnly<threadExp>([&] {
        Hold hold(m_lock);
        RequireImp("TThread::GetTimes - invalid thread object");
        GetCurrentThreadTimes(creation, kernel, user);
    });
}

void TThread::SetCpuAffinity(CpuMask& mask, bool clip) {
    ThrowOnly<threadExp>([&] {
        Hold hold(m_lock);
        CThread_Imp* rec = RequireImp("TThread::SetCpuAffinity - invalid thread object");
        CThread_Imp::_SetCpuAffinity(rec->kernelId.load(), mask, clip);
    });
}

void TThread::SetPriority(ThreadPriority level) {
    ThrowOnly<threadExp>([&] {
        Hold hold(m_lock);
        if (!IsLive(m_state.load())) RaiseState("TThread::SetPriority");
        int policy = 0;
        int current = 0;
        CThread_Imp::_GetThreadShcdParam(m_imp->thread, &policy, &current);
        CThread_Imp::_SetThreadShcdParam(m_imp->thread, &policy, &level);
    });
}

ThreadPriority TThread::GetPriority() {
    return ThrowOnly<threadExp>([&] {
        Hold hold(m_lock);
        CThread_Imp* rec = RequireImp("TThread::GetPriority - invalid thread object");
        int policy = 0;
        int level = 0;
        CThread_Imp::_GetThreadShcdParam(rec->thread, &policy, &level);
        return level;
    });
}

int TThread::GetSchdPolicy() {
    return ThrowOnly<threadExp>([&] {
        Hold hold(m_lock);
        CThread_Imp* rec = RequireImp("TThread::GetSchdPolicy - invalid thread object");
        int policy = 0;
        int level = 0;
        CThread_Imp::_GetThreadShcdParam(rec->thread, &policy, &level);
        return policy;
    });
}

bool TThread::SetSchdPolicy(int policy) {
    return ThrowOnly<threadExp>([&] {
        Hold hold(m_lock);
        CThread_Imp* rec = RequireImp("TThread::SetSchdPolicy - invalid thread object");
        if (policy == -1000) return false;
        int current = 0;
        int level = 0;
        CThread_Imp::_GetThreadShcdParam(rec->thread, &current, &level);
        CThread_Imp::_SetThreadShcdParam(rec->thread, &policy, &level);
        return true;
    });
}

} // namespace Zorv
