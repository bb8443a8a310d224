// Ways to drive a test process to its fatal end: an address-space limit just above what the process
// uses now, and a recursion without end that uses up any stack.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

namespace ZorvTest {

// Lowers the address-space limit to a little more (64 MiB) than the process uses now.
inline void LimitAddressSpace() {
    long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    const rlim_t limit = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(64) << 20);
    const rlimit lim{limit, limit};
    setrlimit(RLIMIT_AS, &lim);
}

// Never set: it only keeps the compiler from seeing that Recurse does not end.
inline volatile bool g_stopRecursion = false;
// Recursion without end; the volatile frame keeps each call.
__attribute__((noinline)) inline int Recurse(int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (g_stopRecursion) return frame[0];
    return Recurse(depth + 1) + frame[0];
}

} // namespace ZorvTest
