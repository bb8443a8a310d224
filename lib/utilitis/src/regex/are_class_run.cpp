// The search for a run of byte classes (regex/are_class_run.h).
#include "regex/are_class_run.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>

namespace Zorv::detail::regex {

namespace {

std::atomic<unsigned> g_vectorBits{256};

#if defined(__x86_64__)
bool HaveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have && g_vectorBits.load(std::memory_order_relaxed) >= 256;
}

// The tables of one set, loaded into both lanes; a set of one byte is that byte in every lane.
struct Loaded {
    __m256i lo, loHigh, hi, byte;
    bool high, single;
};

__attribute__((target("avx2"))) inline __m256i Table(const uint8_t* t) {
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(t)));
}

// Bit i set: byte i of v is in the set.
__attribute__((target("avx2"))) inline uint32_t Members(const Loaded& s, __m256i v, __m256i lowNibble,
                                                        __m256i highNibble) {
    __m256i bits = _mm256_shuffle_epi8(s.lo, lowNibble);
    if (s.high) bits = _mm256_blendv_epi8(bits, _mm256_shuffle_epi8(s.loHigh, lowNibble), v);
    const __m256i hit = _mm256_and_si256(bits, _mm256_shuffle_epi8(s.hi, highNibble));
    return ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(hit, _mm256_setzero_si256())));
}

// Bit i set: byte i of the 64 at `at` is in the set.
__attribute__((target("avx2"))) inline uint64_t Members64(const Loaded& s, const char* at, __m256i nibble) {
    const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32));
    if (s.single)
        return uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v0, s.byte)))} |
               uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v1, s.byte)))} << 32;
    const __m256i l0 = _mm256_and_si256(v0, nibble), h0 = _mm256_and_si256(_mm256_srli_epi16(v0, 4), nibble);
    const __m256i l1 = _mm256_and_si256(v1, nibble), h1 = _mm256_and_si256(_mm256_srli_epi16(v1, 4), nibble);
    return uint64_t{Members(s, v0, l0, h0)} | uint64_t{Members(s, v1, l1, h1)} << 32;
}

__attribute__((target("avx2"))) inline Loaded Load(const AreClassRun::Tables& t) {
    return Loaded{Table(t.lo), Table(t.loHigh), Table(t.hi), _mm256_set1_epi8(static_cast<char>(t.byte)),
                  t.high,      t.single};
}

// The run's starts in blocks of 64 positions from 0, each position's set tested on the bytes that
// stand there, the sets that hold fewest bytes first and no further than some start is left: a run
// with a rare byte or set in it costs little more than the test of that one. Returns the run's
// start, or, with `rest` set to where the blocks stopped, npos.
__attribute__((target("avx2"))) uint64_t FindStartsAvx2(const AreClassRun::Tables* tables,
                                                        const uint8_t* setOf, const uint8_t* order,
                                                        uint32_t distinct, uint32_t k, const char* hay,
                                                        uint64_t n, uint64_t& rest) {
    Loaded sets[kAreMaxClassRun];
    for (uint32_t j = 0; j < distinct; ++j)
        sets[j] = Load(tables[j]);
    const __m256i nibble = _mm256_set1_epi8(0x0f);
    uint64_t base = 0;
    for (; n - base >= 64 + (k - 1); base += 64) {
        uint64_t starts = ~uint64_t{0};
        for (uint32_t o = 0; o < k && starts; ++o)
            starts &= Members64(sets[setOf[order[o]]], hay + base + order[o], nibble);
        if (starts) return base + uint64_t(__builtin_ctzll(starts));
    }
    rest = base;
    return npos;
}

// The run's blocks of 64 positions from 0: a run ends at position e of a block when every set i
// holds the byte k - 1 - i positions before e, the masks of the block before giving the bytes in
// front of it (none for the first block, so that no run begins before hay). Returns the run's start,
// or, with `rest` set to where the blocks stopped, npos.
template <uint32_t D>
__attribute__((target("avx2"))) uint64_t FindAvx2(const AreClassRun::Tables* tables, const uint8_t* setOf,
                                                  uint32_t k, const char* hay, uint64_t n, uint64_t& rest) {
    Loaded sets[D];
    for (uint32_t j = 0; j < D; ++j)
        sets[j] = Load(tables[j]);
    const __m256i nibble = _mm256_set1_epi8(0x0f);
    uint64_t prev[D] = {}, cur[D];
    uint64_t base = 0;
    for (; n - base >= 64; base += 64) {
        const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hay + base));
        const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hay + base + 32));
        const __m256i l0 = _mm256_and_si256(v0, nibble),
                      h0 = _mm256_and_si256(_mm256_srli_epi16(v0, 4), nibble);
        const __m256i l1 = _mm256_and_si256(v1, nibble),
                      h1 = _mm256_and_si256(_mm256_srli_epi16(v1, 4), nibble);
        for (uint32_t j = 0; j < D; ++j)
            cur[j] = uint64_t{Members(sets[j], v0, l0, h0)} | uint64_t{Members(sets[j], v1, l1, h1)} << 32;
        uint64_t ends = cur[setOf[k - 1]];
        for (uint32_t i = 0; i + 1 < k && ends; ++i) {
            const uint32_t shift = k - 1 - i, j = setOf[i];
            ends &= cur[j] << shift | prev[j] >> (64 - shift);
        }
        if (ends) return base + uint64_t(__builtin_ctzll(ends)) - (k - 1);
        for (uint32_t j = 0; j < D; ++j)
            prev[j] = cur[j];
    }
    rest = base;
    return npos;
}

using FindFn = uint64_t (*)(const AreClassRun::Tables*, const uint8_t*, uint32_t, const char*, uint64_t,
                            uint64_t&);
constexpr FindFn kFindAvx2[kAreMaxClassRun] = {FindAvx2<1>, FindAvx2<2>, FindAvx2<3>, FindAvx2<4>,
                                               FindAvx2<5>, FindAvx2<6>, FindAvx2<7>, FindAvx2<8>};
#endif

} // namespace

AreClassRun::AreClassRun(const std::vector<AreByteSet>& sets) : m_sets(sets) {
    if (sets.empty() || sets.size() > kAreMaxClassRun) {
        m_sets.clear();
        return;
    }
    m_length = static_cast<uint32_t>(sets.size());
    for (uint32_t i = 0; i < m_length; ++i) {
        // The first earlier position with the same set: its set's tables serve this one too.
        uint32_t j = 0;
        while (j < i && sets[j] != sets[i])
            ++j;
        if (j < i) {
            m_setOf[i] = m_setOf[j];
        } else {
            m_setOf[i] = static_cast<uint8_t>(m_distinct++);
            Tables& t = m_tables[m_setOf[i]];
            t.high = false;
            for (int h = 0; h < 16; ++h) {
                for (int l = 0; l < 16; ++l)
                    if (sets[i][static_cast<size_t>(h * 16 + l)]) {
                        uint8_t* row = h < 8 ? t.lo : t.loHigh;
                        row[l] = static_cast<uint8_t>(row[l] | 1u << (h & 7));
                        t.high = t.high || h >= 8;
                    }
            }
            t.single = sets[i].count() == 1;
            for (int b = 0; t.single && b < 256; ++b)
                if (sets[i][static_cast<size_t>(b)]) t.byte = static_cast<uint8_t>(b);
            for (int h = 0; h < 16; ++h)
                t.hi[h] = static_cast<uint8_t>(h < 8 ? 1u << h : 0);
            if (t.high)
                for (int h = 8; h < 16; ++h)
                    t.hi[h] = static_cast<uint8_t>(1u << (h & 7));
        }
        for (int b = 0; b < 256; ++b)
            if (sets[i][static_cast<size_t>(b)]) m_member[b] = static_cast<uint8_t>(m_member[b] | 1u << i);
    }
    // Each position tested on its own bytes, where a set of one byte (a cheap test that mostly
    // leaves no start) or a set for each position make that cheaper than testing each distinct set
    // once and shifting the answers into place.
    bool single = false;
    for (uint32_t i = 0; i < m_length && i < kAreMaxClassRun; ++i) {
        m_order[i] = static_cast<uint8_t>(i);
        single = single || m_tables[m_setOf[i]].single;
    }
    m_byStarts = single || m_length == m_distinct;
    std::stable_sort(m_order, m_order + m_length,
                     [&](uint8_t a, uint8_t b) { return sets[a].count() < sets[b].count(); });
}

uint64_t AreClassRun::Find(const char* hay, uint64_t n) const {
    if (m_length == 0 || n < m_length) return npos;
    uint64_t from = 0;
#if defined(__x86_64__)
    if (n >= 64 && HaveAvx2()) {
        uint64_t rest = 0;
        if (m_byStarts) {
            const uint64_t at =
                FindStartsAvx2(m_tables, m_setOf, m_order, m_distinct, m_length, hay, n, rest);
            if (at != npos) return at;
            // No run starts before `rest`.
            from = rest;
        } else {
            const uint64_t at = kFindAvx2[m_distinct - 1](m_tables, m_setOf, m_length, hay, n, rest);
            if (at != npos) return at;
            // The blocks found no run that ends before `rest`: the last bytes are read again with the
            // ones in front that a run ending after them may begin with.
            from = rest - (m_length - 1);
        }
    }
#endif
    return FindPlain(hay, from, n);
}

uint64_t AreClassRun::FindNear(const char* hay, uint64_t n, uint64_t near) const {
    return FindNearInline(hay, n, near);
}

void AreLimitClassRunVectorBits(unsigned bits) {
    g_vectorBits.store(bits, std::memory_order_relaxed);
}

} // namespace Zorv::detail::regex
