// Where a streamed match may still begin (RegexScanner::Impl::LiveStart): the around mode's steps
// over the windows of one input hand on the smallest position from which a match not yet ended may
// have begun. A run backwards from a window's end finds it; a run forwards carried from step to
// step keeps it while it holds, so that each window's new characters are read once.
#include <algorithm>
#include <cstring>
#include <vector>

#include "regex/regex_scan_impl.h"

namespace Zorv {

uint64_t RegexScanner::Impl::PrefixStart(const char* t, uint64_t n, AreColor left, uint64_t lowest,
                                         uint64_t maxSteps) {
    auto leftOf = [&](uint64_t i) { return i > 0 ? colorOf[static_cast<unsigned char>(t[i - 1])] : left; };
    AreSetDfa& bwd = *backward;
    uint64_t p = n;
    int32_t set = bwd.Full();
    for (uint64_t i = n, steps = 0;; --i) {
        if (bwd.Accepts(set, leftOf(i))) p = i;
        if (i == lowest) break;
        set = bwd.Step(set, leftOf(i));
        ++liveLooks;
        if (set == AreSetDfa::kDead) break;
        if (++steps > maxSteps) return npos;
    }
    return p;
}

uint64_t RegexScanner::Impl::RunLive(const char* t, uint64_t j, uint64_t n, int32_t& set) {
    AreSetDfa& run = *liveRun;
    // Bytes read in a row without a change of set before the run asks which bytes would change it.
    constexpr uint32_t kStayed = 32;
    uint32_t stayed = 0;
    while (j < n && set != AreSetDfa::kDead) {
        const int32_t next = run.Step(set, colorOf[static_cast<unsigned char>(t[j])]);
        ++j;
        if (next != set) {
            set = next;
            stayed = 0;
            continue;
        }
        if (++stayed < kStayed) continue;
        stayed = 0;
        if (stay.set != set || stay.epoch != run.Epoch()) {
            stay = Stay{set, run.Epoch(), 0, {}};
            std::vector<char> leaves(run.Colors(), 0);
            for (size_t co = 0; co < leaves.size(); ++co)
                leaves[co] = !run.Stays(set, static_cast<AreColor>(co));
            for (unsigned b = 0; b < 256 && stay.count >= 0; ++b) {
                if (!leaves[static_cast<size_t>(colorOf[b])]) continue;
                if (stay.count == 3)
                    stay.count = -1;
                else
                    stay.bytes[stay.count++] = static_cast<unsigned char>(b);
            }
        }
        if (stay.count < 0) continue;
        // The first byte at or after j that leaves the set, looked for a piece at a time so that a
        // byte found early is not paid for with searches for the others to the end.
        uint64_t at = n;
        for (uint64_t from = j; from < n && at == n;) {
            const uint64_t to = n - from > 4096 ? from + 4096 : n;
            for (int k = 0; k < stay.count; ++k)
                if (const void* hit = std::memchr(t + from, stay.bytes[k], to - from))
                    at = std::min<uint64_t>(at, static_cast<uint64_t>(static_cast<const char*>(hit) - t));
            from = to;
        }
        j = at;
    }
    return j;
}

uint64_t RegexScanner::Impl::LiveStart(const char* t, uint64_t n, AreColor left, uint64_t lowest,
                                       uint64_t maxSteps) {
    AreSetDfa& run = *liveRun;
    // Reading on from the last step's live start: alive at the end, it is still the smallest.
    // (Were the text another one, the answer would only hold more than needed, never too little.)
    if (liveKnown && liveAt == 0 && lowest == 0 && left == liveLeft && liveSeen <= n) {
        int32_t set = liveSet;
        const uint64_t j = RunLive(t, liveSeen, n, set);
        liveLooks += j - liveSeen;
        if (set != AreSetDfa::kDead) {
            liveSet = set;
            liveSeen = n;
            return 0;
        }
    }
    liveKnown = false;
    const uint64_t p = PrefixStart(t, n, left, lowest, maxSteps);
    if (p == npos) return p;
    // The run from the new live start, for the steps to come.
    const AreColor from = p > 0 ? colorOf[static_cast<unsigned char>(t[p - 1])] : left;
    int32_t set = run.Begin(AreSetDfa::kDead, from);
    liveLooks += RunLive(t, p, n, set) - p;
    if (set != AreSetDfa::kDead) {
        liveKnown = true;
        liveSet = set;
        liveLeft = from;
        liveAt = p;
        liveSeen = n - p;
    }
    return p;
}

} // namespace Zorv
