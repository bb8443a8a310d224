// The registry's start-up counter and the root registry.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
#include "time/time_module.h"
// clang-format on

#include "registry/registry_init.h"

#include "error/throw_spec.h"
#include "registry/fake_registry.h"

namespace Zorv {

namespace {
constinit std::uint32_t g_registryCount = 0;
} // namespace

// Both words null until the first RegistryInit; its destructor is registered by this unit.
constinit CFakeRegistry RootRegistry{nullptr};

RegistryInit::RegistryInit() noexcept {
    if (g_registryCount++ == 0) RegistryNode::Reset(RootRegistry);
}

std::uint32_t* RegistryInit::CounterCell() noexcept {
    return &g_registryCount;
}

CFakeRegistry GetRootRegistry() {
    return ThrowOnly<regExp>([] { return RootRegistry; });
}

namespace {
// The registry's own unit counts itself like every unit that needs the registry.
[[maybe_unused]] RegistryInit zorvRegistryInit;
} // namespace

} // namespace Zorv
