// CDir: existence predicates, opening, directory creation and the working directory.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
// clang-format on

#include <unistd.h>

#include <cerrno>
#include <climits>

#include "dir/cdir.h"
#include "error/eintr.h"
#include "error/errmsg.h"
#include "error/errno_phrase.h"
#include "error/throw_spec.h"
#include "error/zrExp.h"
#include "misc/full_path.h"

namespace Zorv {

namespace {

// Status of a normalised copy of path without raising: the predicates answer false on any failure,
// and most of their questions are about paths that do not exist, so no exception is built for them.
bool StatQuietly(const stringEx& path, struct stat64& st) noexcept {
    // An empty path names nothing, so it is answered without a copy or a system call.
    if (path.Length() == 0) return false;
    try {
        // The copy may fail to allocate, and an exception leaving a noexcept function would end
        // the process, hence the try block. A final "/" survives normalisation, so "a.txt/" on a
        // regular file fails in stat64 and counts as not existing.
        const stringEx p = CDir::NormalizePath(path);
        return RetryOnEintr([&] { return ::stat64(p.CStr(), &st); }) == 0;
    } catch (...) {
        return false;
    }
}

// The length test must come first: for an empty string the index Length() - 1 would lie outside
// the text.
bool EndsWithSlash(const stringEx& s) noexcept {
    return s.Length() != 0 && s[s.Length() - 1] == '/';
}

// A message whose last detail line ends in a line feed.
stringEx WithLineEnd(const ErrMsg& m) {
    stringEx s = m.Str();
    s.PushBack('\n');
    return s;
}

} // namespace

// st is left uninitialised and may be read only after StatQuietly returned true, which the order
// of the && operands ensures here and in the two predicates below. FIFOs and devices count as
// files; a dangling link is neither file nor directory.
bool CDir::IsFileExist(const stringEx& path) noexcept {
    struct stat64 st;
    return StatQuietly(path, st) && !S_ISDIR(st.st_mode);
}

bool CDir::IsDirExist(const stringEx& path) noexcept {
    struct stat64 st;
    return StatQuietly(path, st) && S_ISDIR(st.st_mode);
}

// One execute bit of owner, group or others is enough: 0750 & 0111 is 0110 and passes, 0640 & 0111
// is 0 and does not. Whether the calling user may run it is not tested, and a searchable directory
// passes too.
bool CDir::IsExecutableExist(const stringEx& path) noexcept {
    struct stat64 st;
    return StatQuietly(path, st) && (st.st_mode & 0111) != 0;
}

// Only path is made full, while dir is compared as passed, so callers hand in a full directory
// path with its final "/". path itself need not exist.
bool CDir::IsSubPathOf(const stringEx& dir, const stringEx& path) noexcept {
    if (dir.Length() == 0 || !IsDirExist(dir)) return false;
    try {
        stringEx p(path);
        ConvToFullPath(p);
        return PathStartsWith(p, dir);
    } catch (...) {
        return false;
    }
}

// The base directory must still exist, since it is opened without create; an empty base raises
// dirExp 2. This has to come first because OpenRelative joins onto the m_path it sets.
CDir::CDir(const CDir& base, const stringEx& relative, bool create) {
    Open(base.m_path, false, false);
    OpenRelative(relative, create);
}

// path must not refer to this object's own m_path, which is cleared before path is read;
// OpenRelative passes a joined copy for that reason.
void CDir::Open(const stringEx& path, bool create, bool noCheck) {
    m_path = EmptyString;
    if (path.Length() == 0) throw dirExp(stringEx::WrapLiteral("CDir::Open - nothing to open"), 2);
    stringEx full(path);
    ConvToFullPath(full);
    if (!EndsWithSlash(full)) full.PushBack('/');
    // noCheck skips the test and with it the creation, so create has no effect then.
    if (!noCheck && !IsDirExist(full)) {
        if (!create) {
            ErrMsg m("CDir::Open - error open dir, not exist");
            m.Add("dir to open", full).Add("current working dir", GetPwd());
            throw dirExp(WithLineEnd(m), 3);
        }
        MakeDir(full, true);
    }
    // Assigned last, after everything that can raise, so m_path is either a complete directory
    // path or empty.
    m_path = std::move(full);
}

// A doubled slash from the join is resolved in Open: "/srv/" with "/log" gives "/srv//log/" and
// then "/srv/log/". An empty relative adds nothing and reopens the same directory.
void CDir::OpenRelative(const stringEx& relative, bool create) {
    stringEx joined(m_path);
    joined.Append(NormalizeDirPath(relative));
    Open(joined, create, false);
}

// A bare file name has the directory part "./", so this opens the working directory instead of
// failing on an empty path.
void CDir::OpenPathDir(const stringEx& path) {
    stringEx dir(path);
    GetPathDir(dir);
    Open(dir, false, false);
}

CDir CDir::OpenCommonDir(const stringEx& a, const stringEx& b) {
    CDir dir;
    dir.Open(GetCommonPath(a, b), false, false);
    return dir;
}

// The work is done on a copy, so name keeps its old value if the conversion raises. With this path
// "/srv/", "../etc/a" becomes "/etc/a".
void CDir::ResolvePath(stringEx& name) const {
    if (name.Length() == 0 || IsAbsolutePath(name)) return;
    stringEx joined(m_path);
    joined.Append(name);
    ConvToFullPath(joined);
    name = std::move(joined);
}

// The joined path is not made full, so ".." in name is resolved by the system along the real
// directories, not textually as in ResolvePath.
bool CDir::HasFile(const stringEx& name) const noexcept {
    if (name.Length() == 0) return false;
    try {
        stringEx p(m_path);
        p.Append(NormalizePath(name));
        return IsFileExist(p);
    } catch (...) {
        return false;
    }
}

bool CDir::HasSubDir(const stringEx& name) const noexcept {
    if (name.Length() == 0) return false;
    try {
        const stringEx n = NormalizeDirPath(name);
        // Both entries belong to every directory, so they are answered without looking at the
        // disk; "." and ".." arrive here with the "/" already added.
        if (n == "./" || n == "../") return true;
        stringEx p(m_path);
        p.Append(n);
        return IsDirExist(p);
    } catch (...) {
        return false;
    }
}

void CDir::MakeDir(const stringEx& path, bool recursive) {
    ThrowOnly<dirExp>([&] {
        if (path.Length() == 0) throw dirExp(stringEx::WrapLiteral("CDir::MakeDir - nothing to make"), 2);
        if (IsDirExist(path)) return;
        stringEx p = NormalizePath(path);
        // Without this, the last "/" would be the final one and the parent would be the directory
        // itself: "/a/b/" becomes "/a/b", whose parent is "/a".
        if (EndsWithSlash(p)) p.AssignSub(p, 0, p.Length() - 1);
        if (recursive) {
            const uint64_t slash = p.RFindChar('/');
            // No "/" means the parent is the working directory, and one at 0 means it is the root;
            // neither is to be made.
            if (slash != npos && slash != 0) {
                const stringEx parent = stringEx::SubCopy(p, 0, slash);
                // The recursion climbs to the nearest existing ancestor and creates downwards from
                // there. Parents already made stay if a later level fails.
                if (!IsDirExist(parent)) MakeDir(parent, true);
            }
        }
        if (::mkdir(p.CStr(), 0777) == 0) return;
        // Saved at once, because the IsDirExist below makes a system call of its own that can
        // overwrite errno.
        const int err = errno;
        // Another process may have made it meanwhile; anything else of that name is in the way.
        if (err == EEXIST && IsDirExist(p)) return;
        static const ErrnoPhrase phrases[] = {
            {ENOENT, "a component of the dir prefix specified by path does not name an existing directory"},
            {EACCES, "permission denied"},
            {EEXIST, "an entry of that name exists and is not a directory"},
            {ENOTDIR, "a component of the path prefix is not a directory"},
            {ENOSPC, "the file system does not contain enough space to hold the new directory"},
            {EROFS, "the parent directory resides on a read-only file system"},
            {EMLINK, "The link count of the parent directory would exceed"},
            {ENAMETOOLONG, "the length of the dir path is too long"},
            {ELOOP, "a loop exists in symbolic links, or links level too deep"},
        };
        const char* text = PhraseFor(err, phrases);
        ErrMsg("CDir::MakeDir - failed making directory")
            .Add("dir to create", p)
            .Add("is recursive", recursive ? "true" : "false")
            .AddSysError(err, text)
            .Throw<dirExp>(8);
    });
}

// An empty name is left empty by ResolvePath, so MakeDir refuses it with dirExp 2 instead of
// taking this directory.
void CDir::MakeDirAt(const stringEx& name, bool recursive) const {
    stringEx p(name);
    ResolvePath(p);
    MakeDir(p, recursive);
}

stringEx CDir::GetPwd() {
    return WorkingDirPath();
}

// The working directory belongs to the whole process, so this changes how relative paths resolve
// in every thread. An empty m_path makes chdir fail with ENOENT and ends in dirExp 13.
void CDir::SetPwd() const {
    if (::chdir(m_path.CStr()) == 0) return;
    const int err = errno;
    static const ErrnoPhrase phrases[] = {
        {ENOENT, "path does not exists"},
        {EACCES, "permission denied"},
        {ENOTDIR, "a component of the pathname is not a directory"},
        {ENAMETOOLONG, "path is too long"},
        {ELOOP, "a loop exists in symbolic links "},
    };
    const char* text = PhraseFor(err, phrases);
    ErrMsg("CDir::SetPwd - failed set current working dir")
        .Add("dir to set", m_path)
        .AddSysError(err, text)
        .Throw<dirExp>(13);
}

} // namespace Zorv
