// Status and directory-stream wrappers of the directory layer, and the directory cookie.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
// clang-format on

#include "dir/posix_dir.h"

#include <cerrno>
#include <exception>

#include "dir/cdir.h"
#include "dir/dir_cookie.h"
#include "error/eintr.h"
#include "error/errmsg.h"
#include "error/errno_phrase.h"
#include "error/throw_spec.h"
#include "error/zrExp.h"

namespace Zorv {

namespace {

[[noreturn]] void RaiseStat(const char* path, int err, const char* text) {
    ErrMsg("PosixStat - failed retrive the status of giving path")
        .Add("path", path)
        .AddSysError(err, text)
        .Throw<dirExp>(21);
}

// A status call retried after an interruption; a failure raises dirExp code 21 with the phrase of
// the call's own table.
template <class Status, size_t N>
void StatRetried(int (*call)(const char*, Status*), const char* path, Status& status,
                 const ErrnoPhrase (&phrases)[N]) {
    ThrowOnly<dirExp>([&] {
        // The type of status selects the system call through the template's Status, so one body
        // serves both PosixStat overloads.
        if (RetryOnEintr([&] { return call(path, &status); }) == 0) return;
        // Read at once, before building the message can make a call that changes errno.
        const int err = errno;
        RaiseStat(path, err, PhraseFor(err, phrases));
    });
}

} // namespace

void PosixStat(const char* path, struct stat64& status) {
    static const ErrnoPhrase phrases[] = {
        {ENOENT, "path does not exists"},
        {EOVERFLOW, "file size out-of-range"},
        {ENOTDIR, "a component of the path prefix is not a directory"},
        {EIO, "an error occurred while reading from the file system"},
        {EACCES, "search permission is denied for a component of the path prefix"},
        {ENAMETOOLONG, "path name is too long"},
        {ELOOP, "a loop exists in symbolic links, or too many links levels"},
    };
    // stat64 follows links, so a link whose target is gone also ends in ENOENT here.
    StatRetried(::stat64, path, status, phrases);
}

void PosixStat(const char* path, struct statvfs64& status) {
    static const ErrnoPhrase phrases[] = {
        {ENOENT, "path does not exists"},
        {EOVERFLOW, "one of the value is out-of-range"},
        {ENOTDIR, "a component of the path prefix is not a directory"},
        {EIO, "an error occurred while reading from the file system"},
        {EACCES, "search permission is denied for a component of the path prefix"},
        {ENAMETOOLONG, "path name is too long"},
        {ELOOP, "a loop exists in symbolic links encountered during resolution of the path"},
    };
    StatRetried(::statvfs64, path, status, phrases);
}

// The entry belongs to the stream and may be overwritten by the next read of the same stream, so
// take what is needed from it before calling again.
struct dirent64* PosixReadDir(DIR* stream) {
    return ThrowOnly<dirExp>([&] {
        // readdir64 returns null both at the end and on an error and leaves errno alone at the
        // end; without this reset an older error would turn a normal end into a failure.
        errno = 0;
        struct dirent64* entry = ::readdir64(stream);
        if (entry || errno == 0) return entry;
        const int err = errno;
        static const ErrnoPhrase phrases[] = {
            {EBADF, "the argument does not refer to an open directory stream"},
            {ENOENT, "the current position of the directory stream is invalid"},
            {EOVERFLOW, "one of the values in the structure to be returned cannot be represented correctly"},
        };
        ErrMsg("PosixReadDir - error enum entries in the directory")
            .AddSysError(err, PhraseFor(err, phrases))
            .Throw<dirExp>(18);
    });
}

// DirCookie::Release calls this once the last reference is gone. It may raise, which is why the
// cookie's methods put their own state in order first.
void CDir::__ReleaseCookie(DIR* stream) {
    ThrowOnly<dirExp>([&] {
        if (::closedir(stream) == 0) return;
        const int err = errno;
        // The stream is gone whatever closedir reports; an interruption is no failure.
        if (err == EINTR) return;
        ErrMsg("CDir::__ReleaseCookie - error release cookie")
            .AddSysError(err, err == EBADF ? "invalid dir descriptor" : nullptr)
            .Throw<dirExp>(18);
    });
}

DirCookie::DirCookie(const DirCookie& other) noexcept : m_stream(other.m_stream), m_refs(other.m_refs) {
    // Relaxed order is enough for an increment: the cookie copied from already holds a reference,
    // so the counter cannot go away meanwhile. An empty cookie has no counter.
    if (m_refs) m_refs->fetch_add(1, std::memory_order_relaxed);
}

DirCookie& DirCookie::operator=(const DirCookie& other) {
    if (this == &other || (m_stream == other.m_stream && m_refs == other.m_refs)) return *this;
    // Counted before the old stream is released, and the pair is held in locals, so the new stream
    // stays open even if that release ends the life of other.
    if (other.m_refs) other.m_refs->fetch_add(1, std::memory_order_relaxed);
    DIR* const stream = other.m_stream;
    std::atomic<int64_t>* const refs = other.m_refs;
    TakeOver(stream, refs);
    return *this;
}

// The caller hands over a reference it has already counted. If closing the old stream raises, the
// new pair is stored all the same before the exception goes on; otherwise that reference would be
// lost and its stream would stay open.
void DirCookie::TakeOver(DIR* stream, std::atomic<int64_t>* refs) {
    try {
        Release();
    } catch (...) {
        m_stream = stream;
        m_refs = refs;
        throw;
    }
    m_stream = stream;
    m_refs = refs;
}

// May raise when the last reference goes and closing fails, but only while no other exception is
// under way, since a second one leaving a destructor during unwinding ends the program.
DirCookie::~DirCookie() noexcept(false) {
    if (!m_refs) return;
    if (std::uncaught_exceptions() == 0) {
        Release();
        return;
    }
    try {
        Release();
    } catch (...) {
        // Another exception is on its way out; this one is dropped.
    }
}

// Owns the stream from the call on: if the counter cannot be allocated, the stream is closed here
// and the caller must not close it again.
void DirCookie::Adopt(DIR* stream) {
    std::atomic<int64_t>* refs;
    try {
        refs = new std::atomic<int64_t>(1);
    } catch (...) {
        ::closedir(stream);
        throw;
    }
    TakeOver(stream, refs);
}

void DirCookie::Release() {
    DIR* const stream = m_stream;
    std::atomic<int64_t>* const refs = m_refs;
    // Emptied before anything can raise, so a failed close leaves an empty cookie and the
    // destructor does not release a second time.
    m_stream = nullptr;
    m_refs = nullptr;
    if (!refs) return;
    // fetch_sub returns the count before the step: of two holders the first sees 2 and leaves, the
    // second sees 1 and closes. The acquire-release order lets the last one see what the others
    // did before the counter is deleted.
    if (refs->fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    // Deleted before the close, which may raise and would then leak the counter.
    delete refs;
    CDir::__ReleaseCookie(stream);
}

} // namespace Zorv
