// Thread priority levels and scheduling policies of the calling thread. A level (ThreadPriority) runs from
// 0 (lowest) to 6 (highest). Only the real-time policies SCHED_FIFO and SCHED_RR carry it, in the POSIX
// priority over the policy's range min..max: step = (max - min) / 6, level 6 is max and every other level
// k is min + k x step (1, 17, 33, 49, 65, 81, 99 on 1..99). Under every other policy the priority is 0
// and the level reads as 3. Changing the policy carries the current level over. Levels outside 0-6 are
// not checked; under a real-time policy the system refuses them. Failures raise threadExp (10, 12, 13,
// 15). The forms for a TThread's thread are its members (thread/thread.h).
#pragma once
#include "thread/thread.h"

namespace Zorv {

// Keeps the current policy and applies the level under it.
void SetCurrentThreadPriority(ThreadPriority level);
ThreadPriority GetCurrentThreadPriority();
// Keeps the current level under the new policy; false when anything failed (nothing raises).
bool SetCurrentThreadSchdPolicy(int policy);
// The policy, or 0 when the system does not tell (nothing raises).
int GetCurrentThreadSchdPolicy();

} // namespace Zorv
