// Cancellation never corrupts a light lock: a thread cancelled while it waits for one goes on waiting
// until it holds the lock, gives it back through its guard as it unwinds, and the lock ends free.
#include <pthread.h>

#include <atomic>
#include <ctime>
#include <thread>

#include <gtest/gtest.h>

#include "sync/fast_count_lock.h"
#include "sync/fast_lock.h"
#include "thread/sleep.h"
#include "thread_test_util.h"

using namespace Zorv;
using namespace threadtest;

namespace {

template <class Lock> struct Case {
    Lock lock;
    std::atomic<bool> asking{false};
    std::atomic<bool> got{false};
};

void TakeAndGive(FAST_PCLOCK& l) {
    CFastLockGuard g(l);
}
void TakeAndGive(FAST_LOCK& l) {
    l.Lock();
    l.Unlock();
}

template <class Lock> void* Contend(void* arg) {
    auto* c = static_cast<Case<Lock>*>(arg);
    c->asking = true;
    TakeAndGive(c->lock);
    c->got = true;
    // The first cancellation point after the lock wait.
    for (;;)
        SleepMilliseconds(1);
    return nullptr;
}

template <class Lock> void CancelledWhileWaiting() {
    Case<Lock> c;
    c.lock.Lock();
    pthread_t t;
    ASSERT_EQ(0, pthread_create(&t, nullptr, &Contend<Lock>, &c));
    ASSERT_TRUE(Eventually([&] { return c.asking.load() && c.lock.LockCount() >= 1; }));
    ASSERT_EQ(0, pthread_cancel(t));
    c.lock.Unlock();
    timespec limit;
    clock_gettime(CLOCK_REALTIME, &limit);
    limit.tv_sec += 10;
    ASSERT_EQ(0, pthread_timedjoin_np(t, nullptr, &limit));
    EXPECT_TRUE(c.got.load());
    EXPECT_EQ(-1, c.lock.LockCount());
    // Another thread takes it at once.
    bool free = false;
    std::thread([&] {
        free = c.lock.TryLock(0);
        if (free) c.lock.Unlock();
    }).join();
    EXPECT_TRUE(free);
}

} // namespace

TEST(Cancellation, LightRecursiveLockWaitIsNotCut) {
    CancelledWhileWaiting<FAST_PCLOCK>();
}

TEST(Cancellation, LightCountingLockWaitIsNotCut) {
    CancelledWhileWaiting<FAST_LOCK>();
}
