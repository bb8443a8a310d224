// Small helpers shared by the string tests: plain std::string views of the library strings.
#pragma once

#include <string>

#include "string/stringEx.h"

namespace testutil {

inline std::string S(const Zorv::stringEx& s) {
    return std::string(s.CStr(), s.Length());
}
inline std::wstring W(const Zorv::wstringEx& s) {
    return std::wstring(s.CStr(), s.Length());
}
inline std::string B(const Zorv::byteEx& s) {
    return std::string(reinterpret_cast<const char*>(s.CStr()), s.Length());
}
inline Zorv::byteEx MakeBytes(const char* s) {
    return Zorv::byteEx(reinterpret_cast<const Zorv::uint8*>(s), std::char_traits<char>::length(s));
}

} // namespace testutil
