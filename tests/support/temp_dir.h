// ScopedTempDir: a fresh private directory under /tmp for one test, removed with everything in it
// when the object goes. Every test program uses this one helper.
#pragma once

#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace ZorvTest {

class ScopedTempDir {
public:
    // `tag` shows in the name, so that a directory left by a crash tells which program made it.
    explicit ScopedTempDir(const std::string& tag = "zorv") {
        std::string templ = "/tmp/" + tag + "_XXXXXX";
        const char* made = ::mkdtemp(templ.data());
        if (!made) std::abort();
        // The real path, so that tests comparing paths are not misled by a linked /tmp.
        char* real = ::realpath(made, nullptr);
        if (!real) std::abort();
        m_path = real;
        std::free(real);
    }
    ScopedTempDir(const ScopedTempDir&) = delete;
    ScopedTempDir& operator=(const ScopedTempDir&) = delete;
    ~ScopedTempDir() {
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

    // The directory's path, without a final "/".
    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

} // namespace ZorvTest
