// Time zones as signed 16-bit minutes east of UTC: the process-wide cache of the local zone
// (fetched once from the local-zone layer, replaceable by hand) and the zone's text form
// ("UTC+0530", "GMT-8", "Local") in both directions.
#pragma once

#include <cstdint>

#include "string/stringEx.h"

namespace Zorv {

// The local zone from the cache, fetched on first use.
int16_t GetLocalTimeZone() noexcept;
// Replaces the cached local zone until the next refresh.
void SetLocalTimeZone(int16_t zone) noexcept;
// Fetches the local zone again (after a change of TZ, say) and returns what the cache held
// before: 0x7FFFFFFF when it had never been fetched.
int32_t RefreshLocalTimeZone() noexcept;

// Reads "UTC", "GMT+1", "UTC-05:30", "+0530", "-8", "NOTZ" ...; empty or unknown text gives
// the local zone (-32768), malformed offsets give 0. Never raises.
int16_t ParseTimeZone(const stringEx& text);
// "Local" for -32768, "UTC" for 0, else "UTC" followed by a sign and hhmm ("UTC+0530").
stringEx TimeZoneToStr(int16_t zone);

} // namespace Zorv
