// Case-insensitive search over 64 MiB: the library's FindNoCase (8-bit and wide) against a plain
// folded loop, glibc's strcasestr, and memmem (case-sensitive, as the floor of what a search costs).
// The needle sits at the very end, so every search walks the whole text.
#include "string/nocase.h"

#include <cctype>
#include <cstring>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "unicode/unicode_props.h"

namespace {

constexpr size_t kSize = 64u << 20;

// Letters with English-like frequencies, spaces and line ends; mixed case.
std::string MakeText(const std::string& needleAtEnd) {
    static const char kLetters[] =
        "eeeeeeeeeeeettttttttaaaaaaaoooooooiiiiiiinnnnnnnsssssshhhhhhrrrrrrddddlllluuu"
        "cccmmmwwffggyyppbbvkjxqz";
    std::mt19937 rng(7);
    std::string s(kSize, ' ');
    for (size_t i = 0; i < kSize; ++i) {
        unsigned r = rng() % 100;
        char c = r < 17 ? ' ' : (r < 19 ? '\n' : kLetters[rng() % (sizeof kLetters - 1)]);
        if (r >= 19 && r < 23) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        s[i] = c;
    }
    s.replace(kSize - needleAtEnd.size(), needleAtEnd.size(), needleAtEnd);
    return s;
}

const std::string& Text() {
    static const std::string t = MakeText("tHe SeArCh TeRmInAl");
    return t;
}
const std::wstring& WText() {
    static const std::wstring w = [] {
        const std::string& t = Text();
        std::wstring r(t.size() / 4, L' ');
        // 16 MiB units (64 MiB of wide text): the same letters, every 50th an e with acute accent.
        for (size_t i = 0; i < r.size(); ++i)
            r[i] = i % 50 == 49 ? L'\u00e9' : static_cast<unsigned char>(t[i]);
        const wchar_t* tail = L"tHe S\u00c9aRcH TeRmInAl";
        size_t n = std::wcslen(tail);
        r.replace(r.size() - n, n, tail);
        return r;
    }();
    return w;
}

const char kNeedle[] = "the search terminal";
const wchar_t kWNeedle[] = L"THE S\u00e9ARCH TERMINAL";

void BM_FindNoCase8(benchmark::State& st) {
    const std::string& t = Text();
    for (auto _ : st)
        benchmark::DoNotOptimize(Zorv::nocase::Find(t.data(), t.size(), kNeedle, sizeof kNeedle - 1, 0));
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(t.size()));
}

// The plain rule: every start, both sides through tolower, until a mismatch.
size_t NaiveFind8(const char* t, size_t n, const char* p, size_t m) {
    for (size_t i = 0; i + m <= n; ++i) {
        size_t j = 0;
        while (j < m && std::tolower(static_cast<signed char>(t[i + j])) ==
                            std::tolower(static_cast<signed char>(p[j])))
            ++j;
        if (j == m) return i;
    }
    return ~size_t(0);
}

void BM_NaiveNoCase8(benchmark::State& st) {
    const std::string& t = Text();
    for (auto _ : st)
        benchmark::DoNotOptimize(NaiveFind8(t.data(), t.size(), kNeedle, sizeof kNeedle - 1));
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(t.size()));
}

void BM_Strcasestr(benchmark::State& st) {
    const std::string& t = Text();
    for (auto _ : st)
        benchmark::DoNotOptimize(strcasestr(t.c_str(), kNeedle));
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(t.size()));
}

void BM_MemmemCaseSensitive(benchmark::State& st) {
    const std::string& t = Text();
    const char* exact = "tHe SeArCh TeRmInAl";
    for (auto _ : st)
        benchmark::DoNotOptimize(memmem(t.data(), t.size(), exact, std::strlen(exact)));
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(t.size()));
}

void BM_FindNoCaseWide(benchmark::State& st) {
    const std::wstring& t = WText();
    const size_t m = std::wcslen(kWNeedle);
    for (auto _ : st)
        benchmark::DoNotOptimize(Zorv::nocase::Find(t.data(), t.size(), kWNeedle, m, 0));
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(t.size() * sizeof(wchar_t)));
}

size_t NaiveFindW(const wchar_t* t, size_t n, const wchar_t* p, size_t m) {
    for (size_t i = 0; i + m <= n; ++i) {
        size_t j = 0;
        while (j < m && Zorv::WCharToLower(t[i + j]) == Zorv::WCharToLower(p[j]))
            ++j;
        if (j == m) return i;
    }
    return ~size_t(0);
}

void BM_NaiveNoCaseWide(benchmark::State& st) {
    const std::wstring& t = WText();
    const size_t m = std::wcslen(kWNeedle);
    for (auto _ : st)
        benchmark::DoNotOptimize(NaiveFindW(t.data(), t.size(), kWNeedle, m));
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(t.size() * sizeof(wchar_t)));
}

void BM_WcsstrCaseSensitive(benchmark::State& st) {
    const std::wstring& t = WText();
    const wchar_t* exact = L"tHe S\u00c9aRcH TeRmInAl";
    for (auto _ : st)
        benchmark::DoNotOptimize(std::wcsstr(t.c_str(), exact));
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(t.size() * sizeof(wchar_t)));
}

// A pattern whose first and last letters are the most frequent ones: the candidate filter's worst
// realistic case.
void BM_FindNoCase8FrequentEnds(benchmark::State& st) {
    const std::string& t = Text();
    const char* p = "EzqzE"; // absent: every e..e pair five apart is a candidate
    for (auto _ : st)
        benchmark::DoNotOptimize(Zorv::nocase::Find(t.data(), t.size(), p, 5, 0));
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(t.size()));
}

} // namespace

BENCHMARK(BM_FindNoCase8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NaiveNoCase8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Strcasestr)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemmemCaseSensitive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindNoCase8FrequentEnds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindNoCaseWide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NaiveNoCaseWide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WcsstrCaseSensitive)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
