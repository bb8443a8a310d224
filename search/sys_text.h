// Conversions between the system encoding and wide text for the command's input and output. They give
// what TTextConv::SysToWide and TTextConv::WideToSys give (the thread's system converter, all-ASCII
// text widened or narrowed directly where the encoding leaves ASCII alone, the byte fallback when the
// converter fails), except that running out of memory leaves them as std::bad_alloc: those library
// functions cannot raise and would end the process without the command's own message.
#pragma once
#include <cstdint>

#include "string/stringEx.h"

namespace vn {

void SysToWideChecked(Zorv::wstringEx& out, const Zorv::stringEx& in);
// SysToWideChecked, except that a byte the converter cannot convert becomes the character of the same
// value (U+0080..U+00FF) instead of '?': in a pattern a '?' would be an operator or match a real '?',
// so the pattern's bytes, and those of standard input searched with it, are kept. (An encoding whose
// ASCII bytes may switch it to another character set converts as SysToWideChecked does.)
void SysToWideKeepingBytes(Zorv::wstringEx& out, const Zorv::stringEx& in);
void WideToSysChecked(Zorv::stringEx& out, const Zorv::wstringEx& in);

// Whether the system encoding reads every ASCII byte as the character of the same value, in any
// company (no byte switches it to another character set): such text may be widened byte by byte.
bool SysEncodingKeepsAscii();

// Whether bytes [0, n) hold only ASCII.
bool AllAscii(const char* p, uint64_t n);

} // namespace vn
