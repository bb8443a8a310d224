// Shared pieces of the CSV and registry text-form fuzz targets: the failure report, memory sources
// (whole reads, or a few bytes per read in a repeating pattern) and a memory sink.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "error/zrExp.h"
#include "file/dataobj.h"
#include "string/stringEx.h"

namespace CsvFuzz {

[[noreturn]] inline void Fail(const std::string& what) {
    std::fprintf(stderr, "\n*** CSV fuzz oracle failed: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

inline std::string Std(const Zorv::stringEx& s) {
    return std::string(s.CStr(), s.Length());
}

inline Zorv::stringEx Ex(const std::string& s) {
    return Zorv::stringEx(s.data(), s.size());
}

// Printable form of bytes for the failure report: C escapes for the rest.
inline std::string Show(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02x", c);
            out += esc;
        }
    }
    return out + "\"";
}

inline std::string ShowRows(const std::vector<std::vector<std::string>>& rows) {
    std::string out;
    for (const auto& row : rows) {
        out += "[";
        for (size_t i = 0; i < row.size(); ++i)
            out += (i ? " " : "") + Show(row[i]);
        out += "]";
    }
    return out;
}

// The class, code and message of a library failure.
inline std::string Describe(const Zorv::zrExp& e) {
    return "code " + std::to_string(e.GetCode()) + " " + Std(e.GetMessage());
}

// A source over a copy of the bytes. A pattern of 0 hands out everything asked for; any other
// pattern hands out 1 to 8 bytes per Read, chosen by 3 bits of it per call, so marks, quotes and
// fields straddle refills.
class MemorySource : public Zorv::TDataSource {
public:
    MemorySource(std::string text, unsigned pattern) : m_text(std::move(text)), m_pattern(pattern) {}
    bool IsOpen() override { return true; }
    bool IsEof() override { return m_pos >= m_text.size(); }
    uint64_t Read(void* buffer, uint64_t size) override {
        uint64_t n = size;
        if (m_pattern != 0) {
            const uint64_t chunk = 1 + ((m_pattern >> (3 * (m_calls++ % 8))) & 7);
            if (n > chunk) n = chunk;
        }
        if (n > m_text.size() - m_pos) n = m_text.size() - m_pos;
        if (n) std::memcpy(buffer, m_text.data() + m_pos, n);
        m_pos += n;
        return n;
    }

private:
    std::string m_text;
    size_t m_pos = 0;
    unsigned m_pattern;
    unsigned m_calls = 0;
};

class MemorySink : public Zorv::TDataSink {
public:
    bool IsOpen() override { return true; }
    uint64_t Write(const void* data, uint64_t size) override {
        m_text.append(static_cast<const char*>(data), size);
        return size;
    }
    void Flush() override {}
    std::string m_text;
};

} // namespace CsvFuzz
