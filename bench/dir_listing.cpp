// Listing and whole-file reading of the directory layer against plain baselines: a recursive wildcard
// listing against a walk that asks the status of every entry, and CDir::ReadFile against a stdio read.
#include <dirent.h>
#include <fnmatch.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "dir/cdir.h"

using namespace Zorv;

namespace {

// A tree of 40 directories of 250 files each (a fifth of them "*.c"), built once, removed at exit.
class Tree {
public:
    // Builds the tree under a fresh temporary directory. Of the 250 files in each directory, those
    // with f % 5 == 0 end in ".c", so a "*.c" listing should find 50 * 40 = 2000 of 10000 small
    // files; big.txt in the root doesn't match.
    Tree() {
        char templ[] = "/tmp/zorv_bench_dir_XXXXXX";
        m_root = ::mkdtemp(templ);
        for (int d = 0; d < 40; ++d) {
            // The first eight rounds make d0 to d7; later ones nest below them, so d = 13 gives
            // "d5/s13". The parent's mkdir is repeated then and merely fails because the directory
            // exists.
            std::string dir = m_root + "/d" + std::to_string(d % 8);
            if (d >= 8) dir += "/s" + std::to_string(d);
            ::mkdir((m_root + "/d" + std::to_string(d % 8)).c_str(), 0755);
            ::mkdir(dir.c_str(), 0755);
            for (int f = 0; f < 250; ++f) {
                const std::string name = dir + "/f" + std::to_string(f) + (f % 5 == 0 ? ".c" : ".txt");
                if (FILE* fp = std::fopen(name.c_str(), "w")) std::fclose(fp);
            }
        }
        std::string big(1 << 20, 'x');
        // Puts a line end at offsets 0, 80, 160 and so on: an empty first line, then lines of 79
        // characters.
        for (size_t i = 0; i < big.size(); i += 80)
            big[i] = '\n';
        m_big = m_root + "/big.txt";
        FILE* fp = std::fopen(m_big.c_str(), "w");
        std::fwrite(big.data(), 1, big.size(), fp);
        std::fclose(fp);
    }
    // FTW_DEPTH visits a directory after its contents, which remove() needs, since it can't delete
    // a directory that still has entries. FTW_PHYS keeps the walk from following symbolic links.
    ~Tree() {
        ::nftw(
            m_root.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); },
            16, FTW_DEPTH | FTW_PHYS);
    }
    const std::string& Root() const { return m_root; }
    const std::string& Big() const { return m_big; }

private:
    std::string m_root;
    std::string m_big;
};

const Tree& TheTree() {
    // Built on the first call, which each benchmark makes before its timed loop, so making the
    // files isn't measured.
    static Tree tree;
    return tree;
}

// The listing as a status of every entry would make it (same result, same order).
void StatWalk(const std::string& dir, const char* pattern, std::vector<std::string>& out) {
    // Subdirectories wait until the directory is closed: one stream is open at a time however deep
    // the tree, and a directory's own files precede those below it.
    std::vector<std::string> subdirs;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (struct dirent* e = ::readdir(d)) {
            // Skips only "." and "..", which would make the recursion revisit the same
            // directories; other names starting with a dot are kept.
            if (e->d_name[0] == '.' && (!e->d_name[1] || (e->d_name[1] == '.' && !e->d_name[2]))) continue;
            const std::string path = dir + e->d_name;
            struct stat st;
            if (::stat(path.c_str(), &st) != 0) continue;
            if (S_ISDIR(st.st_mode))
                subdirs.push_back(path + "/");
            else if (::fnmatch(pattern, e->d_name, 0) == 0)
                out.push_back(path);
        }
        ::closedir(d);
    }
    for (const std::string& s : subdirs)
        StatWalk(s, pattern, out);
}

void BM_GetAllFilesRecursive(benchmark::State& state) {
    CDir dir;
    dir.Open(stringEx(TheTree().Root().c_str()));
    for (auto _ : state) {
        std::vector<stringEx> out;
        stringEx pattern("*.c");
        dir.GetAllFiles(out, pattern, true, true, true);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_GetAllFilesRecursive);

void BM_StatEveryEntryWalk(benchmark::State& state) {
    // The slash is needed because StatWalk joins directory and entry name without adding one.
    const std::string root = TheTree().Root() + "/";
    for (auto _ : state) {
        std::vector<std::string> out;
        StatWalk(root, "*.c", out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_StatEveryEntryWalk);

void BM_ReadFileString(benchmark::State& state) {
    const stringEx path(TheTree().Big().c_str());
    for (auto _ : state) {
        stringEx content;
        CDir::ReadFile(path, content);
        benchmark::DoNotOptimize(content.CStr());
    }
    // Must equal the size of big.txt as Tree writes it, 1 MiB, or the reported throughput is
    // wrong.
    state.SetBytesProcessed(state.iterations() * (int64_t(1) << 20));
}
BENCHMARK(BM_ReadFileString);

void BM_StdioReadWhole(benchmark::State& state) {
    const std::string& path = TheTree().Big();
    for (auto _ : state) {
        std::string content;
        if (FILE* fp = std::fopen(path.c_str(), "rb")) {
            char buf[65536];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0)
                content.append(buf, n);
            std::fclose(fp);
        }
        benchmark::DoNotOptimize(content.data());
    }
    state.SetBytesProcessed(state.iterations() * (int64_t(1) << 20));
}
BENCHMARK(BM_StdioReadWhole);

} // namespace

BENCHMARK_MAIN();
