// Helpers shared by the registry's own units (not for other modules).
#pragma once

#include <vector>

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

// Key paths as the walks read them: the number of components (a trailing separator adds none),
// the components themselves, and the depth limit of a walk that creates keys (code 20).
uint64_t PathDepth(const stringEx& path);
std::vector<stringEx> PathComponents(const stringEx& path);
void CheckPathDepth(const char* method, const stringEx& path);

} // namespace Zorv::detail::registry
