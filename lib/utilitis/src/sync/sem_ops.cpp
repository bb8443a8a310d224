// Wait and post steps of the semaphores unit.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
#include "time/clock.h"
// clang-format on

#include "sync/sem_ops.h"

#include <cerrno>

#include "error/eintr.h"
#include "error/errmsg.h"
#include "error/errno_phrase.h"
#include "error/zrExp.h"
#include "sync/deadline.h"
#include "thread/cancel_guard.h"

namespace Zorv::detail::sync {

namespace {

// Runs the POSIX wait and post calls on a semaphore the caller owns and turns their errno into
// either a false result or a semExp with code 4. An empty count on a try and a passed deadline are
// ordinary outcomes and give false; other errors raise. The millisecond wait only chooses between
// the other three waits.
const ErrnoPhrase kWaitPhrases[] = {
    {EINVAL, "current object is not a valid semaphore"},
    {EDEADLK, "deadlock detected"},
};

const ErrnoPhrase kTimedWaitPhrases[] = {
    {EINVAL, "invalid semaphore obj or invalid timeout argument"},
    {EDEADLK, "deadlock detected"},
};

[[noreturn]] void RaiseWait(const char* firstLine, int err, bool timed) {
    ErrMsg(firstLine)
        .AddSysError(err, timed ? PhraseFor(err, kTimedWaitPhrases) : PhraseFor(err, kWaitPhrases))
        .Throw<semExp>(4);
}

} // namespace

ZORV_CANCEL_POINT bool SemWait(sem_t* sem, const char* firstLine) {
    if (RetryOnEintr([&] { return sem_wait(sem); }) != 0) RaiseWait(firstLine, errno, false);
    return true;
}

bool SemTryWait(sem_t* sem, const char* firstLine) {
    if (RetryOnEintr([&] { return sem_trywait(sem); }) == 0) return true;
    // Copied at once, since a later call may overwrite errno before the report is built.
    const int err = errno;
    if (err == EAGAIN) return false;
    RaiseWait(firstLine, err, false);
}

ZORV_CANCEL_POINT bool SemTimedWait(sem_t* sem, const timespec& deadline) {
    // A signal repeats the call against the same deadline, so it never lengthens the wait.
    if (RetryOnEintr([&] { return sem_timedwait(sem, &deadline); }) == 0) return true;
    const int err = errno;
    if (err == ETIMEDOUT) return false;
    RaiseWait("TimedWait - failed P a semaphore", err, true);
}

ZORV_CANCEL_POINT bool SemTimedWaitMs(sem_t* sem, std::uint32_t ms, const char* pFirstLine) {
    if (ms == 0) return SemTryWait(sem, pFirstLine);
    if (ms == WaitForever) return SemWait(sem, pFirstLine);
    // The relative time becomes an absolute deadline once, before the wait starts: 250 ends the
    // wait 250 ms after this line, however often signals interrupt it.
    return SemTimedWait(sem, DeadlineAfterMs(ms));
}

void SemPost(sem_t* sem, std::uint32_t count, const char* firstLine) {
    // Posts made before a failure are not taken back: with count 3 and a failing second post, one
    // unit stays added when the exception leaves.
    for (std::uint32_t i = 0; i < count; ++i) {
        if (sem_post(sem) != 0) {
            const int err = errno;
            ErrMsg(firstLine).AddSysError(err, "current object is not a valid semaphore").Throw<semExp>(4);
        }
    }
}

} // namespace Zorv::detail::sync
