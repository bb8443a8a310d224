// CSysFile input and output: reading, writing, positioning, size, flushing, times, record locks.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
#include "time/time_module.h"
#include "file/sysfile.h"
// clang-format on

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "error/eintr.h"
#include "error/errmsg.h"
#include "error/throw_spec.h"
#include "error/zrExp.h"
#include "file/errno_text.h"

namespace Zorv {

namespace {

// Linux moves at most this much in one read or write call.
constexpr uint64_t kMaxIo = 0x7ffff000;

// Used by both Read and ReadSome, so a failure in either carries the same first line and the code
// FileErr::Read.
[[noreturn]] void RaiseRead(const stringEx& path, int err) {
    RaiseFileError("CSysFile::Read - failed reading file", path, err, FileOp::Read, FileErr::Read);
}

[[noreturn]] void RaiseSeek(int err) {
    ErrMsg("PosixSeekFile - error seek file pointer")
        .Add("sys error", err)
        .Add("error desc", FileErrnoText(FileOp::Seek, err))
        .Throw<sysfileExp>(FileErr::Seek);
}

// lseek returns the resulting absolute offset, so a call with offset 0 and SEEK_CUR only asks for
// the position. A descriptor that cannot seek, such as a pipe, raises here, and so do GetPosition,
// GetSize and ResizeToCurrentPos on it.
int64_t SeekOrRaise(int64_t fd, int64_t offset, int whence) {
    const off_t pos = ::lseek(static_cast<int>(fd), offset, whence);
    if (pos < 0) RaiseSeek(errno);
    return pos;
}

[[noreturn]] void RaiseRange(const char* firstLine, const int64_t& from, const int64_t& length, int err,
                             FileOp op, int32_t code) {
    ErrMsg(firstLine)
        .Add("from", from)
        .Add("length", length)
        .Add("error code", err)
        .Add("error desc", FileErrnoText(op, err))
        .Throw<sysfileExp>(code);
}

} // namespace

// Repeats the system call until count bytes have arrived or the file ends, so a result below count
// means end of file; ReadToEnd depends on this. With count 10 and calls giving 6, 3 and 0 bytes,
// it returns 9. An error raises even when earlier calls delivered bytes, and the file position has
// then already moved past those.
uint64_t CSysFile::Read(void* buffer, uint64_t count) {
    return ThrowOnly<sysfileExp>([&] {
        auto* out = static_cast<unsigned char*>(buffer);
        uint64_t total = 0;
        while (total < count) {
            const ssize_t n = RetryOnEintr(
                [&] { return ::read(static_cast<int>(m_fd), out + total, std::min(count - total, kMaxIo)); });
            if (n < 0) RaiseRead(MessagePath(), errno);
            if (n == 0) break;
            total += static_cast<uint64_t>(n);
        }
        return total;
    });
}

// Makes a single transfer and returns what it gave, so a short result says nothing about the end
// of the file. A result of 0 means the end only when count was not 0.
uint64_t CSysFile::ReadSome(void* buffer, uint64_t count) {
    return ThrowOnly<sysfileExp>([&] {
        if (count == 0) return uint64_t(0);
        const ssize_t n =
            RetryOnEintr([&] { return ::read(static_cast<int>(m_fd), buffer, std::min(count, kMaxIo)); });
        if (n < 0) RaiseRead(MessagePath(), errno);
        return static_cast<uint64_t>(n);
    });
}

// For a count above 0 this returns at least 1 or raises. The loop in Write needs that: a returned
// 0 would make it spin forever.
uint64_t CSysFile::WriteSome(const void* buffer, uint64_t count) {
    return ThrowOnly<sysfileExp>([&] {
        if (count == 0) return uint64_t(0);
        const ssize_t n =
            RetryOnEintr([&] { return ::write(static_cast<int>(m_fd), buffer, std::min(count, kMaxIo)); });
        if (n > 0) return static_cast<uint64_t>(n);
        // A write that takes nothing without an error makes no progress: the device is full.
        const int e = n == 0 ? ENOSPC : errno;
        // A broken pipe gets its own code so that callers can tell a reader that has gone away
        // from a failing write. EPIPE arrives here only if SIGPIPE does not end the process first.
        RaiseFileError("CSysFile::Write - failed writing file", MessagePath(), e, FileOp::Write,
                       e == EPIPE ? FileErr::BrokenPipe : FileErr::Write);
    });
}

// Returns only when all count bytes have been taken. If a later piece fails, the earlier ones stay
// in the file and the exception does not say how many there were.
int64_t CSysFile::Write(const void* buffer, uint64_t count) {
    return ThrowOnly<sysfileExp>([&] {
        const auto* in = static_cast<const unsigned char*>(buffer);
        uint64_t total = 0;
        while (total < count)
            total += WriteSome(in + total, count - total);
        return static_cast<int64_t>(total);
    });
}

// A target past the end is accepted and leaves the size alone until something is written there; a
// target before byte 0 raises.
void CSysFile::SeekFromBegin(const int64_t& offset) {
    ThrowOnly<sysfileExp>([&] { SeekOrRaise(m_fd, offset, SEEK_SET); });
}

void CSysFile::SeekFromCurrent(const int64_t& offset) {
    ThrowOnly<sysfileExp>([&] { SeekOrRaise(m_fd, offset, SEEK_CUR); });
}

void CSysFile::SeekFromEnd(const int64_t& offset) {
    ThrowOnly<sysfileExp>([&] { SeekOrRaise(m_fd, offset, SEEK_END); });
}

int64_t CSysFile::GetPosition() {
    return ThrowOnly<sysfileExp>([&] { return SeekOrRaise(m_fd, 0, SEEK_CUR); });
}

// Finds the size by moving to the end and back, so no other user of the same open file may read,
// write or seek meanwhile. At position 100 of a 4096-byte file, it returns 4096 and leaves the
// position at 100.
int64_t CSysFile::GetSize() {
    return ThrowOnly<sysfileExp>([&] {
        const int64_t pos = SeekOrRaise(m_fd, 0, SEEK_CUR);
        const int64_t size = SeekOrRaise(m_fd, 0, SEEK_END);
        SeekOrRaise(m_fd, pos, SEEK_SET);
        return size;
    });
}

// Cuts the file at the position, or extends it with zero bytes when the position lies past the
// end. The position itself does not move.
void CSysFile::ResizeToCurrentPos() {
    ThrowOnly<sysfileExp>([&] {
        const int64_t pos = SeekOrRaise(m_fd, 0, SEEK_CUR);
        if (RetryOnEintr([&] { return ::ftruncate(static_cast<int>(m_fd), pos); }) == 0) return;
        // Saved at once, because building the message can make calls that overwrite errno.
        const int e = errno;
        ErrMsg("CSysFile::ResizeToCurrentPos - failed set the size of the file")
            .Add("file path", MessagePath())
            .Add("resize to", pos)
            .Add("error code", e)
            .Add("error desc", FileErrnoText(FileOp::Resize, e))
            .Throw<sysfileExp>(FileErr::Resize);
    });
}

void CSysFile::Flush() {
    ThrowOnly<sysfileExp>([&] {
        if (RetryOnEintr([&] { return ::fsync(static_cast<int>(m_fd)); }) == 0) return;
        RaiseFileError("CSysFile::Flush - failed flush the file", MessagePath(), errno, FileOp::Flush,
                       FileErr::Flush);
    });
}

// Offsets count from the start of the file, and a length of 0 reaches to its end however far it
// grows. These locks belong to the process: they never conflict within it, and closing any
// descriptor of the file drops them.
bool PosixLockFile(int fd, const int64_t& from, const int64_t& length, int16_t type, bool wait) {
    return ThrowOnly<sysfileExp>([&] {
        struct flock fl = {};
        fl.l_type = type;
        fl.l_whence = SEEK_SET;
        fl.l_start = from;
        fl.l_len = length;
        if (RetryOnEintr([&] { return ::fcntl(fd, wait ? F_SETLKW : F_SETLK, &fl); }) == 0) return true;
        const int e = errno;
        // POSIX allows either value for a range held by another process; only that case returns
        // false, all other errors raise.
        if (e == EACCES || e == EAGAIN) return false;
        RaiseRange("PosixLockFile - failed lock file", from, length, e, FileOp::Lock, FileErr::Lock);
    });
}

void CSysFile::Lock(const int64_t& from, const int64_t& length, int16_t type) {
    ThrowOnly<sysfileExp>([&] { PosixLockFile(static_cast<int>(m_fd), from, length, type, true); });
}

bool CSysFile::TryLock(const int64_t& from, const int64_t& length, int16_t type) {
    return ThrowOnly<sysfileExp>(
        [&] { return PosixLockFile(static_cast<int>(m_fd), from, length, type, false); });
}

// Part of a locked range may be released: after locking bytes 0 to 99, unlocking 20 from 40 keeps
// 0 to 39 and 60 to 99.
void CSysFile::Unlock(const int64_t& from, const int64_t& length) {
    ThrowOnly<sysfileExp>([&] {
        struct flock fl = {};
        fl.l_type = F_UNLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = from;
        fl.l_len = length;
        if (RetryOnEintr([&] { return ::fcntl(static_cast<int>(m_fd), F_SETLKW, &fl); }) == 0) return;
        RaiseRange("PosixUnlockFile - failed unlock file", from, length, errno, FileOp::Unlock,
                   FileErr::Unlock);
    });
}

} // namespace Zorv
