// npos: the one "not found" value of the library, all ones. As a count it means "up to the end".
#pragma once
#include <cstdint>

namespace Zorv {

inline constexpr uint64_t npos = ~uint64_t(0);

} // namespace Zorv
