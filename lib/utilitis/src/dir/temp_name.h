// Temporary file names of the directory layer: base + "zr" + the low 24 bits of the clock in
// microseconds (hexadecimal) + "_" + the process id + "_" + 32 random bits (hexadecimal) + ".tmp".
// Two processes, or two calls in the same microsecond, thus do not meet on one name. A name is only
// tested, never reserved: whoever creates the file uses O_CREAT | O_EXCL and asks again on EEXIST.
#pragma once

#include <vector>

#include "string/stringEx.h"

namespace Zorv::detail::dir {

// Attempts before a search for a free name gives up (dirExp 1).
inline constexpr int kTempNameAttempts = 100;

// One candidate name in base (a directory path ending in "/").
stringEx MakeTempName(const stringEx& base);
// A candidate that names no existing file yet.
stringEx FreeTempName(const stringEx& base);

// The placeholder beside a file that does not exist yet, locked while a saver makes it
// (NewFileLock, dir/replace_file.h): names in the file's folder, in the order every saver tries them,
// so that two savers of one file always meet on the same one. First "." + its last name + ".zrlock"
// (left out where that is too long for a name, or beside target too long for a path); then, for
// when that name is taken by something that cannot serve, ".zr" + 16 hexadecimal digits of a hash
// of target's whole path + ".zrlock". Both are names within the folder (for an openat beside it).
std::vector<stringEx> PlaceholderNames(const stringEx& target);

} // namespace Zorv::detail::dir
