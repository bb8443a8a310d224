// Helpers of the directory tests: a scratch directory removed at the end, guards that restore the
// working directory and environment variables, a runner for oracle commands, and catching a
// dirExp's code and message.
#pragma once

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "dir/cdir.h"
#include "error/zrExp.h"

namespace dirtest {

inline std::string S(const Zorv::stringEx& s) {
    return std::string(s.CStr(), s.Length());
}
inline Zorv::stringEx X(const std::string& s) {
    return Zorv::stringEx(s.data(), s.size());
}

// A fresh directory under /tmp (its real path, ending without "/"), removed with everything in it.
class ScratchDir {
public:
    ScratchDir() {
        char templ[] = "/tmp/zorv_dir_XXXXXX";
        const char* made = ::mkdtemp(templ);
        if (!made) std::abort();
        char* real = ::realpath(made, nullptr);
        m_path = real;
        std::free(real);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    ~ScratchDir() {
        // Give back any permission a test took away so that everything can go.
        ::nftw(
            m_path.c_str(),
            [](const char* p, const struct stat* st, int type, struct FTW*) {
                if (type == FTW_D || type == FTW_DNR) ::chmod(p, (st->st_mode & 07777) | 0700);
                return 0;
            },
            16, FTW_PHYS);
        ::nftw(
            m_path.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); },
            16, FTW_DEPTH | FTW_PHYS);
    }
    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

inline void MakeDirs(const std::string& path) {
    std::string cmd = "mkdir -p '" + path + "'";
    if (std::system(cmd.c_str()) != 0) std::abort();
}

inline void WriteText(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

inline std::optional<std::string> ReadText(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    std::fclose(f);
    return out;
}

// Runs a shell command and returns its standard output with one final line feed removed.
inline std::string RunShell(const std::string& cmd) {
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) std::abort();
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    ::pclose(p);
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

inline std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

// Restores the working directory at the end of a scope.
class CwdGuard {
public:
    CwdGuard() : m_fd(::open(".", O_RDONLY | O_DIRECTORY)) {}
    CwdGuard(const CwdGuard&) = delete;
    CwdGuard& operator=(const CwdGuard&) = delete;
    ~CwdGuard() {
        if (m_fd >= 0) {
            [[maybe_unused]] int rc = ::fchdir(m_fd);
            ::close(m_fd);
        }
    }

private:
    int m_fd;
};

// Sets (or with null, unsets) an environment variable for a scope.
class EnvGuard {
public:
    EnvGuard(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;
    ~EnvGuard() {
        if (m_old)
            ::setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

struct Caught {
    bool raised = false;
    int code = 0;
    std::string message;
};

// Runs f and reports the exception of class E it raised, if any.
template <class E, class F> Caught CatchExp(F&& f) {
    Caught c;
    try {
        f();
    } catch (const E& e) {
        c.raised = true;
        c.code = e.GetCode();
        c.message = S(e.GetMessage());
    }
    return c;
}

} // namespace dirtest
