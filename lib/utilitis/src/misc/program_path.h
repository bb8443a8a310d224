// The running process's own command line and the full path of its program file.
#pragma once

#include "string/stringEx.h"

namespace Zorv {

// The text of /proc/self/cmdline: the arguments separated by NUL characters, with blanks (NUL, TAB,
// LF, VT, CR, space) trimmed at both ends. Empty when it cannot be read; raises nothing.
void GetProcessCmdLine(stringEx& cmdLine) noexcept;
// The same through the system converter.
void GetProcessCmdLine(wstringEx& cmdLine) noexcept;

// The full path of the running program: the target of /proc/self/exe; failing that, the first
// argument of the command line (or, with no command line, fallbackName) made full. A name with a '/'
// is taken relative to the working directory; a bare name is looked up on PATH, as it was when the
// program started, and is joined to the working directory only when PATH has no such file. Empty
// when nothing gives a name; raises nothing.
stringEx ResolveProgramPath(const stringEx& fallbackName) noexcept;
// A null fallbackName counts as empty.
stringEx ResolveProgramPath(const char* fallbackName) noexcept;

} // namespace Zorv
