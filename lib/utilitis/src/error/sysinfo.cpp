// The system-information unit.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
#include "time/clock.h"
// clang-format on

#include "error/sysinfo.h"

#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

#include "error/eintr.h"
#include "error/zrExp.h"
#include "thread/sleep.h"

namespace Zorv {

namespace {

// How a table text is compared with the trimmed, lower-cased system name. Suffix finds "VMS" at
// the end of a longer name such as "OpenVMS", which Prefix would miss.
enum class NameTest { Prefix, Suffix, Contains };

// One row of the look-up table. The text may keep its usual spelling, because OsIdFromName
// lower-cases it before comparing.
struct OsEntry {
    const char* text;
    NameTest test;
    std::int32_t code;
};

// Tested in this order; the first match decides.
const OsEntry kOsTable[] = {
    {"Linux", NameTest::Prefix, 0x20000001},     {"FreeBSD", NameTest::Prefix, 0x20000002},
    {"NetBSD", NameTest::Prefix, 0x20000008},    {"OpenBSD", NameTest::Prefix, 0x20000004},
    {"DragonFly", NameTest::Prefix, 0x20020000}, {"Darwin", NameTest::Prefix, 0x20000010},
    {"KYLIN", NameTest::Prefix, 0x20000020},     {"SunOS", NameTest::Prefix, 0x20000040},
    {"Solaris", NameTest::Contains, 0x20000040}, {"HP-UX", NameTest::Prefix, 0x20000200},
    {"VMS", NameTest::Suffix, 0x20001000},       {"AIX", NameTest::Prefix, 0x20000800},
    {"IRIX", NameTest::Prefix, 0x20000400},      {"SCO", NameTest::Prefix, 0x20000080},
    {"UnixWare", NameTest::Prefix, 0x20000080},  {"BeOS", NameTest::Prefix, 0x20000100},
    {"MINIX", NameTest::Prefix, 0x20008000},     {"QNX", NameTest::Prefix, 0x20004000},
    {"INTEGRITY", NameTest::Prefix, 0x20040000}, {"Lynx", NameTest::Prefix, 0x20080000},
    {"eCos", NameTest::Prefix, 0x20010000},      {"Hurd", NameTest::Suffix, 0x20002000},
    {"CYGWIN", NameTest::Prefix, 0x20100000},    {"Interix", NameTest::Prefix, 0x20200000},
};

// Bit 29 is clear here but set in every table code, so this value cannot be mistaken for a match.
constexpr std::int32_t kUnknownOs = 1;

// NUL counts as blank, and form feed does not. NumberOfField skips the same six characters, so
// keep the two sets alike.
bool IsBlank(char c) {
    return c == '\0' || c == '\t' || c == '\n' || c == '\v' || c == '\r' || c == ' ';
}

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char above 0x7F can have.
std::string Lowered(const char* p, std::size_t n) {
    std::string s(p, n);
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

// Trims both ends, lowers the case, then walks the table. For example " CYGWIN_NT-10.0 " becomes
// "cygwin_nt-10.0" and gives 0x20100000. An empty or all-blank name matches no row and gives
// kUnknownOs.
std::int32_t SystemInfo::OsIdFromName(const char* sysName) {
    std::size_t end = std::strlen(sysName);
    while (end > 0 && IsBlank(sysName[end - 1]))
        --end;
    std::size_t begin = 0;
    while (begin < end && IsBlank(sysName[begin]))
        ++begin;
    const std::string name = Lowered(sysName + begin, end - begin);
    for (const OsEntry& e : kOsTable) {
        const std::string text = Lowered(e.text, std::strlen(e.text));
        bool hit = false;
        switch (e.test) {
        case NameTest::Prefix:
            // compare stops at the end of name, so a name shorter than text is simply unequal and
            // needs no length check.
            hit = name.compare(0, text.size(), text) == 0;
            break;
        case NameTest::Suffix:
            // The size test must come first: for a shorter name the subtraction would wrap and
            // compare would throw std::out_of_range.
            hit =
                name.size() >= text.size() && name.compare(name.size() - text.size(), text.size(), text) == 0;
            break;
        case NameTest::Contains:
            hit = name.find(text) != std::string::npos;
            break;
        }
        if (hit) return e.code;
    }
    return kUnknownOs;
}

// Fields count from 0: in "5.15.0-91-generic", field 1 gives 15 and field 2 gives 0, since the
// digits end at the dash.
std::int32_t SystemInfo::NumberOfField(const char* text, int n) {
    const stringEx field = stringEx::WrapLiteral(text).GetField('.', n);
    // Only a digit may start the number: a sign is not part of a version number.
    const uint64_t start = field.FindFirstNotOf(stringEx::WrapMemory("\0\t\n\v\r ", 6));
    // The npos test guards the indexing that follows it when the field is empty or all blank.
    if (start == npos || field[start] < '0' || field[start] > '9') return 0;
    // Narrowing through uint32 keeps the low 32 bits, so 4294967297 becomes 1, and a saturated
    // value becomes -1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(field.ToUInteger(0, npos, 10)));
}

// A version text such as "#1 SMP" does not begin with a digit, so both version numbers are then 0
// while the full text stays in version.
SystemInfo::SystemInfo(const char* sysName, const char* release, const char* versionText) {
    osId = OsIdFromName(sysName);
    reserved = 0;
    releaseMajor = NumberOfField(release, 0);
    releaseMinor = NumberOfField(release, 1);
    releasePatch = NumberOfField(release, 2);
    versionMajor = NumberOfField(versionText, 0);
    versionMinor = NumberOfField(versionText, 1);
    version = stringEx::FromCString(versionText);
    const long page = sysconf(_SC_PAGESIZE);
    // sysconf reports failure as -1, which must not be stored as a page size.
    pageSize = page == -1 ? 4096 : page;
    try {
        // A processor count that cannot be obtained must not make the whole record fail, so an
        // exception here is taken as a single processor.
        multiProcessor = GetCpuCount() > 1;
    } catch (...) {
        multiProcessor = false;
    }
}

namespace {
utsname ReadUname() {
    utsname u{};
    // A failed call leaves the zeroed record: an unknown system with version numbers 0.
    uname(&u);
    return u;
}
} // namespace

SystemInfo::SystemInfo() {
    const utsname u = ReadUname();
    *this = SystemInfo(u.sysname, u.release, u.version);
}

// The language makes the first call build the static exactly once even when threads race; if
// construction throws, the next call tries again.
const SystemInfo& GetSystemInfo() {
    static const SystemInfo info;
    return info;
}

int SystemInfoConst64() {
    return 64;
}

void SystemInfoZeroSpans(CTimeSpan* first, CTimeSpan* second, CTimeSpan* third) {
    for (CTimeSpan* span : {first, second, third})
        if (span != nullptr) *span = CTimeSpan();
}

namespace detail::error {

// For "350.5 1200.25" only the first field is used: 350.5 seconds become 350500 ms.
int64_t UptimeMsFromText(const char* text, std::size_t length) {
    const double seconds =
        stringEx::WrapMemory(text, length).GetFieldRef(stringEx::WrapLiteral(" "), 0).ToDouble();
    const double ms = seconds * 1000.0;
    // Truncate toward zero, clamped to the 64-bit range (a cast of a larger value is undefined).
    if (std::isnan(ms)) return 0;
    // This literal is 2^63 as a double. INT64_MAX itself has no exact double, so >= catches the
    // first value that no longer fits.
    if (ms >= 9.2233720368547758e18) return INT64_MAX;
    if (ms <= -9.2233720368547758e18) return INT64_MIN;
    return static_cast<int64_t>(ms);
}

// A plain read of the small file, closed on every path; one that cannot be opened or read falls back
// to the tick counter.
CTimeSpan UptimeFromFile(const char* path) {
    const int fd = RetryOnEintr([&] { return ::open(path, O_RDONLY | O_CLOEXEC); });
    if (fd < 0) return CTimeSpan(0, 0, 0, 0, GetTickCountMs(), 0);
    char buf[512];
    uint64_t n = 0;
    bool failed = false;
    // A read may return fewer bytes than asked, so the loop goes on until end of file, an error or
    // a full buffer.
    while (n < sizeof buf) {
        const ssize_t got = RetryOnEintr([&] { return ::read(fd, buf + n, sizeof buf - n); });
        // Zero (end of file) and a negative result both end the loop; the flag keeps them apart
        // until the descriptor is closed.
        if (got < 0) failed = true;
        if (got <= 0) break;
        n += static_cast<uint64_t>(got);
    }
    ::close(fd);
    if (failed) return CTimeSpan(0, 0, 0, 0, GetTickCountMs(), 0);
    return CTimeSpan(0, 0, 0, 0, UptimeMsFromText(buf, n), 0);
}

} // namespace detail::error

CTimeSpan GetSystemUptime() {
    return detail::error::UptimeFromFile("/proc/uptime");
}

} // namespace Zorv
