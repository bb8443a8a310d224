// Internal to the directory layer: the parser of mount-table text and the runner that reads the
// output of the "mount" command when no mount file can be read. The runner starts the command
// through the process layer (CProcess::Create), its standard output and standard error on one pipe
// and its standard input on another, and reads the output to its end.
#pragma once

#include <vector>

#include "dir/cdir.h"
#include "string/stringEx.h"

namespace Zorv::detail::dir {

// The escapes that the system writes into mount-table fields (\040 blank, \011 tab, \012 line feed,
// \134 backslash) decoded; any other backslash stays.
stringEx DecodeMountEscapes(const stringEx& text);
// Appends one entry per line of text that has at least two blank-separated fields: the device is
// field 0, the mount point field pointField (escapes decoded, normalised as a directory path).
// Returns the number of entries appended.
int32 ParseMountText(const stringEx& text, int32 pointField, std::vector<MountEntry>& table);
// Runs a command line (its program searched on PATH) and returns what it wrote to its standard
// output and standard error; empty when it cannot be started.
stringEx RunForOutput(const stringEx& commandLine);

} // namespace Zorv::detail::dir
