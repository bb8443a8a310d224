// Internal to the misc module (and its tests): the steps of ResolveProgramPath that do not need
// /proc/self/exe, so that they can be run on a command line of the caller's choosing.
#pragma once

#include "string/stringEx.h"

namespace Zorv::detail::misc {

// The first argument of a command line in the /proc layout (each argument ended by a NUL): the text
// up to the first NUL, blanks included.
stringEx FirstCommandLineArg(const stringEx& cmdLine);

// The program's full path from its command line, or from fallbackName when the command line is
// empty; empty when both are. Raises what the directory layer raises.
stringEx ResolveProgramName(const stringEx& cmdLine, const stringEx& fallbackName);

} // namespace Zorv::detail::misc
