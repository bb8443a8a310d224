// Internal helpers of the text-conversion module for encoding and locale names: the case-blind
// "CP" prefix, and trimming of the blanks the C library's texts may carry.
#pragma once

#include "TextConv/enc_table.h"
#include "TextConv/text_conv.h"
#include "string/stringEx.h"

#include <cctype>

namespace Zorv::TextConvDetail {

// The name begins with "CP" in any case.
inline bool HasCpPrefix(const stringEx& name) noexcept {
    return name.Length() >= 2 && std::tolower(static_cast<unsigned char>(name[0])) == 'c' &&
           std::tolower(static_cast<unsigned char>(name[1])) == 'p';
}

inline bool IsTrimBlank(char c) noexcept {
    return c == 0 || c == '\t' || c == '\n' || c == '\v' || c == '\r' || c == ' ';
}

// Removes NUL, TAB, LF, VT, CR and blank from both ends.
inline stringEx TrimBlanks(const stringEx& s) {
    uint64 b = 0, e = s.Length();
    while (e > b && IsTrimBlank(s[e - 1]))
        --e;
    while (b < e && IsTrimBlank(s[b]))
        ++b;
    if (b == 0 && e == s.Length()) return s;
    return stringEx(s.CStr() + b, e - b);
}

// The encoding name under which a converter retries a code page: the table's name for it, except that
// 28594 is ISO-8859-4 (the table also lists ISO-8859-10 under that number, and that name comes first).
inline stringEx RetryNameOfCodePage(int32 codePage) {
    if (codePage == 28594) return stringEx("ISO-8859-4");
    return TTextConv::CPToEnc(codePage);
}

} // namespace Zorv::TextConvDetail
