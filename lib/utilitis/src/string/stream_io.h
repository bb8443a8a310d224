// The string classes on the standard character streams: stringEx on 8-bit streams, wstringEx on wide
// ones, and 64-bit integers written with the library's own number text. Width, fill, adjustment and
// the state bits follow the rules of the standard library's own string operators.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "string/stringEx.h"

namespace Zorv {

// Writes the text padded to the stream's field width with its fill character (in front unless the
// adjustment is left), then resets the width to 0. A failed write sets badbit.
std::ostream& operator<<(std::ostream& os, const stringEx& s);
std::wostream& operator<<(std::wostream& os, const wstringEx& s);

// Skips leading whitespace, then reads up to the next whitespace (at most width elements when the width
// is positive) into s, replacing its content; resets the width. Nothing read sets failbit, the end of the
// input sets eofbit; when no element can be read at all s keeps its content.
std::istream& operator>>(std::istream& is, stringEx& s);
std::wistream& operator>>(std::wistream& is, wstringEx& s);

// Reads up to the delimiter, which is consumed and not stored, replacing the content of s. The end of
// the input sets eofbit; nothing extracted (neither an element nor the delimiter) sets failbit.
std::istream& getline(std::istream& is, stringEx& s, char delimiter = '\n');
std::wistream& getline(std::wistream& is, wstringEx& s, wchar_t delimiter = L'\n');

// 64-bit integers in the library's number text: radix 16 with hex, 8 with oct, else 10; upper-case
// digits, no base prefix, a '-' only for a negative value in radix 10 (other radixes write the
// magnitude). Width, fill and adjustment apply as for a string. Used as  os << IntText{n}  because a
// plain operator for the built-in types would be ambiguous with the stream's own members.
struct IntText {
    int64_t value;
};
struct UIntText {
    uint64_t value;
};
std::ostream& operator<<(std::ostream& os, IntText number);
std::ostream& operator<<(std::ostream& os, UIntText number);

} // namespace Zorv
