// Start-up counter of the registry (the pattern of error/startup.h). Each unit that needs the registry
// defines one static instance after its ErrHandlerInit and NumericConstantsInit (and TimeModuleInit),
// ahead of SystemInfoInit. The first construction will create the global root registry node once the
// registry exists; until then it only counts.
#pragma once

#include <cstdint>

#include "error/startup.h"

namespace Zorv {

class RegistryInit {
public:
    RegistryInit() noexcept;
    static std::uint32_t* CounterCell() noexcept;
};

} // namespace Zorv
