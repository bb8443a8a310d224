// Thread priorities and scheduling policies.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
// clang-format on

#include "thread/sched.h"

#include <pthread.h>
#include <sched.h>

#include <cerrno>

#include "error/errmsg.h"
#include "error/errno_phrase.h"
#include "error/throw_spec.h"
#include "error/unwinding.h"
#include "error/zrExp.h"

namespace Zorv {

namespace {

// Translates between priority levels and the POSIX priorities of a scheduling policy. The setter
// computes a priority from the level and the policy's range, and the getter maps a priority back
// to a level. The functions for the calling thread read policy and level first, replace one of
// them and write both back, because the system sets the two together. The read and the write are
// separate calls with no lock around them.
bool IsRealTime(int policy) {
    return policy == SCHED_FIFO || policy == SCHED_RR;
}

const ErrnoPhrase kRangePhrases[] = {{EINVAL, "invalid scheduling policy"}};

// The bounds of a real-time policy and the distance between two levels. The division drops the
// remainder: 1 to 99 gives 98 / 6 = 16.
struct PriorityRange {
    int min;
    int max;
    int step;
};

// The range of a real-time policy; threadExp code with header when the system does not tell.
PriorityRange RangeOf(int policy, const char* header, int code) {
    const int min = sched_get_priority_min(policy);
    // Copied before the next call can overwrite errno; the copy means something only when min is
    // -1.
    const int minErr = errno;
    const int max = sched_get_priority_max(policy);
    const int maxErr = errno;
    if (min == -1 || max == -1) {
        const int err = min == -1 ? minErr : maxErr;
        ErrMsg(header)
            .Add("sched type", policy)
            .AddSysError(err, PhraseFor(err, kRangePhrases))
            .Throw<threadExp>(code);
    }
    return {min, max, (max - min) / 6};
}

} // namespace

void CThread_Imp::_SetThreadShcdParam(pthread_t thread, const int* policy, const int* level) {
    int priority = 0;
    if (IsRealTime(*policy)) {
        const PriorityRange r =
            RangeOf(*policy, "CThread_Imp::_SetThreadShcdParam - failed retrive sched's pri range", 15);
        // Level 6 takes the maximum directly, since the rounded step would fall short of it: 1 + 6
        // x 16 is 97, not 99.
        priority = *level == 6 ? r.max : r.min + *level * r.step;
    }
    sched_param param{};
    param.sched_priority = priority;
    // The pthread calls return the error number instead of setting errno.
    const int err = pthread_setschedparam(thread, *policy, &param);
    if (err == 0) return;
    static const ErrnoPhrase phrases[] = {
        {EPERM, "permission denied or modify one of the parameters is not allowed"},
        {ESRCH, "the value specified by thread does not refer to an existing thread"},
        {EINVAL, "invalid scheduling policy"},
        {EOPNOTSUPP, "unsupport scheduling policy or parameters"},
    };
    ErrMsg("CThread_Imp::_SetThreadShcdParam - failed set thread's sched param")
        .Add("sched type", *policy)
        .AddSysError(err, PhraseFor(err, phrases))
        .Throw<threadExp>(13);
}

void CThread_Imp::_GetThreadShcdParam(pthread_t thread, int* policy, int* level) {
    int current = 0;
    sched_param param{};
    const int err = pthread_getschedparam(thread, &current, &param);
    if (err != 0) {
        static const ErrnoPhrase phrases[] = {
            {ESRCH, "the value specified by thread does not refer to an existing thread"}};
        ErrMsg("CThread_Imp::_GetThreadShcdParam - failed retrive thread's sched info")
            .AddSysError(err, PhraseFor(err, phrases))
            .Throw<threadExp>(12);
    }
    *policy = current;
    if (!IsRealTime(current)) {
        *level = 3;
        return;
    }
    const PriorityRange r =
        RangeOf(current, "CThread_Imp::_GetThreadShcdParam - failed retrive sched's pri range", 10);
    const int p = param.sched_priority;
    // The thresholds are k x step (not min + k x step); every level that the setter makes reads back.
    int found = 0;
    if (p == r.max) {
        found = 6;
    } else {
        // Runs downwards so that the highest threshold reached wins. With a step of 16, priority
        // 49 fails 80 and 64 and passes 48, giving level 3; priority 98 gives 5, and anything
        // below 16 stays at 0.
        for (int k = 5; k >= 1; --k)
            if (p >= k * r.step) {
                found = k;
                break;
            }
    }
    *level = found;
}

void SetCurrentThreadPriority(ThreadPriority level) {
    ThrowOnly<threadExp>([&] {
        int policy = 0;
        int current = 0;
        // Only the policy is used from this read; the old level is dropped.
        CThread_Imp::_GetThreadShcdParam(pthread_self(), &policy, &current);
        CThread_Imp::_SetThreadShcdParam(pthread_self(), &policy, &level);
    });
}

ThreadPriority GetCurrentThreadPriority() {
    return ThrowOnly<threadExp>([&] {
        int policy = 0;
        int level = 0;
        CThread_Imp::_GetThreadShcdParam(pthread_self(), &policy, &level);
        return level;
    });
}

bool SetCurrentThreadSchdPolicy(int policy) {
    try {
        int current = 0;
        int level = 0;
        CThread_Imp::_GetThreadShcdParam(pthread_self(), &current, &level);
        // Leaving a policy without priorities carries level 3 over, which becomes 1 + 3 x 16 = 49
        // on a range of 1 to 99.
        CThread_Imp::_SetThreadShcdParam(pthread_self(), &policy, &level);
        return true;
    } catch (...) {
        // A cancellation has to travel on, because the C library ends the process when a handler
        // swallows it.
        if (HandlingCancellation()) throw;
        return false;
    }
}

int GetCurrentThreadSchdPolicy() {
    try {
        int policy = 0;
        int level = 0;
        CThread_Imp::_GetThreadShcdParam(pthread_self(), &policy, &level);
        return policy;
    } catch (...) {
        if (HandlingCancellation()) throw;
        // On Linux 0 is also the number of SCHED_OTHER, so this result alone does not show that
        // the query failed.
        return 0;
    }
}

} // namespace Zorv
