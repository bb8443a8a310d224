// The file layer's fixed errno phrases, operation by operation, and the fallback for values an
// operation does not expect.
#include <cerrno>
#include <clocale>
#include <cstring>

#include "file/errno_text.h"
#include "file_test_util.h"
#include "support/strings.h"

using namespace Zorv;
using ZorvTest::ToStd;

namespace {

// One expectation. The operation and the errno value form the key together, because one value is
// worded differently from operation to operation: EINVAL reads "unknown advice" for Advice and
// "invalid address or size" for Unmap.
struct Row {
    FileOp op;
    // The raw errno value, passed to FileErrnoText unchanged. The rows use the symbolic names, so
    // they do not depend on a platform's numbering.
    int err;
    // The complete expected phrase, not a fragment of it. It points at a string literal, so a row
    // owns nothing and needs no cleanup.
    const char* text;
};

// The rows are grouped by operation for reading only; each is checked by itself, so their order
// does not matter. The comparison covers the whole phrase, so a change of wording in the library
// needs the same change here, down to the letter. A pair without a row is simply not checked by
// the table: Open has one for EAGAIN and Lock has none, so nothing is claimed about EAGAIN for
// Lock. EINTR, ECHILD and 4095 must stay out for every operation, and ESRCH for Write, because the
// fallback test relies on their being unlisted.
const Row kRows[] = {
    {FileOp::Open, ENOENT, "file dose not exists or can't be created"},
    {FileOp::Open, EIO, "stream io error"},
    {FileOp::Open, ENXIO,
     "the device associated with this special file does not exist, or fifo opened without reading peer"},
    {FileOp::Open, EAGAIN, "the pseudo-terminal device is locked"},
    {FileOp::Open, ENOMEM, "unable to allocate the necessary system resource"},
    {FileOp::Open, EACCES, "permission denied or confilct flags compination"},
    {FileOp::Open, EEXIST, "file already exists"},
    {FileOp::Open, ENOTDIR, "path is not a directory"},
    {FileOp::Open, EISDIR, "the file is a directory and write permission is specified"},
    {FileOp::Open, EINVAL, "invalid arguments or synchronized io for this file does not supported"},
    {FileOp::Open, ENFILE, "the maximum allowable number of files is currently open in the system"},
    {FileOp::Open, EMFILE, "the maximum file descriptors are currently open in the calling process"},
    {FileOp::Open, ETXTBSY, "try to open a pure procedure file that is being executed in writable mode"},
    {FileOp::Open, ENOSPC, "device or directory not ready file can not be created"},
    {FileOp::Open, EROFS, "open file in read-only media with write permission"},
    {FileOp::Open, ENAMETOOLONG, "file or path name is too long"},
    {FileOp::Open, ELOOP, "a loop exists in symbolic links, or too many level of links"},
    {FileOp::Open, ENOSR, "failed allocate stream handle"},
    {FileOp::Open, EOVERFLOW, "file too big"},
    {FileOp::Advice, EBADF, "invalid file descriptor"},
    {FileOp::Advice, EINVAL, "unknown advice"},
    {FileOp::Advice, ESPIPE, "the file is associated with a pipe or fifo device"},
    {FileOp::ShareMode, EAGAIN, "sharing mode conflict"},
    {FileOp::ShareMode, ENOLCK, "sharing lock number exceed the system limit"},
    {FileOp::Close, EIO, "io error occurred"},
    {FileOp::Close, EBADF, "invalid file descriptor"},
    {FileOp::Duplicate, EBADF, "invalid file descriptor"},
    {FileOp::Duplicate, EMFILE, "the number of file descriptors in use by this process would exceed"},
    {FileOp::Read, EIO, "physical io error, or background process attempt to read from console terminal"},
    {FileOp::Read, ENXIO, "device not exist, or the request was outside the capabilities of the device"},
    {FileOp::Read, EBADF, "invalid file descriptor"},
    {FileOp::Read, EAGAIN, "the thread would be delayed in non block mode"},
    {FileOp::Read, ENOMEM, "insufficient memory was available to fulfill the request"},
    {FileOp::Read, EISDIR, "the file refers to a directory"},
    {FileOp::Read, EINVAL, "the stream is linked (directly or indirectly) downstream from a multiplexer"},
    {FileOp::Read, EBADMSG, "reading control message on a stream file"},
    {FileOp::Read, EOVERFLOW, "offset or length is out-of-range"},
    {FileOp::Read, ENOBUFS, "insufficient resources were available in the system to perform the operation"},
    {FileOp::Write, EIO, "physical io error, or background process attempt to write to its console terminal"},
    {FileOp::Write, ENXIO, "device not exist, or the request was outside the capabilities of the device"},
    {FileOp::Write, EBADF, "invalid file descriptor"},
    {FileOp::Write, EAGAIN, "the thread would be delayed in non block mode"},
    {FileOp::Write, ENOMEM, "insufficient memory was available to fulfill the request"},
    {FileOp::Write, EINVAL, "the stream is linked (directly or indirectly) downstream from a multiplexer"},
    {FileOp::Write, EFBIG, "no room for write, or offset out-of-range"},
    {FileOp::Write, ENOSPC, "there was no free space remaining on the device containing the file"},
    {FileOp::Write, EPIPE, "error writing pipe, pipe has been broken"},
    {FileOp::Write, ERANGE, "the transfer request size was outside the range supported by the streams file"},
    {FileOp::Write, ENOBUFS, "insufficient resources were available in the system to perform the operation"},
    {FileOp::Seek, EBADF, "invalid file descriptor"},
    {FileOp::Seek, EINVAL, "invalide argument, or the resulting file offset would be negative for the file"},
    {FileOp::Seek, ESPIPE, "the fildes argument is associated with a pipe, fifo, or socket"},
    {FileOp::Seek, EOVERFLOW, "the new file offset is too big"},
    {FileOp::Resize, EIO, "io error to the file system"},
    {FileOp::Resize, EBADF, "invalid file descriptor"},
    {FileOp::Resize, EINVAL, "invalid size or there is no write permission"},
    {FileOp::Resize, EFBIG, "size too big"},
    {FileOp::Resize, EROFS, "the file resides on a read-only file system"},
    {FileOp::Flush, EIO, "io error occurred to the file system"},
    {FileOp::Flush, EBADF, "invalid file descriptor"},
    {FileOp::Flush, EINVAL, "the file is not support this operation"},
    {FileOp::Flush, EFBIG, "size too big"},
    {FileOp::GetTime, EIO, "io error occurred while reading from the file system"},
    {FileOp::GetTime, EBADF, "invalid file descriptor"},
    {FileOp::GetTime, EOVERFLOW, "some fields cannot be represented correctly in the structure"},
    {FileOp::SetTime, EPERM, "the calling process does not have the appropriate privileges"},
    {FileOp::SetTime, ENOENT, "file not exists"},
    {FileOp::SetTime, EACCES, "permission is denied"},
    {FileOp::SetTime, ENOTDIR, "path prefix is not a valid directory"},
    {FileOp::SetTime, EROFS, "the file system containing the file is read-only"},
    {FileOp::SetTime, ENAMETOOLONG, "pathname is too long"},
    {FileOp::SetTime, ELOOP, "a loop exists in the symbolic links or links level is too deep"},
    {FileOp::Lock, EBADF,
     "invalid file descriptor or wrong access mode, or the open mode does not match the lock type"},
    {FileOp::Lock, EINVAL, "invalid arguments or file does not support locking"},
    {FileOp::Lock, EDEADLK, "deadlock detected"},
    {FileOp::Lock, ENOLCK, "lock number exceed the system limit"},
    {FileOp::Lock, EOVERFLOW, "offset out-of-range"},
    {FileOp::Unlock, EBADF, "invalid file descriptor or wrong access mode"},
    {FileOp::Unlock, EINVAL, "invalid arguments"},
    {FileOp::Unlock, ENOLCK, "lock number exceed the system limit"},
    {FileOp::Unlock, EOVERFLOW, "offset out-of-range"},
    {FileOp::MapView, EBADF, "invalid descriptor"},
    {FileOp::MapView, EAGAIN, "mapping could not be locked in memory due to a lack of resources"},
    {FileOp::MapView, ENOMEM, "insufficient memory"},
    {FileOp::MapView, EACCES, "access denied"},
    {FileOp::MapView, ENODEV, "the device of the file does not support memory mapping"},
    {FileOp::MapView, EINVAL, "invalid size, address, or flags argument"},
    {FileOp::MapView, EMFILE, "too many mapped regions"},
    {FileOp::MapView, EOPNOTSUPP, "the request flags does not supported in this system"},
    {FileOp::Unmap, EINVAL, "invalid address or size"},
    {FileOp::MapFlush, ENOMEM, "address space out-of-range"},
    {FileOp::MapFlush, EBUSY, "some or all of the addresses range are locked"},
    {FileOp::MapFlush, EINVAL, "invalid address or size"},
    {FileOp::PipeCreate, ENFILE, "the maximum allowable number of files is currently open in the system"},
    {FileOp::PipeCreate, EMFILE, "the maximum file descriptors are currently open in the calling process"},
    {FileOp::Poll, EAGAIN, "the allocation of internal data structures failed"},
    {FileOp::Poll, EINVAL, "nfds is greater than OPEN_MAX, or at least one fd is not qualified"},
};

// Holds no data; it exists so that each test starts with the locale set, whichever test ran before
// it in the same process.
class ErrnoText : public ::testing::Test {
protected:
    // The locale belongs to the whole process, and the wording of strerror follows its message
    // category. Under another locale the literal "No such process" expected below could come back
    // translated.
    void SetUp() override { std::setlocale(LC_ALL, "C"); }
};

} // namespace

// Walks the table once and asks the library for each pair. This covers only the listed values;
// what happens to the others is the subject of the next test.
TEST_F(ErrnoText, EveryListedValueHasItsPhrase) {
    for (const Row& r : kRows) {
        // A mismatch does not stop the loop, so one run reports all the rows that differ. The
        // operation is printed as its number, and together with the errno value it identifies the
        // row. ToStd turns the library's string into a standard one, so characters are compared
        // with the literal, not addresses.
        EXPECT_EQ(ToStd(FileErrnoText(r.op, r.err)), r.text) << "op " << int(r.op) << " errno " << r.err;
    }
}

// Crosses 19 operations with three values, 57 checks in all, so that a lookup for one operation
// cannot return an empty text or another operation's phrase unnoticed. The list is kept by hand:
// an operation added to FileOp is tested here only once it is added to the array too.
TEST_F(ErrnoText, UnlistedValuesFallBackToTheSystemText) {
    // Every operation's table lacks these values; the text is the fallback with the C locale's
    // description, never empty.
    const FileOp ops[] = {FileOp::Open,      FileOp::Advice,     FileOp::ShareMode, FileOp::Close,
                          FileOp::Duplicate, FileOp::Read,       FileOp::Write,     FileOp::Seek,
                          FileOp::Resize,    FileOp::Flush,      FileOp::GetTime,   FileOp::SetTime,
                          FileOp::Lock,      FileOp::Unlock,     FileOp::MapView,   FileOp::Unmap,
                          FileOp::MapFlush,  FileOp::PipeCreate, FileOp::Poll};
    for (FileOp op : ops) {
        // EINTR and ECHILD are genuine errno values that have no row above. 4095 lies beyond the
        // values Linux names, so even the C library has no real description for it and supplies
        // its text for an unknown number; the fallback has to pass that on as well.
        for (int err : {EINTR, ECHILD, 4095}) {
            // The expected text is built from the same strerror call that describes the value on
            // the running system, so the check holds whatever wording the C library uses. The
            // concatenation copies the description at once, which matters because a later strerror
            // call may overwrite its buffer.
            EXPECT_EQ(ToStd(FileErrnoText(op, err)),
                      std::string("unexpect system error: ") + std::strerror(err));
        }
    }
    // The loop takes its descriptions from strerror and would accept any wording. This line fixes
    // one complete result literally, prefix and description, and so also shows that the C locale
    // is in effect.
    EXPECT_EQ(ToStd(FileErrnoText(FileOp::Write, ESRCH)), "unexpect system error: No such process");
}
