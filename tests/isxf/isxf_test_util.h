// Helpers of the item-stream tests: bytes from hex text, sinks and sources that record or ration
// what passes through them, a scratch directory, and the outcome of a call as text (its result, or
// the code and message of the isxfExp it raised).
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "error/zrExp.h"
#include "file/dataobj.h"
#include "string/stringEx.h"
#include "support/catch_exp.h"
#include "support/strings.h"

namespace IsxfTest {

// "0A 03 00" -> bytes; blanks are ignored.
inline std::string Bin(const char* hex) {
    std::string out;
    int hi = -1;
    for (const char* p = hex; *p; ++p) {
        int v;
        if (*p >= '0' && *p <= '9')
            v = *p - '0';
        else if (*p >= 'a' && *p <= 'f')
            v = *p - 'a' + 10;
        else if (*p >= 'A' && *p <= 'F')
            v = *p - 'A' + 10;
        else
            continue;
        if (hi < 0) {
            hi = v;
        } else {
            out += static_cast<char>(hi * 16 + v);
            hi = -1;
        }
    }
    return out;
}

// Bytes -> "0A 03 00".
inline std::string Hex(const void* p, size_t n) {
    std::string out;
    char two[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02X", static_cast<const unsigned char*>(p)[i]);
        if (i) out += ' ';
        out += two;
    }
    return out;
}
inline std::string Hex(const std::string& s) {
    return Hex(s.data(), s.size());
}
inline std::string Hex(const Zorv::byteEx& b) {
    return Hex(b.CStr(), b.Length());
}

// "ok <result>" or "exp <code>: <message>".
inline std::string Outcome(const std::function<std::string()>& call) {
    std::string result;
    const ZorvTest::Caught c = ZorvTest::CatchExp<Zorv::isxfExp>([&] { result = call(); });
    return c.raised ? "exp " + std::to_string(c.code) + ": " + c.message : "ok " + result;
}

// The bound-check failure's text for a charge of `size` that leaves `left`.
inline std::string BoundText(uint64_t size, int64_t left) {
    return "exp 2: CISXFBasic::_CheckBound - buffer overflow\n  expected size = " + std::to_string(size) +
           "\n  check bound   = " + std::to_string(left);
}
inline std::string ShortText(uint64_t expected, uint64_t delivered) {
    return "exp 2: CISXFReader::_Fetch - unexpected end of data\n  expected size = " +
           std::to_string(expected) + "\n  delivered     = " + std::to_string(delivered);
}
inline std::string WrongText(int expected, int real) {
    return "exp 1: CISXFReader::_GetAndVerifyType - wrong data type\n  expected = " +
           std::to_string(expected) + "\n  real     = " + std::to_string(real);
}

// A sink that keeps every byte and the size of every Write call.
class RecordingSink : public Zorv::TDataSink {
public:
    bool IsOpen() override { return true; }
    uint64_t Write(const void* data, uint64_t size) override {
        calls.push_back(size);
        bytes.append(static_cast<const char*>(data), size);
        return size;
    }
    void Flush() override {}

    std::string bytes;
    std::vector<uint64_t> calls;
};

// A source over fixed bytes that delivers at most `chunk` bytes per Read and records the sizes asked.
class RationedSource : public Zorv::TDataSource {
public:
    explicit RationedSource(std::string data, uint64_t chunk = ~uint64_t(0))
        : m_data(std::move(data)), m_chunk(chunk) {}
    bool IsOpen() override { return true; }
    bool IsEof() override { return m_pos >= m_data.size(); }
    uint64_t Read(void* buffer, uint64_t size) override {
        asked.push_back(size);
        uint64_t n = std::min<uint64_t>({size, m_chunk, m_data.size() - m_pos});
        if (n) std::memcpy(buffer, m_data.data() + m_pos, n);
        m_pos += n;
        return n;
    }
    size_t Position() const { return m_pos; }

    std::vector<uint64_t> asked;

private:
    std::string m_data;
    uint64_t m_chunk;
    size_t m_pos = 0;
};

} // namespace IsxfTest
