// Temporary file names of the directory layer: base + "zr" + the low 24 bits of the clock in
// microseconds (hexadecimal) + "_" + the process id + "_" + 32 random bits (hexadecimal) + ".tmp".
// Two processes, or two calls in the same microsecond, thus do not meet on one name. A name is only
// tested, never reserved: whoever creates the file uses O_CREAT | O_EXCL and asks again on EEXIST.
#pragma once

#include "string/stringEx.h"

namespace Zorv::detail::dir {

// Attempts before a search for a free name gives up (dirExp 1).
inline constexpr int kTempNameAttempts = 100;

// One candidate name in base (a directory path ending in "/").
stringEx MakeTempName(const stringEx& base);
// A candidate that names no existing file yet.
stringEx FreeTempName(const stringEx& base);

// The placeholder beside a file that does not exist yet, locked while a saver makes it
// (NewFileLock, dir/replace_file.h): the same name for the same file, hidden, in its folder:
// "." + its last name + ".zrlock" (a last name too long for that gives a hash of it instead).
stringEx PlaceholderName(const stringEx& target);

} // namespace Zorv::detail::dir
