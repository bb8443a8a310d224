// The state the scanner's files share: RegexScanner::Impl, which the constructor fills for the
// mode it picks (regex/regex_scan.cpp) and each mode's search reads and keeps up (the line search in
// regex_scan_lines.cpp, the automata around occurrences in regex_scan_around.cpp, the forward run in
// regex_scan_forward.cpp, the live start of streamed steps in regex_scan_live.cpp). It also holds what
// more than one of them runs in its inner loop (the bookkeeping of occurrences, EndFrom), inline
// here so that a search pays no call for it. Only those files include it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "regex/are_class_run.h"
#include "regex/are_exec.h"
#include "regex/are_required.h"
#include "regex/are_reverse.h"
#include "regex/are_state.h"
#include "regex/regex_scan.h"
#include "string/byte_search.h"
#include "string/literal_automaton.h"
#include "string/multi_literal.h"

namespace Zorv {

using detail::regex::AreColor;
using detail::regex::AreCompactNfa;
using detail::regex::AreSetDfa;

// The forward automaton's sets kept as lists of states: for automata of many thousands of states
// (alternations of thousands of words), whose runs from each occurrence meet a set per prefix of a
// word, each holding a few states. AreSetDfa's vectors of a bit per state would fill its table
// after a few hundred of them and begin it again and again; here a set costs what it holds. Only
// what EndFrom asks: sets begun from none, steps and accepts.
class SparseSetDfa {
public:
    static constexpr int32_t kDead = 0;
    // (With `forward`, the forward set DFA of the same automaton, outliving this one, its lists are
    // read where it keeps them, not made again.)
    explicit SparseSetDfa(const AreCompactNfa& c, const detail::regex::AreSetDfa* forward = nullptr);
    // (It may read the lists it holds through a pointer.)
    SparseSetDfa(const SparseSetDfa&) = delete;
    SparseSetDfa& operator=(const SparseSetDfa&) = delete;
    int32_t Begin(int32_t set, AreColor co) {
        const int32_t r = set == kDead ? m_begin[static_cast<size_t>(co)] : -1;
        return r >= 0 ? r : BeginSlow(set, co);
    }
    int32_t Step(int32_t set, AreColor co) {
        const int32_t r = m_step[Index(set, co)];
        return r >= 0 ? r : StepSlow(set, co);
    }
    bool Accepts(int32_t set, AreColor co) {
        const int8_t r = m_accept[Index(set, co)];
        return r >= 0 ? r != 0 : AcceptsSlow(set, co);
    }

private:
    size_t Index(int32_t set, AreColor co) const {
        return static_cast<size_t>(set) * m_ncolors + static_cast<size_t>(co);
    }
    int32_t BeginSlow(int32_t set, AreColor co);
    int32_t StepSlow(int32_t set, AreColor co);
    bool AcceptsSlow(int32_t set, AreColor co);
    // The number of the set m_work holds (sorted), made when new; the table is begun again when it
    // is full, which m_epoch counts so that a result computed before is not stored after.
    int32_t Intern();
    void Reset();
    using Arc = detail::regex::AreSetDfa::Arc;
    size_t m_ncolors;
    uint64_t m_epoch = 0;
    detail::regex::AreStateLists<Arc> m_arcs;        // per state, none into the exit
    detail::regex::AreStateLists<AreColor> m_toExit; // per state, the colours of its arcs into the exit
    // The lists read: these, or the forward DFA's where it was given.
    const detail::regex::AreStateLists<Arc>* m_arcsIn = nullptr;
    const detail::regex::AreStateLists<AreColor>* m_toExitIn = nullptr;
    std::vector<Arc> m_entry;             // the entry's arcs
    std::vector<int32_t> m_states;        // every set's states, one after another
    std::vector<size_t> m_from;           // where each set's states begin in m_states
    std::vector<int32_t> m_step, m_begin; // per set and colour (m_begin: per colour), -1: not known
    std::vector<int8_t> m_accept;         // likewise
    std::unordered_map<std::string, int32_t> m_index;
    std::vector<int32_t> m_work;
    std::vector<uint64_t> m_seen; // per state, the stamp of the last step that took it
    uint64_t m_stamp = 0;
};

struct RegexScanner::Impl {
    // How often a fast path that keeps failing is passed over: after the k-th failure in a row the next
    // 2^k - 1 searches take the other way (at most 1,023), and a success starts again from none.
    struct Backoff {
        uint32_t skips = 0, misses = 0;
        // Whether this search passes the fast path over.
        bool Skip() {
            if (skips == 0) return false;
            --skips;
            return true;
        }
        void Hit() { misses = 0; }
        void Miss() { skips = (uint32_t{1} << (misses < 10 ? misses++ : 10)) - 1; }
    };
    Mode mode = Mode::kWhole;
    std::vector<RegexLiteral> required;
    std::vector<bytesearch::NeedlePlan> plans;
    // In place of the strings, where no string is worth looking for: a run of byte classes every
    // match holds, and its sets' bytes for RequiredClasses. It stands in `required` as a string of
    // its length (not a string to look for), so that the bookkeeping of occurrences serves both.
    detail::regex::AreClassRun classRun;
    std::vector<std::string> classBytes;
    // Every byte some set of the run takes: a text of these alone may hold the run at every position.
    // `leavesRun`: whether some arc of the automaton reads a byte outside them (else every way through
    // it dies there, and a run past it need not look).
    detail::regex::AreByteSet runBytes;
    bool leavesRun = false;
    // Where it does, the bytes runBytes leaves out, as a table the run past a run of classes reads a
    // byte at a time (made only then: the scanner of every other pattern stays as large as it was).
    std::vector<char> leavesRunBytes;
    bytesearch::FoldTable fold{};
    // What one search knows of each string's occurrences: the first one starting in [lo, hi) is
    // next (npos: none starts there). Kept within one search, and for the searches of the rest of
    // its text (SearchRest), so it never outlives its text.
    std::vector<uint64_t> next, lo, hi;
    std::vector<char> known;
    // Where occurrences are the matches and there are several strings, the memory is kept for the
    // searches of the rest of a text (with one string it holds nothing beyond the match found).
    bool keepsKnown = false;
    // The text of the search that the memory above is of; `rest`: the next search is of its rest.
    const char* knownText = nullptr;
    const char* knownEnd = nullptr;
    bool rest = false;
    // Searches of the rest of a text look for a string that the last search did not find where it
    // looked a stretch further ahead than they need: a string rarer than the others is then looked
    // for once for many searches, and a frequent one as far as its next occurrence only.
    bool lookAhead = false;
    std::vector<char> far;
    static constexpr uint64_t kLookAhead = 16384;
    // Forgets what the memory knows, or, for the rest of its text, moves it to the new start.
    void BeginSearch(const char* t, uint64_t n) {
        // Addresses compared as numbers: the texts may be different blocks.
        const auto at = reinterpret_cast<uintptr_t>(t), last = reinterpret_cast<uintptr_t>(knownText);
        const bool restOfLast =
            rest && knownText != nullptr && at >= last && at + n == reinterpret_cast<uintptr_t>(knownEnd);
        rest = false;
        lookAhead = restOfLast;
        if (!restOfLast) {
            std::fill(known.begin(), known.end(), 0);
        } else if (const uint64_t d = at - last; d > 0) {
            for (size_t i = 0; i < known.size(); ++i) {
                if (!known[i]) continue;
                // An occurrence behind the new start, or a stretch without one that ends there,
                // tells nothing of what follows.
                if (next[i] != npos ? next[i] < d : hi[i] <= d) {
                    known[i] = 0;
                    continue;
                }
                lo[i] = lo[i] > d ? lo[i] - d : 0;
                hi[i] -= d;
                if (next[i] != npos) next[i] -= d;
            }
        }
        knownText = t;
        knownEnd = t + n;
    }
    // kAround: the automaton of the whole match, its colours, and both directions' DFAs.
    const AreCompactNfa* compactNfa = nullptr;
    const detail::regex::AreColor* colorOf = nullptr;
    // The left context the automata read at the start of a text with `before` in front of it, as the
    // engine reads it: that character, or a line start where the text starts the input (-1).
    AreColor LeftOf(int64_t before) const {
        return before >= 0 ? colorOf[static_cast<unsigned char>(before)] : compactNfa->bos[1];
    }
    bool shorter = false;
    // The words of a pattern that is a plain list of them (the automaton was built from them
    // alone), and whether their case is ignored: the strings they begin with are read off them.
    std::string_view words;
    bool wordsIgnoreCase = false;
    std::unique_ptr<detail::regex::AreSetDfa> forward, backward;
    // Every match is an occurrence of one of the strings looked for and every occurrence a match,
    // whatever stands around it: the first occurrence is the match, and the automata need not run.
    bool occurrenceIsMatch = false;
    bool OccurrencesAreMatches();
    // Every match is a run of a fixed number of bytes, each position's from a set of its own, and
    // every such run a match whatever stands around it (`[A-Z]{3}_[a-z]{3}`, `x[a-f][0-9]y`): the
    // run of classes is looked for, and the first run found is the match. FixedRun gives the
    // positions' sets of such a pattern (at most kAreMaxClassRun of them), or none.
    bool fixedRunIsMatch = false;
    std::vector<detail::regex::AreByteSet> FixedRun();
    // The automaton's colours as the walks over it read them: each colour's bytes, the colours that
    // stand for bytes, and the colours that may stand in front of a match (a character or the
    // text's start) and behind it (a character or the text's end).
    struct Colors {
        std::vector<detail::regex::AreByteSet> bytesOf;
        std::vector<AreColor> chars, lefts, rights;
    };
    Colors ReadColors() const;
    // Such a pattern's first match in t[0, n): the first occurrence from stringsFrom on, found as
    // FindRequired finds it.
    bool FirstOccurrence(const char* t, uint64_t n, AreMatch& match) {
        uint64_t from = stringsFrom;
        if (from >= n) return false;
        if (nearLast) {
            // The last occurrence stood close: the next few bytes are looked at first, which costs
            // less than a byte search's set-up where occurrences stand close.
            const uint64_t end = n - from > kNear ? from + kNear : n;
            const auto* u = reinterpret_cast<const unsigned char*>(t);
            auto occursAt = [&](uint64_t p) {
                for (const RegexLiteral& r : required)
                    if (r.bytes.size() <= n - p && OccursAt(r, u + p)) {
                        examined += p + r.bytes.size() - from;
                        match = AreMatch{int64_t(p), int64_t(p + r.bytes.size())};
                        return true;
                    }
                return false;
            };
#if defined(__SSE2__)
            if (startsVector && end - from == kNear) {
                // The first byte alone (text where every byte begins an occurrence stops there),
                // then the rest compared with the bytes an occurrence may begin with at once.
                if (starts[u[from]] && occursAt(from)) return true;
                for (uint32_t bits = NearStarts(u + from) & ~1u; bits != 0; bits &= bits - 1)
                    if (occursAt(from + static_cast<uint64_t>(__builtin_ctz(bits)))) return true;
            } else
#endif
            {
                for (uint64_t p = from; p < end; ++p)
                    if (starts[u[p]] && occursAt(p)) return true;
            }
            examined += end - from;
            from = end;
            nearLast = false;
            if (from >= n) return false;
        }
        if (!FarOccurrence(t, n, from, match)) return false;
        nearLast = uint64_t(match.start) - stringsFrom < kNear;
        return true;
    }
    // Occurrences that stand within kNear bytes of where the last search ended are looked for
    // without a byte search; `starts` holds the bytes an occurrence may begin with.
    static constexpr uint64_t kNear = 16;
    bool nearLast = false;
    bool starts[256] = {};
#if defined(__SSE2__)
    // Where at most four bytes may begin an occurrence: each in every lane of one vector (the first
    // repeated where there are fewer).
    bool startsVector = false;
    bool startsMany = false; // more than two: all four compared
    __m128i startBytes[4] = {};
    void MakeStartsVector() {
        int count = 0;
        unsigned char bytes[4] = {};
        for (unsigned b = 0; b < 256; ++b) {
            if (!starts[b]) continue;
            if (count == 4) return;
            bytes[count++] = static_cast<unsigned char>(b);
        }
        if (count == 0) return;
        for (int i = 0; i < 4; ++i)
            startBytes[i] = _mm_set1_epi8(static_cast<char>(bytes[i < count ? i : 0]));
        startsVector = true;
        startsMany = count > 2;
    }
    // Bit i set: byte i of the sixteen at p may begin an occurrence.
    uint32_t NearStarts(const unsigned char* p) const {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, startBytes[0]), _mm_cmpeq_epi8(v, startBytes[1]));
        if (startsMany)
            hit = _mm_or_si128(
                hit, _mm_or_si128(_mm_cmpeq_epi8(v, startBytes[2]), _mm_cmpeq_epi8(v, startBytes[3])));
        return static_cast<uint32_t>(_mm_movemask_epi8(hit));
    }
#endif
    bool OccursAt(const RegexLiteral& r, const unsigned char* p) const {
        const auto* b = reinterpret_cast<const unsigned char*>(r.bytes.data());
        const size_t m = r.bytes.size();
        if (r.folded) {
            for (size_t k = 0; k < m; ++k)
                if (fold.map[p[k]] != b[k]) return false;
        } else {
            for (size_t k = 0; k < m; ++k)
                if (p[k] != b[k]) return false;
        }
        return true;
    }
    // Where occurrences are the matches and the strings are a few: all of them looked for at once,
    // one pass over text where they stand far apart, in place of a byte search for each string.
    static constexpr size_t kFewOccurrenceStrings = 8;
    bytesearch::MultiLiteral occurrenceSet;
    // The first occurrence from `from` on, found with byte searches. Where occurrences are the
    // matches and stand a few dozen bytes apart, a call more for each search costs a tenth of it:
    // one string and a set of a few are searched for here, inline, and only the search of each
    // string one by one (the costlier one) is called.
    bool FarOccurrence(const char* t, uint64_t n, uint64_t from, AreMatch& match) {
        if (required.size() != 1) return FarOccurrenceOfSeveral(t, n, from, match);
        // A byte search to the end stops at the first occurrence.
        const std::string& b = required[0].bytes;
        if (b.size() > n - from) return false;
        const uint64_t at =
            required[0].folded ? bytesearch::FindBytesFolded(t + from, n - from,
                                                             reinterpret_cast<const unsigned char*>(b.data()),
                                                             b.size(), fold, plans[0])
                               : bytesearch::FindBytes(t + from, n - from, b.data(), b.size(), plans[0]);
        examined += at == npos ? n - from : at + b.size();
        if (at == npos) return false;
        match = AreMatch{int64_t(from + at), int64_t(from + at + b.size())};
        return true;
    }
    // The same for several strings: all at once through occurrenceSet where it is made.
    bool FarOccurrenceOfSeveral(const char* t, uint64_t n, uint64_t from, AreMatch& match) {
        if (!occurrenceSet.Ready()) return FarRequired(t, n, from, match);
        const uint64_t q = occurrenceSet.Find(t, n, from);
        if (q == npos) {
            examined += n - from;
            return false;
        }
        // No string begins another, so one alone occurs there.
        const auto* u = reinterpret_cast<const unsigned char*>(t);
        for (const RegexLiteral& r : required)
            if (r.bytes.size() <= n - q && OccursAt(r, u + q)) {
                examined += q + r.bytes.size() - from;
                match = AreMatch{int64_t(q), int64_t(q + r.bytes.size())};
                return true;
            }
        return false; // (the set found what no string holds: not reached)
    }
    // Else each string's next occurrence, the first of them.
    bool FarRequired(const char* t, uint64_t n, uint64_t from, AreMatch& match);
    // Whether, from `set` after reading the first `depth` colours of the strings `alive`, the
    // forward automaton reads on just their colours and ends just where one of them does.
    bool ReadsJustStrings(int32_t set, size_t depth, const std::vector<size_t>& alive,
                          const std::vector<std::vector<detail::regex::AreColor>>& strings,
                          const std::vector<detail::regex::AreColor>& chars,
                          const std::vector<detail::regex::AreColor>& rights, uint64_t epoch);
    std::vector<uint64_t> begins;
    // kLines: the one string is the engine's own literal, which the engine's search looks for
    // itself, joining the lines of occurrences that stand close into one run.
    bool engineLines = false;
    // Streamed steps the engine takes alone after the automata handed a window over or left a match
    // undecided at its end, doubling while that goes on: text thick with occurrences, or a long
    // match in progress, is the engine's.
    uint32_t engineSteps = 0, engineRuns = 0;
    // Characters handed to byte searches, line-end searches, automaton steps and the engine.
    uint64_t examined = 0;
    // The line search (kLines, and kAround's where it passes its bound): the addresses of the last
    // stretch of text its line-end search found free of newlines.
    uintptr_t clearFrom = 0, clearTo = 0;
    // kAround for a pattern whose lines may be searched apart: where the automata passed their
    // bound (candidates that fail again and again in long lines), the searches that follow search
    // lines, a number that doubles while that goes on.
    bool linesToo = false;
    Backoff lineRuns;
    // kForward: searches the engine takes alone after the forward run found no match close by,
    // doubling while that goes on, so that sparse text is the engine's and text thick with matches
    // the automaton's.
    Backoff forwardRuns;
    // A run of classes looked for: searches the engine takes alone after the runs turned up too
    // thick for the automata to pay, doubling while that goes on.
    Backoff classRuns;
    // kForward, per pair of colours (the one before, the one at a position): 1 when a match begun
    // there cannot outlive that character, 0 when it may, -1 not known yet. Empty for automata of
    // too many colours.
    std::vector<int8_t> diesAtOnce;
    // kForward, where a match may begin only at a few pairs of the byte in front and the byte there
    // (`\y[A-Z][a-z]+[A-Z]\w*`: a capital behind a byte no word holds): the forward run passes over
    // the other positions with a vector search for such a pair and goes on to the text's end. (The
    // engine's own skip passes over a row of its automaton that most bytes keep, and the byte in
    // front splits that row in two, neither kept by most.) 0: not planned yet, 1: planned, -1: none.
    int8_t beginSkip = 0;
    detail::regex::AreClassRun beginPair;
    bool PlanBeginSkip();
    // ForwardStep's bytes at which a match may begin after some character (or none): the others are
    // passed over by the vector test, made at the first step.
    detail::regex::AreClassRun stepStarts;
    bool stepStartsMade = false;
    // How far behind the window's end a step may leave the place where a match may still begin before
    // the engine's step, which finds that place exactly, is asked instead.
    static constexpr uint64_t kStepLiveReach = 4096;
    // Whether ForwardStep's last hand-over was for the characters it read with no match ended; and
    // the steps that may not hand over so, doubling while the engine's steps that took over held
    // the text from far behind the window's end (a match open over a long line, whose start the
    // engine's step tells less closely than the forward run: it would read the text again and
    // again).
    bool walkedOver = false, walkSteps = false;
    uint32_t walkSkips = 0, walkMisses = 0;
    // How far ForwardStep reads with no match ended before it hands over (0: as far as it first
    // does), and whether the engine's step that takes over is still to be weighed (WeighWalk).
    uint64_t stepWalk = 0;
    bool weighWalk = false;
    // The highest number of a set the forward automaton stood in where a step's run ended or
    // handed over: about how many sets the text leads through.
    int32_t metSets = 0;
    // ForwardStep's step through a character of colour co with a match begun behind it added (what
    // the next position begins with, the character just read standing in front of it), in one look
    // where two would wait on each other: -1 not yet known, kDead where the step alone dies (a new
    // run begins after the positions where one dies at once). Good while the forward automaton's
    // epoch is stepBeginsEpoch; stepBeginColors columns a set.
    std::vector<int32_t> stepBegins;
    uint64_t stepBeginsEpoch = ~uint64_t(0);
    size_t stepBeginColors = 0;
    int32_t StepBegin(int32_t set, detail::regex::AreColor co) {
        const int32_t r = stepBegins[static_cast<size_t>(set) * stepBeginColors + static_cast<size_t>(co)];
        return r >= 0 ? r : StepBeginSlow(set, co);
    }
    int32_t StepBeginSlow(int32_t set, detail::regex::AreColor co);
    // ForwardStep's one table where no vector test passes over the positions at which no match
    // begins: per set and colour, the row of the set the run reaches reading a character of that
    // colour with a match begun behind it (its number times the colours); kRunEnds where a match
    // ends in front of such a character, -1 not yet known. runAfresh, beside each known entry: 1
    // where the step alone died (nothing begun before the character outlives it). (Apart, so that
    // the row read for one character is the index of the next read as it stands: no mask on the
    // way from one read to the next, which bounds the loop's speed.) Good while the forward
    // automaton's epoch is runNextEpoch. RunNextSlow gives kRunAfresh added where the step died.
    static constexpr int32_t kRunEnds = -2, kRunAfresh = int32_t{1} << 30;
    std::vector<int32_t> runNext;
    std::vector<uint8_t> runAfresh;
    uint64_t runNextEpoch = ~uint64_t(0);
    [[gnu::noinline]] int32_t RunNextSlow(int32_t row, detail::regex::AreColor co);
    // Reads u[0, stop) through runNext from `row` until a match ends in front of a character;
    // returns that position (stop where none does), `row` where the run stands there and `cold`
    // moved past every position whose step died.
    [[gnu::noinline]] uint64_t RunRows(const unsigned char* u, uint64_t stop, int32_t& row, uint64_t& cold);
    // Makes runNext good for the automaton's epoch and gives the row of `set`, with room for it.
    int32_t RunRowOf(int32_t set);
    // Makes stepBegins good for the automaton's epoch and room for `set`'s row.
    void StepBeginsFor(int32_t set) {
        if (forward->Epoch() != stepBeginsEpoch) {
            stepBeginsEpoch = forward->Epoch();
            stepBeginColors = forward->Colors();
            stepBegins.assign(stepBegins.size(), -1);
        }
        const size_t need = (static_cast<size_t>(set) + 1) * stepBeginColors;
        if (stepBegins.size() < need) stepBegins.resize(std::max(need, 2 * stepBegins.size()), -1);
    }
    // Weighs a hand-over for the characters the forward run read against what the engine's first
    // step then read: `reach` characters, to the match it `found` or to the window's end; false when
    // that was too short to pay for the engine's call: the forward run then reads further before it
    // hands over again, and takes the next step back.
    bool WeighWalk(uint64_t reach, bool found);
    // WeighWalk for the engine's step that took over, which gave `r` and `match` over n characters.
    [[gnu::noinline]] void WeighHandOver(int r, const AreMatch& match, uint64_t n);
    // kForward: every match is a whole run of the bytes `inRun` holds, whatever stands in front of
    // it, and such a run is a match unless the byte after it is one that `runEnds` leaves out (or,
    // at the text's end, by `runEndsAtEnd`, without and with not-EOL); no match lies within a run.
    // `[a-z]+`, `\w+`, `[a-z]+\y`: the first match is the first such run, found by byte tests
    // without the automaton.
    bool runsAreMatches = false;
    bool inRun[256] = {};
    bool runEnds[256] = {};
    bool runEndsAtEnd[2] = {};
    detail::regex::AreClassRun runByte; // the run's first byte, for a vector search where runs are far apart
    // Where a run is a match only before one of a few bytes (`[[:blank:]]+$`: a newline), the runs
    // are found through those bytes, which stand far more seldom than runs of frequent bytes begin.
    bool byEnd = false;
    detail::regex::AreClassRun endByte;
    static constexpr size_t kFewEndBytes = 3;
    bool RunsAreMatches();
    bool FirstRun(const char* t, uint64_t n, bool notEol, AreMatch& match) {
        const auto* u = reinterpret_cast<const unsigned char*>(t);
        if (byEnd) {
            for (uint64_t x = 0;;) {
                const uint64_t at = x < n && !endByte.Empty() ? endByte.Find(t + x, n - x) : npos;
                x = at == npos ? n : x + at;
                // A run that ends at x, before a byte that ends a match or at the text's end.
                if (x > 0 && inRun[u[x - 1]] && (x < n || runEndsAtEnd[notEol])) {
                    uint64_t p = x - 1;
                    while (p > 0 && inRun[u[p - 1]])
                        --p;
                    examined += (x < n ? x + 1 : n) + (x - p);
                    match = AreMatch{int64_t(p), int64_t(x)};
                    return true;
                }
                if (x == n) {
                    examined += n;
                    return false;
                }
                ++x;
            }
        }
        for (uint64_t p = 0;;) {
            // The next run mostly stands close: a few bytes one by one before a vector search.
            for (const uint64_t near = n - p < kRunNear ? n : p + kRunNear; p < near && !inRun[u[p]]; ++p) {
            }
            if (p < n && !inRun[u[p]]) {
                const uint64_t at = runByte.Find(t + p, n - p);
                p = at == npos ? n : p + at;
            }
            if (p == n) {
                examined += n;
                return false;
            }
            uint64_t e = p + 1;
            while (e < n && inRun[u[e]])
                ++e;
            if (e < n ? runEnds[u[e]] : runEndsAtEnd[notEol]) {
                examined += e < n ? e + 1 : n;
                match = AreMatch{int64_t(p), int64_t(e)};
                return true;
            }
            p = e;
        }
    }
    static constexpr uint64_t kRunNear = 32;
    bool DiesAtOnce(detail::regex::AreColor before, detail::regex::AreColor co) {
        if (diesAtOnce.empty()) return false;
        int8_t& v = diesAtOnce[static_cast<size_t>(before) * static_cast<size_t>(compactNfa->ncolors) +
                               static_cast<size_t>(co)];
        if (v < 0) {
            const int32_t begun = forward->Begin(detail::regex::AreSetDfa::kDead, before);
            v = !forward->Accepts(begun, co) && forward->Step(begun, co) == detail::regex::AreSetDfa::kDead;
        }
        return v != 0;
    }
    // kForward, and kAround where its strings stand at the start of every match: every match begins
    // with one of a few strings, looked for all at once; the forward automaton runs from each
    // occurrence, and the first that begins a match is the match. A search whose automaton runs
    // passed their bound hands the text to the engine, and the searches after it are the engine's,
    // a number that doubles while that goes on.
    bool fromStarts = false;
    bytesearch::MultiLiteral startStrings;
    // In its place for sets too large or too frequent for the vector search: one automaton over them.
    std::unique_ptr<bytesearch::LiteralAutomaton> startAutomaton;
    // With it, for automata too large for the forward automaton's table: the runs from the
    // occurrences in sets of states listed.
    std::unique_ptr<SparseSetDfa> sparseForward;
    // The strings looked for (kept as the searches were made from them, not copied again: tens of
    // thousands for a word list).
    std::vector<bytesearch::SetString> startSet;
    Backoff startRuns;
    // Whether the pattern's start strings are worth looking for, and if so makes their search (or,
    // without `required`, the search for the run of sets they begin with). With `required` (the
    // strings the around mode looks for), only where each start string begins with one of them.
    bool PlanStarts(const std::vector<detail::regex::AreRequiredString>* required);
    // SearchFirst by Starts, or by the engine while Starts keeps handing over.
    int FromStarts(const RegexHandle& handle, const char* t, uint64_t n, int64_t before, bool notEol,
                   AreMatch& match);
    // The first match in t[0, n) found from the occurrences of the start strings; kHandOver when
    // the automaton's runs passed their bound.
    int Starts(const char* t, uint64_t n, detail::regex::AreColor left, detail::regex::AreColor eos,
               AreMatch& match);
    // kAround where every match begins with an occurrence of one of the strings looked for: no
    // match begins between the occurrences, so the forward automaton runs from each occurrence
    // alone, without the run backwards that finds where a match through it could begin.
    bool fromOccurrences = false;
    // Whether the automata's work around occurrences has passed a few passes over the text up to q
    // (runs that overlap again and again, or go far): the engine's search, which reads it once and
    // is never wrong, then takes the text over.
    static bool PassedBound(uint64_t work, uint64_t q) { return work > 4 * q + 4096; }
    // Around with a run of classes, after the run at q matched nothing: where the run sits inside a
    // longer run of its bytes, the position past which no match begins (the forward run from q + 1
    // on, a match allowed to begin anywhere, dead there), else q + 1; q itself where the run saw a
    // match end first, so that one begins in [q + 1, that end], or where the work passed its bound
    // (Around tells which): Around's loop asks one question after it, as it asked whether the
    // work passed its bound. Adds the characters read to work. `walked`: where an
    // earlier such run stopped alive (none is begun again before it); set to where this one does.
    // Apart from Around, whose loop is run once for each match where matches stand close.
    [[gnu::noinline]] uint64_t PastRunsInside(const char* t, uint64_t n, uint64_t q, uint64_t& work,
                                              uint64_t& walked);
    // PastRunsInside's run, made apart for where it stops alive past the run's bytes (`Leaves`).
    template <bool Leaves>
    uint64_t RunPast(const char* t, uint64_t n, uint64_t q, uint64_t& work, uint64_t& walked);
    // Whether every match begins with one of `required`: each string every match begins with
    // (read off the automaton) begins with one of them.
    bool MatchesBeginWith(const std::vector<detail::regex::AreRequiredString>& required) const;
    // The first match in t[0, n) found that way, as Around finds it (kHandOver where its runs
    // passed Around's bound).
    int Occurrences(const char* t, uint64_t n, detail::regex::AreColor left, detail::regex::AreColor eos,
                    AreMatch& match);
    // kWhole: what the engine learnt of the last text's lookahead constraints, for SearchRest; in
    // every mode the DFAs of the engine's last call and the work it spent on the texts it was handed.
    detail::regex::AreKeptLookahead kept;
    // The engine's search of a text handed over (a program without lookahead constraints: nothing
    // but the DFAs and the work count is kept).
    int Engine(const RegexHandle& handle, const char* t, uint64_t n, int64_t before, bool notEol,
               AreMatch& match);
    // SearchFirst in the forward mode where the scanner's own ways did not answer: the forward run,
    // handed to the engine where it stops paying.
    inline int ForwardFirst(const RegexHandle& handle, const char* t, uint64_t n, int64_t before, bool notEol,
                            AreMatch& match);

    // The first start of string i in [from, to) (to <= n), from what this search already knows or
    // a byte search of the part it has not looked at yet.
    uint64_t FindOne(size_t i, const char* t, uint64_t n, uint64_t from, uint64_t to) {
        uint64_t a = from;
        if (known[i] && lo[i] <= from && from <= hi[i]) {
            if (next[i] != npos && next[i] >= from) return next[i] < to ? next[i] : npos;
            if (next[i] == npos) {
                if (to <= hi[i]) return npos;
                a = hi[i];
            }
        }
        const std::string& b = required[i].bytes;
        uint64_t at = npos;
        if (a < to && b.size() <= n - a) {
            // Occurrences starting before `to`, so the bytes up to to + size - 1.
            const uint64_t stop = to - 1 + b.size() < n ? to - 1 + b.size() : n;
            at = !classRun.Empty() ? classRun.Find(t + a, stop - a)
                 : required[i].folded
                     ? bytesearch::FindBytesFolded(t + a, stop - a,
                                                   reinterpret_cast<const unsigned char*>(b.data()), b.size(),
                                                   fold, plans[i])
                     : bytesearch::FindBytes(t + a, stop - a, b.data(), b.size(), plans[i]);
            examined += at == npos ? stop - a : at + b.size();
        }
        if (a == from) lo[i] = from;
        known[i] = 1;
        next[i] = at == npos ? npos : a + at;
        hi[i] = at == npos ? (to > a ? to : a) : a + at + 1;
        return next[i];
    }
    // FindOne for the searches of the rest of a text, looking a stretch ahead for a string that
    // the last search did not find where it looked.
    uint64_t FindOneAhead(size_t i, const char* t, uint64_t n, uint64_t from, uint64_t to) {
        uint64_t wide = to;
        if (far[i]) {
            // From where the memory's stretch without the string ends, if it reaches `from`.
            const bool clear = known[i] && lo[i] <= from && from <= hi[i] && next[i] == npos;
            const uint64_t a = clear ? hi[i] : from;
            if (a < to) wide = n - a > kLookAhead ? a + kLookAhead : n;
            if (wide < to) wide = to;
        }
        const uint64_t p = FindOne(i, t, n, from, wide);
        far[i] = p >= to;
        return p < to ? p : npos;
    }

    // Start of the first occurrence of a required string in [from, limit), or npos. A string that
    // is rare here is looked for over a stretch that doubles from no less than the text already
    // passed, so a search that ends in a match close by pays little for the strings it did not
    // meet, and one that goes far pays each byte about twice.
    // `Ahead`: with FindOneAhead, for the searches of the rest of a text; `which`, when asked for,
    // tells the string that starts there (the first of them).
    template <bool Ahead = false>
    uint64_t FindRequired(const char* t, uint64_t n, uint64_t from, uint64_t limit = npos,
                          size_t* which = nullptr) {
        if (limit > n) limit = n;
        if (from >= limit) return npos;
        constexpr uint64_t kFirstReach = 64;
        for (uint64_t reach = from > kFirstReach ? from : kFirstReach;; reach *= 2) {
            const uint64_t to = reach < limit - from ? from + reach : limit;
            uint64_t best = npos;
            for (size_t i = 0; i < required.size(); ++i) {
                const uint64_t end = best != npos ? best : to;
                const uint64_t p = Ahead ? FindOneAhead(i, t, n, from, end) : FindOne(i, t, n, from, end);
                if (p < best) {
                    best = p;
                    if (which) *which = i;
                }
            }
            if (best != npos || to == limit) return best;
        }
    }

    // The first match in t[0, n), found around the occurrences of the strings. `left` is the
    // context colour in front of position 0. With `open` the input goes on behind n and nothing is
    // known of it: a match is reported only when no further input can move or lengthen it, and
    // ARE_NO_MATCH sets liveFrom to the smallest position from which a match may still begin once
    // more has come (n when none may). Otherwise the text ends with context colour `eos` and
    // liveFrom is n. kHandOver when the automata's work passed its bound: the engine's own search
    // must decide. kUndecided is ARE_NO_MATCH for a match that may still come or grow.
    int Around(const char* t, uint64_t n, detail::regex::AreColor left, bool open,
               detail::regex::AreColor eos, AreMatch& match, uint64_t& liveFrom);
    // The end the engine prefers (the longest, or the shortest for a pattern that prefers it) of a
    // match that begins at b of t[0, n), `left` the colour in front of b; npos when none does. With
    // `open` the text goes on behind n: `running` tells that a match from b may still come or grow
    // there. Adds the characters read to work.
    uint64_t EndFrom(const char* t, uint64_t n, uint64_t b, detail::regex::AreColor left, bool open,
                     detail::regex::AreColor eos, bool& running, uint64_t& work);
    // The first match in t[0, n) found by searching the lines that hold a string (a pattern whose
    // matches hold no newline): the line mode's search, and the around mode's where the automata
    // passed their bound.
    int Lines(const RegexHandle& handle, const char* t, uint64_t n, int64_t before, bool notEol,
              AreMatch& match);
    // The first match in t[0, n) found by the forward automaton alone, for patterns without strings
    // to look for: a run that lets a match begin anywhere finds the earliest end, and the earliest
    // beginning from which a match ends is the match. kHandOver when no match ends within the
    // first kForwardReach characters, or the runs' work passed its bound.
    int Forward(const char* t, uint64_t n, detail::regex::AreColor left, detail::regex::AreColor eos,
                AreMatch& match);
    // Forward for one kind of skip (beginSkip's value), each made whole inside Forward: where
    // matches stand a byte or two apart the run is begun for each of them, and a run without a skip
    // tests for none.
    template <int Skip>
    int ForwardRun(const char* t, uint64_t n, detail::regex::AreColor left, detail::regex::AreColor eos,
                   AreMatch& match);
    // The same for a step over a window of a long input (RegexScanner::SearchStep): it looks as far
    // as the text goes, and with `open` (more input behind n) a match that may still come or grow
    // gives ARE_NO_MATCH with liveFrom where one may still begin (n when none may). kHandOver where
    // that place stays far behind n (a run that does not die) or the runs' work passed its bound:
    // the engine's step decides.
    int ForwardStep(const char* t, uint64_t n, detail::regex::AreColor left, bool open,
                    detail::regex::AreColor eos, AreMatch& match, uint64_t& liveFrom);
    // ForwardStep where no vector test passes over positions (stepStarts made and empty, no
    // startRun): the run through runNext. (Apart, so that ForwardStep's loop stays as it was.)
    [[gnu::noinline]] int RowsStep(const char* t, uint64_t n, detail::regex::AreColor left, bool open,
                                   detail::regex::AreColor eos, AreMatch& match, uint64_t& liveFrom);
    // ForwardStep's answer once its run saw the earliest end of a match at `end`, none begun before
    // `cold`: the first beginning in [cold, end] with a match, read on as the engine prefers it
    // (work counted against budget).
    int FirstBeginning(const char* t, uint64_t n, detail::regex::AreColor left, bool open,
                       detail::regex::AreColor eos, uint64_t cold, uint64_t end, uint64_t budget,
                       uint64_t& work, AreMatch& match, uint64_t& liveFrom);
    // The smallest p >= lowest from which some way from the entry reads t[p, n) (`left` in front
    // of position 0): where a match not yet ended at n may have begun; n when none may. npos when
    // the run backwards takes more than maxSteps.
    uint64_t PrefixStart(const char* t, uint64_t n, detail::regex::AreColor left, uint64_t lowest,
                         uint64_t maxSteps);
    // PrefixStart's answer for a streamed step, found from what the steps before have read: while a
    // way from the entry at the text's start still reads all of it, that start stays the answer
    // (more text never moves it back), and only the characters that are new are read.
    uint64_t LiveStart(const char* t, uint64_t n, detail::regex::AreColor left, uint64_t lowest,
                       uint64_t maxSteps);

    // The run LiveStart carries from step to step: begun at `liveAt` of the last step's text with
    // context colour `liveLeft`, it stands in `liveSet` after reading the `liveSeen` characters from
    // there to that text's end. A step whose text starts where the last one's live start was (the
    // windows of one input) goes on from there. It has a DFA of its own, whose set numbers no other
    // search renews in between.
    std::unique_ptr<detail::regex::AreSetDfa> liveRun;
    int32_t liveSet = 0;
    detail::regex::AreColor liveLeft = 0;
    uint64_t liveAt = 0, liveSeen = 0;
    bool liveKnown = false;
    // Characters read by the runs that find where a streamed match may still begin.
    uint64_t liveLooks = 0;
    // Reads t[j, n) on from `set` with the live run until the set dies; returns where it stopped.
    // A set that most bytes leave as it is (a match held open by `.*`) is passed over with a byte
    // search for the few bytes that change it.
    uint64_t RunLive(const char* t, uint64_t j, uint64_t n, int32_t& set);
    // The bytes that take the live run out of the set it last stayed in (`set`): none to three
    // (count), or count -1 when more do (the set is read a byte at a time).
    struct Stay {
        int32_t set = detail::regex::AreSetDfa::kDead;
        uint64_t epoch = ~uint64_t{0};
        int count = -1;
        unsigned char bytes[3] = {};
    } stay;
    // A streamed step looks for the strings from stringsFrom on: none starts before it. It is
    // stringsAhead, what the step before found free of them from its live start on, when this
    // step's text begins there: a resumed step, or one that starts afresh where the step before
    // (not resumed, with the same character in front) left its own start live.
    uint64_t stringsFrom = 0, stringsAhead = 0;
    int64_t aheadBefore = -1;
    bool aheadAtStart = false;
    size_t longest = 0;

    // kForward, in place of the start strings' search: where every match begins with a run of a
    // few sets of bytes and every such run is a match (`[A-Z][A-Z0-9_]+`: a capital before a
    // capital, digit or underscore), the vector test of that run, which finds where the next match
    // begins; `startClassBytes` lists its sets' bytes (or skipRun's).
    detail::regex::AreClassRun startRun;
    // Whether the last run found (startRun's, or stepStarts') stood within kNear bytes of where
    // its search began: the next search reads that many bytes one at a time first.
    bool startRunNear = false, stepStartsNear = false;
    std::vector<std::string> startClassBytes;
    // kForward: such a run where runs may begin no match (`[[:blank:]][a-z]+[[:blank:]]`), which the
    // forward run passes over to where its first set's bytes are frequent enough to stop the
    // engine's skip often (not `[0-9]+(UL|U|L)\y`: digits); NextRun gives the first start from j on
    // (n where none).
    detail::regex::AreClassRun skipRun;
    [[gnu::noinline]] uint64_t NextRun(const char* t, uint64_t n, uint64_t j) const;
    // Whether startRun is made (or else skipRun, or neither).
    bool PlanStartRun();
    // SearchFirst by the run's search.
    int FromRun(const RegexHandle& handle, const char* t, uint64_t n, int64_t before, bool notEol,
                AreMatch& match);
    // kAround: several strings stand at the start of every match, so often that looking for them
    // one by one costs more than the engine's search (pairs of common letters).
    bool frequentStarts = false;

    // Whether some branch's matches end only where the text ends (some state leads into the exit
    // on the end colours alone: `[^;]$` of `[^;]$|zzqq`) and matches that end inside the text are
    // rare by the bytes they read (`zzqq`; not `[A-Z][a-z]+`).
    bool InnerMatchesAreRare() const;
    // kForward and kAround: every match ends where the text ends (`[^;]$` where `$` is the text's
    // end, not a line's): the automaton reaches its exit on the context colours of the text's end
    // alone. The first match is then the earliest beginning read back from the text's end, which
    // costs as many characters as a match can reach back, where a search forwards reads the whole
    // text; and a streamed step with more input behind it decides nothing but where a match may
    // still begin. PlanEnd tells it and makes the automata that read back.
    bool endsAtEnd = false;
    void PlanEnd();
    // Such a pattern's first match in t[0, n), `left` the colour in front of position 0 and the
    // text ending with context colour eos.
    int AtEnd(const char* t, uint64_t n, detail::regex::AreColor left, detail::regex::AreColor eos,
              AreMatch& match);
    // SearchFirst and SearchStep for such a pattern.
    int EndSearch(const char* t, uint64_t n, int64_t before, bool notEol, AreMatch& match);
    int EndStep(const char* t, uint64_t n, int64_t before, bool more, AreMatch& match, uint64_t& liveFrom);
    // RegexScanner::ToEnd's tables, made at its first use: per state and colour the states its
    // arcs lead to (arcs into the exit left out), per colour the states the entry leads to with
    // that colour in front, and those that lead into the exit on it.
    std::vector<uint64_t> toEndStep, toEndEntry, toEndExit;
    uint64_t ToEndStep(uint64_t set, detail::regex::AreColor co) const {
        uint64_t to = 0;
        const size_t ncolors = static_cast<size_t>(compactNfa->ncolors);
        for (uint64_t x = set; x; x &= x - 1)
            to |= toEndStep[static_cast<size_t>(__builtin_ctzll(x)) * ncolors + static_cast<size_t>(co)];
        return to;
    }

    // kForward: every match ends where a line ends and holds no newline (`[^;]$` in the newline
    // mode; or ends inside a line and holds one of innerStrings, `zzqq` of `[^;]$|zzqq`): the
    // automaton reaches its exit on a newline or the text's end (or an inner way), and no other arc
    // reads a newline but the entry's (the character in front of a match). The first match then
    // ends at the first line end from which the automaton, read back over that line, reaches its
    // entry: found by a vector search for a newline behind a byte a match may end with and a run
    // back over what a match may reach, where the forward run reads every character. PlanLineEnds tells it
    // (regex_scan_line_ends.cpp) for a pattern no search of its start serves, and makes the automata that
    // read back.
    bool endsAtLines = false;
    // In its place where other ways into the exit read a character behind the match (innerStrings).
    bool innerLines = false;
    detail::regex::AreColor lineColor = 0;
    // The line ends a match may end at: a byte a match may end with before a newline; and whether
    // the last one found stood within kNear bytes of where its search began.
    detail::regex::AreClassRun lineEnds;
    bool lineEndsNear = false;
    // Where other ways into the exit read a character behind the match (`zzqq` of `[^;]$|zzqq`), so
    // that a match may end inside a line too, every such inner match holds one of these strings
    // (those of the automaton without its ways that end at a line end): a line that holds none is
    // read back from its end alone, and one that holds one is run forwards whole (LineFirst). The
    // plan is made only where there are such strings. Empty where every match ends at a line end.
    std::vector<RegexLiteral> innerStrings;
    std::vector<bytesearch::NeedlePlan> innerPlans;
    bytesearch::MultiLiteral innerSet;
    // Where the inner matches hold no string (`[^;]$|[A-Z][a-z]+`): every line is run forwards by
    // the automaton without the ways that end at a line end (innerForward), which dies between
    // inner matches where the whole one stays alive at every byte a line-end match may begin
    // with. A match that ends at a line end and begins before the first inner match holds no inner
    // match from its start on, and such a one holds at most lineEndReach characters (2 for
    // `[A-Z][a-z]+` before a newline): the line end is looked for only that far from the first
    // inner match, and read back from. Where there is no such bound (`[a-z]+[0-9]`), or it is
    // over kLineEndLook, the line end is looked for over that many characters: a longer line is the
    // forward mode's, and so are the searches that follow for a while. (The streamed steps keep
    // the forward mode's.)
    bool innerRun = false;
    static constexpr uint64_t kLineEndLook = 256;
    uint64_t lineEndReach = 0;
    Backoff lineForwardRuns;
    // The runs forwards read a byte for fewer instructions than the engine's automaton, but each
    // byte's look waits on the last one's: where the matches stand farther apart than kLinesFar
    // bytes they take more time, and the engine's set-up for each call, which they save where
    // matches stand close, no longer counts. After kLinesTurn searches in a row whose match (or
    // whose text's end, with none) stands that far from their start, the engine takes the searches
    // (linesAside; the forward mode's own run, which hands over within a few dozen bytes, would not
    // find such a match); after as many in a row there that stand closer, the lines run forwards
    // again. Both ways cost about the same around kLinesFar, so a text whose density changes there
    // pays no more either way. (linesSearches: the searches that ran forwards, for tests.)
    static constexpr uint64_t kLinesFar = 768;
    static constexpr uint32_t kLinesTurn = 4;
    bool linesAside = false;
    uint32_t linesInARow = 0;
    uint64_t linesSearches = 0;
    void LinesDensity(uint64_t distance) {
        const bool far = distance > kLinesFar;
        linesInARow = far != linesAside ? linesInARow + 1 : 0;
        if (linesInARow >= kLinesTurn) {
            linesAside = !linesAside;
            linesInARow = 0;
        }
    }
    std::unique_ptr<detail::regex::AreSetDfa> innerForward;
    // Its steps by set and byte, a row of 256 for each set: (the row of the set after the byte, a
    // match begun behind it added) * 4, + 2 where every run died on the byte, + 1 where an inner
    // match ends in front of it; -1 not yet made, kRowNewline at a newline. Made as the text asks,
    // for the first kMostInnerRows sets (past them the forward mode takes the search).
    std::vector<int32_t> innerRows;
    uint64_t innerEpoch = 0;
    // The row after a newline (-1: not made in this epoch of the rows), asked at every line.
    int32_t lineRow = -1;
    uint64_t lineRowEpoch = 0;
    // The bytes behind which a newline may end a line-end match: the lines that end with another
    // (`;` for `[^;]$`) are not read back from. (By byte, made only where the lines run forwards.)
    std::vector<uint8_t> readBackAfter;
    static constexpr int32_t kRowNewline = -2, kRowFull = -3;
    static constexpr int32_t kMostInnerRows = 1024;
    // The row of a set (-1 past kMostInnerRows), and the step from a row on a byte.
    int32_t RowOf(int32_t set);
    int32_t InnerRow(int32_t row, unsigned char byte);
    // That bound, or npos where a line-end match with no inner match from its start may be as long
    // as a line; `nl` the newline's colour.
    uint64_t LineEndReach(detail::regex::AreColor nl) const;
    // The lines run forwards (kHandOver: the forward mode decides).
    [[gnu::noinline]] int LinesForward(const char* t, uint64_t n, detail::regex::AreColor left,
                                       detail::regex::AreColor eos, AreMatch& match);
    // The first start in [a, b) of a whole occurrence of an inner string, or npos.
    uint64_t InnerIn(const char* t, uint64_t a, uint64_t b);
    bool PlanLineEnds();
    // The first match inside the line t[ls, le) (le: its newline, or n), run forwards over it: the
    // earliest end of a match begun in it, then the first beginning that has one; `left` is the
    // colour in front of position 0, eos the context colour at n.
    bool LineFirst(const char* t, uint64_t n, uint64_t ls, uint64_t le, detail::regex::AreColor left,
                   detail::regex::AreColor eos, AreMatch& match);
    // A run forwards from a beginning inside a line stays alive to the line's end where a branch
    // holds `.*` (`.*[a-z]{2}$|;`), so that a long line with many inner matches, searched one match
    // after another, would be read to its end again for each beginning tried. Once the runs of a
    // line have read as much as it holds, the end the engine prefers from b is found in two parts:
    // whether a match from b ends at the line's end (read once for the whole line, backwards from
    // its end), and the ends inside the line, which only the inner ways reach: the automaton cut
    // down to the states that lead into the exit through them dies where no inner match can go on.
    // What that needs, and what the searches learnt of the line they stand in (kept for the
    // searches of the rest of the same text), is made and freed in regex_scan_line_ends.cpp alone.
    struct InnerLineParts;
    struct InnerLinePartsFree {
        void operator()(InnerLineParts* p) const;
    };
    std::unique_ptr<InnerLineParts, InnerLinePartsFree> innerParts;
    // The end the engine prefers of a match from b inside the line t[ls, le) the parts hold, by the
    // two parts.
    uint64_t EndByParts(const char* t, uint64_t n, uint64_t ls, uint64_t le, uint64_t b,
                        detail::regex::AreColor left, detail::regex::AreColor eos, uint64_t& work);
    // Such a pattern's first match in t[0, n) that ends at a newline, or (unless `open`: the text
    // goes on behind n) at n with context colour eos; `left` the colour in front of position 0. With
    // `open`, lastLine is where the line that n cuts begins (ARE_NO_MATCH only).
    int AtLineEnds(const char* t, uint64_t n, detail::regex::AreColor left, detail::regex::AreColor eos,
                   bool open, AreMatch& match, uint64_t& lastLine);
    // Whether t[.., e) holds a match that ends at the line end e, read back from `set`; the earliest
    // into match.
    bool BackFromLineEnd(const char* t, uint64_t e, int32_t set, detail::regex::AreColor left,
                         AreMatch& match);
    // AtLineEnds with inner strings, where a match may also end inside a line that holds one: it is
    // run forwards whole. kHandOver where, with `open`, the line n cuts holds one (a match inside it
    // may have ended, or may yet begin in front of it: the engine's step decides). (Apart, so that
    // the loop without them is as it was.)
    // Kept: a search's of a whole text, which keeps what it learns of a line for the searches of
    // its rest (innerParts), not a step's.
    template <bool Kept>
    [[gnu::noinline]] int AtInnerLineEnds(const char* t, uint64_t n, detail::regex::AreColor left,
                                          detail::regex::AreColor eos, bool open, AreMatch& match,
                                          uint64_t& lastLine);
    // SearchFirst and SearchStep for such a pattern (the step: kHandOver as AtInnerLineEnds gives it).
    int LineEndSearch(const char* t, uint64_t n, int64_t before, bool notEol, AreMatch& match);
    // `Rest`: SearchRest's search, which may take up what the last search learnt of its line.
    template <bool Rest>
    int InnerLineEndSearch(const char* t, uint64_t n, int64_t before, bool notEol, AreMatch& match);
    int LineEndStep(const char* t, uint64_t n, int64_t before, bool more, AreMatch& match,
                    uint64_t& liveFrom);

    // SearchStep's way, picked once: the engine's steps (kWhole, kLines), the around mode's or the
    // forward mode's own, EndStep where endsAtEnd, or LineEndStep where endsAtLines.
    enum StepWay : uint8_t { kEngineSteps, kAroundSteps, kForwardSteps, kEndSteps, kLineEndSteps };
    StepWay stepWay = kEngineSteps;
    // kForward: SearchFirst's search is the start strings', the start run's, EndSearch or
    // LineEndSearch (one test on the way to the forward run's, which costs less than one for each).
    bool ownFirst = false;
    // The backward automaton's set of the states that reach the exit on each end colour (and, at
    // kLineFinal, on a newline), good while its epoch stays finalEpoch.
    static constexpr int kLineFinal = 2;
    int32_t finalSet[3] = {};
    uint64_t finalEpoch[3] = {~uint64_t(0), ~uint64_t(0), ~uint64_t(0)};
    int32_t FinalFor(int k, detail::regex::AreColor co) {
        if (finalEpoch[k] != backward->Epoch()) {
            finalSet[k] = backward->Final(co);
            // (Final may begin the table again: the set is of the epoch after it.)
            finalEpoch[k] = backward->Epoch();
        }
        return finalSet[k];
    }
};

// A search's answer when its work bound is passed (no engine result uses it).
inline constexpr int kHandOver = -1000;
inline constexpr int kUndecided = -1001;

inline int RegexScanner::Impl::ForwardFirst(const RegexHandle& handle, const char* t, uint64_t n,
                                            int64_t before, bool notEol, AreMatch& match) {
    if (forwardRuns.Skip()) return Engine(handle, t, n, before, notEol, match);
    match = AreMatch{-1, -1};
    const int r = Forward(t, n, LeftOf(before), compactNfa->eos[notEol ? 0 : 1], match);
    if (r != kHandOver) {
        forwardRuns.Hit();
        return r;
    }
    forwardRuns.Miss();
    return Engine(handle, t, n, before, notEol, match);
}

// Inlined: it is the inner loop of both searches.
template <class Dfa>
[[gnu::always_inline]] inline uint64_t EndFromIn(Dfa& fwd, const AreColor* colorOf, bool shorter,
                                                 const char* t, uint64_t n, uint64_t b, AreColor left,
                                                 bool open, AreColor eos, bool& running, uint64_t& work) {
    uint64_t end = npos;
    int32_t set = fwd.Begin(Dfa::kDead, left);
    for (uint64_t j = b;; ++j) {
        if (j == n) {
            if (open)
                running = set != Dfa::kDead;
            else if (fwd.Accepts(set, eos))
                end = j;
            return end;
        }
        const AreColor co = colorOf[static_cast<unsigned char>(t[j])];
        if (fwd.Accepts(set, co)) {
            end = j;
            if (shorter) return end;
        }
        set = fwd.Step(set, co);
        if (set == Dfa::kDead) return end;
        ++work;
    }
}

[[gnu::always_inline]] inline uint64_t RegexScanner::Impl::EndFrom(const char* t, uint64_t n, uint64_t b,
                                                                   AreColor left, bool open, AreColor eos,
                                                                   bool& running, uint64_t& work) {
    return EndFromIn(*forward, colorOf, shorter, t, n, b, left, open, eos, running, work);
}

} // namespace Zorv
