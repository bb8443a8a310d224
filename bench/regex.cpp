// The regular-expression engine over a large body of C source: lines holding a match are counted
// by the engine (AreExec), by the C library's regexec (REG_STARTEND over the same buffer) and by
// GNU grep -c -E run as a separate process, when installed. All three must count the same lines.
// The search command's scanner (RegexScanner: required strings first, automata around them) counts
// them too, also for patterns written with shorthand escapes, which only it and grep read alike.
//
// The text is the file named by REGEX_BENCH_DATA (default /tmp/regex_bench.c); when it is missing
// it is made from the headers under /usr/include, repeated to REGEX_BENCH_MIB MiB (default 600).
// bench/regex_table.sh runs this and prints the table of times and ratios.
#include <fcntl.h>
#include <regex.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "regex/are.h"
#include "regex/regex_compile.h"
#include "regex/regex_scan.h"
#include "regex/regex_search.h"
#include "string/stringEx.h"

extern char** environ;

namespace {

std::string DataPath() {
    const char* p = std::getenv("REGEX_BENCH_DATA");
    return p ? p : "/tmp/regex_bench.c";
}

// Concatenates the headers under /usr/include until the wanted size is reached.
void MakeData(const std::string& path) {
    const char* mib = std::getenv("REGEX_BENCH_MIB");
    const size_t want = (mib ? std::strtoull(mib, nullptr, 10) : 600) << 20;
    std::string source;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator("/usr/include", ec);
         it != std::filesystem::recursive_directory_iterator() && source.size() < (64u << 20);
         it.increment(ec)) {
        if (ec) break;
        if (!it->is_regular_file(ec) || it->path().extension() != ".h") continue;
        std::ifstream in(it->path(), std::ios::binary);
        source.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (source.empty()) source = "static int mutex_lock(void);\n";
    std::ofstream out(path, std::ios::binary);
    for (size_t n = 0; n < want; n += source.size())
        out.write(source.data(), static_cast<std::streamsize>(std::min(source.size(), want - n)));
}

const std::string& Text() {
    static const std::string text = [] {
        const std::string path = DataPath();
        if (!std::filesystem::exists(path)) MakeData(path);
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    return text;
}

struct Pattern {
    const char* name;
    const char* text;
    bool icase;
    bool shorthand = false; // \w and \s, which the front end converts: the scanner and grep only
};

const Pattern kPatterns[] = {
    {"resume", "[A-Z]+_RESUME", false},
    {"mutex", "mutex_(un)?lock", false},
    {"static", "static (int|void) [a-z_]+\\(", false},
    {"nocase", "mutex_lock", true},
    {"inner-q", "[a-z]+_[0-9]+q", false},
    {"float", "[0-9]+\\.[0-9]+e[0-9]", false},
    {"space-zq", "\\w+\\s+\\w+zq", false, true},
    // No string that every match holds: the DFA's own loop over every byte.
    {"upper-digits", "[A-Z]{4}[0-9]{4}", false},
    {"nocase-noliteral", "[a-z]{4}[0-9]{4}", true},
};

// Skips to the line after the one holding pos.
size_t NextLine(const std::string& t, size_t pos) {
    const void* nl = std::memchr(t.data() + pos, '\n', t.size() - pos);
    return nl ? static_cast<size_t>(static_cast<const char*>(nl) - t.data()) + 1 : t.size();
}

// Each search from the line after the previous match, with the engine alone: the lines that hold a
// match are counted; a search that fails other than by finding nothing ends the run with its code.
void SearchLines(benchmark::State& state, const char* pattern, int32_t flags, const std::string& t) {
    Zorv::AreRegex re;
    if (Zorv::AreCompile(&re, pattern, std::strlen(pattern), flags) != Zorv::ARE_OK) {
        state.SkipWithError("compile failed");
        return;
    }
    int64_t lines = 0;
    for (auto _ : state) {
        lines = 0;
        size_t pos = 0;
        while (pos < t.size()) {
            Zorv::AreMatch m;
            const int rc = Zorv::AreExec(&re, t.data() + pos, t.size() - pos, nullptr, 1, &m,
                                         pos > 0 ? Zorv::ARE_NOT_BOL : 0);
            if (rc != Zorv::ARE_OK) {
                if (rc != Zorv::ARE_NO_MATCH)
                    state.SkipWithError(("the search gave " + std::to_string(rc)).c_str());
                break;
            }
            lines++;
            pos = NextLine(t, pos + static_cast<size_t>(m.start));
        }
    }
    Zorv::AreFree(&re);
    state.counters["lines"] = static_cast<double>(lines);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}

void BM_Engine(benchmark::State& state, const Pattern& p) {
    SearchLines(state, p.text, Zorv::ARE_EXTENDED | (p.icase ? Zorv::ARE_IGNORE_CASE : 0), Text());
}

// As the search command runs it: each search from the line after the previous match, told the
// character in front of it.
void BM_Scanner(benchmark::State& state, const Pattern& p) {
    const std::string& t = Text();
    int rc = 0;
    const Zorv::RegexHandle h =
        Zorv::RegexCompileChecked(Zorv::stringEx(p.text), p.icase, true, true, true, rc);
    if (!h) {
        state.SkipWithError("compile failed");
        return;
    }
    Zorv::RegexScanner scan(h);
    int64_t lines = 0;
    for (auto _ : state) {
        lines = 0;
        size_t pos = 0;
        while (pos < t.size()) {
            Zorv::AreMatch m;
            const int64_t before = pos > 0 ? static_cast<unsigned char>(t[pos - 1]) : -1;
            if (scan.SearchFirst(t.data() + pos, t.size() - pos, before, false, m) != Zorv::ARE_OK) break;
            lines++;
            pos = NextLine(t, pos + static_cast<size_t>(m.start));
        }
    }
    state.counters["lines"] = static_cast<double>(lines);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}

void BM_Regexec(benchmark::State& state, const Pattern& p) {
    const std::string& t = Text();
    regex_t re;
    if (regcomp(&re, p.text, REG_EXTENDED | REG_NEWLINE | (p.icase ? REG_ICASE : 0)) != 0) {
        state.SkipWithError("regcomp failed");
        return;
    }
    int64_t lines = 0;
    for (auto _ : state) {
        lines = 0;
        size_t pos = 0;
        while (pos < t.size()) {
            regmatch_t m[1];
            m[0].rm_so = static_cast<regoff_t>(pos);
            m[0].rm_eo = static_cast<regoff_t>(t.size());
            if (regexec(&re, t.data(), 1, m, REG_STARTEND) != 0) break;
            lines++;
            pos = NextLine(t, static_cast<size_t>(m[0].rm_so));
        }
    }
    regfree(&re);
    state.counters["lines"] = static_cast<double>(lines);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}

std::string GrepPath() {
    for (const char* p : {"/usr/bin/grep", "/bin/grep"})
        if (access(p, X_OK) == 0) return p;
    return "";
}

void BM_Grep(benchmark::State& state, const Pattern& p) {
    const std::string grep = GrepPath();
    if (grep.empty()) {
        state.SkipWithError("grep is not installed");
        return;
    }
    Text(); // make sure the file exists
    const std::string path = DataPath();
    std::vector<std::string> args = {grep, "-c", "-E"};
    if (p.icase) args.push_back("-i");
    args.insert(args.end(), {"-e", p.text, path});
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Not /dev/null: grep stops at the first match when it sees its output discarded.
    const std::string out = path + ".grep-count";
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (auto _ : state) {
        auto begin = std::chrono::steady_clock::now();
        pid_t pid;
        if (posix_spawn(&pid, grep.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("grep did not start");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    }
    posix_spawn_file_actions_destroy(&actions);
    std::ifstream counted(out);
    int64_t lines = -1;
    counted >> lines;
    std::remove(out.c_str());
    state.counters["lines"] = static_cast<double>(lines);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Text().size()));
}

const int kRegistered = [] {
    for (const Pattern& p : kPatterns) {
        benchmark::RegisterBenchmark((std::string("Scanner/") + p.name).c_str(), BM_Scanner, p)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
        if (!p.shorthand) {
            benchmark::RegisterBenchmark((std::string("Engine/") + p.name).c_str(), BM_Engine, p)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(3);
            benchmark::RegisterBenchmark((std::string("Regexec/") + p.name).c_str(), BM_Regexec, p)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
        }
        benchmark::RegisterBenchmark((std::string("Grep/") + p.name).c_str(), BM_Grep, p)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3)
            ->UseManualTime();
    }
    return 0;
}();

} // namespace

namespace {

// A lookahead checked at every position of one line of "xc" that never satisfies it: each check
// scans a character or two, so the time grows with the text, and the search ends with no match.
// The argument is the text's size in MB.
void BM_LookaheadEveryPosition(benchmark::State& state) {
    const auto size = static_cast<size_t>(state.range(0)) * 1000000;
    std::string text(size, 'x');
    for (size_t i = 1; i < size; i += 2)
        text[i] = 'c';
    const std::string pattern = "(?=b)c";
    Zorv::AreRegex re;
    if (Zorv::AreCompile(&re, pattern.data(), pattern.size(), Zorv::ARE_ADVANCED) != Zorv::ARE_OK) {
        state.SkipWithError("the pattern did not compile");
        return;
    }
    for (auto _ : state) {
        Zorv::AreMatch m{-1, -1};
        const int rc = Zorv::AreExec(&re, text.data(), text.size(), nullptr, 1, &m, 0);
        if (rc != Zorv::ARE_NO_MATCH) {
            state.SkipWithError(("the search gave " + std::to_string(rc)).c_str());
            break;
        }
    }
    Zorv::AreFree(&re);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LookaheadEveryPosition)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// Patterns with back references, newline-sensitive, counting the lines that hold a match in the
// first 16 MiB of the text as BM_Engine does: every candidate is verified, so these time the
// search with back references (its runs from every beginning, its dissection) on ordinary lines.
struct BackrefPattern {
    const char* name;
    const char* text;
};
const BackrefPattern kBackrefPatterns[] = {
    {"repeated-word", "\\y(\\w+)\\s+\\1\\y"},
    {"call-or-ref", "(\\w+\\s*\\()|(z)\\2"},
    {"same-sides", "([a-z_]+) [=!]= \\1\\y"},
    {"digit-runs", "(\\d+?.*?)\\d\\1"},
};

void BM_Backref(benchmark::State& state, const BackrefPattern& p) {
    const std::string& all = Text();
    const std::string t = all.substr(0, NextLine(all, std::min<size_t>(all.size() - 1, size_t{16} << 20)));
    SearchLines(state, p.text, Zorv::ARE_ADVANCED | Zorv::ARE_NEWLINE_SENSITIVE, t);
}

const int kBackrefRegistered = [] {
    for (const BackrefPattern& p : kBackrefPatterns)
        benchmark::RegisterBenchmark((std::string("Backref/") + p.name).c_str(), BM_Backref, p)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    return 0;
}();

// Constraints whose answer at a position depends on the rest of the text: 10 MB of "b", one line
// or lines of 80 characters (the dot crosses them), with an "x" at the very end or none. Arguments:
// the pattern (0: "b" alone, the baseline; 1: "b(?=.*x)"; 2: "b(?!.*x)"; 3: "x", a scan of the
// whole text), the layout (0: one line, 1: lines), and whether the x is there. Each search must
// find the match the text holds (the first "b" that the constraint lets through) or none.
void BM_LookaheadToTextEnd(benchmark::State& state) {
    static const char* const kPatterns[] = {"b", "b(?=.*x)", "b(?!.*x)", "x"};
    const std::string pattern = kPatterns[state.range(0)];
    const bool lines = state.range(1) != 0;
    const bool x = state.range(2) != 0;
    std::string text(10000000, 'b');
    if (lines)
        for (size_t i = 79; i < text.size(); i += 80)
            text[i] = '\n';
    if (x) text.back() = 'x';
    // The dot crosses the lines, so with the x every b has one after it; without, none has.
    int64_t want = -1;
    switch (state.range(0)) {
    case 0:
        want = 0;
        break;
    case 1:
        want = x ? 0 : -1;
        break;
    case 2:
        want = x ? -1 : 0;
        break;
    default:
        want = x ? static_cast<int64_t>(text.size() - 1) : -1;
        break;
    }
    Zorv::AreRegex re;
    if (Zorv::AreCompile(&re, pattern.data(), pattern.size(), Zorv::ARE_ADVANCED) != Zorv::ARE_OK) {
        state.SkipWithError("the pattern did not compile");
        return;
    }
    for (auto _ : state) {
        Zorv::AreMatch m{-1, -1};
        const int rc = Zorv::AreExec(&re, text.data(), text.size(), nullptr, 1, &m, 0);
        if (rc != (want < 0 ? Zorv::ARE_NO_MATCH : Zorv::ARE_OK) || (want >= 0 && m.start != want)) {
            state.SkipWithError(
                ("the search gave " + std::to_string(rc) + " at " + std::to_string(m.start)).c_str());
            break;
        }
    }
    Zorv::AreFree(&re);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LookaheadToTextEnd)->ArgsProduct({{0, 1, 2, 3}, {0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

// Every match of a constraint that reaches to the text's end, found as the search command finds
// them: the scanner's first search, then a search of the rest of the text from each match's end
// (10 MB of "b", one line or lines of 80 characters the dot crosses; every b matches). Arguments:
// the pattern (0: "b" alone, the baseline, lines only; 1: "b(?=.*x)" with an x at the end;
// 2: "b(?!.*x)" without), and the layout (0: one line, 1: lines).
void BM_LookaheadEveryMatch(benchmark::State& state) {
    static const char* const kPatterns[] = {"b", "***:b(?=.*x)", "***:b(?!.*x)"};
    const bool lines = state.range(1) != 0;
    std::string text(10000000, 'b');
    if (lines)
        for (size_t i = 79; i < text.size(); i += 80)
            text[i] = '\n';
    if (state.range(0) == 1) text.back() = 'x';
    int rc = 0;
    const Zorv::RegexHandle h =
        Zorv::RegexCompileChecked(Zorv::stringEx(kPatterns[state.range(0)]), false, true, true, true, rc);
    if (!h) {
        state.SkipWithError("the pattern did not compile");
        return;
    }
    const uint64_t want = static_cast<uint64_t>(std::count(text.begin(), text.end(), 'b'));
    for (auto _ : state) {
        Zorv::RegexScanner scan(h);
        uint64_t found = 0;
        for (uint64_t from = 0; from < text.size();) {
            const int64_t before = from > 0 ? static_cast<unsigned char>(text[from - 1]) : -1;
            Zorv::AreMatch m{-1, -1};
            const char* t = text.data() + from;
            const uint64_t n = text.size() - from;
            const int r = from == 0 ? scan.SearchFirst(t, n, before, false, m)
                                    : scan.SearchRest(t, n, before, false, m);
            if (r != Zorv::ARE_OK) break;
            ++found;
            from += static_cast<uint64_t>(m.end > m.start ? m.end : m.start + 1);
        }
        if (found != want) {
            state.SkipWithError(("found " + std::to_string(found) + " matches").c_str());
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LookaheadEveryMatch)
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({2, 0})
    ->Args({2, 1})
    ->Unit(benchmark::kMillisecond);

// Short texts (a line of 80 characters, and one of 8 with the constraint decided at once) searched
// one after another, as a caller that searches line by line does: the cost of a search's set-up.
void BM_LookaheadShortText(benchmark::State& state) {
    static const char* const kPatterns[] = {"b(?=.*x)", "b(?!.*x)", "(?=b)c", "b"};
    const std::string pattern = kPatterns[state.range(0)];
    const std::string text = state.range(1) != 0 ? std::string(79, 'b') + "x" : "cbcbcbcx";
    Zorv::AreRegex re;
    if (Zorv::AreCompile(&re, pattern.data(), pattern.size(), Zorv::ARE_ADVANCED) != Zorv::ARE_OK) {
        state.SkipWithError("the pattern did not compile");
        return;
    }
    for (auto _ : state) {
        Zorv::AreMatch m{-1, -1};
        benchmark::DoNotOptimize(Zorv::AreExec(&re, text.data(), text.size(), nullptr, 1, &m, 0));
    }
    Zorv::AreFree(&re);
}
BENCHMARK(BM_LookaheadShortText)->ArgsProduct({{0, 1, 2, 3}, {0, 1}});

} // namespace

BENCHMARK_MAIN();
