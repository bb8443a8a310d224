// Compiling the umbrella header on its own keeps it complete and self-contained.
#include "zorv.h"
