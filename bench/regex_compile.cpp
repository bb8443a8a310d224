// Compile times of the regular-expression engine for patterns of nested counted repetitions, whose
// automata are copies of copies: a family of random extended patterns (bounds up to 20, up to 20
// alternatives, groups up to 4 deep), with the slowest single compile as a counter, and one long
// pattern of that kind; and for word boundaries and anchors in counted and starred groups. Each
// pattern either compiles or is refused (ARE_ERR_NO_MEMORY); both must end quickly. And alternations
// of thousands of words and a long literal, with and without regard to case.
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <set>
#include <string>

#include <benchmark/benchmark.h>

#include "regex/are.h"

namespace {

// GCC 12 at -O3 reports an overlap in std::string's joining of the pieces that cannot happen.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
std::string RandomCountedEre(std::mt19937& rng) {
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    auto word = [&] {
        std::string w;
        for (int k = 1 + pick(8); k > 0; k--)
            w += static_cast<char>('a' + pick(10));
        return w;
    };
    auto bound = [&]() -> std::string {
        switch (pick(12)) {
        case 0:
            return "*";
        case 1:
            return "+";
        case 2:
            return "?";
        case 3:
        case 4:
            return "{" + std::to_string(1 + pick(20)) + "}";
        case 5: {
            const int m = pick(21);
            return "{" + std::to_string(m) + "," + std::to_string(m + pick(21 - m)) + "}";
        }
        case 6:
            return "{" + std::to_string(pick(21)) + ",}";
        default:
            return "";
        }
    };
    std::function<std::string(int)> sequence = [&](int depth) {
        static const char* const kAtoms[] = {"a", "b", "c", ".", "[[:digit:]]", "[a-z]", "[^x]", "\\.", "x"};
        std::string s;
        for (int n = 1 + pick(4); n > 0; n--) {
            if (depth < 4 && pick(3) == 0) {
                std::string g;
                if (pick(3) == 0) {
                    for (int k = 1 + pick(20); k > 0; k--)
                        g += (g.empty() ? "" : "|") + word();
                } else {
                    g = sequence(depth + 1);
                    if (pick(3) == 0) g += "|" + sequence(depth + 1);
                }
                s += "(" + g + ")";
            } else {
                s += kAtoms[pick(9)];
            }
            s += bound();
        }
        return s;
    };
    return sequence(0);
}
#pragma GCC diagnostic pop

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The argument is the number of patterns; the counters give the slowest one's CPU seconds and how
// many were refused. With ZORV_BENCH_SHOW_SLOWER=<seconds> in the environment, every pattern whose
// compile takes longer is printed on standard error with its time and result, to profile it alone.
void BM_CompileCountedEres(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    const char* show = std::getenv("ZORV_BENCH_SHOW_SLOWER");
    const double showSlower = show ? std::atof(show) : -1;
    double slowest = 0;
    int refused = 0;
    for (auto _ : state) {
        std::mt19937 rng(4107);
        slowest = 0;
        refused = 0;
        for (int i = 0; i < count; i++) {
            const std::string pattern = RandomCountedEre(rng);
            Zorv::AreRegex re;
            const double begin = CpuSeconds();
            const int rc = Zorv::AreCompile(&re, pattern.data(), pattern.size(), Zorv::ARE_EXTENDED);
            const double spent = CpuSeconds() - begin;
            if (spent > slowest) slowest = spent;
            if (showSlower >= 0 && spent > showSlower)
                std::fprintf(stderr, "%d %.3f s rc %d: %s\n", i, spent, rc, pattern.c_str());
            if (rc == Zorv::ARE_OK) {
                Zorv::AreFree(&re);
            } else if (rc == Zorv::ARE_ERR_NO_MEMORY) {
                refused++;
            } else {
                state.SkipWithError(("a pattern gave " + std::to_string(rc)).c_str());
                return;
            }
        }
    }
    state.counters["slowest_s"] = slowest;
    state.counters["refused"] = refused;
}
BENCHMARK(BM_CompileCountedEres)->Arg(1500)->Iterations(1)->Unit(benchmark::kMillisecond);

// One long pattern of nested counted groups, compiled without regard to case.
void BM_CompileNestedCounts(benchmark::State& state) {
    const std::string pattern = "([[:digit:]]{20,20}){20,20}((befhgic|cbef|daacagd|eh|caegef|jdajif|dfgfh|"
                                "gjaj|dcd|cgha|chhh|aga|fcbd|"
                                "hehghce|ibdbbbej|cg|idgh|jg){1,2}(b(i|bdijgid|gejbhcaa|fb|ac|fhb|djcfj|"
                                "fibcaaib|eabb|ij|dhed|befbh|j|a|"
                                "cd|jbafi|ifbdfg|djbi).x[^x](dj|acfeihif|ichgidf|gcjjd|bgf|jfefih|gbjjg|iec|"
                                "eaefh|i|fafehbj|jhgfci|eh|"
                                "jig|cgfjiafc|cgd|cfbg|bgdcdacj|jejfbhii)([[:digit:]](gjh|bcfddf|bbc|h|"
                                "igceje|cebhjdd)([^x]{5}[a-z]*b+"
                                "[^x]{2,20}){20,}(.[^x]))){20,}\\.+){2,2}";
    int rc = 0;
    for (auto _ : state) {
        Zorv::AreRegex re;
        rc =
            Zorv::AreCompile(&re, pattern.data(), pattern.size(), Zorv::ARE_EXTENDED | Zorv::ARE_IGNORE_CASE);
        if (rc == Zorv::ARE_OK) Zorv::AreFree(&re);
    }
    state.counters["result"] = rc;
}
BENCHMARK(BM_CompileNestedCounts)->Iterations(1)->Unit(benchmark::kMillisecond);

// Word boundaries and anchors in counted and starred groups, whose constraints cost too much to move
// arc by arc and are resolved the other way: all compile, the fourth (whose automaton takes some
// 200 MB) in seconds. The argument picks the pattern; the
// counters give its result and the CPU seconds of one compile.
void BM_CompileConstraintRuns(benchmark::State& state) {
    static const char* const kPatterns[] = {
        "***:((\\Y|b)*){255}",
        "***:((\\Y|b)*){30}",
        "***:((\\Y|b)*){100}",
        "***:(((\\Y)|([^a])|((b))+)*?){255}",
        "***:(((?!\\w)[a-c][a-c]|^|\\Y\\y|$){20}?)*",
        "***:(\\Y|b){255}",
    };
    const std::string pattern = kPatterns[state.range(0)];
    state.SetLabel(pattern);
    int rc = 0;
    double spent = 0;
    for (auto _ : state) {
        Zorv::AreRegex re;
        const double begin = CpuSeconds();
        rc = Zorv::AreCompile(&re, pattern.data(), pattern.size(), Zorv::ARE_ADVANCED);
        spent = CpuSeconds() - begin;
        if (rc == Zorv::ARE_OK) Zorv::AreFree(&re);
    }
    state.counters["result"] = rc;
    state.counters["cpu_s"] = spent;
}
BENCHMARK(BM_CompileConstraintRuns)->DenseRange(0, 5)->Iterations(1)->Unit(benchmark::kMillisecond);

// Distinct random words of 8 to 16 letters of {a, b}, joined by '|': an alternation with a state for
// nearly every letter and two colours in all (four letters without regard to case).
std::string WordAlternation(int count) {
    std::mt19937 rng(64);
    std::set<std::string> seen;
    std::string pattern;
    while (static_cast<int>(seen.size()) < count) {
        std::string w(8 + rng() % 9, 'a');
        for (char& c : w)
            c = rng() % 2 ? 'a' : 'b';
        if (seen.insert(w).second) pattern += (pattern.empty() ? "" : "|") + w;
    }
    return pattern;
}

// Alternations of words and one long literal, with and without regard to case: without it, the
// compile takes as long as with it, and both grow with the pattern's length alone. The arguments are
// the number of words (0: a literal of 20,000 letters of {a, b}) and 1 to ignore case; the counters
// give the result and the CPU seconds of one compile.
void BM_CompileWords(benchmark::State& state) {
    std::string pattern;
    if (state.range(0) == 0) {
        std::mt19937 rng(5);
        for (int i = 0; i < 20000; i++)
            pattern += rng() % 2 ? 'a' : 'b';
    } else {
        pattern = WordAlternation(static_cast<int>(state.range(0)));
    }
    const int32_t flags = Zorv::ARE_EXTENDED | (state.range(1) ? Zorv::ARE_IGNORE_CASE : 0);
    int rc = 0;
    double spent = 0;
    for (auto _ : state) {
        Zorv::AreRegex re;
        const double begin = CpuSeconds();
        rc = Zorv::AreCompile(&re, pattern.data(), pattern.size(), flags);
        spent = CpuSeconds() - begin;
        if (rc == Zorv::ARE_OK) Zorv::AreFree(&re);
    }
    state.counters["result"] = rc;
    state.counters["cpu_s"] = spent;
}
BENCHMARK(BM_CompileWords)
    ->ArgsProduct({{0, 1000, 2000, 4000, 10000, 20000}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
