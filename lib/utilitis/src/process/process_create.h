// Starting child processes. A command line is split into arguments as CCmdLineArgs splits a command
// string (blanks separate, double quotes group) and run with the PATH search of execvp, in the
// child's own environment: the parent's with the given NAME=value assignments applied in order.
//
// Everything the child needs is prepared before fork (argument vector, environment, working
// directory, the user's ids and groups, scheduling and nice values), so that between fork and exec
// the child makes only async-signal-safe calls. Signals stay blocked in the child until just before
// exec; the signals the error handler ignores go back to their default and SIGRTMIN is unblocked, so
// the program inherits neither. A child that cannot start its program reports the failing step
// through a close-on-exec pipe and ends with status 255; the creating side writes the Debug record
// "failed create child process\n@ <message>" (module "util.process"). A preparation that fails before
// fork ends the same way: a child that ends with 255.
//
// Pipes are used only when both the output and the input pipe are given; without an error pipe the
// child's standard error goes to the output pipe too. Every pipe end is close-on-exec: the program
// holds no pipe end of this creation, or of a concurrent one, beyond its standard descriptors.
#pragma once

#include <cstdint>
#include <vector>

#include "string/stringEx.h"

namespace Zorv {

class CPipe;
class CCmdLineArgs;

// Leaves the scheduling and the nice value of a child as they are.
constexpr uint32_t kKeepPriority = 0xFFFFFFFF;

// Starts a child and returns its pid. Its entry in the exit table keeps no reference: CProcess::Open
// attaches to it while it runs. procExp 2 when fork fails; the pipe layer's exceptions before fork.
int PosixFork(const stringEx& commandLine, const stringEx& workDir, const std::vector<stringEx>& environment,
              uint32_t level, bool suspended, bool detached, const stringEx& userName, CPipe* outPipe,
              CPipe* errPipe, CPipe* inPipe);
int PosixFork(const wstringEx& commandLine, const wstringEx& workDir,
              const std::vector<wstringEx>& environment, uint32_t level, bool suspended, bool detached,
              const wstringEx& userName, CPipe* outPipe, CPipe* errPipe, CPipe* inPipe);

// Replaces the calling process with the program of the first entry (searched on PATH when it has no
// '/'), all entries being its arguments. Returns only by raising procExp 2.
[[noreturn]] void PosixExec(const CCmdLineArgs& args);

// Makes the calling process run as the named user: its supplementary groups, then setgid and setuid.
// The current user changes nothing. procExp 2 when the user is unknown or a step is refused; there
// is no fallback to the effective ids only (it would leave the old user recoverable).
void SwitchUser(const stringEx& userName);

// dup2(fd, target), repeated while interrupted; fd stays open. procExp 2.
void PosixDupAndClose(int fd, int target);

} // namespace Zorv
