// The walks behind the whole listings of CDir, parametrised by what selects an entry's name, so that
// the wildcard listings and the listings by regular expression share them; and the pieces they are
// built of: classifying a directory entry with as few status requests as possible, opening a stream
// the way the listings expect, splitting a pattern into the directory to list and the name to select.
#pragma once

#include <dirent.h>

#include <vector>

#include "dir/cdir.h"

namespace Zorv::detail::dir {

// Special: a FIFO, a device or a socket, whose open can have effects (a FIFO's writer let through, a
// tape rewound, a watchdog armed).
enum class EntryKind { Dir, Regular, Special, Skip };

// "." or "..".
bool IsDotEntry(const char* name) noexcept;
// May the status of the stream's entries be read (search permission on the directory)?
bool IsSearchable(DIR* stream) noexcept;
// Directory, regular file or special file (links count as what they point to), or Skip when the
// status would not be readable (dangling link, path too long, directory not searchable). Asks for a
// status only for links and entries of unknown type.
EntryKind ClassifyEntry(DIR* stream, uint64_t dirLength, const struct dirent64* entry,
                        bool searchable) noexcept;
// Decides whether an entry's name (not terminated by the selector's contract: length counts) is
// taken. A plain function and a context pointer, so a walk pays no allocation for it.
struct NameSelector {
    bool (*match)(const void* context, const char* name, uint64_t length);
    const void* context;
    bool operator()(const char* name, uint64_t length) const { return match(context, name, length); }
};

// A selector calling f, which must outlive the walk.
template <class F> NameSelector SelectBy(const F& f) noexcept {
    return {[](const void* c, const char* name, uint64_t length) {
                return static_cast<bool>((*static_cast<const F*>(c))(name, length));
            },
            &f};
}
// dir + name, with a final "/" when slash is set; one allocation.
stringEx JoinPath(const stringEx& dir, const char* name, uint64_t length, bool slash);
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

// The walk of CDir::GetAllFiles over dir: its selected files in stream order, then (recursive) those
// of every directory below it, depth first; with regularOnly the special files are left out. A failure
// of the listing proper raises dirExp 19; a failure of the walk through the directories raises (unless
// skipped) dirExp 20 and leaves the list as it was before the call.
void WalkFiles(const CDir& dir, std::vector<stringEx>& out, NameSelector select, bool recursive,
               bool includeHidden, bool skipFailing, bool regularOnly);
// The walk of CDir::GetAllSubDirs over dir: each selected subdirectory, then what lies below it;
// dirExp 20 at every level a failure passes through.
void WalkSubDirs(const CDir& dir, std::vector<stringEx>& out, NameSelector select, bool recursive,
                 bool includeHidden, bool includeDots, bool skipFailing);

// The walks of the listings by regular expression: they wrap no failure and return the number of
// entries they appended. Files: a directory's files, then those below each subdirectory; a failing
// descent that may be skipped ends the descents of its directory. SubDirs: each subdirectory, then
// what lies below it, except paths ending in one of the two suffixes; a failing descent that may be
// skipped is dropped.
uint32 SelectFiles(const CDir& dir, std::vector<stringEx>& out, NameSelector select, bool recursive,
                   bool includeHidden, bool skipFailing);
uint32 SelectSubDirs(const CDir& dir, std::vector<stringEx>& out, NameSelector select, bool recursive,
                     bool includeHidden, bool includeDots, bool skipFailing, const stringEx& dotSuffix,
                     const stringEx& dotDotSuffix);

} // namespace Zorv::detail::dir
