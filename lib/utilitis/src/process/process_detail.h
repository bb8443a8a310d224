// Internal to the process unit: the pieces that its files share.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "string/stringEx.h"

namespace Zorv {

class CPipe;

namespace detail::process {

// A signal to the process of a handle. A child whose end is recorded (ended) is answered for as a
// process that no longer exists, without touching its pid: false for signal 0, else PosixKill's
// failure for ESRCH with code.
bool SignalHandle(int pid, bool ended, int signal, int code);

// Starts a child from texts in the system encoding; returns its pid and its exit-table entry, which
// holds one reference for the caller.
std::pair<int, int32_t> ForkChild(const stringEx& commandLine, const stringEx& workDir,
                                  const std::vector<stringEx>& environment, uint32_t level, bool suspended,
                                  bool detached, const stringEx& userName, CPipe* outPipe, CPipe* errPipe,
                                  CPipe* inPipe);

} // namespace detail::process

} // namespace Zorv
