// errno phrases of the file layer's operations, one table per operation.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
#include "file/errno_text.h"
// clang-format on

#include <cerrno>

#include "error/errmsg.h"
#include "error/errno_phrase.h"
#include "error/zrExp.h"

namespace Zorv {

namespace {

// Turns an errno value into wording that fits the file operation that failed, and raises
// sysfileExp with it. Each operation has its own table because one errno can have different
// causes: EAGAIN is a locked pseudo-terminal for an open, a sharing conflict for a share mode and
// a would-block for a read. FileErrnoPhrase picks the table by FileOp, FileErrnoText falls back to
// the system's description when there is no phrase, and RaiseFileError builds the full message.
// The tables are constant, so lookups share no changing state.
constexpr ErrnoPhrase kOpen[] = {
    {ENOENT, "file dose not exists or can't be created"},
    {EIO, "stream io error"},
    {ENXIO,
     "the device associated with this special file does not exist, or fifo opened without reading peer"},
    {EAGAIN, "the pseudo-terminal device is locked"},
    {ENOMEM, "unable to allocate the necessary system resource"},
    {EACCES, "permission denied or confilct flags compination"},
    {EEXIST, "file already exists"},
    {ENOTDIR, "path is not a directory"},
    {EISDIR, "the file is a directory and write permission is specified"},
    {EINVAL, "invalid arguments or synchronized io for this file does not supported"},
    {ENFILE, "the maximum allowable number of files is currently open in the system"},
    {EMFILE, "the maximum file descriptors are currently open in the calling process"},
    {ETXTBSY, "try to open a pure procedure file that is being executed in writable mode"},
    {ENOSPC, "device or directory not ready file can not be created"},
    {EROFS, "open file in read-only media with write permission"},
    {ENAMETOOLONG, "file or path name is too long"},
    {ELOOP, "a loop exists in symbolic links, or too many level of links"},
    {ENOSR, "failed allocate stream handle"},
    {EOVERFLOW, "file too big"},
};

constexpr ErrnoPhrase kAdvice[] = {
    {EBADF, "invalid file descriptor"},
    {EINVAL, "unknown advice"},
    {ESPIPE, "the file is associated with a pipe or fifo device"},
};

// EAGAIN here means that another holder's lock conflicts, not that a transfer would block as in
// the read and write tables.
constexpr ErrnoPhrase kShareMode[] = {
    {EAGAIN, "sharing mode conflict"},
    {ENOLCK, "sharing lock number exceed the system limit"},
};

constexpr ErrnoPhrase kClose[] = {
    {EIO, "io error occurred"},
    {EBADF, "invalid file descriptor"},
};

constexpr ErrnoPhrase kDuplicate[] = {
    {EBADF, "invalid file descriptor"},
    {EMFILE, "the number of file descriptors in use by this process would exceed"},
};

// A directory can be opened for reading, so EISDIR shows up here as well as in the open table,
// where it concerns write access. On Linux EWOULDBLOCK has the same value as EAGAIN, so one entry
// serves both.
constexpr ErrnoPhrase kRead[] = {
    {EIO, "physical io error, or background process attempt to read from console terminal"},
    {ENXIO, "device not exist, or the request was outside the capabilities of the device"},
    {EBADF, "invalid file descriptor"},
    {EAGAIN, "the thread would be delayed in non block mode"},
    {ENOMEM, "insufficient memory was available to fulfill the request"},
    {EISDIR, "the file refers to a directory"},
    {EINVAL, "the stream is linked (directly or indirectly) downstream from a multiplexer"},
    {EBADMSG, "reading control message on a stream file"},
    {EOVERFLOW, "offset or length is out-of-range"},
    {ENOBUFS, "insufficient resources were available in the system to perform the operation"},
};

constexpr ErrnoPhrase kWrite[] = {
    {EIO, "physical io error, or background process attempt to write to its console terminal"},
    {ENXIO, "device not exist, or the request was outside the capabilities of the device"},
    {EBADF, "invalid file descriptor"},
    {EAGAIN, "the thread would be delayed in non block mode"},
    {ENOMEM, "insufficient memory was available to fulfill the request"},
    {EINVAL, "the stream is linked (directly or indirectly) downstream from a multiplexer"},
    {EFBIG, "no room for write, or offset out-of-range"},
    {ENOSPC, "there was no free space remaining on the device containing the file"},
    {EPIPE, "error writing pipe, pipe has been broken"},
    {ERANGE, "the transfer request size was outside the range supported by the streams file"},
    {ENOBUFS, "insufficient resources were available in the system to perform the operation"},
};

// EINVAL covers two causes, a bad origin and a result before the start of the file: moving by -20
// from position 10 would give -10.
constexpr ErrnoPhrase kSeek[] = {
    {EBADF, "invalid file descriptor"},
    {EINVAL, "invalide argument, or the resulting file offset would be negative for the file"},
    {ESPIPE, "the fildes argument is associated with a pipe, fifo, or socket"},
    {EOVERFLOW, "the new file offset is too big"},
};

// EINVAL stands for both a bad size and a descriptor not open for writing, so the phrase names
// both.
constexpr ErrnoPhrase kResize[] = {
    {EIO, "io error to the file system"},
    {EBADF, "invalid file descriptor"},
    {EINVAL, "invalid size or there is no write permission"},
    {EFBIG, "size too big"},
    {EROFS, "the file resides on a read-only file system"},
};

// EINVAL is about the kind of file, since pipes and sockets cannot be synchronised; it does not
// point to a bad argument as in most other tables.
constexpr ErrnoPhrase kFlush[] = {
    {EIO, "io error occurred to the file system"},
    {EBADF, "invalid file descriptor"},
    {EINVAL, "the file is not support this operation"},
    {EFBIG, "size too big"},
};

constexpr ErrnoPhrase kGetTime[] = {
    {EIO, "io error occurred while reading from the file system"},
    {EBADF, "invalid file descriptor"},
    {EOVERFLOW, "some fields cannot be represented correctly in the structure"},
};

// These entries speak of names and path prefixes, where the table for reading times speaks of a
// descriptor.
constexpr ErrnoPhrase kSetTime[] = {
    {EPERM, "the calling process does not have the appropriate privileges"},
    {ENOENT, "file not exists"},
    {EACCES, "permission is denied"},
    {ENOTDIR, "path prefix is not a valid directory"},
    {EROFS, "the file system containing the file is read-only"},
    {ENAMETOOLONG, "pathname is too long"},
    {ELOOP, "a loop exists in the symbolic links or links level is too deep"},
};

// EBADF also reports a mismatch of access mode: a read lock needs a descriptor open for reading, a
// write lock one open for writing.
constexpr ErrnoPhrase kLock[] = {
    {EBADF, "invalid file descriptor or wrong access mode, or the open mode does not match the lock type"},
    {EINVAL, "invalid arguments or file does not support locking"},
    {EDEADLK, "deadlock detected"},
    {ENOLCK, "lock number exceed the system limit"},
    {EOVERFLOW, "offset out-of-range"},
};

// There is no EDEADLK entry as in the lock table, because unlocking never waits for another
// holder.
constexpr ErrnoPhrase kUnlock[] = {
    {EBADF, "invalid file descriptor or wrong access mode"},
    {EINVAL, "invalid arguments"},
    {ENOLCK, "lock number exceed the system limit"},
    {EOVERFLOW, "offset out-of-range"},
};

constexpr ErrnoPhrase kMapView[] = {
    {EBADF, "invalid descriptor"},
    {EAGAIN, "mapping could not be locked in memory due to a lack of resources"},
    {ENOMEM, "insufficient memory"},
    {EACCES, "access denied"},
    {ENODEV, "the device of the file does not support memory mapping"},
    {EINVAL, "invalid size, address, or flags argument"},
    {EMFILE, "too many mapped regions"},
    {EOPNOTSUPP, "the request flags does not supported in this system"},
};

constexpr ErrnoPhrase kUnmap[] = {
    {EINVAL, "invalid address or size"},
};

// ENOMEM here means that part of the range is not mapped, not that memory ran out as in the
// mapping table.
constexpr ErrnoPhrase kMapFlush[] = {
    {ENOMEM, "address space out-of-range"},
    {EBUSY, "some or all of the addresses range are locked"},
    {EINVAL, "invalid address or size"},
};

// ENFILE is the limit of the whole system and EMFILE that of the calling process, so they call for
// different remedies.
constexpr ErrnoPhrase kPipeCreate[] = {
    {ENFILE, "the maximum allowable number of files is currently open in the system"},
    {EMFILE, "the maximum file descriptors are currently open in the calling process"},
};

constexpr ErrnoPhrase kPoll[] = {
    {EAGAIN, "the allocation of internal data structures failed"},
    {EINVAL, "nfds is greater than OPEN_MAX, or at least one fd is not qualified"},
};

} // namespace

// The result points to a string literal or is null, so the caller never frees it and the lookup
// allocates nothing. A new FileOp value needs both a table and a case here.
const char* FileErrnoPhrase(FileOp op, int err) noexcept {
    switch (op) {
    case FileOp::Open:
        return PhraseFor(err, kOpen);
    case FileOp::Advice:
        return PhraseFor(err, kAdvice);
    case FileOp::ShareMode:
        return PhraseFor(err, kShareMode);
    case FileOp::Close:
        return PhraseFor(err, kClose);
    case FileOp::Duplicate:
        return PhraseFor(err, kDuplicate);
    case FileOp::Read:
        return PhraseFor(err, kRead);
    case FileOp::Write:
        return PhraseFor(err, kWrite);
    case FileOp::Seek:
        return PhraseFor(err, kSeek);
    case FileOp::Resize:
        return PhraseFor(err, kResize);
    case FileOp::Flush:
        return PhraseFor(err, kFlush);
    case FileOp::GetTime:
        return PhraseFor(err, kGetTime);
    case FileOp::SetTime:
        return PhraseFor(err, kSetTime);
    case FileOp::Lock:
        return PhraseFor(err, kLock);
    case FileOp::Unlock:
        return PhraseFor(err, kUnlock);
    case FileOp::MapView:
        return PhraseFor(err, kMapView);
    case FileOp::Unmap:
        return PhraseFor(err, kUnmap);
    case FileOp::MapFlush:
        return PhraseFor(err, kMapFlush);
    case FileOp::PipeCreate:
        return PhraseFor(err, kPipeCreate);
    case FileOp::Poll:
        return PhraseFor(err, kPoll);
    }
    // Reached by an op that matches no case. Having no default label lets compilers warn when an
    // enumerator is left out of the switch.
    return nullptr;
}

stringEx FileErrnoText(FileOp op, int err) {
    // The phrase can be wrapped in place because literals live as long as the program. Unmap with
    // EINVAL gives "invalid address or size"; Unmap with EIO has no entry and takes the fallback
    // below, which ends in the system's text for EIO.
    if (const char* phrase = FileErrnoPhrase(op, err)) return stringEx::WrapLiteral(phrase);
    stringEx text("unexpect system error: ");
    text.Append(SysErrorText(err));
    return text;
}

// The caller passes err instead of having errno read here, so it must save the value right after
// the failing call. op selects only the wording, while code becomes the exception's code; neither
// is derived from the other, so the caller must keep them matched.
void RaiseFileError(const char* firstLine, const stringEx& path, int err, FileOp op, int32_t code) {
    // The number is reported beside the phrase because a phrase may cover several causes, or name
    // none for an unlisted errno.
    ErrMsg(firstLine)
        .Add("file path", path)
        .Add("error code", err)
        .Add("error desc", FileErrnoText(op, err))
        .Throw<sysfileExp>(code);
}

} // namespace Zorv
