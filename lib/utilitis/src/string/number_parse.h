// Reading a 64-bit integer or a double from a counted run of 8-bit or wide text, reporting where
// the number ended. The string members ToInteger, ToUInteger and ToDouble are built on these.
#pragma once

#include <cstdint>

namespace Zorv {

// Blanks are NUL, TAB, LF, VT, CR and space in 8-bit text and the wide space characters
// (WCharIsSpace) in wide text; digits are ASCII digits and letters in both widths.

// Integer with optional blanks, sign and (radix -1) a "0x", "0b", "0", "x" or "b" prefix; radix
// 2..36 otherwise. Returns the value's 64 bits (reinterpret as signed for the signed form);
// overflow sets errno = ERANGE and saturates. *end (optional) receives the index of the first
// element after the number, 0 when no digits could start.
uint64_t ParseInteger(const char* text, uint64_t count, int radix, bool isUnsigned, uint64_t* end);
uint64_t ParseInteger(const wchar_t* text, uint64_t count, int radix, bool isUnsigned, uint64_t* end);

// Decimal number with optional blanks, sign, fraction and exponent. *consumed receives the
// number of elements that make up the number, 0 when there is none.
double ParseDecimal(const char* text, uint64_t count, uint64_t* consumed);
double ParseDecimal(const wchar_t* text, uint64_t count, uint64_t* consumed);

} // namespace Zorv
