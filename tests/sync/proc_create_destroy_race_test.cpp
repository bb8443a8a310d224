// Two live processes that each create-or-open, use and destroy one name over and over: a
// create-or-open that meets the object its last user is just destroying makes or joins the next one
// instead of failing, for every process-shared type built on a shared segment.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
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

constexpr auto kLoopTime = std::chrono::milliseconds(2000);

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

// Runs rounds until the loop time is over; says the number of rounds, of failures and the first
// failure's message.
void Loop(Child& c, const Kind& kind, const std::string& name) {
    c.Hear();
    int rounds = 0, failures = 0;
    std::string first;
    const auto end = std::chrono::steady_clock::now() + kLoopTime;
    while (std::chrono::steady_clock::now() < end) {
        ++rounds;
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
        Child a([&](Child& c) { Loop(c, kind, n); });
        Child b([&](Child& c) { Loop(c, kind, n); });
        a.Say("go");
        b.Say("go");
        for (Child* c : {&a, &b}) {
            const std::string counts = c->Hear(20000);
            const std::string first = c->Hear(1000);
            int rounds = 0, failures = -1;
            ASSERT_EQ(2, std::sscanf(counts.c_str(), "%d %d", &rounds, &failures)) << counts;
            EXPECT_GT(rounds, 10);
            EXPECT_EQ(0, failures) << "of " << rounds << " rounds; first: " << first;
            EXPECT_TRUE(c->EndedWell());
        }
    }
}

} // namespace
