// Observation and failure points of the environment manager for tests (not for other modules).
#pragma once

#include <atomic>
#include <cstdint>

#include "string/stringEx.h"

namespace Zorv::detail::envMgr {

// Called with the full path before each removal of a recorded path; a hook that raises makes that
// removal fail as a failing removal would.
using RemovalHook = void (*)(const stringEx& path);
extern std::atomic<RemovalHook> g_removalHook;

// Files CreateTempFile tried to create, successful or not.
extern std::atomic<uint64_t> g_tempFileAttempts;

} // namespace Zorv::detail::envMgr
