// CSysFile: opening, sharing, duplicating, handing over and closing a system descriptor.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
#include "time/time_module.h"
#include "file/sysfile.h"
#include "misc/full_path.h"
// clang-format on

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <memory>

#include "TextConv/text_conv.h"
#include "error/eintr.h"
#include "error/errmsg.h"
#include "error/throw_spec.h"
#include "error/zrExp.h"
#include "file/errno_text.h"
#include "file/sysfile_access.h"
#include "log/global_log.h"

namespace Zorv {

namespace {

[[noreturn]] void RaiseOpen(const char* path, int err) {
    RaiseFileError("PosixOpenFile - failed open specified file", stringEx::WrapLiteral(path), err,
                   FileOp::Open, FileErr::Open);
}

// Refused direct I/O and refused access advice are not failures: the file stays open, and a Debug
// record tells why it is not as asked.
void LogAdviceFailure(const char* path, int err) {
    if (!LogDebugEnabled()) return;
    const stringEx text = ErrMsg("PosixOpenFile - failed set access advice")
                              .Add("file path", path)
                              .Add("error code", err)
                              .Add("error desc", FileErrnoText(FileOp::Advice, err))
                              .Str();
    LogDebugStr(stringEx::WrapLiteral("util.sysfile"), text);
}

void LogDirectIoRefused(const char* path) {
    LogDebug("util.sysfile",
             "PosixOpenFile - failed set direct io (no buffer) access mode\n  file path = %s\n", path);
}

// One open call, repeated after EINTR. O_CLOEXEC makes close-on-exec part of the open itself, so
// a child forked by another thread in between can never inherit the descriptor.
int OpenOnce(int folder, const char* path, int flags, uint32_t mode) {
    return RetryOnEintr([&] { return ::openat(folder, path, flags | O_CLOEXEC, mode); });
}

// PosixOpenFile of path relative to folder (AT_FDCWD: the working directory); its messages name shown.
int OpenDescriptorAt(int folder, const char* path, const char* shown, int32_t access, int32_t creation,
                     uint32_t share, uint32_t mode, uint32_t attributes) {
    const int flags = creation | access;
    const bool direct = (attributes & FILE_ATTR_DIRECT_IO) != 0;
    // Direct I/O refused, the plain open is tried before anything is reported.
    int fd = direct ? OpenOnce(folder, path, flags | O_DIRECT, mode) : -1;
    if (fd < 0) {
        fd = OpenOnce(folder, path, flags, mode);
        if (fd < 0) RaiseOpen(shown, errno);
        if (direct) LogDirectIoRefused(shown);
    }

    int advice = -1;
    if (attributes & FILE_ATTR_SEQUENTIAL)
        advice = POSIX_FADV_SEQUENTIAL;
    else if (attributes & FILE_ATTR_RANDOM)
        advice = POSIX_FADV_RANDOM;
    if (advice != -1) {
        const int rc = ::posix_fadvise(fd, 0, 0, advice);
        if (rc != 0) LogAdviceFailure(shown, rc);
    }

    // On failure SetShareMode has closed the descriptor already.
    SetShareMode(fd, share, stringEx::WrapLiteral(shown));
    return fd;
}

} // namespace

int PosixOpenFile(const char* path, int32_t access, int32_t creation, uint32_t share, uint32_t mode,
                  uint32_t attributes) {
    return ThrowOnly<sysfileExp>(
        [&] { return OpenDescriptorAt(AT_FDCWD, path, path, access, creation, share, mode, attributes); });
}

void SetShareMode(int fd, uint32_t share, const stringEx& path) {
    int op;
    if (share == FILE_SHARE_SHARED)
        op = LOCK_SH | LOCK_NB;
    else if (share == FILE_SHARE_EXCLUSIVE)
        op = LOCK_EX | LOCK_NB;
    else
        return;
    if (RetryOnEintr([&] { return ::flock(fd, op); }) == 0) return;
    const int e = errno;
    // File systems without flock support simply give no share lock.
    if (e == EBADF || e == EINVAL || e == EOPNOTSUPP) return;
    ::close(fd);
    ErrMsg("SetShareMode - failed set file sharing mode")
        .Add("file path", path)
        .Add("sharing mode", share == FILE_SHARE_SHARED ? "shared" : "exclusive")
        .Add("error code", e)
        .Add("error desc", FileErrnoText(FileOp::ShareMode, e))
        .Throw<sysfileExp>(FileErr::Open);
}

// ---- ownership ----

namespace {

// Drops one reference; the last owner frees the counter and closes the descriptor.
void DropRef(int64_t fd, std::atomic<int64_t>* refs) {
    if (refs && refs->fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete refs;
        CSysFile::__Close(static_cast<int>(fd));
    }
}

} // namespace

CSysFile::CSysFile(const CSysFile& other)
    : m_fd(other.m_fd), m_refs(other.m_refs), m_path(other.m_path), m_messagePath(other.m_messagePath) {
    if (m_refs) m_refs->fetch_add(1, std::memory_order_relaxed);
}

CSysFile::CSysFile(const stringEx& path, int32_t access, uint32_t share, uint32_t attributes) {
    Open(path, access, FILE_OPEN_EXISTING, share, 0666, attributes);
}

CSysFile::~CSysFile() noexcept(false) {
    m_path = stringEx();
    m_messagePath = stringEx();
    Release();
}

CSysFile& CSysFile::operator=(const CSysFile& other) {
    if (this == &other) return *this;
    Counter* refs = other.m_refs;
    if (refs) refs->fetch_add(1, std::memory_order_relaxed);
    const int64_t oldFd = m_fd;
    Counter* oldRefs = m_refs;
    m_fd = other.m_fd;
    m_refs = refs;
    m_path = other.m_path;
    m_messagePath = other.m_messagePath;
    DropRef(oldFd, oldRefs);
    return *this;
}

void CSysFile::Release() {
    const int64_t fd = m_fd;
    Counter* refs = m_refs;
    m_fd = -1;
    m_refs = nullptr;
    DropRef(fd, refs);
}

void CSysFile::Adopt(int fd, std::unique_ptr<Counter> refs) {
    // The new descriptor is in place before the old one is let go, so a failing close of the old
    // one cannot leave the new one without an owner.
    if (fd == m_fd) {
        // The number was free again, so whatever this object held without owning it has been
        // closed elsewhere; the new descriptor must still get an owner.
        if (!m_refs) m_refs = refs.release();
        return;
    }
    const int64_t oldFd = m_fd;
    Counter* oldRefs = m_refs;
    m_fd = fd;
    m_refs = refs.release();
    DropRef(oldFd, oldRefs);
}

void CSysFile::OpenPath(const stringEx& sysName, const stringEx& storedPath, int32_t access, int32_t creation,
                        uint32_t share, uint32_t mode, uint32_t attributes) {
    auto refs = std::make_unique<Counter>(1); // before the open, so that nothing can leak after it
    const int fd = PosixOpenFile(sysName.CStr(), access, creation, share, mode, attributes);
    m_path = storedPath;
    m_messagePath = stringEx();
    Adopt(fd, std::move(refs));
}

void CSysFile::Open(const stringEx& name, int32_t access, int32_t creation, uint32_t share, uint32_t mode,
                    uint32_t attributes) {
    ThrowOnly<sysfileExp>([&] {
        m_path = stringEx();
        m_messagePath = stringEx();
        stringEx full = stringEx::SubCopy(name, 0, npos);
        full.Unshare();
        try {
            MakeFullPath(full);
        } catch (const dirExp& e) {
            ErrMsg("CSysFile::Open - failed determine the file path to open")
                .Add("file name ", name) // the width of the other messages: "file name  = "
                .Context(e)
                .Throw<sysfileExp>(FileErr::Open);
        }
        OpenPath(full, full, access, creation, share, mode, attributes);
    });
}

void CSysFile::OpenRawPath(const stringEx& name, int32_t access, int32_t creation, uint32_t share,
                           uint32_t mode, uint32_t attributes) {
    ThrowOnly<sysfileExp>([&] {
        m_path = stringEx();
        m_messagePath = stringEx();
        // An owned, terminated copy: the name may borrow a literal or a part of a longer text.
        stringEx raw;
        raw.Assign(name.CStr(), name.Length());
        OpenPath(raw, raw, access, creation, share, mode, attributes);
    });
}

void CSysFile::Open(const wstringEx& name, int32_t access, int32_t creation, uint32_t share, uint32_t mode,
                    uint32_t attributes) {
    Open(TTextConv::WideToSys(name), access, creation, share, mode, attributes);
}

void CSysFile::OpenRawPath(const wstringEx& name, int32_t access, int32_t creation, uint32_t share,
                           uint32_t mode, uint32_t attributes) {
    OpenRawPath(TTextConv::WideToSys(name), access, creation, share, mode, attributes);
}

void CSysFile::Open(int32_t console) {
    ThrowOnly<sysfileExp>([&] {
        m_path = stringEx();
        m_messagePath = stringEx();
        if (console >= 0 && console <= 2) {
            if (m_fd != console) {
                Release();
                m_fd = console;
            } else if (m_refs && m_refs->load(std::memory_order_acquire) == 1) {
                delete m_refs;
                m_refs = nullptr;
            }
            return;
        }
        Release();
        stringEx msg("CSysFile::Open - unknown console type: ");
        msg.AppendInt(console);
        throw sysfileExp(msg, FileErr::Open);
    });
}

void CSysFile::Close() {
    ThrowOnly<sysfileExp>([&] {
        m_path = stringEx();
        m_messagePath = stringEx();
        Release();
    });
}

void CSysFile::__Close(int fd) {
    ThrowOnly<sysfileExp>([&] {
        if (fd < 0) return;
        if (::close(fd) == 0) return;
        const int e = errno;
        // After EINTR the descriptor is already released: closing again could hit a reused number.
        if (e == EINTR || std::uncaught_exceptions() > 0) return;
        ErrMsg("CSysFile::__Close - error close file descriptor")
            .Add("sys error", e)
            .Add("error desc", FileErrnoText(FileOp::Close, e))
            .Throw<sysfileExp>(FileErr::Close);
    });
}

CSysFile CSysFile::Duplicate() const {
    return ThrowOnly<sysfileExp>([&] {
        auto refs = std::make_unique<Counter>(1);
        const int fd = RetryOnEintr([&] { return ::dup(static_cast<int>(m_fd)); });
        if (fd < 0)
            RaiseFileError("CSysFile::Duplicate - failed duplicate file descriptor", m_path, errno,
                           FileOp::Duplicate, FileErr::Duplicate);
        CSysFile copy;
        copy.m_fd = fd;
        copy.m_refs = refs.release();
        copy.m_path = m_path;
        copy.m_messagePath = m_messagePath;
        return copy;
    });
}

int64_t CSysFile::Disclaim() {
    return ThrowOnly<sysfileExp>([&] {
        if (!m_refs || m_refs->load(std::memory_order_acquire) != 1)
            throw sysfileExp(stringEx::WrapLiteral("CSysFile::Disclaim - ownership check failed"),
                             FileErr::Disclaim);
        delete m_refs;
        m_refs = nullptr;
        return m_fd;
    });
}

} // namespace Zorv

namespace Zorv::detail::file {

void SysFileAccess::OpenAt(CSysFile& file, int folder, const stringEx& name, const stringEx& path,
                           const stringEx& shown, int32_t access, int32_t creation, uint32_t share,
                           uint32_t mode, uint32_t attributes) {
    ThrowOnly<sysfileExp>([&] {
        // Owned, terminated copies: the names may borrow a part of a longer text.
        stringEx local, real, message;
        local.Assign(name.CStr(), name.Length());
        real.Assign(path.CStr(), path.Length());
        message.Assign(shown.CStr(), shown.Length());
        auto refs = std::make_unique<CSysFile::Counter>(1); // before the open: nothing can leak after it
        const int fd = OpenDescriptorAt(folder, local.CStr(), (message.IsEmpty() ? real : message).CStr(),
                                        access, creation, share, mode, attributes);
        file.m_path = real;
        file.m_messagePath = message;
        file.Adopt(fd, std::move(refs));
    });
}

} // namespace Zorv::detail::file
