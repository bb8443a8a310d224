// Line-end detection over a seekable data source.
#include "misc/line_ending.h"

#include <memory>
#include <new>

#include "file/dataobj.h"

namespace Zorv {

namespace {

stringEx Narrow(LineEnd::Kind k) noexcept {
    switch (k) {
    case LineEnd::Kind::CRLF:
        return stringEx::WrapLiteral("\r\n");
    case LineEnd::Kind::CR:
        return stringEx::WrapLiteral("\r");
    case LineEnd::Kind::LF:
        break;
    }
    return stringEx::WrapLiteral("\n");
}

wstringEx Wide(LineEnd::Kind k) noexcept {
    switch (k) {
    case LineEnd::Kind::CRLF:
        return wstringEx::WrapLiteral(L"\r\n");
    case LineEnd::Kind::CR:
        return wstringEx::WrapLiteral(L"\r");
    case LineEnd::Kind::LF:
        break;
    }
    return wstringEx::WrapLiteral(L"\n");
}

} // namespace

stringEx DefaultLineEnding() noexcept {
    return stringEx::WrapLiteral("\n");
}

wstringEx DefaultWLineEnding() noexcept {
    return wstringEx::WrapLiteral(L"\n");
}

stringEx DetectLineEnding(TSeekableSource& source, uint64_t sampleBytes) noexcept {
    const uint64_t n = sampleBytes ? sampleBytes : 8192;
    try {
        // One byte beyond the sample tells whether a CR standing last opens a CR LF.
        std::unique_ptr<unsigned char[]> sample(new unsigned char[n + 1]);
        const uint64_t k = source.Read(sample.get(), n + 1);
        if (k == 0) return DefaultLineEnding();
        source.SeekSet(0);
        return Narrow(LineEnd::Decide(sample.get(), k > n ? n : k, k > n ? int64_t(sample[n]) : -1));
    } catch (...) {
        return DefaultLineEnding();
    }
}

wstringEx DetectLineEnding(TSeekableSource& source, uint64_t sampleBytes, bool swapBytes) noexcept {
    const uint64_t n = sampleBytes ? sampleBytes : 16384;
    try {
        // Whole units, so the sample is read and inspected in its own type.
        // Whole units, so the sample is read and inspected in its own type; one unit beyond the
        // sample tells whether a CR standing last opens a CR LF.
        const uint64_t whole = n / 4;
        std::unique_ptr<uint32_t[]> sample(new uint32_t[whole + 1]);
        const uint64_t k = source.Read(sample.get(), (whole + 1) * 4);
        if (k == 0) return DefaultWLineEnding();
        source.SeekSet(0);
        const uint64_t got = k / 4;
        if (swapBytes)
            for (uint64_t i = 0; i < got; ++i)
                sample[i] = __builtin_bswap32(sample[i]);
        const uint64_t units = got > whole ? whole : got;
        return Wide(LineEnd::Decide(sample.get(), units, got > whole ? int64_t(sample[whole]) : -1));
    } catch (...) {
        return DefaultWLineEnding();
    }
}

} // namespace Zorv
