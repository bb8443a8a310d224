// A literal every match must contain, found in a compiled automaton, and the scan that finds its
// occurrences with memchr: a search may skip every line without one, when no match can hold a
// newline. Each position of the literal is one character or a pair (a letter and its other case).
#pragma once

#include <cstddef>
#include <cstdint>

#include "regex/are_nfa.h"

namespace Zorv::detail::regex {

inline constexpr int kAreMaxLiteral = 32;

struct AreLiteral {
    int32_t length = 0; // 0: none
    int32_t key = 0;    // the position whose characters are looked for first
    uint8_t count[kAreMaxLiteral] = {};
    uint8_t bytes[kAreMaxLiteral][2] = {};
};

// What a colour stands for in the 8-bit map: its number of characters (3 standing for "three or
// more") and the first two of them.
struct AreColorBytes {
    uint8_t n;
    uint8_t b[2];
};

// The largest automaton a literal is looked for in: the search costs states times arcs.
inline constexpr int32_t kAreMaxLiteralStates = 2000;

// The longest literal that every path from the entry to the exit of compactNfa reads inside the match
// (never in the left or right context); length 0 when there is none.
void AreFindLiteral(const AreCompactNfa* compactNfa, const AreColorBytes* colors, AreLiteral* out);

// Whether no match of compactNfa can contain a character of colour co and no arc is a lookahead
// constraint: then every match lies between two such characters.
bool AreAvoidsColor(const AreCompactNfa* compactNfa, AreColor co);

// Finds the occurrences of a literal from left to right; the memchr positions of the key
// characters, and how far each was looked for in vain, are kept between calls so that a frequent
// one does not make the scan quadratic, nor a rare one looked for again over a stretch that grows.
class AreLiteralScan {
public:
    explicit AreLiteralScan(const AreLiteral* lit) : m_lit(lit) {}
    // Start of the first occurrence at or after from that ends by stop, or null. `from` never goes
    // back from one call to the next; `stop` may change.
    const char* Find(const char* from, const char* stop);

private:
    const AreLiteral* m_lit;
    const char* m_next[2] = {nullptr, nullptr};
    const char* m_none[2] = {nullptr, nullptr}; // where m_next is null: none from the last look up to here
};

} // namespace Zorv::detail::regex
