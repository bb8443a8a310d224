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

namespace Zorv {

namespace {

const ErrnoPhrase kInitPhrases[] = {
    {EBUSY, "attempt to reinitialize the mutex"},
    {EINVAL, "invalid attr object"},
};

const ErrnoPhrase kLockPhrases[] = {
    {EINVAL, "mutex object does not correctly initialized"},
    {EDEADLK, "deadlock detected"},
    {EAGAIN, "maximum number of recursive locks has been exceeded"},
};

const ErrnoPhrase kUnlockPhrases[] = {
    {EAGAIN, "maximum number of recursive locks has been exceeded"},
    {EINVAL, "mutex object does not correctly initialized"},
    {EPERM, "the current thread does not own the mutex"},
};

const ErrnoPhrase kDestroyPhrases[] = {
    {EBUSY, "attempt to destroy a locked mutex"},
    {EINVAL, "the value specified by mutex is invalid"},
};

// The attribute steps report one phrase whatever the number.
[[noreturn]] void RaiseFixed(const char* firstLine, int err, const char* phrase) {
    ErrMsg(firstLine).AddSysError(err, phrase).Throw<mutexExp>(1);
}

template <std::size_t N>
[[noreturn]] void Raise(const char* firstLine, int err, const ErrnoPhrase (&table)[N], std::int32_t code) {
    ErrMsg msg(firstLine);
    msg.AddSysError(err, PhraseFor(err, table));
    msg.Throw<mutexExp>(code);
}

} // namespace

CMutex::CMutex(bool initiallyLocked) {
    ThrowOnly<mutexExp>([&] {
        pthread_mutexattr_t attr;
        int err = pthread_mutexattr_init(&attr);
        if (err != 0)
            RaiseFixed("CMutex::CMutex - failed create mutex attribute", err,
                       "insufficient memory exists to initialize the attrs");
        err = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
        if (err != 0) {
            pthread_mutexattr_destroy(&attr);
            RaiseFixed("CMutex::CMutex - failed create mutex (set type)", err,
                       "attr's type value is invalid");
        }
        err = pthread_mutex_init(&m_mutex, &attr);
        if (err != 0) {
            pthread_mutexattr_destroy(&attr);
            Raise("CMutex::CMutex - failed create mutex", err, kInitPhrases, 1);
        }
        err = pthread_mutexattr_destroy(&attr);
        if (err != 0) {
            pthread_mutex_destroy(&m_mutex);
            RaiseFixed("CMutex::CMutex - failed release mutex attribute", err,
                       "the value specified by attr is invalid");
        }
        // A failure here leaves as Lock's own exception; the mutex stays.
        if (initiallyLocked) Lock();
    });
}

CMutex::~CMutex() noexcept(false) {
    ThrowOnly<mutexExp>([&] {
        const int err = pthread_mutex_destroy(&m_mutex);
        if (err == 0 || std::uncaught_exceptions() != 0) return;
        Raise("CMutex::~CMutex - failed close mutex", err, kDestroyPhrases, 3);
    });
}

bool CMutex::Lock() {
    return ThrowOnly<mutexExp>([&] {
        const int err = pthread_mutex_lock(&m_mutex);
        if (err != 0) Raise("CMutex::Lock - failed lock mutex", err, kLockPhrases, 4);
        return true;
    });
}

bool CMutex::TryLock() {
    return ThrowOnly<mutexExp>([&] {
        const int err = pthread_mutex_trylock(&m_mutex);
        if (err == 0) return true;
        if (err == EBUSY) return false;
        Raise("CMutex::TryLock - failed lock mutex", err, kLockPhrases, 4);
    });
}

bool CMutex::TimedLock(std::uint32_t ms) {
    if (ms == 0) return TryLock();
    if (ms == WaitForever) return Lock();
    return TimedLock(SyncDetail::DeadlineAfterMs(ms));
}

bool CMutex::TimedLock(const timespec& deadline) {
    return ThrowOnly<mutexExp>([&] {
        const int err = pthread_mutex_timedlock(&m_mutex, &deadline);
        if (err == 0) return true;
        if (err == ETIMEDOUT) return false;
        Raise("TimedLock - failed lock mutex", err, kLockPhrases, 4);
    });
}

void CMutex::UnLock() {
    ThrowOnly<mutexExp>([&] {
        const int err = pthread_mutex_unlock(&m_mutex);
        if (err != 0) Raise("CMutex::UnLock - failed unlock mutex", err, kUnlockPhrases, 5);
    });
}

} // namespace Zorv
