// Start-up counter of the registry (the pattern of error/startup.h). Each unit that needs the
// registry defines one static instance after its ErrHandlerInit and NumericConstantsInit (and
// TimeModuleInit), ahead of SystemInfoInit. The first construction, from whichever unit runs first,
// gives the process-wide root registry its key; every later one only counts. The root registry is
// constant-initialised as an empty handle, so that first construction may come before the registry
// unit's own initialiser; it is released at exit as a handle (an unnamed root writes no file).
#pragma once

#include <cstdint>

#include "error/startup.h"

namespace Zorv {

class CFakeRegistry;

class RegistryInit {
public:
    RegistryInit() noexcept;
    static std::uint32_t* CounterCell() noexcept;
};

// The root registry of the process: one key, made by the first RegistryInit.
extern CFakeRegistry RootRegistry;
// A handle sharing the root registry's key.
CFakeRegistry GetRootRegistry();

} // namespace Zorv
