// Byte-string search and byte counting. The vector path filters candidate positions by two needle
// bytes at once (the two that are rarest in ordinary text), then checks each candidate whole, and
// hands the rest of the text to the Two-Way scan when those checks grow too costly.
#include "string/byte_search.h"

#include <immintrin.h>
#include <string.h>

#include <atomic>
#include <cstring>

#include "string/chartraits.h"
#include "string/two_way.h"

namespace Zorv::bytesearch {
namespace {

// Rough rank of how often a byte turns up in text, prose or program text: higher is more frequent.
// A byte that is common in either counts as common: in program text an identifier's '_' stands as
// often as 'r', and two of them a few bytes apart (the '_' of "xdr_opaque_auth") stop a filter at
// every few hundred bytes where its 'q' and 'x' stop it once in a hundred thousand. Only used to
// choose which needle bytes filter candidates; any choice gives the same result.
struct RankTable {
    unsigned char rank[256];
    constexpr RankTable() : rank() {
        const char prose[] = " etaoinshrdlcumwfgypbvkjxqz";
        // Bytes of program text from the most to the less frequent.
        const char program[] = " et_nisrao\nd*clEfTuSpRLAhI\tNmPCO/,gG)(0bDy#MvxF;U1.2BXwk-VH3KY846:Wz59";
        for (int c = 0; c < 256; ++c)
            rank[c] = (c >= 'A' && c <= 'Z')                ? 60
                      : (c >= '0' && c <= '9')              ? 50
                      : (c == '\n' || c == '.' || c == ',') ? 90
                                                            : 10;
        for (int i = 0; prose[i]; ++i)
            rank[static_cast<unsigned char>(prose[i])] = static_cast<unsigned char>(200 - i * 4);
        for (int i = 0; program[i]; ++i) {
            const auto r = static_cast<unsigned char>(200 - i * 2);
            unsigned char& at = rank[static_cast<unsigned char>(program[i])];
            if (r > at) at = r;
        }
    }
};
constexpr RankTable kRank;

// Length of the common prefix of p and q (at most m bytes), exactly or through the folding map.
uint64_t Common(const unsigned char* p, const unsigned char* q, uint64_t m) {
    uint64_t i = 0;
    for (; i + 8 <= m; i += 8) {
        uint64_t a, b;
        std::memcpy(&a, p + i, 8);
        std::memcpy(&b, q + i, 8);
        if (a != b) return i + uint64_t(__builtin_ctzll(a ^ b)) / 8;
    }
    while (i < m && p[i] == q[i])
        ++i;
    return i;
}
uint64_t CommonFolded(const unsigned char* p, const unsigned char* folded, uint64_t m,
                      const unsigned char* map) {
    uint64_t i = 0;
    while (i < m && map[p[i]] == folded[i])
        ++i;
    return i;
}

// The candidate checks may cost this much before the rest of the text goes to the Two-Way scan:
// about twice the text passed, plus room for a few whole needles.
bool OverBudget(uint64_t work, uint64_t passed, uint64_t m) {
    return work > 2 * passed + 4 * m + 1024;
}

// The rest of the search from `at` by Two-Way, through the map when there is one.
uint64_t FinishTwoWay(const char* hay, uint64_t n, const unsigned char* needle, uint64_t m,
                      const unsigned char* map, uint64_t at) {
    const unsigned char* h = reinterpret_cast<const unsigned char*>(hay) + at;
    const int64_t r = map ? detail::twoway::TwoWay([&](int64_t j) { return needle[j]; }, int64_t(m),
                                                   [&](int64_t i) { return map[h[i]]; }, int64_t(n - at))
                          : detail::twoway::TwoWay([&](int64_t j) { return needle[j]; }, int64_t(m),
                                                   [&](int64_t i) { return h[i]; }, int64_t(n - at));
    return r < 0 ? npos : at + uint64_t(r);
}

bool IsAsciiLetterLower(unsigned char c) {
    return c >= 'a' && c <= 'z';
}

std::atomic<unsigned> g_vectorBits{512};

bool HaveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have && g_vectorBits.load(std::memory_order_relaxed) >= 256;
}

bool HaveAvx512() {
    static const bool have = __builtin_cpu_supports("avx512bw");
    return have && g_vectorBits.load(std::memory_order_relaxed) >= 512;
}

__attribute__((target("avx2"))) inline __m256i Load256(const char* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

__attribute__((target("avx512bw"))) inline __m512i Load512(const char* p) {
    return _mm512_loadu_si512(p);
}

// Checks the candidates of one block in order (bit i of `mask`: the start k + i, each a start where
// both filter bytes match); true when the search ends there with `result`: a match, or the answer of
// the Two-Way scan once the checks have cost more than the text they passed.
template <bool Folded>
inline bool CheckCandidates(uint64_t mask, uint64_t k, const char* hay, uint64_t n,
                            const unsigned char* needle, uint64_t m, const unsigned char* map, uint64_t& work,
                            uint64_t& result) {
    for (; mask; mask &= mask - 1) {
        const uint64_t at = k + uint64_t(__builtin_ctzll(mask));
        const unsigned char* p = reinterpret_cast<const unsigned char*>(hay + at);
        const uint64_t same = Folded ? CommonFolded(p, needle, m, map) : Common(p, needle, m);
        if (same == m) {
            result = at;
            return true;
        }
        work += same + 1;
        if (OverBudget(work, at, m)) {
            result = FinishTwoWay(hay, n, needle, m, Folded ? map : nullptr, at);
            return true;
        }
    }
    return false;
}

// The starts from k to last one by one (fewer than a vector block).
template <bool Folded>
uint64_t FindRest(const char* hay, uint64_t k, uint64_t last, const unsigned char* needle, uint64_t m,
                  const unsigned char* map) {
    for (; k <= last; ++k) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(hay + k);
        if ((Folded ? CommonFolded(p, needle, m, map) : Common(p, needle, m)) == m) return k;
    }
    return npos;
}

// Passes the blocks of 64 starts from k on that hold no candidate (hay[s + a] == ca and hay[s + b]
// == cb, an ASCII letter with bit 0x20 forced on when its fold flag is set); returns the start of the
// first block that holds one, or the first k with k + 63 > last.
__attribute__((target("avx2"))) uint64_t SkipAvx2(const char* hay, uint64_t k, uint64_t last, uint64_t a,
                                                  uint64_t b, unsigned char ca, unsigned char cb, bool foldA,
                                                  bool foldB) {
    const __m256i va = _mm256_set1_epi8(char(ca)), vb = _mm256_set1_epi8(char(cb));
    const __m256i orA = _mm256_set1_epi8(foldA ? 0x20 : 0), orB = _mm256_set1_epi8(foldB ? 0x20 : 0);
    for (; k + 63 <= last; k += 64) {
        const __m256i hit = _mm256_or_si256(
            _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(Load256(hay + k + a), orA), va),
                             _mm256_cmpeq_epi8(_mm256_or_si256(Load256(hay + k + b), orB), vb)),
            _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(Load256(hay + k + a + 32), orA), va),
                             _mm256_cmpeq_epi8(_mm256_or_si256(Load256(hay + k + b + 32), orB), vb)));
        if (!_mm256_testz_si256(hit, hit)) break;
    }
    return k;
}

// As FindAvx2 below, 64 starts at a time in one mask.
template <bool Folded>
__attribute__((target("avx512bw"))) uint64_t FindAvx512(const char* hay, uint64_t n,
                                                        const unsigned char* needle, uint64_t m,
                                                        const unsigned char* map, const NeedlePlan& plan) {
    const uint64_t a = plan.a, b = plan.b;
    const bool foldA = Folded && IsAsciiLetterLower(needle[a]);
    const bool foldB = Folded && IsAsciiLetterLower(needle[b]);
    const __m512i va = _mm512_set1_epi8(char(needle[a])), vb = _mm512_set1_epi8(char(needle[b]));
    const __m512i orA = _mm512_set1_epi8(foldA ? 0x20 : 0), orB = _mm512_set1_epi8(foldB ? 0x20 : 0);
    const uint64_t last = n - m; // last valid start
    uint64_t work = 0;
    uint64_t k = 0;
    for (; k + 63 <= last; k += 64) {
        uint64_t mask = _mm512_cmpeq_epi8_mask(_mm512_or_si512(Load512(hay + k + a), orA), va) &
                        _mm512_cmpeq_epi8_mask(_mm512_or_si512(Load512(hay + k + b), orB), vb);
        uint64_t found;
        if (mask && CheckCandidates<Folded>(mask, k, hay, n, needle, m, map, work, found)) return found;
    }
    return FindRest<Folded>(hay, k, last, needle, m, map);
}

// Candidates where hay[k + a] and hay[k + b] match the chosen bytes, 32 starts at a time. For a
// folded search an ASCII letter is compared with bit 0x20 forced on (both cases meet there).
template <bool Folded>
__attribute__((target("avx2"))) uint64_t FindAvx2(const char* hay, uint64_t n, const unsigned char* needle,
                                                  uint64_t m, const unsigned char* map,
                                                  const NeedlePlan& plan) {
    const uint64_t a = plan.a, b = plan.b;
    const bool foldA = Folded && IsAsciiLetterLower(needle[a]);
    const bool foldB = Folded && IsAsciiLetterLower(needle[b]);
    const __m256i va = _mm256_set1_epi8(char(needle[a]));
    const __m256i vb = _mm256_set1_epi8(char(needle[b]));
    const __m256i orA = _mm256_set1_epi8(foldA ? 0x20 : 0);
    const __m256i orB = _mm256_set1_epi8(foldB ? 0x20 : 0);
    const uint64_t last = n - m; // last valid start
    uint64_t work = 0;
    uint64_t k = 0;
    while (k + 31 <= last) {
        // Blocks of 64 starts without a candidate (the usual case) are passed with one test each.
        if (k + 63 <= last) {
            const uint64_t next = SkipAvx2(hay, k, last, a, b, needle[a], needle[b], foldA, foldB);
            if (next != k) {
                k = next;
                continue;
            }
        }
        __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hay + k + a));
        __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hay + k + b));
        x = _mm256_or_si256(x, orA);
        y = _mm256_or_si256(y, orB);
        uint32_t mask = uint32_t(
            _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(x, va), _mm256_cmpeq_epi8(y, vb))));
        uint64_t found;
        if (mask && CheckCandidates<Folded>(mask, k, hay, n, needle, m, map, work, found)) return found;
        k += 32;
    }
    return FindRest<Folded>(hay, k, last, needle, m, map);
}

uint64_t FindFoldedScalar(const char* hay, uint64_t n, const unsigned char* folded, uint64_t m,
                          const unsigned char* map) {
    const unsigned char* h = reinterpret_cast<const unsigned char*>(hay);
    uint64_t work = 0;
    for (uint64_t k = 0; k + m <= n; ++k) {
        if (map[h[k]] != folded[0]) continue;
        const uint64_t same = CommonFolded(h + k, folded, m, map);
        if (same == m) return k;
        work += same + 1;
        if (OverBudget(work, k, m)) return FinishTwoWay(hay, n, folded, m, map, k);
    }
    return npos;
}

// Equal bytes are summed as 0xFF (-1) per lane in 8-bit counters, emptied into 64-bit sums before
// they can overflow (at most 255 steps).
__attribute__((target("avx2"))) uint64_t CountAvx2(const char* p, uint64_t n, char c) {
    const __m256i v = _mm256_set1_epi8(c);
    const __m256i zero = _mm256_setzero_si256();
    __m256i sums = zero;
    uint64_t i = 0;
    while (i + 64 <= n) {
        __m256i acc0 = zero, acc1 = zero;
        const uint64_t steps = (n - i) / 64 < 255 ? (n - i) / 64 : 255;
        for (uint64_t k = 0; k < steps; ++k, i += 64) {
            const __m256i* q = reinterpret_cast<const __m256i*>(p + i);
            acc0 = _mm256_sub_epi8(acc0, _mm256_cmpeq_epi8(_mm256_loadu_si256(q), v));
            acc1 = _mm256_sub_epi8(acc1, _mm256_cmpeq_epi8(_mm256_loadu_si256(q + 1), v));
        }
        sums = _mm256_add_epi64(sums, _mm256_sad_epu8(acc0, zero));
        sums = _mm256_add_epi64(sums, _mm256_sad_epu8(acc1, zero));
    }
    alignas(32) uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sums);
    uint64_t count = lanes[0] + lanes[1] + lanes[2] + lanes[3];
    for (; i < n; ++i)
        count += p[i] == c;
    return count;
}

// 64 bytes a step: the mask of equal bytes counted whole.
__attribute__((target("avx512bw,popcnt"))) uint64_t CountAvx512(const char* p, uint64_t n, char c) {
    const __m512i v = _mm512_set1_epi8(c);
    uint64_t count = 0, i = 0;
    for (; i + 64 <= n; i += 64)
        count += uint64_t(__builtin_popcountll(_mm512_cmpeq_epi8_mask(Load512(p + i), v)));
    for (; i < n; ++i)
        count += p[i] == c;
    return count;
}

__attribute__((target("avx2"))) uint64_t FindNthAvx2(const char* p, uint64_t n, char c, uint64_t k) {
    const __m256i v = _mm256_set1_epi8(c);
    uint64_t i = 0;
    for (; i + 64 <= n; i += 64) {
        const __m256i* q = reinterpret_cast<const __m256i*>(p + i);
        const uint64_t lo = uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_loadu_si256(q), v)));
        const uint64_t hi = uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_loadu_si256(q + 1), v)));
        uint64_t mask = lo | (hi << 32);
        const uint64_t pc = uint64_t(__builtin_popcountll(mask));
        if (pc < k) {
            k -= pc;
            continue;
        }
        while (--k)
            mask &= mask - 1;
        return i + uint64_t(__builtin_ctzll(mask));
    }
    for (; i < n; ++i)
        if (p[i] == c && --k == 0) return i;
    return npos;
}

__attribute__((target("avx2"))) uint64_t CountPairAvx2(const char* p, uint64_t n, char a, char b) {
    const __m256i va = _mm256_set1_epi8(a);
    const __m256i vb = _mm256_set1_epi8(b);
    uint64_t count = 0, i = 0;
    for (; i + 33 <= n; i += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 1));
        count += uint64_t(__builtin_popcount(uint32_t(
            _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(x, va), _mm256_cmpeq_epi8(y, vb))))));
    }
    for (; i + 1 < n; ++i)
        count += p[i] == a && p[i + 1] == b;
    return count;
}

} // namespace

uint64_t CountBytePair(const char* p, uint64_t n, char a, char b) {
    if (HaveAvx2()) return CountPairAvx2(p, n, a, b);
    uint64_t count = 0;
    for (uint64_t i = 0; i + 1 < n; ++i)
        count += p[i] == a && p[i + 1] == b;
    return count;
}

uint64_t FindNthByte(const char* p, uint64_t n, char c, uint64_t k) {
    if (k == 0) return npos;
    if (HaveAvx2()) return FindNthAvx2(p, n, c, k);
    for (uint64_t i = 0; i < n; ++i)
        if (p[i] == c && --k == 0) return i;
    return npos;
}

namespace {

// Whether needle positions i and j stand side by side as a hex number's "0x" (either case).
bool HexPrefix(const unsigned char* needle, uint64_t i, uint64_t j) {
    const uint64_t lo = i < j ? i : j, hi = i < j ? j : i;
    return hi == lo + 1 && needle[lo] == '0' && (needle[hi] | 0x20) == 'x';
}

} // namespace

NeedlePlan PlanNeedle(const unsigned char* needle, uint64_t m) {
    NeedlePlan plan;
    if (m == 0) return plan;
    for (uint64_t i = 1; i < m; ++i)
        if (kRank.rank[needle[i]] < kRank.rank[needle[plan.a]]) plan.a = i;
    // The second byte: the rarest of the others, but never the other half of a "0x" while a third
    // byte is there. '0' and 'x' are each rare in program text, but together they begin every hex
    // number: the pair stops the filter about as often as the '0' alone (GL_CLIP0xRION in C
    // headers: 15 times as often as its '_' and '0').
    auto allowed = [&](uint64_t i) { return i != plan.a && !(m > 2 && HexPrefix(needle, plan.a, i)); };
    plan.b = plan.a == 0 ? m - 1 : 0;
    if (!allowed(plan.b))
        for (uint64_t i = 0; i < m; ++i)
            if (allowed(i)) {
                plan.b = i;
                break;
            }
    for (uint64_t i = 0; i < m; ++i)
        if (allowed(i) && kRank.rank[needle[i]] < kRank.rank[needle[plan.b]]) plan.b = i;
    return plan;
}

uint64_t FindBytes(const char* hay, uint64_t n, const char* needle, uint64_t m, const NeedlePlan& plan) {
    if (m == 0 || m > n) return m == 0 ? 0 : npos;
    if (m == 1) {
        const void* p = std::memchr(hay, needle[0], n);
        return p ? uint64_t(static_cast<const char*>(p) - hay) : npos;
    }
    const auto* u = reinterpret_cast<const unsigned char*>(needle);
    if (HaveAvx512()) return FindAvx512<false>(hay, n, u, m, nullptr, plan);
    if (HaveAvx2()) return FindAvx2<false>(hay, n, u, m, nullptr, plan);
    // The C library's memmem is linear in the worst case.
    const void* hit = ::memmem(hay, n, needle, m);
    return hit ? uint64_t(static_cast<const char*>(hit) - hay) : npos;
}

uint64_t FindBytes(const char* hay, uint64_t n, const char* needle, uint64_t m) {
    return FindBytes(hay, n, needle, m, PlanNeedle(reinterpret_cast<const unsigned char*>(needle), m));
}

FoldTable MakeTolowerTable() {
    const ByteFolder folder;
    // Folded values lie in -128..255; each names one class of bytes.
    int name[384];
    for (int& v : name)
        v = -1;
    for (int c = 0; c < 256; ++c) {
        const int f = folder(static_cast<char>(c));
        if (f == c || f == static_cast<signed char>(c)) name[f + 128] = c; // the member that folds to itself
    }
    FoldTable t;
    t.asciiOnly = true;
    for (int c = 0; c < 256; ++c) {
        int& n = name[folder(static_cast<char>(c)) + 128];
        if (n < 0) n = c; // else the smallest member
        t.map[c] = static_cast<unsigned char>(n);
        const int ascii = (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
        if (n != ascii) t.asciiOnly = false;
    }
    return t;
}

uint64_t FindBytesFolded(const char* hay, uint64_t n, const unsigned char* folded, uint64_t m,
                         const FoldTable& table, const NeedlePlan& plan) {
    if (m == 0 || m > n) return m == 0 ? 0 : npos;
    // The vector filter relies on ASCII folding; with m == 1 both filter positions are 0.
    if (table.asciiOnly && HaveAvx512()) return FindAvx512<true>(hay, n, folded, m, table.map, plan);
    if (table.asciiOnly && HaveAvx2()) return FindAvx2<true>(hay, n, folded, m, table.map, plan);
    return FindFoldedScalar(hay, n, folded, m, table.map);
}

uint64_t FindBytesFolded(const char* hay, uint64_t n, const unsigned char* folded, uint64_t m,
                         const FoldTable& table) {
    return FindBytesFolded(hay, n, folded, m, table, PlanNeedle(folded, m));
}

uint64_t CountByte(const char* p, uint64_t n, char c) {
    if (HaveAvx512()) return CountAvx512(p, n, c);
    if (HaveAvx2()) return CountAvx2(p, n, c);
    uint64_t count = 0;
    for (uint64_t i = 0; i < n; ++i)
        count += p[i] == c;
    return count;
}

} // namespace Zorv::bytesearch

namespace Zorv::detail::string {

void LimitVectorBits(unsigned bits) {
    bytesearch::g_vectorBits.store(bits, std::memory_order_relaxed);
}

} // namespace Zorv::detail::string
