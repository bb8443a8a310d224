// The registry's start-up counter.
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

} // namespace Zorv
