// Full paths as text (misc/full_path.h).
#include "misc/full_path.h"

#include <unistd.h>

#include <cerrno>

#include "error/errmsg.h"
#include "error/errno_phrase.h"
#include "error/zrExp.h"
#include "misc/environment.h"

namespace Zorv {

namespace {

bool EndsWithSlash(const stringEx& s) noexcept {
    return s.Length() != 0 && s[s.Length() - 1] == '/';
}

// Does the text of p need the component walk at all? A path that begins with "/" and holds no "//",
// "/./", "/../" and does not end in "/." or "/.." is canonical already.
bool IsCanonicalAbsolute(const stringEx& p) noexcept {
    const char* d = p.CStr();
    const uint64_t n = p.Length();
    if (n == 0 || d[0] != '/') return false;
    for (uint64_t i = 0; i < n; ++i) {
        if (d[i] != '/') continue;
        // Reached only when no earlier slash was refused, so "/" and "/a/" are canonical.
        if (i + 1 == n) return true; // final "/"
        const char c1 = d[i + 1];
        if (c1 == '/') return false;
        if (c1 == '.') {
            // Ruling out the end of the text here also makes the read of d[i + 2] on the next line
            // valid. Names that merely begin with dots pass: "/a/.b" and "/a/..b" need no walk.
            if (i + 2 == n || d[i + 2] == '/') return false;
            if (d[i + 2] == '.' && (i + 3 == n || d[i + 3] == '/')) return false;
        }
    }
    return true;
}

} // namespace

// Turns each backslash into "/" and cuts a final run of separators to one, so "a\b//" becomes
// "a/b/". Doubled separators inside the text stay; MakeFullPath's walk removes those.
void NormalizePathInPlace(stringEx& p) {
    const uint64_t n = p.Length();
    if (n == 0) return;
    const char* d = p.CStr();
    uint64_t end = n;
    bool back = false;
    for (uint64_t i = 0; i < n; ++i)
        if (d[i] == '\\') {
            back = true;
            break;
        }
    // The kept length: a final run of separators is cut to its first one.
    while (end >= 2 && (d[end - 1] == '/' || d[end - 1] == '\\') && (d[end - 2] == '/' || d[end - 2] == '\\'))
        --end;
    // Nothing to change: leave before the text is opened for writing.
    if (!back && end == n) return;
    if (end != n) p.AssignSub(p, 0, end);
    if (back) {
        char* w = p.Begin();
        for (uint64_t i = 0; i < end; ++i)
            if (w[i] == '\\') w[i] = '/';
    }
}

// Ends with "/" in every case, which MakeFullPath relies on when it appends the rest of the path
// directly. An unset and an empty HOME both give the root.
stringEx HomeDirOrRootPath() {
    stringEx h = GetEnv(stringEx::WrapLiteral("HOME"));
    if (h.Length() == 0) return stringEx::WrapLiteral("/");
    NormalizePathInPlace(h);
    if (!EndsWithSlash(h)) h.PushBack('/');
    return h;
}

stringEx WorkingDirPath() {
    // pathconf leaves errno alone when there is no limit, so an older value left in it would look
    // like a failure.
    errno = 0;
    long limit = ::pathconf(".", _PC_PATH_MAX);
    if (limit == -1) {
        const int err = errno;
        // -1 without an error means the system sets no limit.
        if (err != 0)
            ErrMsg("CDir::GetPwd - error get the path length of current working dir")
                .Add("system error no", err)
                .Add("system error desc", SysErrorText(err))
                .Throw<dirExp>(12);
        limit = 65536;
    }
    // The limit only sizes the buffer, so it is capped at 65536 to keep a huge one from causing a
    // huge allocation. A longer directory name makes getcwd fail with ERANGE.
    const uint64_t size = limit > 65536 ? 65536 : static_cast<uint64_t>(limit);
    stringEx buf;
    buf.AllocExact(size + 1);
    char* data = buf.ElementAt(0);
    if (!::getcwd(data, size)) {
        // Saved at once, since later calls may overwrite errno.
        const int err = errno;
        static const ErrnoPhrase phrases[] = {
            {ENOMEM, "insufficient memory"},
            {EACCES, "permission denied"},
            {EINVAL, "invalid argument"},
            {ERANGE, "size of buffer is too short"},
        };
        const char* text = PhraseFor(err, phrases);
        ErrMsg("CDir::GetPwd - failed getting current working dir").AddSysError(err, text).Throw<dirExp>(12);
    }
    stringEx pwd(data);
    NormalizePathInPlace(pwd);
    // The root is already "/" and must not become "//".
    if (!EndsWithSlash(pwd)) pwd.PushBack('/');
    return pwd;
}

// Works on the text alone: it neither checks that the path exists nor resolves links, so "x/.."
// vanishes even where x is a link. With the working directory "/w/", "./a/../b" is joined to
// "/w/a/../b" and walked to "/w/b". An empty path raises dirExp.
void MakeFullPath(stringEx& path) {
    if (path.Length() == 0)
        throw dirExp(stringEx::WrapLiteral("CDir::ConvToFullPath - nothing to convert"), 2);
    NormalizePathInPlace(path);
    if (IsCanonicalAbsolute(path)) return;

    stringEx joined;
    const stringEx* src = &path;
    if (path[0] != '/') {
        uint64_t skip = 0;
        if (path.Length() >= 2 && path[0] == '.' && path[1] == '/') {
            joined = WorkingDirPath();
            skip = 2;
        } else if (path.Length() >= 2 && path[0] == '~' && path[1] == '/') {
            joined = HomeDirOrRootPath();
            skip = 2;
        } else {
            // Takes every other relative form, including "..", "." and a bare "~" or "~name/x",
            // where the tilde is an ordinary character.
            joined = WorkingDirPath();
        }
        // The base ends with "/", so the two characters of "./" or "~/" are skipped whole.
        joined.Append(path, skip);
        src = &joined;
    }

    // Walk the components with the output as the stack: ".." cuts back to the previous "/".
    const char* d = src->CStr();
    const uint64_t n = src->Length();
    const bool trailing = d[n - 1] == '/';
    stringEx out;
    // Each kept component brings one slash from the source, so n + 1 leaves room for the final one
    // too.
    out.ReserveLength(n + 1);
    uint64_t start = 0;
    // Runs to n inclusive: the end of the text closes the last component as a slash would.
    for (uint64_t i = 0; i <= n; ++i) {
        if (i != n && d[i] != '/') continue;
        const uint64_t len = i - start;
        const char* c = d + start;
        start = i + 1;
        if (len == 0 || (len == 1 && c[0] == '.')) continue;
        if (len == 2 && c[0] == '.' && c[1] == '.') {
            // The output is empty or has the form "/a/b" with no final slash, so cutting at the
            // last "/" removes exactly one component: for "/a/b/../c", "/a/b" is cut at 2 to "/a",
            // then grows to "/a/c". On empty output ".." does nothing, so "/../a" gives "/a".
            const uint64_t cut = out.Length() == 0 ? npos : out.RFindChar('/');
            if (cut != npos) out.AssignSub(out, 0, cut);
            continue;
        }
        out.PushBack('/').Append(c, len);
    }
    // An empty output means that everything cancelled out, as in "/a/..", and the result is the
    // root.
    if (trailing || out.Length() == 0) out.PushBack('/');
    // Assigned only after the walk, because src may be path itself and d then points into its
    // text.
    path = std::move(out);
}

} // namespace Zorv
