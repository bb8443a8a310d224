// Path algebra of CDir: normalisation, full and relative paths, the common directory and the parts
// of a path. The text work of full paths is misc/full_path.h; the part functions test directories.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
// clang-format on

#include "dir/cdir.h"
#include "error/zrExp.h"
#include "misc/full_path.h"

namespace Zorv {

namespace {

// The separator, borrowed from a literal.
const stringEx kSeparator = stringEx::WrapLiteral("/");

bool EndsWithSlash(const stringEx& s) noexcept {
    return s.Length() != 0 && s[s.Length() - 1] == '/';
}

void AppendSlashUnlessPresent(stringEx& s) {
    if (!EndsWithSlash(s)) s.PushBack('/');
}

// Components of a path split at every "/" (empty ones included), as (start, length) pairs.
struct Component {
    uint64_t start;
    uint64_t length;
};

// An empty part counts too: "/a/" gives (0,0), (1,1) and (3,0), and an empty string gives the
// single part (0,0).
std::vector<Component> SplitComponents(const stringEx& p) {
    std::vector<Component> out;
    const char* d = p.CStr();
    const uint64_t n = p.Length();
    uint64_t start = 0;
    // Runs one step past the last character so that the final part is closed as well; i == n is
    // tested first, which keeps d[n] from being taken for a separator.
    for (uint64_t i = 0; i <= n; ++i) {
        if (i == n || d[i] == '/') {
            out.push_back({start, i - start});
            start = i + 1;
        }
    }
    return out;
}

} // namespace

stringEx CDir::GetSeparator() {
    return kSeparator;
}

// Compares characters, not path parts: "/ab/c" starts with "/a". Pass b with its closing "/" to
// match whole folders.
bool CDir::PathStartsWith(const stringEx& a, const stringEx& b) noexcept {
    return a.Length() >= b.Length() && a.CompareRange(0, b.Length(), b) == 0;
}

stringEx CDir::NormalizePath(const stringEx& path) {
    stringEx p(path);
    NormalizePathInPlace(p);
    return p;
}

stringEx CDir::NormalizeDirPath(const stringEx& path) {
    stringEx p(path);
    NormalizePathInPlace(p);
    // An empty path stays empty; with a "/" added it would name the root.
    if (p.Length() != 0) AppendSlashUnlessPresent(p);
    return p;
}

void CDir::StripTrailingSlash(stringEx& path) {
    NormalizePathInPlace(path);
    if (EndsWithSlash(path)) path.AssignSub(path, 0, path.Length() - 1);
}

// An empty path is neither relative nor absolute, and a leading backslash counts as a root just as
// "/" does.
bool CDir::IsRelativePath(const stringEx& path) noexcept {
    return path.Length() != 0 && path[0] != '/' && path[0] != '\\';
}

bool CDir::IsAbsolutePath(const stringEx& path) noexcept {
    return path.Length() != 0 && (path[0] == '/' || path[0] == '\\');
}

stringEx CDir::GetHomeDirOrRoot() {
    return HomeDirOrRootPath();
}

void CDir::ConvToFullPath(stringEx& path) {
    MakeFullPath(path);
}

// Only b is made full; a is compared as it stands, so it has to be in full form already. For
// "/a/b/" and "/a/c/x" the parts differ at index 2, which starts at offset 3 of a, and the result
// is "/a/".
stringEx CDir::GetCommonPath(const stringEx& a, const stringEx& b) {
    stringEx fb(b);
    ConvToFullPath(fb);
    const std::vector<Component> ca = SplitComponents(a);
    const std::vector<Component> cb = SplitComponents(fb);
    const size_t count = ca.size() < cb.size() ? ca.size() : cb.size();
    for (size_t i = 0; i < count; ++i) {
        if (a.CompareRange(ca[i].start, ca[i].length, fb, cb[i].start, cb[i].length) != 0)
            return ca[i].start < a.Length() ? stringEx::SubCopy(a, 0, ca[i].start) : a;
    }
    // Every compared part matched, so the path with fewer parts is the common one.
    return ca.size() <= cb.size() ? a : fb;
}

// Base "/a/b/" and path "/a/c/x" share "/a/"; the rest of base, "b/", holds one "/", so the result
// is "../" followed by "c/x". An empty or relative path is left untouched.
void CDir::ConvToRelativePath(const stringEx& base, stringEx& path) {
    if (path.Length() == 0 || IsRelativePath(path)) return;
    ConvToFullPath(path);
    // A path below base just loses that prefix; a path equal to base becomes empty.
    if (PathStartsWith(path, base)) {
        path.AssignSub(path, base.Length());
        return;
    }
    const stringEx common = GetCommonPath(base, path);
    const uint64_t cut = common.Length() < base.Length() ? common.Length() : base.Length();
    uint64_t ups = 0; // "/"-separated parts of the rest of base, less one
    for (uint64_t i = cut; i < base.Length(); ++i)
        if (base[i] == '/') ++ups;
    stringEx result;
    for (uint64_t i = 0; i < ups; ++i)
        result.Append("../", 3);
    if (common.Length() < path.Length()) result.Append(path, common.Length());
    path = std::move(result);
}

// The result depends on the disk: an existing directory is kept whole even without a closing "/",
// while for anything else the last part is cut off, so "/a/b.txt" becomes "/a/". An empty path
// raises dirExp code 2.
void CDir::GetPathDir(stringEx& path) {
    if (path.Length() == 0) throw dirExp(stringEx::WrapLiteral("CDir::GetPathDir - nothing to match"), 2);
    NormalizePathInPlace(path);
    if (!EndsWithSlash(path) && !IsDirExist(path)) {
        const uint64_t slash = path.RFindChar('/');
        if (slash == npos)
            path = stringEx::WrapLiteral(".");
        else
            path.AssignSub(path, 0, slash + 1);
        NormalizePathInPlace(path);
    }
    AppendSlashUnlessPresent(path);
}

void CDir::GetPathFilename(stringEx& path) {
    if (path.Length() == 0)
        throw dirExp(stringEx::WrapLiteral("CDir::GetPathFilename - nothing to match"), 2);
    NormalizePathInPlace(path);
    // A directory has no file name, whether the text shows it by a closing "/" or only the disk
    // does.
    if (EndsWithSlash(path) || IsDirExist(path)) {
        path = EmptyString;
        return;
    }
    const uint64_t slash = path.RFindChar('/');
    if (slash != npos) path.AssignSub(path, slash + 1);
}

// Cuts at the last dot: "a.tar.gz" gives "a.tar" and ".profile" an empty title. GetPathFilename
// raises on an empty path, here and in GetPathFileExt.
void CDir::GetPathFileTitle(stringEx& path) {
    GetPathFilename(path);
    const uint64_t dot = path.RFindChar('.');
    if (dot != npos) path.AssignSub(path, 0, dot);
}

void CDir::GetPathFileExt(stringEx& path) {
    GetPathFilename(path);
    const uint64_t dot = path.RFindChar('.');
    if (dot == npos)
        path = EmptyString;
    else
        path.AssignSub(path, dot + 1);
}

void CDir::RemovePathFileExt(stringEx& path) {
    NormalizePathInPlace(path);
    if (EndsWithSlash(path) || IsDirExist(path)) {
        if (path.Length() != 0) AppendSlashUnlessPresent(path);
        return;
    }
    const uint64_t dot = path.RFindChar('.');
    // A dot with a "/" behind it belongs to a folder name: "/a.b/c" stays as it is.
    if (dot == npos || path.FindChar('/', dot) != npos) return;
    path.AssignSub(path, 0, dot);
}

bool CDir::HasFileExtension(const stringEx& path) {
    // GetPathFilename rewrites its argument, so it gets a copy. "a." does not count as having an
    // extension, ".profile" does.
    stringEx name(path);
    GetPathFilename(name);
    return name.Length() != 0 && name.FindChar('.') != npos && name[name.Length() - 1] != '.';
}

} // namespace Zorv
