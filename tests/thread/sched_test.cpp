// Priority levels and scheduling policies: the level-to-priority mapping read back from the kernel, the
// level carried over a policy change, and the failures with their messages.
#include <sched.h>

#include <atomic>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "error/zrExp.h"
#include "support/catch_exp.h"
#include "thread/sched.h"
#include "thread/thread.h"
#include "thread_test_util.h"

using namespace Zorv;
using namespace threadtest;
using ZorvTest::MessageOf;

namespace {

// The kernel's priority of the worker's thread.
int KernelPriority(Worker& w) {
    // EXPECT_EQ does not end the helper, so when the call fails the zeroed p makes it return 0,
    // with the failure already recorded.
    sched_param p{};
    EXPECT_EQ(0, sched_getparam(w.ToSysHandle()->kernelId.load(), &p));
    return p.sched_priority;
}

// The system call gives -1 on failure, which equals no policy the tests compare with, so a failed
// read shows up as a mismatch.
int KernelPolicy(Worker& w) {
    return sched_getscheduler(w.ToSysHandle()->kernelId.load());
}

// Moves the worker to a real-time policy; false when the system refuses them here (no privilege).
bool ToRealTime(Worker& w, int policy) {
    try {
        return w.SetSchdPolicy(policy);
    } catch (const threadExp& e) {
        // Code 13 covers every refused parameter, so the text decides: 1 is EPERM, the missing
        // privilege. The newline in the search string keeps 1 from matching 11 or 12. Other errors
        // go on to the caller and fail the test.
        if (e.GetCode() == 13 && MessageOf(e).find("error code = 1\n") != std::string::npos) return false;
        throw;
    }
}

} // namespace

TEST(ThreadPriority, RealTimeLevelsReadBackFromTheKernel) {
    for (int policy : {SCHED_RR, SCHED_FIFO}) {
        SCOPED_TRACE(policy);
        Worker w;
        w.Create();
        w.Resume();
        ASSERT_TRUE(w.Advances());
        // GTEST_SKIP returns from the whole test, so a refusal of SCHED_RR leaves SCHED_FIFO
        // untried as well.
        if (!ToRealTime(w, policy)) GTEST_SKIP() << "real-time policies are refused here";
        EXPECT_EQ(policy, KernelPolicy(w));
        EXPECT_EQ(policy, w.GetSchdPolicy());
        const int min = sched_get_priority_min(policy);
        const int max = sched_get_priority_max(policy);
        // Whole-number division: for the range 1 to 99 the step is 98 / 6 = 16.
        const int step = (max - min) / 6;
        for (int level = 0; level <= 6; ++level) {
            w.SetPriority(level);
            // Level 5 gives 1 + 5 * 16 = 81. Level 6 would give only 97 because of the rounding,
            // so it is tied to the maximum, 99.
            EXPECT_EQ(level == 6 ? max : min + level * step, KernelPriority(w)) << level;
            EXPECT_EQ(level, w.GetPriority());
        }
        // Written-out values for the range Linux normally has, so that the mapping is not checked
        // by the formula alone.
        if (min == 1 && max == 99) {
            const int expected[] = {1, 17, 33, 49, 65, 81, 99};
            for (int level = 0; level <= 6; ++level) {
                w.SetPriority(level);
                EXPECT_EQ(expected[level], KernelPriority(w));
            }
        }
        // Level 7 asks for a priority beyond the range, which the system refuses; nothing changes.
        w.SetPriority(2);
        try {
            w.SetPriority(7);
            ADD_FAILURE() << "no exception";
        } catch (const threadExp& e) {
            EXPECT_EQ(13, e.GetCode());
            // The description follows errno 22 (EINVAL), so a priority out of range reads just
            // like an unknown policy.
            EXPECT_EQ("CThread_Imp::_SetThreadShcdParam - failed set thread's sched param\n"
                      "  sched type = " +
                          std::to_string(policy) +
                          "\n  error code = 22\n"
                          "  error desc = invalid scheduling policy",
                      MessageOf(e));
        }
        // Level 2 was set just before, so reading it back shows that the refused call left the old
        // priority in place.
        EXPECT_EQ(2, w.GetPriority());
        // Back to the ordinary policy: priority 0, level 3.
        EXPECT_TRUE(w.SetSchdPolicy(SCHED_OTHER));
        EXPECT_EQ(0, KernelPriority(w));
        EXPECT_EQ(3, w.GetPriority());
    }
}

TEST(ThreadPriority, OrdinaryPolicyReadsLevelThree) {
    Worker w;
    w.Create();
    EXPECT_EQ(SCHED_OTHER, w.GetSchdPolicy());
    w.Resume();
    // SCHED_OTHER allows only the static priority 0 on Linux. Each level is accepted but lands on
    // 0, so the level set cannot be read back and 3 is reported instead.
    for (int level = 0; level <= 6; ++level) {
        w.SetPriority(level);
        EXPECT_EQ(0, KernelPriority(w));
        EXPECT_EQ(3, w.GetPriority());
    }
    // This value is turned down with false and no exception, unlike 12345 in the next test, which
    // throws.
    EXPECT_FALSE(w.SetSchdPolicy(-1000));
    EXPECT_EQ(SCHED_OTHER, KernelPolicy(w));
    // The level of an ordinary thread (3) is carried over to a real-time policy.
    if (ToRealTime(w, SCHED_RR) && sched_get_priority_min(SCHED_RR) == 1 &&
        sched_get_priority_max(SCHED_RR) == 99) {
        // Level 3 in the range 1 to 99 is 1 + 3 * 16 = 49.
        EXPECT_EQ(49, KernelPriority(w));
    }
}

TEST(ThreadPriority, InvalidStatesAndPolicies) {
    Worker w;
    try {
        w.SetPriority(3);
        FAIL() << "no exception";
    } catch (const threadExp& e) {
        EXPECT_EQ(3, e.GetCode());
        // The number at the end of the message is the state, 0 before Create.
        EXPECT_EQ("TThread::SetPriority - invalid state : 0", MessageOf(e));
    }
    w.Create();
    try {
        // The worker is created but not resumed, so an existing thread is enough for the request
        // to reach the system.
        w.SetSchdPolicy(12345);
        FAIL() << "no exception";
    } catch (const threadExp& e) {
        EXPECT_EQ(13, e.GetCode());
        EXPECT_EQ("CThread_Imp::_SetThreadShcdParam - failed set thread's sched param\n"
                  "  sched type = 12345\n  error code = 22\n  error desc = invalid scheduling policy",
                  MessageOf(e));
    }
    EXPECT_EQ(SCHED_OTHER, w.GetSchdPolicy());
}

TEST(ThreadPriority, CallingThreadForms) {
    // A thread of its own takes the policy changes, so the thread that runs the other tests keeps
    // its scheduling.
    std::thread([] {
        EXPECT_EQ(SCHED_OTHER, GetCurrentThreadSchdPolicy());
        EXPECT_EQ(3, GetCurrentThreadPriority());
        SetCurrentThreadPriority(5);
        EXPECT_EQ(3, GetCurrentThreadPriority());
        // A refused policy gives false, never an exception.
        EXPECT_FALSE(SetCurrentThreadSchdPolicy(12345));
        EXPECT_EQ(SCHED_OTHER, GetCurrentThreadSchdPolicy());
        // Without the privilege this part is passed over and the test still succeeds.
        if (SetCurrentThreadSchdPolicy(SCHED_FIFO)) {
            EXPECT_EQ(SCHED_FIFO, GetCurrentThreadSchdPolicy());
            EXPECT_EQ(3, GetCurrentThreadPriority());
            SetCurrentThreadPriority(6);
            EXPECT_EQ(6, GetCurrentThreadPriority());
            sched_param p{};
            // Pid 0 stands for the calling thread, which checks the level against the kernel's own
            // value.
            sched_getparam(0, &p);
            EXPECT_EQ(sched_get_priority_max(SCHED_FIFO), p.sched_priority);
            EXPECT_TRUE(SetCurrentThreadSchdPolicy(SCHED_OTHER));
        }
    }).join();
}
