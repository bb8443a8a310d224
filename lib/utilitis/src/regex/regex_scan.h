// For scanners that run one compiled pattern over a long input (the search command): what the
// compiled program says about line ends, so that an input can be searched a piece of whole lines at a
// time, and which bytes every match holds. The compile that tells why a pattern was refused is in
// regex/regex_compile.h, the search step in regex/regex_search.h.
#pragma once

#include <cstdint>
#include <string>

#include "regex/regex_handle.h"
#include "string/stringEx.h"

namespace Zorv {

// True when the input may be searched in pieces that each end just behind an occurrence of `lineEnd`:
// no match can contain that character, the pattern looks at nothing beyond its match (no lookahead
// constraint), and a search that begins just behind the character finds what a search begun further
// back would find there (the pattern does not tell the text's start from a line start behind it).
// The null handle gives false.
bool RegexSplitsAtLineEnds(const RegexHandle& handle, uint32_t lineEnd);

// A run of bytes that every match of an 8-bit pattern holds in a row: the longest such run the
// compiled program forces, for a scanner that looks for it before it runs the engine. Each byte of
// `bytes` stands for one position; with `folded` a position may also hold any byte that folds to it
// under the table the caller gave (fold: 256 entries, or null to ask for exact bytes only). Empty
// when the program forces none (wide patterns: always empty).
struct RegexLiteral {
    std::string bytes;
    bool folded = false;
};
RegexLiteral RegexRequiredLiteral(const RegexHandle& handle, const unsigned char* fold);

} // namespace Zorv
