// The calling process's identity.
#pragma once
#include <cstdint>

namespace Zorv {

// The calling process's id (getpid); raises nothing.
int32_t GetCurrentPid() noexcept;

} // namespace Zorv
