// Record levels, their names and the level tags of the log lines.
#pragma once

#include <cstdint>
#include <string_view>

namespace Zorv {

class stringEx;

using LogLevel = int32_t;

// A record passes when its level is at or above the log's threshold; LogDisabled as a threshold stops
// every level.
enum : LogLevel {
    LogLevelDebug = 0,
    LogLevelInfo = 1,
    LogLevelWarning = 2,
    LogLevelError = 3,
    LogLevelNote = 4,
    LogLevelFatal = 5,
    LogDisabled = 6,
};

// "debug only", "info", "warning", "error", "important notes", "fatal error", "disabled"; "unknown"
// for anything else.
stringEx LogLevelName(uint32_t level);

namespace detail::log {
// The 9-character tag of a log line ("Debug]   " ... "Fatal]   ", "Unknown] " above 5).
std::string_view LevelTag(uint32_t level) noexcept;
} // namespace detail::log

} // namespace Zorv
