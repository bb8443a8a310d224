// CDir: removing, moving and copying whole directory trees.
//
// Removal and moving never follow a symbolic link, the given path's last component included: they
// walk by directory descriptors (a directory is entered with O_NOFOLLOW | O_DIRECTORY relative to
// its parent's descriptor), classify entries without following links, and remove or move a link as
// a link. A directory swapped for a link during the walk is therefore never entered, and nothing
// outside the given tree is touched. The walks keep their own stack of open levels instead of
// recursing.
//
// Copying follows links to directories, as a copy of what they show is wanted, but enters each
// directory (device, inode) once and never the target: a link to a directory already entered is
// copied as a link.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
// clang-format on

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "dir/cdir.h"
#include "dir/dir_errno.h"
#include "error/eintr.h"
#include "error/errmsg.h"
#include "error/throw_spec.h"
#include "error/zrExp.h"
#include "misc/system_calls.h"

namespace Zorv {

using detail::dir::DirErrnoText;
using detail::dir::DirOp;

namespace {

// ---- walking by descriptors ----

// One open directory of a walk: its stream and the path text that names it in messages.
class Level {
public:
    Level(DIR* dir, stringEx path, stringEx name)
        : m_dir(dir), m_path(std::move(path)), m_name(std::move(name)) {}
    Level(Level&& other) noexcept
        : pass(other.pass), m_dir(std::exchange(other.m_dir, nullptr)), m_path(std::move(other.m_path)),
          m_name(std::move(other.m_name)) {}
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;
    ~Level() {
        if (m_dir) ::closedir(m_dir);
    }

    int Fd() const noexcept { return ::dirfd(m_dir); }
    DIR* Dir() const noexcept { return m_dir; }
    const stringEx& Path() const noexcept { return m_path; }
    // The name in the parent level (empty for the top).
    const stringEx& Name() const noexcept { return m_name; }
    stringEx EntryPath(const char* name) const {
        stringEx p = m_path;
        return p.Append("/").Append(name);
    }

    int pass = 0;

private:
    DIR* m_dir;
    stringEx m_path;
    stringEx m_name;
};

enum class Kind { Directory, Link, Other, Gone };

// The entry's kind, its links not followed.
Kind KindOf(int dirFd, const struct dirent64* entry) {
    switch (entry->d_type) {
    case DT_DIR:
        return Kind::Directory;
    case DT_LNK:
        return Kind::Link;
    case DT_UNKNOWN:
        break;
    default:
        return Kind::Other;
    }
    struct stat64 st;
    if (::fstatat64(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return Kind::Gone;
    if (S_ISDIR(st.st_mode)) return Kind::Directory;
    return S_ISLNK(st.st_mode) ? Kind::Link : Kind::Other;
}

bool IsDots(const char* name) noexcept {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// The next entry other than "." and ".." (hidden ones included); null at the end.
struct dirent64* NextEntry(DIR* dir) {
    for (;;) {
        struct dirent64* entry = PosixReadDir(dir);
        if (!entry || !IsDots(entry->d_name)) return entry;
    }
}

// Opens a directory without following a link in its last component: relative to parentFd (or the
// working directory); null with errno set on failure.
DIR* OpenNoFollow(int parentFd, const char* name) {
    const int fd = RetryOnEintr(
        [&] { return ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
    if (fd < 0) return nullptr;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        const int err = errno;
        ::close(fd);
        errno = err;
    }
    return dir;
}

// True when path names a directory itself, not through a link.
bool IsRealDir(const stringEx& path) noexcept {
    struct stat64 st;
    return ::lstat64(path.CStr(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The messages of a missing source and an existing target end with a line end.
stringEx WithLineEnd(const stringEx& text) {
    stringEx out = text;
    return out.Append("\n");
}

const char* YesNo(bool value) noexcept {
    return value ? "true" : "false";
}

[[noreturn]] void RaiseRemoveDir(const stringEx& p, bool removeFiles, bool removeSubDirs, int err) {
    ErrMsg("CDir::RemoveDir - failed remove specified directory")
        .Add("dir to remove", p)
        .Add("remove sub dirs", YesNo(removeSubDirs))
        .Add("remove sub files ", YesNo(removeFiles)) // the column is one wider than the longest key
        .Add("error code", err)
        .Add("error desc", DirErrnoText(DirOp::RemoveDir, err))
        .Throw<dirExp>(9);
}

// Removes a directory after its content: the top by its path, any other relative to its parent.
void RemoveDirEntry(const Level* parent, const stringEx& path, const stringEx& name, bool removeFiles,
                    bool removeSubDirs) {
    const int rc = parent ? ::unlinkat(parent->Fd(), name.CStr(), AT_REMOVEDIR) : ::rmdir(path.CStr());
    if (rc == 0 || errno == ENOENT) return;
    RaiseRemoveDir(path, removeFiles, removeSubDirs, errno);
}

[[noreturn]] void RaiseOpenLevel(const char* where, const stringEx& path, int err) {
    ErrMsg(where, "failed open directory").Add("dir", path).AddSysError(err).Throw<dirExp>(11);
}

// Removes a non-directory entry (a link as a link). As a forced removal, a refused unlink is tried
// once more with the owner's write and search bits of the directory opened, which are put back.
void RemoveEntry(const Level& level, const char* name) {
    if (::unlinkat(level.Fd(), name, 0) == 0 || errno == ENOENT) return;
    int err = errno;
    struct stat64 st;
    if (::fstat64(level.Fd(), &st) == 0) {
        const mode_t old = st.st_mode & 07777;
        if (::fchmod(level.Fd(), old | 0300) != 0) {
            const int chmodErr = errno;
            ErrMsg("CDir::SetAttributes - failed set path attributes")
                .Add("path", level.Path())
                .Add("error code", chmodErr)
                .Add("error desc", DirErrnoText(DirOp::SetAttributes, chmodErr))
                .Throw<dirExp>(5);
        }
        const bool removed = ::unlinkat(level.Fd(), name, 0) == 0 || errno == ENOENT;
        err = errno;
        ::fchmod(level.Fd(), old);
        if (removed) return;
    }
    ErrMsg("CDir::RemoveFile - failed remove file")
        .Add("file", level.EntryPath(name))
        .Add("error code", err)
        .Add("error desc", DirErrnoText(DirOp::RemoveFile, err))
        .Throw<dirExp>(14);
}

// Removes the tree at p: with removeFiles the non-directories of every level, with removeSubDirs
// the subdirectories (always with their own subdirectories), then each directory after its content.
void RemoveTree(const stringEx& p, bool removeFiles, bool removeSubDirs) {
    DIR* top = OpenNoFollow(AT_FDCWD, p.CStr());
    if (!top) {
        if (errno == ENOENT) return;
        // Not a directory any more, or not readable: its removal tells why.
        RemoveDirEntry(nullptr, p, stringEx(), removeFiles, removeSubDirs);
        return;
    }
    std::vector<Level> stack;
    stack.emplace_back(top, p, stringEx());
    while (!stack.empty()) {
        Level& level = stack.back();
        const bool subDirs = stack.size() > 1 || removeSubDirs;
        if (level.pass == 0) {
            // Files first.
            if (removeFiles) {
                while (struct dirent64* entry = NextEntry(level.Dir())) {
                    const Kind kind = KindOf(level.Fd(), entry);
                    if (kind == Kind::Link || kind == Kind::Other) RemoveEntry(level, entry->d_name);
                }
                ::rewinddir(level.Dir());
            }
            level.pass = 1;
        }
        if (subDirs) {
            DIR* child = nullptr;
            stringEx name;
            while (struct dirent64* entry = NextEntry(level.Dir())) {
                if (KindOf(level.Fd(), entry) != Kind::Directory) continue;
                // Gone, or swapped for a link meanwhile: never entered.
                child = OpenNoFollow(level.Fd(), entry->d_name);
                if (child) {
                    name = stringEx(entry->d_name);
                    break;
                }
            }
            if (child) {
                stringEx path = level.EntryPath(name.CStr());
                stack.emplace_back(child, std::move(path), std::move(name));
                continue;
            }
        }
        // The level is done: it goes after its content.
        const stringEx path = level.Path();
        const stringEx name = level.Name();
        stack.pop_back();
        const bool top = stack.empty();
        RemoveDirEntry(top ? nullptr : &stack.back(), path, name, removeFiles, top ? removeSubDirs : true);
    }
}

} // namespace

// ---- removal ----

void CDir::RemoveDir(const stringEx& path, bool removeFiles, bool removeSubDirs) {
    ThrowOnly<dirExp>([&] {
        if (path.IsEmpty()) throw dirExp(stringEx::WrapLiteral("CDir::RemoveDir - nothing to remove"), 2);
        // A link, even to a directory, is no directory to remove here.
        if (!IsRealDir(path)) return;
        stringEx p = NormalizePath(path);
        StripTrailingSlash(p);
        RemoveTree(p, removeFiles, removeSubDirs);
    });
}

// ---- moving ----

namespace {

[[noreturn]] void RaiseMoveLink(const stringEx& from, const stringEx& to, int err) {
    ErrMsg("CDir::TransferFile - error link file to the target path")
        .Add("from", from)
        .Add("to", to)
        .Add("error code", err)
        .Add("error desc", DirErrnoText(DirOp::MoveLink, err))
        .Throw<dirExp>(16);
}

// Removes the moved entry's old name.
void UnlinkMovedSource(const Level& from, const char* name) {
    if (::unlinkat(from.Fd(), name, 0) == 0 || errno == ENOENT) return;
    const int err = errno;
    const stringEx inner = ErrMsg("CDir::RemoveFile - failed remove file")
                               .Add("file", from.EntryPath(name))
                               .Add("error code", err)
                               .Add("error desc", DirErrnoText(DirOp::RemoveFile, err))
                               .Str();
    ErrMsg("CDir::TransferFile - error remove (unlink) the source")
        .Context(dirExp(inner, 14))
        .Throw<dirExp>(16);
}

// Reads a link's text.
stringEx LinkText(int dirFd, const char* name) {
    std::vector<char> buf(256);
    for (;;) {
        const ssize_t n = ::readlinkat(dirFd, name, buf.data(), buf.size());
        if (n < 0) return stringEx();
        if (static_cast<size_t>(n) < buf.size()) return stringEx(buf.data(), static_cast<uint64_t>(n));
        buf.resize(buf.size() * 2);
    }
}

// Moves one non-directory entry into the target directory under the same name: a hard link and an
// unlink, or across file systems a copy (a link is made anew with the same text) and an unlink.
// The target name must be free.
void MoveEntry(const Level& from, const Level& to, const char* name, Kind kind) {
    const stringEx source = from.EntryPath(name);
    const stringEx target = to.EntryPath(name);
    if (::linkat(from.Fd(), name, to.Fd(), name, 0) == 0) return UnlinkMovedSource(from, name);
    const int err = errno;
    if (err != EXDEV && err != EMLINK) RaiseMoveLink(source, target, err);
    if (kind == Kind::Link) {
        if (::symlinkat(LinkText(from.Fd(), name).CStr(), to.Fd(), name) != 0)
            RaiseMoveLink(source, target, errno);
    } else {
        try {
            CDir::DuplicateFile(source, target, false, false);
        } catch (const dirExp& e) {
            ErrMsg("CDir::TransferFile - error copy file to the target").Context(e).Throw<dirExp>(16);
        }
    }
    UnlinkMovedSource(from, name);
}

// Opens (creating it) the target directory of a moved level. It must not exist yet.
DIR* MakeTargetLevel(const stringEx& target) {
    if (CDir::IsDirExist(target))
        ErrMsg("CDir::TransferDir - target dir already exist")
            .Add("target dir", WithLineEnd(target))
            .Throw<dirExp>(11);
    CDir::MakeDir(target, true);
    DIR* dir = OpenNoFollow(AT_FDCWD, target.CStr());
    if (!dir) RaiseOpenLevel("CDir::TransferDir", target, errno);
    return dir;
}

struct MoveLevel {
    Level source;
    Level target;
};

void MoveTree(const stringEx& source, const stringEx& target) {
    DIR* top = OpenNoFollow(AT_FDCWD, source.CStr());
    if (!top)
        ErrMsg("CDir::TransferDir - source dir doesn't exist")
            .Add("source dir", WithLineEnd(source))
            .Throw<dirExp>(11);
    Level topSource(top, source, stringEx());
    DIR* topTarget = OpenNoFollow(AT_FDCWD, target.CStr());
    if (!topTarget) RaiseOpenLevel("CDir::TransferDir", target, errno);
    std::vector<MoveLevel> stack;
    stack.push_back({std::move(topSource), Level(topTarget, target, stringEx())});
    while (!stack.empty()) {
        MoveLevel& level = stack.back();
        if (level.source.pass == 0) {
            // Subdirectories first, each moved whole before the next.
            bool entered = false;
            while (struct dirent64* entry = NextEntry(level.source.Dir())) {
                if (KindOf(level.source.Fd(), entry) != Kind::Directory) continue;
                DIR* child = OpenNoFollow(level.source.Fd(), entry->d_name);
                if (!child) continue; // gone, or swapped for a link: moved with the files below
                Level childSource(child, level.source.EntryPath(entry->d_name), stringEx(entry->d_name));
                stringEx childTargetPath = level.target.EntryPath(entry->d_name);
                DIR* childTarget = MakeTargetLevel(childTargetPath);
                stack.push_back(
                    {std::move(childSource), Level(childTarget, childTargetPath, stringEx(entry->d_name))});
                entered = true;
                break;
            }
            if (entered) continue;
            ::rewinddir(level.source.Dir());
            level.source.pass = 1;
        }
        // Then the files, links and other entries.
        while (struct dirent64* entry = NextEntry(level.source.Dir())) {
            const Kind kind = KindOf(level.source.Fd(), entry);
            if (kind == Kind::Link || kind == Kind::Other)
                MoveEntry(level.source, level.target, entry->d_name, kind);
        }
        // Only an emptied directory is removed: whatever came in meanwhile stays where it is.
        const stringEx path = level.source.Path();
        const stringEx name = level.source.Name();
        stack.pop_back();
        RemoveDirEntry(stack.empty() ? nullptr : &stack.back().source, path, name, true, true);
    }
}

// The canonical form of a path (links resolved), with a final "/"; empty when it cannot be found.
stringEx Resolved(const stringEx& path) {
    stringEx out;
    if (char* real = ::realpath(path.CStr(), nullptr)) {
        out = stringEx(real);
        std::free(real);
        if (!out.EndsWith(stringEx::WrapLiteral("/"))) out.Append("/");
    }
    return out;
}

// The target lies inside the source (or is it), by their paths or through links.
bool Nested(const CDir& source, const CDir& target) {
    if (CDir::IsSubPathOf(source.GetPath(), target.GetPath())) return true;
    const stringEx s = Resolved(source.GetPath());
    const stringEx t = Resolved(target.GetPath());
    return !s.IsEmpty() && !t.IsEmpty() && CDir::PathStartsWith(t, s);
}

} // namespace

void CDir::TransferDir(const stringEx& source, const stringEx& target) {
    ThrowOnly<dirExp>([&] {
        try {
            // The source itself is not followed when it is a link.
            if (!IsRealDir(source))
                ErrMsg("CDir::TransferDir - source dir doesn't exist")
                    .Add("source dir", WithLineEnd(source))
                    .Throw<dirExp>(11);
            if (IsDirExist(target))
                ErrMsg("CDir::TransferDir - target dir already exist")
                    .Add("target dir", WithLineEnd(target))
                    .Throw<dirExp>(11);
            CDir s, t;
            s.Open(source);
            t.Open(target, true);
            if (Nested(s, t))
                ErrMsg("CDir::TransferDir - dir nesting found in recursive copy mode")
                    .Add("dir to copy", source)
                    .Add("dir to copy to", target)
                    .Add("current working dir", GetPwd())
                    .Throw<dirExp>(11);
            stringEx from = s.GetPath(), to = t.GetPath();
            StripTrailingSlash(from);
            StripTrailingSlash(to);
            MoveTree(from, to);
        } catch (const dirExp& e) {
            if (e.GetCode() == 11) throw;
            ErrMsg("CDir::TransferDir - failed transfer dir").Context(e).Throw<dirExp>(11);
        }
    });
}

// ---- copying ----

namespace {

struct Identity {
    dev_t dev;
    ino_t ino;
    friend auto operator<=>(const Identity&, const Identity&) = default;
};

bool IdentityOf(const stringEx& path, Identity& id) {
    struct stat64 st;
    if (::stat64(path.CStr(), &st) != 0) return false;
    id = {st.st_dev, st.st_ino};
    return true;
}

bool IsLink(const stringEx& path) {
    struct stat64 st;
    return ::lstat64(path.CStr(), &st) == 0 && S_ISLNK(st.st_mode);
}

struct CopyLevel {
    CDir source;
    CDir target;
    DirCookie cookie;
    // 0 real subdirectories, 1 links to directories, 2 files.
    int phase = 0;
};

// Makes a link at to with the text of the link at from (unless something is there already).
void CopyLink(const stringEx& from, const stringEx& to) {
    struct stat64 st;
    if (::lstat64(to.CStr(), &st) == 0) return;
    std::vector<char> buf(4096);
    const ssize_t n = ::readlink(from.CStr(), buf.data(), buf.size());
    if (n <= 0) return;
    const stringEx text(buf.data(), static_cast<uint64_t>(n));
    if (::symlink(text.CStr(), to.CStr()) == 0 || errno == EEXIST) return;
    const int err = errno;
    ErrMsg("CDir::MakeSymbolicLink - failed create symbolic link")
        .Add("old path", text)
        .Add("new path", to)
        .Add("error number", err)
        .Add("error desc", DirErrnoText(DirOp::SymLink, err))
        .Throw<dirExp>(23);
}

[[noreturn]] void RaiseCopyNesting(const stringEx& source, const stringEx& target, bool overwrite,
                                   bool copySubFiles) {
    const int err = GetLastSysError();
    ErrMsg("CDir::DuplicateDir - dir nesting found in recursive copy mode")
        .Add("dir to copy", source)
        .Add("dir to copy to", target)
        .Add("current working dir", CDir::GetPwd())
        .Add("overwrite exist", YesNo(overwrite))
        .Add("copy sub files", YesNo(copySubFiles))
        .Add("system error no", static_cast<uint32>(err))
        .Add("system error desc", GetSysErrorDesc(err))
        .Throw<dirExp>(10);
}

} // namespace

void CDir::DuplicateDir(const stringEx& source, const stringEx& target, bool overwrite, bool recursive,
                        bool copySubFiles, bool sync) {
    ThrowOnly<dirExp>([&] {
        if (!IsDirExist(source))
            ErrMsg("CDir::DuplicateDir - source dir doesn't exist")
                .Add("source dir", WithLineEnd(source))
                .Throw<dirExp>(10);
        if (IsDirExist(target) && !overwrite) return;
        std::vector<CopyLevel> stack(1);
        stack[0].source.Open(source);
        stack[0].target.Open(target, true);
        if (recursive && Nested(stack[0].source, stack[0].target))
            RaiseCopyNesting(source, target, overwrite, copySubFiles);

        // Directories entered so far, and the target, which is never entered.
        std::set<Identity> entered;
        Identity topId{};
        if (IdentityOf(stack[0].source.GetPath(), topId)) entered.insert(topId);
        Identity targetId{};
        const bool haveTarget = IdentityOf(stack[0].target.GetPath(), targetId);

        while (!stack.empty()) {
            CopyLevel& level = stack.back();
            // Real directories first, then links to directories: a directory is entered by its own
            // name, and a link to it stays a link.
            while (recursive && level.phase < 2) {
                stringEx entry;
                bool descended = false;
                while (level.source.NextSubDir(level.cookie, entry, true, false)) {
                    const bool link = IsLink(entry);
                    if (link != (level.phase == 1)) continue;
                    stringEx name = entry;
                    ConvToRelativePath(level.source.GetPath(), name);
                    stringEx to = name;
                    level.target.ResolvePath(to);
                    if (!copySubFiles) {
                        // One level of empty directories only.
                        level.target.MakeDirAt(name, false);
                        continue;
                    }
                    Identity sub{};
                    const bool known = IdentityOf(entry, sub);
                    // Never the target, never a directory entered before (that could not end).
                    if (known && ((haveTarget && sub == targetId) || entered.count(sub))) {
                        if (link) CopyLink(entry, to);
                        continue;
                    }
                    if (known) entered.insert(sub);
                    CopyLevel child;
                    child.source.Open(entry);
                    if (IsDirExist(to) && !overwrite) continue;
                    child.target.Open(to, true);
                    stack.push_back(std::move(child));
                    descended = true;
                    break;
                }
                if (descended) break;
                ++level.phase;
            }
            if (stack.back().phase < 2 && recursive) continue; // a child was entered
            CopyLevel& current = stack.back();
            if (copySubFiles) {
                DirCookie files;
                stringEx entry;
                while (current.source.NextFile(files, entry, true)) {
                    stringEx to = entry;
                    ConvToRelativePath(current.source.GetPath(), to);
                    current.target.ResolvePath(to);
                    DuplicateFile(entry, to, overwrite, sync);
                }
            }
            stack.pop_back();
        }
    });
}

// ---- member forms ----

void CDir::RemoveDirAt(const stringEx& path, bool removeFiles, bool removeSubDirs) const {
    stringEx p = path;
    ResolvePath(p);
    RemoveDir(p, removeFiles, removeSubDirs);
}

void CDir::TransferDirAt(const stringEx& source, const stringEx& target) const {
    stringEx s = source, t = target;
    ResolvePath(s);
    ResolvePath(t);
    TransferDir(s, t);
}

void CDir::DuplicateDirAt(const stringEx& source, const stringEx& target, bool overwrite, bool recursive,
                          bool copySubFiles, bool sync) const {
    stringEx s = source, t = target;
    ResolvePath(s);
    ResolvePath(t);
    DuplicateDir(s, t, overwrite, recursive, copySubFiles, sync);
}

} // namespace Zorv
