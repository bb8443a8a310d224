// The process-shared mutex unit.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
#include "time/clock.h"
// clang-format on

#include "sync/proc_mutex.h"

#include <sys/mman.h>

#include <cerrno>
#include <chrono>
#include <exception>

#include "TextConv/text_conv.h"
#include "error/errmsg.h"
#include "error/errno_phrase.h"
#include "error/throw_spec.h"
#include "error/unwinding.h"
#include "error/zrExp.h"
#include "sync/mutex_errors.h"
#include "thread/sleep.h"

namespace Zorv {

namespace {

using namespace detail::sync;

// The segment: the mutex where the event's condition waits expect it, then the ready mark and the count
// of objects using it.
struct SharedMutex {
    pthread_mutex_t mutex;
    std::atomic<uint32_t> ready;
    std::atomic<uint32_t> users;
};
static_assert(sizeof(pthread_mutex_t) == 40, "the segment layout expects a 40-byte system mutex");
static_assert(sizeof(SharedMutex) == 48);
static_assert(std::atomic<uint32_t>::is_always_lock_free);

constexpr uint64_t kSegmentSize = sizeof(SharedMutex);
// How long an object that found the segment waits for its creator's ready mark.
constexpr int kReadyWaitMs = 1000;

SharedMutex* Shared(const CShMem& segment) {
    return static_cast<SharedMutex*>(segment.GetAddress());
}

// A holder that died leaves the mutex to the next taker, which marks it consistent and holds it.
int Recover(pthread_mutex_t* m, int err) {
    if (err != EOWNERDEAD) return err;
    return pthread_mutex_consistent(m);
}

void CreateNamedMutex(pthread_mutex_t* m) {
    pthread_mutexattr_t attr;
    int err = pthread_mutexattr_init(&attr);
    if (err != 0)
        RaiseMutexFixed("CreateNamedMutex - failed create mutex attribute", err,
                        "insufficient memory exists to initialize the attrs");
    err = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    if (err != 0) {
        pthread_mutexattr_destroy(&attr);
        RaiseMutexFixed("CreateNamedMutex - failed create mutex (set type)", err,
                        "attr's type value is invalid");
    }
    err = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    if (err != 0) {
        pthread_mutexattr_destroy(&attr);
        RaiseMutexFixed("CreateNamedMutex - failed create mutex (set shared)", err,
                        "the process-shared attribute is invalid");
    }
    err = pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    if (err != 0) {
        pthread_mutexattr_destroy(&attr);
        RaiseMutexFixed("CreateNamedMutex - failed create mutex (set robust)", err,
                        "the robustness attribute is invalid");
    }
    err = pthread_mutex_init(m, &attr);
    if (err != 0) {
        pthread_mutexattr_destroy(&attr);
        RaiseMutex("CreateNamedMutex - failed create mutex", err, kMutexInitPhrases, 1);
    }
    err = pthread_mutexattr_destroy(&attr);
    if (err != 0) {
        pthread_mutex_destroy(m);
        RaiseMutexFixed("CreateNamedMutex - failed release mutex attribute", err,
                        "the value specified by attr is invalid");
    }
}

// Gives up every hold of the calling thread; the number given up, or -1 when another thread holds the
// mutex. A robust mutex that a thread holds is linked into that thread's list of robust mutexes, so it
// must not be unmapped while held: the list would point into memory that is gone. The holder is found
// without a system query: another holder makes the try fail, and a hold of this very thread shows as a
// second unlock that succeeds.
int ReleaseOwnHolds(pthread_mutex_t* m) {
    const int err = Recover(m, pthread_mutex_trylock(m));
    if (err == EBUSY) return -1;
    if (err != 0) return 0;
    pthread_mutex_unlock(m);
    int released = 0;
    while (pthread_mutex_unlock(m) == 0)
        ++released;
    return released;
}

stringEx DisplayName(const char* name) {
    return TTextConv::ToSys(name == nullptr ? stringEx() : stringEx::FromCString(name));
}

stringEx DisplayName(const wchar_t* name) {
    return TTextConv::WideToSys(wstringEx::WrapLiteral(name));
}

} // namespace

namespace detail::sync {

// enter() makes the caller a user of a ready object, or tells that it cannot be one now; inUse() tells,
// while nobody else holds the segment, that the object is ready and not going.
template <class Mark, class Enter, class InUse>
JoinOutcome JoinSharedImpl(CShMem& segment, const Mark& ready, Enter enter, InUse inUse) {
    for (int waited = 0;; ++waited) {
        if (ready.load(std::memory_order_acquire) == SharedReady && enter()) return JoinOutcome::Joined;
        // Not ready, and only a creator that still holds it can change that; or gone for good, and
        // the name is free once removed, whether or not the destroyer has got that far yet.
        const CShMem::Removal removal = segment.RemoveIfAbandoned(inUse);
        if (removal == CShMem::Removal::Removed) return JoinOutcome::Abandoned;
        // Nobody holds it and the name stays: waiting would change nothing.
        if (removal == CShMem::Removal::Refused || waited >= kReadyWaitMs) return JoinOutcome::NotReady;
        SleepMilliseconds(1);
    }
}

stringEx NeverReadyMessage(const char* firstLine, const stringEx& displayName, const char* what) {
    stringEx message = ErrMsg(firstLine).Add("name", displayName).Str();
    message.Append("\n@ the ");
    message.Append(what);
    message.Append(" was not initialised by its creator, or is gone");
    return message;
}

bool RestartPacer::Again() {
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    if (m_restarts++ == 0) m_firstMs = now;
    if (now - m_firstMs >= kRestartMs) return false;
    if (m_restarts > kQuickRestarts) SleepMilliseconds(1);
    return true;
}

template <class Mark>
JoinOutcome JoinCounted(CShMem& segment, const Mark& ready, std::atomic<uint32_t>& users) {
    return JoinSharedImpl(
        segment, ready,
        [&] {
            // Counted in only while somebody still uses the object: at 0 its last user has destroyed it.
            uint32_t n = users.load(std::memory_order_relaxed);
            while (n != 0 && !users.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel)) {
            }
            return n != 0;
        },
        [&] { return ready.load(std::memory_order_acquire) == SharedReady && users.load() != 0; });
}

JoinOutcome JoinShared(CShMem& segment, const std::atomic<uint8_t>& ready, std::atomic<uint32_t>& users) {
    return JoinCounted(segment, ready, users);
}

JoinOutcome JoinShared(CShMem& segment, const std::atomic<uint32_t>& ready, std::atomic<uint32_t>& users) {
    return JoinCounted(segment, ready, users);
}

JoinOutcome JoinHeld(CShMem& segment, const std::atomic<uint32_t>& ready, void (*forget)(const void*),
                     const void* context) {
    const auto isReady = [&] { return ready.load(std::memory_order_acquire) == SharedReady; };
    return JoinSharedImpl(
        segment, ready,
        [&] {
            // The last user marks the object gone while it holds the segment alone, so a hold taken
            // before that sees it ready for as long as the hold lasts.
            if (!segment.Enter()) return false;
            if (isReady()) return true;
            segment.Exit();
            return false;
        },
        [&] {
            if (isReady()) return true;
            forget(context);
            return false;
        });
}

} // namespace detail::sync

void CProcMutex::Construct(bool create, bool initiallyLocked, const stringEx& displayName, const char* name,
                           const wchar_t* wideName) {
    const char* firstLine = create ? "CProcMutex::CProcMutex - failed create shared memory"
                                   : "CProcMutex::CProcMutex - failed open shared memory";
    detail::sync::RestartPacer restarts;
    for (;;) {
        try {
            constexpr uint32_t kReadWrite = PROT_READ | PROT_WRITE;
            if (create && name != nullptr) m_segment.emplace(name, kSegmentSize, kReadWrite, nullptr);
            if (create && name == nullptr) m_segment.emplace(wideName, kSegmentSize, kReadWrite, nullptr);
            if (!create && name != nullptr) m_segment.emplace(name, kReadWrite, nullptr);
            if (!create && name == nullptr) m_segment.emplace(wideName, kReadWrite, nullptr);
        } catch (const shmemExp& e) {
            ErrMsg(firstLine).Add("name", displayName).Context(e).Throw<mutexExp>(1);
        }
        SharedMutex* shared = Shared(*m_segment);
        if (m_segment->IsCreator()) {
            CreateNamedMutex(&shared->mutex);
            detail::sync::PublishShared(shared->ready, shared->users);
            m_segment->Publish();
            if (initiallyLocked) Lock();
            return;
        }
        const JoinOutcome joined = m_segment->GetSize() < kSegmentSize
                                       ? JoinOutcome::NotReady
                                       : detail::sync::JoinShared(*m_segment, shared->ready, shared->users);
        if (joined == JoinOutcome::Joined) return;
        m_segment.reset();
        if (joined == JoinOutcome::Abandoned && create && restarts.Again()) continue;
        throw mutexExp(detail::sync::NeverReadyMessage(firstLine, displayName, "mutex"), 1);
    }
}

CProcMutex::CProcMutex(bool initiallyLocked, const char* name) {
    ThrowOnly<mutexExp>([&] { Construct(true, initiallyLocked, DisplayName(name), name, nullptr); });
}

CProcMutex::CProcMutex(bool initiallyLocked, const wchar_t* name) {
    ThrowOnly<mutexExp>([&] { Construct(true, initiallyLocked, DisplayName(name), nullptr, name); });
}

CProcMutex::CProcMutex(const char* name) {
    ThrowOnly<mutexExp>([&] { Construct(false, false, DisplayName(name), name, nullptr); });
}

CProcMutex::CProcMutex(const wchar_t* name) {
    ThrowOnly<mutexExp>([&] { Construct(false, false, DisplayName(name), nullptr, name); });
}

CProcMutex::~CProcMutex() noexcept(false) {
    ThrowOnly<mutexExp>([&] {
        // The segment goes on every way out, after the mutex.
        struct Release {
            std::optional<CShMem>& segment;
            ~Release() noexcept(false) {
                ReleaseInDestructor([&] { segment.reset(); });
            }
        } release{m_segment};
        SharedMutex* shared = Shared(*m_segment);
        int ownHolds = ReleaseOwnHolds(&shared->mutex);
        if (!detail::sync::LeaveShared(shared->ready, shared->users)) return;
        // Another holder seen before this object counted itself out was counted in then; as the last
        // user is this object, it has let go since (or died, and the mutex is recovered here).
        if (ownHolds < 0) ownHolds = ReleaseOwnHolds(&shared->mutex);
        // The system does not report a held robust mutex: a hold found above is reported here.
        int err = ownHolds < 0 ? EBUSY : pthread_mutex_destroy(&shared->mutex);
        if (ownHolds > 0) err = EBUSY;
        if (err != 0 && std::uncaught_exceptions() == 0)
            RaiseMutex("CProcMutex::~CProcMutex - failed close mutex", err, kMutexDestroyPhrases, 3);
    });
}

void CProcMutex::KeepName() {
    m_segment->KeepName();
}

pthread_mutex_t* CProcMutex::Native() const {
    return &Shared(*m_segment)->mutex;
}

bool CProcMutex::Lock() {
    return ThrowOnly<mutexExp>([&] {
        pthread_mutex_t* m = Native();
        const int err = Recover(m, pthread_mutex_lock(m));
        if (err != 0) RaiseMutex("CProcMutex::Lock - failed lock mutex", err, kMutexLockPhrases, 4);
        return true;
    });
}

bool CProcMutex::TryLock() {
    return ThrowOnly<mutexExp>([&] {
        pthread_mutex_t* m = Native();
        const int err = Recover(m, pthread_mutex_trylock(m));
        if (err == 0) return true;
        if (err == EBUSY) return false;
        RaiseMutex("CProcMutex::TryLock - failed lock mutex", err, kMutexLockPhrases, 4);
    });
}

bool CProcMutex::TimedLock(uint32_t ms) {
    if (ms == 0) return TryLock();
    if (ms == WaitForever) return Lock();
    return TimedLock(detail::sync::DeadlineAfterMs(ms));
}

bool CProcMutex::TimedLock(const timespec& deadline) {
    return ThrowOnly<mutexExp>([&] {
        pthread_mutex_t* m = Native();
        const int err = Recover(m, pthread_mutex_timedlock(m, &deadline));
        if (err == 0) return true;
        if (err == ETIMEDOUT) return false;
        RaiseMutex("TimedLock - failed lock mutex", err, kMutexLockPhrases, 4);
    });
}

void CProcMutex::UnLock() {
    ThrowOnly<mutexExp>([&] {
        const int err = pthread_mutex_unlock(Native());
        if (err != 0) RaiseMutex("CProcMutex::UnLock - failed unlock mutex", err, kMutexUnlockPhrases, 5);
    });
}

CProcMutexGuard::CProcMutexGuard(CProcMutex& mutex) : m_mutex(&mutex), m_held(true) {
    ThrowOnly<mutexExp>([&] { mutex.Lock(); });
}

void CProcMutexGuard::Release() {
    ThrowOnly<mutexExp>([&] {
        if (!m_held) return;
        m_held = false;
        m_mutex->UnLock();
    });
}

CProcMutexGuard::~CProcMutexGuard() noexcept(false) {
    ThrowOnly<mutexExp>([&] {
        if (m_held) ReleaseInDestructor([&] { m_mutex->UnLock(); });
    });
}

} // namespace Zorv
