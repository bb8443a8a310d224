// The wait protocol that the in-process and the process-shared events share: test the flag under the
// event lock, give up one hold of the caller's outside lock, wait on the condition until a raise or the
// limit, give up the event lock, then take the outside lock back. Only the event classes include this.
#pragma once
#include <pthread.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

#include "sync/deadline.h"

namespace Zorv {

class FAST_PCLOCK;

namespace detail::sync {

// The limit of one wait: none, milliseconds under the time-out rule, or an absolute wall-clock time.
struct EventLimit {
    enum Kind { None, Ms, Abs } kind;
    std::uint32_t ms;
    const timespec* abs;
};

// Stands for "no outside lock".
struct NoOutsideLock {
    void UnLock() {}
    void Lock() {}
};

// How a wait gives up and takes back one hold of an outside lock. Mutexes check ownership themselves
// (their UnLock raises code 5); the light lock is checked first, since releasing a light lock one does
// not hold would corrupt it.
template <class L> struct OutsideLock {
    static void GiveOne(L& l) { l.UnLock(); }
    static void TakeBack(L& l) { l.Lock(); }
};
template <> struct OutsideLock<FAST_PCLOCK> {
    static void GiveOne(FAST_PCLOCK& l);
    static void TakeBack(FAST_PCLOCK& l);
};

// The phrases of the event creation and closing texts, null for other numbers.
const char* EventCreatePhrase(int err);
const char* EventClosePhrase(int err);

// eventExp code 4: "WaitEvent - failed wait event" (wait texts) or, for the timed waits, "TimedWaitEvent
// - failed wait event" (timed wait texts).
[[noreturn]] void RaiseEventWaitFailure(int err, bool timed);

// Holds the event lock (taken before the scope begins) and the outside hold given up. Finish() is the
// normal way out: the event lock first, then the outside lock, also when giving up the event lock
// fails. The destructor covers the exceptional ways out (cancellation unwinding included) in the same
// order and drops failures.
template <class EventLock, class Outside> class EventWaitScope {
public:
    EventWaitScope(EventLock& ev, Outside& outside) : m_ev(ev), m_outside(outside) {}
    ~EventWaitScope() {
        if (m_evHeld) {
            m_evHeld = false;
            try {
                m_ev.UnLock();
            } catch (...) {
            }
        }
        if (m_given) {
            m_given = false;
            try {
                OutsideLock<Outside>::TakeBack(m_outside);
            } catch (...) {
            }
        }
    }
    EventWaitScope(const EventWaitScope&) = delete;
    EventWaitScope& operator=(const EventWaitScope&) = delete;

    void GiveOutside() {
        OutsideLock<Outside>::GiveOne(m_outside);
        m_given = true;
    }
    // A wait that sleeps without the event lock (the process-shared one) gives it up and retakes it
    // around each sleep.
    void GiveEvent() {
        m_evHeld = false;
        m_ev.UnLock();
    }
    void TakeEvent() {
        m_ev.Lock();
        m_evHeld = true;
    }
    void Finish() {
        if (m_evHeld) {
            m_evHeld = false;
            try {
                m_ev.UnLock();
            } catch (...) {
                TakeBackOutside();
                throw;
            }
        }
        TakeBackOutside();
    }

private:
    void TakeBackOutside() {
        if (!m_given) return;
        m_given = false;
        OutsideLock<Outside>::TakeBack(m_outside);
    }

    EventLock& m_ev;
    Outside& m_outside;
    bool m_evHeld = true;
    bool m_given = false;
};

// One wait. ev is the event lock, already constructed; condMutex the system mutex behind it; raised()
// reads the flag (called only with the event lock held). A robust condition mutex whose holder died is
// marked consistent and the wait goes on as after a wake-up.
template <class EventLock, class Outside, class Raised>
bool EventWait(pthread_cond_t* cond, EventLock& ev, pthread_mutex_t* condMutex, Raised raised,
               Outside& outside, EventLimit limit) {
    if (limit.kind == EventLimit::Ms && limit.ms == WaitForever) limit.kind = EventLimit::None;
    ev.Lock();
    EventWaitScope<EventLock, Outside> scope(ev, outside);
    if (raised()) {
        scope.Finish();
        return true;
    }
    if (limit.kind == EventLimit::Ms && limit.ms == 0) {
        scope.Finish();
        return false;
    }
    scope.GiveOutside();
    timespec deadline{};
    if (limit.kind == EventLimit::Ms) deadline = DeadlineAfterMs(limit.ms);
    if (limit.kind == EventLimit::Abs) deadline = *limit.abs;
    const bool timed = limit.kind != EventLimit::None;
    bool result = false;
    int err = 0;
    for (;;) {
        err = timed ? pthread_cond_timedwait(cond, condMutex, &deadline) : pthread_cond_wait(cond, condMutex);
        if (err == EOWNERDEAD) {
            pthread_mutex_consistent(condMutex);
            err = 0;
        }
        if (err == 0) {
            if (!raised()) continue;
            result = true;
            break;
        }
        if (err == ETIMEDOUT && timed) err = 0;
        break;
    }
    scope.Finish();
    if (err != 0) RaiseEventWaitFailure(err, timed);
    return result;
}

} // namespace detail::sync
} // namespace Zorv
