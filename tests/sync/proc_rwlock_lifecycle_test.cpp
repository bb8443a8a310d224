// CProcRWLock used by live processes that each create-or-open one name, take access within a time-out,
// give it back and destroy their object, over and over: nobody hangs, no writer is ever inside with
// another writer or with a reader, and every timed call comes back within its bound.
#include <sched.h>
#include <sys/mman.h>

#include <atomic>
#include <chrono>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "error/zrExp.h"
#include "shm_test_util.h"
#include "sync/proc_rwlock.h"

using namespace Zorv;
using namespace shmtest;

namespace {

constexpr auto kLoopTime = std::chrono::milliseconds(2500);
constexpr uint32_t kTimeoutMs = 1000;
// The gate and then the token may each take the whole time-out; anything past that and a margin for a
// busy machine is a wait that the time-out did not bound.
constexpr long long kBoundMs = 2 * kTimeoutMs + 2000;

// What the children of one run share, in memory mapped before they are forked.
struct Tally {
    std::atomic<int> writers;
    std::atomic<int> readers;
    std::atomic<int> overlaps;
    std::atomic<int> granted;
    std::atomic<int> failures;
    std::atomic<int> late;
    std::atomic<long long> slowestMs;
};

// Notes one holder inside for a moment; an overlap when a writer meets anybody else inside.
void Inside(Tally& t, bool write) {
    if (write) {
        if (t.writers.fetch_add(1) != 0 || t.readers.load() != 0) t.overlaps.fetch_add(1);
    } else {
        t.readers.fetch_add(1);
        if (t.writers.load() != 0) t.overlaps.fetch_add(1);
    }
    sched_yield();
    (write ? t.writers : t.readers).fetch_sub(1);
}

// One process's rounds: mostly writers, every third round a reader.
void Rounds(Child& c, const std::string& name, Tally& t, int first) {
    c.Hear();
    const auto end = std::chrono::steady_clock::now() + kLoopTime;
    for (int i = first; std::chrono::steady_clock::now() < end; ++i) {
        const bool write = i % 3 != 0;
        try {
            CProcRWLock lock(name.c_str());
            CProcRWGuard guard(lock);
            const auto start = std::chrono::steady_clock::now();
            write ? guard.TryWriteLock(kTimeoutMs) : guard.TryReadLock(kTimeoutMs);
            const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - start)
                                     .count();
            if (ms > kBoundMs) t.late.fetch_add(1);
            long long slowest = t.slowestMs.load();
            while (ms > slowest && !t.slowestMs.compare_exchange_weak(slowest, ms)) {
            }
            if (guard.Held()) {
                Inside(t, write);
                t.granted.fetch_add(1);
            }
        } catch (const zrExp&) {
            t.failures.fetch_add(1);
        }
    }
    c.Say("done");
}

TEST(ProcRWLockLifecycle, ProcessesCreatingUsingAndDestroyingOneNameNeitherHangNorOverlap) {
    void* mem = mmap(nullptr, sizeof(Tally), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(MAP_FAILED, mem);
    for (const int processes : {2, 3}) {
        SCOPED_TRACE(processes);
        Tally& t = *new (mem) Tally{};
        Names names;
        const std::string n = names.Next();
        {
            Child a([&](Child& c) { Rounds(c, n, t, 0); });
            Child b([&](Child& c) { Rounds(c, n, t, 1); });
            Child third([&](Child& c) {
                if (processes == 3) Rounds(c, n, t, 2);
            });
            for (Child* c : {&a, &b, &third})
                c->Say("go");
            // A hung child says nothing and is killed after the limit.
            for (Child* c : {&a, &b}) {
                EXPECT_EQ("done", c->Hear(15000));
                EXPECT_TRUE(c->EndedWell(5000));
            }
            if (processes == 3) {
                EXPECT_EQ("done", third.Hear(15000));
            }
            EXPECT_TRUE(third.EndedWell(5000));
        }
        EXPECT_EQ(0, t.overlaps.load());
        EXPECT_EQ(0, t.failures.load());
        EXPECT_EQ(0, t.late.load()) << "slowest timed call " << t.slowestMs.load() << " ms";
        EXPECT_GT(t.granted.load(), 10);
    }
    munmap(mem, sizeof(Tally));
}

} // namespace
