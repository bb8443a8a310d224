// The machine's local time zone as minutes east of UTC, read from the C library's
// broken-down local time (tm_gmtoff). The older ftime interface reports zone 0 on this
// C library whatever TZ says, so the time module takes the zone from here instead.
#pragma once

#include <cstdint>
#include <ctime>

namespace Zorv {

// Offset east of UTC of the local zone at the instant `when` (seconds since 1970), in whole
// minutes (a seconds remainder, as some historical zones have, is dropped). Re-reads TZ first,
// so a changed TZ takes effect. Returns false and leaves `minutes` alone when the C library
// cannot convert the instant.
bool LocalZoneMinutesAt(time_t when, int32_t& minutes);

// The local zone now, 0 when it cannot be determined.
int32_t LocalZoneMinutesNow();

} // namespace Zorv
