// The registry's start-up counter.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
// clang-format on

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
