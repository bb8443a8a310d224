// The process-shared event unit.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
#include "time/clock.h"
// clang-format on

#include "sync/proc_event.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <exception>

#include "TextConv/text_conv.h"
#include "error/errmsg.h"
#include "error/throw_spec.h"
#include "error/unwinding.h"
#include "error/zrExp.h"
#include "sync/event_wait.h"

namespace Zorv {

// The event segment. Waiters sleep on the sequence word, which every raise advances: a waiter holds
// nothing in the segment while it sleeps, so one that is killed there leaves the event as it was.
struct CProcEvent::Shared {
    std::atomic<uint32_t> sequence;
    unsigned char unused[44];
    unsigned char raised;
    std::atomic<uint8_t> ready;
    unsigned char padding[2];
    std::atomic<uint32_t> users;
};

namespace {

using detail::sync::EventLimit;
using detail::sync::JoinOutcome;
using detail::sync::NoOutsideLock;

constexpr uint32_t kReadWrite = PROT_READ | PROT_WRITE;
const char kLockSuffix[] = ".lock";
const wchar_t kWideLockSuffix[] = L".lock";

// Sleeps while the sequence word still holds `seen`, at most until the wall-clock deadline when one is
// given. 0 when woken, when the word had already moved on or when a signal came; else the error number
// (ETIMEDOUT at the deadline). The futex is process-shared: raisers live in other processes.
// Not instrumented by the address sanitizer: a cancellation unwinds this frame from a signal handler,
// past the sanitizer's bookkeeping, so it must keep no guarded locals of its own.
__attribute__((no_sanitize("address"))) int SleepOn(std::atomic<uint32_t>& word, uint32_t seen,
                                                    const timespec* deadline) {
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
                  std::atomic<uint32_t>::is_always_lock_free);
    if (deadline != nullptr) {
        // The answers the system condition gives for such deadlines.
        if (deadline->tv_nsec < 0 || deadline->tv_nsec >= 1000000000) return EINVAL;
        if (deadline->tv_sec < 0) return ETIMEDOUT;
    }
    const int op = deadline != nullptr ? FUTEX_WAIT_BITSET | FUTEX_CLOCK_REALTIME : FUTEX_WAIT_BITSET;
    // A blocked waiter can be cancelled, as one in a condition wait can.
    int oldType = 0;
    pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, &oldType);
    const long r = syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), op, seen, deadline, nullptr,
                           FUTEX_BITSET_MATCH_ANY);
    const int err = r == 0 ? 0 : errno;
    pthread_setcanceltype(oldType, nullptr);
    if (err == EAGAIN || err == EINTR) return 0;
    return err;
}

int WakeAll(std::atomic<uint32_t>& word) {
    const long r =
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
    return r < 0 ? errno : 0;
}

// Holds the event lock for a block; its release follows the guard's rule.
using LockHold = CProcMutexGuard;

} // namespace

CProcEvent::Shared* CProcEvent::Contents() const {
    static_assert(offsetof(Shared, sequence) == 0);
    static_assert(offsetof(Shared, raised) == 48);
    static_assert(offsetof(Shared, ready) == 49);
    static_assert(offsetof(Shared, users) == 52);
    static_assert(sizeof(Shared) == 56);
    return static_cast<Shared*>(m_segment->GetAddress());
}

void CProcEvent::Construct(bool create, bool initialState, const stringEx& displayName, const char* name,
                           const wchar_t* wideName) {
    const char* firstLine = create ? "CProcEvent::CProcEvent - failed create named event"
                                   : "CProcEvent::CProcEvent - failed open named event";
    detail::sync::RestartPacer restarts;
    for (;;) {
        JoinOutcome joined = JoinOutcome::NotReady;
        try {
            if (name != nullptr) {
                stringEx lockName = stringEx::FromCString(name);
                lockName.Append(kLockSuffix);
                create ? m_segment.emplace(name, uint64_t{sizeof(Shared)}, kReadWrite, nullptr)
                       : m_segment.emplace(name, kReadWrite, nullptr);
                create ? m_lock.emplace(false, lockName.CStr()) : m_lock.emplace(lockName.CStr());
            } else {
                wstringEx lockName = wstringEx::WrapLiteral(wideName);
                lockName.Append(kWideLockSuffix);
                create ? m_segment.emplace(wideName, uint64_t{sizeof(Shared)}, kReadWrite, nullptr)
                       : m_segment.emplace(wideName, kReadWrite, nullptr);
                create ? m_lock.emplace(false, lockName.CStr()) : m_lock.emplace(lockName.CStr());
            }
            Shared* shared = Contents();
            if (m_segment->IsCreator()) {
                LockHold hold(*m_lock);
                shared->sequence.store(0, std::memory_order_relaxed);
                shared->raised = initialState ? 1 : 0;
                detail::sync::PublishShared(shared->ready, shared->users);
                m_segment->Publish();
                return;
            }
            // Not under the event lock: the creator needs it to get the event ready.
            if (m_segment->GetSize() >= sizeof(Shared))
                joined = detail::sync::JoinShared(*m_segment, shared->ready, shared->users);
            if (joined == JoinOutcome::Joined) {
                LockHold hold(*m_lock);
                return;
            }
            m_lock.reset();
            m_segment.reset();
        } catch (const syncExp& e) {
            ErrMsg(firstLine).Add("name", displayName).Context(e).Throw<eventExp>(1);
        } catch (const shmemExp& e) {
            ErrMsg(firstLine).Add("name", displayName).Context(e).Throw<eventExp>(1);
        }
        if (joined == JoinOutcome::Abandoned && create && restarts.Again()) continue;
        throw eventExp(detail::sync::NeverReadyMessage(firstLine, displayName, "event"), 1);
    }
}

namespace {

stringEx DisplayName(const char* name) {
    return TTextConv::ToSys(name == nullptr ? stringEx() : stringEx::FromCString(name));
}

stringEx DisplayName(const wchar_t* name) {
    return TTextConv::WideToSys(wstringEx::WrapLiteral(name));
}

} // namespace

CProcEvent::CProcEvent(bool initialState, const char* name) {
    ThrowOnly<eventExp>([&] { Construct(true, initialState, DisplayName(name), name, nullptr); });
}

CProcEvent::CProcEvent(bool initialState, const wchar_t* name) {
    ThrowOnly<eventExp>([&] { Construct(true, initialState, DisplayName(name), nullptr, name); });
}

CProcEvent::CProcEvent(const char* name) {
    ThrowOnly<eventExp>([&] { Construct(false, false, DisplayName(name), name, nullptr); });
}

CProcEvent::CProcEvent(const wchar_t* name) {
    ThrowOnly<eventExp>([&] { Construct(false, false, DisplayName(name), nullptr, name); });
}

CProcEvent::~CProcEvent() noexcept(false) {
    ThrowOnly<eventExp>([&] {
        // The event lock, then the segment, go on every way out.
        struct Release {
            CProcEvent& e;
            ~Release() noexcept(false) {
                ReleaseInDestructor([&] { e.m_lock.reset(); });
                ReleaseInDestructor([&] { e.m_segment.reset(); });
            }
        } release{*this};
        Shared* shared = Contents();
        LockHold hold(*m_lock);
        // Nothing in the segment needs destroying: the last user only marks the event gone.
        detail::sync::LeaveShared(shared->ready, shared->users);
    });
}

void CProcEvent::RaiseEvent() {
    ThrowOnly<eventExp>([&] {
        LockHold hold(*m_lock);
        Shared* shared = Contents();
        shared->raised = 1;
        shared->sequence.fetch_add(1, std::memory_order_release);
        const int err = WakeAll(shared->sequence);
        if (err != 0)
            ErrMsg("RaiseEvent - failed raise event")
                .AddSysError(err, "the value specified by cond is invalid")
                .Throw<eventExp>(7);
    });
}

void CProcEvent::ResetEvent() {
    ThrowOnly<eventExp>([&] {
        LockHold hold(*m_lock);
        Contents()->raised = 0;
    });
}

bool CProcEvent::IsRaised() {
    return ThrowOnly<mutexExp>([&] {
        LockHold hold(*m_lock);
        return Contents()->raised != 0;
    });
}

// The flag is tested under the event lock; a waiter that must sleep notes the sequence word there,
// gives the lock up and sleeps on the word, so a raise that comes in between moves the word and the
// sleep returns at once. Every wake-up retakes the lock and tests the flag again.
template <class Outside> bool CProcEvent::Wait(Outside& outside, int kind, uint32_t ms, const timespec* abs) {
    Shared* shared = Contents();
    EventLimit limit{static_cast<EventLimit::Kind>(kind), ms, abs};
    if (limit.kind == EventLimit::Ms && limit.ms == WaitForever) limit.kind = EventLimit::None;
    m_lock->Lock();
    detail::sync::EventWaitScope<CProcMutex, Outside> holds(*m_lock, outside);
    if (shared->raised != 0) {
        holds.Finish();
        return true;
    }
    if (limit.kind == EventLimit::Ms && limit.ms == 0) {
        holds.Finish();
        return false;
    }
    holds.GiveOutside();
    timespec deadline{};
    if (limit.kind == EventLimit::Ms) deadline = detail::sync::DeadlineAfterMs(limit.ms);
    if (limit.kind == EventLimit::Abs) deadline = *limit.abs;
    const bool timed = limit.kind != EventLimit::None;
    bool result = false;
    int err = 0;
    for (;;) {
        const uint32_t seen = shared->sequence.load(std::memory_order_acquire);
        holds.GiveEvent();
        err = SleepOn(shared->sequence, seen, timed ? &deadline : nullptr);
        holds.TakeEvent();
        if (shared->raised != 0) {
            result = true;
            err = 0;
            break;
        }
        if (err == 0) continue;
        if (err == ETIMEDOUT) err = 0;
        break;
    }
    holds.Finish();
    if (err != 0) detail::sync::RaiseEventWaitFailure(err, timed);
    return result;
}

bool CProcEvent::WaitEvent() {
    NoOutsideLock none;
    return ThrowOnly<eventExp>([&] { return Wait(none, EventLimit::None, 0, nullptr); });
}

bool CProcEvent::WaitEvent(CProcMutex& outside) {
    return ThrowOnly<mutexExp, eventExp>([&] { return Wait(outside, EventLimit::None, 0, nullptr); });
}

bool CProcEvent::TimedWaitEvent(uint32_t ms) {
    NoOutsideLock none;
    return ThrowOnly<eventExp>([&] { return Wait(none, EventLimit::Ms, ms, nullptr); });
}

bool CProcEvent::TimedWaitEvent(CProcMutex& outside, uint32_t ms) {
    return ThrowOnly<mutexExp, eventExp>([&] { return Wait(outside, EventLimit::Ms, ms, nullptr); });
}

bool CProcEvent::TimedWaitEvent(const timespec& deadline) {
    NoOutsideLock none;
    return ThrowOnly<eventExp>([&] { return Wait(none, EventLimit::Abs, 0, &deadline); });
}

bool CProcEvent::TimedWaitEvent(CProcMutex& outside, const timespec& deadline) {
    return ThrowOnly<mutexExp, eventExp>([&] { return Wait(outside, EventLimit::Abs, 0, &deadline); });
}

} // namespace Zorv
