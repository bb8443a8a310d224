// Expansion of the registry's expandable strings. RegExpandMode 0 (the start-up value) expands
// environment references through ExpandEnvString; mode 1 hands the text to the expansion hook that
// the environment manager installs (mode 0 applies while none is installed).
#pragma once

#include <atomic>

#include "string/stringEx.h"

namespace Zorv {

extern int32 RegExpandMode;

using RegExpandHook = void (*)(stringEx& text);
extern std::atomic<RegExpandHook> g_regEnvMgrExpand;

// Replaces text by its expansion.
void ExpandEnvInPlace(stringEx& text);

} // namespace Zorv
