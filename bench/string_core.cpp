// Core string operations against std::string doing the same work: appending small and large
// pieces, copying (stringEx shares its block), and forward search for short and long needles in
// 1 MiB of text, including an adversarial text on which a naive search is quadratic.
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "string/stringEx.h"

using Zorv::stringEx;

namespace {

// Each operation is timed in a pair, once on the library's string and once on the standard one,
// with the same pieces, texts and needles. The search texts are built on first use and shared by
// both sides of a pair. Copies of them and widened forms are made before the timed loop, so the
// loops measure the operation alone.
constexpr size_t kTextSize = 1 << 20;

// 1 MiB of word-like text; the needles below occur only at its very end.
const std::string& Text() {
    static const std::string text = [] {
        static const char* words[] = {"the",   "search", "of",     "string", "buffer", "line",  "match",
                                      "file",  "text",   "a",      "and",    "with",   "zorv",  "varn",
                                      "count", "range",  "format", "output", "wide",   "bytes", "end"};
        std::mt19937 rng(42);
        std::string t;
        t.reserve(kTextSize);
        // Stops 200 short of the end to keep room for the two needle pieces. A word and its blank
        // add at most 7 characters, so at least 194 remain for the 13 + 73 appended below, and the
        // resize only adds dots and never cuts a needle.
        while (t.size() < kTextSize - 200) {
            t += words[rng() % (sizeof words / sizeof *words)];
            t += (rng() % 9 == 0) ? '\n' : ' ';
        }
        t += "needle-short ";
        t += "a-long-needle-that-starts-like-the-text-and-only-matches-at-the-end-of-it";
        t.resize(kTextSize, '.');
        return t;
    }();
    return text;
}

const std::string kShortNeedle = "needle";
// Must stay equal to the piece appended in Text(); otherwise the search would fail instead of
// ending in a match.
const std::string kLongNeedle = "a-long-needle-that-starts-like-the-text-and-only-matches-at-the-end-of-it";

// "aaaa...a" with a needle "aa...ab" of 1000 elements, found at the very end.
const std::string& Adversarial() {
    static const std::string t = std::string(kTextSize - 1, 'a') + "b";
    return t;
}
// The only match starts at 1,048,576 - 1000 = 1,047,576. At each earlier start the first 999
// characters agree and the last one differs, so a plain left-to-right comparison takes about a
// thousand steps per start, a billion in all.
const std::string kAdvNeedle = std::string(999, 'a') + "b";

// The string starts empty in each iteration and takes 4096 * 8 bytes = 32 KiB, so growing from
// nothing and releasing the memory are part of the time.
void BM_AppendSmall_stringEx(benchmark::State& st) {
    for (auto _ : st) {
        stringEx s;
        for (int i = 0; i < 4096; ++i)
            s.Append("abcdefgh", 8);
        benchmark::DoNotOptimize(s.Data());
    }
}
void BM_AppendSmall_std(benchmark::State& st) {
    for (auto _ : st) {
        std::string s;
        for (int i = 0; i < 4096; ++i)
            s.append("abcdefgh", 8);
        benchmark::DoNotOptimize(s.data());
    }
}

// 16 pieces of 64 KiB make 1 MiB per iteration; here moving the bytes weighs more than the number
// of calls.
void BM_AppendLarge_stringEx(benchmark::State& st) {
    const std::string piece(64 * 1024, 'x');
    for (auto _ : st) {
        stringEx s;
        for (int i = 0; i < 16; ++i)
            s.Append(piece.data(), piece.size());
        benchmark::DoNotOptimize(s.Data());
    }
}
void BM_AppendLarge_std(benchmark::State& st) {
    const std::string piece(64 * 1024, 'x');
    for (auto _ : st) {
        std::string s;
        for (int i = 0; i < 16; ++i)
            s.append(piece.data(), piece.size());
        benchmark::DoNotOptimize(s.data());
    }
}

// The source is filled once outside the loop. As the copy shares its block, the time should not
// depend on the 1 MiB, unlike in BM_Copy_std, which allocates and copies all of it each time.
void BM_Copy_stringEx(benchmark::State& st) {
    const stringEx src(Text().data(), Text().size());
    for (auto _ : st) {
        stringEx c = src;
        benchmark::DoNotOptimize(c.Data());
    }
}
void BM_Copy_std(benchmark::State& st) {
    const std::string src = Text();
    for (auto _ : st) {
        std::string c = src;
        benchmark::DoNotOptimize(c.data());
    }
}

// The text function and the needle's address are template arguments, so one body serves all the
// narrow searches. The needle must therefore be an object with static storage, not a literal or a
// local.
template <const std::string& (*TextFn)(), const std::string* Needle>
void BM_Find_stringEx(benchmark::State& st) {
    const stringEx text(TextFn().data(), TextFn().size());
    for (auto _ : st)
        benchmark::DoNotOptimize(text.Find(Needle->data(), 0, Needle->size()));
    // Counts the whole text, which holds because each needle lies at the very end; a needle found
    // earlier would make the rate too high.
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(TextFn().size()));
}
template <const std::string& (*TextFn)(), const std::string* Needle> void BM_Find_std(benchmark::State& st) {
    const std::string& text = TextFn();
    for (auto _ : st)
        benchmark::DoNotOptimize(text.find(*Needle));
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(TextFn().size()));
}

// The wide twin on the same text widened (the search command's -unicode mode).
void BM_FindLongWide_wstringEx(benchmark::State& st) {
    // Widens element by element without a converter, which is right because the text and the
    // needle are pure ASCII.
    const std::wstring wt(Text().begin(), Text().end()), wn(kLongNeedle.begin(), kLongNeedle.end());
    const Zorv::wstringEx text(wt.data(), wt.size());
    for (auto _ : st)
        benchmark::DoNotOptimize(text.Find(wn.data(), 0, wn.size()));
}
void BM_FindLongWide_std(benchmark::State& st) {
    const std::wstring wt(Text().begin(), Text().end()), wn(kLongNeedle.begin(), kLongNeedle.end());
    for (auto _ : st)
        benchmark::DoNotOptimize(wt.find(wn));
}

} // namespace

BENCHMARK(BM_AppendSmall_stringEx);
BENCHMARK(BM_AppendSmall_std);
BENCHMARK(BM_AppendLarge_stringEx);
BENCHMARK(BM_AppendLarge_std);
BENCHMARK(BM_Copy_stringEx);
BENCHMARK(BM_Copy_std);
// Name() replaces the template expression in the report, so that each pair differs only in its
// suffix and can be picked by a filter.
BENCHMARK(BM_Find_stringEx<Text, &kShortNeedle>)->Name("BM_FindShort_stringEx");
BENCHMARK(BM_Find_std<Text, &kShortNeedle>)->Name("BM_FindShort_std");
BENCHMARK(BM_Find_stringEx<Text, &kLongNeedle>)->Name("BM_FindLong_stringEx");
BENCHMARK(BM_Find_std<Text, &kLongNeedle>)->Name("BM_FindLong_std");
BENCHMARK(BM_Find_stringEx<Adversarial, &kAdvNeedle>)->Name("BM_FindAdversarial_stringEx");
// The fixed count bounds the run, as one search can take very long here if the library compares
// nearly the whole needle at each start.
BENCHMARK(BM_Find_std<Adversarial, &kAdvNeedle>)->Name("BM_FindAdversarial_std")->Iterations(3);
BENCHMARK(BM_FindLongWide_wstringEx);
BENCHMARK(BM_FindLongWide_std);

BENCHMARK_MAIN();
