// The line terminator of one input, decided from its first 32768 bytes (8192 wide characters) and
// the character behind them: the result of the library's DetectLineEnding over a CMemSource of the
// content (Zorv::LineEnd::Decide, its rule), computed here with counts straight on the content (vector
// counts, or one scalar pass over a sample of a few characters): no sample is copied. The search tests
// check it against Zorv::LineEnd::Decide, and the scalar pass against the vector counts.
#pragma once
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "text_lines.h"

namespace vn {

inline constexpr uint64_t kLineEndSampleBytes = 32768;

inline uint64_t CountPair(const char* p, uint64_t n, char a, char b) {
    return CountBytePair(p, n, a, b);
}
inline uint64_t CountPair(const wchar_t* p, uint64_t n, wchar_t a, wchar_t b) {
    uint64_t count = 0;
    for (uint64_t i = 0; i + 1 < n; ++i)
        count += p[i] == a && p[i + 1] == b;
    return count;
}

// The decision over a sample of n characters, with vector counts.
template <class Ch> LineTerm<Ch> DetectInSample(const Ch* text, uint64_t n) {
    const uint64_t lf = CountChar(text, n, Ch('\n'));
    const uint64_t cr = CountChar(text, n, Ch('\r'));
    if (lf == 0 && cr == 0) return LineTerm<Ch>::Lf();
    if (lf == cr && CountPair(text, n, Ch('\r'), Ch('\n')) == lf) return LineTerm<Ch>::CrLf();
    return cr > lf ? LineTerm<Ch>::Cr() : LineTerm<Ch>::Lf();
}

// Samples up to this many characters are counted in one scalar pass: for a file of a line or two,
// setting up the vector counts costs more than looking at every character.
inline constexpr uint64_t kShortLineEndSample = 24;

// Whether the eight bytes at p hold a LF or a CR (a byte equal to either makes a zero byte in one of
// the two differences, which the borrow test finds exactly).
inline bool HasCrOrLf8(const char* p) {
    uint64_t x;
    std::memcpy(&x, p, 8);
    constexpr uint64_t kOnes = 0x0101010101010101, kHighs = 0x8080808080808080;
    const uint64_t lf = x ^ (kOnes * '\n'), cr = x ^ (kOnes * '\r');
    return ((((lf - kOnes) & ~lf) | ((cr - kOnes) & ~cr)) & kHighs) != 0;
}

// The same decision as DetectInSample, in one scalar pass. Most characters are neither CR nor LF:
// bytes are passed eight at a time where a word holds neither, others cost one range test each.
template <class Ch> LineTerm<Ch> DetectInShortSample(const Ch* text, uint64_t n) {
    uint64_t lf = 0, cr = 0, pairs = 0;
    uint64_t afterCr = ~uint64_t(0); // the index behind the last CR
    auto look = [&](uint64_t i) {
        const auto u = static_cast<std::make_unsigned_t<Ch>>(text[i]);
        if (u - 10u > 3u) return; // outside LF, VT, FF, CR
        if (u == '\n') {
            ++lf;
            pairs += afterCr == i;
        } else if (u == '\r') {
            ++cr;
            afterCr = i + 1;
        }
    };
    uint64_t i = 0;
    if constexpr (sizeof(Ch) == 1) {
        for (; i + 8 <= n; i += 8)
            if (HasCrOrLf8(text + i))
                for (uint64_t k = i; k < i + 8; ++k)
                    look(k);
    }
    for (; i < n; ++i)
        look(i);
    if (lf == 0 && cr == 0) return LineTerm<Ch>::Lf();
    if (lf == cr && pairs == lf) return LineTerm<Ch>::CrLf();
    return cr > lf ? LineTerm<Ch>::Cr() : LineTerm<Ch>::Lf();
}

// `text` holds the input's first `len` characters: the whole input, or at least one character more
// than the sample (which tells whether a CR standing last in the sample opens a CR LF). Inlined into
// the set-up of each input: a run over thousands of small files pays for it once a file.
template <class Ch>
[[gnu::always_inline]] inline LineTerm<Ch> DetectTerminator(const Ch* text, uint64_t len) {
    const uint64_t limit = kLineEndSampleBytes / sizeof(Ch);
    uint64_t n = len < limit ? len : limit;
    // The CR LF cut by the sample's end is counted whole.
    if (len > n && text[n - 1] == Ch('\r') && text[n] == Ch('\n')) ++n;
    return n <= kShortLineEndSample ? DetectInShortSample(text, n) : DetectInSample(text, n);
}

} // namespace vn
