// CPU sets of threads and CPU lists.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
// clang-format on

#include "thread/affinity.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "error/errmsg.h"
#include "error/errno_phrase.h"
#include "error/throw_spec.h"
#include "process/process.h"
#include "string/split.h"
#include "thread/thread.h"

namespace Zorv {

// Applies a CPU mask to one kernel thread and turns CPU lists into such masks. A caller parses a
// list, then hands the mask on with the clip flag; clipping rewrites that same mask before the
// system call sees it. Failures of the process query and of the system call both leave as
// threadExp 18.
void CThread_Imp::_SetCpuAffinity(int kernelId, CpuMask& mask, bool clip) {
    if (clip) {
        CpuMask processSet;
        CpuMask systemSet;
        try {
            CProcess::Current().GetCpuAffinity(processSet, systemSet);
        } catch (const procExp& e) {
            ErrMsg("CThread_Imp::_SetCpuAffinity - failed retrive system' cpu affinity mask")
                .Context(e)
                .Throw<threadExp>(18);
        }
        // Only an empty mask takes the process's CPUs. A non-empty one that shares no CPU with the
        // system's set becomes empty here, and the system call then refuses it with EINVAL.
        if (mask.IsEmpty())
            mask = processSet;
        else
            mask &= systemSet;
    }
    const cpu_set_t set = ToCpuSet(mask);
    if (::sched_setaffinity(kernelId, sizeof set, &set) == -1) {
        // Saved at once, because building the message may change errno.
        const int err = errno;
        static const ErrnoPhrase phrases[] = {
            {EPERM, "permission denied"},
            {ESRCH, "invalid thread id"},
            {EFAULT, "a supplied memory address was invalid"},
            {EINVAL, "invalid mask"},
        };
        ErrMsg("CThread_Imp::_SetCpuAffinity - failed set thread's cpu affinity mask")
            .AddSysError(err, PhraseFor(err, phrases))
            .Throw<threadExp>(18);
    }
}

// The system call wants the kernel's thread id, which is not the pthread_t.
void SetCurrentThreadCpuAffinity(CpuMask& mask, bool clip) {
    ThrowOnly<threadExp>(
        [&] { CThread_Imp::_SetCpuAffinity(static_cast<int>(::syscall(SYS_gettid)), mask, clip); });
}

bool ParseCpuList(CpuMask& mask, const stringEx& text) {
    if (text.IsEmpty()) {
        mask.SetAll();
        return false;
    }
    mask.Clear();
    bool any = false;
    std::vector<TextRange> items;
    text.SplitRanges(items, stringEx::WrapLiteral(","));
    const stringEx dash = stringEx::WrapLiteral("-");
    for (const TextRange& r : items) {
        // Doubled or trailing commas give empty items: "1,,3" sets just 1 and 3.
        if (r.length == 0) continue;
        const stringEx item = stringEx::SubCopy(text, r.offset, r.length);
        const stringEx first = item.GetFieldRef(dash, 0);
        const stringEx second = item.GetFieldRef(dash, 1);
        // Numbers compare as unsigned: a negative one is far above 1023 and sets nothing.
        const uint32_t a = static_cast<uint32_t>(first.ToInteger());
        if (second.IsEmpty()) {
            if (a < CpuMask::kCpuCount) {
                mask.Set(a);
                any = true;
            }
            continue;
        }
        const uint32_t b = static_cast<uint32_t>(second.ToInteger());
        const uint32_t low = a < b ? a : b;
        const uint32_t high = a < b ? b : a;
        if (low >= CpuMask::kCpuCount) continue;
        // The second bound cuts the range: "1020-5000" sets 1020 to 1023 and stops.
        for (uint32_t cpu = low; cpu <= high && cpu < CpuMask::kCpuCount; ++cpu)
            mask.Set(cpu);
        any = true;
    }
    // A list such as "2000" sets nothing, so it ends with every CPU set and false.
    if (!any) mask.SetAll();
    return any;
}

} // namespace Zorv
