// Opening a file that a listing found. The listing saw a regular file, but by the time it is opened
// another file may have taken its name (a FIFO or a device renamed over it, a link to one), and
// opening that for reading acts on it: a writer waiting in a FIFO's open is let through, to die of a
// broken pipe when the reader leaves; a tape rewinds. So the name is first opened as a bare
// reference (O_PATH), which acts on nothing, the kind is checked on what it refers to, and only a
// regular file is opened for reading, through that reference: by its entry in this process's
// descriptor folder of /proc. Where /proc is not there the name is opened again, without following
// a link that was not one when checked, and kept only when it is still a regular file: a FIFO or a
// device swapped in within that short gap is left out, though it was opened.
#pragma once
#include <sys/stat.h>

namespace vn {

enum class ListedOpen {
    Opened,     // a regular file, open for reading
    NotRegular, // anything else (a link counting as what it leads to): not opened for reading
    Failed,     // cannot be looked up or opened (errno tells)
};

// This process's descriptor folder in /proc, opened once and kept; -1 where /proc is not mounted.
int ProcessFdFolder();

// Opens `name` (relative to the folder dirFd, or AT_FDCWD) with `flags` (an O_RDONLY open) when it
// names a regular file, a link counting as what it leads to, as the listings count it. procFds is
// ProcessFdFolder(), or -1 to open the name again. When Opened, fd is the new descriptor, st the
// file's status, and ref the reference it was checked through, left open to be closed with fd by
// CloseListedFile (in one call: a file opened per file searched pays for every call).
ListedOpen OpenListedFile(int dirFd, const char* name, int flags, int procFds, int& fd, int& ref,
                          struct stat& st);

// Closes what OpenListedFile opened.
void CloseListedFile(int fd, int ref);

} // namespace vn
