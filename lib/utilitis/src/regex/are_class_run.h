// A run of byte classes: a few sets of bytes that stand one after another in every match of a
// pattern whose matches hold no string worth looking for (`[a-z]{4}[0-9]{4}` holds four digits in a
// row, rare in most text). A search looks for the run 64 positions at a time, each set tested with
// nibble-table lookups (a set of one byte with a compare), and runs the automata only around what it
// finds; where the CPU has no vector lookups a plain shift-and loop gives the same answers.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "string/npos.h"

namespace Zorv::detail::regex {

using AreByteSet = std::bitset<256>;

// Positions of one run: few enough for the search's masks of one byte per position.
inline constexpr size_t kAreMaxClassRun = 8;

class AreClassRun {
public:
    AreClassRun() = default;
    // `sets`: the bytes that may stand at each position, 1 to kAreMaxClassRun positions, none empty.
    explicit AreClassRun(const std::vector<AreByteSet>& sets);

    size_t Length() const { return m_length; }
    bool Empty() const { return m_length == 0; }
    const std::vector<AreByteSet>& Sets() const { return m_sets; }
    // The first p with hay[p + i] in set i for every position i (p + Length() <= n); npos when none.
    uint64_t Find(const char* hay, uint64_t n) const;
    // The same for a run that mostly starts close: runs that start in the first `near` positions
    // are looked for a byte at a time, which costs a few instructions a byte where the vector
    // search's set-up and its block of 64 positions cost a hundred or more for each call.
    uint64_t FindNear(const char* hay, uint64_t n, uint64_t near) const;
    // The same, inline: for a loop that finds runs a few bytes apart one after another, where a
    // call costs about as much as the bytes it reads.
    uint64_t FindNearInline(const char* hay, uint64_t n, uint64_t near) const {
        if (m_length == 0 || n < m_length) return npos;
        // A run that starts before `near` ends before near + m_length - 1.
        if (near + m_length - 1 >= n) return FindPlain(hay, 0, n);
        const uint64_t at = FindPlain(hay, 0, near + m_length - 1);
        if (at != npos) return at;
        const uint64_t rest = Find(hay + near, n - near);
        return rest == npos ? npos : near + rest;
    }

    // The nibble tables of one distinct set for the vector test: byte b is in the set when
    // lo[b & 15] (loHigh for b >= 0x80) has the bit hi[b >> 4]; hi is 0 for b >= 0x80 when the
    // set holds none of those bytes.
    struct Tables {
        alignas(16) uint8_t lo[16];
        alignas(16) uint8_t loHigh[16];
        alignas(16) uint8_t hi[16];
        bool high;
        bool single; // the set is one byte, `byte`
        uint8_t byte;
    };

private:
    uint64_t FindPlain(const char* hay, uint64_t from, uint64_t n) const {
        // Bit i of `live`: the run's first i + 1 positions end at j.
        const uint32_t last = 1u << (m_length - 1);
        uint32_t live = 0;
        for (uint64_t j = from; j < n; ++j) {
            live = (live << 1 | 1u) & m_member[static_cast<unsigned char>(hay[j])];
            if (live & last) return j + 1 - m_length;
        }
        return npos;
    }

    std::vector<AreByteSet> m_sets;
    uint32_t m_length = 0;
    // Bit i of m_member[b]: b may stand at position i.
    uint8_t m_member[256] = {};
    // The distinct sets and which of them each position takes.
    Tables m_tables[kAreMaxClassRun] = {};
    uint8_t m_setOf[kAreMaxClassRun] = {};
    uint32_t m_distinct = 0;
    // The vector test of each position on its own bytes, in this order (fewest bytes first).
    bool m_byStarts = false;
    uint8_t m_order[kAreMaxClassRun] = {};
};

// The widest vector instructions the run search may use: 256 or 0 (the plain loop), never more than
// the CPU offers. For tests that check both forms on one machine.
void AreLimitClassRunVectorBits(unsigned bits);

} // namespace Zorv::detail::regex
