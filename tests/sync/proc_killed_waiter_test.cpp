// Process-shared waits whose waiter dies: a process killed inside a wait on a CProcEvent or a
// CProcRWLock leaves the object usable by every other process, and a thread cancelled inside an event
// wait ends. Every exchange with a child has a generous limit, so a wedged object shows as a failure.
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <memory>
#include <new>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "shm_test_util.h"
#include "support/wait.h"
#include "sync/proc_event.h"
#include "sync/proc_rwlock.h"

using namespace Zorv;
using namespace shmtest;

namespace {

// Flags that the test and its forked children share.
struct SharedFlags {
    std::atomic<int> stop{0};
    std::atomic<int> victimReady{0};
};

class SharedPage {
public:
    SharedPage() {
        void* p =
            mmap(nullptr, sizeof(SharedFlags), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        m_flags = p == MAP_FAILED ? nullptr : new (p) SharedFlags;
    }
    ~SharedPage() {
        if (m_flags != nullptr) munmap(m_flags, sizeof(SharedFlags));
    }
    SharedPage(const SharedPage&) = delete;
    SharedPage& operator=(const SharedPage&) = delete;
    SharedFlags* operator->() const { return m_flags; }
    bool Ok() const { return m_flags != nullptr; }

private:
    SharedFlags* m_flags;
};

// Forks a child that runs body until it is killed; it ends by itself after 20 s at most.
template <class Body> pid_t ForkVictim(Body body) {
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(20);
        try {
            body();
        } catch (...) {
        }
        _exit(0);
    }
    return pid;
}

void KillAndReap(pid_t pid) {
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
}

} // namespace

// Waiters are killed 50 times at random points of their waits (asleep, just woken, holding the event
// lock) while a third process raises and resets without pause; then two more processes still pass the
// event back and forth.
TEST(ProcKilledWaiter, EventStaysUsable) {
    SharedPage flags;
    ASSERT_TRUE(flags.Ok());
    Names names;
    const std::string n = names.Next();
    CProcEvent creator(false, n.c_str());
    Child toggler([&](Child& c) {
        CProcEvent e(n.c_str());
        c.Say("ready");
        while (flags->stop.load() == 0) {
            e.RaiseEvent();
            e.ResetEvent();
        }
        c.Say("stopped");
    });
    ASSERT_EQ("ready", toggler.Hear());

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    for (int i = 1; i <= 50; ++i) {
        const pid_t victim = ForkVictim([&] {
            CProcEvent e(n.c_str());
            flags->victimReady.store(i);
            for (uint32_t k = 0;; ++k) {
                // Waits without limit, with a limit in milliseconds and until an absolute time.
                if (i % 3 == 0) e.WaitEvent();
                if (i % 3 == 1) e.TimedWaitEvent(1 + k % 3);
                if (i % 3 == 2) {
                    timespec deadline;
                    clock_gettime(CLOCK_REALTIME, &deadline);
                    deadline.tv_nsec = (deadline.tv_nsec + 500000) % 1000000000;
                    e.TimedWaitEvent(deadline);
                }
            }
        });
        ASSERT_GT(victim, 0);
        ASSERT_TRUE(ZorvTest::Eventually([&] { return flags->victimReady.load() == i; }));
        usleep(rng() % 3000);
        KillAndReap(victim);
    }
    flags->stop.store(1);
    ASSERT_EQ("stopped", toggler.Hear()) << "a raise or a reset stayed blocked";
    EXPECT_TRUE(toggler.EndedWell());

    Child raiser([&](Child& c) {
        CProcEvent e(n.c_str());
        for (std::string order = c.Hear(); order == "raise" || order == "reset"; order = c.Hear()) {
            order == "raise" ? e.RaiseEvent() : e.ResetEvent();
            c.Say("done");
        }
    });
    Child waiter([&](Child& c) {
        CProcEvent e(n.c_str());
        while (c.Hear() == "wait")
            c.Say(e.TimedWaitEvent(10000u) ? "raised" : "timed out");
    });
    for (int cycle = 0; cycle < 20; ++cycle) {
        SCOPED_TRACE(cycle);
        waiter.Say("wait");
        raiser.Say("raise");
        ASSERT_EQ("done", raiser.Hear());
        ASSERT_EQ("raised", waiter.Hear());
        raiser.Say("reset");
        ASSERT_EQ("done", raiser.Hear());
    }
    raiser.Say("end");
    waiter.Say("end");
    EXPECT_TRUE(raiser.EndedWell());
    EXPECT_TRUE(waiter.EndedWell());
    EXPECT_FALSE(creator.IsRaised());
}

// A process that waits for write access keeps the gate while it waits; killed there, it leaves the
// lock to the next process once the holder gives it back.
TEST(ProcKilledWaiter, ReaderWriterLockStaysUsable) {
    SharedPage flags;
    ASSERT_TRUE(flags.Ok());
    Names names;
    const std::string n = names.Next();
    CProcRWLock lock(n.c_str());
    for (int i = 1; i <= 5; ++i) {
        SCOPED_TRACE(i);
        auto holder = std::make_unique<CProcRWGuard>(lock);
        holder->ReadLock();
        const pid_t victim = ForkVictim([&] {
            CProcRWLock l(n.c_str());
            flags->victimReady.store(i);
            CProcRWGuard g(l);
            g.WriteLock();
        });
        ASSERT_GT(victim, 0);
        ASSERT_TRUE(ZorvTest::Eventually([&] { return flags->victimReady.load() == i; }));
        usleep(2000 * i);
        KillAndReap(victim);
        holder.reset();
        EXPECT_EQ(0, lock.State());
        Child next([&](Child& c) {
            CProcRWLock l(n.c_str());
            CProcRWGuard g(l);
            g.TryWriteLock(10000);
            c.Say(g.Held() ? "held" : "refused");
        });
        EXPECT_EQ("held", next.Hear());
        EXPECT_TRUE(next.EndedWell());
    }
}

namespace {

struct CancelledWaiter {
    CProcEvent* event;
    std::atomic<bool> waiting{false};
};

void* WaitUntilCancelled(void* arg) {
    auto* w = static_cast<CancelledWaiter*>(arg);
    w->waiting = true;
    w->event->WaitEvent();
    return nullptr;
}

} // namespace

// A thread blocked in a wait without limit can be cancelled, and leaves the event lock free.
TEST(ProcKilledWaiter, CancelledThreadLeavesTheEventFree) {
    Names names;
    const std::string n = names.Next();
    CProcEvent e(false, n.c_str());
    CancelledWaiter w{&e};
    pthread_t t;
    ASSERT_EQ(0, pthread_create(&t, nullptr, &WaitUntilCancelled, &w));
    ASSERT_TRUE(ZorvTest::Eventually([&] { return w.waiting.load(); }));
    usleep(20000);
    ASSERT_EQ(0, pthread_cancel(t));
    timespec limit;
    clock_gettime(CLOCK_REALTIME, &limit);
    limit.tv_sec += 10;
    ASSERT_EQ(0, pthread_timedjoin_np(t, nullptr, &limit));
    e.RaiseEvent();
    EXPECT_TRUE(e.IsRaised());
}
