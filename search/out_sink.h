// The command's output channels. Standard output goes through one large buffer written with
// write(2), every failure checked: a reader that went away (EPIPE) stops the run quietly with -1, any
// other failure (a full disk) stops it with an error line and -1, so no run reports success after
// losing output. Before anything goes to standard error the buffer is flushed, so that both streams
// interleave in program order when they share a file (2>&1).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace vn {

// Thrown when standard output cannot take more text. `error` is the errno of the failed write.
struct OutputFailed {
    int error;
};

class OutSink {
public:
    explicit OutSink(int fd = 1, size_t capacity = size_t(1) << 18);
    ~OutSink();
    OutSink(const OutSink&) = delete;
    OutSink& operator=(const OutSink&) = delete;

    void Write(const char* p, size_t n) {
        if (n <= m_cap - m_len) {
            std::memcpy(m_buf + m_len, p, n);
            m_len += n;
        } else {
            WriteSlow(p, n);
        }
    }
    void Write(std::string_view s) { Write(s.data(), s.size()); }
    void Put(char c) {
        if (m_len == m_cap) Flush();
        m_buf[m_len++] = c;
    }
    void AppendUInt(uint64_t v);
    void AppendHex(uint64_t v);

    // Writes out what is buffered; throws OutputFailed on failure.
    void Flush();

private:
    void WriteSlow(const char* p, size_t n);
    void WriteAll(const char* p, size_t n);

    int m_fd;
    char* m_buf;
    size_t m_cap;
    size_t m_len = 0;
};

// Standard output of this run, made at its first use (its buffer is large).
OutSink& StdOut();

// Writes out what standard output holds, if it has been made: the fatal paths flush through this, so
// that they never allocate (memory may be what ran out). Throws OutputFailed on failure.
void FlushStdOut();

// Writes one message to standard error, after flushing standard output. Failures of standard
// error itself are ignored: there is nowhere left to report them. When the flush fails the message
// is still written, then the OutputFailed of the flush goes on to the caller.
void WriteErr(std::string_view text);

} // namespace vn
