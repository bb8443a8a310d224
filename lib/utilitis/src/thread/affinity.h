// CPU sets of threads, and the parser of CPU lists. A mask may be clipped before it is applied: an
// empty mask then stands for the CPUs the process may use, a non-empty one is cut down to the
// system's CPUs, and the caller's mask keeps the clipped value. The forms for a TThread's thread are
// its member TThread::SetCpuAffinity. Failures raise threadExp 18 (4 for a TThread without a thread).
#pragma once

#include "string/stringEx.h"
#include "thread/cpu_mask.h"

namespace Zorv {

// The calling thread's CPU set.
void SetCurrentThreadCpuAffinity(CpuMask& mask, bool clip);

// A list of CPU numbers and ranges separated by commas ("0-3,8"; "5-2" is 2 to 5); numbers above 1023
// set nothing and a range is cut at 1023. True when an item set a CPU; otherwise, and for an empty
// text, every CPU is set and the result is false.
bool ParseCpuList(CpuMask& mask, const stringEx& text);

} // namespace Zorv
