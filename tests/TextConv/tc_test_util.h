// Helpers of the text-conversion tests: building strings from code points, running a
// scenario in a child process (for process-wide state that is settled once, such as the system
// encoding or a loaded library), and asking the platform's tools (iconv(1), python3) for the
// expected bytes.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "error/zrExp.h"
#include "string/stringEx.h"
#include "support/strings.h"

namespace tc {

using Zorv::stringEx;
using Zorv::wstringEx;

inline wstringEx Wide(const std::u32string& u) {
    std::wstring w(u.begin(), u.end());
    return wstringEx(w.data(), w.size());
}
inline std::u32string U32(const wstringEx& w) {
    std::u32string u;
    for (uint64_t i = 0; i < w.Length(); ++i)
        u.push_back(static_cast<char32_t>(w[i]));
    return u;
}

// Code points as UTF-32LE bytes, and back (a cut-off last unit is dropped).
inline std::u32string FromUtf32(const std::string& b) {
    std::u32string u;
    for (size_t i = 0; i + 3 < b.size(); i += 4)
        u.push_back(static_cast<char32_t>(static_cast<unsigned char>(b[i]) |
                                          static_cast<unsigned char>(b[i + 1]) << 8 |
                                          static_cast<unsigned char>(b[i + 2]) << 16 |
                                          static_cast<uint32_t>(static_cast<unsigned char>(b[i + 3])) << 24));
    return u;
}
inline std::string ToUtf32(const std::u32string& u) {
    std::string b;
    for (char32_t c : u)
        for (int k = 0; k < 4; ++k)
            b += static_cast<char>((c >> (8 * k)) & 0xFF);
    return b;
}

// Runs fn in a forked child and returns its exit code (fn's result), or -1000 - signal when it died.
inline int RunIsolated(const std::function<int()>& fn) {
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int rc = 99;
        try {
            rc = fn();
        } catch (...) {
            rc = 98;
        }
        std::fflush(nullptr);
        _exit(rc);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return -1000 - WTERMSIG(status);
}

// Output of a shell command (stdout only), or nullopt-like "failed" flag.
inline bool Capture(const std::string& cmd, std::string& out) {
    out.clear();
    FILE* f = popen(cmd.c_str(), "r");
    if (!f) return false;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    return pclose(f) == 0;
}

inline bool HaveTool(const char* name) {
    std::string out;
    return Capture(std::string("command -v ") + name + " >/dev/null 2>&1 && echo yes", out) && out == "yes\n";
}

inline std::string Hex(const std::string& b) {
    static const char* d = "0123456789abcdef";
    std::string h;
    for (unsigned char c : b) {
        h += d[c >> 4];
        h += d[c & 15];
    }
    return h;
}

inline std::string Unhex(const std::string& h) {
    std::string b;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        b += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
    return b;
}

// Python's codecs as an oracle: the bytes of code points in a codec, and the code points of bytes.
// False when python3 fails (an unknown codec, or bytes the codec rejects).
inline bool PyEncode(const std::u32string& text, const std::string& codec, std::string& bytes) {
    std::string cps;
    for (char32_t c : text)
        cps += std::to_string(static_cast<unsigned long>(c)) + ",";
    std::string hex;
    if (!Capture("python3 -c \"import sys; sys.stdout.write(''.join(map(chr,[" + cps + "])).encode('" +
                     codec + "').hex())\" 2>/dev/null",
                 hex))
        return false;
    bytes = Unhex(hex);
    return true;
}

inline bool PyDecode(const std::string& bytes, const std::string& codec, std::u32string& text) {
    std::string out;
    if (!Capture("python3 -c \"import sys; sys.stdout.write(' '.join(str(ord(c)) for c in bytes.fromhex('" +
                     Hex(bytes) + "').decode('" + codec + "')))\" 2>/dev/null",
                 out))
        return false;
    text.clear();
    size_t i = 0;
    while (i < out.size()) {
        size_t j = out.find(' ', i);
        if (j == std::string::npos) j = out.size();
        text.push_back(static_cast<char32_t>(std::stoul(out.substr(i, j - i))));
        i = j + 1;
    }
    return true;
}

// Python's tables of the ISO-8859 parts listed ("1,2,15"): for each part its number and, for every
// byte, the code point it decodes to, or -1 where the part leaves the byte undefined.
inline bool PyIso8859Tables(const std::string& parts,
                            std::vector<std::pair<int, std::vector<long>>>& tables) {
    std::string table;
    if (!Capture("python3 -c \"\n"
                 "for n in [" +
                     parts +
                     "]:\n"
                     "  row=[]\n"
                     "  for b in range(256):\n"
                     "    try: row.append(ord(bytes([b]).decode('iso8859-%d' % n)))\n"
                     "    except UnicodeDecodeError: row.append(-1)\n"
                     "  print(n, ' '.join(map(str,row)))\n\"",
                 table))
        return false;
    tables.clear();
    std::istringstream lines(table);
    int n;
    while (lines >> n) {
        std::vector<long> row(256);
        for (long& v : row)
            lines >> v;
        tables.emplace_back(n, std::move(row));
    }
    return true;
}

// Two threads converting with one converter at once, both ways, 500 times each: every result must
// be right, since the converter serves one call at a time.
template <class Conv> void ExpectOneCallAtATime(Conv& conv, const std::u32string& text) {
    const std::string encoded = ZorvTest::ToStd(conv.WCtoMB(Wide(text)));
    int bad[2] = {0, 0};
    std::vector<std::thread> ts;
    for (int t = 0; t < 2; ++t)
        ts.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                if (U32(conv.MBtoWC(ZorvTest::ToEx(encoded))) != text) ++bad[t];
                if (ZorvTest::ToStd(conv.WCtoMB(Wide(text))) != encoded) ++bad[t];
            }
        });
    for (auto& t : ts)
        t.join();
    EXPECT_EQ(0, bad[0]);
    EXPECT_EQ(0, bad[1]);
}

// A temporary file holding bytes; removed with the object.
class TempFile {
public:
    explicit TempFile(const std::string& bytes) {
        char name[] = "/tmp/tc_testXXXXXX";
        int fd = mkstemp(name);
        path = name;
        if (fd >= 0) {
            if (!bytes.empty() && write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
                path.clear();
            close(fd);
        }
    }
    ~TempFile() {
        if (!path.empty()) unlink(path.c_str());
    }
    std::string path;
};

} // namespace tc
