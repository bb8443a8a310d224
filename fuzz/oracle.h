// Shared pieces of the fuzz targets that check an oracle: the failure report (which rule broke, on
// standard error, then abort so that libFuzzer keeps the input as a finding), a reader of settings
// and text off the front of the input, and the widening of bytes for the wide twins.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzzing {

[[noreturn]] inline void OracleFailed(const char* target, const std::string& what) {
    std::fprintf(stderr, "\n*** %s oracle failed: %s\n", target, what.c_str());
    std::fflush(stderr);
    std::abort();
}

// Past the input's end every byte reads as 0 and every text as empty, so any input is a whole case.
class Input {
public:
    Input(const uint8_t* p, size_t n) : m_p(p), m_n(n) {}
    uint8_t Byte() { return m_i < m_n ? m_p[m_i++] : 0; }
    std::string Take(size_t n) {
        n = std::min(n, m_n - m_i);
        std::string s(reinterpret_cast<const char*>(m_p + m_i), n);
        m_i += n;
        return s;
    }
    // A text whose length (below mod) the next byte gives.
    std::string Counted(size_t mod) { return Take(Byte() % mod); }
    std::string Rest() { return Take(m_n - m_i); }

private:
    const uint8_t* m_p;
    size_t m_n;
    size_t m_i = 0;
};

// A byte as a wide character: the top 32 bytes stand for Greek letters, which have a case, so the
// wide searches meet characters beyond Latin-1.
inline wchar_t Widen(uint8_t b) {
    if (b >= 0xF0) return wchar_t(0x391 + (b - 0xF0)); // Greek capitals
    if (b >= 0xE0) return wchar_t(0x3B1 + (b - 0xE0)); // Greek small letters
    return wchar_t(b);
}

} // namespace fuzzing
