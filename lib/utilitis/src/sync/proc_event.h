// CProcEvent: a named manual-reset event shared by the threads of several processes. Its raised flag and
// a 32-bit wake-up sequence word live in a shared-memory segment of 56 bytes named after the event
// (sequence word at offset 0, flag byte at 48, ready mark at 49, user count at 52); a CProcMutex named
// after the event with ".lock" appended guards them. Raise, reset, query and the waits behave as those of
// CEvent (same results, codes and texts), with a CProcMutex as the only kind of outside lock; a wait gives
// the event lock up before it takes the outside lock back. Every failure raises eventExp.
//
// A waiter sleeps on the sequence word (a process-shared futex) holding nothing in the segment, so a
// waiter that is killed leaves the event usable for every other process; a raise advances the word and
// wakes every sleeper, and each one tests the flag again under the event lock.
//
// The first object to construct a name creates and initialises the event; every other one waits (about
// a second at most) for the creator's ready mark. Every object counts itself in and out, and the
// creator's destruction removes the names. An event left behind by a process killed while it created or
// destroyed it (never ready, or marked gone, and its creator dead) is removed and made anew by
// create-or-open, and its lock likewise (CProcMutex); one that finds the event its last user is just
// destroying starts again, as CProcMutex does.
#pragma once
#include <cstdint>
#include <ctime>
#include <optional>

#include "sync/proc_mutex.h"
#include "sync/shmem.h"

namespace Zorv {

class CProcEvent {
public:
    // Create-or-open; only the creator honours initialState.
    CProcEvent(bool initialState, const char* name);
    CProcEvent(bool initialState, const wchar_t* name);
    // Open an existing event; code 1 when there is none.
    explicit CProcEvent(const char* name);
    explicit CProcEvent(const wchar_t* name);
    ~CProcEvent() noexcept(false);
    CProcEvent(const CProcEvent&) = delete;
    CProcEvent& operator=(const CProcEvent&) = delete;

    void RaiseEvent();
    void ResetEvent();
    bool IsRaised();

    bool WaitEvent();
    bool WaitEvent(CProcMutex& outside);
    bool TimedWaitEvent(uint32_t ms);
    bool TimedWaitEvent(CProcMutex& outside, uint32_t ms);
    bool TimedWaitEvent(const timespec& deadline);
    bool TimedWaitEvent(CProcMutex& outside, const timespec& deadline);

private:
    struct Shared;
    Shared* Contents() const;
    template <class Outside> bool Wait(Outside& outside, int kind, uint32_t ms, const timespec* abs);
    void Construct(bool create, bool initialState, const stringEx& displayName, const char* name,
                   const wchar_t* wideName);

    std::optional<CShMem> m_segment;
    std::optional<CProcMutex> m_lock;
};

} // namespace Zorv
