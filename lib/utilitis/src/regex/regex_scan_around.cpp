// The around mode's search (RegexScanner::Impl::Around): the set DFAs run backwards from each
// occurrence of a required string to where a match through it could begin, and forwards from
// there to whether one does. Also the test, made once per pattern, whether every occurrence is
// itself a match, so that occurrences are reported without the automata.
#include <vector>

#include "regex/regex_scan_impl.h"

namespace Zorv {

// A run of classes that turns up more often than once in kRunGap characters on average (past the
// first kDenseRuns) hands the text to the engine: around each one the automata cost more than the
// engine's pass over those characters.
constexpr uint64_t kDenseRuns = 32;
constexpr uint64_t kRunGap = 32;

bool RegexScanner::Impl::OccurrencesAreMatches() {
    const auto ncolors = static_cast<AreColor>(compactNfa->ncolors);
    // Bounds what the walk below steps through; richer patterns are rare.
    if (ncolors > 64 || required.size() > 16) return false;
    std::vector<std::vector<AreColor>> strings;
    for (const RegexLiteral& lit : required) {
        if (lit.bytes.size() > 64) return false;
        strings.emplace_back();
        // Each position's colour holds just the bytes the string's byte stands for there.
        for (const char ch : lit.bytes) {
            const auto x = static_cast<unsigned char>(ch);
            for (unsigned b = 0; b < 256; ++b) {
                const bool member = lit.folded ? fold.map[b] == x : b == x;
                if ((colorOf[b] == colorOf[x]) != member) return false;
            }
            strings.back().push_back(colorOf[x]);
        }
    }
    std::vector<char> isChar(static_cast<size_t>(ncolors), 0);
    for (unsigned b = 0; b < 256; ++b)
        isChar[static_cast<size_t>(colorOf[b])] = 1;
    std::vector<AreColor> chars;
    for (AreColor co = 0; co < ncolors; ++co)
        if (isChar[static_cast<size_t>(co)]) chars.push_back(co);
    // In front of a match stands a character or the text's start, behind it a character or the
    // text's end.
    std::vector<AreColor> lefts = chars, rights = chars;
    lefts.insert(lefts.end(), {compactNfa->bos[0], compactNfa->bos[1]});
    rights.insert(rights.end(), {compactNfa->eos[0], compactNfa->eos[1]});
    std::vector<size_t> all(required.size());
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = i;
    const uint64_t epoch = forward->Epoch();
    for (const AreColor left : lefts) {
        const int32_t set = forward->Begin(AreSetDfa::kDead, left);
        if (forward->Epoch() != epoch || !ReadsJustStrings(set, 0, all, strings, chars, rights, epoch))
            return false;
    }
    return true;
}

RegexScanner::Impl::Colors RegexScanner::Impl::ReadColors() const {
    Colors c;
    const auto ncolors = static_cast<size_t>(compactNfa->ncolors);
    c.bytesOf.resize(ncolors);
    for (unsigned b = 0; b < 256; ++b)
        c.bytesOf[static_cast<size_t>(colorOf[b])].set(b);
    for (size_t co = 0; co < ncolors; ++co)
        if (c.bytesOf[co].any()) c.chars.push_back(static_cast<AreColor>(co));
    c.lefts = c.rights = c.chars;
    c.lefts.insert(c.lefts.end(), {compactNfa->bos[0], compactNfa->bos[1]});
    c.rights.insert(c.rights.end(), {compactNfa->eos[0], compactNfa->eos[1]});
    return c;
}

std::vector<detail::regex::AreByteSet> RegexScanner::Impl::FixedRun() {
    AreSetDfa& fwd = *forward;
    if (fwd.HasLookahead() || compactNfa->ncolors > 64) return {};
    const auto [bytesOf, chars, lefts, rights] = ReadColors();
    const uint64_t epoch = fwd.Epoch();
    // The run as the first left context gives it; every other one must give the same.
    std::vector<detail::regex::AreByteSet> run;
    for (size_t l = 0; l < lefts.size(); ++l) {
        int32_t set = fwd.Begin(AreSetDfa::kDead, lefts[l]);
        for (size_t depth = 0;; ++depth) {
            // A match ends here before anything, or before nothing.
            bool some = false, all = true;
            for (const AreColor co : rights) {
                const bool ends = fwd.Accepts(set, co);
                some = some || ends;
                all = all && ends;
            }
            // The bytes that lead on, all of them to one set.
            detail::regex::AreByteSet bytes;
            int32_t to = AreSetDfa::kDead;
            for (const AreColor co : chars) {
                const int32_t next = fwd.Step(set, co);
                if (next == AreSetDfa::kDead) continue;
                if (to != AreSetDfa::kDead && next != to) return {};
                to = next;
                bytes |= bytesOf[static_cast<size_t>(co)];
            }
            if (fwd.Epoch() != epoch) return {};
            if (some) {
                if (!all || to != AreSetDfa::kDead || depth == 0 || depth != run.size()) return {};
                break;
            }
            if (to == AreSetDfa::kDead || depth == detail::regex::kAreMaxClassRun) return {};
            if (l == 0)
                run.push_back(bytes);
            else if (depth >= run.size() || run[depth] != bytes)
                return {};
            set = to;
        }
    }
    return run;
}

bool RegexScanner::Impl::ReadsJustStrings(int32_t set, size_t depth, const std::vector<size_t>& alive,
                                          const std::vector<std::vector<AreColor>>& strings,
                                          const std::vector<AreColor>& chars,
                                          const std::vector<AreColor>& rights, uint64_t epoch) {
    AreSetDfa& fwd = *forward;
    // A set number is good only while the table of sets is not begun again.
    auto step = [&](AreColor co, int32_t& next) {
        next = fwd.Step(set, co);
        return fwd.Epoch() == epoch;
    };
    for (const size_t s : alive)
        if (strings[s].size() == depth) {
            // A string read whole: it is the only one (no string holds another at its start), it
            // ends here whatever follows, and nothing goes on.
            if (alive.size() != 1) return false;
            for (const AreColor co : rights)
                if (!fwd.Accepts(set, co)) return false;
            for (const AreColor co : chars) {
                int32_t next = 0;
                if (!step(co, next) || next != AreSetDfa::kDead) return false;
            }
            return true;
        }
    // Inside the strings: no match ends, and only their next colours lead on, each string's.
    for (const AreColor co : rights)
        if (fwd.Accepts(set, co)) return false;
    for (const AreColor co : chars) {
        std::vector<size_t> on;
        for (const size_t s : alive)
            if (strings[s][depth] == co) on.push_back(s);
        int32_t next = 0;
        if (!step(co, next)) return false;
        if ((next == AreSetDfa::kDead) != on.empty()) return false;
        if (!on.empty() && !ReadsJustStrings(next, depth + 1, on, strings, chars, rights, epoch))
            return false;
    }
    return true;
}

bool RegexScanner::Impl::FarRequired(const char* t, uint64_t n, uint64_t from, AreMatch& match) {
    size_t which = 0;
    const uint64_t q = lookAhead ? FindRequired<true>(t, n, from, npos, &which)
                                 : FindRequired<false>(t, n, from, npos, &which);
    if (q == npos) return false;
    match = AreMatch{int64_t(q), int64_t(q + required[which].bytes.size())};
    return true;
}

uint64_t RegexScanner::Impl::PastRunsInside(const char* t, uint64_t n, uint64_t q, uint64_t& work,
                                            uint64_t& walked) {
    if (!leavesRun) return RunPast<false>(t, n, q, work, walked);
    // Not again over what an earlier run read: where what stands around keeps the run alive
    // (`.{3,}` before the classes, a `\s` that takes the line end), it would read on to the next
    // match's end from every run that is no match. (Only such a run stops alive: one that sees a
    // match end is followed by the match.)
    if (q < walked) return q + 1;
    return RunPast<true>(t, n, q, work, walked);
}

template <bool Leaves>
uint64_t RegexScanner::Impl::RunPast(const char* t, uint64_t n, uint64_t q, uint64_t& work,
                                     uint64_t& walked) {
    const AreColor* colors = colorOf;
    const auto* u = reinterpret_cast<const unsigned char*>(t);
    const char* outsideRun = Leaves ? leavesRunBytes.data() : nullptr;
    // Through the forward run's one table (runNext): a read a character tells whether a match ends
    // in front of it, whether the step through it died, or the row of the set behind it with a
    // match begun there added, where the set automaton would be asked three times. (Read as
    // unsigned: the two marks that are no row are the two largest values.)
    uint64_t at = static_cast<uint32_t>(RunRowOf(forward->Begin(AreSetDfa::kDead, colors[u[q]])));
    const auto* next = reinterpret_cast<const uint32_t*>(runNext.data());
    const uint8_t* afresh = runAfresh.data();
    constexpr auto kEnds = static_cast<uint32_t>(kRunEnds);
    enum { kAlive, kDied, kEnded };
    // The step through the character at i.
    auto step = [&](uint64_t i) {
        const auto co = static_cast<size_t>(colors[u[i]]);
        const uint32_t r = next[at + co];
        if (r < kEnds) {
            if (afresh[at + co] != 0) return kDied;
            at = r;
            return kAlive;
        }
        // A match ends in front of i; or the entry is not known yet: made, and the tables may
        // have moved.
        const int32_t made = r == kEnds ? kRunEnds : RunNextSlow(static_cast<int32_t>(at), AreColor(co));
        if (made == kRunEnds) return kEnded;
        next = reinterpret_cast<const uint32_t*>(runNext.data());
        afresh = runAfresh.data();
        if ((made & kRunAfresh) != 0) return kDied;
        at = static_cast<uint32_t>(made);
        return kAlive;
    };
    uint64_t j = q + 1;
    auto how = kAlive;
    for (; j < n; ++j) {
        how = step(j);
        if (how != kAlive) break;
        // Past the longer run of the sets' bytes and still alive: what keeps it so is not the run,
        // and the search for the next run passes what follows at once.
        if (Leaves && outsideRun[u[j]] != 0) {
            walked = ++j;
            break;
        }
    }
    if (how == kEnded) {
        work += j - (q + 1);
        return q;
    }
    work += how == kDied ? j + 1 - (q + 1) : j - (q + 1);
    // (q: the work passed its bound, as where a match ended.)
    return PassedBound(work, q) ? q : how == kDied ? j + 1 : q + 1;
}

int RegexScanner::Impl::Around(const char* t, uint64_t n, AreColor left, bool open, AreColor eos,
                               AreMatch& match, uint64_t& liveFrom) {
    liveFrom = n;
    auto colorAt = [&](uint64_t i) { return colorOf[static_cast<unsigned char>(t[i])]; };
    auto leftOf = [&](uint64_t i) { return i > 0 ? colorAt(i - 1) : left; };
    AreSetDfa& fwd = *forward;
    AreSetDfa& bwd = *backward;
    // Work beyond a few passes over the text (candidates whose neighbourhoods overlap again and
    // again) hands the text to the engine's search, which is never wrong. Around a candidate the
    // bound is a few passes over the text up to it, not over the whole text: a search that goes on
    // from each match would otherwise spend it again for every match.
    const uint64_t budget = 4 * n + 65536;
    uint64_t work = 0;
    auto spent = [&](uint64_t q) { return PassedBound(work, q); };
    struct Count {
        uint64_t& total;
        const uint64_t& work;
        ~Count() { total += work; }
    } count{examined, work};

    // No match begins before `lowest`, not even one that more input could complete: each occurrence
    // passed over has shown that none begins at or before it (one that ends before the occurrence
    // holds an earlier one).
    const bool byClasses = !classRun.Empty();
    uint64_t runs = 0, walked = 0;
    for (uint64_t lowest = 0;;) {
        const uint64_t q = FindRequired(t, n, lowest > stringsFrom ? lowest : stringsFrom);
        if (q == npos) {
            if (!open) return ARE_NO_MATCH;
            // A match that holds no occurrence yet is one whose string reaches past n: it has begun
            // where some way from the entry reads the text up to n.
            liveFrom = LiveStart(t, n, left, lowest, budget > work ? budget - work : 0);
            if (liveFrom == npos) return kHandOver;
            // No string starts in [lowest, n - longest + 1): a step that goes on from the live start
            // need not look there again.
            const uint64_t clear = n + 1 > longest ? n + 1 - longest : 0;
            stringsAhead = clear > liveFrom ? clear - liveFrom : 0;
            return ARE_NO_MATCH;
        }
        if (byClasses && ++runs > kDenseRuns && runs * kRunGap > q) return kHandOver;
        // Backwards from q: every position from which some way through the automaton reads the text
        // up to q and then the character at q inside a match; the beginning of any match that
        // reaches q is among them (one that ends at q would hold an occurrence before it).
        begins.clear();
        int32_t set = bwd.Step(bwd.Full(), colorAt(q));
        for (uint64_t i = q; set != AreSetDfa::kDead; --i, ++work) {
            if (bwd.Accepts(set, leftOf(i))) begins.push_back(i);
            if (i == lowest) break;
            set = bwd.Step(set, colorAt(i - 1));
            if (set == AreSetDfa::kDead) break;
        }
        if (begins.empty()) {
            lowest = q + 1;
            continue;
        }
        // Forwards with a match allowed to begin anywhere from the earliest of them to q: does one
        // end, or is one still in progress where the text stops?
        const uint64_t first = begins.back();
        // One beginning: the run that finds its end decides at once.
        if (begins.size() > 1) {
            bool ends = false, cut = false;
            set = AreSetDfa::kDead;
            for (uint64_t j = first;; ++j) {
                if (j <= q) set = fwd.Begin(set, leftOf(j));
                if (j == n) {
                    if (open)
                        cut = set != AreSetDfa::kDead;
                    else
                        ends = fwd.Accepts(set, eos);
                    break;
                }
                const AreColor co = colorAt(j);
                if (fwd.Accepts(set, co)) {
                    ends = true;
                    break;
                }
                set = fwd.Step(set, co);
                if (set == AreSetDfa::kDead && j >= q) break;
                ++work;
            }
            if (spent(q)) return kHandOver;
            // Undecided: the input behind n tells; nothing before the earliest beginning can match.
            if (cut) {
                liveFrom = first;
                return kUndecided;
            }
            if (!ends) {
                lowest = q + 1;
                continue;
            }
        }
        // The leftmost beginning with a match, and its end as the engine prefers it.
        for (auto it = begins.rbegin(); it != begins.rend(); ++it) {
            const uint64_t b = *it;
            bool running = false;
            const uint64_t end = EndFrom(t, n, b, leftOf(b), open, eos, running, work);
            if (spent(q)) return kHandOver;
            // A match from here may still come or grow with more input.
            if (running) {
                liveFrom = b;
                return kUndecided;
            }
            if (end != npos) {
                match = AreMatch{int64_t(b), int64_t(end)};
                return ARE_OK;
            }
        }
        // The forward pass saw a match end, so one of the beginnings has it.
        if (begins.size() > 1) return ARE_ERR_INTERNAL;
        lowest = q + 1;
        // A run of classes inside a longer run of its bytes turns up again one position on, and
        // each of those occurrences would be run from again (`[A-Z_]{20,}` in a name of 19
        // capitals): the forward run with a match allowed to begin anywhere from q + 1 on goes to
        // where it dies, and no match begins up to there (one that did would end or be alive
        // there). Where a match ends on the way, or the text ends first, the occurrences decide.
        if (byClasses) {
            lowest = PastRunsInside(t, n, q, work, walked);
            // (q: the work passed its bound, or a match begun after q ended on the way, a run of
            // capitals one longer than the pattern's before a blank: no run died from q + 1 to
            // there and none began at or before q, so the first beginning from q + 1 with a match
            // is the match, where the occurrence at q + 1 would be found and run around again, and
            // the forward run made again from each further one inside a longer run.)
            if (lowest == q) {
                if (spent(q)) return kHandOver;
                for (uint64_t b = q + 1; b < n; ++b) {
                    bool running = false;
                    const uint64_t end = EndFrom(t, n, b, colorAt(b - 1), open, eos, running, work);
                    if (spent(q)) return kHandOver;
                    if (running) {
                        liveFrom = b;
                        return kUndecided;
                    }
                    if (end != npos) {
                        match = AreMatch{int64_t(b), int64_t(end)};
                        return ARE_OK;
                    }
                }
                lowest = q + 1; // (not reached: one began before n)
            }
        }
    }
}

} // namespace Zorv
