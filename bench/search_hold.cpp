// How a whole file is best held, and how fast the byte search engine runs.
//
// Holding: a 256 MiB text file in the page cache is held by reading it into one malloc'ed block
// (with and without transparent huge pages) or by mapping it (lazily or populated), then scanned
// once, so that the price of page faults and copies is part of each figure. vn reads its inputs
// through one reused window instead.
//
// Search: the vector byte-string search against glibc's memmem, and the case-insensitive search
// against a plain folding loop, over the same text; and both on a periodic needle in periodic
// text, where a plain candidate check would be quadratic.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include <benchmark/benchmark.h>

#include "read_count.h"
#include "string/byte_search.h"

namespace {

const char* kFile = "/tmp/vn_bench_hold.txt";
constexpr size_t kSize = size_t(256) << 20;

const std::string& Text() {
    static const std::string text = [] {
        std::string t;
        t.reserve(kSize);
        uint32_t x = 12345;
        static const char* words[] = {"the", "quick", "brown", "fox",   "jumps", "over", "lazy", "dog",
                                      "and", "Lorem", "ipsum", "dolor", "sit",   "amet", "with", "of"};
        while (t.size() < kSize) {
            for (int w = 0; w < 12; ++w) {
                x = x * 1103515245 + 12345;
                t += words[(x >> 16) % 16];
                t += ' ';
            }
            t += '\n';
        }
        t.resize(kSize);
        return t;
    }();
    return text;
}

void EnsureFile() {
    struct stat st;
    if (stat(kFile, &st) == 0 && size_t(st.st_size) == kSize) return;
    const std::string& t = Text();
    const int fd = open(kFile, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    size_t done = 0;
    while (done < t.size()) {
        const ssize_t w = write(fd, t.data() + done, t.size() - done);
        if (w <= 0) break;
        done += size_t(w);
    }
    close(fd);
}

enum class Hold { Read, ReadHuge, MapLazy, MapPopulate };

void BM_HoldAndScan(benchmark::State& state) {
    EnsureFile();
    const Hold how = Hold(state.range(0));
    for (auto _ : state) {
        const int fd = open(kFile, O_RDONLY);
        const char* p = nullptr;
        void* region = nullptr;
        if (how == Hold::Read || how == Hold::ReadHuge) {
            char* b;
            if (how == Hold::ReadHuge) {
                region = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                madvise(region, kSize, MADV_HUGEPAGE);
                b = static_cast<char*>(region);
            } else {
                b = static_cast<char*>(std::malloc(kSize));
            }
            size_t got = 0;
            while (got < kSize) {
                const ssize_t r = read(fd, b + got, kSize - got);
                if (r <= 0) break;
                got += size_t(r);
            }
            p = b;
        } else {
            region = mmap(nullptr, kSize, PROT_READ,
                          MAP_PRIVATE | (how == Hold::MapPopulate ? MAP_POPULATE : 0), fd, 0);
            madvise(region, kSize, MADV_SEQUENTIAL);
            p = static_cast<const char*>(region);
        }
        benchmark::DoNotOptimize(Zorv::bytesearch::CountByte(p, kSize, '\n'));
        if (how == Hold::Read)
            std::free(const_cast<char*>(p));
        else
            munmap(region, kSize);
        close(fd);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}
BENCHMARK(BM_HoldAndScan)
    ->ArgName("read0_huge1_map2_populate3")
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Reading the file through one reused window of 2^k bytes and counting its line ends, as vn streams
// an input: the window size that reads fastest.
void BM_ReadThroughWindow(benchmark::State& state) {
    EnsureFile();
    const size_t window = size_t(1) << state.range(0);
    char* b = static_cast<char*>(std::malloc(window));
    for (auto _ : state) {
        const int fd = open(kFile, O_RDONLY);
        benchmark::DoNotOptimize(CountLinesReading(fd, b, window));
        close(fd);
    }
    std::free(b);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}
BENCHMARK(BM_ReadThroughWindow)
    ->ArgName("log2_window")
    ->DenseRange(14, 22, 2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_FindVector(benchmark::State& state) {
    const std::string& t = Text();
    const std::string needle = "lazy dog Lorem ipsumX"; // never occurs: the whole text is scanned
    for (auto _ : state)
        benchmark::DoNotOptimize(
            Zorv::bytesearch::FindBytes(t.data(), t.size(), needle.data(), needle.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(t.size()));
}
BENCHMARK(BM_FindVector)->Unit(benchmark::kMillisecond);

void BM_FindMemmem(benchmark::State& state) {
    const std::string& t = Text();
    const std::string needle = "lazy dog Lorem ipsumX";
    for (auto _ : state)
        benchmark::DoNotOptimize(memmem(t.data(), t.size(), needle.data(), needle.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(t.size()));
}
BENCHMARK(BM_FindMemmem)->Unit(benchmark::kMillisecond);

void BM_FindFoldedVector(benchmark::State& state) {
    const std::string& t = Text();
    const Zorv::bytesearch::FoldTable table = Zorv::bytesearch::MakeTolowerTable();
    const std::string needle = "lazy dog lorem ipsumx";
    for (auto _ : state)
        benchmark::DoNotOptimize(Zorv::bytesearch::FindBytesFolded(
            t.data(), t.size(), reinterpret_cast<const unsigned char*>(needle.data()), needle.size(), table));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(t.size()));
}
BENCHMARK(BM_FindFoldedVector)->Unit(benchmark::kMillisecond);

void BM_FindFoldedLoop(benchmark::State& state) {
    const std::string& t = Text();
    const std::string needle = "lazy dog lorem ipsumx";
    for (auto _ : state) {
        size_t found = std::string::npos;
        for (size_t k = 0; k + needle.size() <= t.size() && found == std::string::npos; ++k) {
            size_t i = 0;
            while (i < needle.size() && std::tolower(static_cast<unsigned char>(t[k + i])) == needle[i])
                ++i;
            if (i == needle.size()) found = k;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(t.size()));
}
BENCHMARK(BM_FindFoldedLoop)->Unit(benchmark::kMillisecond);

// 10 MB of "abab..." and a 4,000-byte periodic needle that never occurs.
void BM_FindPeriodic(benchmark::State& state) {
    std::string t;
    while (t.size() < 10'000'000)
        t += "ab";
    std::string needle;
    while (needle.size() < 3998)
        needle += "ab";
    needle += "aa";
    const Zorv::bytesearch::FoldTable table = Zorv::bytesearch::MakeTolowerTable();
    for (auto _ : state) {
        if (state.range(0) == 0)
            benchmark::DoNotOptimize(
                Zorv::bytesearch::FindBytes(t.data(), t.size(), needle.data(), needle.size()));
        else
            benchmark::DoNotOptimize(Zorv::bytesearch::FindBytesFolded(
                t.data(), t.size(), reinterpret_cast<const unsigned char*>(needle.data()), needle.size(),
                table));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(t.size()));
}
BENCHMARK(BM_FindPeriodic)->ArgName("exact0_folded1")->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
