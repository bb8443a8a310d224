// Two live processes that each create-or-open, use and destroy one name over and over: a
// create-or-open that meets the object its last user is just destroying makes or joins the next one
// instead of failing, for every process-shared type built on a shared segment.
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "error/zrExp.h"
#include "shm_test_util.h"
#include "sync/proc_event.h"
#include "sync/proc_mutex.h"
#include "sync/proc_rwlock.h"

using namespace Zorv;
using namespace shmtest;

namespace {

// Each process loops at least kLoopTime, and on until both have done kMinRounds, so that at least
// kMinRounds rounds of one overlap the other's loop however slowly a loaded machine runs them; only
// kTimeLimit ends a loop short of that (and fails the test); the children's alarm is moved past it.
constexpr auto kLoopTime = std::chrono::milliseconds(2000);
constexpr auto kTimeLimit = std::chrono::seconds(30);
constexpr int kReportMs = 45000; // the test's wait for a child's counts
constexpr int kMinRounds = 100;

// Rounds done so far by each of the two processes, in memory both inherit.
class SharedCounts {
public:
    SharedCounts() {
        void* p = mmap(nullptr, sizeof(Counts), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::runtime_error("mmap");
        m_counts = new (p) Counts{};
    }
    ~SharedCounts() { munmap(m_counts, sizeof(Counts)); }
    SharedCounts(const SharedCounts&) = delete;
    SharedCounts& operator=(const SharedCounts&) = delete;

    std::atomic<int>& Of(int who) { return m_counts->rounds[who]; }

private:
    struct Counts {
        std::atomic<int> rounds[2];
    };
    static_assert(std::atomic<int>::is_always_lock_free, "the counters are shared between processes");
    Counts* m_counts;
};

struct Kind {
    const char* what;
    // One round: create-or-open the object of name, use it, destroy it.
    std::function<void(const char* name)> round;
};

const Kind kKinds[] = {
    {"CProcMutex",
     [](const char* name) {
         CProcMutex m(false, name);
         m.Lock();
         m.UnLock();
     }},
    {"CProcEvent",
     [](const char* name) {
         CProcEvent e(false, name);
         e.RaiseEvent();
         e.ResetEvent();
     }},
    // Its parts are named objects of their own, each made anew once its creator is gone: a lock whose
    // creator does not outlive its users is split between the generations, so only its create-or-open
    // of the parts and their destruction race here.
    {"CProcRWLock",
     [](const char* name) {
         CProcRWLock l(name);
         if (l.State() != 0) throw std::logic_error("a new lock is taken");
     }},
};

// Process `who` of the two runs rounds (see kLoopTime); says the number of rounds, of failures and
// the first failure's message.
void Loop(Child& c, const Kind& kind, const std::string& name, SharedCounts& counts, int who) {
    c.Hear();
    alarm(static_cast<unsigned>(kTimeLimit.count()) + 20);
    int rounds = 0, failures = 0;
    std::string first;
    const auto start = std::chrono::steady_clock::now();
    const auto busy = [&] {
        const auto now = std::chrono::steady_clock::now();
        if (now - start >= kTimeLimit) return false;
        return now - start < kLoopTime || rounds < kMinRounds || counts.Of(1 - who).load() < kMinRounds;
    };
    while (busy()) {
        counts.Of(who).store(++rounds);
        try {
            kind.round(name.c_str());
        } catch (const zrExp& e) {
            if (failures++ == 0) first = std::string(e.GetMessage().CStr(), e.GetMessage().Length());
        } catch (const std::logic_error& e) {
            if (failures++ == 0) first = e.what();
        }
    }
    c.Say(std::to_string(rounds) + " " + std::to_string(failures));
    for (char& ch : first)
        if (ch == '\n') ch = '|';
    c.Say(first);
}

TEST(ProcCreateDestroyRace, NoCreateOrOpenFailsWhileBothProcessesLive) {
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.what);
        Names names;
        const std::string n = names.Next();
        SharedCounts shared;
        Child a([&](Child& c) { Loop(c, kind, n, shared, 0); });
        Child b([&](Child& c) { Loop(c, kind, n, shared, 1); });
        a.Say("go");
        b.Say("go");
        for (Child* c : {&a, &b}) {
            const std::string counts = c->Hear(kReportMs);
            const std::string first = c->Hear(1000);
            int rounds = 0, failures = -1;
            ASSERT_EQ(2, std::sscanf(counts.c_str(), "%d %d", &rounds, &failures)) << counts;
            EXPECT_GE(rounds, kMinRounds) << "the loop met its time limit";
            EXPECT_EQ(0, failures) << "of " << rounds << " rounds; first: " << first;
            EXPECT_TRUE(c->EndedWell());
        }
    }
}

} // namespace
