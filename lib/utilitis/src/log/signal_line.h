// The Fatal line of the fatal-signal path, built without allocation, lock or time-zone lookup, in the
// file logger's layout. The local zone's offset is read ahead of time (whenever a log publishes its
// file loggers), since reading it inside a signal handler is not safe.
#pragma once

#include <cstddef>
#include <string_view>

namespace Zorv::detail::log {

// Reads the local zone's current offset for later signal-path lines.
void RefreshSignalZone() noexcept;
// Builds "[stamp][Fatal]   (module) message" LF into buf (cut to size, LF kept); returns its length.
std::size_t BuildSignalLine(char* buf, std::size_t size, std::string_view module,
                            std::string_view message) noexcept;

} // namespace Zorv::detail::log
