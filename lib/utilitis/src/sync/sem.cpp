// The semaphores unit.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
#include "time/clock.h"
// clang-format on

#include "sync/sem.h"

#include <cerrno>
#include <exception>

#include "error/errmsg.h"
#include "error/errno_phrase.h"
#include "error/throw_spec.h"
#include "error/zrExp.h"
#include "sync/sem_ops.h"

namespace Zorv {

namespace {
// Keeps a POSIX semaphore inside the object for as long as the object lives: construction
// initialises it, destruction destroys it. Waits and posts hand its address to the helpers in
// detail::sync, which do the system calls and build the failure report. This text opens that
// report for P, TryP and the millisecond wait, while the deadline wait has its text in the helper.
const char kPLine[] = "CSem::P - failed P a semaphore";
} // namespace

CSem::CSem(std::uint32_t initialCount, std::uint32_t maximumCount) {
    ThrowOnly<semExp>([&] { __Init(initialCount, maximumCount); });
}

void CSem::__Init(std::uint32_t initialCount, std::uint32_t /*maximumCount*/) {
    // The 0 for pshared keeps the semaphore to the threads of this process.
    if (sem_init(&m_sem, 0, initialCount) == 0) return;
    static const ErrnoPhrase phrases[] = {
        {EINVAL, "the init value exceeds max limited"},
        {ENOSPC, "the max semaphores limit has been reached"},
        {EPERM, "permission denied"},
    };
    const int err = errno;
    ErrMsg("CSem::__Init - failed create semaphore")
        .AddSysError(err, PhraseFor(err, phrases))
        .Throw<semExp>(1);
}

CSem::~CSem() noexcept(false) {
    ThrowOnly<semExp>([&] {
        if (sem_destroy(&m_sem) == 0) return;
        const int err = errno;
        // A second exception leaving a destructor during unwinding would end the program through
        // std::terminate, so the failed destroy is dropped here.
        if (std::uncaught_exceptions() != 0) return;
        static const ErrnoPhrase phrases[] = {
            {EBUSY, "there are currently processes blocked on the semaphore"},
            {EINVAL, "current object is not a valid semaphore"},
        };
        ErrMsg("CSem::~CSem - failed destroy semaphore")
            .AddSysError(err, PhraseFor(err, phrases))
            .Throw<semExp>(3);
    });
}

bool CSem::P() {
    return ThrowOnly<semExp>([&] { return detail::sync::SemWait(&m_sem, kPLine); });
}

bool CSem::TryP() {
    return ThrowOnly<semExp>([&] { return detail::sync::SemTryWait(&m_sem, kPLine); });
}

bool CSem::TimedWait(std::uint32_t ms) {
    return ThrowOnly<semExp>([&] { return detail::sync::SemTimedWaitMs(&m_sem, ms, kPLine); });
}

bool CSem::TimedWait(const timespec& deadline) {
    return ThrowOnly<semExp>([&] { return detail::sync::SemTimedWait(&m_sem, deadline); });
}

// The units are posted one by one, so a waiting thread may run before the last post is made.
void CSem::V(std::uint32_t count) {
    ThrowOnly<semExp>([&] { detail::sync::SemPost(&m_sem, count, "CSem::V - failed V a semaphore"); });
}

} // namespace Zorv
