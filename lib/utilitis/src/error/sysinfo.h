// SystemInfo: what the library knows about the machine it runs on (the operating system from uname's
// system name, release and version numbers, page size, more than one processor), built once on first use.
// Also the time since the system started.
#pragma once
#include <cstdint>

#include "string/stringEx.h"
#include "time/time_value.h"

namespace Zorv {

struct SystemInfo {
    // From the uname of the running system.
    SystemInfo();
    // From given uname texts (system name, release, version); page size and processors of this machine.
    SystemInfo(const char* sysName, const char* release, const char* version);

    std::int32_t fixedTag = 4;
    // A code with bit 29 and one system bit set (0x20000001 Linux, ...); 1 when the name is not known.
    std::int32_t osId = 1;
    std::int32_t reserved = 0;
    std::int32_t releaseMajor = 0;
    std::int32_t releaseMinor = 0;
    std::int32_t versionMajor = 0;
    std::int32_t versionMinor = 0;
    // The version text as uname reports it.
    stringEx version;
    std::int32_t releasePatch = 0;
    int64_t pageSize = 4096;
    bool multiProcessor = false;

    // The operating-system code of a uname system name (blanks around it ignored, case ignored).
    static std::int32_t OsIdFromName(const char* sysName);
    // The number of the n-th '.'-separated field of text: leading blanks skipped, the decimal digits that
    // follow (saturating), low 32 bits kept; 0 when the field is missing or does not begin with a digit.
    static std::int32_t NumberOfField(const char* text, int n);
};

// The process-wide record, built on the first call.
const SystemInfo& GetSystemInfo();

// The time since the system started, from /proc/uptime in milliseconds; the tick counter's
// milliseconds when that file cannot be read.
CTimeSpan GetSystemUptime();

// Small answers of the module that nothing relies on: the constant 64, and zero spans stored through
// each pointer given.
int SystemInfoConst64();
void SystemInfoZeroSpans(CTimeSpan* first, CTimeSpan* second, CTimeSpan* third);

namespace detail::error {
// Milliseconds from the first blank-delimited field of a /proc/uptime text (seconds, truncated toward
// zero and clamped to the 64-bit range); 0 when the field is not a number.
int64_t UptimeMsFromText(const char* text, std::size_t length);
// GetSystemUptime over another file.
CTimeSpan UptimeFromFile(const char* path);
} // namespace detail::error

} // namespace Zorv
