// Splitting 100 MiB of text into lines: the library's split (memchr/memmem, wmemchr) against a
// plain loop that compares the separator at every position. Both build the same ranges.
#include "string/split.h"

#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

// Counts elements, not bytes, so the wide text takes sizeof(wchar_t) times as much memory.
// MakeLines fills each text from one fixed seed, a function-local static keeps it until the
// program ends, and the benchmarks hand it to a splitter with a vector declared outside the timed
// loop. The text is fetched before that loop too, so building it on first use stays out of the
// figures.
constexpr size_t kSize = 100u << 20;

// Lines of 20 to 100 printable characters.
template <class S> S MakeLines(const char* eol) {
    std::mt19937 rng(11);
    S s;
    // The loop below stops while the text is still shorter than kSize, so this reservation is
    // never outgrown and the text is not moved as it grows.
    s.reserve(kSize + 128);
    const size_t eolLen = std::char_traits<char>::length(eol);
    // Leaves room for the longest line, 20 + 80 = 100 elements, and its end. The text may fall up
    // to 100 + eolLen elements short of kSize, but it always closes with a whole line end.
    while (s.size() + 100 + eolLen < kSize) {
        size_t len = 20 + rng() % 81;
        // The codes run from 32 to 126, so neither CR nor LF can come up inside a line and
        // separators stand only where eol is appended.
        for (size_t i = 0; i < len; ++i)
            s.push_back(static_cast<typename S::value_type>(' ' + rng() % 95));
        for (size_t i = 0; i < eolLen; ++i)
            s.push_back(static_cast<typename S::value_type>(eol[i]));
    }
    return s;
}

const std::string& LfText() {
    static const std::string s = MakeLines<std::string>("\n");
    return s;
}
const std::string& CrLfText() {
    static const std::string s = MakeLines<std::string>("\r\n");
    return s;
}
const std::wstring& WideText() {
    static const std::wstring s = MakeLines<std::wstring>("\r\n"); // 100 Mi units = 400 MiB
    return s;
}

// Ranges are pairs of start and length, without the separator. "a\nb\n" gives {0,1}, {2,1} and the
// empty {4,0}; empty text gives the single range {0,0} and the result false, which means that no
// separator was found. m must be at least 1, since an empty separator would match without moving
// i.
template <class C>
bool NaiveSplit(const C* t, size_t n, const C* sep, size_t m, std::vector<Zorv::TextRange>& out) {
    out.clear();
    size_t start = 0, i = 0;
    while (i + m <= n) {
        size_t j = 0;
        while (j < m && t[i + j] == sep[j])
            ++j;
        if (j == m) {
            out.push_back({start, i - start});
            // Both move past the whole separator, so matches cannot overlap and the next range
            // begins right after this one's end.
            start = i += m;
        } else {
            ++i;
        }
    }
    // The rest after the last separator is a range even when it is empty, so there is one range
    // more than there are separators.
    out.push_back({start, n - start});
    return out.size() > 1;
}

void BM_SplitLf(benchmark::State& st) {
    const std::string& t = LfText();
    std::vector<Zorv::TextRange> out;
    for (auto _ : st)
        benchmark::DoNotOptimize(
            Zorv::split::Ranges(t.data(), t.size(), "\n", 1, Zorv::split::Match::kExact, out));
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(t.size()));
    // Read after the loop, so it is the size the vector has after the last iteration.
    st.counters["lines"] = double(out.size());
}

void BM_NaiveSplitLf(benchmark::State& st) {
    const std::string& t = LfText();
    std::vector<Zorv::TextRange> out;
    for (auto _ : st)
        benchmark::DoNotOptimize(NaiveSplit(t.data(), t.size(), "\n", 1, out));
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(t.size()));
}

void BM_SplitCrLf(benchmark::State& st) {
    const std::string& t = CrLfText();
    std::vector<Zorv::TextRange> out;
    for (auto _ : st)
        benchmark::DoNotOptimize(
            Zorv::split::Ranges(t.data(), t.size(), "\r\n", 2, Zorv::split::Match::kExact, out));
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(t.size()));
}

void BM_NaiveSplitCrLf(benchmark::State& st) {
    const std::string& t = CrLfText();
    std::vector<Zorv::TextRange> out;
    for (auto _ : st)
        benchmark::DoNotOptimize(NaiveSplit(t.data(), t.size(), "\r\n", 2, out));
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(t.size()));
}

// Takes no vector, so set against BM_SplitLf it shows how much of the time goes into storing the
// ranges.
void BM_CountLf(benchmark::State& st) {
    const std::string& t = LfText();
    for (auto _ : st)
        benchmark::DoNotOptimize(Zorv::split::Count(t.data(), t.size(), "\n", 1, Zorv::split::Match::kExact));
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(t.size()));
}

// CR and LF have no case, so the separators are the same as in BM_SplitCrLf and the difference
// between the two is the price of kNoCase.
void BM_SplitCrLfNoCase(benchmark::State& st) {
    const std::string& t = CrLfText();
    std::vector<Zorv::TextRange> out;
    for (auto _ : st)
        benchmark::DoNotOptimize(
            Zorv::split::Ranges(t.data(), t.size(), "\r\n", 2, Zorv::split::Match::kNoCase, out));
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(t.size()));
}

void BM_SplitWideCrLf(benchmark::State& st) {
    const std::wstring& t = WideText();
    std::vector<Zorv::TextRange> out;
    for (auto _ : st)
        benchmark::DoNotOptimize(
            Zorv::split::Ranges(t.data(), t.size(), L"\r\n", 2, Zorv::split::Match::kExact, out));
    // size() counts wchar_t units; the factor turns them into bytes, so that the rate compares
    // with those of the narrow texts.
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(t.size() * sizeof(wchar_t)));
}

void BM_NaiveSplitWideCrLf(benchmark::State& st) {
    const std::wstring& t = WideText();
    std::vector<Zorv::TextRange> out;
    for (auto _ : st)
        benchmark::DoNotOptimize(NaiveSplit(t.data(), t.size(), L"\r\n", 2, out));
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(t.size() * sizeof(wchar_t)));
}

} // namespace

BENCHMARK(BM_SplitLf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NaiveSplitLf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitCrLf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NaiveSplitCrLf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountLf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitCrLfNoCase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitWideCrLf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NaiveSplitWideCrLf)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
