// What a compiled program says about line ends (regex/regex_scan.h).
#include "regex/regex_scan.h"

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "regex/are_class_run.h"
#include "regex/are_exec.h"
#include "regex/are_required.h"
#include "regex/are_reverse.h"
#include "regex/are_state.h"
#include "regex/regex_search.h"
#include "regex/regex_stream.h"
#include "string/byte_search.h"

namespace Zorv {
namespace {

using detail::regex::AreCompactArc;
using detail::regex::AreCompactNfa;
using detail::regex::AreProgram;

// Targets of the arcs of one colour leaving state s (arcs are sorted by colour, then target).
std::vector<int32_t> Targets(const AreCompactNfa& c, int32_t s, detail::regex::AreColor co) {
    std::vector<int32_t> out;
    for (const AreCompactArc* a = c.states[s] + 1; a->co != detail::regex::ARE_COLORLESS; ++a)
        if (a->co == co) out.push_back(a->to);
    return out;
}

// The automaton's arcs that the match itself takes (not the left context read from the entry state,
// nor the right context read into the exit state) never read colour `co`, no arc is a lookahead
// constraint, and the left context `co` leads where the context of a search start would.
bool Separable(const AreCompactNfa& c, detail::regex::AreColor co, detail::regex::AreColor startColor) {
    if (c.nstates == 0) return false;
    for (int32_t s = 0; s < c.nstates; ++s)
        for (const AreCompactArc* a = c.states[s] + 1; a->co != detail::regex::ARE_COLORLESS; ++a) {
            if (a->co >= c.ncolors) return false;
            if (s != c.entry && a->co == co && a->to != c.exit) return false;
        }
    return Targets(c, c.entry, co) == Targets(c, c.entry, startColor);
}

template <class T> bool ProgramSeparable(const AreRegex& re, bool modeOn, uint32_t lineEnd) {
    const auto* prog = static_cast<const AreProgram<T>*>(re.program);
    if (!prog || !prog->tree || prog->lookaheadCount > 1 || (prog->info & ARE_INFO_LOOKAHEAD)) return false;
    const detail::regex::AreColor co = prog->cmap.ColorOf(T::ColorIndex(static_cast<int32_t>(lineEnd)));
    // A search that starts just behind lineEnd sees a line start only behind a newline under the
    // newline mode (the front end's rule), else the text's start with not-BOL set.
    const int bos = modeOn && lineEnd == '\n' ? 1 : 0;
    return Separable(prog->tree->compactNfa, co, prog->tree->compactNfa.bos[bos]) &&
           Separable(prog->search, co, prog->search.bos[bos]);
}

// Whether every path from the entry to the exit passes through state v.
bool Dominates(const AreCompactNfa& c, int32_t v) {
    std::vector<char> seen(static_cast<size_t>(c.nstates), 0);
    std::vector<int32_t> todo{c.entry};
    seen[c.entry] = 1;
    while (!todo.empty()) {
        const int32_t s = todo.back();
        todo.pop_back();
        for (const AreCompactArc* a = c.states[s] + 1; a->co != detail::regex::ARE_COLORLESS; ++a) {
            if (a->to == c.exit) return false;
            if (a->to == v || seen[a->to]) continue;
            seen[a->to] = 1;
            todo.push_back(a->to);
        }
    }
    return true;
}

} // namespace

RegexLiteral RegexRequiredLiteral(const RegexHandle& handle, const unsigned char* fold) {
    RegexLiteral best;
    if (!handle) return best;
    const AreRegex& re = handle.Get()->regex;
    if (re.magic != kAreMagic || re.charSize != 1) return best;
    const auto* prog = static_cast<const AreProgram<detail::regex::AreNarrow>*>(re.program);
    if (!prog || !prog->tree) return best;
    const AreCompactNfa& c = prog->tree->compactNfa;
    // Keeps the analysis cheap next to the compile itself.
    if (c.nstates == 0 || c.nstates > 2000) return best;
    // The bytes of each colour.
    std::vector<std::vector<unsigned char>> bytes(static_cast<size_t>(c.ncolors));
    for (int b = 0; b < 256; ++b) {
        const detail::regex::AreColor co = prog->cmap.ColorOf(static_cast<uint32_t>(b));
        if (co >= 0 && co < c.ncolors) bytes[co].push_back(static_cast<unsigned char>(b));
    }
    // A state is forced when it is passed by every match and every way out of it takes one byte (or
    // one class of bytes that fold alike): that byte then stands in every match, followed by what its
    // next state forces when all ways lead to the same one.
    const int32_t none = -1, kSeveral = -2;
    std::vector<int32_t> next(static_cast<size_t>(c.nstates), none);
    std::vector<int> exact(static_cast<size_t>(c.nstates), -1), key(static_cast<size_t>(c.nstates), -1);
    std::vector<char> classed(static_cast<size_t>(c.nstates), 0);
    for (int32_t s = 0; s < c.nstates; ++s) {
        if (s == c.entry || s == c.exit) continue;
        int32_t to = none;
        int k = -1;
        size_t count = 0;
        bool ok = true;
        char seenByte[256] = {};
        for (const AreCompactArc* a = c.states[s] + 1; ok && a->co != detail::regex::ARE_COLORLESS; ++a) {
            if (a->co >= c.ncolors || a->to == c.exit || bytes[a->co].empty()) {
                ok = false;
                break;
            }
            // Several next states: the byte is forced, what follows it is not.
            to = to == none || to == a->to ? a->to : kSeveral;
            for (unsigned char b : bytes[a->co]) {
                const int f = fold ? fold[b] : b;
                if (k == -1) {
                    k = f;
                    exact[s] = b;
                }
                if (f != k) ok = false;
                // Arcs to several next states may carry the same byte: count each byte once.
                if (!seenByte[b]) {
                    seenByte[b] = 1;
                    ++count;
                }
            }
        }
        if (!ok || to == none || (count > 1 && !fold) || !Dominates(c, s)) {
            exact[s] = -1;
            continue;
        }
        next[s] = to == kSeveral ? none : to;
        key[s] = k;
        classed[s] = count > 1;
    }
    for (int32_t s = 0; s < c.nstates; ++s) {
        std::string exactRun, keyRun;
        bool folded = false;
        for (int32_t v = s, steps = 0; v != none && key[v] >= 0 && steps < c.nstates; v = next[v], ++steps) {
            exactRun += static_cast<char>(exact[v]);
            keyRun += static_cast<char>(key[v]);
            folded = folded || classed[v];
        }
        if (exactRun.size() > best.bytes.size()) {
            best.bytes = folded ? keyRun : exactRun;
            best.folded = folded;
        }
    }
    return best;
}

bool RegexSplitsAtLineEnds(const RegexHandle& handle, uint32_t lineEnd) {
    if (!handle) return false;
    const AreRegex& re = handle.Get()->regex;
    if (re.magic != kAreMagic) return false;
    if (re.charSize == 1)
        return lineEnd < 256 && ProgramSeparable<detail::regex::AreNarrow>(re, handle.NewlineMode(), lineEnd);
    if (re.charSize == 4) return ProgramSeparable<detail::regex::AreWide>(re, handle.NewlineMode(), lineEnd);
    return false;
}

// ---- RegexScanner ----

namespace {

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

} // namespace

struct RegexScanner::Impl {
    Mode mode = Mode::kWhole;
    std::vector<RegexLiteral> required;
    std::vector<bytesearch::NeedlePlan> plans;
    // In place of the strings, where no string is worth looking for: a run of byte classes every
    // match holds, and its sets' bytes for RequiredClasses. It stands in `required` as a string of
    // its length (not a string to look for), so that the bookkeeping of occurrences serves both.
    detail::regex::AreClassRun classRun;
    std::vector<std::string> classBytes;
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
    bool shorter = false;
    std::unique_ptr<detail::regex::AreSetDfa> forward, backward;
    // Every match is an occurrence of one of the strings looked for and every occurrence a match,
    // whatever stands around it: the first occurrence is the match, and the automata need not run.
    bool occurrenceIsMatch = false;
    bool OccurrencesAreMatches();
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
    // The first occurrence from `from` on, found with byte searches.
    bool FarOccurrence(const char* t, uint64_t n, uint64_t from, AreMatch& match) {
        if (required.size() == 1) {
            // One string: a byte search to the end stops at the first occurrence.
            const std::string& b = required[0].bytes;
            if (b.size() > n - from) return false;
            const uint64_t at =
                required[0].folded
                    ? bytesearch::FindBytesFolded(t + from, n - from,
                                                  reinterpret_cast<const unsigned char*>(b.data()), b.size(),
                                                  fold, plans[0])
                    : bytesearch::FindBytes(t + from, n - from, b.data(), b.size(), plans[0]);
            examined += at == npos ? n - from : at + b.size();
            if (at == npos) return false;
            match = AreMatch{int64_t(from + at), int64_t(from + at + b.size())};
            return true;
        }
        size_t which = 0;
        const uint64_t q = lookAhead ? FindRequired<true>(t, n, from, npos, &which)
                                     : FindRequired<false>(t, n, from, npos, &which);
        if (q == npos) return false;
        match = AreMatch{int64_t(q), int64_t(q + required[which].bytes.size())};
        return true;
    }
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
    bool RunsAreMatches();
    bool FirstRun(const char* t, uint64_t n, bool notEol, AreMatch& match) {
        const auto* u = reinterpret_cast<const unsigned char*>(t);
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
    // kWhole: what the engine learnt of the last text's lookahead constraints, for SearchRest (and
    // the work the engine spent on the texts searched whole).
    detail::regex::AreKeptLookahead kept;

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
};

namespace {

using detail::regex::AreColor;
using detail::regex::AreSetDfa;

// Whether the automaton is one the set DFAs read as the engine's DFA does: no lookahead arcs, the
// context colours among its colours, no arc into the entry or out of the exit, none from the entry
// straight to the exit.
bool PlainAutomaton(const AreCompactNfa& c) {
    if (c.nstates <= 0 || c.entry == c.exit) return false;
    for (AreColor co : {c.bos[0], c.bos[1], c.eos[0], c.eos[1]})
        if (co < 0 || co >= c.ncolors) return false;
    for (int32_t s = 0; s < c.nstates; ++s)
        for (const AreCompactArc* a = c.states[s] + 1; a->co != detail::regex::ARE_COLORLESS; ++a) {
            if (a->co < 0 || a->co >= c.ncolors || a->to == c.entry || s == c.exit) return false;
            if (s == c.entry && a->to == c.exit) return false;
        }
    return true;
}

} // namespace

// Bounds of one piece of candidate lines searched at once, and of the gap between two candidates
// that still joins their lines.
constexpr uint64_t kLinePiece = 64 * 1024;
constexpr uint64_t kLineGap = 512;
// How far the line mode looks for the end of a candidate's line.
constexpr uint64_t kLongLine = 4096;
// Around's answer when its work bound is passed (no engine result uses it).
constexpr int kHandOver = -1000;
constexpr int kUndecided = -1001;
// Steps a streamed search's run backwards from a window's end may take to narrow the engine's live
// start.
constexpr uint64_t kNarrowSteps = 65536;
// How far the forward run looks for a match's end before it hands the text to the engine: about
// as far as the engine's vector skip passes over in what one of its calls costs.
constexpr uint64_t kForwardReach = 64;
// A run of classes that turns up more often than once in kRunGap characters on average (past the
// first kDenseRuns) hands the text to the engine: around each one the automata cost more than the
// engine's pass over those characters.
constexpr uint64_t kDenseRuns = 32;
constexpr uint64_t kRunGap = 32;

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

// Inlined: it is the inner loop of both searches.
[[gnu::always_inline]] inline uint64_t RegexScanner::Impl::EndFrom(const char* t, uint64_t n, uint64_t b,
                                                                   AreColor left, bool open, AreColor eos,
                                                                   bool& running, uint64_t& work) {
    AreSetDfa& fwd = *forward;
    uint64_t end = npos;
    int32_t set = fwd.Begin(AreSetDfa::kDead, left);
    for (uint64_t j = b;; ++j) {
        if (j == n) {
            if (open)
                running = set != AreSetDfa::kDead;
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
        if (set == AreSetDfa::kDead) return end;
        ++work;
    }
}

int RegexScanner::Impl::Forward(const char* t, uint64_t n, AreColor left, AreColor eos, AreMatch& match) {
    auto colorAt = [&](uint64_t i) { return colorOf[static_cast<unsigned char>(t[i])]; };
    auto leftOf = [&](uint64_t i) { return i > 0 ? colorAt(i - 1) : left; };
    AreSetDfa& fwd = *forward;
    const uint64_t reach = n < kForwardReach ? n : kForwardReach;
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
    const uint64_t budget = 4 * reach + 4096;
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
    return true;
}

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
    auto spent = [&](uint64_t q) { return work > 4 * q + 4096; };
    struct Count {
        uint64_t& total;
        const uint64_t& work;
        ~Count() { total += work; }
    } count{examined, work};

    // No match begins before `lowest`, not even one that more input could complete: each occurrence
    // passed over has shown that none begins at or before it (one that ends before the occurrence
    // holds an earlier one).
    const bool byClasses = !classRun.Empty();
    uint64_t runs = 0;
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
        // up to q; the beginning of any match that reaches q is among them.
        begins.clear();
        int32_t set = bwd.Full();
        for (uint64_t i = q;; --i, ++work) {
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
    }
}

int RegexScanner::Impl::Lines(const RegexHandle& handle, const char* t, uint64_t n, int64_t before,
                              bool notEol, AreMatch& match) {
    // No match holds a newline, and one that begins behind a newline is the one a search begun
    // further back finds there: only the lines that hold a string are searched. Candidate lines
    // close together are searched in one piece, a search's own cost outweighing the few lines
    // between them; a piece reaches no further than the text this search has passed, so a match
    // early in it has not paid for looking far beyond.
    // A line that goes on far beyond p is not looked through to its end (which a search called
    // for each of its matches would do again and again): the piece is the rest of the text.
    // What an earlier look found free of newlines is not looked at again; were the text not the
    // one looked at then, a piece would only hold more lines than it needs.
    auto lineEnd = [&](uint64_t p) {
        if (p >= n) return n;
        const auto at = reinterpret_cast<uintptr_t>(t + p);
        const bool known = clearFrom <= at && at < clearTo && clearTo <= reinterpret_cast<uintptr_t>(t + n);
        const uint64_t a = known ? uint64_t(clearTo - reinterpret_cast<uintptr_t>(t)) : p;
        if (a - p >= kLongLine) return n;
        const uint64_t look = n - a < p + kLongLine - a ? n - a : p + kLongLine - a;
        const void* nl = std::memchr(t + a, '\n', look);
        if (nl) {
            const uint64_t e = uint64_t(static_cast<const char*>(nl) - t) + 1;
            examined += e - a;
            return e;
        }
        examined += look;
        if (!known) clearFrom = at;
        clearTo = reinterpret_cast<uintptr_t>(t + a + look);
        return n;
    };
    for (uint64_t pos = 0;;) {
        uint64_t ls = pos, le;
        if (engineLines) {
            // The engine looks for its literal itself and joins the lines of occurrences that
            // stand close as a sample of the text says a run pays: it is handed whole lines from
            // here, a few at first.
            constexpr uint64_t kFirstPiece = 32;
            const uint64_t reach = pos > kFirstPiece ? pos : kFirstPiece;
            le = lineEnd(reach < n - pos ? pos + reach : n);
        } else {
            const uint64_t q = FindRequired(t, n, pos);
            if (q == npos) return ARE_NO_MATCH;
            const void* nl = q > pos ? memrchr(t + pos, '\n', q - pos) : nullptr;
            if (nl) ls = uint64_t(static_cast<const char*>(nl) - t) + 1;
            examined += q - ls;
            le = lineEnd(q);
            const uint64_t cap = ls < kLinePiece ? ls : kLinePiece;
            for (uint64_t nq;
                 le < n && le - ls < cap && (nq = FindRequired(t, n, le, le + kLineGap)) != npos;)
                le = lineEnd(nq);
        }
        // The piece takes the first character of the next line too, so that the automata read
        // on past the newline as they would inside the text (a scan that reaches the piece's end
        // alive asks for its end context afresh); a match that begins there is the next piece's.
        const uint64_t pe = le < n ? le + 1 : n;
        const int64_t lineBefore = ls > 0 ? int64_t(static_cast<unsigned char>(t[ls - 1])) : before;
        int r = RegexSearchFirst(handle, t + ls, pe - ls, lineBefore, pe < n || notEol, match);
        if (r == ARE_OK && ls + uint64_t(match.start) >= le && le < n) r = ARE_NO_MATCH;
        // The rest of the text, handed over, is the engine's search, which stops at its match.
        examined += pe == n && r == ARE_OK ? uint64_t(match.end) : pe - ls;
        if (r == ARE_OK) {
            match.start += int64_t(ls);
            match.end += int64_t(ls);
        }
        if (r != ARE_NO_MATCH || le == n) return r;
        pos = le;
    }
}

RegexScanner::RegexScanner(const RegexHandle& handle) : m_handle(handle), m_impl(std::make_unique<Impl>()) {
    if (!handle) return;
    const AreRegex& re = handle.Get()->regex;
    if (re.magic != kAreMagic || re.charSize != 1) return;
    const auto* prog = static_cast<const AreProgram<detail::regex::AreNarrow>*>(re.program);
    if (!prog || !prog->tree || (prog->info & ARE_INFO_IMPOSSIBLE)) return;
    if ((prog->info & ARE_INFO_LOOKAHEAD) || prog->lookaheadCount > 1) return;
    const AreCompactNfa& c = prog->tree->compactNfa;
    Impl& m = *m_impl;
    // Candidates are checked by the set DFAs, which know nothing of back references, or else by
    // the line's own search. The DFAs come first even where lines may be searched apart: they take
    // up the scan where a match ends, where the line's search would cost an engine call per match
    // and look for the end of a long line again for each one.
    const bool around = !(prog->info & ARE_INFO_BACKREF) && PlainAutomaton(c);
    const bool lines = RegexSplitsAtLineEnds(handle, '\n');
    if (!around && !lines) return;
    m.fold = bytesearch::MakeTolowerTable();
    const std::vector<detail::regex::AreRequiredString> found =
        detail::regex::AreFindRequired(c, prog->cmap.block, m.fold.map);
    auto automata = [&] {
        m.compactNfa = &c;
        m.colorOf = prog->cmap.block;
        m.shorter = (prog->tree->flags & detail::regex::ARE_NODE_PREFER_SHORT) != 0;
        m.forward = std::make_unique<AreSetDfa>(c, false);
    };
    if (found.empty()) {
        // No string: a rare run of byte classes is looked for in their place.
        m.classRun = detail::regex::AreClassRun(detail::regex::AreFindClassRun(c, prog->cmap.block));
        if (m.classRun.Empty()) {
            // Nothing to look for: the forward automaton searches where matches stand close (not for
            // patterns that match the empty string, which every position holds).
            if (around && !(prog->info & ARE_INFO_EMPTY_MATCH)) {
                m.mode = Mode::kForward;
                automata();
                if (c.ncolors <= 256)
                    m.diesAtOnce.assign(static_cast<size_t>(c.ncolors) * size_t(c.ncolors), -1);
                m.runsAreMatches = m.RunsAreMatches();
            }
            return;
        }
        for (const detail::regex::AreByteSet& set : m.classRun.Sets()) {
            std::string b;
            for (int x = 0; x < 256; ++x)
                if (set[static_cast<size_t>(x)]) b += static_cast<char>(x);
            m.classBytes.push_back(std::move(b));
        }
        m.required.push_back(RegexLiteral{std::string(m.classRun.Length(), '\0'), false});
        m.plans.emplace_back();
    }
    for (const auto& f : found) {
        m.required.push_back(RegexLiteral{f.bytes, f.folded});
        m.plans.push_back(
            bytesearch::PlanNeedle(reinterpret_cast<const unsigned char*>(f.bytes.data()), f.bytes.size()));
    }
    m.next.assign(m.required.size(), npos);
    m.lo.assign(m.required.size(), 0);
    m.hi.assign(m.required.size(), 0);
    for (const auto& f : m.required)
        m.longest = f.bytes.size() > m.longest ? f.bytes.size() : m.longest;
    m.known.assign(m.required.size(), 0);
    m.far.assign(m.required.size(), 0);
    if (lines) {
        m.mode = around ? Mode::kAround : Mode::kLines;
        // A run of classes that turns up too often in a text is as thick in its lines: the engine
        // searches such a text.
        m.linesToo = around && m.classRun.Empty();
        const detail::regex::AreLiteral& lit = prog->literal;
        bool same = found.size() == 1 && !found[0].folded && found[0].bytes.size() == size_t(lit.length);
        for (int32_t i = 0; same && i < lit.length; ++i)
            same =
                lit.count[i] == 1 && lit.bytes[i][0] == static_cast<unsigned char>(found[0].bytes[size_t(i)]);
        m.engineLines = same;
        if (!around) return;
    }
    m.mode = Mode::kAround;
    automata();
    m.backward = std::make_unique<AreSetDfa>(c, true);
    m.liveRun = std::make_unique<AreSetDfa>(c, false);
    // (A run of classes stands in the strings' place with placeholder bytes: it is no string.)
    m.occurrenceIsMatch = m.classRun.Empty() && m.OccurrencesAreMatches();
    m.keepsKnown = m.occurrenceIsMatch && m.required.size() > 1;
    for (const RegexLiteral& r : m.required)
        for (unsigned b = 0; b < 256; ++b)
            if (r.folded ? m.fold.map[b] == static_cast<unsigned char>(r.bytes[0])
                         : b == static_cast<unsigned char>(r.bytes[0]))
                m.starts[b] = true;
#if defined(__SSE2__)
    m.MakeStartsVector();
#endif
}

RegexScanner::~RegexScanner() = default;

namespace {

// RegexSearchFirst with the lookahead marks of the calls over one text kept in `kept`.
template <class T>
int SearchKept(const RegexHandle& handle, const typename T::Char* text, uint64_t length, int64_t before,
               bool notEol, AreMatch& match, detail::regex::AreKeptLookahead& kept) {
    if (!handle) return ARE_NO_MATCH;
    const int32_t flags =
        detail::regex::StepFlags(false, notEol, before >= 0, handle.NewlineMode(), before == '\n');
    match = AreMatch{-1, -1};
    return detail::regex::AreExecT<T>(&handle.Get()->regex, text, length, nullptr, 1, &match, flags, &kept);
}

} // namespace

int RegexScanner::SearchRest(const char* t, uint64_t n, int64_t before, bool notEol, AreMatch& match) {
    Impl& m = *m_impl;
    if (m.mode != Mode::kWhole) {
        m.rest = m.keepsKnown;
        return SearchFirst(t, n, before, notEol, match);
    }
    return SearchKept<detail::regex::AreNarrow>(m_handle, t, n, before, notEol, match, m.kept);
}

int RegexScanner::SearchRest(const wchar_t* t, uint64_t n, int64_t before, bool notEol, AreMatch& match) {
    return SearchKept<detail::regex::AreWide>(m_handle, t, n, before, notEol, match, m_impl->kept);
}

uint64_t RegexScanner::WholeTextWork() const {
    return static_cast<uint64_t>(m_impl->kept.work);
}

RegexScanner::Mode RegexScanner::GetMode() const {
    return m_impl->mode;
}

bool RegexScanner::OccurrenceIsMatch() const {
    return m_impl->occurrenceIsMatch;
}

bool RegexScanner::RunIsMatch() const {
    return m_impl->runsAreMatches;
}

const std::vector<RegexLiteral>& RegexScanner::Required() const {
    static const std::vector<RegexLiteral> kNone;
    return m_impl->classRun.Empty() ? m_impl->required : kNone;
}

const std::vector<std::string>& RegexScanner::RequiredClasses() const {
    return m_impl->classBytes;
}

uint64_t RegexScanner::Examined() const {
    return m_impl->examined;
}

uint64_t RegexScanner::LiveLooks() const {
    return m_impl->liveLooks;
}

int RegexScanner::SearchFirst(const wchar_t* text, uint64_t length, int64_t before, bool notEol,
                              AreMatch& match) {
    m_impl->kept.Clear();
    return SearchRest(text, length, before, notEol, match);
}

int RegexScanner::SearchFirst(const char* t, uint64_t n, int64_t before, bool notEol, AreMatch& match) {
    Impl& m = *m_impl;
    if (m.mode == Mode::kWhole) {
        // The marks this search makes stay for a SearchRest over the rest of its text.
        m.kept.Clear();
        return SearchRest(t, n, before, notEol, match);
    }
    if (m.mode == Mode::kForward) {
        if (m.runsAreMatches) {
            match = AreMatch{-1, -1};
            return m.FirstRun(t, n, notEol, match) ? ARE_OK : ARE_NO_MATCH;
        }
        if (m.forwardRuns.Skip()) return RegexSearchFirst(m_handle, t, n, before, notEol, match);
        const bool notBol = before >= 0 && (!m_handle.NewlineMode() || before != '\n');
        match = AreMatch{-1, -1};
        const int r =
            m.Forward(t, n, m.compactNfa->bos[notBol ? 0 : 1], m.compactNfa->eos[notEol ? 0 : 1], match);
        if (r != kHandOver) {
            m.forwardRuns.Hit();
            return r;
        }
        m.forwardRuns.Miss();
        return RegexSearchFirst(m_handle, t, n, before, notEol, match);
    }
    match = AreMatch{-1, -1};
    if (m.occurrenceIsMatch) {
        if (m.keepsKnown) m.BeginSearch(t, n);
        return m.FirstOccurrence(t, n, match) ? ARE_OK : ARE_NO_MATCH;
    }
    std::fill(m.known.begin(), m.known.end(), 0);
    if (m.mode == Mode::kLines) return m.Lines(m_handle, t, n, before, notEol, match);
    if (m.lineRuns.Skip()) return m.Lines(m_handle, t, n, before, notEol, match);
    if (m.classRuns.Skip()) return RegexSearchFirst(m_handle, t, n, before, notEol, match);

    // The context colours the engine's DFA reads at the text's ends (the line-start rule of
    // RegexSearchFirst).
    const bool notBol = before >= 0 && (!m_handle.NewlineMode() || before != '\n');
    uint64_t live = 0;
    const int r = m.Around(t, n, m.compactNfa->bos[notBol ? 0 : 1], false, m.compactNfa->eos[notEol ? 0 : 1],
                           match, live);
    if (r != kHandOver) {
        m.lineRuns.Hit();
        m.classRuns.Hit();
        return r;
    }
    if (!m.linesToo) {
        if (!m.classRun.Empty()) m.classRuns.Miss();
        return RegexSearchFirst(m_handle, t, n, before, notEol, match);
    }
    m.lineRuns.Miss();
    std::fill(m.known.begin(), m.known.end(), 0);
    match = AreMatch{-1, -1};
    return m.Lines(m_handle, t, n, before, notEol, match);
}

int RegexScanner::SearchStep(const wchar_t* text, uint64_t length, int64_t before, bool resumed, bool more,
                             AreMatch& match, uint64_t& liveFrom) {
    return RegexSearchStep(m_handle, text, length, before, resumed, more, match, liveFrom);
}

int RegexScanner::SearchStep(const char* t, uint64_t n, int64_t before, bool resumed, bool more,
                             AreMatch& match, uint64_t& liveFrom) {
    Impl& m = *m_impl;
    if (m.mode != Mode::kAround)
        return RegexSearchStep(m_handle, t, n, before, resumed, more, match, liveFrom);
    // A step's memory of the strings is its own.
    std::fill(m.known.begin(), m.known.end(), 0);
    m.knownText = nullptr;
    m.lookAhead = false;
    match = AreMatch{-1, -1};
    // A resumed search reads the character in front as any character inside the input; one that
    // starts here takes the line-start rule. Where the input ends it is a real end.
    AreColor left;
    if (resumed && before >= 0) {
        left = m.colorOf[static_cast<unsigned char>(before)];
    } else {
        const bool notBol = !resumed && before >= 0 && (!m_handle.NewlineMode() || before != '\n');
        left = m.compactNfa->bos[notBol ? 0 : 1];
    }
    // The run that finds the live start goes on into the next step only when that step's text
    // begins at the live start this one gives.
    auto carry = [&m, more, &liveFrom](int r) {
        if (r == ARE_NO_MATCH && more && m.liveKnown && liveFrom == m.liveAt)
            m.liveAt = 0;
        else
            m.liveKnown = false;
        return r;
    };
    const bool goesOn = resumed ? !m.aheadAtStart : m.aheadAtStart && before == m.aheadBefore;
    const uint64_t stringsFrom = goesOn && m.stringsAhead <= n ? m.stringsAhead : 0;
    m.stringsAhead = 0;
    if (m.engineSteps == 0) {
        m.stringsFrom = stringsFrom;
        // Where an occurrence is the match it is final: nothing that follows changes it.
        int r = ARE_OK;
        if (m.occurrenceIsMatch && m.FirstOccurrence(t, n, match))
            liveFrom = n;
        else
            r = m.Around(t, n, left, more, m.compactNfa->eos[1], match, liveFrom);
        m.stringsFrom = 0;
        m.aheadBefore = before;
        m.aheadAtStart = !resumed && liveFrom == 0;
        if (r != kHandOver && r != kUndecided) {
            m.engineRuns = 0;
            return carry(r);
        }
        m.engineSteps = uint32_t{1} << (m.engineRuns < 12 ? m.engineRuns++ : 12);
        if (r == kUndecided) {
            m.liveKnown = false;
            return ARE_NO_MATCH;
        }
    } else {
        --m.engineSteps;
    }
    const int r = RegexSearchStep(m_handle, t, n, before, resumed, more, match, liveFrom);
    // No match begins between the engine's live start and where one may have begun that is still
    // in progress at the end: a short run backwards narrows what is held.
    if (r == ARE_NO_MATCH && more) {
        const uint64_t p = m.LiveStart(t, n, left, liveFrom, kNarrowSteps);
        if (p != npos) liveFrom = p;
    }
    return carry(r);
}

} // namespace Zorv
