// errno phrases of the directory layer's file and tree operations, one table per operation.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
// clang-format on

#include "dir/dir_errno.h"

#include <cerrno>

#include "error/errmsg.h"
#include "error/errno_phrase.h"

namespace Zorv::detail::dir {

namespace {

// The tables pair errno values with fixed phrases, one table per DirOp. PhraseOf picks the table,
// and DirErrnoText turns a hit into the message or falls back to the system's text when the value
// has no row. A missing row is therefore no error: ENOENT is absent here because a missing file is
// no failure for RemoveFile.
constexpr ErrnoPhrase kRemoveFile[] = {
    {EPERM, "permission denied"},
    {EACCES, "permission denied"},
    {EBUSY, "file is in use"},
    {ENOTDIR, "a component of the pathname is not a directory"},
    {EINVAL, "the value of the attribute argument is invalid"},
    {ETXTBSY, "file is in use"},
    {EROFS, "the named file resides on a read-only file system"},
    {ENAMETOOLONG, "pathname is too long"},
    {ELOOP, "a loop exists in symbolic links "},
};

// ENOENT has a row here, unlike in kRemoveFile, since changing the mode of a path that does not
// exist is a failure.
constexpr ErrnoPhrase kSetAttributes[] = {
    {EPERM, "permission denied"},
    {ENOENT, "path does not exists"},
    {EACCES, "permission denied"},
    {ENOTDIR, "a component of the pathname is not a directory"},
    {EINVAL, "the value of the attribute argument is invalid"},
    {EROFS, "the named file resides on a read-only file system"},
    {ENAMETOOLONG, "path is too long"},
    {ELOOP, "a loop exists in symbolic links "},
};

// Serves both link and rename, so EEXIST (link refuses an existing target) stands beside values
// common to the two. EXDEV has no row: a move across file systems goes on as a copy and an unlink.
constexpr ErrnoPhrase kMoveLink[] = {
    {EPERM, "permission denied"},
    {ENOENT, "source file does not exist"},
    {EACCES, "permission denied"},
    {EEXIST, "the target has been exist"},
    {ENOTDIR, "a component of the pathname is not a directory"},
    {ENOSPC, "the directory to contain the link cannot be extended"},
    {EROFS, "the requested link requires writing in a directory on a read-only file system"},
    {ENAMETOOLONG, "pathname is too long"},
    {ELOOP, "a loop exists in symbolic links "},
};

// EXDEV does have a row here, because a hard link cannot span file systems and no copy stands in
// for it.
constexpr ErrnoPhrase kHardLink[] = {
    {EPERM, "permission denied, or the old path is a directory"},
    {ENOENT, "invalid path name"},
    {EIO, "io error occurs while reading from or writing to the file system"},
    {EACCES, "permission denied"},
    {EEXIST, "the new path already exists"},
    {EXDEV, "the new path would reside on a different file system"},
    {ENOTDIR, "a component of the prefix of the path is not a directory"},
    {ENOSPC, "out of file system's capacity"},
    {EROFS, "the new path would reside on a read-only file system"},
    {EMLINK, "the max number of links to the old path would exceed"},
    {ENAMETOOLONG, "new path is too long, or nested symbolic link"},
    {ELOOP, "a loop exists during symbolic resolution, or too many levels of target"},
};

// EPERM has no row, so a file system without symbolic links, which reports it on Linux, yields the
// general text.
constexpr ErrnoPhrase kSymLink[] = {
    {ENOENT, "invalid shortcut path"},
    {EIO, "io error occurs while reading from or writing to the file system"},
    {EACCES, "permission denied"},
    {EEXIST, "shortcut file already exists"},
    {ENOTDIR, "a component of the prefix of the shortcut is not a directory"},
    {ENOSPC, "out of file system's capacity"},
    {EROFS, "the new symbolic link would reside on a read-only file system"},
    {ENAMETOOLONG, "shortcut path is too long, or nested symbolic link"},
    {ELOOP, "a loop exists in symbolic links, or too many levels of target"},
};

// POSIX lets rmdir report a non-empty directory as either EEXIST or ENOTEMPTY, so both rows carry
// the same phrase. Where a platform gives the two one value, the duplicate row is harmless in a
// table, while duplicate case labels would not compile.
constexpr ErrnoPhrase kRemoveDir[] = {
    {EPERM, "permission denied"},
    {EIO, "a physical I/O error has occurred"},
    {EACCES, "permission denied"},
    {EBUSY, "the directory to be removed is currently in use"},
    {EEXIST, "not an empty directory"},
    {ENOTDIR, "a component of the path is not a directory"},
    {EINVAL, "the path argument contains a last component that is dot"},
    {EROFS, "the directory entry to be removed resides on a read-only file system"},
    {ENAMETOOLONG, "the length of the dir path is too long"},
    {ENOTEMPTY, "not an empty directory"},
    {ELOOP, "a loop exists in symbolic links"},
};

// Null means "no phrase" and selects the general text. A new DirOp needs a case here, or it drops
// to the final return and loses its phrases without any error at run time.
const char* PhraseOf(DirOp op, int err) noexcept {
    switch (op) {
    case DirOp::RemoveFile:
        return PhraseFor(err, kRemoveFile);
    case DirOp::SetAttributes:
        return PhraseFor(err, kSetAttributes);
    case DirOp::MoveLink:
        return PhraseFor(err, kMoveLink);
    case DirOp::HardLink:
        return PhraseFor(err, kHardLink);
    case DirOp::SymLink:
        return PhraseFor(err, kSymLink);
    case DirOp::RemoveDir:
        return PhraseFor(err, kRemoveDir);
    }
    return nullptr;
}

} // namespace

// err is the errno value the caller saved right after the failing call; errno itself is not read
// here, as later calls may have changed it. For example, EXDEV gives "the new path would reside on
// a different file system" with HardLink, but "unexpect system error: " plus the system's text
// with MoveLink.
stringEx DirErrnoText(DirOp op, int err) {
    if (const char* phrase = PhraseOf(op, err)) return stringEx::WrapLiteral(phrase);
    stringEx text("unexpect system error: ");
    text.Append(SysErrorText(err));
    return text;
}

} // namespace Zorv::detail::dir
