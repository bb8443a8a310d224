// Scheduling levels, nice values, resource limits and CPU sets of processes, checked against the
// kernel's own figures (/proc/<pid>/stat, getrlimit, taskset) on children the test forks itself.
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "error/zrExp.h"
#include "process/process.h"
#include "process/process_sched.h"
#include "process_test_util.h"
#include "support/catch_exp.h"

using namespace Zorv;
using namespace proctest;
using ZorvTest::MessageOf;

namespace {

// Collects the standard output of a shell command, joining the pieces that fgets delivers. Error
// output is included only if the command redirects it, and the exit status is not reported; a
// command that cannot be started gives "".
std::string RunShell(const std::string& command) {
    std::string out;
    if (FILE* f = popen(command.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, f))
            out += buf;
        pclose(f);
    }
    return out;
}

// Field 19 is the nice value. For a process that is gone StatField returns "", and stoi then
// throws.
int NiceOf(pid_t pid) {
    return std::stoi(StatField(pid, 19));
}

// Moves pid to a real-time policy; false when the system refuses them here.
bool RealTimeAllowed(pid_t pid, int policy) {
    try {
        return SetSchedParam(pid, policy, 0);
    } catch (const procExp& e) {
        // Error 1 is EPERM, the system's refusal. The newline belongs to the search: without it
        // "error code = 1" would also match 13 or 22's neighbours such as 10. Any other failure is
        // rethrown, so that it cannot pass for a reason to skip.
        if (MessageOf(e).find("error code = 1\n") != std::string::npos) return false;
        throw;
    }
}

} // namespace

TEST(ProcessSched, LevelsAndNiceValuesMapBothWays) {
    const int nice[] = {20, 10, 5, 0, -5, -10, -20};
    for (int level = 0; level <= 6; ++level) {
        EXPECT_EQ(nice[level], NiceOfLevel(level));
        // The system keeps 20 as 19; both read back as the level.
        EXPECT_EQ(level, LevelOfNice(level == 0 ? 19 : nice[level]));
    }
    // Levels outside 0 to 6 fall back to nice 0, the value of level 3.
    EXPECT_EQ(0, NiceOfLevel(9));
    EXPECT_EQ(0, NiceOfLevel(-1));
    // Values between two table entries take the level of the entry nearer to zero: 9 lies between
    // 10 and 5 and reads as level 2, -9 lies between -5 and -10 and reads as level 4. Anything
    // below -20 stays at level 6.
    const std::pair<int, int> bounds[] = {{18, 1}, {9, 2},   {4, 3}, {-4, 3},
                                          {-9, 4}, {-19, 5}, {7, 2}, {-21, 6}};
    for (auto [n, level] : bounds)
        EXPECT_EQ(level, LevelOfNice(n)) << n;
    // The levels divide the range in whole steps: (99 - 1) / 6 = 16, so level 5 is 1 + 5 * 16 =
    // 81. Level 6 is the maximum itself, 99, and not 97.
    const int expected[] = {1, 17, 33, 49, 65, 81, 99};
    for (int level = 0; level <= 6; ++level)
        EXPECT_EQ(expected[level], PriorityOfLevel(level, 1, 99));
}

TEST(ProcessSched, RealTimeLevelsReadBackFromTheKernel) {
    ForkedChild child;
    // The check has a side effect: when it succeeds, the child already runs under SCHED_RR at
    // level 0.
    if (!RealTimeAllowed(child.Pid(), SCHED_RR)) GTEST_SKIP() << "real-time policies are refused here";
    const int min = sched_get_priority_min(SCHED_RR);
    const int max = sched_get_priority_max(SCHED_RR);
    for (int level = 0; level <= 6; ++level) {
        ASSERT_TRUE(SetSchedParam(child.Pid(), SCHED_RR, level));
        sched_param p{};
        ASSERT_EQ(0, sched_getparam(child.Pid(), &p));
        // The kernel's own priority is compared first, so that an error made alike in setting and
        // reading back cannot hide.
        EXPECT_EQ(PriorityOfLevel(level, min, max), p.sched_priority);
        int policy = -1, read = -1;
        GetSchedParam(child.Pid(), policy, read);
        EXPECT_EQ(SCHED_RR, policy);
        EXPECT_EQ(level, read);
    }
    CProcess h;
    h.Attach(child.Pid());
    EXPECT_EQ(SCHED_RR, h.GetSchdPolicy());
    h.SetPriority(4);
    EXPECT_EQ(4, h.GetPriority());
    // A policy change keeps the level.
    EXPECT_TRUE(h.SetSchdPolicy(SCHED_FIFO));
    EXPECT_EQ(SCHED_FIFO, sched_getscheduler(child.Pid()));
    EXPECT_EQ(4, h.GetPriority());
    try {
        // Real-time levels have no fallback: 7 is refused, whereas NiceOfLevel turns an unknown
        // level into nice 0.
        SetSchedParam(child.Pid(), SCHED_FIFO, 7);
        FAIL() << "a level above 6 was taken";
    } catch (const procExp& e) {
        EXPECT_EQ(10, e.GetCode());
        EXPECT_NE(std::string::npos, MessageOf(e).find("error desc = invalid scheduling policy"));
    }
    ASSERT_TRUE(h.SetSchdPolicy(SCHED_OTHER));
    int policy = -1, level = -1;
    GetSchedParam(child.Pid(), policy, level);
    EXPECT_EQ(SCHED_OTHER, policy);
    // Under SCHED_OTHER the level comes from the nice value, so the real-time level 4 is not
    // carried over. Level 3 stands for a nice value around 0.
    EXPECT_EQ(3, level);
}

TEST(ProcessSched, FailuresCarryTheirMessages) {
    ForkedChild child;
    try {
        SetSchedParam(child.Pid(), 7, 3);
        FAIL() << "policy 7 was taken";
    } catch (const procExp& e) {
        EXPECT_EQ(10, e.GetCode());
        // Error 22 is EINVAL. The message repeats the policy number as it was passed in.
        EXPECT_EQ("SetSchedParam - failed set process' sched param\n"
                  "  process id = " +
                      std::to_string(child.Pid()) +
                      "\n"
                      "  sched type = 7\n"
                      "  error code = 22\n"
                      "  error desc = invalid scheduling policy",
                  MessageOf(e));
    }
    const pid_t gone = VanishedPid();
    // The odd start value shows at the end of the test that a failing call leaves the policy
    // output untouched.
    int policy = 99, level = 99;
    try {
        GetSchedParam(gone, policy, level);
        FAIL() << "a vanished pid has a policy";
    } catch (const procExp& e) {
        EXPECT_EQ(9, e.GetCode());
        // Error 3 is ESRCH: the child was reaped, so the pid names no process.
        EXPECT_EQ("GetSchedParam - failed retrive process' sched type\n"
                  "  process id = " +
                      std::to_string(gone) +
                      "\n"
                      "  error code = 3\n"
                      "  error desc = the value specified by pid does not refer to an existing process",
                  MessageOf(e));
    }
    EXPECT_EQ(99, policy);
}

TEST(ProcessSched, PriorityLevelsTravelThroughTheNiceValue) {
    ForkedChild child;
    CProcess h;
    h.Attach(child.Pid());
    // Set by the system call itself, so that reading is tested apart from SetPriority. Nice 7 lies
    // between 10 and 5 and reads as level 2.
    ASSERT_EQ(0, setpriority(PRIO_PROCESS, child.Pid(), 7));
    EXPECT_EQ(2, h.GetPriority());
    EXPECT_TRUE(h.SetPriority(0));
    EXPECT_EQ(19, NiceOf(child.Pid())); // 20 asked, the system keeps 19
    EXPECT_EQ(0, h.GetPriority());
    // Lowering the nice value needs the privilege; without it the value stays and the result says so.
    const bool root = geteuid() == 0;
    // From here each call asks for a lower nice value than the 19 set above. A refusal returns
    // false and does not throw, so without the privilege the value remains 19 and the level 0
    // through all the checks below.
    EXPECT_EQ(root, h.SetPriority(9)); // outside 0-6: nice 0
    EXPECT_EQ(root ? 0 : 19, NiceOf(child.Pid()));
    EXPECT_EQ(root ? 3 : 0, h.GetPriority());
    EXPECT_EQ(root, h.SetPriority(6));
    EXPECT_EQ(root ? -20 : 19, NiceOf(child.Pid()));
    EXPECT_EQ(root ? 6 : 0, h.GetPriority());
}

TEST(ProcessSched, LimitsOfTheCallingProcessOnly) {
    CProcess self = CProcess::Current();
    rlimit files{}, memory{};
    ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &files));
    ASSERT_EQ(0, getrlimit(RLIMIT_AS, &memory));
    uint64_t soft = 0, hard = 0;
    self.GetFileOpenLimits(soft, hard);
    EXPECT_EQ(files.rlim_cur, soft);
    EXPECT_EQ(files.rlim_max, hard);
    self.GetMemSizeLimits(soft, hard);
    EXPECT_EQ(memory.rlim_cur, soft);
    EXPECT_EQ(memory.rlim_max, hard);

    // Only the soft limit is lowered, by one, and the hard limit is passed on unchanged: an
    // unprivileged process can raise the soft limit again up to the hard one, but could not
    // restore a lowered hard limit. The limits belong to the whole test program, so the old value
    // is put back below.
    EXPECT_TRUE(self.SetFileOpenLimits(files.rlim_cur - 1, files.rlim_max));
    rlimit now{};
    ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &now));
    EXPECT_EQ(files.rlim_cur - 1, now.rlim_cur);
    EXPECT_TRUE(self.SetFileOpenLimits(files.rlim_cur, files.rlim_max));
    try {
        // The system refuses a soft limit above the hard one with EINVAL, the error code 22 in the
        // message.
        self.SetFileOpenLimits(files.rlim_max + 1, files.rlim_max);
        FAIL() << "a soft limit above the hard one was taken";
    } catch (const procExp& e) {
        EXPECT_EQ(29, e.GetCode());
        EXPECT_EQ(
            "SetResLimit - failed set resource limit\n"
            "  res type   = 7\n"
            "  soft limit = " +
                std::to_string(files.rlim_max + 1) + "\n  hard limit = " + std::to_string(files.rlim_max) +
                "\n"
                "  error code = 22\n"
                "  error desc = invalid resource type, or current usage is already higher than the limit",
            MessageOf(e));
    }

    ForkedChild child;
    CProcess other;
    other.Attach(child.Pid());
    struct Case {
        int code;
        std::string first;
        std::function<void()> call;
    };
    // The calls go through a handle attached to the child, whose pid differs from the caller's;
    // that difference alone has to make all four members throw. The lambdas capture locals by
    // reference and run before these go out of scope.
    const Case cases[] = {
        {18, "CProcess::GetMemSizeLimits - failed getting process' working size",
         [&] { other.GetMemSizeLimits(soft, hard); }},
        {20, "CProcess::SetMemSizeLimits - failed setting process' working size",
         [&] { other.SetMemSizeLimits(1, 1); }},
        {28, "CProcess::GetFileOpenLimits - failed getting process' fd limits",
         [&] { other.GetFileOpenLimits(soft, hard); }},
        {29, "CProcess::SetFileOpenLimits - failed setting process' fd limits",
         [&] { other.SetFileOpenLimits(1, 1); }},
    };
    for (const Case& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.first;
        } catch (const procExp& e) {
            EXPECT_EQ(c.code, e.GetCode());
            // The reason differs for getters and setters. The search is case-sensitive, so it
            // finds the "Set" of the method name and not the word "setting".
            const std::string what = c.first.find("Set") != std::string::npos
                                         ? "posix only support setup the process' self options"
                                         : "posix only support retrive the process' self info";
            EXPECT_EQ(c.first + "\n  calling pid  = " + std::to_string(getpid()) +
                          "\n  proc obj pid = " + std::to_string(child.Pid()) + "\n  error desc   = " + what,
                      MessageOf(e));
        }
    }
    // The refused setter was given 1 for both limits; the unchanged soft limit shows that it did
    // not apply them to the calling process instead.
    ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &now));
    EXPECT_EQ(files.rlim_cur, now.rlim_cur);
}

TEST(ProcessSched, CpuSetsOfAChildAsTasksetSeesThem) {
    ForkedChild child;
    CProcess h;
    h.Attach(child.Pid());
    CpuMask processSet, systemSet;
    h.GetCpuAffinity(processSet, systemSet);
    cpu_set_t oracle;
    ASSERT_EQ(0, sched_getaffinity(child.Pid(), sizeof oracle, &oracle));
    EXPECT_EQ(static_cast<unsigned>(CPU_COUNT(&oracle)), processSet.Count());
    // Equal counts and every CPU of the library's set being in the kernel's set together mean that
    // the two sets are the same.
    for (unsigned cpu = 0; cpu < 1024; ++cpu)
        if (processSet.Test(cpu)) {
            EXPECT_TRUE(CPU_ISSET(cpu, &oracle)) << cpu;
        }
    const long configured = sysconf(_SC_NPROCESSORS_CONF);
    // The system set counts the configured processors, which may be more than those the child is
    // allowed to use.
    EXPECT_EQ(static_cast<unsigned>(configured), systemSet.Count());

    // Bound to its first CPU: the process set shrinks, the system set stays.
    unsigned first = 0;
    // The loop has no bound of its own; it ends because the kernel never leaves a process without
    // a CPU.
    while (!processSet.Test(first))
        ++first;
    CpuMask one;
    one.Set(first);
    h.SetCpuAffinity(one, false);
    char expect[32];
    // taskset prints the mask in plain hexadecimal: CPU 0 is "1", CPU 5 is "20". The remainder
    // keeps the shift within 64 bits; for higher CPUs the text is not compared.
    snprintf(expect, sizeof expect, "%llx", 1ULL << (first % 64));
    const std::string shown = RunShell("taskset -p " + std::to_string(child.Pid()) + " 2>&1");
    ASSERT_NE(std::string::npos, shown.find("affinity mask")) << shown;
    if (first < 64) {
        // The colon before and the newline after make sure that the whole mask is matched and not
        // a part of a longer one.
        EXPECT_NE(std::string::npos, shown.find(std::string(": ") + expect + "\n")) << shown;
    }
    CpuMask p2, s2;
    h.GetCpuAffinity(p2, s2);
    EXPECT_EQ(one, p2);
    if (configured > 1) {
        EXPECT_EQ(static_cast<unsigned>(configured), s2.Count());
        // With the count equal to the number of processors, finding each of the first CPUs set
        // proves that the set holds exactly these.
        for (unsigned cpu = 0; cpu < static_cast<unsigned>(configured); ++cpu)
            EXPECT_TRUE(s2.Test(cpu));
    }

    // Empty with clip: the system's set, left in the mask. Without clip: refused.
    CpuMask empty;
    // With clip the mask is output as well as input: it comes back holding the system's set. The
    // refusal below therefore needs a fresh, still empty mask.
    h.SetCpuAffinity(empty, true);
    EXPECT_EQ(s2, empty);
    CpuMask none;
    try {
        h.SetCpuAffinity(none, false);
        FAIL() << "an empty set was taken";
    } catch (const procExp& e) {
        EXPECT_EQ(33, e.GetCode());
        EXPECT_EQ("CProcess::SetCpuAffinity - failed set process' cpu affinity mask\n"
                  "  error code = 22\n"
                  "  error desc = invalid mask",
                  MessageOf(e));
    }
}
