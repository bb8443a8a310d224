// IntToStr / UIntToStr: the text of a 64-bit integer in radix 2..36 with upper-case digits as a
// new string or written over a given one ("0" for a zero value or a radix outside 2..36; a '-'
// only in radix 10, other radixes write a negative value's magnitude). Also the raw-byte
// conversions of 64-bit values.
#pragma once

#include "string/stringEx.h"

namespace Zorv {

stringEx UIntToStr(const uint64_t& value, int radix = 10);
stringEx& UIntToStr(const uint64_t& value, stringEx& out, int radix = 10);
wstringEx& UIntToStr(const uint64_t& value, wstringEx& out, int radix = 10);
stringEx IntToStr(const int64_t& value, int radix = 10);
stringEx& IntToStr(const int64_t& value, stringEx& out, int radix = 10);
wstringEx& IntToStr(const int64_t& value, wstringEx& out, int radix = 10);

// The 8 bytes of a value in memory order, and back. A buffer shorter than 8 bytes gives the value
// whose first bytes are the buffer's and whose other bytes are zero; nothing beyond it is read.
byteEx ToRawBytes(const int64_t& value);
int64_t FromRawBytes(const byteEx& bytes);
// Copies a value: (destination, source) returns the destination; (source, destination pointer).
int64_t& CopyRaw(int64_t& destination, const int64_t& source);
void CopyRaw(const int64_t& source, int64_t* destination);

} // namespace Zorv
