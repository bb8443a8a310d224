// Thin wrappers of the directory layer over the system's status and directory-stream calls. They
// raise dirExp (code 21 for a status that cannot be read, 18 for a directory stream that cannot be
// read) with the layer's fixed messages; an interrupted status call is issued again.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace Zorv {

// Status of a path, following symbolic links (stat64).
void PosixStat(const char* path, struct stat64& status);
// Status of the file system that holds a path (statvfs64).
void PosixStat(const char* path, struct statvfs64& status);

// The next entry of an open directory stream; null at the end of the stream.
struct dirent64* PosixReadDir(DIR* stream);

} // namespace Zorv
