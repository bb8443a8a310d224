// TThread: the state table, creation and its failures, the start gate, kill and destruction without
// use after free (the sanitizer build is the oracle), waiting, exceptions of the body, and the release
// of the per-thread caches at the thread's end.
#include <pthread.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "TextConv/conv_select.h"
#include "TextConv/text_conv.h"
#include "error/zrExp.h"
#include "support/catch_exp.h"
#include "thread/thread.h"
#include "thread/thread_caches.h"
#include "thread_test_util.h"
#include "time/time_value.h"

using namespace Zorv;
using namespace threadtest;
using ZorvTest::MessageOf;

namespace {

enum class Fixture { NotCreated, Created, Suspended, Running, StopRequested, Finished, Killed };

const char* Name(Fixture f) {
    static const char* names[] = {"not created",    "created",  "suspended", "running",
                                  "stop requested", "finished", "killed"};
    return names[static_cast<int>(f)];
}

// A worker brought into one state; every step waits (bounded) for the thread's own progress.
std::unique_ptr<Worker> Make(Fixture f) {
    auto w = std::make_unique<Worker>();
    if (f == Fixture::NotCreated) return w;
    if (f == Fixture::StopRequested) w->honourStop = false;
    w->Create();
    if (f == Fixture::Created) return w;
    w->Resume();
    EXPECT_TRUE(w->Advances());
    switch (f) {
    case Fixture::Suspended:
        w->Suspend();
        break;
    case Fixture::StopRequested:
        w->TryStop();
        break;
    case Fixture::Finished:
        w->TryStop();
        EXPECT_TRUE(w->WaitFor(10000));
        break;
    case Fixture::Killed:
        w->Kill(7);
        EXPECT_TRUE(w->WaitFor(10000));
        break;
    default:
        break;
    }
    return w;
}

enum class Op { Resume, Suspend, TryStop, Kill, WaitFor0, IsFinished };

struct Row {
    Op op;
    Fixture from;
    int stateAfter;
    int result;        // -1: no result; 0/1 the bool result
    const char* error; // exception text (threadExp code 3), or null
    int exitCode;      // -1: not checked
};

// Runs one operation; the result as 0/1, -1 for operations without one; an exception's text in error.
int Apply(Worker& w, Op op, std::string& error) {
    try {
        switch (op) {
        case Op::Resume:
            w.Resume();
            return -1;
        case Op::Suspend:
            w.Suspend();
            return -1;
        case Op::TryStop:
            return w.TryStop() ? 1 : 0;
        case Op::Kill:
            w.Kill(9);
            return -1;
        case Op::WaitFor0:
            return w.WaitFor(0) ? 1 : 0;
        case Op::IsFinished:
            return w.IsFinished() ? 1 : 0;
        }
    } catch (const threadExp& e) {
        EXPECT_EQ(3, e.GetCode());
        error = MessageOf(e);
    }
    return -1;
}

} // namespace

TEST(TThread, StateTable) {
    using F = Fixture;
    const Row rows[] = {
        {Op::Resume, F::NotCreated, 0, -1, "TThread::Resume - invalid state : 0", -1},
        {Op::Resume, F::Created, 2, -1, nullptr, -1},
        {Op::Resume, F::Suspended, 2, -1, nullptr, -1},
        {Op::Resume, F::Running, 2, -1, nullptr, -1},
        {Op::Resume, F::StopRequested, 3, -1, "TThread::Resume - invalid state : 3", -1},
        {Op::Resume, F::Finished, 4, -1, "TThread::Resume - invalid state : 4", 42},
        {Op::Resume, F::Killed, 5, -1, "TThread::Resume - invalid state : 5", 7},
        {Op::Suspend, F::NotCreated, 0, -1, "TThread::Suspend - invalid state : 0", -1},
        {Op::Suspend, F::Created, 1, -1, nullptr, -1},
        {Op::Suspend, F::Suspended, 1, -1, nullptr, -1},
        {Op::Suspend, F::Running, 1, -1, nullptr, -1},
        {Op::Suspend, F::StopRequested, 3, -1, "TThread::Suspend - invalid state : 3", -1},
        {Op::Suspend, F::Finished, 4, -1, "TThread::Suspend - invalid state : 4", -1},
        {Op::Suspend, F::Killed, 5, -1, "TThread::Suspend - invalid state : 5", -1},
        {Op::TryStop, F::NotCreated, 0, 1, nullptr, -1},
        {Op::TryStop, F::Created, 3, 0, nullptr, -1},
        {Op::TryStop, F::Suspended, 3, 0, nullptr, -1},
        {Op::TryStop, F::Running, 3, 0, nullptr, -1},
        {Op::TryStop, F::StopRequested, 3, 0, nullptr, -1},
        {Op::TryStop, F::Finished, 4, 1, nullptr, 42},
        {Op::TryStop, F::Killed, 5, 1, nullptr, 7},
        {Op::Kill, F::NotCreated, 0, -1, nullptr, 0},
        {Op::Kill, F::Created, 5, -1, nullptr, 9},
        {Op::Kill, F::Suspended, 5, -1, nullptr, 9},
        {Op::Kill, F::Running, 5, -1, nullptr, 9},
        {Op::Kill, F::StopRequested, 5, -1, nullptr, 9},
        {Op::Kill, F::Finished, 4, -1, nullptr, 42},
        {Op::Kill, F::Killed, 5, -1, nullptr, 7},
        {Op::WaitFor0, F::NotCreated, 0, 1, nullptr, -1},
        {Op::WaitFor0, F::Created, 1, 0, nullptr, -1},
        {Op::WaitFor0, F::Suspended, 1, 0, nullptr, -1},
        {Op::WaitFor0, F::Running, 2, 0, nullptr, -1},
        {Op::WaitFor0, F::StopRequested, 3, 0, nullptr, -1},
        {Op::WaitFor0, F::Finished, 4, 1, nullptr, 42},
        {Op::WaitFor0, F::Killed, 5, 1, nullptr, 7},
        {Op::IsFinished, F::NotCreated, 0, 1, nullptr, -1},
        {Op::IsFinished, F::Created, 1, 0, nullptr, -1},
        {Op::IsFinished, F::Running, 2, 0, nullptr, -1},
        {Op::IsFinished, F::StopRequested, 3, 0, nullptr, -1},
        {Op::IsFinished, F::Finished, 4, 1, nullptr, -1},
        {Op::IsFinished, F::Killed, 5, 1, nullptr, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(Name(r.from)) + ", op " + std::to_string(static_cast<int>(r.op)));
        auto w = Make(r.from);
        // A stop request must leave state 3 observable: the body ignores it from here on.
        w->honourStop = false;
        std::string error;
        const int result = Apply(*w, r.op, error);
        EXPECT_EQ(r.stateAfter, w->GetState());
        EXPECT_EQ(r.result, result);
        EXPECT_EQ(r.error ? r.error : "", error);
        if (r.exitCode >= 0) {
            EXPECT_EQ(r.exitCode, w->GetExitCode());
        }
        // The object is destroyed in every state (killing what still runs).
    }
}

TEST(TThread, StartGateAndKernelId) {
    auto w = std::make_unique<Worker>();
    w->Create();
    // The kernel id is there when Create returns, and it is the new thread's, not the caller's.
    const int kid = w->ToSysHandle()->kernelId.load();
    EXPECT_NE(0, kid);
    EXPECT_NE(KernelId(), kid);
    EXPECT_FALSE(w->started.load());
    w->Start();
    ASSERT_TRUE(Eventually([&] { return w->started.load(); }));
    EXPECT_EQ(kid, w->tid.load());
    // The stack keeps a guard area below it, so an overflow faults instead of overwriting memory.
    EXPECT_GT(w->guardSize.load(), 0);
    EXPECT_TRUE(pthread_equal(w->GetId(), w->ToSysHandle()->thread));
}

TEST(TThread, SecondCreateLeavesTheFirstThreadRunning) {
    Worker w;
    w.Create();
    w.Resume();
    const pthread_t first = w.GetId();
    try {
        w.Create();
        FAIL() << "no exception";
    } catch (const threadExp& e) {
        EXPECT_EQ(2, e.GetCode());
        EXPECT_EQ("TThread::Create - the thread was already created", MessageOf(e));
    }
    EXPECT_TRUE(pthread_equal(first, w.GetId()));
    EXPECT_EQ(2, w.GetState());
    EXPECT_TRUE(w.Advances());
}

TEST(TThread, FailedCreateLeavesStateZeroAndCanBeRetried) {
    Worker w;
    try {
        w.Create(false, 1);
        FAIL() << "no exception";
    } catch (const threadExp& e) {
        EXPECT_EQ(1, e.GetCode());
        EXPECT_EQ("CThread_Imp::Create - failed set stack size attribute\n  error code = 22\n"
                  "  error desc = invalid attr obj",
                  MessageOf(e));
    }
    EXPECT_EQ(0, w.GetState());
    EXPECT_THROW(w.GetId(), threadExp);
    w.Create();
    w.Resume();
    EXPECT_TRUE(w.Advances());
}

TEST(TThread, FinishedRecordGoesWithTheLastWaiterAndCreateRunsAgain) {
    Worker w;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        w.Create();
        w.Resume();
        ASSERT_TRUE(w.Advances());
        std::atomic<int> waited{-1};
        std::thread waiter([&] { waited = w.WaitFor(20000) ? 1 : 0; });
        EXPECT_FALSE(w.TryStop());
        waiter.join();
        EXPECT_EQ(1, waited.load());
        EXPECT_EQ(4, w.GetState());
        EXPECT_EQ(42, w.GetExitCode());
        try {
            w.GetId();
            ADD_FAILURE() << "record still there";
        } catch (const threadExp& e) {
            EXPECT_EQ(4, e.GetCode());
            EXPECT_EQ("TThread::GetId - invalid thread object", MessageOf(e));
        }
    }
}

TEST(TThread, SuspendTwiceThenOneResume) {
    Worker w;
    w.Create();
    w.Resume();
    ASSERT_TRUE(w.Advances());
    w.Suspend();
    w.Suspend();
    EXPECT_EQ(1, w.GetState());
    w.Resume();
    EXPECT_EQ(2, w.GetState());
    EXPECT_TRUE(w.Advances());
    w.Resume();
    EXPECT_EQ(2, w.GetState());
    // A new suspension after the stale post is drained still ends in a stop that the body sees.
    w.Suspend();
    EXPECT_FALSE(w.TryStop());
    EXPECT_TRUE(w.WaitFor(10000));
    EXPECT_EQ(42, w.GetExitCode());
}

// A never-started thread is cancelled at its gate: the body never runs.
TEST(TThread, DestroyingANeverStartedObject) {
    for (bool autoDelete : {false, true}) {
        SCOPED_TRACE(autoDelete);
        std::atomic<bool> destroyed{false};
        auto* w = new Worker(&destroyed);
        w->Create(autoDelete);
        delete w;
        EXPECT_TRUE(destroyed.load());
    }
    std::atomic<bool> destroyed{false};
    auto* w = new Worker(&destroyed);
    w->Create(true);
    w->Kill(1);
    // Deleted by its own thread once that thread leaves the gate.
    EXPECT_TRUE(Eventually([&] { return destroyed.load(); }));
}

// Kill of a body that loops on CheckSuspend and sleeps, running or suspended, then destruction at once;
// with auto delete the thread deletes the object itself when it ends.
TEST(TThread, KillThenDestroyAtOnce) {
    for (bool autoDelete : {false, true})
        for (bool suspended : {false, true}) {
            SCOPED_TRACE(std::string(autoDelete ? "auto delete" : "owned") +
                         (suspended ? ", suspended" : ""));
            std::atomic<bool> destroyed{false};
            auto* w = new Worker(&destroyed);
            w->Create(autoDelete);
            w->Resume();
            ASSERT_TRUE(w->Advances());
            if (suspended) w->Suspend();
            w->Kill(3);
            if (autoDelete) {
                EXPECT_TRUE(Eventually([&] { return destroyed.load(); }));
            } else {
                EXPECT_EQ(5, w->GetState());
                EXPECT_EQ(3, w->GetExitCode());
                delete w;
                EXPECT_TRUE(destroyed.load());
            }
        }
}

namespace {

struct LingerFlags {
    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};
    std::atomic<bool> unwound{false};
};

// A body that keeps cancellation off until released, then reaches a cancellation point; a guard in its
// frame records that the body has unwound.
class Lingering : public TThread {
public:
    explicit Lingering(LingerFlags& f) : m_f(f) {}
    ~Lingering() override { EndThread(); }
    int Run() override {
        struct Unwound {
            std::atomic<bool>& flag;
            ~Unwound() { flag = true; }
        } guard{m_f.unwound};
        int old;
        pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old);
        m_f.inside = true;
        while (!m_f.release.load())
            SleepMilliseconds(1);
        pthread_setcancelstate(old, nullptr);
        for (;;)
            SleepMilliseconds(1);
    }

private:
    LingerFlags& m_f;
};

} // namespace

// After Kill the thread may run on until its next cancellation point: a wait reports its end only once
// it has really left, and the destructor returns only after the body has unwound.
TEST(TThread, KilledThreadIsWaitedForUntilItLeaves) {
    {
        LingerFlags f;
        Lingering t(f);
        t.Create();
        t.Resume();
        ASSERT_TRUE(Eventually([&] { return f.inside.load(); }));
        t.Kill(1);
        EXPECT_EQ(5, t.GetState());
        EXPECT_FALSE(t.WaitFor(0));
        EXPECT_FALSE(t.WaitFor(20));
        f.release = true;
        EXPECT_TRUE(t.WaitFor(10000));
        EXPECT_TRUE(f.unwound.load());
    }
    // Destruction right after Kill: the body is released only once the destructor has begun.
    LingerFlags f;
    std::atomic<bool> deleting{false};
    auto* t = new Lingering(f);
    t->Create();
    t->Resume();
    ASSERT_TRUE(Eventually([&] { return f.inside.load(); }));
    std::thread releaser([&] {
        Eventually([&] { return deleting.load(); });
        f.release = true;
    });
    t->Kill(1);
    deleting = true;
    delete t;
    EXPECT_TRUE(f.unwound.load());
    releaser.join();
}

TEST(TThread, WaitersWakeWhenTheThreadIsKilled) {
    Worker w;
    w.Create();
    w.Resume();
    ASSERT_TRUE(w.Advances());
    std::atomic<int> results{0};
    std::atomic<int> entered{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            ++entered;
            if (w.WaitFor(WaitForever)) ++results;
        });
    ASSERT_TRUE(Eventually([&] { return entered.load() == 3; }));
    w.Kill(2);
    EXPECT_TRUE(Eventually([&] { return results.load() == 3; }));
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(5, w.GetState());
    EXPECT_EQ(2, w.GetExitCode());
}

TEST(TThread, FixedAnswersNeedARecord) {
    Worker w;
    const struct {
        const char* message;
        std::function<void(Worker&)> call;
    } cases[] = {
        {"TThread::GetId - invalid thread object", [](Worker& x) { x.GetId(); }},
        {"TThread::ToSysHandle - invalid thread object", [](Worker& x) { x.ToSysHandle(); }},
        {"TThread::HasPendingIo - invalid thread object", [](Worker& x) { x.HasPendingIo(); }},
        {"TThread::ShouldBoostPriority - invalid thread object", [](Worker& x) { x.ShouldBoostPriority(); }},
        {"TThread::SetIdealCpu - invalid thread object", [](Worker& x) { x.SetIdealCpu(); }},
        {"TThread::SetPriorityBoost - invalid thread object", [](Worker& x) { x.SetPriorityBoost(); }},
        {"TThread::GetTimes - invalid thread object",
         [](Worker& x) { x.GetTimes(nullptr, nullptr, nullptr); }},
        {"TThread::GetPriority - invalid thread object", [](Worker& x) { x.GetPriority(); }},
        {"TThread::GetSchdPolicy - invalid thread object", [](Worker& x) { x.GetSchdPolicy(); }},
        {"TThread::SetSchdPolicy - invalid thread object", [](Worker& x) { x.SetSchdPolicy(-1000); }},
    };
    for (const auto& c : cases) {
        try {
            c.call(w);
            ADD_FAILURE() << "no exception for " << c.message;
        } catch (const threadExp& e) {
            EXPECT_EQ(4, e.GetCode());
            EXPECT_EQ(c.message, MessageOf(e));
        }
    }
    w.Create();
    EXPECT_EQ(2, w.HasPendingIo());
    EXPECT_TRUE(w.ShouldBoostPriority());
    EXPECT_EQ(0, w.SetIdealCpu());
    w.SetPriorityBoost();
    CTime creation(5);
    CTimeSpan kernel(5), user(5);
    w.GetTimes(&creation, &kernel, &user);
    EXPECT_EQ(CTime().SetFields(1900, 1, 1, 0, 0, 0, 0, LOCAL_TIMEZONE).GetValue(), creation.GetValue());
    EXPECT_EQ(1900, creation.GetYear(LOCAL_TIMEZONE));
    EXPECT_EQ(0, kernel.GetValue());
    EXPECT_EQ(0, user.GetValue());
    w.GetTimes(nullptr, &kernel, nullptr);
    CTime mine(5);
    GetCurrentThreadTimes(&mine, nullptr, nullptr);
    EXPECT_EQ(creation.GetValue(), mine.GetValue());
}

namespace {

std::atomic<int> g_hookCalls{0};
void CountingHook() {
    ++g_hookCalls;
}
void RaisingHook() {
    throw std::runtime_error("hook");
}

class Thrower : public TThread {
public:
    explicit Thrower(bool handles) : m_handles(handles) {}
    ~Thrower() override { EndThread(); }
    int Run() override { throw std::runtime_error("body"); }
    bool OnUnhandledException() override {
        ++handlerCalls;
        return m_handles;
    }
    std::atomic<int> handlerCalls{0};

private:
    bool m_handles;
};

} // namespace

TEST(TThread, ExceptionHookIsExchanged) {
    SetThreadExceptionHandler(nullptr);
    EXPECT_EQ(nullptr, SetThreadExceptionHandler(&CountingHook));
    EXPECT_EQ(&CountingHook, SetThreadExceptionHandler(&RaisingHook));
    EXPECT_EQ(&RaisingHook, SetThreadExceptionHandler(nullptr));
    EXPECT_EQ(nullptr, SetThreadExceptionHandler(nullptr));
}

// A body's exception: handled by the object, or by a hook that returns, the thread ends in state 4 with
// exit code 0; with neither, or with a hook that raises, the process ends with status 255.
TEST(TThread, BodyExceptions) {
    const struct {
        bool handles;
        ThreadExceptionHandler hook;
        int hookCalls; // -1: the process ends
    } cases[] = {
        {true, nullptr, 0},   {true, &CountingHook, 0},  {false, &CountingHook, 1},
        {false, nullptr, -1}, {false, &RaisingHook, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.handles) + (c.hook == nullptr ? " no hook" : " hook"));
        auto run = [&] {
            SetThreadExceptionHandler(c.hook);
            Thrower t(c.handles);
            t.Create();
            t.Resume();
            EXPECT_TRUE(t.WaitFor(10000));
            EXPECT_EQ(4, t.GetState());
            EXPECT_EQ(0, t.GetExitCode());
            EXPECT_EQ(1, t.handlerCalls.load());
            SetThreadExceptionHandler(nullptr);
        };
        if (c.hookCalls >= 0) {
            g_hookCalls = 0;
            run();
            EXPECT_EQ(c.hookCalls, g_hookCalls.load());
        } else {
            const int status = RunInChild([&] {
                run();
                // Not reached: the thread ends the process first.
                _exit(3);
            });
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(255, WEXITSTATUS(status));
        }
    }
}

TEST(TThread, StartRoutineWithoutAnOwnerEndsTheProcess) {
    const int status = RunInChild([] { CThread_Imp::ThreadEntry(nullptr); });
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(255, WEXITSTATUS(status));
}

namespace {

// A system converter that counts its destruction.
class TrackedConv : public TTextConv {
public:
    explicit TrackedConv(std::atomic<int>& freed) : m_freed(freed) {}
    ~TrackedConv() override { ++m_freed; }

private:
    std::atomic<int>& m_freed;
};

std::atomic<int> g_narrowCalls{0};
std::atomic<int> g_wideCalls{0};
std::atomic<bool> g_narrowFails{false};
std::atomic<bool> g_wideFails{false};
void NarrowRelease() {
    ++g_narrowCalls;
    if (g_narrowFails) throw std::runtime_error("narrow");
}
void WideRelease() {
    ++g_wideCalls;
    if (g_wideFails) throw std::runtime_error("wide");
}

// Installs its own system converter, then runs until stopped or killed.
class ConvUser : public Worker {
public:
    explicit ConvUser(std::atomic<int>& freed) : m_freed(freed) {}
    int Run() override {
        detail::textconv::ReplaceThreadSysConv(CTextConvHandle(new TrackedConv(m_freed)));
        return Worker::Run();
    }

private:
    std::atomic<int>& m_freed;
};

} // namespace

// The release sequence: both compiled-pattern cache releases run, failures swallowed; the converters go
// only when both succeeded.
TEST(TThread, ReleaseThreadCachesOrder) {
    const struct {
        bool narrowFails, wideFails;
        int convFreed;
    } cases[] = {{false, false, 1}, {true, false, 0}, {false, true, 0}, {true, true, 0}};
    SetThreadRegexCacheReleases(&NarrowRelease, &WideRelease);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.narrowFails) + std::to_string(c.wideFails));
        g_narrowFails = c.narrowFails;
        g_wideFails = c.wideFails;
        g_narrowCalls = 0;
        g_wideCalls = 0;
        std::atomic<int> freed{0};
        std::thread([&] {
            detail::textconv::ReplaceThreadSysConv(CTextConvHandle(new TrackedConv(freed)));
            ReleaseThreadCaches();
            EXPECT_EQ(1, g_narrowCalls.load());
            EXPECT_EQ(1, g_wideCalls.load());
            EXPECT_EQ(c.convFreed, freed.load());
            TTextConv::ReleaseThreadConvs();
        }).join();
        EXPECT_EQ(1, freed.load());
    }
    g_narrowFails = false;
    g_wideFails = false;
    SetThreadRegexCacheReleases(nullptr, nullptr);
}

// At its end, normal or cancelled, a thread runs that sequence and its converters go.
TEST(TThread, PerThreadCachesReleasedAtTheEnd) {
    for (bool hooks : {false, true})
        for (bool killed : {false, true}) {
            SCOPED_TRACE(std::string(hooks ? "hooks" : "no hooks") + (killed ? ", killed" : ""));
            SetThreadRegexCacheReleases(hooks ? &NarrowRelease : nullptr, hooks ? &WideRelease : nullptr);
            g_narrowCalls = 0;
            g_wideCalls = 0;
            std::atomic<int> freed{0};
            {
                ConvUser t(freed);
                t.Create();
                t.Resume();
                ASSERT_TRUE(t.Advances());
                if (killed)
                    t.Kill(1);
                else
                    t.TryStop();
                EXPECT_TRUE(t.WaitFor(10000));
            }
            EXPECT_TRUE(Eventually([&] { return freed.load() == 1; }));
            if (hooks) {
                EXPECT_GE(g_narrowCalls.load(), 1);
                EXPECT_GE(g_wideCalls.load(), 1);
            }
        }
    SetThreadRegexCacheReleases(nullptr, nullptr);
}
