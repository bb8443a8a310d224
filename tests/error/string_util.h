// Plain std::string view of a stringEx for the exception tests.
#pragma once

#include <string>

#include "string/stringEx.h"

namespace testutil {
inline std::string S(const Zorv::stringEx& s) {
    return std::string(s.CStr(), s.Length());
}
} // namespace testutil
