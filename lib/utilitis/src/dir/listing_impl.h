// Pieces shared by the wildcard listings and the listings by other selectors (regular expressions):
// classifying a directory entry with as few status requests as possible, opening a stream the way the
// listings expect, and splitting a pattern into the directory to list and the name to select.
#pragma once

#include <dirent.h>

#include "dir/cdir.h"

namespace Zorv::DirDetail {

enum class EntryKind { Dir, NonDir, Skip };

// "." or "..".
bool IsDotEntry(const char* name) noexcept;
// May the status of the stream's entries be read (search permission on the directory)?
bool IsSearchable(DIR* stream) noexcept;
// Directory, non-directory (links count as what they point to), or Skip when the status would not
// be readable (dangling link, path too long, directory not searchable). Asks for a status only for
// links and entries of unknown type.
EntryKind ClassifyEntry(DIR* stream, uint64 dirLength, const struct dirent64* entry,
                        bool searchable) noexcept;
// The whole name against the whole pattern: "?" one character, "*" any run, case-sensitive.
bool WildcardNameMatch(const char* name, uint64 length, const stringEx& pattern) noexcept;
// dir + name, with a final "/" when slash is set; one allocation.
stringEx JoinPath(const stringEx& dir, const char* name, uint64 length, bool slash);
// The dirExp 3 of CDir::Open for a directory that is not there.
[[noreturn]] void RaiseNotExist(const stringEx& full);
// opendir of a full directory path. Null when the directory may not be read; with vanishedRaises, a
// path that names no directory raises dirExp 3 instead.
DIR* OpenStream(const stringEx& dir, bool vanishedRaises);
// The directory to list ("./" for this one) and the name pattern; a pattern that names a directory
// (resolved against self) is all directory, with an empty name.
void SplitPattern(const CDir& self, const stringEx& pattern, stringEx& dirPart, stringEx& namePart);
// The CDir of a directory part other than "./": absolute, or relative to self.
CDir OpenPatternDir(const CDir& self, const stringEx& dirPart);

} // namespace Zorv::DirDetail
