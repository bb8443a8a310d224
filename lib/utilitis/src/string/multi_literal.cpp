// The search for a set of byte strings (string/multi_literal.h).
#include "string/multi_literal.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <new>

namespace Zorv::bytesearch {

namespace {

#if defined(__x86_64__)
// Asks the CPU once and keeps the answer. The functions built for AVX2 may run only after this has
// returned true, which the constructor records in m_vector.
bool HaveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}
#endif

} // namespace

MultiLiteral::MultiLiteral(const std::vector<SetString>& strings, const FoldTable& fold, bool vector) {
    // Each early return comes before m_strings is filled, so a refused set stays empty and Find
    // answers npos.
    if (strings.empty() || strings.size() > kMaxStrings) return;
    size_t shortest = ~size_t{0};
    for (const SetString& s : strings)
        shortest = std::min(shortest, s.bytes.size());
    if (shortest == 0) return;
    m_strings = strings;
    size_t blockSize = 0;
    // Every slot is rounded up to whole 64-byte units: 5 bytes take 64, 65 bytes take 128. The
    // strings thus all start on the block's alignment.
    for (const SetString& s : m_strings)
        blockSize += (s.bytes.size() + 63) / 64 * 64;
    auto* block = new (std::align_val_t{64}) unsigned char[blockSize];
    // Memory from the aligned new has to go back through the matching aligned delete, hence the
    // custom deleter.
    m_block.reset(block, [](const unsigned char* b) {
        operator delete[](const_cast<unsigned char*>(b), std::align_val_t{64});
    });
    for (const SetString& s : m_strings) {
        const size_t size = s.bytes.size(), slot = (size + 63) / 64 * 64;
        // The zero fill matters for strings under 8 bytes: the word read below always takes 8
        // bytes from the slot.
        std::memset(block, 0, slot);
        std::memcpy(block, s.bytes.data(), size);
        // The mask keeps the low bytes that belong to the string: size 3 gives 0xFFFFFF. From 8
        // bytes on it is all ones, since shifting a 64-bit value by 64 is undefined.
        Entry e{block, size, 0, size >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * size)) - 1, s.folded};
        std::memcpy(&e.word, block, 8);
        m_entries.push_back(e);
        block += slot;
    }
    // Has to precede the bucket building, as both lambdas below read m_fold.
    std::memcpy(m_fold, fold.map, sizeof m_fold);
    m_shortest = shortest;
    // Capped by the shortest string, so every string has a byte at each fingerprint position.
    m_fp = std::min<size_t>(shortest, 3);
    // The bytes that may stand at position j of string i.
    auto members = [&](size_t i, size_t j) {
        std::vector<unsigned char> out;
        const SetString& s = m_strings[i];
        const auto b = static_cast<unsigned char>(s.bytes[j]);
        if (!s.folded) return std::vector<unsigned char>{b};
        // Inverts the fold table for one class: if 'A' and 'a' both map to 'a', a folded 'a'
        // yields both bytes.
        for (unsigned x = 0; x < 256; ++x)
            if (m_fold[x] == b) out.push_back(static_cast<unsigned char>(x));
        return out;
    };
    // Strings that begin alike share a bucket, so that a bucket's tables pass few other bytes:
    // the distinct fingerprints in order, cut into eight runs of about equal length.
    std::vector<size_t> order(m_strings.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    auto key = [&](size_t i) {
        std::string k;
        for (size_t j = 0; j < m_fp; ++j) {
            const auto b = static_cast<unsigned char>(m_strings[i].bytes[j]);
            // Exact bytes are folded for the key only, so an exact and a folded string that begin
            // alike get the same key and share a bucket. Folded strings already hold class values.
            k += static_cast<char>(m_strings[i].folded ? b : m_fold[b]);
        }
        return k;
    };
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return key(a) < key(b); });
    std::vector<std::string> keys;
    for (size_t i : order)
        if (keys.empty() || keys.back() != key(i)) keys.push_back(key(i));
    for (size_t i : order) {
        const size_t rank =
            static_cast<size_t>(std::lower_bound(keys.begin(), keys.end(), key(i)) - keys.begin());
        // rank is below keys.size(), so the result stays within 0 to 7. Three keys land in buckets
        // 0, 2 and 5; sixteen keys go two to a bucket.
        const size_t bucket = rank * 8 / keys.size();
        m_buckets[bucket].push_back(static_cast<uint16_t>(i));
        for (size_t j = 0; j < m_fp; ++j)
            for (unsigned char b : members(i, j)) {
                const auto bit = static_cast<uint8_t>(1u << bucket);
                m_tables.byte[j][b] |= bit;
                // Splitting a byte into nibbles can only add candidates. If one bucket holds 0x61
                // and 0x52 at the same position, 0x62 passes as well; the full comparison rejects
                // it later.
                m_tables.lo[j][b & 15] |= bit;
                m_tables.hi[j][b >> 4] |= bit;
            }
    }
#if defined(__x86_64__)
    m_vector = vector && HaveAvx2();
#else
    (void)vector;
#endif
}

bool MultiLiteral::Matches(size_t i, const unsigned char* at, uint64_t room) const {
    const Entry& s = m_entries[i];
    if (!s.folded) {
        // The word compare reads 8 bytes of text whatever the string's size, so it needs that much
        // room; near the end of the text memcmp reads just the string's length.
        if (s.size <= 8 && room >= 8) {
            uint64_t text;
            std::memcpy(&text, at, 8);
            return ((text ^ s.word) & s.mask) == 0;
        }
        return std::memcmp(at, s.bytes, s.size) == 0;
    }
    for (size_t k = 0; k < s.size; ++k)
        if (m_fold[at[k]] != s.bytes[k]) return false;
    return true;
}

bool MultiLiteral::Check(unsigned bits, const unsigned char* hay, uint64_t n, uint64_t p) const {
    // Clearing the lowest set bit each round visits just the buckets that passed. Which string
    // matches is not reported, so the order within a position is irrelevant.
    for (; bits != 0; bits &= bits - 1)
        for (const uint16_t i : m_buckets[__builtin_ctz(bits)])
            if (m_entries[i].size <= n - p && Matches(i, hay + p, n - p)) return true;
    return false;
}

uint64_t MultiLiteral::FindPlain(const unsigned char* hay, uint64_t n, uint64_t from) const {
    if (n < m_shortest) return npos;
    // p + m_fp <= n for every p tested, as m_fp <= m_shortest.
    for (uint64_t p = from; p + m_shortest <= n; ++p) {
        unsigned bits = m_tables.byte[0][hay[p]];
        if (bits == 0) continue;
        // A bucket bit survives only if that bucket accepts the byte at every fingerprint
        // position; the loop stops once none is left.
        for (size_t j = 1; j < m_fp && bits != 0; ++j)
            bits &= m_tables.byte[j][hay[p + j]];
        if (bits != 0 && Check(bits, hay, n, p)) return p;
    }
    return npos;
}

#if defined(__x86_64__)
namespace {

// The buckets whose fingerprints pass at each of the 32 positions from `at` (a byte of bits each).
template <size_t Fp>
__attribute__((target("avx2"), always_inline)) inline __m256i
BucketHits(const __m256i (&lo)[Fp], const __m256i (&hi)[Fp], const unsigned char* at) {
    const __m256i nibble = _mm256_set1_epi8(0x0f);
    __m256i hit = _mm256_set1_epi8(-1);
    for (size_t j = 0; j < Fp; ++j) {
        // Loading at offset j lines up the j-th byte of all 32 candidates, so lane k always speaks
        // for position k.
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + j));
        const __m256i l = _mm256_shuffle_epi8(lo[j], _mm256_and_si256(v, nibble));
        // There is no 8-bit shift, so the 16-bit one drags in bits of the neighbouring byte; the
        // mask drops them and keeps the shuffle index within 0 to 15.
        const __m256i h = _mm256_shuffle_epi8(hi[j], _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
        hit = _mm256_and_si256(hit, _mm256_and_si256(l, h));
    }
    return hit;
}

// The positions of a block where some bucket passes (bit k: position k), their buckets stored in
// `buckets` where there is one.
__attribute__((target("avx2"), always_inline)) inline uint32_t Passing(__m256i hit, uint8_t* buckets) {
    // The compare marks lanes with no bucket left, so the inverted mask marks the candidates.
    const auto bits =
        ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(hit, _mm256_setzero_si256())));
    if (bits != 0) _mm256_store_si256(reinterpret_cast<__m256i*>(buckets), hit);
    return bits;
}

} // namespace

[[gnu::always_inline]] inline uint64_t MultiLiteral::CheckBlock(uint32_t bits, const uint8_t* buckets,
                                                                const unsigned char* hay, uint64_t n,
                                                                uint64_t p) const {
    for (; bits != 0; bits &= bits - 1) {
        const auto k = static_cast<unsigned>(__builtin_ctz(bits));
        // A block guarantees only the fingerprint bytes behind a position. With n = 34, a
        // fingerprint of 3 and a shortest string of 5, position 31 has 3 bytes left and is
        // skipped. Taking bits from the lowest up makes the first hit the smallest offset.
        if (p + k + m_shortest <= n && Check(buckets[k], hay, n, p + k)) return p + k;
    }
    return npos;
}

template <size_t Fp>
__attribute__((target("avx2"))) uint64_t MultiLiteral::FindVector(const unsigned char* hay, uint64_t n,
                                                                  uint64_t from) const {
    __m256i lo[Fp], hi[Fp];
    for (size_t j = 0; j < Fp; ++j) {
        // The AVX2 shuffle looks up within each 128-bit half separately, so both halves need the
        // same 16-entry table.
        lo[j] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(m_tables.lo[j])));
        hi[j] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(m_tables.hi[j])));
    }
    alignas(32) uint8_t buckets[32];
    uint64_t p = from;
    // A block reads the 32 positions from its start and the Fp - 1 bytes behind them. Behind a block
    // that passes no bucket mostly more follow: they go two at a time with one test for both, until
    // a pair passes some (then the blocks go one at a time again, as where candidates stand close).
    while (n >= 32 + Fp - 1 && p <= n - (32 + Fp - 1)) {
        uint32_t bits = Passing(BucketHits<Fp>(lo, hi, hay + p), buckets);
        if (bits != 0) {
            if (const uint64_t at = CheckBlock(bits, buckets, hay, n, p); at != npos) return at;
            p += 32;
            continue;
        }
        p += 32;
        while (n >= 64 + Fp - 1 && p <= n - (64 + Fp - 1)) {
            const __m256i first = BucketHits<Fp>(lo, hi, hay + p);
            const __m256i second = BucketHits<Fp>(lo, hi, hay + p + 32);
            const __m256i any = _mm256_or_si256(first, second);
            if (_mm256_testz_si256(any, any)) {
                p += 64;
                continue;
            }
            // The first half is checked completely before the second, both to return the smallest
            // offset and because the second call overwrites buckets.
            bits = Passing(first, buckets);
            if (bits != 0)
                if (const uint64_t at = CheckBlock(bits, buckets, hay, n, p); at != npos) return at;
            bits = Passing(second, buckets);
            if (bits != 0)
                if (const uint64_t at = CheckBlock(bits, buckets, hay, n, p + 32); at != npos) return at;
            p += 64;
            break;
        }
    }
    // Fewer than 32 + Fp - 1 bytes remain from p, too few for a block; the plain loop finishes
    // them, and handles short texts entirely.
    return FindPlain(hay, n, p);
}
#endif

uint64_t MultiLiteral::Find(const char* hay, uint64_t n, uint64_t from) const {
    if (m_strings.empty() || from >= n) return npos;
    const auto* h = reinterpret_cast<const unsigned char*>(hay);
#if defined(__x86_64__)
    if (m_vector) {
        // The fingerprint length becomes a template argument, so each form has a fixed number of
        // shuffles. In a ready set m_fp is 1 to 3, which leaves 3 for the default.
        switch (m_fp) {
        case 1:
            return FindVector<1>(h, n, from);
        case 2:
            return FindVector<2>(h, n, from);
        default:
            return FindVector<3>(h, n, from);
        }
    }
#endif
    return FindPlain(h, n, from);
}

} // namespace Zorv::bytesearch
