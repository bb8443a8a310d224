// Records per second: below the threshold, without a log, and to a file logger, synchronous and in
// thread mode.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "file/sysfile.h"
#include "log/global_log.h"

namespace {

using namespace Zorv;

void BM_NoGlobalLog(benchmark::State& state) {
    SetGlobalLog(CLogHandle());
    for (auto _ : state)
        LogInfo("bench", "%s %d", "never formatted", 1);
}
BENCHMARK(BM_NoGlobalLog);

void BM_BelowThreshold(benchmark::State& state) {
    // The threshold is the error level, so the info records below are rejected by level although a
    // log is installed.
    CLogHandle log(new CLog(LogLevelError, 1024));
    SetGlobalLog(log);
    for (auto _ : state)
        LogInfo("bench", "%s %d", "never formatted", 1);
    SetGlobalLog(CLogHandle());
}
BENCHMARK(BM_BelowThreshold);

// range(0): 0 synchronous, 1 thread mode.
void BM_FileLogger(benchmark::State& state) {
    char name[] = "/tmp/bench_log_XXXXXX";
    // mkstemp creates the file to reserve a unique name; its descriptor is closed at once because
    // CSysFile opens the file again by name.
    const int fd = mkstemp(name);
    if (fd < 0) {
        state.SkipWithError("no temporary file");
        return;
    }
    close(fd);
    {
        CSysFile file;
        file.Open(stringEx(name), FILE_WRITE, FILE_CREATE | 0x400 /* append */, FILE_SHARE_NONE, 0644, 0);
        CLogHandle log(new CLog(0, 1024));
        log->PushLogger(ILoggerHandle(new CFileLogger<CSysFile>(file)));
        if (state.range(0) == 1) log->EnableThread(true, 4096);
        SetGlobalLog(log);
        int64_t n = 0;
        for (auto _ : state)
            LogInfo("bench", "record %lld of the benchmark", static_cast<long long>(n++));
        // Runs after the timed loop has ended, so in thread mode the time covers handing records
        // over, not necessarily writing out the last of them.
        LogFlush();
        state.SetItemsProcessed(n);
        // Replaces the global log while file still exists. The locals then go in reverse order,
        // log before file, and the name is unlinked only after this block.
        SetGlobalLog(CLogHandle());
    }
    unlink(name);
}
BENCHMARK(BM_FileLogger)->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();
