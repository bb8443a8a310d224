// Process-level system services for the library's strings: running a shell command, ignoring the
// user signals, and the calling thread's errno with its text.
#pragma once

#include "string/stringEx.h"

namespace Zorv {

// Runs the command through the shell ("/bin/sh -c") and returns system()'s status unchanged (-1 when
// no shell could be run). The shell interprets the whole text, quoting, ';', '|', '$(...)' and all:
// callers must never build the command from untrusted text (file names, user input, network data),
// which would let that text run commands of its own. A command holding a NUL is not run (-1, errno
// EINVAL): the shell would see only the part before the NUL.
int SystemCommand(const stringEx& command);
// The command goes to the system encoding first.
int SystemCommand(const wstringEx& command);

// Sets SIGUSR1 and/or SIGUSR2 to be ignored, SIGUSR1 first. Returns the result of the last
// sigaction made (0 on success), 0 when neither is selected.
int IgnoreUserSignals(bool usr1, bool usr2) noexcept;

// The calling thread's errno.
int GetLastSysError() noexcept;

// The system's text for an error number, without a trailing line end.
stringEx GetSysErrorDesc(int error);

} // namespace Zorv
