// The events unit.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
#include "time/clock.h"
// clang-format on

#include "sync/event.h"

#include <cerrno>
#include <exception>

#include "error/errmsg.h"
#include "error/errno_phrase.h"
#include "error/throw_spec.h"
#include "error/unwinding.h"
#include "error/zrExp.h"
#include "sync/event_wait.h"
#include "sync/fast_lock.h"

namespace Zorv {

namespace {

// Error codes of pthread_cond_init with the text that goes into the exception.
const ErrnoPhrase kCreatePhrases[] = {
    {EAGAIN, "the system lacked the necessary resources"},
    {ENOMEM, "insufficient memory"},
    {EBUSY, "attempt to reinitialize the mutex"},
    {EINVAL, "invalid attr object"},
};

const ErrnoPhrase kWaitPhrases[] = {
    {EPERM, "the mutex was not owned by the current thread at the time of the call"},
    {EINVAL, "the value specified by cond or mutex is invalid"},
};

const ErrnoPhrase kTimedWaitPhrases[] = {
    {EPERM, "the mutex was not owned by the current thread at the time of the call"},
    {EINVAL, "the value specified by cond, mutex or timeout is invalid"},
};

const ErrnoPhrase kClosePhrases[] = {
    {EBUSY, "attempt to destroy a waiting event"},
    {EINVAL, "the value specified by event is invalid"},
};

// Holds the event mutex for a block; a failure to give it up passes on only when no other exception is
// in flight.
class EventMutexHold {
public:
    // If Lock throws, the object was never built and its destructor does not run, so a mutex that
    // was not taken is not given up.
    explicit EventMutexHold(CMutex& m) : m_m(m) { m.Lock(); }
    // Destructors are noexcept by default; without noexcept(false) a failing UnLock would end the
    // program instead of reaching the caller.
    ~EventMutexHold() noexcept(false) {
        ReleaseInDestructor([&] { m_m.UnLock(); });
    }
    // A copy would give up the same mutex a second time.
    EventMutexHold(const EventMutexHold&) = delete;
    EventMutexHold& operator=(const EventMutexHold&) = delete;

private:
    CMutex& m_m;
};

using detail::sync::EventLimit;
using detail::sync::NoOutsideLock;

} // namespace

namespace detail::sync {

// Lets go of the caller's lock around a wait, with TakeBack as its counterpart. Owner and count
// are both checked before Unlock, so a thread that does not hold the lock gets a mutexExp and the
// lock stays untouched.
void OutsideLock<FAST_PCLOCK>::GiveOne(FAST_PCLOCK& l) {
    if (!pthread_equal(l.Owner(), pthread_self()) || l.RecursionCount() <= 0)
        ErrMsg("FAST_PCLOCK::Unlock - failed unlock mutex")
            .AddSysError(EPERM, "the current thread does not own the mutex")
            .Throw<mutexExp>(5);
    l.Unlock();
}

void OutsideLock<FAST_PCLOCK>::TakeBack(FAST_PCLOCK& l) {
    l.Lock();
}

// The phrase tables are local to this unit; this function and the next make two of them available
// to code elsewhere.
const char* EventCreatePhrase(int err) {
    return PhraseFor(err, kCreatePhrases);
}

const char* EventClosePhrase(int err) {
    return PhraseFor(err, kClosePhrases);
}

// The second throw has no else and relies on the first Throw not returning. timed picks both the
// message and the table, as EINVAL may also mean a bad timeout there.
void RaiseEventWaitFailure(int err, bool timed) {
    if (timed)
        ErrMsg("TimedWaitEvent - failed wait event")
            .AddSysError(err, PhraseFor(err, kTimedWaitPhrases))
            .Throw<eventExp>(4);
    ErrMsg("WaitEvent - failed wait event").AddSysError(err, PhraseFor(err, kWaitPhrases)).Throw<eventExp>(4);
}

} // namespace detail::sync

CEvent::CEvent(bool initialState) {
    ThrowOnly<eventExp>([&] {
        EventMutexHold hold(m_mutex);
        // Default attributes tie the condition to the wall clock, the same clock that
        // DeadlineAfterMs and absolute deadlines use. A condition on another clock would misread
        // them.
        const int err = pthread_cond_init(&m_cond, nullptr);
        if (err != 0)
            ErrMsg("CEvent::CEvent - failed create event")
                .AddSysError(err, PhraseFor(err, kCreatePhrases))
                .Throw<eventExp>(1);
        // Set only once the condition exists. If creation throws, the destructor does not run, so
        // a condition that was never made is not destroyed.
        m_raised = initialState;
    });
}

// Nobody may still be waiting when the event goes away. The hold ends with the lambda, before the
// mutex member itself is destroyed.
CEvent::~CEvent() noexcept(false) {
    ThrowOnly<eventExp>([&] {
        EventMutexHold hold(m_mutex);
        const int err = pthread_cond_destroy(&m_cond);
        // While another exception is unwinding, the failure is dropped, since a second one leaving
        // a destructor would end the program.
        if (err != 0 && std::uncaught_exceptions() == 0)
            ErrMsg("CEvent::~CEvent - failed close event")
                .AddSysError(err, PhraseFor(err, kClosePhrases))
                .Throw<eventExp>(3);
    });
}

void CEvent::RaiseEvent() {
    ThrowOnly<eventExp>([&] {
        EventMutexHold hold(m_mutex);
        // The flag changes before the broadcast and under the mutex, so a waiter cannot test it,
        // find it down and then miss the wake-up. The broadcast wakes all waiters, and the flag
        // stays up for later ones.
        m_raised = true;
        const int err = pthread_cond_broadcast(&m_cond);
        if (err != 0)
            ErrMsg("RaiseEvent - failed raise event")
                .AddSysError(err, "the value specified by cond is invalid")
                .Throw<eventExp>(7);
    });
}

void CEvent::ResetEvent() {
    ThrowOnly<eventExp>([&] {
        EventMutexHold hold(m_mutex);
        // No signal is needed, because waiters wait for the flag to go up, not down.
        m_raised = false;
    });
}

// The answer is a snapshot: another thread may raise or reset the event as soon as the mutex is
// given up.
bool CEvent::IsRaised() {
    return ThrowOnly<mutexExp>([&] {
        EventMutexHold hold(m_mutex);
        return m_raised;
    });
}

// The common path of all the public waits below. They differ in the outside lock and in the limit,
// where kind tells whether ms, abs or neither counts. The lambda reads m_raised and never clears
// it, so one raise can let several waiters through.
template <class Outside>
bool CEvent::Wait(Outside& outside, int kind, std::uint32_t ms, const timespec* abs) {
    const EventLimit limit{static_cast<EventLimit::Kind>(kind), ms, abs};
    return detail::sync::EventWait(
        &m_cond, m_mutex, m_mutex.Native(), [this] { return m_raised; }, outside, limit);
}

bool CEvent::WaitEvent() {
    // Stands in for the outside lock, so that the same template serves waits without one.
    NoOutsideLock none;
    return ThrowOnly<eventExp>([&] { return Wait(none, EventLimit::None, 0, nullptr); });
}

bool CEvent::WaitEvent(CMutex& outside) {
    // The exception list names mutexExp too, as this wait also works with the caller's mutex; the
    // FAST_PCLOCK overloads list syncExp instead. A new overload has to choose its list to suit
    // its lock.
    return ThrowOnly<mutexExp, eventExp>([&] { return Wait(outside, EventLimit::None, 0, nullptr); });
}

bool CEvent::WaitEvent(FAST_PCLOCK& outside) {
    return ThrowOnly<syncExp>([&] { return Wait(outside, EventLimit::None, 0, nullptr); });
}

// ms is relative to now. By the rules in sync/deadline.h, 0 tries once and WaitForever sets no
// limit.
bool CEvent::TimedWaitEvent(std::uint32_t ms) {
    NoOutsideLock none;
    return ThrowOnly<eventExp>([&] { return Wait(none, EventLimit::Ms, ms, nullptr); });
}

bool CEvent::TimedWaitEvent(CMutex& outside, std::uint32_t ms) {
    return ThrowOnly<mutexExp, eventExp>([&] { return Wait(outside, EventLimit::Ms, ms, nullptr); });
}

bool CEvent::TimedWaitEvent(FAST_PCLOCK& outside, std::uint32_t ms) {
    return ThrowOnly<syncExp>([&] { return Wait(outside, EventLimit::Ms, ms, nullptr); });
}

bool CEvent::TimedWaitEvent(const timespec& deadline) {
    NoOutsideLock none;
    // The 0 is a filler for the unused ms. Only the address of the caller's deadline is handed on,
    // which is enough because the wait ends before this call returns.
    return ThrowOnly<eventExp>([&] { return Wait(none, EventLimit::Abs, 0, &deadline); });
}

bool CEvent::TimedWaitEvent(CMutex& outside, const timespec& deadline) {
    return ThrowOnly<mutexExp, eventExp>([&] { return Wait(outside, EventLimit::Abs, 0, &deadline); });
}

bool CEvent::TimedWaitEvent(FAST_PCLOCK& outside, const timespec& deadline) {
    return ThrowOnly<syncExp>([&] { return Wait(outside, EventLimit::Abs, 0, &deadline); });
}

} // namespace Zorv
