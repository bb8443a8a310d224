// Helpers shared by the registry's own units (not for other modules).
#pragma once

#include "error/zrExp.h"
#include "registry/fake_registry.h"

namespace Zorv::detail::registry {

inline constexpr int32 kRegCodeIndex = 2;
inline constexpr int32 kRegCodeWrite = 5;
inline constexpr int32 kRegCodeNotEmpty = 8;
inline constexpr int32 kRegCodeValue = 11;
inline constexpr int32 kRegCodeInfo = 13;
inline constexpr int32 kRegCodeMissing = 19;
inline constexpr int32 kRegCodeStructure = 20;

// A copy that owns its buffer when the source is a borrowed view (a stored name or value must not
// point into the caller's memory); otherwise a copy sharing the source's buffer.
stringEx OwnedText(const stringEx& s);
byteEx OwnedBytes(const byteEx& b);

[[noreturn]] void ThrowNoKey(const char* method);

} // namespace Zorv::detail::registry
