// SystemInfo, the system-information counter and GlobalLock.
// The start-up counters are built in include order.
// clang-format off
#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include "error/global_lock.h"
#include "error/sysinfo.h"
#include "time/clock.h"
// clang-format on

using namespace Zorv;

TEST(SystemInfo, OperatingSystemCodes) {
    struct Case {
        const char* name;
        std::int32_t code;
    };
    // Case and surrounding white space do not matter. Linux must stand at the start, so "xLinux"
    // is unknown, while "solaris" is also found inside a longer text. Some names share a code,
    // such as SCO_SV and UnixWare, and an unknown or empty name gives 1.
    const Case cases[] = {
        {"Linux", 0x20000001},
        {"  linux-something ", 0x20000001},
        {"\t\nLINUX\r\n", 0x20000001},
        {"FreeBSD", 0x20000002},
        {"NetBSD", 0x20000008},
        {"OpenBSD", 0x20000004},
        {"DragonFly", 0x20020000},
        {"Darwin", 0x20000010},
        {"Kylin", 0x20000020},
        {"SunOS", 0x20000040},
        {"my solaris box", 0x20000040},
        {"HP-UX", 0x20000200},
        {"OpenVMS", 0x20001000},
        {"AIX", 0x20000800},
        {"IRIX64", 0x20000400},
        {"SCO_SV", 0x20000080},
        {"UnixWare", 0x20000080},
        {"BeOS", 0x20000100},
        {"Minix", 0x20008000},
        {"QNX", 0x20004000},
        {"INTEGRITY", 0x20040000},
        {"LynxOS", 0x20080000},
        {"eCos", 0x20010000},
        {"GNU/Hurd", 0x20002000},
        {"CYGWIN_NT-10.0", 0x20100000},
        {"Interix", 0x20200000},
        {"Plan9", 1},
        {"", 1},
        {"xLinux", 1},
        {"VMS-like", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.code, SystemInfo::OsIdFromName(c.name)) << '"' << c.name << '"';
}

TEST(SystemInfo, VersionNumbers) {
    struct Case {
        const char* release;
        std::int32_t major, minor, patch;
    };
    // The text is split at the dots and each field gives its leading digits, with blanks before
    // them skipped: "0-91-generic" gives 0 and " 19 " gives 19. A missing field or one starting
    // with another character gives 0. 4294967297 is 2^32 + 1, which leaves 1 in the low 32 bits.
    // The number too long for 64 bits gives -1, the value that the low 32 bits of INT64_MAX have
    // as a signed number.
    const Case cases[] = {
        {"5.15.0-91-generic", 5, 15, 0},
        {"6.1", 6, 1, 0},
        {"6", 6, 0, 0},
        {"", 0, 0, 0},
        {" 4. 19 .x7", 4, 19, 0},
        {"a.b.c", 0, 0, 0},
        {"4294967297.1.2", 1, 1, 2}, // low 32 bits kept
        {"99999999999999999999999.0.0", -1, 0, 0},
    };
    for (const Case& c : cases) {
        const SystemInfo info("Linux", c.release, "#1 SMP");
        EXPECT_EQ(c.major, info.releaseMajor) << c.release;
        EXPECT_EQ(c.minor, info.releaseMinor) << c.release;
        EXPECT_EQ(c.patch, info.releasePatch) << c.release;
    }
    const SystemInfo info("Linux", "6.1.0", "#1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1 (2024-02-01)");
    EXPECT_EQ(0, info.versionMajor); // "#1 SMP ... Debian 6" does not begin with a digit
    // The field between the first two dots of "6.1.76-1" is "1", so the minor number is read
    // although the major one is not.
    EXPECT_EQ(1, info.versionMinor);
    EXPECT_STREQ("#1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1 (2024-02-01)", info.version.CStr());
    // Without a dot the whole text is one field. It starts with '#', so the major number is 0, and
    // the minor one is missing and also 0.
    const SystemInfo plain("Linux", "6.1.0", "#1 SMP Thu Jan 1 00:00:00 UTC 2024");
    EXPECT_EQ(0, plain.versionMajor);
    EXPECT_EQ(0, plain.versionMinor);
    const SystemInfo numbered("Linux", "6.1.0", "10.2.3");
    EXPECT_EQ(10, numbered.versionMajor);
    EXPECT_EQ(2, numbered.versionMinor);
    EXPECT_EQ(4, numbered.fixedTag);
    EXPECT_EQ(0, numbered.reserved);
}

TEST(SystemInfo, ThisMachine) {
    const SystemInfo& info = GetSystemInfo();
    // Repeated calls return the same object, not a new reading.
    EXPECT_EQ(&info, &GetSystemInfo());
    utsname u{};
    ASSERT_EQ(0, uname(&u));
    EXPECT_EQ(0x20000001, info.osId);
    EXPECT_STREQ(u.version, info.version.CStr());
    // The expected value comes from the library's own field reader, so the test holds on any
    // kernel release.
    EXPECT_EQ(SystemInfo::NumberOfField(u.release, 0), info.releaseMajor);
    EXPECT_EQ(sysconf(_SC_PAGESIZE), info.pageSize);
    // Counts the configured processors, including those that are offline at the moment.
    EXPECT_EQ(sysconf(_SC_NPROCESSORS_CONF) > 1, info.multiProcessor);
    EXPECT_EQ(64, SystemInfoConst64());
}

TEST(SystemInfo, UptimeText) {
    struct Case {
        const char* text;
        int64_t ms;
    };
    // Only the first number counts. It is in seconds and becomes milliseconds, so 12345.67 gives
    // 12345670. Text that does not start with a number gives 0, and a value too large for the
    // result stops at INT64_MAX.
    const Case cases[] = {
        {"12345.67 54321.00\n", 12345670},
        {"0.01 0.00", 10},
        {"42", 42000},
        {"abc 1.0", 0},
        {"", 0},
        {"1e300 1", INT64_MAX},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.ms, detail::error::UptimeMsFromText(c.text, std::strlen(c.text))) << c.text;
}

TEST(SystemInfo, Uptime) {
    // Has to be a writable array, because mkstemp puts the final name in place of the X
    // characters.
    char path[] = "/tmp/zorv_uptimeXXXXXX";
    const int fd = mkstemp(path);
    ASSERT_NE(-1, fd);
    const char text[] = "12345.67 54321.00\n";
    ASSERT_EQ(static_cast<ssize_t>(sizeof text - 1), write(fd, text, sizeof text - 1));
    close(fd);
    // The time span is in microseconds: 12345.67 s are 12345670 ms, times 1000.
    EXPECT_EQ(12345670000LL, detail::error::UptimeFromFile(path).GetValue());
    // Removing the file makes the same path unreadable, which sends the next call to the fallback.
    unlink(path);
    // Without the file: the tick counter's milliseconds.
    const int64_t before = GetTickCountMs();
    const int64_t fallback = detail::error::UptimeFromFile(path).GetValue();
    // The fallback is whole milliseconds times 1000, so nothing may remain below a millisecond.
    // The two tick readings around the call then bound its value from both sides.
    EXPECT_EQ(0, fallback % 1000);
    EXPECT_GE(fallback / 1000, before);
    EXPECT_LE(fallback / 1000, GetTickCountMs());
    // The real one agrees with the system's own figure to within a second.
    timespec boot;
    ASSERT_EQ(0, clock_gettime(CLOCK_BOOTTIME, &boot));
    const int64_t ms = GetSystemUptime().GetValue() / 1000;
    EXPECT_LE(std::llabs(ms - (boot.tv_sec * 1000LL + boot.tv_nsec / 1000000)), 1000);
    CTimeSpan a(5), c(7);
    // A null pointer among the arguments is skipped, and the spans on either side are still set to
    // zero.
    SystemInfoZeroSpans(&a, nullptr, &c);
    EXPECT_EQ(0, a.GetValue());
    EXPECT_EQ(0, c.GetValue());
}

TEST(GlobalLock, OneLockBuiltAtStartUp) {
    // Static initialisation already constructed the counter.
    EXPECT_GE(*SystemInfoInit::CounterCell(), 1u);
    // The starting count depends on how many counters the program built at start-up, so only the
    // increase is checked.
    const std::uint32_t before = *SystemInfoInit::CounterCell();
    const SystemInfo* info = &GetSystemInfo();
    FAST_PCLOCK* lock = &GlobalLock();
    // One more counter raises the count but must not rebuild anything: the system information and
    // the lock keep their addresses.
    SystemInfoInit again;
    EXPECT_EQ(before + 1, *SystemInfoInit::CounterCell());
    EXPECT_EQ(info, &GetSystemInfo());
    EXPECT_EQ(lock, &GlobalLock());
    // It is recursive.
    {
        CFastLockGuard outer(GlobalLock());
        CFastLockGuard inner(GlobalLock());
        // Both guards are on this thread, so the second enters without blocking and the depth is
        // 2. After both have gone, a lock count of -1 means free.
        EXPECT_EQ(2, GlobalLock().RecursionCount());
    }
    EXPECT_EQ(-1, GlobalLock().LockCount());
}

TEST(GlobalLock, GuardsAcrossThreads) {
    // A plain variable that only the lock protects. Without exclusion, increments from the two
    // threads could be lost and the total would fall short of 2 * 10000.
    long long counter = 0;
    std::thread t([&] {
        for (int i = 0; i < 10000; ++i) {
            CFastLockGuard g(GlobalLock());
            ++counter;
        }
    });
    for (int i = 0; i < 10000; ++i) {
        CFastLockGuard g(GlobalLock());
        ++counter;
    }
    t.join();
    EXPECT_EQ(20000, counter);
    EXPECT_EQ(-1, GlobalLock().LockCount());
}
