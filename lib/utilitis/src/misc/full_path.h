// Paths made full as text: separators normalised, the working or home directory put in front of a
// relative path, ".", ".." and empty components resolved without looking at the file system. The
// file layer makes names full with these before it opens them, and CDir's path functions are
// these under their own names (their failures carry CDir's names).
#pragma once

#include "string/stringEx.h"

namespace Zorv {

// Backslashes become "/", a final run of "/" shrinks to one. An unchanged path keeps its buffer.
void NormalizePathInPlace(stringEx& path);

// CDir::ConvToFullPath: makes path absolute and canonical (dirExp 2 for an empty path).
void MakeFullPath(stringEx& path);

// CDir::GetPwd: the working directory, normalised, with a final "/" (dirExp 12 when it can not be
// read).
stringEx WorkingDirPath();

// CDir::GetHomeDirOrRoot: HOME normalised with a final "/", or "/" when it is not set.
stringEx HomeDirOrRootPath();

} // namespace Zorv
