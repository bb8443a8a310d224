// Storage of the numeric constants.
#include "error/numeric_constants.h"

#include <limits>

namespace Zorv {

// Zero at load (constant initialisation); filled by the first NumericConstantsInit.
constinit NumericConstantValues NumericConstants{};

void StoreNumericConstants() noexcept {
    NumericConstants.Max = std::numeric_limits<int64_t>::max();
    NumericConstants.Min = std::numeric_limits<int64_t>::min();
    NumericConstants.AllOnes = -1;
    NumericConstants.Zero = 0;
}

namespace {
// The defining unit stores the values once more after its counters, so they are right even if a
// counter cell was tampered with.
[[maybe_unused]] const bool g_stored = (StoreNumericConstants(), true);
} // namespace

} // namespace Zorv
