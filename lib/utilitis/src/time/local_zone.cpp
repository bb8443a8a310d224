#include "time/local_zone.h"

namespace Zorv {

bool LocalZoneMinutesAt(time_t when, int32_t& minutes) {
    // localtime_r need not look at TZ again on its own; tzset makes a changed TZ count.
    tzset();
    struct tm parts {};
    if (localtime_r(&when, &parts) == nullptr) return false;
    minutes = static_cast<int32_t>(parts.tm_gmtoff / 60);
    return true;
}

int32_t LocalZoneMinutesNow() {
    int32_t minutes = 0;
    if (!LocalZoneMinutesAt(time(nullptr), minutes)) return 0;
    return minutes;
}

} // namespace Zorv
