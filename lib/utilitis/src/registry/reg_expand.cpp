// Expansion of expandable strings read from a registry.
#include "registry/reg_expand.h"

#include "misc/env_expand.h"

namespace Zorv {

constinit int32 RegExpandMode = 0;
constinit std::atomic<RegExpandHook> g_regEnvMgrExpand{nullptr};

void ExpandEnvInPlace(stringEx& text) {
    if (RegExpandMode == 1) {
        if (RegExpandHook hook = g_regEnvMgrExpand.load(std::memory_order_acquire)) {
            hook(text);
            return;
        }
    }
    text = ExpandEnvString(text);
}

} // namespace Zorv
