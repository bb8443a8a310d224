// Replacing a file's content without ever leaving it half written: the new content goes to a
// temporary file beside the file, reaches the disk, and is renamed over it in one step. A failure
// at any point removes the temporary and leaves the old file (or no file) as it was. Shared by the
// whole-file writer and the file copy.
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
};

// Writes the content through write (which gets the open temporary file) and puts it in place of
// the file that path finally names (its links followed). Raises sysfileExp 9 when the temporary
// cannot be made, written or renamed; the temporary is gone then. Returns false only with noReplace
// when a file of that name appeared meanwhile.
bool ReplaceFile(const stringEx& path, const ReplaceOptions& options,
                 const std::function<void(CSysFile&)>& write);

} // namespace Zorv::detail::dir
