// Directory services of the search command until the library's directory layer is in place.
#include "dir_seam.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vn::dirseam {
namespace {

void Normalize(std::string& p) {
    for (char& c : p)
        if (c == '\\') c = '/';
    while (p.size() >= 2 && p[p.size() - 1] == '/' && p[p.size() - 2] == '/')
        p.pop_back();
}

std::string GetPwd() {
    std::string buf(4096, '\0');
    for (;;) {
        if (getcwd(buf.data(), buf.size())) {
            buf.resize(std::strlen(buf.c_str()));
            break;
        }
        if (errno != ERANGE || buf.size() > (1u << 16))
            throw LibError{
                "CDir::GetPwd - failed getting current working dir\n  error code = " + std::to_string(errno) +
                "\n  error desc = unexpect system error: " + std::strerror(errno)};
        buf.resize(buf.size() * 2);
    }
    Normalize(buf);
    if (buf.empty() || buf.back() != '/') buf += '/';
    return buf;
}

std::vector<std::pair<size_t, std::string>> Components(const std::string& p) {
    std::vector<std::pair<size_t, std::string>> parts;
    size_t start = 0;
    for (;;) {
        size_t slash = p.find('/', start);
        if (slash == std::string::npos) {
            parts.emplace_back(start, p.substr(start));
            return parts;
        }
        parts.emplace_back(start, p.substr(start, slash - start));
        start = slash + 1;
    }
}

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
    while ((r = stat(full.c_str(), &st)) != 0 && errno == EINTR) {
    }
    if (r != 0) return false;
    isDir = S_ISDIR(st.st_mode);
    return true;
}

struct ReadFailure {
    std::string message;
};

// One pass over a directory: its matching files first, then each subdirectory in stream order.
void ListDir(const std::string& dir, std::vector<std::string>& out, const std::string& pattern,
             bool recursive, bool skipFailing, bool top) {
    DIR* d = opendir(dir.c_str());
    if (!d) return; // unreadable or vanished: yields nothing
    std::vector<std::string> subdirs;
    std::string full;
    for (;;) {
        errno = 0;
        struct dirent* e = readdir(d);
        if (!e) {
            int err = errno;
            closedir(d);
            if (err == 0) break;
            ReadFailure f{
                "PosixReadDir - error enum entries in the directory\n  error code = " + std::to_string(err) +
                "\n  error desc = unexpect system error: " + std::strerror(err)};
            if (!top && skipFailing) return;
            throw f;
        }
        const char* name = e->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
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
    for (const std::string& sub : subdirs)
        ListDir(sub, out, pattern, true, skipFailing, false);
}

} // namespace

bool WildcardMatch(const char* text, const char* pattern) {
    if (!*text) return false;
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*text) {
        if (*pattern == '*') {
            star = pattern++;
            resume = text;
        } else if (*pattern && (*pattern == '?' || *pattern == *text)) {
            ++pattern;
            ++text;
        } else if (star) {
            pattern = star + 1;
            text = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*')
        ++pattern;
    return *pattern == 0;
}

bool IsDirExist(const std::string& path) {
    if (path.empty()) return false;
    std::string p = path;
    Normalize(p);
    struct stat st;
    int r;
    while ((r = stat(p.c_str(), &st)) != 0 && errno == EINTR) {
    }
    return r == 0 && S_ISDIR(st.st_mode);
}

void ConvToFullPath(std::string& path) {
    if (path.empty()) throw LibError{"CDir::ConvToFullPath - nothing to convert"};
    Normalize(path);
    if (path[0] != '/') {
        if (path.compare(0, 2, "./") == 0)
            path = GetPwd() + path.substr(2);
        else if (path.compare(0, 2, "~/") == 0) {
            const char* home = std::getenv("HOME");
            std::string h = home && *home ? home : "/";
            Normalize(h);
            if (h.back() != '/') h += '/';
            path = h + path.substr(2);
        } else
            path = GetPwd() + path;
    }
    const bool trailing = path.back() == '/';
    std::vector<std::string> stack;
    for (auto& [pos, part] : Components(path)) {
        (void)pos;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!stack.empty()) stack.pop_back();
            continue;
        }
        stack.push_back(part);
    }
    std::string rebuilt;
    for (const auto& s : stack) {
        rebuilt += '/';
        rebuilt += s;
    }
    if (trailing || rebuilt.empty()) rebuilt += '/';
    path = rebuilt;
}

void GetPathDir(std::string& path) {
    if (path.empty()) throw LibError{"CDir::GetPathDir - nothing to match"};
    Normalize(path);
    if (path.back() != '/' && !IsDirExist(path)) {
        size_t slash = path.rfind('/');
        if (slash == std::string::npos)
            path = ".";
        else
            path.resize(slash + 1);
    }
    Normalize(path);
    if (path.back() != '/') path += '/';
}

void GetPathFilename(std::string& path) {
    if (path.empty()) throw LibError{"CDir::GetPathFilename - nothing to match"};
    Normalize(path);
    if (path.back() == '/' || IsDirExist(path)) {
        path.clear();
        return;
    }
    size_t slash = path.rfind('/');
    if (slash != std::string::npos) path.erase(0, slash + 1);
}

std::string OpenDir(const std::string& path) {
    if (path.empty()) throw LibError{"CDir::Open - nothing to open"};
    std::string full = path;
    ConvToFullPath(full);
    if (full.back() != '/') full += '/';
    if (!IsDirExist(full))
        throw LibError{"CDir::Open - error open dir, not exist\n  dir to open         = " + full +
                       "\n  current working dir = " + GetPwd() + "\n"};
    return full;
}

std::string GetCommonPath(const std::string& a, const std::string& b) {
    std::string fb = b;
    ConvToFullPath(fb);
    auto ca = Components(a);
    auto cb = Components(fb);
    const size_t n = ca.size() < cb.size() ? ca.size() : cb.size();
    for (size_t i = 0; i < n; ++i)
        if (ca[i].second != cb[i].second) return ca[i].first < a.size() ? a.substr(0, ca[i].first) : a;
    return ca.size() <= cb.size() ? a : fb;
}

std::string OpenCommonDir(const std::string& a, const std::string& b) {
    return OpenDir(GetCommonPath(a, b));
}

void ConvToRelativePath(const std::string& base, std::string& path) {
    if (path.empty()) return;
    {
        std::string n = path;
        Normalize(n);
        if (n[0] != '/') return;
    }
    ConvToFullPath(path);
    if (path.compare(0, base.size(), base) == 0) {
        path.erase(0, base.size());
        return;
    }
    const std::string common = GetCommonPath(base, path);
    const size_t cut = common.size() < base.size() ? common.size() : base.size();
    const std::string rest = base.substr(cut);
    size_t parts = 1;
    for (char c : rest)
        parts += c == '/';
    std::string result;
    for (size_t i = 1; i < parts; ++i)
        result += "../";
    if (common.size() < path.size()) result += path.substr(common.size());
    path = result;
}

void GetAllFiles(const std::string& dir, std::vector<std::string>& out, std::string& pattern, bool recursive,
                 bool skipFailing) {
    if (pattern.empty()) pattern = "*";
    std::string part = pattern;
    GetPathDir(part);
    if (part != "./") {
        std::string name = pattern;
        GetPathFilename(name);
        std::string sub = part[0] == '/' ? OpenDir(part) : OpenDir(dir + part);
        GetAllFiles(sub, out, name, recursive, skipFailing);
        return;
    }
    try {
        ListDir(dir, out, pattern, recursive, skipFailing, true);
    } catch (const ReadFailure& f) {
        throw LibError{"CDir::GetAllFiles - failed find files\n  base dir = " + dir + "\n@ " + f.message};
    }
}

} // namespace vn::dirseam
