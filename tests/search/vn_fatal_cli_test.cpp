// vn when memory runs out before anything was printed: the run still ends with the standard
// exception's line and -1, because its fatal path allocates nothing. Large blocks are refused by a
// small library put in front of the allocator (LD_PRELOAD), built here from its source.
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "vn_test_util.h"

namespace {

using vntest::Quote;
using vntest::TempDir;

// Refuses every block of kLimit bytes or more: malloc and realloc give null with ENOMEM, operator new
// and new[] raise std::bad_alloc (they are taken from here where the program does not define its own,
// as under the address sanitizer); smaller blocks go to the allocator behind it.
constexpr const char* kRefusingAllocator = R"(
#include <dlfcn.h>
#include <cerrno>
#include <cstddef>
#include <new>

namespace {
constexpr std::size_t kLimit = 200000;
void* (*g_malloc)(std::size_t);
void* (*g_realloc)(void*, std::size_t);
void* (*g_new)(std::size_t);
void* (*g_newArray)(std::size_t);
template <class F> void Find(F& f, const char* name) {
    if (f == nullptr) f = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
} // namespace

extern "C" void* malloc(std::size_t n) {
    if (n >= kLimit) {
        errno = ENOMEM;
        return nullptr;
    }
    Find(g_malloc, "malloc");
    return g_malloc(n);
}

extern "C" void* realloc(void* p, std::size_t n) {
    if (n >= kLimit) {
        errno = ENOMEM;
        return nullptr;
    }
    Find(g_realloc, "realloc");
    return g_realloc(p, n);
}

void* operator new(std::size_t n) {
    if (n >= kLimit) throw std::bad_alloc();
    Find(g_new, "_Znwm");
    return g_new(n);
}

void* operator new[](std::size_t n) {
    if (n >= kLimit) throw std::bad_alloc();
    Find(g_newArray, "_Znam");
    return g_newArray(n);
}
)";

} // namespace

TEST(VnFatal, MemoryThatRunsOutBeforeAnyOutputIsTold) {
    TempDir dir;
    std::string log;
    const std::string library = vntest::BuildPreload(dir, "refuse", kRefusingAllocator, log);
    ASSERT_FALSE(library.empty()) << log;
    vntest::WriteFile(dir / "in.txt", "a STRUCT line\nanother line\n");
    // The sanitizer's runtime wants to come first among the libraries; here it need not.
    const std::string cmd = "cd " + Quote(dir.Path()) +
                            " && ASAN_OPTIONS=\"$ASAN_OPTIONS:verify_asan_link_order=0\" " +
                            "LD_PRELOAD=" + Quote(library) + " LC_ALL=C.UTF-8 " + VN_BINARY + " in.txt ";
    for (const char* args : {"-fic:STRUCT", "-f:STRUCT", "-r:STR.CT -unicode"}) {
        SCOPED_TRACE(args);
        const std::string out = dir / "out", err = dir / "err";
        const std::string run = cmd + args + " >" + Quote(out) + " 2>" + Quote(err);
        const int st = std::system(run.c_str());
        ASSERT_TRUE(WIFEXITED(st)) << st;
        EXPECT_EQ(255, WEXITSTATUS(st));
        EXPECT_EQ("", vntest::ReadFile(out));
        EXPECT_EQ("[FATAL ERROR] vc runtime lib error: std::bad_alloc\n", vntest::ReadFile(err));
    }
}
