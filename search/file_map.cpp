// Mapping a file for reading, and surviving its being cut short while mapped.
#include "file_map.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

namespace vn {
namespace {

// The live mappings, for the signal handler: it may look at atomics only.
struct Slot {
    std::atomic<bool> taken{false};
    std::atomic<uintptr_t> begin{0}, end{0};
    std::atomic<bool> damaged{false};
};
constexpr int kSlots = 8;
Slot g_slots[kSlots];
const std::atomic<bool> g_undamaged{false};

struct sigaction g_previous {};
uintptr_t g_pageMask = 0;

// Passes a SIGBUS that is not ours on as if this handler had never been installed.
void PassOn(int sig, siginfo_t* info, void* context) {
    if (g_previous.sa_flags & SA_SIGINFO) {
        g_previous.sa_sigaction(sig, info, context);
        return;
    }
    if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
        g_previous.sa_handler(sig);
        return;
    }
    const bool sent = info->si_code <= 0; // by kill() or raise(), not by a fault
    if (sent && g_previous.sa_handler == SIG_IGN) return;
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    // A fault happens again on return and ends the process the default way; a sent signal is sent
    // again (it is delivered once the handler returns).
    if (sent) raise(sig);
}

void OnBusError(int sig, siginfo_t* info, void* context) {
    if (info->si_code > 0) {
        const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
        for (Slot& s : g_slots) {
            const uintptr_t begin = s.begin.load(std::memory_order_acquire);
            const uintptr_t end = s.end.load(std::memory_order_acquire);
            if (begin == 0 || at < begin || at >= end) continue;
            // The file ends before this page: the rest of the mapping becomes zero pages.
            const uintptr_t page = at & g_pageMask;
            void* r = mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
            if (r == MAP_FAILED) break;
            s.damaged.store(true, std::memory_order_release);
            return;
        }
    }
    PassOn(sig, info, context);
}

bool InstallHandler() {
    g_pageMask = ~uintptr_t(sysconf(_SC_PAGESIZE) - 1);
    struct sigaction act {};
    act.sa_sigaction = OnBusError;
    sigemptyset(&act.sa_mask);
    act.sa_flags = SA_SIGINFO | SA_ONSTACK;
    return sigaction(SIGBUS, &act, &g_previous) == 0;
}

} // namespace

bool FileMap::Map(int fd, uint64_t size) {
    Unmap();
    static std::once_flag once;
    static bool installed = false;
    std::call_once(once, [] { installed = InstallHandler(); });
    if (!installed || size == 0 || size > uint64_t(SIZE_MAX)) return false;
    int slot = -1;
    for (int i = 0; i < kSlots && slot < 0; ++i) {
        bool expected = false;
        if (g_slots[i].taken.compare_exchange_strong(expected, true)) slot = i;
    }
    if (slot < 0) return false;
    void* p = mmap(nullptr, size_t(size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) {
        g_slots[slot].taken.store(false);
        return false;
    }
    Slot& s = g_slots[slot];
    s.damaged.store(false, std::memory_order_relaxed);
    s.end.store(reinterpret_cast<uintptr_t>(p) + size, std::memory_order_release);
    s.begin.store(reinterpret_cast<uintptr_t>(p), std::memory_order_release);
    m_slot = slot;
    m_data = static_cast<char*>(p);
    m_size = size;
    m_released = 0;
    return true;
}

void FileMap::Unmap() {
    if (!m_data) return;
    Slot& s = g_slots[m_slot];
    s.begin.store(0, std::memory_order_release);
    s.end.store(0, std::memory_order_release);
    munmap(m_data, size_t(m_size));
    s.taken.store(false, std::memory_order_release);
    m_slot = -1;
    m_data = nullptr;
    m_size = 0;
}

void FileMap::Release(uint64_t upto) {
    if (!m_data) return;
    upto &= g_pageMask;
    if (upto <= m_released) return;
    madvise(m_data + m_released, size_t(upto - m_released), MADV_DONTNEED);
    m_released = upto;
}

const std::atomic<bool>& FileMap::Damage() const {
    return m_slot >= 0 ? g_slots[m_slot].damaged : g_undamaged;
}

bool FileMap::CutShort(int fd) const {
    if (!m_data) return false;
    if (Damage().load(std::memory_order_acquire)) return true;
    struct stat st;
    return fstat(fd, &st) != 0 || uint64_t(st.st_size) < m_size;
}

} // namespace vn
