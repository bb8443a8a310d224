// Buffered, checked standard output and flushed-first standard error.
#include "out_sink.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vn {

OutSink::OutSink(int fd, size_t capacity) : m_fd(fd), m_buf(new char[capacity]), m_cap(capacity) {}

OutSink::~OutSink() {
    delete[] m_buf;
}

void OutSink::WriteAll(const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(m_fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            throw OutputFailed{errno};
        }
        if (w == 0) throw OutputFailed{EIO};
        p += w;
        n -= size_t(w);
    }
}

void OutSink::Flush() {
    if (m_len == 0) return;
    // The buffer counts as written even when the write fails: the run ends then anyway.
    size_t n = m_len;
    m_len = 0;
    WriteAll(m_buf, n);
}

void OutSink::WriteSlow(const char* p, size_t n) {
    Flush();
    if (n >= m_cap)
        WriteAll(p, n);
    else {
        std::memcpy(m_buf, p, n);
        m_len = n;
    }
}

void OutSink::AppendUInt(uint64_t v) {
    // Two digits per division.
    static const char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    char tmp[20];
    int i = 20;
    while (v >= 100) {
        const unsigned r = unsigned(v % 100);
        v /= 100;
        tmp[--i] = kPairs[2 * r + 1];
        tmp[--i] = kPairs[2 * r];
    }
    if (v >= 10) {
        tmp[--i] = kPairs[2 * v + 1];
        tmp[--i] = kPairs[2 * v];
    } else {
        tmp[--i] = char('0' + v);
    }
    Write(tmp + i, size_t(20 - i));
}

void OutSink::AppendHex(uint64_t v) {
    static const char kDigits[] = "0123456789ABCDEF";
    char tmp[16];
    int i = 16;
    do {
        tmp[--i] = kDigits[v & 15];
        v >>= 4;
    } while (v);
    Write(tmp + i, size_t(16 - i));
}

namespace {
// Never destroyed: the run flushes it explicitly before it ends, and nothing may write to a destroyed
// buffer from an exit handler. The command has one thread.
constinit OutSink* g_stdOut = nullptr;
} // namespace

OutSink& StdOut() {
    if (g_stdOut == nullptr) g_stdOut = new OutSink(1);
    return *g_stdOut;
}

void FlushStdOut() {
    if (g_stdOut != nullptr) g_stdOut->Flush();
}

namespace {
void WriteErrRaw(std::string_view text) {
    const char* p = text.data();
    size_t n = text.size();
    while (n > 0) {
        ssize_t w = ::write(2, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        p += w;
        n -= size_t(w);
    }
}
} // namespace

void WriteErr(std::string_view text) {
    try {
        FlushStdOut();
    } catch (const OutputFailed&) {
        WriteErrRaw(text);
        throw;
    }
    WriteErrRaw(text);
}

} // namespace vn
