// The release entry shared by both character instances.
#include "regex/are.h"

#include <atomic>

#include "regex/are_base.h"

namespace Zorv {

void AreFree(AreRegex* re) {
    // A released record (magic 0) no longer has a function table to call through.
    if (!re || re->magic != kAreMagic || !re->functions) return;
    re->functions->release(re);
}

namespace detail::regex {

uint64_t AreNextGeneration() {
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

} // namespace detail::regex

} // namespace Zorv
