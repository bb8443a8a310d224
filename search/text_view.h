// Views between the library's strings and the standard ones, for the command's own code: a
// stringEx seen as a string_view without a copy, and a copy the other way.
#pragma once
#include <string_view>

#include "string/stringEx.h"

namespace vn {

inline std::string_view ViewOf(const Zorv::stringEx& s) {
    return std::string_view(s.CStr(), s.Length());
}
inline std::wstring_view ViewOf(const Zorv::wstringEx& s) {
    return std::wstring_view(s.CStr(), s.Length());
}
inline Zorv::stringEx ExOf(std::string_view s) {
    return Zorv::stringEx(s.data(), s.size());
}

} // namespace vn
