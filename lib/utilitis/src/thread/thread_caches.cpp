// The per-thread cache release.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
// clang-format on

#include "thread/thread_caches.h"

#include <atomic>

#include "TextConv/text_conv.h"
#include "string/stringEx.h"
#include "thread/cancel_guard.h"

namespace Zorv {

namespace {

std::atomic<ThreadCacheRelease> g_narrowRegexRelease{&stringEx::RegexReleaseThreadCache};
std::atomic<ThreadCacheRelease> g_wideRegexRelease{&wstringEx::RegexReleaseThreadCache};

// Runs one release; true when it returned.
bool Released(const std::atomic<ThreadCacheRelease>& slot) {
    const ThreadCacheRelease release = slot.load(std::memory_order_acquire);
    if (release == nullptr) return true;
    try {
        release();
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

void SetThreadRegexCacheReleases(ThreadCacheRelease narrow, ThreadCacheRelease wide) noexcept {
    g_narrowRegexRelease.store(narrow, std::memory_order_release);
    g_wideRegexRelease.store(wide, std::memory_order_release);
}

void ReleaseThreadCaches() noexcept {
    // Not cut short by a cancellation request: a half-released cache would be left behind.
    CancelDisabled noCancel;
    const bool narrowDone = Released(g_narrowRegexRelease);
    const bool wideDone = Released(g_wideRegexRelease);
    if (narrowDone && wideDone) TTextConv::ReleaseThreadConvs();
}

} // namespace Zorv
