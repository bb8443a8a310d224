// Helpers for the file-layer tests: a private temporary directory, whole-file access through the
// C library (an oracle independent of the code under test), and the text and check of a raised
// exception.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "error/zrExp.h"
#include "string/stringEx.h"
#include "support/temp_dir.h"

namespace FileTest {

inline std::string Str(const Zorv::stringEx& s) {
    return std::string(s.CStr(), s.Length());
}
inline std::string Msg(const Zorv::zrExp& e) {
    return Str(e.GetMessage());
}

using TempDir = ZorvTest::ScopedTempDir;

inline void WriteFile(const std::string& path, const std::string& content) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    ::close(fd);
}

inline std::string ReadFile(const std::string& path) {
    std::string out;
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return "<missing>";
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return out;
}

inline Zorv::stringEx S(const std::string& s) {
    return Zorv::stringEx(s.data(), s.size());
}

// Expects op to raise sysfileExp with code and exactly message.
inline void ExpectFailure(const std::function<void()>& op, int32_t code, const std::string& message) {
    try {
        op();
        ADD_FAILURE() << "no failure, expected: " << message;
    } catch (const Zorv::sysfileExp& e) {
        EXPECT_EQ(e.GetCode(), code) << message;
        EXPECT_EQ(Msg(e), message);
    }
}

} // namespace FileTest
