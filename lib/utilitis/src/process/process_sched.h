// Scheduling and resource limits of processes: the free functions that the process handle and the
// creation of children use. A level runs from 0 (lowest) to 6 (highest); only the real-time policies
// SCHED_FIFO and SCHED_RR carry it in the scheduling priority (over the policy's range min..max with
// step (max - min) / 6: level 6 is max, level k is min + k x step); every other policy has priority 0
// and reads as level 3. The nice value carries the level as well (NiceOfLevel, LevelOfNice).
#pragma once

#include <cstdint>

namespace Zorv {

// Applies policy and the priority of the level under it to process pid; true. procExp 10.
bool SetSchedParam(int pid, int policy, int level);
// The process's policy (stored even when a later step fails) and the level of its priority.
// procExp 9.
void GetSchedParam(int pid, int& policy, int& level);
// setrlimit of the calling process; true. A failure raises procExp with code.
bool SetResLimit(int resource, uint64_t soft, uint64_t hard, int code);

// 0 -> 20, 1 -> 10, 2 -> 5, 3 -> 0, 4 -> -5, 5 -> -10, 6 -> -20, any other level -> 0.
int NiceOfLevel(int level) noexcept;
// 19..20 -> 0, 10..18 -> 1, 5..9 -> 2, -4..4 -> 3, -9..-5 -> 4, -19..-10 -> 5, any other -> 6.
int LevelOfNice(int nice) noexcept;
// The priority of a level over a real-time range (level 6: max; else min + level x step).
int PriorityOfLevel(int level, int min, int max) noexcept;

} // namespace Zorv
