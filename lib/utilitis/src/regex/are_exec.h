// Matching entry: argument checks, the search DFA that finds where the earliest match ends and from
// where it may begin, the pattern's own DFA run from each possible beginning for the exact match,
// and the dissection that places the capture groups; with back references every candidate is
// verified and rejected ones are retried.
#pragma once

#include "regex/are_copies.h"
#include "regex/are_dissect.h"
#include "regex/are_lead.h"
#include "regex/are_scan_trail.h"
#include "regex/are_track.h"
#include "string/byte_search.h"

namespace Zorv::detail::regex {

// The end of the match that begins at `begin`, the shortest or the longest as the pattern prefers, or
// null; hitEnd tells whether the scan reached the text's end still alive.
template <class T>
const typename T::Char* AreMatchEndFrom(AreMatcher<T>* m, AreDfa<T>* d, const typename T::Char* begin,
                                        bool shorter, int* hitEnd) {
    using Char = typename T::Char;
    return shorter ? AreDfaShortest(m, d, begin, begin, m->stop, static_cast<const Char**>(nullptr), hitEnd)
                   : AreDfaLongest(m, d, begin, m->stop, hitEnd);
}

// The first end (the shortest, or the longest when the pattern prefers it) at which the tree can be
// dissected from begin; null when there is none.
// Following every dissection can cost far more than verifying the candidates one by one (nested
// repetitions around a group); past a bound it is abandoned for the rest of the call and *target is
// left alone.
template <class T>
int AreFirstVerifiable(AreMatcher<T>* m, const typename T::Char* begin, bool shorter,
                       const typename T::Char** target, bool& searchAll) {
    using Char = typename T::Char;
    if (!searchAll) return ARE_NO_MATCH;
    const Char* best = nullptr;
    auto note = [&](const Char* x) {
        if (!best || (shorter ? x < best : x > best)) best = x;
        return int{ARE_NO_MATCH};
    };
    AreClearRetry(m, m->prog->tree);
    m->softLimit = m->work + kAreMatchWorkPerChar * (m->stop - begin) + 100000;
    int r = AreReachAll(m, m->prog->tree, begin, AreThenAt<T>::Of(note));
    m->softLimit = -1;
    if (m->error == kAreGaveUp) {
        m->error = 0;
        searchAll = false;
        return ARE_NO_MATCH;
    }
    if (r == ARE_NO_MATCH) *target = best;
    return r;
}

// The search for a pattern with back references: every candidate (begin, end) that the DFAs accept
// is verified by the retrying dissection; rejected candidates are shortened (or lengthened, for a
// pattern preferring the shortest match) until none is left at that beginning.
template <class T>
int AreFindBackref(AreMatcher<T>* m, AreDfa<T>* s, AreDfa<T>* d, const typename T::Char** coldOut,
                   bool wantGroups) {
    using Char = typename T::Char;
    const AreProgram<T>* prog = m->prog;
    const bool shorter = (prog->tree->flags & ARE_NODE_PREFER_SHORT) != 0;
    const Char* cold = nullptr;
    const Char* close = m->start;
    const Char* minEnd = m->start;
    bool searchAll = true;
    AreScanTrail<T> trail;
    AreLeadFilter<T> lead(m);
    AreTracker<T> track(m);
    for (;;) {
        const Char* open = nullptr;
        close = AreDfaShortest(m, s, close, minEnd, m->stop, &open, static_cast<int*>(nullptr));
        if (m->error) return m->error;
        if (!close) break;
        for (const Char* begin = open; begin <= close; begin++) {
            // Beginnings that cannot hold a match are passed over.
            begin = lead.Next(begin, close);
            if (m->error) return m->error;
            if (begin > close) break;
            const Char* estart = begin;
            const Char* estop = m->stop;
            bool looked = false;
            if (track.Usable()) {
                // The walk of the beginning tells where its match ends, if it has one: only that
                // candidate is verified.
                const Char* target = nullptr;
                const int r = track.Best(begin, shorter, &target);
                if (r != ARE_OK && r != kAreGaveUp) return r;
                if (r == ARE_OK) {
                    if (!target) continue;
                    if (!wantGroups) {
                        // The walk placed and checked every part on its way: the match needs nothing
                        // more unless its groups are asked for.
                        m->slots[0] = AreMatch{begin - m->start, target - m->start};
                        *coldOut = cold;
                        return ARE_OK;
                    }
                    (shorter ? estart : estop) = target;
                }
            }
            for (;;) {
                if (!m->Spend(1)) return m->error;
                int hitEnd = 0;
                const Char* end = estart == begin && estop == m->stop
                                      ? trail.MatchEnd(m, d, begin, shorter, &hitEnd)
                                  : shorter ? AreDfaShortest(m, d, begin, estart, estop,
                                                             static_cast<const Char**>(nullptr), &hitEnd)
                                            : AreDfaLongest(m, d, begin, estop, &hitEnd);
                if (m->error) return m->error;
                if (hitEnd && !cold) cold = begin;
                if (!end) break;
                for (uint64_t i = 1; i < m->nslots; i++)
                    m->slots[i] = AreMatch{-1, -1};
                AreClearRetry(m, prog->tree);
                int r = AreDissectChecked(m, prog->tree, begin, end);
                if (r == ARE_NO_MATCH && !looked) {
                    // The ends the automaton accepts may nearly all fail verification; go straight to
                    // the first one that can pass (in the order of preference), or past this beginning.
                    looked = true;
                    const Char* target = end;
                    r = AreFirstVerifiable(m, begin, shorter, &target, searchAll);
                    if (r != ARE_NO_MATCH) return r;
                    if (!target) {
                        // The scan past the last end is the one that would have met the text's end.
                        if (shorter && !cold) {
                            AreDfaShortest(m, d, begin, m->stop, m->stop, static_cast<const Char**>(nullptr),
                                           &hitEnd);
                            if (m->error) return m->error;
                            if (hitEnd) cold = begin;
                        }
                        break;
                    }
                    if (target != end) {
                        (shorter ? estart : estop) = target;
                        continue;
                    }
                }
                if (r == ARE_NO_MATCH) {
                    // Placements the checked dissection does not try may still verify the candidate.
                    AreClearRetry(m, prog->tree);
                    r = AreDissectAll(m, prog->tree, begin, end, AreThen::Of([] { return int{ARE_OK}; }));
                }
                if (r == ARE_OK) {
                    m->slots[0] = AreMatch{begin - m->start, end - m->start};
                    *coldOut = cold;
                    return ARE_OK;
                }
                if (r != ARE_NO_MATCH) return r;
                // Rejected: look for another end at this beginning, if one can be left.
                if (shorter) {
                    if (end == estop) break;
                    estart = end + 1;
                } else {
                    if (end == begin) break;
                    estop = end - 1;
                }
            }
        }
        // Every beginning up to the earliest end failed: rescan for an end past it.
        if (close >= m->stop) break;
        minEnd = close + 1;
    }
    *coldOut = cold;
    return ARE_NO_MATCH;
}

// Where the earliest match ends, as the search DFA's scan of the whole text finds it, but looking only
// at the lines that hold the program's literal: no match holds a newline, so a match lies in one
// line, and every match holds the literal. Each such line is scanned with the newline before it
// as left context and the one after it as right context, which is what the whole scan sees there.
// Lines whose occurrences stand close together are scanned in one run, which is the whole scan
// itself over them: a restart (finding the line's ends, entering the first set) costs about what
// 60 bytes cost the table, or 1500 bytes passed over by the skip, where the scan starts a line in a
// row most bytes keep, plus some 200 for every byte that stops the skip. A sample of the text tells
// how many do, once the row is described (a first run of a kilobyte describes it).
// A call pays for no more than the text up to its match: its searches for the literal and for a
// line's end look a stretch ahead that doubles, a long line is scanned a stretch at a time (a
// search called for each match of a long line would otherwise look through the rest of the line,
// or of the text, at every call), and a run joins lines over no more than the text the call has
// passed before it (up to kAreJoinedRun): where every line holds the literal and a match, a search
// called for each match would otherwise join and look through 64 KiB of lines to find a match in
// the first. Where matches are rare the runs reach their full length after a few restarts.
inline constexpr size_t kAreJoinedRun = 64 * 1024;
inline constexpr size_t kAreSkipSample = 1024;
inline constexpr size_t kAreTableReach = 60;
inline constexpr size_t kAreFirstReach = 16;
inline constexpr size_t kAreFirstStretch = 256;

// How many of the n characters from p stop the skip of the row the DFA describes.
template <class T> size_t AreSkipStops(const AreDfa<T>* d, const char* p, size_t n) {
    size_t leaving = 0;
    for (size_t i = 0; i < n; i++) {
        const auto b = static_cast<unsigned char>(p[i]);
        leaving += (d->skipLo[b & 15] & d->skipHi[b >> 4]) != 0;
    }
    return leaving;
}

// The largest gap between two lines with occurrences up to which one run over both pays, by a
// sample of n characters of which `leaving` stop the skip.
inline size_t AreJoinReach(size_t n, size_t leaving) {
    const size_t reach = 1500 * n / (n + 200 * leaving + 1);
    return reach > kAreTableReach ? reach : kAreTableReach;
}

template <class T>
const typename T::Char* AreSearchLines(AreMatcher<T>* m, AreDfa<T>* s, const typename T::Char** cold) {
    if constexpr (T::kCharSize != 1) {
        return nullptr;
    } else {
        // A literal of single bytes goes to the vector search of the whole string; one with a choice
        // of two bytes at some place, to the scan for its rarest place.
        const AreLiteral& lit = m->prog->literal;
        char exact[kAreMaxLiteral];
        bool single = true;
        for (int32_t i = 0; i < lit.length; i++) {
            single = single && lit.count[i] == 1;
            exact[i] = static_cast<char>(lit.bytes[i][0]);
        }
        const auto len = static_cast<uint64_t>(lit.length);
        const bytesearch::NeedlePlan plan =
            single ? bytesearch::PlanNeedle(reinterpret_cast<const unsigned char*>(exact), len)
                   : bytesearch::NeedlePlan{};
        // The first occurrence in [at, limit).
        auto find = [&](const char* at, const char* limit) -> const char* {
            if (at >= limit) return nullptr;
            if (!single) {
                AreLiteralScan near(&lit);
                const char* q = near.Find(at, limit);
                m->looked += lit.count[lit.key] * (limit - at); // a search for each byte at the key
                return q;
            }
            const auto n = static_cast<uint64_t>(limit - at);
            const uint64_t k = n < len ? npos : bytesearch::FindBytes(at, n, exact, len, plan);
            m->looked += k == npos ? n : k + len;
            return k == npos ? nullptr : at + k;
        };
        // The first occurrence from at on. The vector search stops at it; the scan for a choice of
        // bytes, which looks for each of them, looks over stretches that double from the text the
        // call has passed, so that a byte that turns up seldom costs no more than the others.
        auto findOn = [&](const char* at) -> const char* {
            if (single) return find(at, m->stop);
            const auto passed = static_cast<size_t>(at - m->start);
            for (size_t reach = passed > kAreFirstReach ? passed : kAreFirstReach;; reach *= 2) {
                const char* limit =
                    static_cast<size_t>(m->stop - at) > reach + len ? at + reach + len : m->stop;
                if (const char* q = find(at, limit)) return q;
                if (limit == m->stop) return nullptr;
                at = limit - len + 1;
            }
        };
        // The newline that ends the line holding p, looked for over `span` characters: where there is
        // none, the end of that stretch (or of the text).
        auto endOf = [&](const char* p, size_t span) {
            const size_t n =
                static_cast<size_t>(m->stop - p) < span ? static_cast<size_t>(m->stop - p) : span;
            const void* nl = n > 0 ? std::memchr(p, '\n', n) : nullptr;
            const char* e = nl ? static_cast<const char*>(nl) : p + n;
            m->looked += e - p;
            return e;
        };
        auto lineEnds = [&](const char* e) { return e == m->stop || *e == '\n'; };
        size_t reach = 0;   // 0: not sampled yet
        size_t sampled = 0; // the characters the reach was sampled on
        size_t stops = 0;   // those of them that stop the skip
        // How far past an occurrence its line's end is looked for; it doubles while a line goes on.
        size_t span = kAreFirstStretch;
        const char* from = m->start;
        for (const char* p; (p = findOn(from)) != nullptr;) {
            const void* nl = p > from ? memrchr(from, '\n', static_cast<size_t>(p - from)) : nullptr;
            const char* lineStart = nl ? static_cast<const char*>(nl) + 1 : from;
            m->looked += p - lineStart;
            // A first run of a kilobyte describes the row a line starts in for the skip.
            const char* lineEnd =
                s->skipVersion == ~uint64_t(0) && m->stop - p > static_cast<ptrdiff_t>(kAreSkipSample)
                    ? endOf(p + kAreSkipSample, span)
                    : endOf(p, span);
            // The lines of the occurrences that follow within reach join the run, as long as the run
            // has not grown past the text passed before it; the searches for them look no further
            // than that, so a match found in the run has not paid for it.
            const auto passed = static_cast<size_t>(lineStart - m->start);
            const size_t cap = passed < kAreJoinedRun ? passed : kAreJoinedRun;
            if (lineEnd < m->stop && *lineEnd == '\n' && static_cast<size_t>(lineEnd - lineStart) < cap) {
                // One scan for a choice of bytes serves the whole run: each byte is looked for once
                // up to where the run's last search stops, not again for every line that joins.
                const char* runLimit =
                    static_cast<size_t>(m->stop - lineStart) > cap + len ? lineStart + cap + len : m->stop;
                AreLiteralScan near(&lit);
                const char* const firstEnd = lineEnd;
                const char* lookedTo = lineEnd; // how far the scan for a choice of bytes looked
                // The sample that sets the reach grows with the runs, up to a kilobyte for the call:
                // it is no longer than the run may grow.
                const size_t sampleTo = cap < kAreSkipSample ? cap : kAreSkipSample;
                size_t ahead = (reach ? reach : kAreTableReach) + len;
                do {
                    if (sampled < sampleTo && s->skipVersion != ~uint64_t(0)) {
                        if (s->skipRow == kAreNoSet) {
                            reach = kAreTableReach;
                            sampled = kAreSkipSample;
                        } else {
                            const auto left = static_cast<size_t>(m->stop - lineEnd);
                            const size_t n = sampleTo - sampled < left ? sampleTo - sampled : left;
                            stops += AreSkipStops(s, lineEnd, n);
                            sampled += n;
                            reach = AreJoinReach(sampled, stops);
                        }
                        ahead = reach + len;
                    }
                    const char* limit =
                        static_cast<size_t>(runLimit - lineEnd) > ahead ? lineEnd + ahead : runLimit;
                    const char* q;
                    if (single) {
                        q = find(lineEnd, limit);
                    } else {
                        q = near.Find(lineEnd, limit);
                        lookedTo = limit > lookedTo ? limit : lookedTo;
                    }
                    if (!q) break;
                    lineEnd = endOf(q, span);
                } while (lineEnd < m->stop && *lineEnd == '\n' &&
                         static_cast<size_t>(lineEnd - lineStart) < cap);
                if (!single) m->looked += lit.count[lit.key] * (lookedTo - firstEnd);
            }
            const char* stood = nullptr;
            const char* close =
                AreDfaShortest(m, s, lineStart, lineStart, lineEnd, &stood, static_cast<int*>(nullptr));
            if (close) *cold = stood;
            if (close || m->error || lineEnd == m->stop) return close;
            if (lineEnds(lineEnd)) {
                from = lineEnd + 1;
                continue;
            }
            // A stretch of a long line without a match ending in it: the scan goes on from where it
            // last stood with nothing of a match begun (its character in front as left context, as
            // the whole scan reads it), over a stretch twice as long; where nothing was left alive,
            // from the stretch's end.
            span *= 2;
            from = stood ? stood : lineEnd;
        }
        return nullptr;
    }
}

// Whether the marks kept for an earlier call serve a call over text[0, length): the same program,
// the same end and end context, and a text that starts later (the caller vouches that it did not
// change; a character it hands in front of the text is the one there). Otherwise they are dropped and
// this call's marks are kept in their place. Programs with constraints nested in constraints keep
// none (a nested one read at a call's start sees the begin colour there).
template <class T>
bool AreKeepMarks(AreKeptLookahead* kept, const AreProgram<T>* prog, const typename T::Char* text,
                  uint64_t length, int32_t eflags, int64_t leftChar) {
    const bool notEol = (eflags & ARE_NOT_EOL) != 0;
    if (kept->prog == prog && kept->stop == text + length && kept->notEol == notEol &&
        static_cast<const typename T::Char*>(kept->origin) < text && kept->marks &&
        (leftChar < 0 || int64_t{T::TextIndex(text[-1])} == leftChar)) {
        for (int32_t k = 1; k < prog->lookaheadCount; ++k)
            for (int64_t& at : kept->marks[static_cast<size_t>(k)].seenAt)
                at = -1;
        return true;
    }
    kept->Clear();
    for (int32_t k = 1; k < prog->lookaheadCount; ++k)
        if (prog->lookaheads[k].compactNfa.flags & ARE_COMPACT_HAS_LOOKAHEAD) return false;
    kept->prog = prog;
    kept->origin = text;
    kept->stop = text + length;
    kept->notEol = notEol;
    return true;
}

template <class T> void AreKeptDfaRelease(void* dfa, bool toCache) {
    if (toCache) {
        AreDfaFree(static_cast<AreDfa<T>*>(dfa));
    } else {
        AreDfaDestroy(static_cast<AreDfa<T>*>(dfa));
    }
}

// The DFA over compactNfa for a call handed `kept`: the one the last call held there when it is
// the one the thread's cache would give (this instance, program and generation, automaton and
// capacity), else the cache's.
template <class T>
AreDfa<T>* AreKeptDfaTake(AreMatcher<T>* m, AreKeptLookahead* kept, int which,
                          const AreCompactNfa* compactNfa) {
    if (kept && kept->dfas[which] && kept->release == &AreKeptDfaRelease<T>) {
        auto* d = static_cast<AreDfa<T>*>(kept->dfas[which]);
        if (d->compactNfa == compactNfa && d->prog == m->prog && d->generation == m->prog->generation &&
            d->capacity == AreDfaCapacity(m, compactNfa)) {
            kept->dfas[which] = nullptr;
            return d;
        }
    }
    return AreDfaCreate(m, compactNfa);
}

// Hands the DFA back: to `kept` for the next call (what it held before goes to the cache), else to
// the thread's cache.
template <class T> void AreKeptDfaPut(AreKeptLookahead* kept, int which, AreDfa<T>* d) {
    if (!kept || !d) {
        AreDfaFree(d);
        return;
    }
    if (kept->release != &AreKeptDfaRelease<T>) {
        // Those of the other instance go.
        for (void*& other : kept->dfas)
            if (other) {
                kept->release(other, true);
                other = nullptr;
            }
        kept->release = &AreKeptDfaRelease<T>;
    }
    if (kept->dfas[which]) AreDfaFree(static_cast<AreDfa<T>*>(kept->dfas[which]));
    kept->dfas[which] = d;
}

// `kept` (may be null): the lookahead marks kept over calls on the rest of one text, and the DFAs
// of the last such call (AreKeptLookahead). `leftChar` >= 0: the character in front of the text
// (its code, as T::TextIndex gives it), read as the left context of a match at its start.
template <class T>
int AreExecT(const AreRegex* re, const typename T::Char* text, uint64_t length, AreDetails* details,
             uint64_t nslots, AreMatch* slots, int32_t eflags, AreKeptLookahead* kept = nullptr,
             int64_t leftChar = -1) {
    using Char = typename T::Char;
    if (!re || !text || re->magic != kAreMagic) return ARE_ERR_INVALID_ARGUMENT;
    if (re->charSize != T::kCharSize) return ARE_ERR_MIXED;
    const auto* prog = static_cast<const AreProgram<T>*>(re->program);
    if (!prog) return ARE_ERR_INVALID_ARGUMENT;
    if ((prog->flags & ARE_WANT_DETAILS) && !details) return ARE_ERR_INVALID_ARGUMENT;
    if (prog->info & ARE_INFO_IMPOSSIBLE) return ARE_NO_MATCH;
    if (length > static_cast<uint64_t>(PTRDIFF_MAX) / sizeof(Char)) return ARE_ERR_INVALID_ARGUMENT;
    if (prog->flags & ARE_NO_SUBMATCH) nslots = 0;
    if (nslots > 0 && !slots) return ARE_ERR_INVALID_ARGUMENT;

    AreMatcher<T> matcher(re, prog, eflags, text, text + length);
    AreMatcher<T>* m = &matcher;
    m->nslots = nslots;
    m->slots = slots;
    m->details = details;
    m->leftChar = leftChar;
    if (kept && prog->lookaheadCount > 1 && AreKeepMarks(kept, prog, text, length, eflags, leftChar)) {
        m->kept = kept;
        m->origin = static_cast<const Char*>(kept->origin);
        // Marks an earlier call asked for serve from the first check on.
        if (kept->tried) {
            m->marksTried = true;
            m->markTable = kept->marks.get();
        }
    }
    // A failed call may leave its marks half made.
    auto finish = [kept, m](int r) {
        if (kept) {
            kept->work += m->work + m->looked;
            if (r != ARE_OK && r != ARE_NO_MATCH) kept->Clear();
        }
        return r;
    };
    auto offset = [&](const Char* p) { return static_cast<int64_t>(p - text); };
    const auto len = static_cast<int64_t>(length);

    if (prog->info & ARE_INFO_BACKREF) {
        // Every group takes part in the verification, whatever the caller asked for.
        // A pattern with few groups and nodes keeps them on the stack: a dense search calls this
        // once a match.
        constexpr uint64_t kOnStack = 32;
        AreMatch stackSlots[kOnStack];
        int64_t stackRetry[kOnStack];
        const uint64_t own = prog->ngroups + 1;
        const auto nodes = static_cast<uint64_t>(prog->nodeCount);
        auto* ownSlots =
            own <= kOnStack ? stackSlots : static_cast<AreMatch*>(std::malloc(own * sizeof(AreMatch)));
        auto* retry = nodes <= kOnStack
                          ? stackRetry
                          : static_cast<int64_t*>(std::calloc(static_cast<size_t>(nodes), sizeof(int64_t)));
        if (retry == stackRetry) std::fill(stackRetry, stackRetry + nodes, int64_t{0});
        auto release = [&](int r) {
            if (ownSlots != stackSlots) std::free(ownSlots);
            if (retry != stackRetry) std::free(retry);
            return finish(r);
        };
        if (!ownSlots || !retry) return release(ARE_ERR_NO_MEMORY);
        m->slots = ownSlots;
        m->nslots = own;
        m->retry = retry;
        m->giveBack = prog->slotTrail;
        // Parts of fixed lengths need neither the search's automaton nor a dissection.
        const bool copies = prog->copyShape.groups > 0 && !(prog->flags & ARE_WANT_DETAILS);
        AreDfa<T>* search = copies ? nullptr : AreDfaCreate(m, &prog->search);
        AreDfa<T>* d = copies || search ? AreDfaCreate(m, &prog->tree->compactNfa) : nullptr;
        const Char* cold = nullptr;
        int r = !d       ? m->error
                : copies ? AreFindCopies(m, d)
                         : AreFindBackref(m, search, d, &cold, nslots > 1);
        AreDfaFree(d);
        AreDfaFree(search);
        if (m->error) return release(m->error);
        if (prog->flags & ARE_WANT_DETAILS) *details = AreDetails{cold ? offset(cold) : len, len};
        if (r == ARE_OK && nslots > 0) {
            for (uint64_t i = 1; i < nslots; i++)
                slots[i] = AreMatch{-1, -1};
            for (uint64_t i = 0; i < nslots && i < own; i++)
                slots[i] = ownSlots[i];
        }
        return release(r);
    }

    AreDfa<T>* s = AreKeptDfaTake(m, kept, 0, &prog->search);
    if (!s) return finish(m->error);
    const Char* cold = nullptr;
    const Char* close =
        (prog->literal.length > 0 && !(prog->flags & ARE_WANT_DETAILS))
            ? AreSearchLines(m, s, &cold)
            : AreDfaShortest(m, s, m->start, m->start, m->stop, &cold, static_cast<int*>(nullptr));
    AreKeptDfaPut(kept, 0, s);
    if (m->error) return finish(m->error);
    if (prog->flags & ARE_WANT_DETAILS) *details = AreDetails{cold ? offset(cold) : len, len};
    if (!close) return finish(ARE_NO_MATCH);
    if (nslots == 0) return finish(ARE_OK);

    // Where every match has one length, the match that ends first is the one that begins first, and
    // the scans from its possible beginnings could only find it again.
    const int64_t fixed = prog->matchLength;
    if (fixed >= 0 && !(prog->flags & ARE_WANT_DETAILS) && cold && close - cold >= fixed) {
        const Char* begin = close - fixed;
        slots[0] = AreMatch{offset(begin), offset(close)};
        if (nslots == 1) return finish(ARE_OK);
        for (uint64_t i = 1; i < nslots; i++)
            slots[i] = AreMatch{-1, -1};
        return finish(AreDissect(m, prog->tree, begin, close));
    }

    AreDfa<T>* d = AreKeptDfaTake(m, kept, 1, &prog->tree->compactNfa);
    if (!d) return finish(m->error);
    bool shorter = (prog->tree->flags & ARE_NODE_PREFER_SHORT) != 0;
    const Char* begin = cold;
    const Char* end = nullptr;
    const Char* hitPos = nullptr;
    for (; begin <= close; begin++) {
        int hitEnd = 0;
        end = AreMatchEndFrom(m, d, begin, shorter, &hitEnd);
        if (m->error) break;
        if (hitEnd && !hitPos) hitPos = begin;
        if (end) break;
    }
    AreKeptDfaPut(kept, 1, d);
    if (m->error) return finish(m->error);
    if (!end) return finish(ARE_ERR_INTERNAL);
    slots[0] = AreMatch{offset(begin), offset(end)};
    if (prog->flags & ARE_WANT_DETAILS) *details = AreDetails{hitPos ? offset(hitPos) : len, len};
    if (nslots == 1) return finish(ARE_OK);
    for (uint64_t i = 1; i < nslots; i++)
        slots[i] = AreMatch{-1, -1};
    return finish(AreDissect(m, prog->tree, begin, end));
}

// One step of a search carried over the windows of a long input, for programs without back
// references or lookahead constraints (both look past what a window shows). `leftChar` >= 0 is the
// character in front of the text, read as the left context at its start (a scan resumed inside the
// input); -1 takes the begin colour the exec flags give. With `more` the input goes on behind the
// text: a match is reported only once nothing behind the window can change it, and on
// ARE_NO_MATCH `liveFrom` is the offset from which a match may still begin (the last place where
// the search stood with nothing of a match begun, or where the leftmost candidate's scan was cut
// by the window's end); nothing before it needs to be held. Without `more` it is the whole search
// and `liveFrom` is the length.
template <class T>
int AreExecStreamT(const AreRegex* re, const typename T::Char* text, uint64_t length, int64_t leftChar,
                   bool more, int32_t eflags, AreMatch* match, uint64_t* liveFrom) {
    using Char = typename T::Char;
    *liveFrom = length;
    if (!re || !text || re->magic != kAreMagic) return ARE_ERR_INVALID_ARGUMENT;
    if (re->charSize != T::kCharSize) return ARE_ERR_MIXED;
    const auto* prog = static_cast<const AreProgram<T>*>(re->program);
    if (!prog || !prog->tree) return ARE_ERR_INVALID_ARGUMENT;
    if (prog->info & (ARE_INFO_BACKREF | ARE_INFO_LOOKAHEAD) || prog->lookaheadCount > 0)
        return ARE_ERR_INVALID_ARGUMENT;
    if (prog->info & ARE_INFO_IMPOSSIBLE) return ARE_NO_MATCH;
    if (length > static_cast<uint64_t>(PTRDIFF_MAX) / sizeof(Char)) return ARE_ERR_INVALID_ARGUMENT;

    AreMatcher<T> matcher;
    AreMatcher<T>* m = &matcher;
    m->re = re;
    m->prog = prog;
    m->eflags = eflags;
    m->start = text;
    m->stop = text + length;
    m->leftChar = leftChar;
    m->more = more;

    AreDfa<T>* s = AreDfaCreate(m, &prog->search);
    if (!s) return m->error;
    const Char* cold = nullptr;
    int hit = 0;
    const Char* close = AreDfaShortest(m, s, m->start, m->start, m->stop, &cold, &hit);
    AreDfaFree(s);
    if (m->error) return m->error;
    if (!close) {
        // Alive at the end: every thread still running began at the cold start or later.
        if (more && hit) *liveFrom = static_cast<uint64_t>((cold ? cold : text) - text);
        return ARE_NO_MATCH;
    }

    AreDfa<T>* d = AreDfaCreate(m, &prog->tree->compactNfa);
    if (!d) return m->error;
    const bool shorter = (prog->tree->flags & ARE_NODE_PREFER_SHORT) != 0;
    const Char* begin = cold ? cold : text;
    const Char* end = nullptr;
    for (; begin <= close; begin++) {
        int hitEnd = 0;
        end = AreMatchEndFrom(m, d, begin, shorter, &hitEnd);
        if (m->error) break;
        // The leftmost beginning whose scan the window cut: its match may still come or grow.
        if (more && hitEnd) {
            *liveFrom = static_cast<uint64_t>(begin - text);
            AreDfaFree(d);
            return ARE_NO_MATCH;
        }
        if (end) break;
    }
    AreDfaFree(d);
    if (m->error) return m->error;
    if (!end) return ARE_ERR_INTERNAL;
    *match = AreMatch{begin - text, end - text};
    return ARE_OK;
}

// The two widths are made in regex/are_exec.cpp alone, whatever unit calls them.
extern template int AreExecT<AreNarrow>(const AreRegex*, const AreNarrow::Char*, uint64_t, AreDetails*,
                                        uint64_t, AreMatch*, int32_t, AreKeptLookahead*, int64_t);
extern template int AreExecStreamT<AreNarrow>(const AreRegex*, const AreNarrow::Char*, uint64_t, int64_t,
                                              bool, int32_t, AreMatch*, uint64_t*);
extern template int AreExecT<AreWide>(const AreRegex*, const AreWide::Char*, uint64_t, AreDetails*, uint64_t,
                                      AreMatch*, int32_t, AreKeptLookahead*, int64_t);
extern template int AreExecStreamT<AreWide>(const AreRegex*, const AreWide::Char*, uint64_t, int64_t, bool,
                                            int32_t, AreMatch*, uint64_t*);

} // namespace Zorv::detail::regex
