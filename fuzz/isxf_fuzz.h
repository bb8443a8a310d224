// Shared pieces of the ISXF fuzz targets: outcome records, a data source that delivers short reads,
// and one scratch file per process on which the file instances work.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "error/zrExp.h"
#include "file/dataobj.h"
#include "file/sysfile.h"
#include "string/stringEx.h"

namespace IsxfFuzz {

[[noreturn]] inline void Fail(const std::string& what) {
    std::fprintf(stderr, "\n*** ISXF fuzz oracle failed: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

inline std::string Hex(const void* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * n);
    const auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) {
        out += digits[b[i] >> 4];
        out += digits[b[i] & 15];
    }
    return out;
}

template <class D> std::string Text(const D& s) {
    return Hex(s.CStr(), s.Length() * sizeof(*s.CStr()));
}

// The outcome of one call: its result, or the class, code and message of what it raised.
template <class F> std::string Outcome(F&& call) {
    try {
        return "ok " + call();
    } catch (const Zorv::isxfExp& e) {
        return "isxfExp " + std::to_string(e.GetCode()) + " " +
               std::string(e.GetMessage().CStr(), e.GetMessage().Length());
    } catch (const Zorv::zrExp& e) {
        return "zrExp " + std::to_string(e.GetCode()) + " " +
               std::string(e.GetMessage().CStr(), e.GetMessage().Length());
    } catch (const std::bad_alloc&) {
        return "bad_alloc";
    }
}

// A source over a byte range that hands out at most a few bytes per Read, in a repeating pattern.
class ShortSource : public Zorv::TDataSource {
public:
    ShortSource(const uint8_t* data, size_t size, unsigned pattern)
        : m_data(data), m_size(size), m_pattern(pattern) {}
    bool IsOpen() override { return true; }
    bool IsEof() override { return m_pos >= m_size; }
    uint64_t Read(void* buffer, uint64_t size) override {
        // Chunks of 1 to 8 bytes, chosen by 3 bits of the pattern per call.
        const uint64_t chunk = 1 + ((m_pattern >> (3 * (m_calls++ % 8))) & 7);
        uint64_t n = size < chunk ? size : chunk;
        if (n > m_size - m_pos) n = m_size - m_pos;
        if (n) std::memcpy(buffer, m_data + m_pos, n);
        m_pos += n;
        return n;
    }
    size_t Consumed() const { return m_pos; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
    unsigned m_pattern;
    unsigned m_calls = 0;
};

// A read-write file that exists only for this process (its name is removed at once).
inline Zorv::CSysFile& ScratchFile() {
    static Zorv::CSysFile file = [] {
        const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string name = std::string(dir) + "/isxf-fuzz-" + std::to_string(getpid());
        Zorv::CSysFile f;
        f.Open(Zorv::stringEx(name.c_str()), Zorv::FILE_READWRITE, Zorv::FILE_CREATE_TRUNCATE,
               Zorv::FILE_SHARE_NONE, 0600, 0);
        unlink(name.c_str());
        return f;
    }();
    return file;
}

// Makes the scratch file hold exactly these bytes, positioned at its start.
inline void FillScratch(const uint8_t* data, size_t size) {
    Zorv::CSysFile& f = ScratchFile();
    const int fd = static_cast<int>(f.GetHandle());
    if (ftruncate(fd, 0) != 0 || (size && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)))
        Fail("cannot write the scratch file");
    f.SeekFromBegin(0);
}

} // namespace IsxfFuzz
