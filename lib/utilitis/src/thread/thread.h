// TThread: the library's way to run code on another thread. A subclass supplies the body (Run); the base
// class creates a detached POSIX thread that waits at a start gate until the owner resumes it, lets the
// owner suspend and stop the body cooperatively (the body polls CheckSuspend), kill it by deferred
// cancellation, wait for its end with a limit and destroy the object, or lets the object delete itself
// when the body ends (auto delete). CThread_Imp is the system record that exists only while a thread
// does.
//
// An exception that escapes the body never reaches the owner: it goes to OnUnhandledException, then to
// the process-wide hook (SetThreadExceptionHandler), else the process ends with status 255 after the log
// is flushed. On every way out, cancellation included, the thread releases its per-thread caches
// (ReleaseThreadCaches).
//
// Lifetime. Nothing is freed under a live thread. Cancellation is deferred: after Kill or the destructor
// asked for it, the thread goes on until its next cancellation point (a semaphore or event wait, a
// sleep, blocking I/O). The record is shared by the owner and the thread and goes with the last of
// them; the destructor, and a Create after a Kill, wait until the thread has really left the object
// (except on that thread itself). So:
//   - a body that never reaches a cancellation point keeps its destructor waiting for ever;
//   - the base destructor runs after the subclass's members are gone: a subclass whose body uses its
//     own members must end the thread in its own destructor (EndThread), so the body is gone first;
//   - a killed auto-deleting object is deleted by its own thread when that thread ends.
//
// Locking: the object's light lock serialises every operation with the thread's start and completion;
// IsFinished and CheckSuspend take no lock.
#pragma once
#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "sync/event.h"
#include "sync/fast_lock.h"
#include "thread/cpu_mask.h"
#include "time/time_value.h"

namespace Zorv {

class CSem;
class TThread;

// A priority level from 0 (lowest) to 6 (highest); see thread/sched.h.
using ThreadPriority = int;

enum ThreadState : int {
    ThreadNotCreated = 0, // initial, and after a failed Create
    ThreadCreated = 1,    // created and not started, or suspended
    ThreadRunning = 2,
    ThreadStopRequested = 3,
    ThreadFinished = 4, // the body returned, or its exception was handled
    ThreadKilled = 5,
};

enum ThreadRequest : int {
    ThreadRequestNone = 0,
    ThreadRequestStop = 1,
    ThreadRequestSuspend = -1,
};

// The process-wide hook for exceptions that a thread's OnUnhandledException did not handle. It runs on
// the failing thread; when it returns, the thread ends normally with exit code 0.
using ThreadExceptionHandler = void (*)();
// Installs handler (null removes the hook) and returns the one set before.
ThreadExceptionHandler SetThreadExceptionHandler(ThreadExceptionHandler handler);

// The fixed answers of TThread::GetTimes for the calling thread: creation 1900-01-01 00:00:00 local
// time, kernel and user time 0. Null pointers are skipped.
void GetCurrentThreadTimes(CTime* creation, CTimeSpan* kernel, CTimeSpan* user);

// The per-thread system record. Shared by its TThread and its thread; freed by the last of them.
class CThread_Imp {
public:
    // Creates the start gate (count 0) and the done event (not raised).
    CThread_Imp();
    // Destroys the done event, then the start gate if it still exists; raises only when no other
    // exception is in flight.
    ~CThread_Imp() noexcept(false);
    CThread_Imp(const CThread_Imp&) = delete;
    CThread_Imp& operator=(const CThread_Imp&) = delete;

    // Creates the detached thread running ThreadEntry(owner); returns once the thread has stored its
    // kernel id. Raises threadExp 1 naming the failed step.
    void Create(TThread* owner, std::size_t stackSize);
    // Asks the thread to cancel (deferred); threadExp 8 when the system refuses.
    void Kill();
    // The start routine.
    static void* ThreadEntry(void* owner);

    // Scheduling of any thread (thread/sched.h has the calling-thread forms): applies the policy and the
    // priority of the level under it; reads the policy and the level back.
    static void _SetThreadShcdParam(pthread_t thread, const int* policy, const int* level);
    static void _GetThreadShcdParam(pthread_t thread, int* policy, int* level);
    // The CPU set of the thread with kernel id kernelId (thread/affinity.h). With clip the mask is
    // fitted first and keeps the fitted value. threadExp 18.
    static void _SetCpuAffinity(int kernelId, CpuMask& mask, bool clip);

    pthread_t thread{};
    // Posted by Resume; the thread deletes it (and nulls the field) once past it.
    CSem* startGate = nullptr;
    // Raised by the thread when it leaves its object (end of completion, or cancellation); never reset.
    CEvent done;
    // The kernel thread id (gettid), stored by the thread before Create returns.
    std::atomic<int> kernelId{0};

private:
    friend class TThread;
    static void LeaveCancelled(TThread* owner, CThread_Imp* rec) noexcept;
    void AddRef() noexcept { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void Release();
    bool HasLeft() { return done.IsRaised(); }

    // The owner's reference, the owner's watch on the live thread, and the thread's own.
    std::atomic<int> m_refs{3};
};

class TThread {
public:
    // No thread yet: state 0; a subclass's constructor calls Create.
    TThread();
    // Cancels a thread in states 1-3, waits for waiters to leave and for the thread to leave the object,
    // then releases the record and the semaphores (see EndThread). Raises only when no other exception
    // is in flight.
    virtual ~TThread() noexcept(false);
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    virtual int ReservedHook1();
    virtual int ReservedHook2();
    // The body; its result becomes the exit code.
    virtual int Run() = 0;
    // Called on the thread after its body raised; true = handled. Must not raise and must not destroy the
    // object (set auto delete instead).
    virtual bool OnUnhandledException();
    // Called by Kill on the killer's thread, with the lock held, before the cancellation.
    virtual void OnKill(int exitCode);
    // The exit code of a killed thread.
    virtual int GetKillExitCode(int exitCode);
    // Asks the body to stop (resuming it first when it is created or suspended); true when there is no
    // running thread (states 0, 4, 5), false when the request was made.
    virtual bool TryStop();

    // Creates the thread, waiting at its start gate (state 1); stackSize 0 keeps the default. threadExp 2
    // when a record exists.
    void Create(bool autoDelete = false, std::size_t stackSize = 0);
    // State 1: starts the thread or releases it from a suspension (state 2); state 2: nothing; other
    // states: threadExp 3.
    void Resume();
    void Start();
    // State 2: the body blocks at its next CheckSuspend (state 1); state 1: nothing; else threadExp 3.
    void Suspend();
    // For the body, on its own thread: true when a stop was asked for; blocks while suspended.
    bool CheckSuspend();
    // Cancels the thread of states 1-3 (state 5, exit code GetKillExitCode(exitCode)); nothing otherwise.
    void Kill(int exitCode);
    // Waits for the thread's end: true when it has ended (or there is none), false when the limit passed
    // first (0 looks once, WaitForever waits without limit). Not for auto-deleting objects.
    bool WaitFor(std::uint32_t ms);
    bool Wait();
    // States 0, 4 and 5.
    bool IsFinished() const;

    pthread_t GetId();
    CThread_Imp* ToSysHandle();
    int HasPendingIo();
    bool ShouldBoostPriority();
    int SetIdealCpu();
    void SetPriorityBoost();
    void GetTimes(CTime* creation, CTimeSpan* kernel, CTimeSpan* user);

    // Scheduling of this object's thread (levels and policies as in thread/sched.h).
    void SetPriority(ThreadPriority level);
    ThreadPriority GetPriority();
    int GetSchdPolicy();
    // -1000 changes nothing and gives false; else the policy is applied with the current level: true.
    bool SetSchdPolicy(int policy);
    // The CPU set of this object's thread (thread/affinity.h); threadExp 4 without a thread.
    void SetCpuAffinity(CpuMask& mask, bool clip);

    int GetState() const { return m_state.load(); }
    int GetExitCode() const { return m_exitCode.load(); }

protected:
    // A body may ask, before its end, that the object delete itself when the thread ends.
    void SetAutoDelete(bool autoDelete) { m_autoDelete.store(autoDelete ? 1 : 0); }
    // The destructor's ending of the thread, for subclasses to call first in their own destructors: a
    // thread in states 1-3 is cancelled (state 5), waiters are let out, the record is released and the
    // call returns once the thread has left the object. Nothing is waited for on the thread itself.
    void EndThread();

private:
    friend class CThread_Imp;
    class Hold;

    // Drops the owner's reference to the record; the request becomes 0.
    void ReleaseImp();
    // With the lock held: forgets a live thread that has left; waits (lock given up meanwhile) for one
    // that has not, unless it is the calling thread. True when it waited.
    bool AwaitLeavingThread(Hold& hold);
    // Drops the watch on the live thread's record.
    void DropLive();
    bool OnOwnThread() const;
    [[noreturn]] void RaiseState(const char* where) const;
    CThread_Imp* RequireImp(const char* message) const;

    CThread_Imp* m_imp = nullptr;
    std::atomic<int> m_state{ThreadNotCreated};
    std::atomic<int> m_exitCode{0};
    std::atomic<int> m_request{ThreadRequestNone};
    std::atomic<int> m_autoDelete{0};
    mutable FAST_PCLOCK m_lock;
    int m_waiters = 0;
    std::atomic<CSem*> m_suspendSem{nullptr};
    // The record of the thread that may still be inside this object, held until it is seen to leave.
    CThread_Imp* m_live = nullptr;
};

} // namespace Zorv
