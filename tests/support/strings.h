// Conversions between the library's strings and the standard ones, named by their direction:
// ToStd gives a standard string of a library string, ToEx (ToBytes for bytes) the other way.
// Both copy every unit, embedded zeros included.
#pragma once

#include <string>
#include <string_view>

#include "string/stringEx.h"

namespace ZorvTest {

inline std::string ToStd(const Zorv::stringEx& s) {
    return std::string(s.CStr(), s.Length());
}
inline std::wstring ToStd(const Zorv::wstringEx& s) {
    return std::wstring(s.CStr(), s.Length());
}
inline std::string ToStd(const Zorv::byteEx& b) {
    return std::string(reinterpret_cast<const char*>(b.CStr()), b.Length());
}

inline Zorv::stringEx ToEx(std::string_view s) {
    return Zorv::stringEx(s.data(), s.size());
}
inline Zorv::wstringEx ToEx(std::wstring_view s) {
    return Zorv::wstringEx(s.data(), s.size());
}
inline Zorv::byteEx ToBytes(std::string_view s) {
    return Zorv::byteEx(reinterpret_cast<const Zorv::uint8*>(s.data()), s.size());
}

} // namespace ZorvTest
