// CEvent: the flag, the nine wait forms with their outside locks across threads, the deadline split,
// the outside lock's hold count across a wait, cancellation inside a wait, and a raise/reset storm.
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "error/zrExp.h"
#include "support/catch_exp.h"
#include "sync/event.h"
#include "sync/fast_lock.h"
#include "sync/mutex.h"
#include "sync_test_util.h"
#include "time/clock.h"

using namespace Zorv;
using namespace testutil;
using Clock = std::chrono::steady_clock;
using ZorvTest::MessageOf;

namespace {

timespec WallClockIn(int seconds) {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    ts.tv_sec += seconds;
    return ts;
}

// True when another thread can take m at once (and gives it back).
bool FreeForOthers(CMutex& m) {
    bool got = false;
    std::thread([&] {
        got = m.TryLock();
        if (got) m.UnLock();
    }).join();
    return got;
}

bool FreeForOthers(FAST_PCLOCK& l) {
    bool got = false;
    std::thread([&] {
        got = l.TryLock(0);
        if (got) l.Unlock();
    }).join();
    return got;
}

// The outside locks of one case, and how the case's wait uses them.
struct Locks {
    CMutex mutex;
    FAST_PCLOCK fast;
};

enum class Outside { None, Mutex, Fast };

struct WaitForm {
    const char* name;
    Outside outside;
    // The wait on a clear event that only a raise can end (limits far beyond the test's own).
    std::function<bool(CEvent&, Locks&)> wait;
    // The same form with a limit that passes (none for the forms without limit).
    std::function<bool(CEvent&, Locks&)> expiring;
};

std::vector<WaitForm> AllForms() {
    return {
        {"WaitEvent", Outside::None, [](CEvent& e, Locks&) { return e.WaitEvent(); }, nullptr},
        {"WaitEvent(CMutex)", Outside::Mutex, [](CEvent& e, Locks& l) { return e.WaitEvent(l.mutex); },
         nullptr},
        {"WaitEvent(FAST_PCLOCK)", Outside::Fast, [](CEvent& e, Locks& l) { return e.WaitEvent(l.fast); },
         nullptr},
        {"TimedWaitEvent(ms)", Outside::None, [](CEvent& e, Locks&) { return e.TimedWaitEvent(20000u); },
         [](CEvent& e, Locks&) { return e.TimedWaitEvent(30u); }},
        {"TimedWaitEvent(CMutex, ms)", Outside::Mutex,
         [](CEvent& e, Locks& l) { return e.TimedWaitEvent(l.mutex, 20000u); },
         [](CEvent& e, Locks& l) { return e.TimedWaitEvent(l.mutex, 30u); }},
        {"TimedWaitEvent(FAST_PCLOCK, ms)", Outside::Fast,
         [](CEvent& e, Locks& l) { return e.TimedWaitEvent(l.fast, 20000u); },
         [](CEvent& e, Locks& l) { return e.TimedWaitEvent(l.fast, 30u); }},
        {"TimedWaitEvent(WaitForever)", Outside::Mutex,
         [](CEvent& e, Locks& l) { return e.TimedWaitEvent(l.mutex, WaitForever); }, nullptr},
        {"TimedWaitEvent(timespec)", Outside::None,
         [](CEvent& e, Locks&) { return e.TimedWaitEvent(WallClockIn(20)); },
         [](CEvent& e, Locks&) {
             timespec past = WallClockIn(0);
             past.tv_nsec = 0;
             return e.TimedWaitEvent(past);
         }},
        {"TimedWaitEvent(CMutex, timespec)", Outside::Mutex,
         [](CEvent& e, Locks& l) { return e.TimedWaitEvent(l.mutex, WallClockIn(20)); },
         [](CEvent& e, Locks& l) {
             timespec past = WallClockIn(-1);
             return e.TimedWaitEvent(l.mutex, past);
         }},
        {"TimedWaitEvent(FAST_PCLOCK, timespec)", Outside::Fast,
         [](CEvent& e, Locks& l) { return e.TimedWaitEvent(l.fast, WallClockIn(20)); },
         [](CEvent& e, Locks& l) {
             timespec past = WallClockIn(-1);
             return e.TimedWaitEvent(l.fast, past);
         }},
    };
}

void TakeOutside(Locks& l, Outside o) {
    if (o == Outside::Mutex) l.mutex.Lock();
    if (o == Outside::Fast) l.fast.Lock();
}

void GiveOutside(Locks& l, Outside o) {
    if (o == Outside::Mutex) l.mutex.UnLock();
    if (o == Outside::Fast) l.fast.Unlock();
}

// Holds on the outside lock by the calling thread (0 or 1 in these cases).
int OwnHolds(Locks& l, Outside o) {
    if (o == Outside::Fast)
        return pthread_equal(l.fast.Owner(), pthread_self()) ? static_cast<int>(l.fast.RecursionCount()) : 0;
    if (o == Outside::Mutex) {
        // A recursive mutex: count by giving up until the system refuses, then take it all back.
        int n = 0;
        try {
            for (;;) {
                l.mutex.UnLock();
                ++n;
            }
        } catch (const mutexExp&) {
        }
        for (int i = 0; i < n; ++i)
            l.mutex.Lock();
        return n;
    }
    return 0;
}

} // namespace

TEST(CEvent, FlagAndWaitsThatDoNotBlock) {
    CEvent raised(true);
    CEvent clear(false);
    EXPECT_TRUE(raised.IsRaised());
    EXPECT_FALSE(clear.IsRaised());
    // An outside lock that the caller does not hold proves that it is not touched: giving it up would
    // raise code 5.
    Locks notHeld;
    for (const WaitForm& f : AllForms()) {
        SCOPED_TRACE(f.name);
        EXPECT_TRUE(f.wait(raised, notHeld));
    }
    EXPECT_TRUE(raised.TimedWaitEvent(0u));
    EXPECT_TRUE(raised.TimedWaitEvent(notHeld.mutex, 0u));
    EXPECT_TRUE(raised.TimedWaitEvent(notHeld.fast, 0u));
    EXPECT_FALSE(clear.TimedWaitEvent(0u));
    EXPECT_FALSE(clear.TimedWaitEvent(notHeld.mutex, 0u));
    EXPECT_FALSE(clear.TimedWaitEvent(notHeld.fast, 0u));
    EXPECT_TRUE(FreeForOthers(notHeld.mutex));
    EXPECT_EQ(-1, notHeld.fast.LockCount());

    // Manual reset: a raise stays until a reset, whatever the number of each.
    CEvent e(false);
    const struct {
        const char* ops;
        bool raisedAfter;
    } cases[] = {{"R", true}, {"RZ", false}, {"RR", true}, {"RRZ", false}, {"ZZ", false}, {"ZR", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ops);
        e.ResetEvent();
        for (const char* p = c.ops; *p; ++p)
            *p == 'R' ? e.RaiseEvent() : e.ResetEvent();
        EXPECT_EQ(c.raisedAfter, e.IsRaised());
        // A wait never changes the flag.
        e.TimedWaitEvent(0u);
        EXPECT_EQ(c.raisedAfter, e.IsRaised());
    }
}

TEST(CEvent, DeadlineSplitFromClockReading) {
    const struct {
        int64_t nowUs;
        std::uint32_t ms;
        time_t sec;
        long nsec;
    } cases[] = {
        {1000000999999LL, 1, 1000001, 999000},
        {1000000000000LL, 1, 1000000, 1000000},
        {0, 1500, 1, 500000000},
        {1000000999999LL, 0xFFFFFFFEu, 5294968, 293999000},
    };
    for (const auto& c : cases) {
        timespec ts{};
        DeadlineFromTimeout(CTime(c.nowUs), c.ms, ts);
        EXPECT_EQ(c.sec, ts.tv_sec) << c.nowUs << " + " << c.ms;
        EXPECT_EQ(c.nsec, ts.tv_nsec) << c.nowUs << " + " << c.ms;
    }
}

// Every form: a thread that holds the outside lock once blocks on a clear event; this thread can then
// take the lock (the waiter gave it up), raise the event while holding it and let it go; the waiter
// returns true holding the lock once again.
TEST(CEvent, EveryFormGivesUpTheOutsideLockUntilRaised) {
    for (const WaitForm& f : AllForms()) {
        SCOPED_TRACE(f.name);
        CEvent e(false);
        Locks locks;
        std::atomic<int> result{-1};
        std::atomic<int> holdsAfter{-1};
        std::atomic<bool> entering{false};
        std::thread waiter([&] {
            TakeOutside(locks, f.outside);
            entering = true;
            result = f.wait(e, locks) ? 1 : 0;
            holdsAfter = OwnHolds(locks, f.outside);
            GiveOutside(locks, f.outside);
        });
        ASSERT_TRUE(Eventually([&] { return entering.load(); }));
        if (f.outside == Outside::Mutex) {
            ASSERT_TRUE(locks.mutex.TimedLock(10000u));
        }
        if (f.outside == Outside::Fast) {
            ASSERT_TRUE(locks.fast.TryLock(10000u));
        }
        // Holding the waiter's lock while raising cannot deadlock against the waiter.
        e.RaiseEvent();
        EXPECT_TRUE(e.IsRaised());
        GiveOutside(locks, f.outside);
        ASSERT_TRUE(Eventually([&] { return result.load() != -1; }));
        waiter.join();
        EXPECT_EQ(1, result.load());
        EXPECT_EQ(f.outside == Outside::None ? 0 : 1, holdsAfter.load());
    }
}

TEST(CEvent, OneRaiseWakesEveryWaiter) {
    CEvent e(false);
    std::atomic<int> woken{0};
    std::atomic<int> waiting{0};
    std::vector<std::thread> ts;
    for (int i = 0; i < 4; ++i)
        ts.emplace_back([&] {
            ++waiting;
            if (e.TimedWaitEvent(20000u)) ++woken;
        });
    ASSERT_TRUE(Eventually([&] { return waiting.load() == 4; }));
    e.RaiseEvent();
    ASSERT_TRUE(Eventually([&] { return woken.load() == 4; }));
    for (auto& t : ts)
        t.join();
}

TEST(CEvent, LimitsPassOnAClearEvent) {
    for (const WaitForm& f : AllForms()) {
        if (!f.expiring) continue;
        SCOPED_TRACE(f.name);
        CEvent e(false);
        Locks locks;
        TakeOutside(locks, f.outside);
        const auto t0 = Clock::now();
        EXPECT_FALSE(f.expiring(e, locks));
        EXPECT_LT(ElapsedMs(t0), 10000);
        EXPECT_EQ(f.outside == Outside::None ? 0 : 1, OwnHolds(locks, f.outside));
        GiveOutside(locks, f.outside);
    }
    CEvent e(false);
    const auto t0 = Clock::now();
    EXPECT_FALSE(e.TimedWaitEvent(1u));
    EXPECT_GE(ElapsedMs(t0), 1);
}

// An outside mutex held twice stays held across the wait (one hold given up, one kept), whether the
// wait ends by a raise or by its limit; afterwards it is held twice again.
TEST(CEvent, OutsideMutexHeldTwiceStaysHeld) {
    for (bool raise : {false, true}) {
        SCOPED_TRACE(raise ? "raised" : "limit");
        CEvent e(false);
        CMutex m;
        m.Lock();
        m.Lock();
        std::atomic<bool> done{false};
        std::atomic<int> takenByOthers{0};
        std::atomic<int> probes{0};
        std::thread prober([&] {
            while (!done.load()) {
                if (m.TryLock()) {
                    ++takenByOthers;
                    m.UnLock();
                }
                ++probes;
                if (raise && probes.load() == 20) e.RaiseEvent();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        const bool r = e.TimedWaitEvent(m, raise ? 20000u : 60u);
        done = true;
        prober.join();
        EXPECT_EQ(raise, r);
        EXPECT_EQ(0, takenByOthers.load());
        EXPECT_GT(probes.load(), 0);
        m.UnLock();
        EXPECT_FALSE(FreeForOthers(m));
        m.UnLock();
        EXPECT_TRUE(FreeForOthers(m));
    }
}

// The caller must hold the outside lock: the wait raises code 5 before it touches it, with the event
// mutex given up and the flag unchanged.
TEST(CEvent, OutsideLockNotHeldRaisesCodeFive) {
    CEvent e(false);
    CMutex m;
    try {
        e.TimedWaitEvent(m, 1000u);
        FAIL() << "no exception";
    } catch (const mutexExp& ex) {
        EXPECT_EQ(5, ex.GetCode());
        EXPECT_EQ("CMutex::UnLock - failed unlock mutex\n  error code = 1\n"
                  "  error desc = the current thread does not own the mutex",
                  MessageOf(ex));
    }
    // Free light lock, and one that another thread holds: both stay as they were.
    FAST_PCLOCK freeLock;
    FAST_PCLOCK otherLock;
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    std::thread holder([&] {
        otherLock.Lock();
        held = true;
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        otherLock.Unlock();
    });
    ASSERT_TRUE(Eventually([&] { return held.load(); }));
    for (FAST_PCLOCK* l : {&freeLock, &otherLock}) {
        const int64_t count = l->LockCount();
        const pthread_t owner = l->Owner();
        try {
            e.WaitEvent(*l);
            ADD_FAILURE() << "no exception";
        } catch (const mutexExp& ex) {
            EXPECT_EQ(5, ex.GetCode());
            EXPECT_EQ("FAST_PCLOCK::Unlock - failed unlock mutex\n  error code = 1\n"
                      "  error desc = the current thread does not own the mutex",
                      MessageOf(ex));
        }
        EXPECT_EQ(count, l->LockCount());
        EXPECT_TRUE(pthread_equal(owner, l->Owner()));
    }
    release = true;
    holder.join();
    // The event mutex was given up: another thread raises and queries at once.
    std::atomic<bool> ok{false};
    std::thread other([&] {
        e.RaiseEvent();
        ok = e.IsRaised();
    });
    other.join();
    EXPECT_TRUE(ok.load());
}

namespace {

struct CancelCase {
    CEvent* event;
    Locks* locks;
    Outside outside;
    std::atomic<bool> waiting{false};
};

// Holds the outside lock through a scoped guard that gives it back when the thread unwinds.
void* WaitUntilCancelled(void* arg) {
    auto* c = static_cast<CancelCase*>(arg);
    struct Guard {
        CancelCase* c;
        ~Guard() { GiveOutside(*c->locks, c->outside); }
    };
    TakeOutside(*c->locks, c->outside);
    Guard g{c};
    c->waiting = true;
    if (c->outside == Outside::Mutex) c->event->WaitEvent(c->locks->mutex);
    if (c->outside == Outside::Fast) c->event->TimedWaitEvent(c->locks->fast, 60000u);
    if (c->outside == Outside::None) c->event->WaitEvent();
    return nullptr;
}

} // namespace

// A thread cancelled inside a wait takes its outside lock back on the way out, so the caller's guard
// gives it back cleanly, and the event mutex is free afterwards.
TEST(CEvent, CancelledWaitRestoresTheLocks) {
    for (Outside o : {Outside::Mutex, Outside::Fast, Outside::None}) {
        SCOPED_TRACE(static_cast<int>(o));
        CEvent e(false);
        Locks locks;
        CancelCase c{&e, &locks, o};
        pthread_t t;
        ASSERT_EQ(0, pthread_create(&t, nullptr, &WaitUntilCancelled, &c));
        ASSERT_TRUE(Eventually([&] { return c.waiting.load(); }));
        // Cancelled while blocked, once the outside lock was given up.
        if (o == Outside::Mutex) {
            ASSERT_TRUE(Eventually([&] { return FreeForOthers(locks.mutex); }));
        }
        if (o == Outside::Fast) {
            ASSERT_TRUE(Eventually([&] { return FreeForOthers(locks.fast); }));
        }
        ASSERT_EQ(0, pthread_cancel(t));
        timespec limit = WallClockIn(10);
        ASSERT_EQ(0, pthread_timedjoin_np(t, nullptr, &limit));
        EXPECT_TRUE(FreeForOthers(locks.mutex));
        EXPECT_TRUE(FreeForOthers(locks.fast));
        EXPECT_EQ(-1, locks.fast.LockCount());
        std::atomic<bool> ok{false};
        std::thread other([&] {
            e.RaiseEvent();
            ok = e.IsRaised();
        });
        other.join();
        EXPECT_TRUE(ok.load());
    }
}

// Waiters that hold a shared outside lock while they wait, and a raiser that holds the same lock while
// it raises and resets: everyone finishes in bounded time once the event stays raised. A deadlock shows
// as a failure; the stuck threads are then left behind with the state they share.
TEST(CEvent, RaiseResetStormLeavesNobodyStuck) {
    struct Storm {
        CEvent e{false};
        Locks locks;
        std::atomic<int> finished{0};
        std::atomic<bool> raiserDone{false};
    };
    auto st = std::make_shared<Storm>();
    constexpr int kWaiters = 6;
    constexpr int kRounds = 200;
    std::vector<std::thread> ts;
    for (int i = 0; i < kWaiters; ++i)
        ts.emplace_back([st, i] {
            for (int r = 0; r < kRounds; ++r) {
                switch (i % 3) {
                case 0:
                    st->locks.mutex.Lock();
                    st->e.TimedWaitEvent(st->locks.mutex, 50u);
                    st->locks.mutex.UnLock();
                    break;
                case 1:
                    st->locks.fast.Lock();
                    st->e.WaitEvent(st->locks.fast);
                    st->locks.fast.Unlock();
                    break;
                default:
                    st->e.WaitEvent();
                    break;
                }
            }
            ++st->finished;
        });
    ts.emplace_back([st] {
        for (int n = 0; n < 20000; ++n) {
            const bool viaMutex = n % 2 == 0;
            if (viaMutex)
                st->locks.mutex.Lock();
            else
                st->locks.fast.Lock();
            st->e.RaiseEvent();
            st->e.ResetEvent();
            st->e.IsRaised();
            if (viaMutex)
                st->locks.mutex.UnLock();
            else
                st->locks.fast.Unlock();
            if (n % 8 == 0) std::this_thread::yield();
        }
        // After the storm the event stays raised and every waiter must get out.
        st->e.RaiseEvent();
        st->raiserDone = true;
    });
    const bool ok = Eventually([&] { return st->raiserDone.load(); }) &&
                    Eventually([&] { return st->finished.load() == kWaiters; });
    EXPECT_TRUE(ok) << "raiser done " << st->raiserDone.load() << ", waiters done " << st->finished.load();
    for (auto& t : ts)
        ok ? t.join() : t.detach();
}
