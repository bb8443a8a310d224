// Searching raw 8-bit text for a small set of byte strings at once: the first offset at which any
// of them occurs. Each string is exact, or compared through a case-folding table. The strings are
// spread over eight buckets; the first one to three bytes of every position are tested against all
// buckets together with nibble tables (a vector shuffle per byte where the CPU offers AVX2, a table
// per byte otherwise), and only the strings of the buckets that pass are compared whole. The
// vector form is picked at run time and gives the same results as the plain loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "string/byte_search.h"

namespace Zorv::bytesearch {

// One string of a set. With `folded`, each byte names its class of bytes that fold alike (the fold
// table's value for the class) and any member of the class stands there.
struct SetString {
    std::string bytes;
    bool folded = false;
};

class MultiLiteral {
public:
    // The most strings a set may hold: beyond this the buckets pass nearly every position.
    static constexpr size_t kMaxStrings = 64;

    MultiLiteral() = default;
    // Not Ready() when the set is empty, holds an empty string or more than kMaxStrings. `fold`
    // names the classes of the folded strings. Without `vector` the plain loop always runs (for
    // tests that compare both forms on one machine).
    MultiLiteral(const std::vector<SetString>& strings, const FoldTable& fold, bool vector = true);

    bool Ready() const { return !m_strings.empty(); }
    // The first offset p >= from at which one of the strings occurs whole in hay[0, n); npos when
    // none does.
    uint64_t Find(const char* hay, uint64_t n, uint64_t from) const;

    // How many bytes of each position the buckets test (1 to 3).
    size_t Fingerprint() const { return m_fp; }

    // Per position of the fingerprint, the bucket bits of each byte (the plain loop's tables), and
    // the same as nibble tables (bucket bits of the low and of the high four bits; their product
    // takes a few bytes more than the byte tables).
    struct Tables {
        alignas(16) uint8_t lo[3][16] = {};
        alignas(16) uint8_t hi[3][16] = {};
        uint8_t byte[3][256] = {};
    };

private:
    // Whether string i stands at `at`, with `room` bytes of the text from there (at least its size).
    bool Matches(size_t i, const unsigned char* at, uint64_t room) const;
    // Whether a string of the buckets `bits` occurs at hay + p (p + the shortest length <= n).
    bool Check(unsigned bits, const unsigned char* hay, uint64_t n, uint64_t p) const;
    uint64_t FindPlain(const unsigned char* hay, uint64_t n, uint64_t from) const;
    template <size_t Fp> uint64_t FindVector(const unsigned char* hay, uint64_t n, uint64_t from) const;
    // FindVector's check of the block of 32 positions from p: `bits` marks those where some bucket
    // passes, `buckets` gives them.
    uint64_t CheckBlock(uint32_t bits, const uint8_t* buckets, const unsigned char* hay, uint64_t n,
                        uint64_t p) const;

    std::vector<SetString> m_strings;
    // Each string as the checks read it: its bytes at a 64-byte boundary of one block that the
    // set's copies share (the C library's compare of a few bytes takes a slower way where they lie
    // within a vector's width of a page's end, so where the heap put a string would change the cost
    // of every check), and an exact string of up to 8 bytes as one word to compare with the text's
    // next 8 bytes under a mask.
    struct Entry {
        const unsigned char* bytes;
        size_t size;
        uint64_t word, mask;
        bool folded;
    };
    std::shared_ptr<const unsigned char> m_block;
    std::vector<Entry> m_entries;
    std::vector<uint16_t> m_buckets[8];
    Tables m_tables;
    unsigned char m_fold[256] = {};
    size_t m_fp = 0, m_shortest = 0;
    bool m_vector = false;
};

} // namespace Zorv::bytesearch
