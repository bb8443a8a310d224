// Narrowing wide output lines to the system encoding, as the search command does for every result
// line: TTextConv::WideToSys (with its all-ASCII short cut) against the thread's converter called
// directly, for ASCII lines and for lines with one non-ASCII character; and widening system text.
#include "TextConv/text_conv.h"

#include <string>

#include <benchmark/benchmark.h>

using namespace Zorv;

namespace {

wstringEx Line(bool ascii) {
    std::wstring w = L"src/lib/file_name.cpp(1234): the quick brown fox jumps over the lazy dog, twice over";
    if (!ascii) w[40] = 0xE9;
    return wstringEx(w.data(), w.size());
}

void BM_WideToSys(benchmark::State& state) {
    const wstringEx line = Line(state.range(0) != 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(TTextConv::WideToSys(line));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(line.Length()));
}
BENCHMARK(BM_WideToSys)->Arg(1)->Arg(0);

void BM_ConverterWCtoMB(benchmark::State& state) {
    const wstringEx line = Line(state.range(0) != 0);
    TTextConv* conv = TTextConv::GetThreadSysConv();
    for (auto _ : state)
        benchmark::DoNotOptimize(conv->WCtoMB(line));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(line.Length()));
}
BENCHMARK(BM_ConverterWCtoMB)->Arg(1)->Arg(0);

void BM_SysToWide(benchmark::State& state) {
    const stringEx text = TTextConv::WideToSys(Line(true));
    for (auto _ : state)
        benchmark::DoNotOptimize(TTextConv::SysToWide(text));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.Length()));
}
BENCHMARK(BM_SysToWide);

} // namespace

BENCHMARK_MAIN();
