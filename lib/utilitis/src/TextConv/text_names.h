// Internal helpers of the text-conversion module for encoding names: the case-blind "CP" prefix, the
// name under which a converter retries a code page, and names and numbers as text for C interfaces
// and messages.
#pragma once

#include "TextConv/text_conv.h"
#include "string/stringEx.h"

namespace Zorv::detail::textconv {

// The name begins with "CP" in any case.
inline bool HasCpPrefix(const stringEx& name) noexcept {
    return name.StartsWithNoCase(stringEx::WrapMemory("CP", 2));
}

// The encoding name under which a converter retries a code page: the table's name for it, except that
// 28594 is ISO-8859-4 (the table also lists ISO-8859-10 under that number, and that name comes first).
inline stringEx RetryNameOfCodePage(int32 codePage) {
    if (codePage == 28594) return stringEx("ISO-8859-4");
    return TTextConv::CPToEnc(codePage);
}

// A terminated copy of a name for a C interface (a borrowed view need not be terminated).
inline stringEx Terminated(const stringEx& s) {
    return stringEx(s.CStr(), s.Length());
}

// A code page (or other count) as unsigned decimal text, as messages show it.
inline stringEx UnsignedText(int32 v) {
    stringEx t;
    t.AppendUInt(static_cast<uint32>(v));
    return t;
}

} // namespace Zorv::detail::textconv
