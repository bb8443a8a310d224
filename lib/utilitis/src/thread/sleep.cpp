// The sleeping, yielding and processor-count unit.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
#include "time/clock.h"
// clang-format on

#include "thread/sleep.h"

#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "string/split.h"
#include "string/stringEx.h"
#include "thread/cancel_guard.h"

namespace Zorv {

// Wraps the system's sleep, yield and processor-count calls. The sleeps each make a single
// nanosleep call and do not resume after a signal. The configured count comes from sysconf and,
// when that reports -1, from counting matching lines in a cpuinfo file, while the online count has
// no such second source. Nothing here keeps state between calls apart from the compiled-in search
// pattern.
ZORV_CANCEL_POINT bool SleepShortest() {
    const timespec ts{0, 1};
    nanosleep(&ts, nullptr);
    return true;
}

ZORV_CANCEL_POINT bool SleepMilliseconds(std::uint32_t ms) {
    // The split keeps the nanoseconds below one second, as nanosleep demands: 2500 ms becomes 2 s
    // and 500000000 ns.
    const timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    return nanosleep(&ts, nullptr) == 0;
}

ZORV_CANCEL_POINT bool SleepTimeSpan(const CTimeSpan& span) {
    timespec ts;
    TimeToTimespec(span, ts);
    return nanosleep(&ts, nullptr) == 0;
}

int YieldThread() {
    return sched_yield();
}

pthread_t GetCurrentThreadHandle() {
    return pthread_self();
}

namespace detail::thread {

unsigned int CountCpuInfoProcessors(const char* text, std::size_t length) {
    // Each line on its own, so that the white space of the pattern never reaches into the next one.
    static const stringEx kPattern = stringEx::WrapLiteral("^processor\\s+:");
    unsigned int count = 0;
    std::vector<TextRange> ranges;
    std::size_t pos = 0;
    while (pos < length) {
        const void* nl = std::memchr(text + pos, '\n', length - pos);
        // A last line without a line feed ends at the end of the text and is still counted.
        const std::size_t end = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - text) : length;
        const stringEx line = stringEx::WrapMemory(text + pos, end - pos);
        if (line.RegexFind(ranges, kPattern, 0, 0, false, true, true, false, false, true, true)) ++count;
        // Steps over the line feed; after an unterminated last line pos passes length and the loop
        // ends.
        pos = end + 1;
    }
    return count;
}

unsigned int CpuCountFromFile(const char* path) {
    unsigned int count = 0;
    try {
        std::string text;
        if (std::FILE* f = std::fopen(path, "rb")) {
            char buf[4096];
            std::size_t n;
            // Reads until nothing more comes, because files under /proc do not report their real
            // size in advance.
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
                text.append(buf, n);
            std::fclose(f);
            count = CountCpuInfoProcessors(text.data(), text.size());
        }
    } catch (...) {
        count = 0;
    }
    return count == 0 ? 1 : count;
}

} // namespace detail::thread

unsigned int GetCpuCount() {
    const long n = sysconf(_SC_NPROCESSORS_CONF);
    if (n != -1) return static_cast<unsigned int>(n);
    return detail::thread::CpuCountFromFile("/proc/cpuinfo");
}

unsigned int GetOnlineCpuCount() {
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    // Covers both the -1 of a failed query and a count of 0.
    return n < 1 ? 1u : static_cast<unsigned int>(n);
}

int ThreadConstOne() {
    return 1;
}
void ThreadNoOp() {}
int ThreadConst16384() {
    return 0x4000;
}
int ThreadConstZeroA() {
    return 0;
}
int ThreadConstZeroB() {
    return 0;
}
int ThreadConstTwo() {
    return 2;
}

} // namespace Zorv
