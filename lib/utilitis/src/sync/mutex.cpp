// The mutexes unit.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
#include "time/clock.h"
// clang-format on

#include "sync/mutex.h"

#include <cerrno>
#include <exception>

#include "error/errmsg.h"
#include "error/errno_phrase.h"
#include "error/throw_spec.h"
#include "error/zrExp.h"
#include "sync/mutex_errors.h"

namespace Zorv {

namespace {

using namespace detail::sync;

} // namespace

// The attribute object is needed only for pthread_mutex_init, so each exit destroys it. A
// constructor that throws never gets its destructor run, so each failing step here must itself
// undo the steps before it.
CMutex::CMutex(bool initiallyLocked) {
    ThrowOnly<mutexExp>([&] {
        pthread_mutexattr_t attr;
        int err = pthread_mutexattr_init(&attr);
        if (err != 0)
            RaiseMutexFixed("CMutex::CMutex - failed create mutex attribute", err,
                            "insufficient memory exists to initialize the attrs");
        // The recursive type lets the holder lock again without deadlock, and makes the system
        // refuse an unlock by a thread that is not the owner.
        err = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
        if (err != 0) {
            pthread_mutexattr_destroy(&attr);
            RaiseMutexFixed("CMutex::CMutex - failed create mutex (set type)", err,
                            "attr's type value is invalid");
        }
        err = pthread_mutex_init(&m_mutex, &attr);
        if (err != 0) {
            pthread_mutexattr_destroy(&attr);
            RaiseMutex("CMutex::CMutex - failed create mutex", err, kMutexInitPhrases, 1);
        }
        err = pthread_mutexattr_destroy(&attr);
        if (err != 0) {
            // The mutex already exists at this point and ~CMutex will not run after the raise, so
            // it is destroyed here.
            pthread_mutex_destroy(&m_mutex);
            RaiseMutexFixed("CMutex::CMutex - failed release mutex attribute", err,
                            "the value specified by attr is invalid");
        }
        // A failure here leaves as Lock's own exception; the mutex stays.
        if (initiallyLocked) Lock();
    });
}

CMutex::~CMutex() noexcept(false) {
    ThrowOnly<mutexExp>([&] {
        const int err = pthread_mutex_destroy(&m_mutex);
        // An exception that leaves a destructor during unwinding ends the process, so the failure
        // is dropped while another one is in flight.
        if (err == 0 || std::uncaught_exceptions() != 0) return;
        RaiseMutex("CMutex::~CMutex - failed close mutex", err, kMutexDestroyPhrases, 3);
    });
}

bool CMutex::Lock() {
    return ThrowOnly<mutexExp>([&] {
        const int err = pthread_mutex_lock(&m_mutex);
        if (err != 0) RaiseMutex("CMutex::Lock - failed lock mutex", err, kMutexLockPhrases, 4);
        return true;
    });
}

bool CMutex::TryLock() {
    return ThrowOnly<mutexExp>([&] {
        const int err = pthread_mutex_trylock(&m_mutex);
        if (err == 0) return true;
        // The holder's own attempt succeeds and adds a hold, so EBUSY means another thread has the
        // mutex.
        if (err == EBUSY) return false;
        RaiseMutex("CMutex::TryLock - failed lock mutex", err, kMutexLockPhrases, 4);
    });
}

// Both special values are handled before a deadline is computed: 0 never blocks, and 250 becomes
// an absolute time about 250 ms ahead for the overload below.
bool CMutex::TimedLock(std::uint32_t ms) {
    if (ms == 0) return TryLock();
    if (ms == WaitForever) return Lock();
    return TimedLock(detail::sync::DeadlineAfterMs(ms));
}

bool CMutex::TimedLock(const timespec& deadline) {
    return ThrowOnly<mutexExp>([&] {
        // A deadline already past still succeeds when the mutex can be taken at once.
        const int err = pthread_mutex_timedlock(&m_mutex, &deadline);
        if (err == 0) return true;
        if (err == ETIMEDOUT) return false;
        RaiseMutex("TimedLock - failed lock mutex", err, kMutexLockPhrases, 4);
    });
}

void CMutex::UnLock() {
    ThrowOnly<mutexExp>([&] {
        // After two locks, one unlock leaves the thread holding the mutex. A non-owner gets EPERM,
        // raised as code 5, which stops an event wait before it records the outside hold as given
        // up.
        const int err = pthread_mutex_unlock(&m_mutex);
        if (err != 0) RaiseMutex("CMutex::UnLock - failed unlock mutex", err, kMutexUnlockPhrases, 5);
    });
}

} // namespace Zorv
