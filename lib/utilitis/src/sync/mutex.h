// CMutex: the in-process recursive mutex (one POSIX mutex and nothing else, so the event code can hand it
// to a condition wait). Lock, try-lock, timed lock and unlock; every failure raises mutexExp.
#pragma once
#include <pthread.h>

#include <cstdint>
#include <ctime>

#include "sync/deadline.h"

namespace Zorv {

class CMutex {
public:
    // When initiallyLocked, the constructing thread holds the mutex once on return.
    explicit CMutex(bool initiallyLocked = false);
    // Raises (code 3) only when no other exception is in flight; a held mutex cannot be destroyed.
    ~CMutex() noexcept(false);
    CMutex(const CMutex&) = delete;
    CMutex& operator=(const CMutex&) = delete;

    // Blocks until the calling thread holds the mutex; always true.
    bool Lock();
    // Takes the mutex when it is free or already the caller's; false at once when another thread holds it.
    bool TryLock();
    // 0 is TryLock, WaitForever is Lock, any other value waits until now + ms; false on time-out.
    bool TimedLock(std::uint32_t ms);
    // Waits until an absolute wall-clock time; false when it passes first.
    bool TimedLock(const timespec& deadline);
    // Gives up one hold of the calling thread.
    void UnLock();

    pthread_mutex_t* Native() { return &m_mutex; }

private:
    pthread_mutex_t m_mutex;
};

} // namespace Zorv
