// Replacing a file's content without ever leaving it half written: the new content goes to a
// temporary file beside the file, reaches the disk, and is renamed over it in one step. A failure
// at any point removes the temporary and leaves the old file (or no file) as it was. Shared by the
// whole-file writer, the file copy and the registry and CSV saves.
//
// A folder that refuses new files may still hold a file its user can write: then the content is
// written into that file itself, under its exclusive lock, cut to the new length and synced.
#pragma once

#include <sys/stat.h>

#include <functional>

#include "file/sysfile.h"
#include "string/stringEx.h"

namespace Zorv::detail::dir {

struct ReplaceOptions {
    // First line of the messages ("CDir::WriteFile", "CDir::DuplicateFile").
    const char* where = "";
    // Status of the file being replaced: its permission bits and, where allowed, its owner go to
    // the new content. Null for a new file, which gets newMode less the umask.
    const struct stat64* old = nullptr;
    mode_t newMode = 0666;
    // fsync the new content before the rename.
    bool flush = true;
    // fsync the directory after the rename, so that the rename itself is on disk.
    bool syncDir = false;
    // Never replace a file that exists when the rename happens.
    bool noReplace = false;
    // The file being replaced, open for writing under its exclusive lock. When the folder refuses
    // the temporary file, the content is written into this file in place. Null: no such fallback.
    CSysFile* inPlace = nullptr;
};

// Whether the folder dir ("" for the working directory) refuses new files to this process for
// lack of permission (not for lack of room or a read-only file system).
bool FolderRefusesNewFiles(const stringEx& dir);

// Writes the content through write (which gets the open temporary file, or the inPlace file at its
// start) and puts it in place of the file that path finally names (its links followed). Raises
// sysfileExp 9 when the temporary cannot be made, written or renamed; the temporary is gone then.
// Returns false only with noReplace when a file of that name appeared meanwhile.
bool ReplaceFile(const stringEx& path, const ReplaceOptions& options,
                 const std::function<void(CSysFile&)>& write);

} // namespace Zorv::detail::dir
