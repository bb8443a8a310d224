// Expansion of expandable strings read from a registry.
#include "misc/env_expand.h"
#include "registry/reg_expand.h"

namespace Zorv {

constinit int32 RegExpandMode = 0;
constinit std::atomic<RegExpandHook> RegEnvMgrExpand{nullptr};

void ExpandEnvInPlace(stringEx& text) {
    if (RegExpandMode == 1) {
        if (RegExpandHook hook = RegEnvMgrExpand.load(std::memory_order_acquire)) {
            hook(text);
            return;
        }
    }
    text = ExpandEnvString(text);
}

} // namespace Zorv
