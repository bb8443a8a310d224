// Line-end detection: decides from a sample of a text whether its lines end in LF, CR LF or CR.
// The sample is read from any seekable data source (the search command hands over a CMemSource);
// results are borrowed literals, so callers get their terminator without an allocation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "string/stringEx.h"

namespace Zorv {

class TSeekableSource;

// The library's default terminator, LF.
stringEx DefaultLineEnding() noexcept;
wstringEx DefaultWLineEnding() noexcept;

// Reads up to sampleBytes bytes (8192 when 0) from the source, rewinds it to offset 0 and returns
// "\n", "\r\n" or "\r". Nothing read, no CR and no LF, or any failure gives "\n".
stringEx DetectLineEnding(TSeekableSource& source, uint64_t sampleBytes) noexcept;

// Wide twin: the sample (16384 bytes when 0) is taken as 4-byte units, each reversed first when
// swapBytes is set (text stored in the other byte order); 1 to 3 trailing bytes are ignored.
wstringEx DetectLineEnding(TSeekableSource& source, uint64_t sampleBytes, bool swapBytes) noexcept;

namespace LineEnd {

enum class Kind { LF, CRLF, CR };

// Counts the line ends of one sample and decides. `next` is the unit that follows the sample in
// the text (-1 when the text ends with the sample): a CR standing last whose LF lies just beyond
// the sample is a CR LF, not a lone CR.
template <typename Unit> Kind Decide(const Unit* p, size_t n, int64_t next) noexcept {
    uint64_t lf = 0, cr = 0, pairs = 0;
    if (n > 0 && p[n - 1] == Unit(13) && next == 10) {
        ++lf;
        ++pairs;
    }
    bool afterCr = false;
    for (size_t i = 0; i < n; ++i) {
        const Unit u = p[i];
        if (u == Unit(13)) {
            ++cr;
            afterCr = true;
        } else if (u == Unit(10)) {
            ++lf;
            if (afterCr) ++pairs;
            afterCr = false;
        } else {
            afterCr = false;
        }
    }
    if (lf == 0 && cr == 0) return Kind::LF;
    if (pairs == lf && pairs == cr) return Kind::CRLF;
    if (cr > lf) return Kind::CR;
    return Kind::LF;
}

} // namespace LineEnd

} // namespace Zorv
