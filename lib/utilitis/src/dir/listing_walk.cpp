// CDir listing: the step-wise enumerators and the walks behind the whole listings.
//
// Speed without a change of result: an entry's type comes from the directory entry itself where the
// file system records it; only symbolic links and entries of unknown type are asked for their status
// (following the link, as a status of the full path would). The name is selected before anything
// else is done for an entry, and a walk reads each directory's stream once, taking files and
// subdirectories in the same pass. Every walk enters each directory (device, inode) at most once, so
// links to an ancestor cannot make it repeat or run away.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
// clang-format on

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "dir/cdir.h"
#include "dir/listing_impl.h"
#include "error/errmsg.h"
#include "error/throw_spec.h"
#include "error/zrExp.h"

namespace Zorv {

namespace detail::dir {

bool IsDotEntry(const char* name) noexcept {
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

bool IsSearchable(DIR* stream) noexcept {
    // Looking up "." needs search permission on the directory, as every status of an entry does.
    struct stat64 st;
    for (;;) {
        if (::fstatat64(::dirfd(stream), ".", &st, 0) == 0) return true;
        if (errno != EINTR) return false;
    }
}

EntryKind ClassifyEntry(DIR* stream, uint64_t dirLength, const struct dirent64* entry,
                        bool searchable) noexcept {
    // Statuses are asked relative to the directory's descriptor, so a path longer than the system
    // takes whole is classified like any other.
    (void)dirLength;
    switch (entry->d_type) {
    case DT_DIR:
        return searchable ? EntryKind::Dir : EntryKind::Skip;
    case DT_REG:
        return searchable ? EntryKind::Regular : EntryKind::Skip;
    case DT_FIFO:
    case DT_CHR:
    case DT_BLK:
    case DT_SOCK:
        return searchable ? EntryKind::Special : EntryKind::Skip;
    default:
        break;
    }
    struct stat64 st;
    for (;;) {
        if (::fstatat64(::dirfd(stream), entry->d_name, &st, 0) == 0) {
            if (S_ISDIR(st.st_mode)) return EntryKind::Dir;
            return S_ISREG(st.st_mode) ? EntryKind::Regular : EntryKind::Special;
        }
        if (errno != EINTR) return EntryKind::Skip;
    }
}

stringEx JoinPath(const stringEx& dir, const char* name, uint64_t length, bool slash) {
    stringEx path;
    path.ReserveLength(dir.Length() + length + (slash ? 1 : 0));
    path.Append(dir).Append(name, length);
    if (slash) path.PushBack('/');
    return path;
}

[[noreturn]] void RaiseNotExist(const stringEx& full) {
    ErrMsg m("CDir::Open - error open dir, not exist");
    m.Add("dir to open", full).Add("current working dir", CDir::GetPwd());
    stringEx text = m.Str();
    text.PushBack('\n');
    throw dirExp(text, 3);
}

namespace {

// opendir of a path longer than the system takes whole: the longest leading part it takes is opened
// by name, every further component relative to the one before. That part ends in a '/' and, with its
// terminating NUL, fits in PATH_MAX bytes: a path of exactly PATH_MAX characters is one too long.
DIR* OpenLongDir(const stringEx& dir) {
    const char* const p = dir.CStr();
    const uint64_t n = dir.Length();
    // (A path refused for a name longer than the system takes may itself be short.)
    uint64_t cut = n < PATH_MAX - 1 ? n : PATH_MAX - 2;
    while (cut > 0 && p[cut] != '/')
        --cut;
    if (cut == 0) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    const std::string head(p, cut + 1);
    int fd = ::open(head.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    uint64_t at = cut + 1;
    while (fd >= 0 && at < n) {
        uint64_t end = at;
        while (end < n && p[end] != '/')
            ++end;
        if (end > at) {
            const std::string part(p + at, end - at);
            const int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            const int err = errno;
            ::close(fd);
            errno = err;
            fd = next;
        }
        at = end + 1;
    }
    if (fd < 0) return nullptr;
    DIR* stream = ::fdopendir(fd);
    if (!stream) {
        const int err = errno;
        ::close(fd);
        errno = err;
    }
    return stream;
}

} // namespace

DIR* OpenStream(const stringEx& dir, bool vanishedRaises) {
    for (;;) {
        DIR* stream = ::opendir(dir.CStr());
        if (!stream && errno == ENAMETOOLONG) stream = OpenLongDir(dir);
        if (stream) return stream;
        const int err = errno;
        if (err == EINTR) continue;
        // What a status of the path would also refuse counts as a directory that is not there; any
        // other refusal (permission above all) leaves the directory silently empty.
        if (vanishedRaises && (err == ENOENT || err == ENOTDIR || err == ELOOP || err == ENAMETOOLONG))
            RaiseNotExist(dir);
        return nullptr;
    }
}

void SplitPattern(const CDir& self, const stringEx& pattern, stringEx& dirPart, stringEx& namePart) {
    stringEx p = CDir::NormalizePath(pattern);
    bool whole = p.Length() != 0 && p[p.Length() - 1] == '/';
    if (!whole) {
        // A name that is a directory is resolved against the directory being listed.
        if (CDir::IsAbsolutePath(p) || self.GetPath().Length() == 0) {
            whole = CDir::IsDirExist(p);
        } else {
            stringEx resolved(self.GetPath());
            resolved.Append(p);
            whole = CDir::IsDirExist(resolved);
        }
    }
    if (whole) {
        dirPart = p;
        if (dirPart[dirPart.Length() - 1] != '/') dirPart.PushBack('/');
        namePart = EmptyString;
        return;
    }
    const uint64_t slash = p.RFindChar('/');
    if (slash == npos) {
        dirPart = stringEx::WrapLiteral("./");
        namePart = pattern;
        return;
    }
    namePart.AssignSub(p, slash + 1);
    dirPart = std::move(p);
    dirPart.AssignSub(dirPart, 0, slash + 1);
}

CDir OpenPatternDir(const CDir& self, const stringEx& dirPart) {
    if (CDir::IsAbsolutePath(dirPart)) {
        CDir dir;
        dir.Open(dirPart, false, false);
        return dir;
    }
    return CDir(self, dirPart, false);
}

} // namespace detail::dir

using namespace detail::dir;

namespace {

// One step of NextFile / NextSubDir over this directory's stream.
template <class Accept>
bool StepEntries(const stringEx& dir, DirCookie& cookie, stringEx& out, Accept accept) {
    out = EmptyString;
    if (cookie.IsEmpty()) {
        DIR* stream = OpenStream(dir, false);
        if (!stream) return false;
        cookie.Adopt(stream);
    }
    DIR* const stream = cookie.GetStream();
    int searchable = -1;
    for (;;) {
        const struct dirent64* entry = PosixReadDir(stream);
        if (!entry) {
            cookie.Release();
            return false;
        }
        if (searchable < 0 && (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN))
            searchable = IsSearchable(stream) ? 1 : 0;
        const EntryKind kind = ClassifyEntry(stream, dir.Length(), entry, searchable != 0);
        if (kind == EntryKind::Skip || !accept(kind, entry->d_name)) continue;
        out = JoinPath(dir, entry->d_name, std::strlen(entry->d_name), false);
        return true;
    }
}

using DevIno = std::pair<dev_t, ino_t>;

// Marks the directory of an open stream as visited; false when it was visited before.
bool FirstVisit(std::set<DevIno>& visited, DIR* stream) {
    struct stat64 st;
    if (::fstat64(::dirfd(stream), &st) != 0) return true;
    return visited.insert({st.st_dev, st.st_ino}).second;
}

// Closes a stream on the way out of a scope unless it was released explicitly.
class StreamHolder {
public:
    explicit StreamHolder(DIR* stream) noexcept : m_stream(stream) {}
    StreamHolder(const StreamHolder&) = delete;
    StreamHolder& operator=(const StreamHolder&) = delete;
    ~StreamHolder() {
        if (m_stream) ::closedir(m_stream);
    }
    DIR* Get() const noexcept { return m_stream; }
    // Closes now, reporting a failure (dirExp 18).
    void Close() {
        DIR* const s = m_stream;
        m_stream = nullptr;
        CDir::__ReleaseCookie(s);
    }

private:
    DIR* m_stream;
};

[[noreturn]] void RaiseUnreadable(const stringEx& dir, int err) {
    ErrMsg("CDir::GetAllFiles - error open dir").Add("dir", dir).AddSysError(err).Throw<dirExp>(18);
}

// The entry loop of the file walks: one pass over dir's stream (closed at its end) that appends the
// selected files to out and, when recursive, collects the subdirectories to enter; with regularOnly
// special files are no files here. filesSeen counts every file the stream yielded, selected or not,
// also when the stream breaks (dirExp): one that breaks before its first file counts as empty.
// Returns the number of files appended.
uint32 ScanFiles(const stringEx& dir, StreamHolder& stream, NameSelector select, bool recursive,
                 bool includeHidden, bool regularOnly, std::vector<stringEx>& out,
                 std::vector<stringEx>& subdirs, uint64_t& filesSeen) {
    DIR* const raw = stream.Get();
    uint32 count = 0;
    const bool searchable = IsSearchable(raw);
    while (const struct dirent64* entry = PosixReadDir(raw)) {
        if (!searchable) continue;
        const char* name = entry->d_name;
        if (name[0] == '.' && (!includeHidden || IsDotEntry(name))) continue;
        const uint64_t len = std::strlen(name);
        const bool selected = select(name, len);
        if (!selected && !recursive) {
            // Only its type would make it count; a link or unknown type is not asked for.
            if (regularOnly
                    ? entry->d_type == DT_REG
                    : entry->d_type != DT_DIR && entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN)
                ++filesSeen;
            continue;
        }
        const EntryKind kind = ClassifyEntry(raw, dir.Length(), entry, true);
        if (kind == EntryKind::Regular || (kind == EntryKind::Special && !regularOnly)) {
            ++filesSeen;
            if (selected) {
                out.push_back(JoinPath(dir, name, len, false));
                ++count;
            }
        } else if (kind == EntryKind::Dir && recursive) {
            subdirs.push_back(JoinPath(dir, name, len, true));
        }
    }
    stream.Close();
    return count;
}

[[noreturn]] void RaiseSubDirs(const stringEx& base, const dirExp& inner) {
    ErrMsg("CDir::GetAllSubDirs - failed find subdirs")
        .Add("base dir", base)
        .Context(inner)
        .Throw<dirExp>(20);
}

// The walk of CDir::GetAllFiles: this directory's files, then those of each directory below it,
// depth first, as if all directories were collected (CDir::GetAllSubDirs) before any file is listed.
class FileWalk {
public:
    FileWalk(std::vector<stringEx>& out, NameSelector select, const stringEx& top, bool recursive,
             bool includeHidden, bool skipFailing, bool regularOnly)
        : m_out(out), m_select(select), m_top(top), m_recursive(recursive), m_hidden(includeHidden),
          m_skip(skipFailing), m_regularOnly(regularOnly) {}

    // Lists dir (a full path ending in "/"). A failure of the listing proper raises dirExp 19 and
    // sets m_aborted; any other dirExp is a failure of the collection of directories, which the
    // caller drops or wraps as the listing of subdirectories would.
    void Visit(const stringEx& dir, bool isTop) {
        DIR* raw = nullptr;
        if (isTop) {
            try {
                if (dir.Length() == 0) throw dirExp(stringEx::WrapLiteral("CDir::Open - nothing to open"), 2);
                raw = OpenStream(dir, true);
            } catch (const dirExp& e) {
                Abort(e);
            }
        } else {
            raw = OpenStream(dir, true);
            if (!raw && !m_skip) RaiseUnreadable(dir, errno);
        }
        if (!raw) return;
        StreamHolder stream(raw);
        if (m_recursive && !FirstVisit(m_visited, raw)) return;

        // With failures not to be skipped, a directory below the top that cannot be read or entered
        // fails the walk instead of yielding nothing.
        if (!isTop && !m_skip && !IsSearchable(raw)) RaiseUnreadable(dir, EACCES);
        std::vector<stringEx> subdirs;
        uint64_t filesSeen = 0;
        try {
            ScanFiles(dir, stream, m_select, m_recursive, m_hidden, m_regularOnly, m_out, subdirs, filesSeen);
        } catch (const dirExp& e) {
            // The stream broke. A walk that may not skip fails as the collection of directories;
            // otherwise a directory that had yielded no file yet yields nothing, and one that had
            // ends the listing.
            if (m_recursive && !m_skip) RaiseSubDirs(dir, e);
            if (filesSeen != 0) Abort(e);
        }

        for (const stringEx& sub : subdirs) {
            try {
                Visit(sub, false);
            } catch (const dirExp& e) {
                if (m_aborted) throw;
                if (m_skip) continue;
                RaiseSubDirs(dir, e);
            }
        }
    }

private:
    [[noreturn]] void Abort(const dirExp& inner) {
        m_aborted = true;
        ErrMsg("CDir::GetAllFiles - failed find files")
            .Add("base dir", m_top)
            .Context(inner)
            .Throw<dirExp>(19);
    }

    std::vector<stringEx>& m_out;
    const NameSelector m_select;
    const stringEx& m_top;
    const bool m_recursive;
    const bool m_hidden;
    const bool m_skip;
    const bool m_regularOnly;
    bool m_aborted = false;
    std::set<DevIno> m_visited;
};

// The subdirectories of one directory (and the failure that ended its stream, if any), read in one
// pass before any of them is entered, so that one stream is open at a time.
struct SubDirScan {
    std::vector<std::pair<stringEx, bool>> dirs; // full path without the final "/", selected
    std::optional<dirExp> failure;
};

template <class Accept>
SubDirScan ScanSubDirs(const stringEx& dir, StreamHolder& stream, NameSelector select, bool recursive,
                       bool includeHidden, bool includeDots, Accept enterable) {
    SubDirScan scan;
    DIR* const raw = stream.Get();
    try {
        const bool searchable = IsSearchable(raw);
        while (const struct dirent64* entry = PosixReadDir(raw)) {
            if (!searchable) continue;
            const char* name = entry->d_name;
            const bool dots = IsDotEntry(name);
            if (dots ? !includeDots : (name[0] == '.' && !includeHidden)) continue;
            const uint64_t len = std::strlen(name);
            const bool selected = select(name, len);
            if (!selected && !(recursive && enterable(name))) continue;
            if (ClassifyEntry(raw, dir.Length(), entry, true) != EntryKind::Dir) continue;
            scan.dirs.emplace_back(JoinPath(dir, name, len, false), selected);
        }
        stream.Close();
    } catch (const dirExp& e) {
        scan.failure.emplace(e);
    }
    return scan;
}

// The walk of CDir::GetAllSubDirs: each subdirectory in stream order, then what lies below it.
class SubDirWalk {
public:
    SubDirWalk(std::vector<stringEx>& out, NameSelector select, bool recursive, bool includeHidden,
               bool includeDots, bool skipFailing)
        : m_out(out), m_select(select), m_recursive(recursive), m_hidden(includeHidden), m_dots(includeDots),
          m_skip(skipFailing) {}

    // Lists the subdirectories of dir; raises dirExp 20 with dir as base when its stream breaks or a
    // descent fails that may not be skipped.
    void Visit(const stringEx& dir, DIR* raw) {
        if (!raw) return;
        StreamHolder stream(raw);
        if (m_recursive && !FirstVisit(m_visited, raw)) return;
        const SubDirScan scan = ScanSubDirs(dir, stream, m_select, m_recursive, m_hidden, m_dots,
                                            [](const char* name) { return !IsDotEntry(name); });
        try {
            for (const auto& [path, selected] : scan.dirs) {
                if (selected) m_out.push_back(path);
                const char* name = path.CStr() + dir.Length();
                if (!m_recursive || IsDotEntry(name)) continue;
                stringEx sub(path);
                sub.PushBack('/');
                try {
                    Visit(sub, OpenStream(sub, true));
                } catch (const dirExp&) {
                    if (!m_skip) throw;
                }
            }
            if (scan.failure) throw *scan.failure;
        } catch (const dirExp& e) {
            RaiseSubDirs(dir, e);
        }
    }

private:
    std::vector<stringEx>& m_out;
    const NameSelector m_select;
    const bool m_recursive;
    const bool m_hidden;
    const bool m_dots;
    const bool m_skip;
    std::set<DevIno> m_visited;
};

// The walks of the listings by selector (regular expressions): no failure is wrapped, and each
// returns how many entries it and its descents appended.
class SelectWalk {
public:
    SelectWalk(std::vector<stringEx>& out, NameSelector select, bool includeHidden, bool skipFailing)
        : m_out(out), m_select(select), m_hidden(includeHidden), m_skip(skipFailing) {}

    // A directory's selected files, then (recursive) those below each of its subdirectories. A
    // failure among the subdirectories ends this directory's descents when it may be skipped.
    uint32 Files(const stringEx& dir, DIR* raw, bool recursive) {
        if (!raw) return 0;
        StreamHolder stream(raw);
        if (recursive && !FirstVisit(m_visited, raw)) return 0;
        uint32 count = 0;
        uint64_t filesSeen = 0;
        std::vector<stringEx> subdirs;
        std::optional<dirExp> failure;
        try {
            count = ScanFiles(dir, stream, m_select, recursive, m_hidden, false, m_out, subdirs, filesSeen);
        } catch (const dirExp& e) {
            // A directory that had yielded a file fails; one that had not yields no file, and its
            // broken stream then counts as a failure among its subdirectories.
            if (filesSeen != 0) throw;
            failure.emplace(e);
        }
        try {
            for (const stringEx& sub : subdirs)
                count += Files(sub, OpenStream(sub, true), true);
            if (failure) throw *failure;
        } catch (const dirExp&) {
            if (!m_skip) throw;
        }
        return count;
    }

    // A directory's selected subdirectories, each followed (recursive) by what lies below it.
    uint32 SubDirs(const stringEx& dir, DIR* raw, bool recursive, bool includeDots, const stringEx& dotSuffix,
                   const stringEx& dotDotSuffix) {
        if (!raw) return 0;
        StreamHolder stream(raw);
        if (recursive && !FirstVisit(m_visited, raw)) return 0;
        const SubDirScan scan = ScanSubDirs(dir, stream, m_select, recursive, m_hidden, includeDots,
                                            [](const char*) { return true; });
        uint32 count = 0;
        for (const auto& [path, selected] : scan.dirs) {
            if (selected) {
                m_out.push_back(path);
                ++count;
            }
            if (!recursive) continue;
            if (includeDots && (path.EndsWith(dotSuffix) || path.EndsWith(dotDotSuffix))) continue;
            stringEx sub(path);
            sub.PushBack('/');
            try {
                count += SubDirs(sub, OpenStream(sub, true), true, includeDots, dotSuffix, dotDotSuffix);
            } catch (const dirExp&) {
                if (!m_skip) throw;
            }
        }
        if (scan.failure) throw *scan.failure;
        return count;
    }

private:
    std::vector<stringEx>& m_out;
    const NameSelector m_select;
    const bool m_hidden;
    const bool m_skip;
    std::set<DevIno> m_visited;
};

} // namespace

namespace detail::dir {

void WalkFiles(const CDir& dir, std::vector<stringEx>& out, NameSelector select, bool recursive,
               bool includeHidden, bool skipFailing, bool regularOnly) {
    const size_t before = out.size();
    FileWalk walk(out, select, dir.GetPath(), recursive, includeHidden, skipFailing, regularOnly);
    try {
        walk.Visit(dir.GetPath(), true);
    } catch (const dirExp& e) {
        // A failed collection of the directories fails before any file is listed.
        if (e.GetCode() != 19) out.resize(before);
        throw;
    }
}

void WalkSubDirs(const CDir& dir, std::vector<stringEx>& out, NameSelector select, bool recursive,
                 bool includeHidden, bool includeDots, bool skipFailing) {
    SubDirWalk walk(out, select, recursive, includeHidden, includeDots, skipFailing);
    const stringEx& path = dir.GetPath();
    walk.Visit(path, path.Length() == 0 ? nullptr : OpenStream(path, false));
}

uint32 SelectFiles(const CDir& dir, std::vector<stringEx>& out, NameSelector select, bool recursive,
                   bool includeHidden, bool skipFailing) {
    SelectWalk walk(out, select, includeHidden, skipFailing);
    const stringEx& path = dir.GetPath();
    return walk.Files(path, path.Length() == 0 ? nullptr : OpenStream(path, false), recursive);
}

uint32 SelectSubDirs(const CDir& dir, std::vector<stringEx>& out, NameSelector select, bool recursive,
                     bool includeHidden, bool includeDots, bool skipFailing, const stringEx& dotSuffix,
                     const stringEx& dotDotSuffix) {
    SelectWalk walk(out, select, includeHidden, skipFailing);
    const stringEx& path = dir.GetPath();
    return walk.SubDirs(path, path.Length() == 0 ? nullptr : OpenStream(path, false), recursive, includeDots,
                        dotSuffix, dotDotSuffix);
}

} // namespace detail::dir

bool CDir::NextFile(DirCookie& cookie, stringEx& path, bool includeHidden) const {
    return ThrowOnly<dirExp>([&] {
        return StepEntries(m_path, cookie, path, [&](EntryKind kind, const char* name) {
            return kind != EntryKind::Dir && (name[0] != '.' || includeHidden);
        });
    });
}

bool CDir::NextSubDir(DirCookie& cookie, stringEx& path, bool includeHidden, bool includeDots) const {
    return ThrowOnly<dirExp>([&] {
        return StepEntries(m_path, cookie, path, [&](EntryKind kind, const char* name) {
            if (kind != EntryKind::Dir) return false;
            if (IsDotEntry(name)) return includeDots;
            return name[0] != '.' || includeHidden;
        });
    });
}

} // namespace Zorv
