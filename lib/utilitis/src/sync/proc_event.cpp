// The process-shared event unit.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
#include "time/clock.h"
// clang-format on

#include "sync/proc_event.h"

#include <pthread.h>
#include <sys/mman.h>

#include <atomic>
#include <cstddef>
#include <exception>

#include "TextConv/text_conv.h"
#include "error/errmsg.h"
#include "error/throw_spec.h"
#include "error/unwinding.h"
#include "error/zrExp.h"
#include "sync/event_wait.h"

namespace Zorv {

// The event segment.
struct CProcEvent::Shared {
    pthread_cond_t cond;
    unsigned char raised;
    std::atomic<uint8_t> ready;
    unsigned char padding[2];
    std::atomic<uint32_t> users;
};

namespace {

using detail::sync::EventLimit;
using detail::sync::NoOutsideLock;

constexpr uint32_t kReadWrite = PROT_READ | PROT_WRITE;
const char kLockSuffix[] = ".lock";
const wchar_t kWideLockSuffix[] = L".lock";

[[noreturn]] void RaiseInit(const char* firstLine, int err, const char* phrase) {
    ErrMsg(firstLine).AddSysError(err, phrase).Throw<eventExp>(1);
}

void CreateNamedEvent(pthread_cond_t* cond) {
    pthread_condattr_t attr;
    int err = pthread_condattr_init(&attr);
    if (err != 0)
        RaiseInit("CreateNamedEvent - failed create event attribute", err,
                  "insufficient memory exists to initialize the attrs");
    err = pthread_condattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    if (err != 0) {
        pthread_condattr_destroy(&attr);
        RaiseInit("CreateNamedEvent - failed create event (set shared)", err,
                  "the process-shared attribute is invalid");
    }
    err = pthread_cond_init(cond, &attr);
    if (err != 0) {
        pthread_condattr_destroy(&attr);
        RaiseInit("CEvent::CEvent - failed create named event", err, detail::sync::EventCreatePhrase(err));
    }
    err = pthread_condattr_destroy(&attr);
    if (err != 0) {
        pthread_cond_destroy(cond);
        RaiseInit("CreateNamedEvent - failed release event attribute", err,
                  "the value specified by attr is invalid");
    }
}

// Holds the event lock for a block; its release follows the guard's rule.
using LockHold = CProcMutexGuard;

} // namespace

CProcEvent::Shared* CProcEvent::Contents() const {
    static_assert(sizeof(pthread_cond_t) == 48, "the segment layout expects a 48-byte system condition");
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
            CreateNamedEvent(&shared->cond);
            shared->raised = initialState ? 1 : 0;
            detail::sync::PublishShared(shared->ready, shared->users);
            return;
        }
        // Not under the event lock: the creator needs it to get the event ready.
        if (m_segment->GetSize() >= sizeof(Shared) &&
            detail::sync::JoinShared(shared->ready, shared->users)) {
            LockHold hold(*m_lock);
            return;
        }
    } catch (const syncExp& e) {
        ErrMsg(firstLine).Add("name", displayName).Context(e).Throw<eventExp>(1);
    } catch (const shmemExp& e) {
        ErrMsg(firstLine).Add("name", displayName).Context(e).Throw<eventExp>(1);
    }
    m_lock.reset();
    m_segment.reset();
    stringEx message = ErrMsg(firstLine).Add("name", displayName).Str();
    message.Append("\n@ the event was not initialised by its creator, or is gone");
    throw eventExp(message, 1);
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
        if (!detail::sync::LeaveShared(shared->ready, shared->users)) return;
        const int err = pthread_cond_destroy(&shared->cond);
        if (err != 0 && std::uncaught_exceptions() == 0)
            ErrMsg("CProcEvent::~CProcEvent - failed close named event")
                .AddSysError(err, detail::sync::EventClosePhrase(err))
                .Throw<eventExp>(3);
    });
}

void CProcEvent::RaiseEvent() {
    ThrowOnly<eventExp>([&] {
        LockHold hold(*m_lock);
        Shared* shared = Contents();
        shared->raised = 1;
        const int err = pthread_cond_broadcast(&shared->cond);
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

template <class Outside> bool CProcEvent::Wait(Outside& outside, int kind, uint32_t ms, const timespec* abs) {
    Shared* shared = Contents();
    const EventLimit limit{static_cast<EventLimit::Kind>(kind), ms, abs};
    return detail::sync::EventWait(
        &shared->cond, *m_lock, m_lock->Native(), [shared] { return shared->raised != 0; }, outside, limit);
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
