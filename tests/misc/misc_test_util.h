// Helpers of the environment and process tests: a scratch directory and guards that restore an environment
// variable or the working directory.
#pragma once

#include <ftw.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "string/stringEx.h"
#include "support/temp_dir.h"

namespace misctest {

inline std::optional<std::string> Env(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

// Sets (or with nullopt removes) a variable for the life of the guard.
class EnvGuard {
public:
    EnvGuard(const char* name, std::optional<std::string> value) : m_name(name), m_old(Env(name)) {
        Set(value);
    }
    ~EnvGuard() { Set(m_old); }
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

private:
    void Set(const std::optional<std::string>& v) {
        if (v)
            ::setenv(m_name.c_str(), v->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }
    std::string m_name;
    std::optional<std::string> m_old;
};

using ScratchDir = ZorvTest::ScopedTempDir;

// Changes the working directory for the life of the guard.
class CwdGuard {
public:
    explicit CwdGuard(const std::string& dir) {
        char* old = ::getcwd(nullptr, 0);
        m_old = old ? old : "/";
        std::free(old);
        if (::chdir(dir.c_str()) != 0) std::abort();
    }
    ~CwdGuard() {
        if (::chdir(m_old.c_str()) != 0) std::abort();
    }
    CwdGuard(const CwdGuard&) = delete;
    CwdGuard& operator=(const CwdGuard&) = delete;

private:
    std::string m_old;
};

} // namespace misctest
