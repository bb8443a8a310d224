// Helpers of the search tests: a scratch directory that removes itself, and running the built vn
// binary through the shell with its standard output, standard error and return code captured.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "out_sink.h"
#include "support/temp_dir.h"

namespace vntest {

inline std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

inline void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << content;
}

// The text with each line feed written as a carriage return and a line feed.
inline std::string CrLf(const std::string& s) {
    std::string r;
    for (char c : s)
        r += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return r;
}

// Single-quotes a word for /bin/sh.
inline std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The shared scratch directory, with writers of files below it.
class TempDir : public ZorvTest::ScopedTempDir {
public:
    TempDir() : ScopedTempDir("vn_test") {}

    // Writes a file below the directory, creating its parent directories.
    void Write(const std::string& name, const std::string& content) const {
        const std::string full = *this / name;
        const size_t slash = full.rfind('/');
        std::system(("mkdir -p " + Quote(full.substr(0, slash))).c_str());
        WriteFile(full, content);
    }
    // Writes the text converted to native 4-byte wide characters (UTF-32LE on this machine).
    void WriteWide(const std::string& name, const std::string& utf8) const {
        Write(name + ".utf8", utf8);
        std::system(("iconv -f UTF-8 -t UTF-32LE " + Quote(*this / (name + ".utf8")) + " > " +
                     Quote(*this / name) + " && rm " + Quote(*this / (name + ".utf8")))
                        .c_str());
    }
};

struct Result {
    std::string out;
    std::string err;
    int code = 0; // exit status: 255 for the return code -1
};

// Runs a shell command whose standard output and error go to the files out and err: its exit
// status (-1000 when it did not exit) and what it wrote.
inline Result RunCommand(const std::string& cmd, const std::string& out, const std::string& err) {
    const int st = std::system(cmd.c_str());
    Result r;
    r.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1000;
    r.out = ReadFile(out);
    r.err = ReadFile(err);
    return r;
}

// Runs `vn <args>` (args already shell-quoted as needed) in directory `cwd`, feeding `input` on
// standard input (an empty one when `input` is null). The environment's locale is pinned to
// C.UTF-8, so that the system encoding (and with it wide text's conversions) is UTF-8.
inline Result RunVn(const std::string& cwd, const std::string& args, const std::string* input = nullptr) {
    TempDir io;
    const std::string in = io / "in", out = io / "out", err = io / "err";
    WriteFile(in, input ? *input : std::string());
    const std::string cmd = "cd " + Quote(cwd) + " && LC_ALL=C.UTF-8 " + VN_BINARY + " " + args + " <" +
                            Quote(in) + " >" + Quote(out) + " 2>" + Quote(err);
    return RunCommand(cmd, out, err);
}

inline Result RunVnStdin(const std::string& cwd, const std::string& args, const std::string& input) {
    return RunVn(cwd, args, &input);
}

// Builds a shared library from C++ source in dir, to be put in front of the system's with
// LD_PRELOAD; gives its path, or "" with the compiler's messages in `log`.
inline std::string BuildPreload(const TempDir& dir, const std::string& name, const char* source,
                                std::string& log) {
    const std::string file = dir / (name + ".cpp"), library = dir / (name + ".so"),
                      messages = dir / (name + ".log");
    WriteFile(file, source);
    const std::string cmd = "c++ -shared -fPIC -O1 -o " + Quote(library) + " " + Quote(file) + " -ldl >" +
                            Quote(messages) + " 2>&1";
    const int st = std::system(cmd.c_str());
    log = ReadFile(messages);
    return WIFEXITED(st) && WEXITSTATUS(st) == 0 ? library : std::string();
}

// Output of a shell command (for the reference tools of the differential tests).
inline std::string Shell(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

// A child process asleep in the open of a FIFO for writing: it wakes only when something opens the
// FIFO for reading, and then makes the file `marker` and writes `text`. Whether it still sleeps tells
// whether the FIFO was opened. At the end it is let through and reaped.
class WaitingFifoWriter {
public:
    WaitingFifoWriter(const std::string& fifo, const std::string& marker, const std::string& text = "hello\n")
        : m_fifo(fifo), m_marker(marker) {
        m_pid = ::fork();
        if (m_pid == 0) {
            ::alarm(60); // never outlives the test for long
            const int fd = ::open(fifo.c_str(), O_WRONLY);
            ::close(::open(marker.c_str(), O_WRONLY | O_CREAT, 0644));
            if (fd >= 0) (void)!::write(fd, text.data(), text.size());
            ::_exit(0);
        }
        // Until it sleeps in the open (the system call it is in, where that can be read; else its
        // state and a while more).
        const std::string proc = "/proc/" + std::to_string(m_pid) + "/";
        for (int i = 0; m_pid > 0 && i < 1000; ++i) {
            const std::string call = ReadFile(proc + "syscall");
            if (call.rfind("257 ", 0) == 0 || call.rfind("2 ", 0) == 0) return;
            const std::string st = ReadFile(proc + "stat");
            const size_t paren = st.rfind(')');
            if (call.empty() && paren != std::string::npos && st.compare(paren, 4, ") S ") == 0) {
                ::usleep(100000);
                return;
            }
            ::usleep(10000);
        }
    }
    ~WaitingFifoWriter() {
        if (m_pid <= 0 || m_reaped) return;
        const int reader = ::open(m_fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ::waitpid(m_pid, nullptr, 0);
        if (reader >= 0) ::close(reader);
    }
    WaitingFifoWriter(const WaitingFifoWriter&) = delete;
    WaitingFifoWriter& operator=(const WaitingFifoWriter&) = delete;

    bool Started() const { return m_pid > 0; }
    // Still asleep in its open, looked at for `ms` milliseconds (one let through needs a moment to
    // make its marker).
    bool StillWaiting(int ms = 300) {
        for (int waited = 0;; waited += 10) {
            if (::access(m_marker.c_str(), F_OK) == 0) return false;
            if (!m_reaped && ::waitpid(m_pid, nullptr, WNOHANG) == m_pid) m_reaped = true;
            if (m_reaped) return false;
            if (waited >= ms) return true;
            ::usleep(10000);
        }
    }

private:
    std::string m_fifo, m_marker;
    pid_t m_pid = -1;
    bool m_reaped = false;
};

// The command's output sink writing into a temporary file, read back whole.
class SinkCapture {
public:
    explicit SinkCapture(size_t bufferSize) : m_file(std::tmpfile()), m_sink(fileno(m_file), bufferSize) {}
    ~SinkCapture() { std::fclose(m_file); }
    SinkCapture(const SinkCapture&) = delete;
    SinkCapture& operator=(const SinkCapture&) = delete;
    vn::OutSink& Sink() { return m_sink; }
    std::string Text() {
        m_sink.Flush();
        std::string out;
        std::rewind(m_file);
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, m_file)) > 0)
            out.append(buf, n);
        return out;
    }

private:
    FILE* m_file;
    vn::OutSink m_sink;
};

} // namespace vntest
