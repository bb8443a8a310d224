// The directory listing of the search command until the library's listing is in place.
#include "dir_seam.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <set>
#include <sys/stat.h>

#include "dir/cdir.h"
#include "error/zrExp.h"

namespace vn::dirseam {
namespace {

// The result says whether the entry counts at all, and isDir is set only when it is true. The type
// from the directory stream settles most cases without a status call.
bool IsDirEntry(const std::string& full, unsigned char type, bool& isDir) {
    if (type == DT_DIR) {
        isDir = true;
        return true;
    }
    if (type != DT_UNKNOWN && type != DT_LNK) {
        isDir = false;
        return true;
    }
    // Links count as what they point to; an entry whose status cannot be read is skipped.
    struct stat st;
    int r;
    // A status call interrupted by a signal is repeated, so the entry is not dropped for it.
    while ((r = stat(full.c_str(), &st)) != 0 && errno == EINTR) {
    }
    if (r != 0) return false;
    isDir = S_ISDIR(st.st_mode);
    return true;
}

// Carries the text of a failed read up through the recursion to GetAllFiles, which adds the base
// directory and throws it on as a dirExp.
struct ReadFailure {
    std::string message;
};

// Directories already listed, by device and inode: a link back to an ancestor is not entered again.
using Visited = std::set<std::pair<dev_t, ino_t>>;

// One pass over a directory: its matching files first, then each subdirectory in stream order.
void ListDir(const std::string& dir, std::vector<std::string>& out, const std::string& pattern,
             bool recursive, bool skipFailing, bool top, Visited& visited) {
    DIR* d = opendir(dir.c_str());
    if (!d) return; // unreadable or vanished: yields nothing
    struct stat self;
    // The open descriptor is asked, so a link gives the identity of its target: with /x/a/loop
    // pointing to /x, the insert finds /x present and the walk turns back. A directory whose
    // status fails is listed without being recorded.
    if (fstat(dirfd(d), &self) == 0 && !visited.insert({self.st_dev, self.st_ino}).second) {
        closedir(d);
        return;
    }
    std::vector<std::string> subdirs;
    std::string full;
    for (;;) {
        // readdir returns null both at the end and on failure; only an errno cleared beforehand
        // tells them apart.
        errno = 0;
        struct dirent* e = readdir(d);
        if (!e) {
            // Saved first, as closedir may change errno.
            int err = errno;
            closedir(d);
            if (err == 0) break;
            ReadFailure f{
                "PosixReadDir - error enum entries in the directory\n  error code = " + std::to_string(err) +
                "\n  error desc = unexpect system error: " + std::strerror(err)};
            // Files already appended stay in out, but the subdirectories collected so far are not
            // entered. A failure in the top directory is thrown even with skipFailing.
            if (!top && skipFailing) return;
            throw f;
        }
        const char* name = e->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        // Joined without a separator, so dir must end in a slash; the recursion keeps this by
        // adding one to each subdirectory.
        full.assign(dir);
        full += name;
        bool isDir;
        if (!IsDirEntry(full, e->d_type, isDir)) continue;
        if (isDir) {
            if (recursive) subdirs.push_back(full + '/');
        } else if (WildcardMatch(name, pattern.c_str())) {
            out.push_back(full);
        }
    }
    // Entered only after this directory's stream is closed, so deep trees do not pile up open
    // descriptors.
    for (const std::string& sub : subdirs)
        ListDir(sub, out, pattern, true, skipFailing, false, visited);
}

} // namespace

bool WildcardMatch(const char* text, const char* pattern) {
    return Zorv::stringEx::WrapLiteral(text).WildcardMatch(Zorv::stringEx::WrapLiteral(pattern), 0, '?', '*',
                                                           false);
}

void GetAllFiles(const Zorv::stringEx& dir, std::vector<std::string>& out, Zorv::stringEx& pattern,
                 bool recursive, bool skipFailing) {
    using Zorv::CDir;
    using Zorv::stringEx;
    // The caller's own pattern is changed here.
    if (pattern.IsEmpty()) pattern = stringEx("*");
    stringEx part = stringEx::SubCopy(pattern);
    CDir::GetPathDir(part);
    // A pattern with a directory part moves that part into the directory and starts again with the
    // file name alone.
    if (!(part == "./")) {
        stringEx name = stringEx::SubCopy(pattern);
        CDir::GetPathFilename(name);
        CDir sub;
        if (CDir::IsAbsolutePath(part))
            sub.Open(part, false, false);
        else {
            CDir self;
            self.Open(dir, false, true);
            sub = CDir(self, part, false);
        }
        GetAllFiles(sub.GetPath(), out, name, recursive, skipFailing);
        return;
    }
    const std::string d(dir.CStr(), dir.Length());
    try {
        Visited visited;
        ListDir(d, out, std::string(pattern.CStr(), pattern.Length()), recursive, skipFailing, true, visited);
    } catch (const ReadFailure& f) {
        const std::string m = "CDir::GetAllFiles - failed find files\n  base dir = " + d + "\n@ " + f.message;
        throw Zorv::dirExp(stringEx(m.data(), m.size()), 19);
    }
}

} // namespace vn::dirseam
