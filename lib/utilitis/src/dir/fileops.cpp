// CDir: copying, moving and removing single files, permission bits, hard and symbolic links and
// shortcut scripts.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
// clang-format on

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "dir/cdir.h"
#include "dir/dir_errno.h"
#include "dir/replace_file.h"
#include "error/eintr.h"
#include "error/errmsg.h"
#include "error/throw_spec.h"
#include "error/zrExp.h"
#include "file/sysfile.h"
#include "file/wholefile.h"
#include "string/split.h"

namespace Zorv {

using detail::dir::DirErrnoText;
using detail::dir::DirOp;

namespace {

// "source file" and "destination file" line up one column further than their longest key.
ErrMsg CopyPair(const char* first, const stringEx& source, const stringEx& destination) {
    ErrMsg m(first);
    m.Add("source file", source).Add("destination file ", destination);
    return m;
}

bool SameFile(const struct stat64& a, const struct stat64& b) noexcept {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool StatOf(const stringEx& path, struct stat64& st, bool follow) noexcept {
    return RetryOnEintr([&] { return follow ? ::stat64(path.CStr(), &st) : ::lstat64(path.CStr(), &st); }) ==
           0;
}

// The directory entry a path names: its parent directory's identity and its last component.
bool EntryOf(const stringEx& path, struct stat64& parent, stringEx& name) {
    stringEx dir = path;
    CDir::StripTrailingSlash(dir);
    const uint64_t slash = dir.RFindChar('/');
    name = stringEx::SubCopy(dir, slash == npos ? 0 : slash + 1, npos);
    const stringEx parentPath = slash == npos ? stringEx(".") : stringEx::SubCopy(dir, 0, slash + 1);
    return StatOf(parentPath, parent, true);
}

// Sets path's permission word to mode, the failure ignored.
void RestoreAttributes(const stringEx& path, int32 mode) noexcept {
    try {
        CDir::SetAttributes(path, mode);
    } catch (...) {
    }
}

// Runs op; when it fails and the parent directory of path exists, opens the parent's owner write
// and search bits, runs op once more and puts the parent's bits back.
template <class Op> void WithOpenedParent(const stringEx& path, Op op) {
    try {
        op();
        return;
    } catch (const dirExp&) {
        stringEx parent = path;
        CDir::GetPathDir(parent);
        if (!CDir::IsDirExist(parent)) return;
        const int32 old = CDir::GetAttributes(parent);
        CDir::SetAttributes(parent, old | 0300);
        try {
            op();
            CDir::SetAttributes(parent, old);
        } catch (...) {
            RestoreAttributes(parent, old);
            throw;
        }
    }
}

// The process's file-creation mask, read without changing it (umask() would, for a moment, for
// every thread).
mode_t CurrentUmask() {
    stringEx status;
    try {
        ReadWholeFile(status, stringEx::WrapLiteral("/proc/self/status"));
    } catch (...) {
        return 022;
    }
    const uint64_t at = status.Find(stringEx::WrapLiteral("\nUmask:"));
    if (at == npos) return 022;
    return static_cast<mode_t>(status.ToUInteger(at + 7, npos, 8) & 0777);
}

// Text that stays literal inside double quotes of a shell script.
stringEx ShellQuoted(const stringEx& text) {
    stringEx out("\"");
    for (uint64_t i = 0; i < text.Length(); ++i) {
        const char c = text[i];
        if (c == '\\' || c == '"' || c == '$' || c == '`') out.Append("\\");
        out.PushBack(c);
    }
    out.Append("\"");
    return out;
}

} // namespace

// ---- copying ----

namespace {

// The copy. replaceName: a symbolic link in the destination's place is replaced itself, as a
// rename replaces it, instead of the file it leads to being written (a move's copy).
void CopyFile(const stringEx& source, const stringEx& destination, bool overwrite, bool sync,
              bool replaceName) {
    const stringEx s = CDir::NormalizePath(source);
    const stringEx d = CDir::NormalizePath(destination);
    auto destinationExists = [&] {
        CopyPair("CDir::DuplicateFile - error copy file, dest already exists", source, destination)
            .Throw<dirExp>(15);
    };
    if (!overwrite && CDir::IsFileExist(d)) destinationExists();
    try {
        // Without blocking: a FIFO without a writer would hang the open.
        CSysFile src;
        src.Open(s, FILE_READ, O_NONBLOCK, FILE_SHARE_SHARED, 0666, 0);
        struct stat64 srcStat;
        if (::fstat64(static_cast<int>(src.GetHandle()), &srcStat) != 0 || !S_ISREG(srcStat.st_mode))
            CopyPair("CDir::DuplicateFile - error copy file, source is not a regular file", source,
                     destination)
                .Throw<dirExp>(15);

        auto sameFile = [&] {
            CopyPair("CDir::DuplicateFile - error copy file, source and dest are the same file", source,
                     destination)
                .Throw<dirExp>(15);
        };
        struct stat64 dstStat;
        struct stat64 linkStat;
        const bool link = replaceName && StatOf(d, linkStat, false) && S_ISLNK(linkStat.st_mode);
        bool exists = !link && StatOf(d, dstStat, true);
        if ((link || exists) && !overwrite) destinationExists(); // it appeared meanwhile
        if (exists && SameFile(srcStat, dstStat)) sameFile();
        // The destination is locked, so that no other writer of it runs meanwhile: an existing one
        // itself, a new one through its placeholder until the copy is in place. Its links are followed
        // once; a loop fails as its open does.
        CSysFile dst;
        detail::dir::NewFileLock newLock;
        detail::dir::SaveFolder folder;
        stringEx target = d;
        if (!replaceName) {
            exists = detail::dir::HoldTarget(d, O_NONBLOCK, 0, dst, dstStat, folder, newLock);
            if (exists && !overwrite) destinationExists();
        } else if (exists) {
            dst.Open(d, FILE_WRITE, O_NONBLOCK, FILE_SHARE_EXCLUSIVE, 0666, 0);
            if (::fstat64(static_cast<int>(dst.GetHandle()), &dstStat) != 0) dstStat = {};
            target = dst.GetFilePath();
        }
        if (exists && SameFile(srcStat, dstStat)) sameFile();

        // A source shorter at its end than when the copy began was cut meanwhile: the copy fails
        // rather than give a part of it.
        const uint64_t length = static_cast<uint64_t>(srcStat.st_size);
        auto copy = [&](CSysFile& out) { detail::dir::CopyToEnd(src, out, length); };
        if (exists && !S_ISREG(dstStat.st_mode)) {
            // A device or a pipe has no content to keep: written in place.
            const int fd = static_cast<int>(dst.GetHandle());
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            copy(dst);
            if (sync) dst.Flush();
        } else {
            detail::dir::ReplaceOptions options;
            options.where = "CDir::DuplicateFile";
            options.old = exists ? &dstStat : nullptr;
            // A copy never gets more permission bits than its source.
            options.newMode = srcStat.st_mode & 0777;
            options.flush = sync;
            options.syncDir = sync;
            options.noReplace = !exists && !overwrite;
            options.replaceName = replaceName;
            // Written in place, the destination is overwritten only from a whole copy of the source
            // that nothing else changes.
            CSysFile aside;
            std::string held;
            if (exists) {
                options.inPlace = &dst;
                options.inPlaceContent = [&] {
                    return detail::dir::CopyAside(src, length, folder, aside, held);
                };
            }
            // A name replaced as it is lies in the folder its path names now.
            if (replaceName) folder.Open(target);
            if (!detail::dir::ReplaceFile(folder, options, copy)) destinationExists();
        }
        dst.Close();
        src.Close();
    } catch (const dirExp& e) {
        if (e.GetCode() == 15) throw; // the refusals above
        CopyPair("CDir::DuplicateFile - error copy file", source, destination).Context(e).Throw<dirExp>(15);
    } catch (const zrExp& e) {
        CopyPair("CDir::DuplicateFile - error copy file", source, destination).Context(e).Throw<dirExp>(15);
    }
}

} // namespace

void CDir::DuplicateFile(const stringEx& source, const stringEx& destination, bool overwrite, bool sync) {
    ThrowOnly<dirExp>([&] { CopyFile(source, destination, overwrite, sync, false); });
}

// ---- removing and moving ----

void CDir::RemoveFile(const stringEx& path) {
    ThrowOnly<dirExp>([&] {
        const stringEx p = NormalizePath(path);
        if (!IsFileExist(p)) return;
        if (::unlink(p.CStr()) == 0) return;
        const int err = errno;
        if (err == ENOENT) return; // gone meanwhile
        ErrMsg("CDir::RemoveFile - failed remove file")
            .Add("file", path)
            .Add("error code", err)
            .Add("error desc", DirErrnoText(DirOp::RemoveFile, err))
            .Throw<dirExp>(14);
    });
}

namespace {

[[noreturn]] void RaiseLink(const stringEx& source, const stringEx& target, int err) {
    ErrMsg("CDir::TransferFile - error link file to the target path")
        .Add("from", source)
        .Add("to", target)
        .Add("error code", err)
        .Add("error desc", DirErrnoText(DirOp::MoveLink, err))
        .Throw<dirExp>(16);
}

void RemoveMovedSource(const stringEx& source) {
    try {
        CDir::RemoveFile(source);
    } catch (const dirExp& e) {
        ErrMsg("CDir::TransferFile - error remove (unlink) the source").Context(e).Throw<dirExp>(16);
    }
}

// A move by copy replaces the target name it was given, as a rename does: a symbolic link there is
// replaced itself, never written through, whether it leads to the source, to another file or
// nowhere. A copy that fails leaves the target as it was.
void CopyInstead(const stringEx& source, const stringEx& target, bool overwrite) {
    try {
        CopyFile(source, target, overwrite, false, true);
    } catch (const dirExp& e) {
        ErrMsg("CDir::TransferFile - error copy file to the target").Context(e).Throw<dirExp>(16);
    }
    RemoveMovedSource(source);
}

} // namespace

void CDir::TransferFile(const stringEx& source, const stringEx& target, bool overwrite) {
    ThrowOnly<dirExp>([&] {
        const stringEx s = NormalizePath(source);
        const stringEx t = NormalizePath(target);
        // A symbolic link in the target's place is a target of its own, also where it leads to no
        // file (nowhere, or to a directory): with overwrite the rename below replaces it.
        struct stat64 linkStat;
        const bool linkInPlace = overwrite && StatOf(t, linkStat, false) && S_ISLNK(linkStat.st_mode);
        if (linkInPlace || IsFileExist(t)) {
            if (!overwrite)
                CopyPair("CDir::TransferFile - error move file, dest already exists", source, target)
                    .Throw<dirExp>(16);
            struct stat64 reached, kept;
            if (StatOf(s, reached, true) && StatOf(t, kept, false) && SameFile(reached, kept)) {
                // The target already is the file: it stays. The source name goes, unless it is the
                // target's own entry (spelt differently), whose removal would lose the file.
                struct stat64 sParent, tParent;
                stringEx sName, tName;
                if (EntryOf(s, sParent, sName) && EntryOf(t, tParent, tName) && SameFile(sParent, tParent) &&
                    sName == tName)
                    return;
                RemoveMovedSource(source);
                return;
            }
            // One step: a failed move leaves the target as it was.
            if (::rename(s.CStr(), t.CStr()) == 0) return;
            const int err = errno;
            if (err == EXDEV) return CopyInstead(source, target, true);
            RaiseLink(source, target, err);
        }
        if (::link(s.CStr(), t.CStr()) == 0) return RemoveMovedSource(source);
        const int err = errno;
        if (err == EXDEV || err == EMLINK) return CopyInstead(source, target, overwrite);
        RaiseLink(source, target, err);
    });
}

void CDir::ForceRemoveFile(const stringEx& path, bool ignoreFailure) {
    ThrowOnly<dirExp>([&] {
        try {
            stringEx p = path;
            ConvToFullPath(p);
            WithOpenedParent(p, [&] { RemoveFile(p); });
        } catch (const dirExp&) {
            if (!ignoreFailure) throw;
        }
    });
}

void CDir::ForceTransferFile(const stringEx& source, const stringEx& target, bool ignoreFailure,
                             bool overwrite) {
    ThrowOnly<dirExp>([&] {
        try {
            stringEx s = source, t = target;
            ConvToFullPath(s);
            ConvToFullPath(t);
            if (!IsFileExist(s)) return;
            try {
                TransferFile(s, t, overwrite);
                return;
            } catch (const dirExp&) {
                if (!overwrite && IsFileExist(t)) throw;
            }
            // The retry never removes the target first: a failed move must not lose it.
            WithOpenedParent(s, [&] { TransferFile(s, t, overwrite); });
        } catch (const dirExp&) {
            if (!ignoreFailure) throw;
        }
    });
}

void CDir::CloseAndRemoveFile(CSysFile& file, bool ignoreFailure) {
    ThrowOnly<dirExp, sysfileExp>([&] {
        if (!file.IsOpen()) return;
        try {
            const stringEx path = file.GetFilePath();
            file.Close();
            ForceRemoveFile(path, ignoreFailure);
        } catch (const zrExp&) {
            if (!ignoreFailure) throw;
        }
    });
}

// ---- attributes ----

void CDir::SetAttributes(const stringEx& path, int32 mode) {
    ThrowOnly<dirExp>([&] {
        const stringEx p = NormalizePath(path);
        if (RetryOnEintr([&] { return ::chmod(p.CStr(), static_cast<mode_t>(mode)); }) == 0) return;
        const int err = errno;
        ErrMsg("CDir::SetAttributes - failed set path attributes")
            .Add("path", path)
            .Add("error code", err)
            .Add("error desc", DirErrnoText(DirOp::SetAttributes, err))
            .Throw<dirExp>(5);
    });
}

int32 CDir::GetAttributes(const stringEx& path) {
    return ThrowOnly<dirExp>([&] {
        const stringEx p = NormalizePath(path);
        struct stat64 st;
        try {
            PosixStat(p.CStr(), st);
        } catch (const dirExp& e) {
            ErrMsg("CDir::GetAttributes - failed getting path attributes").Context(e).Throw<dirExp>(4);
        }
        return static_cast<int32>(st.st_mode);
    });
}

// ---- links ----

void CDir::MakeHardLink(const stringEx& newPath, const stringEx& existingPath) {
    ThrowOnly<dirExp>([&] {
        if (newPath.IsEmpty())
            throw dirExp(stringEx::WrapLiteral("CDir::MakeHardLink - nothing to make"), 24);
        const stringEx n = NormalizePath(newPath);
        const stringEx e = NormalizePath(existingPath);
        if (::link(e.CStr(), n.CStr()) == 0) return;
        const int err = errno;
        ErrMsg("CDir::MakeHardLink - failed create hard link")
            .Add("old path", existingPath)
            .Add("new path", newPath)
            .Add("error number", err)
            .Add("error desc", DirErrnoText(DirOp::HardLink, err))
            .Throw<dirExp>(24);
    });
}

void CDir::MakeSymbolicLink(const stringEx& shortcutPath, const stringEx& targetPath,
                            const stringEx& arguments, const stringEx& comment, const stringEx& workFolder) {
    ThrowOnly<dirExp>([&] {
        if (shortcutPath.IsEmpty())
            throw dirExp(stringEx::WrapLiteral("CDir::MakeSymbolicLink - nothing to make"), 23);
        const stringEx shortcut = NormalizePath(shortcutPath);
        const stringEx target = NormalizePath(targetPath);
        const stringEx folder = NormalizePath(workFolder);
        if (arguments.IsEmpty() && workFolder.IsEmpty()) {
            if (::symlink(target.CStr(), shortcut.CStr()) == 0) return;
            const int err = errno;
            ErrMsg("CDir::MakeSymbolicLink - failed create symbolic link")
                .Add("old path", targetPath)
                .Add("new path", shortcutPath)
                .Add("error number", err)
                .Add("error desc", DirErrnoText(DirOp::SymLink, err))
                .Throw<dirExp>(23);
        }
        // A script that runs the target with the arguments (the caller's shell text) and the
        // script's own arguments, from the working folder.
        stringEx script("#!/bin/sh\n");
        std::vector<TextRange> lines;
        comment.SplitRanges(lines, stringEx::WrapLiteral("\n"));
        for (const TextRange& line : lines)
            script.Append("# ").Append(stringEx::SubRef(comment, line.offset, line.length)).Append("\n");
        if (!folder.IsEmpty()) script.Append("cd ").Append(ShellQuoted(folder)).Append("\n");
        script.Append(ShellQuoted(target)).Append(" ").Append(arguments).Append(" \"$@\"\n");
        try {
            WriteFile(shortcut, script, false, false);
            SetAttributes(shortcut, static_cast<int32>(0755 & ~CurrentUmask()));
        } catch (const zrExp& e) {
            ErrMsg("CDir::MakeSymbolicLink - failed create shell script")
                .Add("old path", targetPath)
                .Add("new path", shortcutPath)
                .Add("arguments", arguments)
                .Add("work folder ", workFolder) // the column of the link messages
                .Context(e)
                .Throw<dirExp>(23);
        }
    });
}

// ---- member forms ----

namespace {

stringEx Resolved(const CDir& dir, const stringEx& name) {
    stringEx p = name;
    dir.ResolvePath(p);
    return p;
}

} // namespace

void CDir::DuplicateFileAt(const stringEx& source, const stringEx& destination, bool overwrite,
                           bool sync) const {
    DuplicateFile(Resolved(*this, source), Resolved(*this, destination), overwrite, sync);
}

void CDir::RemoveFileAt(const stringEx& path) const {
    RemoveFile(Resolved(*this, path));
}

void CDir::TransferFileAt(const stringEx& source, const stringEx& target, bool overwrite) const {
    TransferFile(Resolved(*this, source), Resolved(*this, target), overwrite);
}

void CDir::ForceRemoveFileAt(const stringEx& path, bool ignoreFailure) const {
    stringEx p = path;
    try {
        ResolvePath(p);
    } catch (const dirExp&) {
        // Runs on the name as far as it was resolved.
        if (!ignoreFailure) throw;
    }
    ForceRemoveFile(p, ignoreFailure);
}

void CDir::ForceTransferFileAt(const stringEx& source, const stringEx& target, bool ignoreFailure,
                               bool overwrite) const {
    stringEx s = source, t = target;
    try {
        ResolvePath(s);
        ResolvePath(t);
    } catch (const dirExp&) {
        if (!ignoreFailure) throw;
    }
    ForceTransferFile(s, t, ignoreFailure, overwrite);
}

void CDir::SetAttributesAt(const stringEx& path, int32 mode) const {
    SetAttributes(Resolved(*this, path), mode);
}

int32 CDir::GetAttributesAt(const stringEx& path) const {
    return GetAttributes(Resolved(*this, path));
}

} // namespace Zorv
