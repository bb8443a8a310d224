// CEvent: the in-process event with manual reset. RaiseEvent sets the raised flag and wakes every waiter;
// ResetEvent clears it; a wait returns at once while the flag is raised and otherwise blocks until a raise
// or until its limit passes. A POSIX condition, the flag and a CMutex that guards both.
//
// A wait may be handed an outside lock L that the caller holds (a CMutex or a FAST_PCLOCK): it gives up
// one hold of L while it blocks, so that the raising thread can take L meanwhile, and takes it back
// before it returns or raises, cancellation unwinding included. The event mutex is given up before L is
// taken back, so a waiter never waits for L while it holds the event mutex (a thread that holds L and
// then raises, resets or queries the same event cannot deadlock against it). Only that one hold is given
// up: a caller that holds L more than once keeps it during the wait. The caller must hold L; otherwise
// the wait raises mutexExp code 5 before it touches L.
//
// Limits: milliseconds (0 looks once, WaitForever waits without limit, anything else waits until the
// wall clock read after L was given up plus the limit) or an absolute wall-clock timespec. Every wait
// returns true when the event is raised and false when the limit passed first.
#pragma once
#include <pthread.h>

#include <cstdint>
#include <ctime>

#include "sync/deadline.h"
#include "sync/mutex.h"

namespace Zorv {

class FAST_PCLOCK;

class CEvent {
public:
    explicit CEvent(bool initialState = false);
    // Destroys the condition, then the event mutex; raises (code 3) only when no other exception is in
    // flight. No thread may wait on the event any more.
    ~CEvent() noexcept(false);
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    void RaiseEvent();
    void ResetEvent();
    // The flag at this moment; only the event mutex's mutexExp can leave it.
    bool IsRaised();

    // Without limit (always true).
    bool WaitEvent();
    bool WaitEvent(CMutex& outside);
    bool WaitEvent(FAST_PCLOCK& outside);
    // With a limit in milliseconds.
    bool TimedWaitEvent(std::uint32_t ms);
    bool TimedWaitEvent(CMutex& outside, std::uint32_t ms);
    bool TimedWaitEvent(FAST_PCLOCK& outside, std::uint32_t ms);
    // Until an absolute wall-clock time, handed to the system unchanged.
    bool TimedWaitEvent(const timespec& deadline);
    bool TimedWaitEvent(CMutex& outside, const timespec& deadline);
    bool TimedWaitEvent(FAST_PCLOCK& outside, const timespec& deadline);

private:
    // kind: 0 no limit, 1 milliseconds, 2 absolute (detail::sync::EventLimit::Kind).
    template <class Outside> bool Wait(Outside& outside, int kind, std::uint32_t ms, const timespec* abs);

    pthread_cond_t m_cond;
    bool m_raised = false;
    CMutex m_mutex;
};

} // namespace Zorv
