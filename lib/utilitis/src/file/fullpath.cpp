// Full-path resolution used when a system file is opened by name.
#include "error/startup.h"
#include "file/fullpath.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "error/errmsg.h"
#include "error/zrExp.h"

namespace Zorv::FileDetail {

namespace {

// Backslashes become "/", and a final run of separators shrinks to one.
std::string NormalizeSeparators(std::string_view in) {
    std::string out(in);
    for (char& c : out)
        if (c == '\\') c = '/';
    // Only the tail is trimmed: "dir///" becomes "dir/" and "//" becomes "/". Doubled separators
    // further in stay, and ConvToFullPath later drops them as empty parts.
    while (out.size() >= 2 && out[out.size() - 1] == '/' && out[out.size() - 2] == '/')
        out.pop_back();
    return out;
}

std::string WithSlash(std::string s) {
    // An empty string becomes "/" too. ConvToFullPath appends the relative part directly, so the
    // separator must already be there.
    if (s.empty() || s.back() != '/') s.push_back('/');
    return s;
}

std::string WorkingDir() {
    std::vector<char> buf(4096);
    for (;;) {
        if (getcwd(buf.data(), buf.size())) return WithSlash(NormalizeSeparators(buf.data()));
        const int e = errno;
        // The buffer doubles from 4096 bytes up to 1 MiB; ERANGE at that size is not retried and
        // goes on to the error report.
        if (e == ERANGE && buf.size() < (size_t(1) << 20)) {
            buf.resize(buf.size() * 2);
            continue;
        }
        const char* desc = nullptr;
        switch (e) {
        case ENOMEM:
            desc = "insufficient memory";
            break;
        case EACCES:
            desc = "permission denied";
            break;
        case EINVAL:
            desc = "invalid argument";
            break;
        case ERANGE:
            desc = "size of buffer is too short";
            break;
        }
        ErrMsg("CDir::GetPwd - failed getting current working dir").AddSysError(e, desc).Throw<dirExp>(12);
    }
}

std::string HomeDirOrRoot() {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return "/";
    return WithSlash(NormalizeSeparators(home));
}

} // namespace

void ConvToFullPath(stringEx& path) {
    if (path.Length() == 0)
        throw dirExp(stringEx::WrapLiteral("CDir::ConvToFullPath - nothing to convert"), 2);
    std::string p = NormalizeSeparators(std::string_view(path.CStr(), path.Length()));
    if (p[0] != '/') {
        // Only a leading "~/" is expanded: "~" alone or "~name/x" is taken as an ordinary name
        // under the working directory.
        if (p.compare(0, 2, "./") == 0)
            p = WorkingDir() + p.substr(2);
        else if (p.compare(0, 2, "~/") == 0)
            p = HomeDirOrRoot() + p.substr(2);
        else
            p = WorkingDir() + p;
    }
    // Noted before the split, which loses it: "/a/b/" keeps its final slash, while "/a/b/." ends
    // as "/a/b".
    const bool trailing = !p.empty() && p.back() == '/';
    // The parts are views into p, so p must stay unchanged until out is built. Resolution is
    // purely textual: no symbolic link is followed and nothing needs to exist.
    std::vector<std::string_view> stack;
    size_t start = 0;
    for (;;) {
        const size_t slash = p.find('/', start);
        const std::string_view part(p.data() + start,
                                    (slash == std::string::npos ? p.size() : slash) - start);
        if (part.empty() || part == ".") {
        } else if (part == "..") {
            // At the root there is nothing to drop, so "/../a" gives "/a".
            if (!stack.empty()) stack.pop_back();
        } else {
            stack.push_back(part);
        }
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    std::string out;
    for (std::string_view part : stack) {
        out.push_back('/');
        out.append(part);
    }
    if (trailing || out.empty()) out.push_back('/');
    path.Assign(out.data(), out.size());
}

} // namespace Zorv::FileDetail
