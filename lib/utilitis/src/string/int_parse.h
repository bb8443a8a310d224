// ParseNumber: 64-bit integers from the start of a stringEx or wstringEx, signed or unsigned, in
// radix 2..36 or with the radix taken from a prefix (-1: "0x" 16, "0b" 2, "0" 8, "x" 16, "b" 2).
// Letters are recognised through the character traits (isalpha/toupper in 8-bit text, the
// Unicode letter test and upper-casing in wide text). Overflow sets errno = ERANGE and saturates;
// nothing is ever raised.
#pragma once

#include "string/stringEx.h"

namespace Zorv {

// Flag of the engine: the result is unsigned (a '-' negates in two's complement).
inline constexpr uint32 kParseUnsigned = 1;

// The engine: reads the first min(count, length) elements. *end (optional) receives the index of
// the first element not taken into the number, or 0 when no digit could start.
uint64_t ParseNumber(const stringEx& s, uint64_t count, int radix, uint32 flags, uint64_t* end = nullptr);
uint64_t ParseNumber(const wstringEx& s, uint64_t count, int radix, uint32 flags, uint64_t* end = nullptr);

// Whole-string forms: the value goes to `value`.
void ParseNumber(int64_t& value, const stringEx& s, int radix, uint64_t* end = nullptr);
void ParseNumber(uint64_t& value, const stringEx& s, int radix, uint64_t* end = nullptr);
void ParseNumber(int64_t& value, const wstringEx& s, int radix, uint64_t* end = nullptr);
void ParseNumber(uint64_t& value, const wstringEx& s, int radix, uint64_t* end = nullptr);

} // namespace Zorv
