// How a large file is best read through a bounded window, and from what size a file is better mapped
// than read.
//
// Streaming: the file is passed once through a window of 2^k bytes and its line ends are counted,
// either read() into one reused block or mapped one window after another (the previous window
// unmapped), with or without MAP_POPULATE, MADV_SEQUENTIAL, MADV_HUGEPAGE and a MADV_WILLNEED hint
// for the next window; and the whole file mapped at once for comparison (its resident set is the
// file). Small files: one file of the given size opened, read or mapped, scanned and closed, as a
// tree of small files is searched.
//
// The file is VN_READ_BENCH_FILE when set (for example the 600 MiB file of bench/vn_vs_grep.sh),
// else a 256 MiB text file made in /tmp. Run it with the page cache warm.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <benchmark/benchmark.h>

#include "read_count.h"
#include "string/byte_search.h"

namespace {

const char* kMadeFile = "/tmp/vn_bench_read_modes.txt";
constexpr size_t kMadeSize = size_t(256) << 20;

void WriteText(const char* path, size_t size) {
    static const char* words[] = {"the", "quick", "brown", "fox",   "jumps", "over", "lazy", "dog",
                                  "and", "Lorem", "ipsum", "dolor", "sit",   "amet", "with", "of"};
    std::string t;
    t.reserve(size);
    uint32_t x = 12345;
    while (t.size() < size) {
        for (int w = 0; w < 12; ++w) {
            x = x * 1103515245 + 12345;
            t += words[(x >> 16) % 16];
            t += ' ';
        }
        t += '\n';
    }
    t.resize(size);
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    size_t done = 0;
    while (done < t.size()) {
        const ssize_t w = write(fd, t.data() + done, t.size() - done);
        if (w <= 0) break;
        done += size_t(w);
    }
    close(fd);
}

const char* BigFile() {
    if (const char* f = std::getenv("VN_READ_BENCH_FILE")) return f;
    struct stat st;
    if (stat(kMadeFile, &st) != 0 || size_t(st.st_size) != kMadeSize) WriteText(kMadeFile, kMadeSize);
    return kMadeFile;
}

size_t SizeOf(int fd) {
    struct stat st;
    fstat(fd, &st);
    return size_t(st.st_size);
}

void BM_ReadWindows(benchmark::State& state) {
    const char* file = BigFile();
    const size_t window = size_t(1) << state.range(0);
    char* b = static_cast<char*>(std::malloc(window));
    size_t size = 0;
    for (auto _ : state) {
        const int fd = open(file, O_RDONLY);
        size = SizeOf(fd);
        benchmark::DoNotOptimize(CountLinesReading(fd, b, window));
        close(fd);
    }
    std::free(b);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
BENCHMARK(BM_ReadWindows)
    ->ArgName("log2_window")
    ->DenseRange(18, 24, 2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

enum MapHints : int { kPopulate = 1, kSequential = 2, kHuge = 4, kWillNeed = 8 };

void BM_MapWindows(benchmark::State& state) {
    const char* file = BigFile();
    const size_t window = size_t(1) << state.range(0);
    const int hints = int(state.range(1));
    size_t size = 0;
    for (auto _ : state) {
        const int fd = open(file, O_RDONLY);
        size = SizeOf(fd);
        uint64_t lines = 0;
        for (size_t at = 0; at < size; at += window) {
            const size_t len = size - at < window ? size - at : window;
            void* p = mmap(nullptr, len, PROT_READ, MAP_PRIVATE | (hints & kPopulate ? MAP_POPULATE : 0), fd,
                           off_t(at));
            if (hints & kSequential) madvise(p, len, MADV_SEQUENTIAL);
            if (hints & kHuge) madvise(p, len, MADV_HUGEPAGE);
            if ((hints & kWillNeed) && at + len < size)
                posix_fadvise(fd, off_t(at + len), off_t(window), POSIX_FADV_WILLNEED);
            lines += Zorv::bytesearch::CountByte(static_cast<const char*>(p), len, '\n');
            munmap(p, len);
        }
        benchmark::DoNotOptimize(lines);
        close(fd);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
BENCHMARK(BM_MapWindows)
    ->ArgNames({"log2_window", "hints"})
    ->ArgsProduct({{18, 20, 22, 24}, {0, kPopulate, kSequential, kHuge, kWillNeed}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_MapWhole(benchmark::State& state) {
    const char* file = BigFile();
    size_t size = 0;
    for (auto _ : state) {
        const int fd = open(file, O_RDONLY);
        size = SizeOf(fd);
        void* p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        madvise(p, size, MADV_SEQUENTIAL);
        benchmark::DoNotOptimize(Zorv::bytesearch::CountByte(static_cast<const char*>(p), size, '\n'));
        munmap(p, size);
        close(fd);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
BENCHMARK(BM_MapWhole)->Unit(benchmark::kMillisecond)->UseRealTime();

// One small file of 2^k bytes: read into a reused 256 KiB block (several reads when larger) or
// mapped whole, then scanned.
void BM_SmallFile(benchmark::State& state) {
    const size_t size = size_t(1) << state.range(0);
    const bool map = state.range(1) != 0;
    const std::string path = "/tmp/vn_bench_small_" + std::to_string(size) + ".txt";
    WriteText(path.c_str(), size);
    constexpr size_t kBlock = size_t(1) << 18;
    char* b = static_cast<char*>(std::malloc(kBlock));
    for (auto _ : state) {
        const int fd = open(path.c_str(), O_RDONLY);
        const size_t n = SizeOf(fd);
        uint64_t lines = 0;
        if (map) {
            void* p = mmap(nullptr, n, PROT_READ, MAP_PRIVATE, fd, 0);
            lines = Zorv::bytesearch::CountByte(static_cast<const char*>(p), n, '\n');
            munmap(p, n);
        } else {
            lines = CountLinesReading(fd, b, kBlock);
        }
        benchmark::DoNotOptimize(lines);
        close(fd);
    }
    std::free(b);
    unlink(path.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
BENCHMARK(BM_SmallFile)
    ->ArgNames({"log2_size", "map"})
    ->ArgsProduct({{12, 14, 16, 18, 20, 22}, {0, 1}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
