// Sleeping, yielding and the processor counts.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "thread/sleep.h"

using namespace Zorv;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

long long ElapsedMs(Clock::time_point since) {
    // The cast drops fractions, so 29.9 ms counts as 29 and a lower bound of 30 needs the full
    // time.
    return std::chrono::duration_cast<milliseconds>(Clock::now() - since).count();
}

// The handler has to exist although it does nothing: by default SIGUSR1 ends the process, and an
// ignored signal would not interrupt the sleep.
void OnSignal(int) {}

} // namespace

TEST(Sleep, SleepsAndReportsInterruption) {
    auto t0 = Clock::now();
    EXPECT_TRUE(SleepMilliseconds(0));
    EXPECT_TRUE(SleepShortest());
    EXPECT_TRUE(SleepMilliseconds(30));
    // Only lower bounds are checked here, since a busy machine may wake the thread late.
    EXPECT_GE(ElapsedMs(t0), 30);
    t0 = Clock::now();
    EXPECT_TRUE(SleepTimeSpan(CTimeSpan(0, 0, 0, 0, 25, 500)));
    EXPECT_GE(ElapsedMs(t0), 25);

    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    struct sigaction old {};
    ASSERT_EQ(0, sigaction(SIGUSR1, &sa, &old));
    // Starts as true, so the false expected at the end can only come from the interrupted sleep.
    std::atomic<bool> result{true};
    std::atomic<pthread_t> sleeper{pthread_t{}};
    std::atomic<bool> started{false};
    t0 = Clock::now();
    std::thread t([&] {
        // The handle is stored before started is set, so whoever sees started finds a valid handle
        // to signal.
        sleeper = GetCurrentThreadHandle();
        started = true;
        result = SleepMilliseconds(5000);
    });
    while (!started)
        std::this_thread::sleep_for(milliseconds(1));
    // The flag is set before the sleep begins. A signal that came in between would run the handler
    // and leave the full 5000 ms to sleep, so the thread gets 50 ms to get there.
    std::this_thread::sleep_for(milliseconds(50));
    pthread_kill(sleeper.load(), SIGUSR1);
    t.join();
    EXPECT_FALSE(result);
    // An interrupted sleep ends soon after the 50 ms, a complete one takes at least 5000, so 4000
    // tells them apart.
    EXPECT_LT(ElapsedMs(t0), 4000);
    // Puts the former handling of SIGUSR1 back for the tests that run later in this process.
    sigaction(SIGUSR1, &old, nullptr);
}

TEST(Sleep, CurrentThreadAndYield) {
    EXPECT_TRUE(pthread_equal(pthread_self(), GetCurrentThreadHandle()));
    pthread_t other{};
    std::thread t([&] { other = GetCurrentThreadHandle(); });
    // The join makes the write to other visible before it is compared.
    t.join();
    EXPECT_FALSE(pthread_equal(pthread_self(), other));
    EXPECT_EQ(0, YieldThread());
}

TEST(CpuCount, CountsProcessorLinesOfCpuInfo) {
    struct Case {
        const char* text;
        unsigned int count;
    };
    const Case cases[] = {
        {"", 0},
        {"processor\t: 0\nmodel\t: x\n\nprocessor\t: 1\n", 2},
        {"processor : 0\nprocessor:1\n", 1},     // white space before ':' is required
        {" processor : 0\nxprocessor : 1\n", 0}, // only at a line start
        {"model name\t: processor : 3\n", 0},
        {"processor   \t :\n", 1},
        {"processor", 0},
        {"cpu\nprocessor\t: 0", 1},
    };
    // The length is passed without the terminating zero. A last line without a newline still
    // counts, as the final case shows.
    for (const Case& c : cases)
        EXPECT_EQ(c.count, detail::thread::CountCpuInfoProcessors(c.text, std::strlen(c.text))) << c.text;
}

TEST(CpuCount, FallbackFromFile) {
    // A file that cannot be opened counts as one processor, and so does one without processor
    // lines, checked further down.
    EXPECT_EQ(1u, detail::thread::CpuCountFromFile("/nonexistent/cpuinfo"));
    // A writable array, because mkstemp replaces the six X characters in place and path then names
    // the real file.
    char path[] = "/tmp/zorv_cpuinfoXXXXXX";
    const int fd = mkstemp(path);
    ASSERT_NE(-1, fd);
    const std::string text = "processor\t: 0\n\nprocessor\t: 1\n\nprocessor\t: 2\n";
    ASSERT_EQ(static_cast<ssize_t>(text.size()), write(fd, text.data(), text.size()));
    close(fd);
    EXPECT_EQ(3u, detail::thread::CpuCountFromFile(path));
    // Mode "w" empties the file first, so none of the three processor lines remain.
    FILE* f = std::fopen(path, "w");
    std::fputs("model : none\n", f);
    std::fclose(f);
    EXPECT_EQ(1u, detail::thread::CpuCountFromFile(path));
    unlink(path);
}

TEST(CpuCount, MatchesTheSystem) {
    EXPECT_EQ(static_cast<unsigned int>(sysconf(_SC_NPROCESSORS_CONF)), GetCpuCount());
    EXPECT_GE(GetCpuCount(), 1u);
    EXPECT_GE(GetOnlineCpuCount(), 1u);
    EXPECT_LE(GetOnlineCpuCount(), GetCpuCount());
    EXPECT_EQ(1, ThreadConstOne());
    EXPECT_EQ(0x4000, ThreadConst16384());
    EXPECT_EQ(2, ThreadConstTwo());
    EXPECT_EQ(0, ThreadConstZeroA() + ThreadConstZeroB());
}
