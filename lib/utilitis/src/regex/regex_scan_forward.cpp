// The forward mode, for patterns with no string to look for (RegexScanner::Impl::Forward): the
// forward automaton runs from where the search stands while matches stand close. Also the test,
// made once per pattern, whether every match is a whole run of bytes of one set, so that the first
// run is reported by byte tests alone (FirstRun).
#include <algorithm>
#include <vector>

#include "regex/regex_scan_impl.h"

namespace Zorv {

// How far the forward run looks for a match's end before it hands the text to the engine: about
// as far as the engine's vector skip passes over in what one of its calls costs.
constexpr uint64_t kForwardReach = 64;
// The largest estimated share of text positions at which the pair of the byte in front and the
// byte there may begin a match, for which the forward run skips the others itself (a capital behind
// a byte no word holds, in program text: about 0.06).
constexpr double kBeginSkipShare = 0.1;
// The estimated share of text positions at which a match ends inside the text below which the
// forward steps of a pattern with branches that end only at the text's end hand the text to the
// engine's steps at once: fewer than one match in 16 KB, where the engine's set-up for each call
// costs less than what the forward run adds to every byte.
constexpr double kRareInnerMatches = 1.0 / 16384;

bool RegexScanner::Impl::PlanBeginSkip() {
    // Every pair of colours is asked once: few colours only.
    constexpr int32_t kMaxColors = 64;
    if (diesAtOnce.empty() || compactNfa->ncolors > kMaxColors) return false;
    const Colors colors = ReadColors();
    const std::vector<detail::regex::AreByteSet>& bytesOf = colors.bytesOf;
    const std::vector<AreColor>& chars = colors.chars;
    // The bytes a match may begin with, and those that may stand in front of one.
    detail::regex::AreByteSet begins, fronts;
    bool varies = false;
    for (const AreColor co : chars) {
        bool some = false, all = true;
        for (const AreColor before : chars) {
            const bool lives = !DiesAtOnce(before, co);
            if (lives) fronts |= bytesOf[static_cast<size_t>(before)];
            some = some || lives;
            all = all && lives;
        }
        if (some) begins |= bytesOf[static_cast<size_t>(co)];
        varies = varies || (some && !all);
    }
    // Where the byte in front changes nothing the engine's skip serves as well.
    if (!varies || begins.none()) return false;
    auto share = [](const detail::regex::AreByteSet& set) {
        double s = 0;
        for (unsigned b = 0; b < 256; ++b)
            if (set[b]) s += detail::regex::AreByteShare(static_cast<unsigned char>(b));
        return s;
    };
    if (share(fronts) * share(begins) > kBeginSkipShare) return false;
    beginPair = detail::regex::AreClassRun({fronts, begins});
    return true;
}

bool RegexScanner::Impl::InnerMatchesAreRare() const {
    const AreCompactNfa& c = *compactNfa;
    // Only where some branch ends at the text's end alone (`[^;]$` of `[^;]$|zzqq`).
    bool endOnly = false;
    for (int32_t s = 0; s < c.nstates && !endOnly; ++s) {
        bool atEnd = false, elsewhere = false;
        for (const detail::regex::AreCompactArc* a = c.states[s] + 1; a->co != detail::regex::ARE_COLORLESS;
             ++a)
            if (a->to == c.exit) (a->co == c.eos[0] || a->co == c.eos[1] ? atEnd : elsewhere) = true;
        endOnly = atEnd && !elsewhere;
    }
    if (!endOnly) return false;
    // How often a match ends inside the text, estimated from how often program text holds each byte:
    // the share of positions from which a way through the automaton reads the context in front,
    // the match and a character behind it (each state's share capped at one, as ways that meet
    // overlap), over ways of up to kDepth characters. The end colours hold no byte: the branches
    // that end only at the text's end count for nothing.
    constexpr int kDepth = 16;
    std::vector<double> share(static_cast<size_t>(c.ncolors), 0.0);
    for (unsigned b = 0; b < 256; ++b)
        share[static_cast<size_t>(colorOf[b])] += detail::regex::AreByteShare(static_cast<unsigned char>(b));
    std::vector<double> mass(static_cast<size_t>(c.nstates), 0.0), next(mass.size());
    mass[static_cast<size_t>(c.entry)] = 1;
    double ends = 0;
    for (int depth = 0; depth < kDepth; ++depth) {
        std::fill(next.begin(), next.end(), 0.0);
        for (int32_t s = 0; s < c.nstates; ++s) {
            if (mass[static_cast<size_t>(s)] == 0) continue;
            for (const detail::regex::AreCompactArc* a = c.states[s] + 1;
                 a->co != detail::regex::ARE_COLORLESS; ++a) {
                if (a->co < 0 || a->co >= c.ncolors) continue;
                const double w = mass[static_cast<size_t>(s)] * share[static_cast<size_t>(a->co)];
                (a->to == c.exit ? ends : next[static_cast<size_t>(a->to)]) += w;
            }
        }
        double alive = 0;
        for (double& m : next)
            alive += m = std::min(m, 1.0);
        mass.swap(next);
        if (alive < kRareInnerMatches * 1e-3) break;
    }
    return ends < kRareInnerMatches;
}

uint64_t RegexScanner::Impl::NextRun(const char* t, uint64_t n, uint64_t j) const {
    const uint64_t at = j < n ? skipRun.Find(t + j, n - j) : npos;
    return at == npos ? n : j + at;
}

template <int Skip>
[[gnu::always_inline]] inline int RegexScanner::Impl::ForwardRun(const char* t, uint64_t n, AreColor left,
                                                                 AreColor eos, AreMatch& match) {
    auto colorAt = [&](uint64_t i) { return colorOf[static_cast<unsigned char>(t[i])]; };
    auto leftOf = [&](uint64_t i) { return i > 0 ? colorAt(i - 1) : left; };
    AreSetDfa& fwd = *forward;
    constexpr bool skips = Skip > 0, byRun = Skip == 2;
    // With the skip the run reads the few bytes a match may begin at and what follows them: it
    // goes to the text's end, as the engine's search would.
    const uint64_t reach = skips || n < kForwardReach ? n : kForwardReach;
    uint64_t work = 0;
    struct Count {
        uint64_t& total;
        const uint64_t& work;
        ~Count() { total += work; }
    } count{examined, work};
    // The earliest end of any match, and `cold`: no run begun before it is still alive there, so
    // no match begins before it (one that ended before would have been the earliest end).
    uint64_t cold = 0, end = npos;
    int32_t set = AreSetDfa::kDead;
    for (uint64_t j = 0;; ++j) {
        if (set == AreSetDfa::kDead) {
            // Nothing in progress: pass over the characters at which a match that begins there
            // dies at once.
            const uint64_t from = j;
            if constexpr (skips) {
                if constexpr (byRun) {
                    // No match begins before the next run of the sets every match begins with.
                    j = NextRun(t, n, j);
                } else {
                    // Position j with what stands in front of it; then the next pair of bytes that
                    // may stand in front of a match and begin it: no match begins between.
                    while (j < n && DiesAtOnce(leftOf(j), colorAt(j))) {
                        const uint64_t at = beginPair.Find(t + j, n - j);
                        j = at == npos ? n : j + at + 1;
                    }
                }
            }
            AreColor prev = leftOf(j);
            for (; j < reach; ++j) {
                const AreColor co = colorAt(j);
                if (!DiesAtOnce(prev, co)) break;
                prev = co;
            }
            work += j - from;
            cold = j;
        }
        set = fwd.Begin(set, leftOf(j));
        if (j == n) {
            if (fwd.Accepts(set, eos)) end = j;
            break;
        }
        if (j == reach) return kHandOver;
        const AreColor co = colorAt(j);
        if (fwd.Accepts(set, co)) {
            end = j;
            break;
        }
        set = fwd.Step(set, co);
        ++work;
    }
    if (end == npos) return ARE_NO_MATCH;
    // The leftmost beginning with a match lies in [cold, end]; its end as the engine prefers it.
    // (With the skip, what the first run read up to `cold` is not part of this bound.)
    const uint64_t budget = skips ? work + 4 * (end - cold + kForwardReach) + 4096 : 4 * reach + 4096;
    for (uint64_t b = cold; b <= end; ++b) {
        bool running = false;
        const uint64_t last = EndFrom(t, n, b, leftOf(b), false, eos, running, work);
        if (work > budget) return kHandOver;
        if (last != npos) {
            match = AreMatch{int64_t(b), int64_t(last)};
            return ARE_OK;
        }
    }
    // The first run saw a match end, so one of the beginnings has it; were it not so, the engine's
    // own search decides.
    return kHandOver;
}

int RegexScanner::Impl::Forward(const char* t, uint64_t n, AreColor left, AreColor eos, AreMatch& match) {
    // (Planned at the first call; the run without a skip, the common one, tested first.)
    if (beginSkip < 0) return ForwardRun<-1>(t, n, left, eos, match);
    if (beginSkip == 0) {
        beginSkip = !skipRun.Empty() ? 2 : PlanBeginSkip() ? 1 : -1;
        if (beginSkip < 0) return ForwardRun<-1>(t, n, left, eos, match);
    }
    return beginSkip == 1 ? ForwardRun<1>(t, n, left, eos, match) : ForwardRun<2>(t, n, left, eos, match);
}

// How many characters a step's forward run reads through its automaton, with no match ended, before
// the engine's step takes the text: the engine's loop reads a character for about half the
// instructions, and its set-up for each call, which the forward run saves where matches stand close,
// is paid back within a few hundred characters (C text, where a class that takes a newline keeps
// runs alive over most bytes: `\w{5}\s+\w{5}`, `[0-9]+\s*[*/+-]\s*[0-9]+`; an anchor that lets no
// match begin after the text's start).
constexpr uint64_t kStepWalk = 256;
// The engine's step keeps its automaton's sets from call to call, two for each state of the
// pattern's automaton. Where the forward run has met more sets than that (a counted class framed
// by word ends: `\y[^a-z]?[^a-z]{5}\y`), each of the engine's steps makes its sets again, some
// 70,000 instructions a call over C text, where the forward run reads a character for 10-20: a
// hand-over after which the engine's first step finds its match within kEngineReach characters
// did not pay. The forward run then reads twice as far, up to kStepWalkMost, before it hands over
// again, and one after which the engine read further halves that. Text with dense matches and gaps
// of a few hundred characters between them stays the forward run's; where the engine's sets stay
// made, its step costs far less and the forward run hands over after kStepWalk characters.
constexpr uint64_t kEngineReach = 16384;
constexpr uint64_t kStepWalkMost = 16384;
// What a vector search for the next start, begun again after a run died, costs as characters read
// through the automaton (its set-up and its first block of 64 positions): runs that die within a
// few characters of a frequent start (digits in C text) cost the forward run more than the engine's
// skip.
constexpr uint64_t kStepRestart = 4;

int RegexScanner::Impl::ForwardStep(const char* t, uint64_t n, AreColor left, bool open, AreColor eos,
                                    AreMatch& match, uint64_t& liveFrom) {
    auto colorAt = [&](uint64_t i) { return colorOf[static_cast<unsigned char>(t[i])]; };
    auto leftOf = [&](uint64_t i) { return i > 0 ? colorAt(i - 1) : left; };
    AreSetDfa& fwd = *forward;
    liveFrom = n;
    const uint64_t budget = 4 * n + 65536;
    uint64_t work = 0;
    struct Count {
        uint64_t& total;
        const uint64_t& work;
        ~Count() { total += work; }
    } count{examined, work};
    if (!stepStartsMade) {
        stepStartsMade = true;
        if (!diesAtOnce.empty()) {
            std::vector<AreColor> lefts(colorOf, colorOf + 256);
            lefts.insert(lefts.end(), {compactNfa->bos[0], compactNfa->bos[1]});
            std::sort(lefts.begin(), lefts.end());
            lefts.erase(std::unique(lefts.begin(), lefts.end()), lefts.end());
            detail::regex::AreByteSet starts;
            for (unsigned b = 0; b < 256; ++b)
                starts[b] = std::any_of(lefts.begin(), lefts.end(),
                                        [&](AreColor l) { return !DiesAtOnce(l, colorOf[b]); });
            if (starts.any() && starts.count() < 128) stepStarts = detail::regex::AreClassRun({starts});
        }
    }
    if (!startRun.Empty()) {
        // Every run of the sets begins a match: the first run begins the first match, read on from
        // there alone.
        const uint64_t q = startRunNear ? startRun.FindNear(t, n, kNear) : startRun.Find(t, n);
        startRunNear = q < kNear;
        if (q == npos) {
            work += n;
            // A run may still begin in the last few characters, its rest in the input behind n.
            const uint64_t tail = startRun.Length() - 1;
            if (open) liveFrom = n > tail ? n - tail : 0;
            return ARE_NO_MATCH;
        }
        bool running = false;
        const uint64_t e = EndFrom(t, n, q, leftOf(q), open, eos, running, work);
        work += q;
        if (running) {
            if (n - q > Impl::kStepLiveReach) return kHandOver;
            liveFrom = q;
            return ARE_NO_MATCH;
        }
        if (e == npos) return kHandOver; // (not reached)
        match = AreMatch{int64_t(q), int64_t(e)};
        return ARE_OK;
    }
    // As Forward: the earliest end of any match, and no match begins before `cold`.
    uint64_t cold = 0, end = npos;
    walkedOver = false;
    // (Not where the engine's steps held the text from far behind, as a match stayed open.)
    const uint64_t walk = walkSkips > 0 ? npos : std::max(stepWalk, kStepWalk);
    if (walkSkips > 0) --walkSkips;
    // The characters read through the automaton so far (not those the vector test passed over,
    // each of its searches counted as kStepRestart) pass `walk` once the position passes walkEnd;
    // `stop`: the text's end, or the position after walkEnd where that comes first, the one
    // position each character is tested against.
    uint64_t walkEnd = walk, stop = n;
    auto over = [&] {
        walkedOver = true;
        return kHandOver;
    };
    int32_t set = AreSetDfa::kDead;
    for (uint64_t j = 0;; ++j) {
        if (set == AreSetDfa::kDead) {
            const uint64_t from = j;
            if (!stepStarts.Empty() && j < n) {
                const uint64_t p =
                    stepStartsNear ? stepStarts.FindNear(t + j, n - j, kNear) : stepStarts.Find(t + j, n - j);
                stepStartsNear = p < kNear;
                j = p == npos ? n : j + p;
                if (walkEnd != npos) {
                    walkEnd += j - from;
                    if (walkEnd < j + kStepRestart) return over();
                    walkEnd -= kStepRestart;
                }
            }
            stop = walkEnd < n ? walkEnd + 1 : n;
            AreColor prev = leftOf(j);
            for (; j < stop; ++j) {
                const AreColor co = colorAt(j);
                if (!DiesAtOnce(prev, co)) break;
                prev = co;
            }
            work += j - from;
            if (j > walkEnd) return over();
            cold = j;
            set = fwd.Begin(set, leftOf(j));
            StepBeginsFor(set);
        }
        // (set: with a match begun at j added.)
        if (j == stop) {
            if (j > walkEnd) {
                metSets = std::max(metSets, set);
                return over();
            }
            if (open) {
                // No match has ended: one may still, begun at cold or later.
                if (n - cold > Impl::kStepLiveReach) return kHandOver;
                liveFrom = cold;
                return ARE_NO_MATCH;
            }
            if (fwd.Accepts(set, eos)) end = j;
            break;
        }
        const AreColor co = colorAt(j);
        if (fwd.Accepts(set, co)) {
            end = j;
            metSets = std::max(metSets, set);
            break;
        }
        set = StepBegin(set, co);
        ++work;
    }
    if (end == npos) return ARE_NO_MATCH;
    for (uint64_t b = cold; b <= end; ++b) {
        bool running = false;
        const uint64_t last = EndFrom(t, n, b, leftOf(b), open, eos, running, work);
        if (work > budget) return kHandOver;
        // A match from b may still come or grow behind n: nothing before b can match.
        if (running) {
            if (n - b > Impl::kStepLiveReach) return kHandOver;
            liveFrom = b;
            return ARE_NO_MATCH;
        }
        if (last != npos) {
            match = AreMatch{int64_t(b), int64_t(last)};
            return ARE_OK;
        }
    }
    return kHandOver;
}

int RegexScanner::Impl::RowsStep(const char* t, uint64_t n, AreColor left, bool open, AreColor eos,
                                 AreMatch& match, uint64_t& liveFrom) {
    liveFrom = n;
    const uint64_t budget = 4 * n + 65536;
    uint64_t work = 0;
    struct Count {
        uint64_t& total;
        const uint64_t& work;
        ~Count() { total += work; }
    } count{examined, work};
    walkedOver = false;
    // As ForwardStep: a walk limit but where the engine's steps held the text from far behind.
    const uint64_t walkEnd = walkSkips > 0 ? npos : std::max(stepWalk, kStepWalk);
    if (walkSkips > 0) --walkSkips;
    AreSetDfa& fwd = *forward;
    auto over = [&] {
        walkedOver = true;
        return kHandOver;
    };
    // No vector test passes over the positions where no match begins (they are few): every
    // character is read through the one table, and a run whose step dies goes on from the set
    // begun behind that character, which the table gives too. (Where runs die after nearly
    // every word, a restart for each was most of the cost.) As ForwardStep: the earliest end of any
    // match, and no match begins before `cold`.
    uint64_t cold = 0, end = npos;
    const uint64_t stop = walkEnd < n ? walkEnd + 1 : n;
    int32_t row = RunRowOf(fwd.Begin(AreSetDfa::kDead, left));
    const uint64_t j = RunRows(reinterpret_cast<const unsigned char*>(t), stop, row, cold);
    work += j;
    const int32_t set = row / static_cast<int32_t>(fwd.Colors());
    if (j < stop) {
        end = j;
        metSets = std::max(metSets, set);
    } else {
        if (j > walkEnd) {
            metSets = std::max(metSets, set);
            return over();
        }
        if (open) {
            if (n - cold > Impl::kStepLiveReach) return kHandOver;
            liveFrom = cold;
            return ARE_NO_MATCH;
        }
        if (!fwd.Accepts(set, eos)) return ARE_NO_MATCH;
        end = j;
    }
    return FirstBeginning(t, n, left, open, eos, cold, end, budget, work, match, liveFrom);
}

int RegexScanner::Impl::FirstBeginning(const char* t, uint64_t n, AreColor left, bool open, AreColor eos,
                                       uint64_t cold, uint64_t end, uint64_t budget, uint64_t& work,
                                       AreMatch& match, uint64_t& liveFrom) {
    auto leftOf = [&](uint64_t i) { return i > 0 ? colorOf[static_cast<unsigned char>(t[i - 1])] : left; };
    // (Counted here, in a register, and handed back once.)
    uint64_t read = 0;
    struct Back {
        uint64_t& total;
        const uint64_t& read;
        ~Back() { total += read; }
    } back{work, read};
    for (uint64_t b = cold; b <= end; ++b) {
        bool running = false;
        const uint64_t last = EndFrom(t, n, b, leftOf(b), open, eos, running, read);
        if (work + read > budget) return kHandOver;
        // A match from b may still come or grow behind n: nothing before b can match.
        if (running) {
            if (n - b > Impl::kStepLiveReach) return kHandOver;
            liveFrom = b;
            return ARE_NO_MATCH;
        }
        if (last != npos) {
            match = AreMatch{int64_t(b), int64_t(last)};
            return ARE_OK;
        }
    }
    return kHandOver;
}

uint64_t RegexScanner::Impl::RunRows(const unsigned char* u, uint64_t stop, int32_t& row, uint64_t& cold) {
    // (Apart from ForwardStep, so that the loop keeps what it reads in registers.)
    const AreColor* colors = colorOf;
    // (Read as unsigned: a row goes into the next read's address as it is, and the two marks that
    // are no row are the two largest values.)
    const auto* next = reinterpret_cast<const uint32_t*>(runNext.data());
    const uint8_t* afresh = runAfresh.data();
    constexpr auto kEnds = static_cast<uint32_t>(kRunEnds);
    uint64_t at = static_cast<uint32_t>(row);
    uint64_t j = 0, from = cold;
    for (;;) {
        uint32_t r = 0;
        for (; j < stop; ++j) {
            const auto co = static_cast<size_t>(colors[u[j]]);
            // The colour's column, found from the text alone; the row then indexes it in the
            // read's own address. (The empty statement keeps the compiler from adding the row and
            // the colour first, a step more on the way from one read to the next.)
            const uint32_t* column = next + co;
            asm("" : "+r"(column));
            r = column[at];
            if (r >= kEnds) break;
            // (Without a branch: where words are short, whether a step died is no pattern a
            // prediction learns.)
            from = (afresh + co)[at] != 0 ? j + 1 : from;
            at = r;
        }
        if (j == stop || r == kEnds) break;
        // Not known yet: made, and the tables may have moved.
        r = static_cast<uint32_t>(RunNextSlow(static_cast<int32_t>(at), colors[u[j]]));
        next = reinterpret_cast<const uint32_t*>(runNext.data());
        afresh = runAfresh.data();
        if (r == kEnds) break;
        from = (r & static_cast<uint32_t>(kRunAfresh)) != 0 ? j + 1 : from;
        at = r & ~static_cast<uint32_t>(kRunAfresh);
        ++j;
    }
    row = static_cast<int32_t>(at);
    cold = from;
    return j;
}

int32_t RegexScanner::Impl::RunRowOf(int32_t set) {
    AreSetDfa& fwd = *forward;
    const size_t colors = fwd.Colors();
    if (fwd.Epoch() != runNextEpoch) {
        runNextEpoch = fwd.Epoch();
        runNext.assign(runNext.size(), -1);
    }
    const size_t need = (static_cast<size_t>(set) + 1) * colors;
    if (runNext.size() < need) {
        runNext.resize(std::max(need, 2 * runNext.size()), -1);
        runAfresh.resize(runNext.size(), 0);
    }
    return static_cast<int32_t>(static_cast<size_t>(set) * colors);
}

int32_t RegexScanner::Impl::RunNextSlow(int32_t row, AreColor co) {
    AreSetDfa& fwd = *forward;
    const uint64_t epoch = fwd.Epoch();
    const int32_t set = row / static_cast<int32_t>(fwd.Colors());
    int32_t r = kRunEnds;
    bool died = false;
    if (!fwd.Accepts(set, co)) {
        const int32_t stepped = fwd.Step(set, co);
        died = stepped == AreSetDfa::kDead;
        r = died ? RunRowOf(fwd.Begin(AreSetDfa::kDead, co)) : RunRowOf(fwd.Begin(stepped, co));
    }
    // Where the automaton began its table again, `row` named another set: nothing is kept.
    if (fwd.Epoch() == epoch) {
        runNext[static_cast<size_t>(row) + static_cast<size_t>(co)] = r;
        runAfresh[static_cast<size_t>(row) + static_cast<size_t>(co)] = died;
    }
    return died ? r | kRunAfresh : r;
}

int32_t RegexScanner::Impl::StepBeginSlow(int32_t set, AreColor co) {
    AreSetDfa& fwd = *forward;
    const uint64_t epoch = fwd.Epoch();
    const int32_t stepped = fwd.Step(set, co);
    const int32_t r = stepped == AreSetDfa::kDead ? AreSetDfa::kDead : fwd.Begin(stepped, co);
    // Where the automaton began its table again, `set` named another set: nothing is kept.
    if (fwd.Epoch() != epoch) {
        StepBeginsFor(r);
        return r;
    }
    stepBegins[static_cast<size_t>(set) * stepBeginColors + static_cast<size_t>(co)] = r;
    StepBeginsFor(r);
    return r;
}

void RegexScanner::Impl::WeighHandOver(int r, const AreMatch& match, uint64_t n) {
    weighWalk = false;
    const bool found = r == ARE_OK;
    // One that did not pay gives the next step back.
    if ((found || r == ARE_NO_MATCH) && !WeighWalk(found ? uint64_t(match.end) : n, found)) {
        engineSteps = 0;
        if (engineRuns > 0) --engineRuns;
    }
}

bool RegexScanner::Impl::WeighWalk(uint64_t reach, bool found) {
    // (The engine's automaton holds at most kAreMaxCacheSets sets; a set's number counts the sets
    // made before it.)
    const int64_t kept = std::min<int64_t>(2 * int64_t{compactNfa->nstates}, detail::regex::kAreMaxCacheSets);
    if (metSets <= kept) {
        stepWalk = kStepWalk;
        return true;
    }
    // A window that ended sooner with no match tells nothing.
    if (reach < kEngineReach && !found) return true;
    if (reach < kEngineReach) {
        stepWalk = std::min(2 * std::max(stepWalk, kStepWalk), kStepWalkMost);
        return false;
    }
    stepWalk = std::max(stepWalk / 2, kStepWalk);
    return true;
}

bool RegexScanner::Impl::RunsAreMatches() {
    AreSetDfa& fwd = *forward;
    const auto ncolors = static_cast<size_t>(compactNfa->ncolors);
    if (shorter || fwd.HasLookahead() || ncolors > 256) return false;
    const uint64_t epoch = fwd.Epoch();
    std::vector<char> isChar(ncolors, 0);
    for (unsigned b = 0; b < 256; ++b)
        isChar[static_cast<size_t>(colorOf[b])] = 1;
    std::vector<AreColor> chars;
    for (size_t co = 0; co < ncolors; ++co)
        if (isChar[co]) chars.push_back(static_cast<AreColor>(co));
    std::vector<AreColor> lefts = chars;
    lefts.insert(lefts.end(), {compactNfa->bos[0], compactNfa->bos[1]});
    // The colours a match may begin with, as seen after the first left context; every other one
    // must agree.
    std::vector<char> in(ncolors, 0);
    const int32_t first = fwd.Begin(AreSetDfa::kDead, lefts[0]);
    std::vector<AreColor> ins, outs;
    for (const AreColor co : chars) {
        in[static_cast<size_t>(co)] = fwd.Step(first, co) != AreSetDfa::kDead;
        (in[static_cast<size_t>(co)] ? ins : outs).push_back(co);
    }
    if (ins.empty()) return false;
    // What may follow a run: a byte of another colour or the text's end.
    std::vector<AreColor> after = outs;
    after.insert(after.end(), {compactNfa->eos[0], compactNfa->eos[1]});
    constexpr size_t kMaxSets = 64;
    // Per colour that may follow a run: 1 when a run is a match there, 0 when not, -1 not seen yet.
    std::vector<int8_t> ends(ncolors, -1);
    bool endsInside = false; // a match may also end within a run
    for (const AreColor left : lefts) {
        const int32_t begun = fwd.Begin(AreSetDfa::kDead, left);
        // No empty match, and a match begins just with the run's colours.
        for (const AreColor co : chars)
            if ((fwd.Step(begun, co) != AreSetDfa::kDead) != (in[static_cast<size_t>(co)] != 0)) return false;
        for (const AreColor co : after)
            if (fwd.Accepts(begun, co)) return false;
        for (const AreColor co : ins)
            if (fwd.Accepts(begun, co)) return false;
        // Every set a run's colours lead to: still alive on each of them, dead on every other
        // colour, and whether a match ends there depends on what follows the run alone.
        std::vector<int32_t> seen, todo;
        for (const AreColor co : ins) {
            const int32_t s = fwd.Step(begun, co);
            if (std::find(seen.begin(), seen.end(), s) == seen.end()) {
                seen.push_back(s);
                todo.push_back(s);
            }
        }
        while (!todo.empty()) {
            const int32_t s = todo.back();
            todo.pop_back();
            if (seen.size() > kMaxSets || fwd.Epoch() != epoch) return false;
            for (const AreColor co : after) {
                const int8_t a = fwd.Accepts(s, co) ? 1 : 0;
                int8_t& e = ends[static_cast<size_t>(co)];
                if (e >= 0 && e != a) return false;
                e = a;
            }
            for (const AreColor co : ins)
                endsInside = endsInside || fwd.Accepts(s, co);
            for (const AreColor co : outs)
                if (fwd.Step(s, co) != AreSetDfa::kDead) return false;
            for (const AreColor co : ins) {
                const int32_t next = fwd.Step(s, co);
                if (next == AreSetDfa::kDead) return false;
                if (std::find(seen.begin(), seen.end(), next) == seen.end()) {
                    seen.push_back(next);
                    todo.push_back(next);
                }
            }
        }
    }
    // A set's number means one set only while the table was not begun again.
    if (fwd.Epoch() != epoch) return false;
    // Where a run is no match, nothing within it may be one either.
    for (const AreColor co : after)
        if (ends[static_cast<size_t>(co)] == 0 && endsInside) return false;
    detail::regex::AreByteSet set;
    for (unsigned b = 0; b < 256; ++b) {
        const auto co = static_cast<size_t>(colorOf[b]);
        inRun[b] = in[co] != 0;
        runEnds[b] = !inRun[b] && ends[co] == 1;
        set[b] = inRun[b];
    }
    runEndsAtEnd[0] = ends[static_cast<size_t>(compactNfa->eos[1])] == 1;
    runEndsAtEnd[1] = ends[static_cast<size_t>(compactNfa->eos[0])] == 1;
    runByte = detail::regex::AreClassRun({set});
    detail::regex::AreByteSet endSet;
    for (unsigned b = 0; b < 256; ++b)
        endSet[b] = runEnds[b];
    byEnd = endSet.count() <= kFewEndBytes && endSet.count() < set.count();
    if (byEnd && endSet.any()) endByte = detail::regex::AreClassRun({endSet});
    return true;
}

} // namespace Zorv
