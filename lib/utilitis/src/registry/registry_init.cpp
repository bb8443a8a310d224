// The registry's start-up counter.
#include "error/startup.h"

namespace {
[[maybe_unused]] Zorv::TimeModuleInit zorvTimeModuleInit;
} // namespace

#include "registry/registry_init.h"

namespace Zorv {

namespace {
constinit std::uint32_t g_registryCount = 0;
} // namespace

RegistryInit::RegistryInit() noexcept {
    ++g_registryCount;
}

std::uint32_t* RegistryInit::CounterCell() noexcept {
    return &g_registryCount;
}

namespace {
// The registry's own unit counts itself like every unit that needs the registry.
[[maybe_unused]] RegistryInit zorvRegistryInit;
} // namespace

} // namespace Zorv
