// CPU sets of threads: the CPU-list parser, clipping to the process's and the system's CPUs, and the
// refusals, checked against the kernel's own view of each thread (sched_getaffinity).
#include <sched.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "error/zrExp.h"
#include "string/stringEx.h"
#include "support/catch_exp.h"
#include "thread/affinity.h"
#include "thread/thread.h"
#include "thread_test_util.h"

using namespace Zorv;
using namespace threadtest;
using ZorvTest::MessageOf;

namespace {

CpuMask KernelSet(pid_t tid) {
    cpu_set_t set;
    CPU_ZERO(&set);
    EXPECT_EQ(0, sched_getaffinity(tid, sizeof set, &set));
    CpuMask mask;
    for (unsigned cpu = 0; cpu < CpuMask::kCpuCount; ++cpu)
        if (CPU_ISSET(cpu, &set)) mask.Set(cpu);
    return mask;
}

CpuMask Cpus(std::initializer_list<unsigned> cpus) {
    CpuMask m;
    for (unsigned c : cpus)
        m.Set(c);
    return m;
}

CpuMask Range(unsigned low, unsigned high) {
    CpuMask m;
    for (unsigned c = low; c <= high; ++c)
        m.Set(c);
    return m;
}

CpuMask All() {
    CpuMask m;
    m.SetAll();
    return m;
}

unsigned FirstCpu(const CpuMask& m) {
    unsigned c = 0;
    while (c < CpuMask::kCpuCount && !m.Test(c))
        ++c;
    return c;
}

} // namespace

TEST(ThreadAffinity, CpuListsParse) {
    struct Case {
        const char* text;
        CpuMask mask;
        bool result;
    };
    const Case cases[] = {
        {"", All(), false},           {"0-3,8", Cpus({0, 1, 2, 3, 8}), true},
        {"5-2", Range(2, 5), true},   {"1020-2000", Range(1020, 1023), true},
        {"2000", All(), false},       {",,", All(), false},
        {"7,,1", Cpus({1, 7}), true}, {"3-4-9", Range(3, 4), true}, // text after a second '-' is ignored
        {"-1", Range(0, 1), true},                                  // an empty low end reads as 0
        {"1023", Cpus({1023}), true},
    };
    for (const Case& c : cases) {
        CpuMask mask = Cpus({500});
        EXPECT_EQ(c.result, ParseCpuList(mask, stringEx(c.text))) << c.text;
        EXPECT_TRUE(mask == c.mask) << c.text;
    }
}

TEST(ThreadAffinity, CallingThreadIsClippedToTheProcessesCpus) {
    const CpuMask process = KernelSet(getpid());
    std::thread([&] {
        const pid_t tid = static_cast<pid_t>(gettid());
        // Empty with clipping: the process's own CPUs, left in the mask.
        CpuMask empty;
        SetCurrentThreadCpuAffinity(empty, true);
        EXPECT_TRUE(empty == process);
        EXPECT_TRUE(KernelSet(tid) == process);
        // One CPU, and one far outside the system: only the real one stays.
        const unsigned first = FirstCpu(process);
        CpuMask one = Cpus({first, 1000});
        SetCurrentThreadCpuAffinity(one, true);
        EXPECT_TRUE(one == Cpus({first}));
        EXPECT_TRUE(KernelSet(tid) == Cpus({first}));
        // Empty without clipping reaches the system and is refused; the set stays.
        CpuMask none;
        try {
            SetCurrentThreadCpuAffinity(none, false);
            ADD_FAILURE() << "an empty set was taken";
        } catch (const threadExp& e) {
            EXPECT_EQ(18, e.GetCode());
            EXPECT_EQ("CThread_Imp::_SetCpuAffinity - failed set thread's cpu affinity mask\n"
                      "  error code = 22\n"
                      "  error desc = invalid mask",
                      MessageOf(e));
        }
        EXPECT_TRUE(KernelSet(tid) == Cpus({first}));
    }).join();
    EXPECT_TRUE(KernelSet(getpid()) == process); // other threads keep theirs
}

TEST(ThreadAffinity, ThreadObjectsBindTheirOwnThread) {
    Worker none;
    CpuMask mask;
    try {
        none.SetCpuAffinity(mask, true);
        FAIL() << "no thread, no exception";
    } catch (const threadExp& e) {
        EXPECT_EQ(4, e.GetCode());
        EXPECT_EQ("TThread::SetCpuAffinity - invalid thread object", MessageOf(e));
    }
    Worker w;
    w.Create();
    w.Resume();
    ASSERT_TRUE(w.Advances());
    const pid_t tid = w.ToSysHandle()->kernelId.load();
    const CpuMask process = KernelSet(getpid());
    const unsigned first = FirstCpu(process);
    CpuMask one = Cpus({first});
    w.SetCpuAffinity(one, false);
    EXPECT_TRUE(KernelSet(tid) == Cpus({first}));
    EXPECT_TRUE(KernelSet(gettid()) == process);
    CpuMask empty;
    w.SetCpuAffinity(empty, true);
    EXPECT_TRUE(empty == process);
    EXPECT_TRUE(KernelSet(tid) == process);
}
