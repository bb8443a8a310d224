// Scheduling, priority levels, resource limits and CPU sets of processes.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
// clang-format on

#include "process/process_sched.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

#include "error/errmsg.h"
#include "error/errno_phrase.h"
#include "error/throw_spec.h"
#include "process/process.h"
#include "thread/sleep.h"

namespace Zorv {

namespace {

// Only these two policies use a static priority above 0. For the normal ones the kernel demands
// priority 0, and urgency is expressed by the nice value instead.
bool IsRealTime(int policy) {
    return policy == SCHED_FIFO || policy == SCHED_RR;
}

const ErrnoPhrase kRangePhrases[] = {{EINVAL, "invalid scheduling policy"}};
// The tables are separate because the same errno is worded differently by operation: ESRCH reads
// otherwise for the scheduler than for the CPU mask.
const ErrnoPhrase kReadPhrases[] = {
    {EPERM, "permission denied"},
    {ESRCH, "the value specified by pid does not refer to an existing process"},
};
const ErrnoPhrase kSetPhrases[] = {
    {ESRCH, "the value specified by pid does not refer to an existing process"},
    {EINVAL, "invalid scheduling policy"},
    {EPERM, "permission denied"},
};
const ErrnoPhrase kAffinityPhrases[] = {
    {ESRCH, "invalid process id"},
    {EPERM, "permission denied"},
    {EFAULT, "a supplied memory address was invalid"},
    {EINVAL, "invalid mask"},
};

// Writes the outputs only on success. An unlimited resource comes back as RLIM_INFINITY,
// untranslated. The code is the caller's, so that the error tells which member failed.
void GetResLimit(int resource, uint64_t& soft, uint64_t& hard, int code) {
    struct rlimit limit;
    if (::getrlimit(resource, &limit) == -1) {
        const int err = errno;
        static const ErrnoPhrase phrases[] = {{EPERM, "permission denied"},
                                              {EINVAL, "invalid resource type"}};
        ErrMsg("GetResLimit - failed get resource limit")
            .Add("res type", resource)
            .AddSysError(err, PhraseFor(err, phrases))
            .Throw<procExp>(code);
    }
    soft = limit.rlim_cur;
    hard = limit.rlim_max;
}

// The limit members act on the calling process only.
void RequireSelf(int pid, const char* first, const char* what, int code) {
    // getrlimit and setrlimit take no pid. Without this test, a handle to another process would
    // read or change the caller's own limits unnoticed.
    if (pid == ::getpid()) return;
    ErrMsg(first)
        .Add("calling pid", static_cast<int>(::getpid()))
        .Add("proc obj pid", pid)
        .Add("error desc", what)
        .Throw<procExp>(code);
}

constexpr const char* kSelfInfo = "posix only support retrive the process' self info";
constexpr const char* kSelfOptions = "posix only support setup the process' self options";

} // namespace

// Level 0 is the least urgent and 6 the most; a level outside 0..6 counts as normal, nice 0. Linux
// limits the 20 of level 0 to 19, which LevelOfNice maps back to 0, so each level survives the
// round trip.
int NiceOfLevel(int level) noexcept {
    static const int kNice[] = {20, 10, 5, 0, -5, -10, -20};
    return level >= 0 && level <= 6 ? kNice[level] : 0;
}

// The inverse of NiceOfLevel, extended to the values in between: nice 7 gives level 2, and -1
// gives 3. Level 6 is what remains, within the Linux range only -20.
int LevelOfNice(int nice) noexcept {
    if (nice >= 19 && nice <= 20) return 0;
    if (nice >= 10 && nice <= 18) return 1;
    if (nice >= 5 && nice <= 9) return 2;
    if (nice >= -4 && nice <= 4) return 3;
    if (nice >= -9 && nice <= -5) return 4;
    if (nice >= -19 && nice <= -10) return 5;
    return 6;
}

// Level must be 0..6; it is not checked here. On 1..99 the step is 98 / 6 = 16, so levels 0 to 5
// give 1, 17, 33, 49, 65 and 81. The formula would give 97 for level 6, so that level takes max
// directly.
int PriorityOfLevel(int level, int min, int max) noexcept {
    return level == 6 ? max : min + level * ((max - min) / 6);
}

// Returns true or raises procExp 10, never false. Under a policy that is not real-time the level
// is ignored and the priority is 0; SetPriority therefore sets the nice value as well.
bool SetSchedParam(int pid, int policy, int level) {
    const int min = ::sched_get_priority_min(policy);
    const int max = ::sched_get_priority_max(policy);
    int priority = 0;
    if (IsRealTime(policy)) {
        if (min == -1 || max == -1) {
            const int err = errno;
            ErrMsg("SetSchedParam - failed retrive sched's pri range")
                .Add("process id", pid)
                .Add("sched type", policy)
                .AddSysError(err, PhraseFor(err, kRangePhrases))
                .Throw<procExp>(10);
        }
        priority = PriorityOfLevel(level, min, max);
    }
    struct sched_param param = {};
    param.sched_priority = priority;
    if (::sched_setscheduler(pid, policy, &param) == -1) {
        const int err = errno;
        ErrMsg("SetSchedParam - failed set process' sched param")
            .Add("process id", pid)
            .Add("sched type", policy)
            .AddSysError(err, PhraseFor(err, kSetPhrases))
            .Throw<procExp>(10);
    }
    return true;
}

// Reads the policy and translates the real-time priority back into a level. The policy is assigned
// before the later steps, so it may be set even when the call ends with an exception.
void GetSchedParam(int pid, int& policy, int& level) {
    const int found = ::sched_getscheduler(pid);
    if (found == -1) {
        const int err = errno;
        ErrMsg("GetSchedParam - failed retrive process' sched type")
            .Add("process id", pid)
            .AddSysError(err, PhraseFor(err, kReadPhrases))
            .Throw<procExp>(9);
    }
    policy = found;
    struct sched_param param = {};
    if (::sched_getparam(pid, &param) == -1) {
        const int err = errno;
        ErrMsg("GetSchedParam - failed retrive process' sched info")
            .Add("process id", pid)
            .Add("sched type", policy)
            .AddSysError(err, PhraseFor(err, kReadPhrases))
            .Throw<procExp>(9);
    }
    // Level 3 only stands for "normal" here. GetPriority looks at the nice value to find the real
    // level of such a process.
    if (!IsRealTime(policy)) {
        level = 3;
        return;
    }
    const int min = ::sched_get_priority_min(policy);
    const int max = ::sched_get_priority_max(policy);
    if (min == -1 || max == -1) {
        const int err = errno;
        ErrMsg("GetSchedParam - failed retrive sched's pri range")
            .Add("sched type", policy)
            .AddSysError(err, PhraseFor(err, kRangePhrases))
            .Throw<procExp>(9);
    }
    const int p = param.sched_priority;
    const int step = (max - min) / 6;
    // Tested first, since the loop below ends at 5 and would put 99 there too. Only max itself is
    // level 6; 98 is still 5.
    if (p == max) {
        level = 6;
        return;
    }
    // The thresholds count from 0, not from min: on 1..99 every priority that SetSchedParam sets
    // reads back as its level.
    for (int k = 5; k >= 1; --k) {
        if (p >= k * step) {
            level = k;
            return;
        }
    }
    level = 0;
}

// Returns true or raises procExp with the caller's code. The soft limit may not exceed the hard
// one, and an unprivileged process that lowers its hard limit cannot raise it again.
bool SetResLimit(int resource, uint64_t soft, uint64_t hard, int code) {
    struct rlimit limit;
    limit.rlim_cur = soft;
    limit.rlim_max = hard;
    if (::setrlimit(resource, &limit) == -1) {
        const int err = errno;
        static const ErrnoPhrase phrases[] = {
            {EINVAL, "invalid resource type, or current usage is already higher than the limit"},
            {EPERM, "permission denied"},
        };
        ErrMsg("SetResLimit - failed set resource limit")
            .Add("res type", resource)
            .Add("soft limit", soft)
            .Add("hard limit", hard)
            .AddSysError(err, PhraseFor(err, phrases))
            .Throw<procExp>(code);
    }
    return true;
}

// Keeps the level across the change of policy. A normal process counts as level 3 and so gets
// priority 49 under SCHED_FIFO with range 1..99. In the other direction the level is lost, because
// the nice value is not touched.
bool CProcess::SetSchdPolicy(int policy) {
    return ThrowOnly<procExp>([&] {
        const int pid = Require("SetSchdPolicy").pid;
        int current = 0;
        int level = 0;
        GetSchedParam(pid, current, level);
        return SetSchedParam(pid, policy, level);
    });
}

int CProcess::GetSchdPolicy() {
    return ThrowOnly<procExp>([&] {
        int policy = 0;
        int level = 0;
        GetSchedParam(Require("GetSchdPolicy").pid, policy, level);
        return policy;
    });
}

// Keeps the policy and applies the level twice: as real-time priority, where the policy has one,
// and as nice value. Level 4 on a normal process means priority 0 and nice -5.
bool CProcess::SetPriority(int level) {
    return ThrowOnly<procExp>([&] {
        const int pid = Require("SetPriority").pid;
        int policy = 0;
        int current = 0;
        GetSchedParam(pid, policy, current);
        SetSchedParam(pid, policy, level);
        // A refused nice value gives false instead of an exception, and the scheduler step above
        // stays in effect then. Lowering the nice value normally needs a privilege.
        return ::setpriority(PRIO_PROCESS, static_cast<id_t>(pid), NiceOfLevel(level)) == 0;
    });
}

int CProcess::GetPriority() {
    return ThrowOnly<procExp>([&] {
        const int pid = Require("GetPriority").pid;
        int policy = 0;
        int level = 0;
        GetSchedParam(pid, policy, level);
        // For a real-time process the level is already final, even if it is 3. Otherwise the nice
        // value decides: 10 gives level 1.
        if (level != 3 || IsRealTime(policy)) return level;
        // -1 is both a nice value and the failure; either way it reads as level 3.
        errno = 0;
        return LevelOfNice(::getpriority(PRIO_PROCESS, static_cast<id_t>(pid)));
    });
}

void CProcess::GetMemSizeLimits(uint64_t& soft, uint64_t& hard) {
    ThrowOnly<procExp>([&] {
        const int pid = Require("GetMemSizeLimits").pid;
        RequireSelf(pid, "CProcess::GetMemSizeLimits - failed getting process' working size", kSelfInfo, 18);
        // RLIMIT_AS limits the address space in bytes, not the RAM in use.
        GetResLimit(RLIMIT_AS, soft, hard, 18);
    });
}

bool CProcess::SetMemSizeLimits(uint64_t soft, uint64_t hard) {
    return ThrowOnly<procExp>([&] {
        const int pid = Require("SetMemSizeLimits").pid;
        RequireSelf(pid, "CProcess::SetMemSizeLimits - failed setting process' working size", kSelfOptions,
                    20);
        return SetResLimit(RLIMIT_AS, soft, hard, 20);
    });
}

void CProcess::GetFileOpenLimits(uint64_t& soft, uint64_t& hard) {
    ThrowOnly<procExp>([&] {
        const int pid = Require("GetFileOpenLimits").pid;
        RequireSelf(pid, "CProcess::GetFileOpenLimits - failed getting process' fd limits", kSelfInfo, 28);
        // The limit is one more than the highest descriptor number allowed: with 1024 the last one
        // is 1023.
        GetResLimit(RLIMIT_NOFILE, soft, hard, 28);
    });
}

bool CProcess::SetFileOpenLimits(uint64_t soft, uint64_t hard) {
    return ThrowOnly<procExp>([&] {
        const int pid = Require("SetFileOpenLimits").pid;
        RequireSelf(pid, "CProcess::SetFileOpenLimits - failed setting process' fd limits", kSelfOptions, 29);
        return SetResLimit(RLIMIT_NOFILE, soft, hard, 29);
    });
}

void CProcess::GetCpuAffinity(CpuMask& processSet, CpuMask& systemSet) {
    ThrowOnly<procExp>([&] {
        const int pid = Require("GetCpuAffinity").pid;
        const unsigned n = GetCpuCount();
        // Cleared before the query, so after a failure both sets are empty.
        processSet.Clear();
        systemSet.Clear();
        static_assert(sizeof(cpu_set_t) == 128, "the CPU set is handed over as 128 bytes");
        cpu_set_t set;
        CPU_ZERO(&set);
        if (::sched_getaffinity(pid, sizeof set, &set) == -1) {
            const int err = errno;
            ErrMsg("CProcess::GetCpuAffinity - failed get process' cpu affinity mask")
                .AddSysError(err, PhraseFor(err, kAffinityPhrases))
                .Throw<procExp>(32);
        }
        unsigned taken = 0;
        // Stops after n CPUs and does not assume that they are numbered 0 to n-1.
        for (unsigned cpu = 0; cpu < CpuMask::kCpuCount && taken < n; ++cpu) {
            if (CPU_ISSET(cpu, &set)) {
                processSet.Set(cpu);
                ++taken;
            }
        }
        // A process allowed on n CPUs shows which ones exist, even with gaps: with n = 4, the set
        // 0, 2, 4, 6 is the system's too. With fewer, the system is taken as 0 to n-1, so a
        // process bound to CPU 1 gets 0 to 3 as systemSet.
        if (taken == n) {
            systemSet = processSet;
        } else {
            for (unsigned cpu = 0; cpu < n && cpu < CpuMask::kCpuCount; ++cpu)
                systemSet.Set(cpu);
        }
    });
}

void CProcess::SetCpuAffinity(CpuMask& mask, bool clip) {
    ThrowOnly<procExp>([&] {
        const int pid = Require("SetCpuAffinity").pid;
        // Clipping changes the caller's mask, which afterwards shows what was requested. An empty
        // mask becomes the whole system set; 1 and 9 on a system with 0 to 3 becomes 1. If nothing
        // is left, the kernel refuses the empty set and procExp 33 follows.
        if (clip) {
            CpuMask processSet;
            CpuMask systemSet;
            GetCpuAffinity(processSet, systemSet);
            if (mask.IsEmpty())
                mask = systemSet;
            else
                mask &= systemSet;
        }
        const cpu_set_t set = ToCpuSet(mask);
        if (::sched_setaffinity(pid, sizeof set, &set) == -1) {
            const int err = errno;
            ErrMsg("CProcess::SetCpuAffinity - failed set process' cpu affinity mask")
                .AddSysError(err, PhraseFor(err, kAffinityPhrases))
                .Throw<procExp>(33);
        }
    });
}

} // namespace Zorv
