// Line-end detection on any bytes, with the sample cut anywhere. DetectLineEnding (8-bit, and wide
// in both byte orders) over a memory source against a count written here: every CR, every LF and
// every LF right behind a CR within the sample, a CR that ends the sample counting as a CR LF when
// an LF follows it in the text. The source stands at offset 0 afterwards (unless nothing was
// read), and the result is one of the three literals.
//
// Input: bytes 0 and 1 give the sample size (0: the default); the rest is the text.
#include "misc/line_ending.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "file/seekable.h"
#include "oracle.h"

using namespace Zorv;

namespace {

[[noreturn]] void Fail(const std::string& what) {
    fuzzing::OracleFailed("line_ending", what);
}

// The expected terminator of units u[0..n) whose text goes on with `next` (-1: it ends there).
template <class U> std::string Expected(const U* u, size_t n, int64_t next) {
    uint64_t lf = 0, cr = 0, pairs = 0;
    for (size_t i = 0; i < n; ++i) {
        if (u[i] == 13) ++cr;
        if (u[i] == 10) {
            ++lf;
            if (i > 0 && u[i - 1] == 13) ++pairs;
        }
    }
    if (n > 0 && u[n - 1] == 13 && next == 10) {
        // The LF of this CR lies just behind the sample.
        ++lf;
        ++pairs;
    }
    if (lf == 0 && cr == 0) return "\n";
    if (pairs == lf && pairs == cr) return "\r\n";
    return cr > lf ? "\r" : "\n";
}

template <class S> std::string Text(const S& s) {
    std::string out;
    for (uint64_t i = 0; i < s.Length(); ++i)
        out += char(s.CStr()[i]);
    return out;
}

// After a detection that read something the source is back at its start.
void CheckRewound(CMemSource& src, const std::string& text) {
    if (text.empty()) return;
    unsigned char first = 0;
    if (src.Read(&first, 1) != 1 || first != static_cast<unsigned char>(text[0]))
        Fail("the source was not rewound to its start");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 40000) return 0;
    const uint64_t sample = uint64_t(data[0]) | uint64_t(data[1]) << 8;
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    const byteEx bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());

    {
        CMemSource src(bytes);
        const stringEx got = DetectLineEnding(src, sample);
        const size_t n = std::min<size_t>(sample ? sample : 8192, text.size());
        const int64_t next = n < text.size() ? int64_t(static_cast<unsigned char>(text[n])) : -1;
        const std::string want = Expected(reinterpret_cast<const unsigned char*>(text.data()), n, next);
        if (Text(got) != want) Fail("8-bit: got a different terminator than the count gives");
        CheckRewound(src, text);
    }
    for (bool swap : {false, true}) {
        CMemSource src(bytes);
        const wstringEx got = DetectLineEnding(src, sample, swap);
        // Whole 4-byte units of the sample; the unit behind it decides a CR standing last.
        const size_t sampleBytes = sample ? sample : 16384;
        const size_t units = std::min(sampleBytes, text.size()) / 4;
        const size_t all = text.size() / 4;
        std::basic_string<uint32_t> u(all, 0);
        std::memcpy(u.data(), text.data(), all * 4);
        if (swap)
            for (uint32_t& x : u)
                x = __builtin_bswap32(x);
        const size_t whole = sampleBytes / 4;
        const int64_t next = units == whole && whole < all ? int64_t(u[whole]) : -1;
        const std::string want = Expected(u.data(), units, next);
        if (Text(got) != want)
            Fail(std::string("wide: got a different terminator than the count gives") +
                 (swap ? " (swapped)" : ""));
        CheckRewound(src, text);
    }
    return 0;
}
