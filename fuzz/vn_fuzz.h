// Shared pieces of the targets that run vn's searcher: a file in memory (reachable by a path and by
// its descriptor), a capture of what a search printed, and the result-line writer over the whole
// input held at once, every match asked for in turn: the output a windowed search must print.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "../tests/search/whole_output.h"
#include "matchers.h"
#include "oracle.h"
#include "out_sink.h"
#include "output_line.h"

namespace vnfuzz {

[[noreturn]] inline void Fail(const std::string& what) {
    fuzzing::OracleFailed("vn", what);
}

// A file in memory, reachable by a path for InputWindow::OpenFile and by its descriptor for OutSink.
class MemFile {
public:
    MemFile() : m_fd(memfd_create("vn_fuzz", 0)) {
        if (m_fd < 0) Fail("memfd_create");
        m_path = "/proc/self/fd/" + std::to_string(m_fd);
    }
    ~MemFile() { close(m_fd); }
    MemFile(const MemFile&) = delete;
    MemFile& operator=(const MemFile&) = delete;
    int Fd() const { return m_fd; }
    const std::string& Path() const { return m_path; }
    void Set(const std::string& bytes) {
        if (ftruncate(m_fd, 0) != 0 || pwrite(m_fd, bytes.data(), bytes.size(), 0) != ssize_t(bytes.size()))
            Fail("writing the input");
    }
    std::string Get() const {
        std::string out;
        char buf[4096];
        ssize_t n;
        for (off_t at = 0; (n = pread(m_fd, buf, sizeof buf, at)) > 0; at += n)
            out.append(buf, size_t(n));
        return out;
    }

private:
    int m_fd;
    std::string m_path;
};

// What one search printed: a sink with a small buffer (flushed many times) into a memory file.
class Capture {
public:
    Capture() : m_sink(m_file.Fd(), 128) {}
    vn::OutSink& Sink() { return m_sink; }
    std::string Text() {
        m_sink.Flush();
        return m_file.Get();
    }

private:
    MemFile m_file;
    vn::OutSink m_sink;
};

inline const std::string kName = "/d/in.txt";

// The output a windowed search must print: the result-line writer over the whole input.
template <class Ch>
std::string Whole(vn::IMatcher<Ch>& m, const vn::OutputFormat& fmt, const std::basic_string<Ch>& text,
                  vn::LineTerm<Ch> term, bool detect) {
    Capture cap;
    vntest::WriteWholeOutput(m, fmt, cap.Sink(), text, term, detect, kName, "in.txt");
    return cap.Text();
}

} // namespace vnfuzz
