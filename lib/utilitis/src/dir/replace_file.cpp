// Replacing a file through a temporary file and a rename.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
// clang-format on

#include "dir/replace_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "dir/cdir.h"
#include "dir/temp_name.h"
#include "error/eintr.h"
#include "error/errmsg.h"
#include "error/zrExp.h"
#include "file/errno_text.h"
#include "file/file_codes.h"
#include "file/sysfile_access.h"

namespace Zorv::detail::dir {

std::atomic<void (*)(uint64_t copied)> g_afterCopyBlock{nullptr};
std::atomic<int (*)(int folder)> g_folderSync{nullptr};

using detail::file::SysFileAccess;

namespace {

[[noreturn]] void RaiseReplace(const char* where, const char* what, const stringEx& target,
                               const stringEx& temp, int err) {
    ErrMsg(where, what)
        .Add("file path", target)
        .Add("temp file", temp)
        .AddSysError(err)
        .Throw<sysfileExp>(FileErr::Write);
}

// The folder part of path, with its "/"; "" for a bare name.
stringEx FolderOf(const stringEx& path) {
    const uint64_t slash = path.RFindChar('/');
    return stringEx::SubCopy(path, 0, slash == npos ? 0 : slash + 1);
}

// name made full through its folder's real path, where the folder exists; name itself otherwise.
stringEx InRealFolder(const stringEx& name) {
    const uint64_t slash = name.RFindChar('/');
    const stringEx folder =
        slash == npos ? stringEx(".") : stringEx::SubCopy(name, 0, slash == 0 ? 1 : slash);
    const stringEx last = stringEx::SubCopy(name, slash == npos ? 0 : slash + 1, npos);
    if (last.IsEmpty()) return name;
    char* resolved = ::realpath(folder.CStr(), nullptr);
    if (!resolved) return name;
    stringEx real(resolved);
    std::free(resolved);
    if (real.Length() == 0 || real[real.Length() - 1] != '/') real.PushBack('/');
    real.Append(last);
    return real;
}

// Creates a temporary file in folder with O_CREAT | O_EXCL, for the file folder names; name is its
// name there once it exists (and stays empty when none was made).
void CreateTemp(const SaveFolder& folder, mode_t mode, CSysFile& temp, stringEx& name) {
    for (int attempt = 1;; ++attempt) {
        const stringEx candidate = MakeTempName(stringEx());
        try {
            // It carries its own path; its writes, syncs and seeks report the file being saved, the one
            // the caller knows (and so does a failure of this open).
            SysFileAccess::OpenAt(temp, folder.Fd(), candidate, folder.PathOf(candidate), folder.Target(),
                                  FILE_WRITE, FILE_CREATE_NEW, FILE_SHARE_NONE, mode, 0);
            name = candidate;
            return;
        } catch (const sysfileExp&) {
            // Only a name taken meanwhile is worth another try.
            struct stat64 st;
            if (attempt < kTempNameAttempts &&
                ::fstatat64(folder.Fd(), candidate.CStr(), &st, AT_SYMLINK_NOFOLLOW) == 0)
                continue;
            throw;
        }
    }
}

constexpr const char* kOpenFailed = "PosixOpenFile - failed open specified file";

// Renames from to to, both in folder, without replacing: false when to exists. File systems without
// the no-replace rename get a hard link and an unlink, which never replace either.
bool RenameNoReplace(int folder, const char* from, const char* to, int& err) {
    if (::renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0) return true;
    err = errno;
    if (err == EINVAL || err == ENOSYS) {
        if (::linkat(folder, from, folder, to, 0) != 0) {
            err = errno;
            return false;
        }
        ::unlinkat(folder, from, 0);
        return true;
    }
    return false;
}

constexpr const char* kWriteFailed = "CSysFile::Write - failed writing file";
// Content held in a file moves through blocks of this size.
constexpr uint64_t kBlock = 0x40000;

// Reserves the room of the first size bytes without changing the length, so that writing them
// cannot run out of it. Where the file system cannot reserve, the writes alone tell.
void Reserve(CSysFile& file, uint64_t size) {
    if (size == 0) return;
    const int fd = static_cast<int>(file.GetHandle());
    if (RetryOnEintr([&] { return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)); }) == 0)
        return;
    const int err = errno;
    if (err == EOPNOTSUPP || err == ENOSYS || err == EINVAL) return;
    RaiseFileError(kWriteFailed, SysFileAccess::MessagePath(file), err, FileOp::Write, FileErr::Write);
}

// Refuses, as a write past it fails, new content that a file size limit would stop part way: its
// bytes must reach every offset below size, and where size lies within the old length the overwrite
// would meet the limit only after old bytes below it were gone.
void CheckSizeLimit(CSysFile& file, uint64_t size) {
    struct rlimit limit;
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
    if (size <= static_cast<uint64_t>(limit.rlim_cur)) return;
    RaiseFileError(kWriteFailed, SysFileAccess::MessagePath(file), EFBIG, FileOp::Write, FileErr::Write);
}

// The size the status of an open file gives now; 0 when it cannot be read.
uint64_t SizeNow(const CSysFile& file) {
    struct stat64 st;
    if (::fstat64(static_cast<int>(file.GetHandle()), &st) != 0) return 0;
    return static_cast<uint64_t>(st.st_size);
}

[[noreturn]] void RaiseCut(const CSysFile& in) {
    ErrMsg("CSysFile::Read - failed reading file")
        .Add("file path", SysFileAccess::MessagePath(in))
        .Add("error desc", "the file became shorter while it was read")
        .Throw<sysfileExp>(FileErr::Read);
}

// Writes the content's bytes [from, to) at the same place in file.
void WriteRange(CSysFile& file, const InPlaceContent& content, uint64_t from, uint64_t to) {
    if (from >= to) return;
    file.SeekFromBegin(static_cast<int64_t>(from));
    if (content.data) {
        file.Write(static_cast<const unsigned char*>(content.data) + from, to - from);
        return;
    }
    CSysFile& in = *content.file;
    in.SeekFromBegin(static_cast<int64_t>(from));
    std::unique_ptr<unsigned char[]> block(new unsigned char[std::min(kBlock, to - from)]);
    while (from < to) {
        const uint64_t want = std::min(kBlock, to - from);
        if (in.Read(block.get(), want) != want) RaiseCut(in);
        file.Write(block.get(), want);
        from += want;
    }
}

// Syncs the folder a rename went to, so that the rename is on disk. A refused sync is the failure of
// the file's own sync: its text, naming the file. A folder that may be written and searched but not
// read cannot be opened for it, and a file system may not sync folders: the rename then stands
// unsynced.
void SyncFolder(const SaveFolder& folder) {
    constexpr const char* kFlushFailed = "CSysFile::Flush - failed flush the file";
    const int fd =
        RetryOnEintr([&] { return ::openat(folder.Fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) {
        const int err = errno;
        if (err == EACCES) return;
        RaiseFileError(kFlushFailed, folder.Target(), err, FileOp::Flush, FileErr::Flush);
    }
    const auto sync = g_folderSync.load(std::memory_order_relaxed);
    const int rc = RetryOnEintr([&] { return sync ? sync(fd) : ::fsync(fd); });
    const int err = errno;
    ::close(fd);
    if (rc == 0 || err == EINVAL || err == ENOTSUP) return;
    RaiseFileError(kFlushFailed, folder.Target(), err, FileOp::Flush, FileErr::Flush);
}

// Extended attributes a new file takes over from the one it replaces: the user's own and the access
// control lists. The others belong to the system: security labels come from its policy, and file
// capabilities go with any write of the file.
bool CarriedOver(const char* name) {
    return std::strncmp(name, "user.", 5) == 0 || std::strncmp(name, "system.posix_acl_", 17) == 0;
}

// Reads into out what get (a listing or a value, with the size-query form of the calls) gives;
// -1 with errno when it fails. A value that grows between the query and the read is asked again.
template <class Get> ssize_t ReadGrowing(std::vector<char>& out, Get get) {
    for (int attempt = 0;; ++attempt) {
        const ssize_t size = get(nullptr, 0);
        if (size <= 0) return size;
        out.resize(static_cast<size_t>(size));
        const ssize_t got = get(out.data(), out.size());
        if (got >= 0 || errno != ERANGE || attempt == 3) return got;
    }
}

// Gives the file open on to the carried-over extended attributes of the one open on from; false
// when one of them cannot be given. A file system that keeps none has nothing to give.
bool CopyAttributes(int from, int to) {
    constexpr const char* kAcl = "system.posix_acl_access";
    std::vector<char> names;
    const ssize_t listed =
        ReadGrowing(names, [&](char* buf, size_t size) { return ::flistxattr(from, buf, size); });
    if (listed < 0) return errno == ENOTSUP;
    bool hadAcl = false;
    std::vector<char> value;
    for (size_t at = 0; at < static_cast<size_t>(listed); at += std::strlen(&names[at]) + 1) {
        const char* name = &names[at];
        if (!CarriedOver(name)) continue;
        const ssize_t size =
            ReadGrowing(value, [&](void* buf, size_t n) { return ::fgetxattr(from, name, buf, n); });
        if (size < 0 && errno == ENODATA) continue; // removed meanwhile
        if (size < 0 || ::fsetxattr(to, name, value.data(), static_cast<size_t>(size), 0) != 0) return false;
        hadAcl = hadAcl || std::strcmp(name, kAcl) == 0;
    }
    // The new file may have inherited an access list from its folder's default one; the file it
    // replaces had none.
    return hadAcl || ::fremovexattr(to, kAcl) == 0 || errno == ENODATA || errno == ENOTSUP;
}

} // namespace

void WriteInPlace(CSysFile& file, const InPlaceContent& content) {
    const int fd = static_cast<int>(file.GetHandle());
    struct stat64 st;
    if (::fstat64(fd, &st) != 0)
        RaiseFileError(kWriteFailed, SysFileAccess::MessagePath(file), errno, FileOp::Write, FileErr::Write);
    const uint64_t oldSize = static_cast<uint64_t>(st.st_size);
    const uint64_t newSize = content.size;
    CheckSizeLimit(file, newSize);
    // Only the new length is written first; a failure there finds the old bytes untouched.
    try {
        Reserve(file, newSize);
        WriteRange(file, content, oldSize, newSize);
    } catch (...) {
        [[maybe_unused]] const int ignored =
            RetryOnEintr([&] { return ::ftruncate(fd, static_cast<off_t>(oldSize)); });
        throw;
    }
    WriteRange(file, content, 0, std::min(oldSize, newSize));
    file.SeekFromBegin(static_cast<int64_t>(newSize));
    file.ResizeToCurrentPos();
    // Synced always: with no old copy to fall back on, the new content must reach the disk.
    file.Flush();
}

stringEx FinalName(const stringEx& path) {
    stringEx name = path;
    // As many links as the system follows in one lookup.
    for (int hop = 0; hop < 40; ++hop) {
        if (char* resolved = ::realpath(name.CStr(), nullptr)) {
            stringEx real(resolved);
            std::free(resolved);
            return real;
        }
        if (errno != ENOENT) return path;
        struct stat64 st;
        if (::lstat64(name.CStr(), &st) != 0 || !S_ISLNK(st.st_mode)) return InRealFolder(name);
        // A link to no file: on to what its text names, from the link's folder.
        char text[PATH_MAX];
        const ssize_t n = ::readlink(name.CStr(), text, sizeof text);
        if (n <= 0 || static_cast<size_t>(n) >= sizeof text) return path;
        const stringEx target(text, static_cast<uint64_t>(n));
        if (target[0] == '/') {
            name = target;
        } else {
            name = FolderOf(name);
            name.Append(target);
        }
    }
    return path;
}

stringEx FinalTarget(const stringEx& path) {
    stringEx full = path;
    try {
        CDir::ConvToFullPath(full);
    } catch (const dirExp&) {
        return path; // the open reports it
    }
    return FinalName(full);
}

std::vector<stringEx> PlaceholderNames(const stringEx& target) {
    constexpr uint64_t kNameMax = NAME_MAX;
    constexpr uint64_t kDecoration = 8; // "." and ".zrlock"
    const uint64_t slash = target.RFindChar('/');
    const stringEx last = stringEx::SubCopy(target, slash == npos ? 0 : slash + 1, npos);
    std::vector<stringEx> names;
    if (last.Length() + kDecoration <= kNameMax && target.Length() + kDecoration < PATH_MAX) {
        stringEx plain(".");
        plain.Append(last).Append(".zrlock");
        names.push_back(plain);
    }
    // Fixed by the path alone, so that every saver of the file comes to the same second name.
    uint64_t hash = 0xcbf29ce484222325ull;
    for (uint64_t i = 0; i < target.Length(); ++i)
        hash = (hash ^ static_cast<unsigned char>(target[i])) * 0x100000001b3ull;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    stringEx hashed(".zr");
    hashed.Append(hex).Append(".zrlock");
    names.push_back(hashed);
    return names;
}

std::atomic<void (*)()> g_newFileHeld{nullptr};
std::atomic<void (*)()> g_existingFileHeld{nullptr};

void SaveFolder::Open(const stringEx& target, const stringEx& shown) {
    Close();
    const uint64_t slash = target.RFindChar('/');
    const stringEx folderPath = slash == npos ? stringEx(".") : stringEx::SubCopy(target, 0, slash + 1);
    const int fd = RetryOnEintr([&] { return ::open(folderPath.CStr(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) RaiseFileError(kOpenFailed, shown, errno, FileOp::Open, FileErr::Open);
    m_fd = fd;
    m_name = stringEx::SubCopy(target, slash == npos ? 0 : slash + 1, npos);
    m_target = target;
}

int SaveFolder::Dup() const {
    const int fd = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) RaiseFileError(kOpenFailed, m_target, errno, FileOp::Open, FileErr::Open);
    return fd;
}

void SaveFolder::Assign(const SaveFolder& other) {
    Close();
    m_fd = other.Dup();
    m_name = other.m_name;
    m_target = other.m_target;
}

void SaveFolder::Close() noexcept {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

stringEx SaveFolder::PathOf(const stringEx& name) const {
    stringEx path = FolderOf(m_target);
    path.Append(name);
    return path;
}

void SaveFolder::OpenFile(CSysFile& file, int32_t access, int32_t creation, uint32_t share, uint32_t mode,
                          uint32_t attributes) const {
    SysFileAccess::OpenAt(file, m_fd, m_name, m_target, stringEx(), access, creation, share, mode,
                          attributes);
}

namespace {

// Whether what bears a placeholder's name (its status) may serve as one that this saver did not
// make: an empty regular file with no other name, whoever made it. Savers of one new file may run as
// different users (in a folder both may write), and they exclude each other only where each asks for
// the lock of the other's placeholder.
bool Serves(const struct stat64& st) noexcept {
    return S_ISREG(st.st_mode) && st.st_size == 0 && st.st_nlink == 1;
}

bool SameNode(const struct stat64& a, const struct stat64& b) noexcept {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

[[noreturn]] void RaiseConflict(const stringEx& path, int err) {
    ErrMsg("SetShareMode - failed set file sharing mode")
        .Add("file path", path)
        .Add("sharing mode", "exclusive")
        .Add("error code", err)
        .Add("error desc", FileErrnoText(FileOp::ShareMode, err))
        .Throw<sysfileExp>(FileErr::Open);
}

enum class Placeholder { Locked, Unusable };

// Permission bits of a placeholder: readable by every user, so that a saver of the same file under
// another user can open it to ask for its lock; nobody writes it.
constexpr mode_t kPlaceholderMode = 0444;

// Locks the placeholder name in folder: made afresh, or an empty one left behind by a saver that
// died (of any user). Unusable when whatever bears the name cannot serve, or may not be opened
// (another user's, made private by an older build); raises, naming shown (the path the caller gave),
// when the folder refuses the name or another saver holds the lock.
Placeholder LockPlaceholder(int folder, const stringEx& name, const stringEx& shown, int& held) {
    constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    for (int attempt = 1; attempt <= kTempNameAttempts; ++attempt) {
        struct stat64 named;
        int fd = RetryOnEintr(
            [&] { return ::openat(folder, name.CStr(), kFlags | O_CREAT | O_EXCL, kPlaceholderMode); });
        const bool made = fd >= 0;
        if (made) {
            // The umask may have taken the bits others need. Where they cannot be given, savers of
            // this user still meet on it.
            [[maybe_unused]] const int ignored = ::fchmod(fd, kPlaceholderMode);
        } else {
            const int err = errno;
            // The folder refuses a new name (permission, a read-only file system, no room): so it
            // does the file itself.
            if (err != EEXIST) RaiseFileError(kOpenFailed, shown, err, FileOp::Open, FileErr::Open);
            // Looked at before it is opened: a FIFO, a device or a link is never opened.
            if (::fstatat64(folder, name.CStr(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT) continue; // removed meanwhile
                return Placeholder::Unusable;
            }
            if (!Serves(named)) return Placeholder::Unusable;
            fd = RetryOnEintr([&] { return ::openat(folder, name.CStr(), kFlags); });
            if (fd < 0) {
                if (errno == ENOENT || errno == ELOOP) continue; // removed or replaced meanwhile
                // Another user's that may not be read (EACCES): its maker may hold it unseen, and
                // the save goes on under the next name.
                return Placeholder::Unusable;
            }
        }
        struct stat64 opened;
        if (::fstat64(fd, &opened) != 0 || (!made && !SameNode(opened, named))) {
            ::close(fd); // replaced between the look and the open: looked at again
            continue;
        }
        if (RetryOnEintr([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) != 0) {
            const int err = errno;
            // A file system without flock gives no lock: the placeholder then guards nothing.
            if (err == EINVAL || err == EOPNOTSUPP || err == ENOLCK) {
                ::close(fd);
                if (made) ::unlinkat(folder, name.CStr(), 0);
                return Placeholder::Unusable;
            }
            ::close(fd);
            RaiseConflict(shown, err);
        }
        // Only the placeholder that bears the name counts, and only while it is still empty: one its
        // holder removed between this open and this lock guards nothing any more.
        if (::fstat64(fd, &opened) == 0 &&
            ::fstatat64(folder, name.CStr(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameNode(opened, named) &&
            (made || Serves(opened))) {
            held = fd;
            return Placeholder::Locked;
        }
        ::close(fd);
    }
    // Taken and given up again each time: others hold it by turns.
    RaiseConflict(shown, EAGAIN);
}

// Whether another saver holds the lock of the placeholder name in folder (one that could serve).
bool LockedByAnother(int folder, const stringEx& name) {
    struct stat64 named, opened;
    if (::fstatat64(folder, name.CStr(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !Serves(named)) return false;
    const int fd = RetryOnEintr([&] {
        return ::openat(folder, name.CStr(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    });
    if (fd < 0) return false;
    // Asked for shared, so that two savers looking at once do not see each other here.
    const bool locked = ::fstat64(fd, &opened) == 0 && SameNode(opened, named) &&
                        RetryOnEintr([&] { return ::flock(fd, LOCK_SH | LOCK_NB); }) != 0 &&
                        errno == EWOULDBLOCK;
    ::close(fd);
    return locked;
}

} // namespace

void NewFileLock::Take(const SaveFolder& folder, const stringEx& shown) {
    Release();
    const stringEx& target = folder.Target();
    // In the folder the save resolved, whatever its path leads to by now.
    m_folder = folder.Dup();
    try {
        const std::vector<stringEx> names = PlaceholderNames(target);
        for (const stringEx& name : names) {
            if (LockPlaceholder(m_folder, name, shown, m_fd) != Placeholder::Locked) continue;
            m_name = name;
            // What bears the other name may have changed since another saver looked (a user's file
            // there removed, say), so that it took the other one: each saver looks at the other name
            // only once it holds its own lock, and so of two savers at least one sees the other's.
            for (const stringEx& other : names)
                if (&other != &name && LockedByAnother(m_folder, other)) RaiseConflict(shown, EWOULDBLOCK);
            return;
        }
    } catch (...) {
        Release();
        throw;
    }
    // No name can serve: the save goes on without this exclusion.
    Release();
}

void NewFileLock::Release() noexcept {
    if (m_fd >= 0) {
        // Removed while still locked, so nobody else holds a lock on it meanwhile; and only while the
        // name still bears the placeholder this saver holds, empty, whoever made it. A sticky folder
        // refuses to remove another user's: it stays, and the next saver locks it again.
        struct stat64 held, named;
        if (::fstat64(m_fd, &held) == 0 &&
            ::fstatat64(m_folder, m_name.CStr(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameNode(held, named) &&
            S_ISREG(named.st_mode) && named.st_size == 0)
            ::unlinkat(m_folder, m_name.CStr(), 0);
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_folder >= 0) {
        ::close(m_folder);
        m_folder = -1;
    }
}

void OpenForReplace(const stringEx& path, int32_t creation, uint32_t attributes, CSysFile& file,
                    struct stat64& st, SaveFolder& folder) {
    folder.Close();
    file.Open(path, FILE_WRITE, creation, FILE_SHARE_EXCLUSIVE, 0666, attributes);
    if (::fstat64(static_cast<int>(file.GetHandle()), &st) != 0)
        RaiseFileError(kOpenFailed, file.GetFilePath(), errno, FileOp::Open, FileErr::Open);
    if (!S_ISREG(st.st_mode)) return;
    folder.Open(FinalTarget(path));
    struct stat64 named;
    if (::fstatat64(folder.Fd(), folder.Name().CStr(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameNode(named, st))
        return;
    // A link changed between the open and the resolution: the file resolved is the one saved.
    folder.OpenFile(file, FILE_WRITE, creation | O_NOFOLLOW, FILE_SHARE_EXCLUSIVE, 0666, attributes);
    if (::fstat64(static_cast<int>(file.GetHandle()), &st) != 0)
        RaiseFileError(kOpenFailed, file.GetFilePath(), errno, FileOp::Open, FileErr::Open);
}

bool HoldTarget(const stringEx& path, int32_t flags, uint32_t attributes, CSysFile& file, struct stat64& st,
                SaveFolder& folder, NewFileLock& newLock) {
    // An empty path names no file: refused as its open refuses it, before a placeholder is looked for.
    if (path.IsEmpty()) file.Open(path, FILE_WRITE, flags, FILE_SHARE_EXCLUSIVE, 0666, attributes);
    stringEx shown;
    for (int attempt = 1;; ++attempt) {
        if (attempt == kTempNameAttempts || ::stat64(path.CStr(), &st) == 0 || errno != ENOENT) {
            OpenForReplace(path, flags, attributes, file, st, folder);
            if (auto hook = g_existingFileHeld.load(std::memory_order_relaxed)) hook();
            return true;
        }
        if (shown.IsEmpty()) {
            // The lock's messages name the path as the caller gave it, made full as its open makes
            // it, as they would at an existing file; never the name its links lead to.
            shown = path;
            try {
                CDir::ConvToFullPath(shown);
            } catch (const dirExp&) {
                shown = path;
            }
        }
        folder.Open(FinalTarget(path), shown);
        newLock.Take(folder, shown);
        // A file made meanwhile (another saver has just put its content in place) is locked itself.
        if (::fstatat64(folder.Fd(), folder.Name().CStr(), &st, AT_SYMLINK_NOFOLLOW) != 0 &&
            errno == ENOENT) {
            if (auto hook = g_newFileHeld.load(std::memory_order_relaxed)) hook();
            return false;
        }
        newLock.Release();
    }
}

namespace {

// Opens aside as a nameless file in where (a folder path relative to the folder descriptor within);
// false where that folder takes none. It has no path; its writes report the file folder names, the
// one the caller knows.
bool OpenAsideIn(int within, const stringEx& where, const SaveFolder& folder, CSysFile& aside) {
    try {
        SysFileAccess::OpenAt(aside, within, where, stringEx(), folder.Target(), FILE_READWRITE, O_TMPFILE,
                              FILE_SHARE_NONE, 0600, 0);
        return true;
    } catch (const sysfileExp&) {
        return false;
    }
}

} // namespace

bool OpenAside(const SaveFolder& folder, CSysFile& aside) {
    const stringEx tempDir = CDir::GetTempDir();
    // No such file in the target's folder (no permission, no room, no support): the temporary one.
    return OpenAsideIn(folder.Fd(), stringEx("."), folder, aside) ||
           OpenAsideIn(AT_FDCWD, tempDir, folder, aside);
}

bool FolderRefusesNewFiles(int folder) {
    if (::faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) == 0) return false;
    return errno == EACCES || errno == EPERM;
}

bool TakesOwner(int fd, uid_t uid, gid_t gid) {
    struct stat64 now;
    if (::fstat64(fd, &now) == 0 && now.st_uid == uid && now.st_gid == gid) return true;
    return ::fchown(fd, uid, gid) == 0;
}

void Replacement::Begin(const SaveFolder& folder, const ReplaceOptions& options) {
    m_where = options.where;
    m_flush = options.flush;
    m_syncDir = options.syncDir;
    m_noReplace = options.noReplace;
    const bool canWriteInPlace = options.inPlace && options.old;
    // A new file renamed over one name of a file with several would leave the other names the old
    // content: such a file is written in place, as every name sees it. A save that replaces the name
    // as a rename does replaces this one only.
    const bool keepFile = canWriteInPlace && !options.replaceName;
    if (keepFile && options.old->st_nlink > 1) {
        m_inPlace = true;
        return;
    }
    m_folder.Assign(folder);
    // A new file is created with its final mode at once, so the umask applies; a replacement starts
    // private and takes the old file's bits and attributes before any byte is written.
    try {
        CreateTemp(m_folder, options.old ? 0600 : options.newMode, m_temp, m_tempName);
    } catch (const sysfileExp&) {
        if (!canWriteInPlace || !FolderRefusesNewFiles(m_folder.Fd())) throw;
        m_inPlace = true;
        return;
    }
    try {
        const struct stat64* st = options.old;
        if (!st) return;
        const int fd = static_cast<int>(m_temp.GetHandle());
        // Keeping the owner and group is allowed to the owner (within its groups) and to root only.
        // Where the new file cannot take them, or the old file's extended attributes, the file is
        // written in place and keeps them; without that choice the new file belongs to the writer,
        // as one written from scratch.
        const bool ownerKept = TakesOwner(fd, st->st_uid, st->st_gid);
        if (ownerKept || !keepFile) {
            if (::fchmod(fd, st->st_mode & 07777) != 0)
                RaiseReplace(m_where, "failed setting the permissions of the new content", m_folder.Target(),
                             m_folder.PathOf(m_tempName), errno);
        }
        if (keepFile && (!ownerKept || !CopyAttributes(static_cast<int>(options.inPlace->GetHandle()), fd))) {
            Drop();
            m_inPlace = true;
        }
    } catch (...) {
        Drop();
        throw;
    }
}

bool Replacement::Commit() {
    bool placed = true;
    try {
        if (m_flush) m_temp.Flush();
        m_temp.Close();
        const int dir = m_folder.Fd();
        const char* temp = m_tempName.CStr();
        const char* name = m_folder.Name().CStr();
        int err = 0;
        bool renamed;
        if (m_noReplace) {
            renamed = RenameNoReplace(dir, temp, name, err);
        } else {
            renamed = ::renameat(dir, temp, dir, name) == 0;
            if (!renamed) err = errno;
        }
        if (!renamed) {
            if (!m_noReplace || err != EEXIST)
                RaiseReplace(m_where, "failed replacing the file by the new content", m_folder.Target(),
                             m_folder.PathOf(m_tempName), err);
            placed = false;
            ::unlinkat(dir, temp, 0);
        }
    } catch (...) {
        Drop();
        throw;
    }
    m_tempName = stringEx();
    if (placed && m_syncDir) SyncFolder(m_folder);
    return placed;
}

void Replacement::Drop() noexcept {
    try {
        m_temp.Close();
    } catch (...) {
        // The descriptor is let go anyway.
    }
    if (m_tempName.IsEmpty()) return;
    ::unlinkat(m_folder.Fd(), m_tempName.CStr(), 0);
    try {
        m_tempName = stringEx();
    } catch (...) {
    }
}

bool ReplaceFile(const SaveFolder& folder, const ReplaceOptions& options,
                 const std::function<void(CSysFile&)>& write) {
    Replacement replacement;
    replacement.Begin(folder, options);
    if (replacement.InPlace()) {
        WriteInPlace(*options.inPlace, options.inPlaceContent());
        return true;
    }
    write(replacement.Temp()); // a failure drops the temporary file with the replacement
    return replacement.Commit();
}

namespace {

// Copies from to its end, block by block, through put; CopyToEnd's checks.
template <class Put> uint64_t CopyBlocks(CSysFile& from, uint64_t length, Put put) {
    std::unique_ptr<unsigned char[]> block(new unsigned char[kBlock]);
    uint64_t copied = 0;
    for (;;) {
        const uint64_t n = from.Read(block.get(), kBlock);
        if (n == 0) break;
        put(block.get(), n);
        copied += n;
        if (auto hook = g_afterCopyBlock.load(std::memory_order_relaxed)) hook(copied);
    }
    // Fewer bytes than the size the copy began with mean a cut only when the file's status now gives
    // less as well: a pseudo-file reads shorter than the size it reports (/sys gives 4096 bytes
    // whatever it holds) and its status stays the same.
    if (copied < length && SizeNow(from) < length) RaiseCut(from);
    return copied;
}

} // namespace

uint64_t CopyToEnd(CSysFile& from, CSysFile& to, uint64_t length) {
    return CopyBlocks(from, length, [&](const unsigned char* data, uint64_t n) { to.Write(data, n); });
}

InPlaceContent CopyAside(CSysFile& from, uint64_t length, const SaveFolder& folder, CSysFile& aside,
                         std::string& held) {
    const int64_t start = from.GetPosition();
    // The target's own folder keeps the copy on its file system; where that refuses it (no
    // permission, no room), the temporary folder; where neither takes a nameless file, memory.
    const stringEx tempDir = CDir::GetTempDir();
    for (const bool last : {false, true}) {
        if (!(last ? OpenAsideIn(AT_FDCWD, tempDir, folder, aside)
                   : OpenAsideIn(folder.Fd(), stringEx("."), folder, aside))) {
            if (!last) continue;
            from.SeekFromBegin(start);
            held.clear();
            held.reserve(length); // the source's size at the start: one allocation where it holds
            const uint64_t copied = CopyBlocks(from, length, [&](const unsigned char* data, uint64_t n) {
                held.append(reinterpret_cast<const char*>(data), n);
            });
            return InPlaceContent{held.data(), nullptr, copied};
        }
        try {
            from.SeekFromBegin(start);
            return InPlaceContent{nullptr, &aside, CopyToEnd(from, aside, length)};
        } catch (const sysfileExp& e) {
            try {
                aside.Close();
            } catch (...) {
            }
            if (last || e.GetCode() != FileErr::Write) throw;
        }
    }
    return {}; // not reached: the last folder returns or raises
}

} // namespace Zorv::detail::dir
