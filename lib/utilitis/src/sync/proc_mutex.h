// CProcMutex: a named recursive mutex shared by the threads of several processes, kept in a shared-memory
// segment of 48 bytes: the POSIX mutex at offset 0, then a ready mark and a count of the objects that use
// it. The first object to construct a name creates the segment and initialises the mutex; the others open
// it and wait (about a second at most) for the creator's ready mark. A segment left behind by a process
// killed while it created or destroyed the mutex (never ready, or marked gone, and its creator dead) is
// removed and made anew by create-or-open; a live creator keeps its segment. Locking behaves as for
// CMutex, with the same codes and texts; every failure raises mutexExp.
//
// The mutex is robust: when its holder died, the next Lock, TryLock, TimedLock or condition wait marks it
// consistent and takes it, so one crashed process cannot hang the others. Every object counts itself in
// and out, and the last one destroys the mutex (code 3 when that one finds it still held); the creator's
// destruction removes the name, so a later create-or-open makes a new mutex. A gone mutex never becomes
// usable again: a create-or-open that finds one whose name is not yet removed (its last user is still
// on its way, or stopped, or dead) removes the name itself and starts again, making or joining the next
// one, paced against a peer that keeps destroying and creating the name (RestartPacer); the late
// destroyer then leaves the new mutex's name alone. A never-ready segment that nobody holds and whose
// name cannot be removed (another user's) fails at once. An object's end gives up the holds that its
// thread still has: a held robust mutex must not be unmapped under its holder.
#pragma once
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <optional>

#include "sync/deadline.h"
#include "sync/shmem.h"

namespace Zorv {

class CProcMutex {
public:
    // Create-or-open; only the creator honours initiallyLocked.
    CProcMutex(bool initiallyLocked, const char* name);
    CProcMutex(bool initiallyLocked, const wchar_t* name);
    // Open an existing mutex; code 1 when there is none.
    explicit CProcMutex(const char* name);
    explicit CProcMutex(const wchar_t* name);
    // Counts this object out (the last one destroys the mutex), then releases the segment; raises only
    // when no other exception is in flight.
    ~CProcMutex() noexcept(false);
    CProcMutex(const CProcMutex&) = delete;
    CProcMutex& operator=(const CProcMutex&) = delete;

    bool Lock();
    bool TryLock();
    // 0 is TryLock, WaitForever is Lock, any other value waits until now + ms; false on time-out.
    bool TimedLock(uint32_t ms);
    bool TimedLock(const timespec& deadline);
    void UnLock();

    // The shared system mutex, for the process-shared event's condition waits.
    pthread_mutex_t* Native() const;
    bool IsCreator() const { return m_segment->IsCreator(); }
    // For a mutex that is a part of a larger object: the creator's end leaves the name in place, for
    // the larger object's last user to remove.
    void KeepName();

private:
    void Construct(bool create, bool initiallyLocked, const stringEx& displayName, const char* name,
                   const wchar_t* wideName);

    std::optional<CShMem> m_segment;
};

// Holds a CProcMutex for a scope; a failed UnLock at its end passes on only when no other exception is in
// flight.
class CProcMutexGuard {
public:
    explicit CProcMutexGuard(CProcMutex& mutex);
    ~CProcMutexGuard() noexcept(false);
    CProcMutexGuard(const CProcMutexGuard&) = delete;
    CProcMutexGuard& operator=(const CProcMutexGuard&) = delete;

    // Gives the mutex up before the end of the scope.
    void Release();

private:
    CProcMutex* m_mutex;
    bool m_held;
};

namespace detail::sync {

// The ready mark of a process-shared object: 0 while its creator initialises it, 1 once usable, 2 after
// its last user destroyed it.
enum : uint32_t { SharedNotReady = 0, SharedReady = 1, SharedGone = 2 };

// The creator publishes its initialised object: one user, then the ready mark (release). The caller then
// gives up its creator lock (CShMem::Publish).
template <class Mark> void PublishShared(Mark& ready, std::atomic<uint32_t>& users) {
    users.store(1, std::memory_order_relaxed);
    ready.store(SharedReady, std::memory_order_release);
}

enum class JoinOutcome {
    Joined,    // counted in
    Abandoned, // gone, or never got ready, and its creator with it: the name is free, construct anew
    NotReady,  // a live creator did not get it ready in time, or nobody can and the name stays
};

// The message of a construction that found no usable object: the first line, the name, and why.
stringEx NeverReadyMessage(const char* firstLine, const stringEx& displayName, const char* what);

// Waits (about a second at most) for the ready mark of a segment that this object found and counts the
// caller in. A segment whose object is gone (its destroyer live or not), or not ready while its creator
// is gone (a process killed as it created the object), has its name removed (CShMem::RemoveIfAbandoned);
// one whose name the system refuses to remove is NotReady at once.
JoinOutcome JoinShared(CShMem& segment, const std::atomic<uint8_t>& ready, std::atomic<uint32_t>& users);
JoinOutcome JoinShared(CShMem& segment, const std::atomic<uint32_t>& ready, std::atomic<uint32_t>& users);
// The same for an object whose users hold its segment (CShMem::Enter) instead of counting themselves in,
// so that the users that die leave it on their own: joined means entered. forget() runs before the
// name of an unusable segment is removed, while this process holds the segment alone, for whatever else
// its contents name: a process killed once the segment's name is gone would leave that to nobody.
JoinOutcome JoinHeld(CShMem& segment, const std::atomic<uint32_t>& ready, void (*forget)(const void*),
                     const void* context);
template <class Forget>
JoinOutcome JoinHeld(CShMem& segment, const std::atomic<uint32_t>& ready, const Forget& forget) {
    return JoinHeld(
        segment, ready, [](const void* f) { (*static_cast<const Forget*>(f))(); }, &forget);
}

// Whether a create-or-open that found its segment gone or abandoned constructs anew. A live peer that
// keeps destroying and creating the name can make every attempt find a segment just going: the first
// restarts come at once, later ones after a millisecond's sleep, so that the attempts fall at other
// points of the peer's cycle; after kRestartMs of restarts the create-or-open gives up.
class RestartPacer {
public:
    bool Again();

private:
    static constexpr int kQuickRestarts = 8;
    static constexpr int64_t kRestartMs = 10000;
    int m_restarts = 0;
    int64_t m_firstMs = 0;
};

// Counts the caller out; true for the last user, which destroys the object (marked gone first).
template <class Mark> bool LeaveShared(Mark& ready, std::atomic<uint32_t>& users) {
    if (users.fetch_sub(1, std::memory_order_acq_rel) != 1) return false;
    ready.store(SharedGone, std::memory_order_relaxed);
    return true;
}

} // namespace detail::sync

} // namespace Zorv
