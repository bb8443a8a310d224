// The depth-first check of a beginning, for a search with back references: the tree's steps
// (are_track_program.h) are walked from the beginning, each group placed and each reference
// compared with the group's text as the walk goes, every way tried in turn, and every end the walk
// reaches noted; the best is the match's end at that beginning. The search of the candidates that
// the pattern's automaton accepts (are_exec.h) costs the automaton's reach at every beginning,
// which for a reference that stands in for any text (a group's copies read as the group's
// automaton) is the rest of the line; this costs what the walk meets.
// Groups follow the dissection's rules: a group is unset from where it opens until it closes, each
// repetition begins with its groups unset, a reference to an unset group takes no copy (and so
// matches only where its count allows none), and a reference to an empty group matches only the
// empty string.
// A state the walk has been in before (the step, the position and what the rest of the walk may
// read: the texts of the groups a later reference may compare before they are placed again, the
// counts of the repetitions around the step) leads to the ends it led to then, so it is not walked
// again; over the beginnings of one call, which all failed before, it leads to none. This keeps the
// walk linear in the text where references look back no further than their own repetition.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "regex/are_dissect.h"
#include "regex/are_track_program.h"

namespace Zorv::detail::regex {

template <class T> class AreTracker {
public:
    using Char = typename T::Char;
    using Step = AreTrackStep;

    explicit AreTracker(AreMatcher<T>* m) : m_m(m), m_p(m->prog->track), m_firstWork(m->work) {
        m_usable = m_p && m->prog->useTrack && !(m->prog->flags & ARE_WANT_DETAILS);
        if (!m_usable) return;
        std::unique_ptr<Buffers>& spare = Spare();
        m_b = spare ? std::move(spare) : std::unique_ptr<Buffers>(new (std::nothrow) Buffers);
        // The DFAs the last call left serve this one when it runs the same program.
        if (!m_b)
            m_usable = false;
        else if (m_b->prog != m->prog || m_b->generation != m->prog->generation)
            m_b->Release();
    }
    ~AreTracker() {
        if (!m_b) return;
        // What this call noted means nothing to the next one.
        if (m_memoUsed) ForgetAll();
        m_b->prog = m_m->prog;
        m_b->generation = m_m->prog->generation;
        std::unique_ptr<Buffers>& spare = Spare();
        if (spare) {
            m_b->Release(); // a call made inside this one gave its buffers back first
            return;
        }
        m_b->Trim();
        spare = std::move(m_b);
    }
    AreTracker(const AreTracker&) = delete;
    AreTracker& operator=(const AreTracker&) = delete;

    bool Usable() const { return m_usable; }

    // The end of the match at begin (the longest, or the shortest with `shorter`) into *end, null
    // when there is none: ARE_OK. kAreGaveUp when the walk cost more than the search of the candidates
    // is allowed for the beginning, or found no memory; the check is then not used again in this call.
    // Another result is an error of the call.
    int Best(const Char* begin, bool shorter, const Char** end) {
        AreMatcher<T>* m = m_m;
        *end = nullptr;
        // A beginning walked before without a match (the search may come back to the last one).
        if (begin <= m_failedTo) return ARE_OK;
        // The walks scan a plain part from every place they reach it, where the search of the
        // candidates shares its scans between beginnings: past a share of the call's budget, the
        // rest of the call is left to that search. The share is half the call's budget, which grows
        // with the text: a long line's walks, each short, add up past a fixed share.
        if (m->work - m_firstWork > (kAreMaxMatchWork + kAreMatchWorkPerChar * (m->stop - m->start)) / 2) {
            m_usable = false;
            return kAreGaveUp;
        }
        int r = ARE_OK;
        try {
            m->softLimit = m->work + kAreMatchWorkPerChar * (m->stop - begin) + kAreTrackSlack;
            // The walk goes the preferred ways first, which for a pattern preferring the shortest
            // match may be a greedy part to the line's end long before the short match beside it:
            // it first looks for ends within a stretch that doubles, and one found there is the
            // shortest. (Not where every match ends at the text's end: a shorter reach finds none.)
            for (int64_t span = shorter && !m_p->endOnly ? kAreTrackFirstSpan : m->stop - begin;; span *= 2) {
                const Char* reach = span < m->stop - begin ? begin + span : m->stop;
                Prepare(begin);
                r = Walk(begin, shorter, reach, end);
                if (r != ARE_OK || *end || reach == m->stop) break;
            }
            m->softLimit = -1;
        } catch (const std::bad_alloc&) {
            m->softLimit = -1;
            r = kAreGaveUp;
        }
        if (m->error == kAreGaveUp) {
            m->error = 0;
            r = kAreGaveUp;
        }
        if (r == kAreGaveUp) {
            m_usable = false;
            return r;
        }
        if (m->error) return m->error;
        // The states seen led to this match: a later beginning may need them.
        if (r == ARE_OK && *end) ForgetAll();
        if (r == ARE_OK && !*end) m_failedTo = begin;
        return r;
    }

private:
    // What the walk comes back to when a way fails: another step at a position, or the next of the
    // ends of a plain part or a reference (m_b->ends[next, hi), from base on this choice's own).
    struct Choice {
        enum Kind : uint8_t {
            kStep,     // another step at a position
            kEnds,     // the next of the ends [next, hi)
            kEndsAsked // the same, or the places of a stretch, with what the rest asks of them: the
                       // last of m_b->scans (those of the choices above it are gone with them)
        };
        Kind kind = kStep;
        int32_t pc = 0;
        const Char* pos = nullptr;
        size_t trail = 0;
        size_t base = 0;
        size_t next = 0;
        size_t hi = 0;
    };
    struct Run {
        int64_t from = INT64_MAX;
        int64_t to = -1;
        bool open = false;
    };
    // What the rest of the pattern asks of an end e (an offset) of a step: room behind it for at
    // least minA + minB * e characters, and, when bounded, no more than maxA + maxB * e characters
    // read there (a way that cannot end past the best match found is not walked); where a reference
    // comes first, or after a few parts of one character each, a copy of its group's text at
    // e + copy->skip (from src, len characters long, or e - src where the group closes at e), those
    // characters of the colours the parts take; where the reference may take no copy, instead of
    // the copy a character there that what follows the reference may begin with (or the text's end).
    struct Rest {
        int64_t minA = 0;
        int64_t minB = 0;
        int64_t maxA = 0;
        int64_t maxB = 0;
        bool bounded = true;
        int64_t src = -1;                   // -1: no copy asked for
        int64_t len = 0;                    // -1: e - src
        const AreTrackRest* copy = nullptr; // the reference whose copy is asked for
    };
    // The places a copy may begin at, for its first character (and its second) and the colours that
    // must come before it: the offsets from lo to hi where they stand, ascending. Kept over the
    // call, grown as asks reach further; `version` changes where places are put in front or
    // dropped, so that an index a scan keeps into them is known to be stale.
    struct Starts {
        int64_t lo = 0;
        int64_t hi = -1;
        uint64_t version = 0;
        std::vector<int64_t> at;
    };
    struct StartsKey {
        uint64_t set = 0;    // the colours before (AreTrackProgram::heads)
        uint64_t first = 0;  // the first character's value
        uint64_t second = 0; // the second's plus one; 0: not looked at
        bool operator==(const StartsKey&) const = default;
    };
    struct StartsHash {
        size_t operator()(const StartsKey& k) const {
            const int64_t v[] = {static_cast<int64_t>(k.set), static_cast<int64_t>(k.first),
                                 static_cast<int64_t>(k.second)};
            return static_cast<size_t>(Hash(v, 3));
        }
    };
    // What a kept place holds: the character, the second one where `two`, after a character of the
    // colours `ending` marks.
    struct Wanted {
        Char first;
        Char second;
        bool two;
        const std::vector<uint8_t>* ending;
    };

    // The rest's demands on a choice's ends; where the ends are every place of a stretch (a part
    // that takes any text), the places not yet offered, from cursor to limit (down for the longest).
    struct Scan {
        Rest rest;
        bool range = false;
        bool up = false;                              // the places are offered from the first up
        const std::vector<uint8_t>* first = nullptr;  // colours the character at a place may be of
        const std::vector<uint8_t>* ending = nullptr; // colours the one before it may be of
        int64_t from = 0; // where the stretch begins (a place that needs no character before it)
        int64_t cursor = 0;
        int64_t limit = 0;
        // Where a copy may be left out: the next place (plus rest.skip) toward the limit where what
        // follows the reference may begin, -1 where none is left, kUnlooked before it is looked for.
        int64_t afterAt = kUnlooked;
        static constexpr int64_t kUnlooked = INT64_MIN;
        // CopyStart's kept places for the copy, and the index among them of the last one offered
        // (as of their version).
        const Starts* starts = nullptr;
        uint64_t startsVersion = 0;
        size_t startsIndex = 0;
    };
    struct Undo {
        int64_t* at;
        int64_t was;
    };
    // What NearestAfter last found for a set: from lo up to hi (or down) the first such character
    // is at hit (-1: none).
    struct Looked {
        int64_t lo = 0;
        int64_t hi = -1;
        int64_t hit = -1;
        bool up = true;
    };

    // Kept from the last call, the registers are mostly of this size already: a resize only where
    // they are not, so that no call is left at each search whatever the compiler inlines.
    static void SizeTo(std::vector<int64_t>& v, size_t n) {
        if (v.size() != n) v.resize(n);
    }

    void Prepare(const Char* begin) {
        const auto groups = static_cast<size_t>(m_p->groups) + 1;
        const size_t repeats = m_p->repeats.size();
        // The registers as the last walk left them are those of the fill before it with the trail
        // undone, which costs less than a fill where the walk set few (a walk per beginning of a
        // long line, each failing soon).
        const bool undo = m_prepared && m_b->trail.size() <= groups + repeats + kAreTrackUndoMost;
        if (!m_prepared) {
            m_prepared = true;
            m_b->dfas.resize(m_p->steps.size(), nullptr);
            // One kept from an earlier call of another size of cache is not this call's.
            for (AreDfa<T>*& d : m_b->dfas)
                if (d && d->capacity != AreDfaCapacity(m_m, d->compactNfa)) {
                    AreDfaFree(d);
                    d = nullptr;
                }
            m_b->tally.assign(m_p->steps.size(), Tally{});
            SizeTo(m_b->start, groups);
            SizeTo(m_b->end, groups);
            SizeTo(m_b->open, groups);
            SizeTo(m_b->count, repeats);
            SizeTo(m_b->iter, repeats);
            m_b->runs.assign(m_p->steps.size(), Run{});
            m_b->looked.clear(); // sized at its first use
            if (!m_b->starts.empty()) m_b->starts.clear();
            m_b->startsHeld = 0;
            m_b->periodLen = 0;
            m_b->foldFrom = m_b->foldTo = 0; // the text may be another one
        }
        if (undo) {
            UndoTo(0);
        } else {
            std::fill(m_b->start.begin(), m_b->start.end(), -1);
            std::fill(m_b->end.begin(), m_b->end.end(), -1);
            std::fill(m_b->open.begin(), m_b->open.end(), -1);
            std::fill(m_b->count.begin(), m_b->count.end(), 0);
            std::fill(m_b->iter.begin(), m_b->iter.end(), -1);
            m_b->trail.clear();
        }
        m_b->choices.clear();
        m_b->scans.clear();
        m_b->ends.clear();
        // Entries before the beginning can no longer be met.
        if (m_memoUsed > m_pruneAt) {
            Prune(begin - m_m->start);
            m_pruneAt = std::max(kAreTrackMemoEntries, 2 * m_memoUsed);
        }
    }

    void Set(int64_t* at, int64_t v) {
        if (*at == v) return;
        m_b->trail.push_back(Undo{at, *at});
        *at = v;
    }
    void UndoTo(size_t mark) {
        while (m_b->trail.size() > mark) {
            *m_b->trail.back().at = m_b->trail.back().was;
            m_b->trail.pop_back();
        }
    }

    AreDfa<T>* DfaOf(int32_t pc) {
        const auto own = static_cast<size_t>(m_p->steps[static_cast<size_t>(pc)].dfa);
        AreDfa<T>*& d = m_b->dfas[own];
        if (!d) d = AreDfaCreate(m_m, &m_p->steps[own].node->compactNfa);
        return d;
    }

    // Appends every end up to `last` of step pc's part from pos to m_b->ends (ascending); false on
    // an error.
    bool Ends(int32_t pc, const Char* pos, const Char* last) {
        AreMatcher<T>* m = m_m;
        Buffers& b = *m_b;
        const Step& s = m_p->steps[static_cast<size_t>(pc)];
        AreDfa<T>* d = DfaOf(pc);
        if (!d) return false;
        AreEndList<T> list;
        if (s.kind == Step::kPlain) {
            if (!AreDfaEnds(m, d, pos, last, list)) return false;
        } else {
            const AreSubexprNode* t = s.node;
            const int32_t g = t->subno;
            if (b.start[static_cast<size_t>(g)] < 0) {
                // No copy of a group that has taken no part, where the count allows none.
                if (t->min == 0 &&
                    (!(s.copies & Step::kCopiesScanned) || AreDfaMatchesExactly(m, d, pos, pos)))
                    b.ends.push_back(pos);
                return !m->error;
            }
            const int64_t src = b.start[static_cast<size_t>(g)];
            const int64_t len = b.end[static_cast<size_t>(g)] - src;
            if (t->op == ARE_OP_BACK_REFERENCE && len > 0) {
                if (!s.copies) return CopiesFrom<false>(t, d, pos, last, src, len);
                if (s.copies & Step::kCopiesToEnd) return CopyEndsNearEnd(pc, d, pos, last, src, len);
                return CopiesFrom<true>(t, d, pos, last, src, len);
            }
            const AreMatch saved = m->slots[g];
            m->slots[g] = AreMatch{b.start[static_cast<size_t>(g)], b.end[static_cast<size_t>(g)]};
            const bool ok = AreLeftEnds(m, t, d, pos, last, list);
            m->slots[g] = saved;
            if (!ok) return false;
        }
        for (int64_t i = 0; i < list.Size(); i++)
            b.ends.push_back(list[i]);
        return !m->error;
    }

    // Appends the ends of reference t's copies from pos (of the group's text at src, len characters
    // long): the copies one after another, compared as CopyAt compares them (without regard to
    // case, on the text in lower case); where the group's automaton reads more than the text
    // (constraints, cases: kScanned), it is run once over the copies found. False on an error.
    template <bool kScanned>
    [[gnu::always_inline]] bool CopiesFrom(const AreSubexprNode* t, AreDfa<T>* d, const Char* pos,
                                           const Char* last, int64_t src, int64_t len) {
        AreMatcher<T>* m = m_m;
        std::vector<const Char*>& ends = m_b->ends;
        // The copies are counted first and their ends (from the fewest the count allows, none
        // where it allows none) put in at once.
        const Char* p = pos;
        int64_t i = 0;
        while (last - p >= len && (i < t->max || t->max == kAreInfinity)) {
            if (m->error || !CopyAt(src, len, p - m->start)) break;
            i++;
            p += len;
        }
        if (m->error) return false;
        if (i < t->min) return true;
        const size_t from = ends.size();
        ends.resize(from + static_cast<size_t>(i - t->min + 1));
        const Char** out = ends.data() + from;
        for (int64_t k = t->min; k <= i; k++)
            *out++ = pos + k * len;
        if constexpr (kScanned) KeepScanned(d, pos, from);
        return !m->error;
    }

    // Keeps the ends of a reference's copies from m_b->ends[from] on where its automaton d (run from
    // pos) agrees, for copies compared equal that need it (AreTrackStep::kCopiesScanned).
    [[gnu::noinline]] void KeepScanned(AreDfa<T>* d, const Char* pos, size_t from) {
        AreMatcher<T>* m = m_m;
        std::vector<const Char*>& ends = m_b->ends;
        if (m->error) return;
        const int64_t kept =
            AreDfaKeepEnds(m, d, pos, ends.data() + from, static_cast<int64_t>(ends.size() - from));
        if (kept >= 0) ends.resize(from + static_cast<size_t>(kept));
    }

    // Ends gives these of reference step pc's copies from pos (of the group's text at src, len
    // characters long) where only ends near the text's end lead to a match
    // (AreTrackStep::kCopiesToEnd): only those, and the copies' run is found once for every
    // beginning that meets it (CopyRunEnd). A group of one character copied to a line's end that
    // the text's end does not follow fails at every beginning of the line, each after the same run.
    [[gnu::noinline]] bool CopyEndsNearEnd(int32_t pc, AreDfa<T>* d, const Char* pos, const Char* last,
                                           int64_t src, int64_t len) {
        AreMatcher<T>* m = m_m;
        std::vector<const Char*>& ends = m_b->ends;
        const Step& s = m_p->steps[static_cast<size_t>(pc)];
        const AreSubexprNode* t = s.node;
        const size_t from = ends.size();
        const bool unbounded = t->max == kAreInfinity;
        const int64_t at = pos - m->start;
        const int64_t lowest = (m->stop - m->start) - m_p->ahead[static_cast<size_t>(pc)].endWithin;
        const int64_t lastAt = last - m->start;
        if (lowest > lastAt) return true;
        if (t->min == 0 && at >= lowest) ends.push_back(pos);
        // The copies reach up to `run`; of their ends, those from `lowest` on.
        const int64_t run =
            CopyRunEnd(src, len, at, unbounded ? lastAt : std::min(lastAt, at + t->max * len));
        if (m->error) return false;
        int64_t e = at + std::max<int64_t>(t->min, 1) * len;
        if (e < lowest) e += (lowest - e + len - 1) / len * len;
        for (; e <= run; e += len)
            ends.push_back(m->start + e);
        if ((s.copies & Step::kCopiesScanned) && ends.size() > from) KeepScanned(d, pos, from);
        return !m->error;
    }

    // The end of the run of whole copies of the group's text at src (len characters) from `at`, no
    // further than `last` (offsets); on an error of the call, at. Where the group stands right
    // before the copies, they hold as far as the text repeats itself len characters on, which is
    // kept (Buffers::period): a later ask inside that stretch, from any place, is answered from it.
    int64_t CopyRunEnd(int64_t src, int64_t len, int64_t at, int64_t last) {
        AreMatcher<T>* m = m_m;
        if (src + len != at) {
            int64_t to = at;
            while (last - to >= len && CopyAt(src, len, to))
                to += len;
            return m->error ? at : to;
        }
        Buffers& b = *m_b;
        int64_t to = at;
        if (b.periodLen == len && b.periodFrom <= at && at <= b.periodTo) {
            to = b.periodTo;
        } else {
            b.periodLen = len;
            b.periodFrom = b.periodTo = at;
            b.periodBroken = false;
        }
        if (!b.periodBroken && to < last) {
            int64_t base = 0;
            const Char* t = Compared(to - len, last, &base);
            if (!t) {
                m->Fail(kAreGaveUp);
                b.periodLen = 0;
                return at;
            }
            const int64_t was = to;
            while (to < last && t[to - base] == t[to - len - base])
                to++;
            m->work += (to - was) / 32 + 1;
            b.periodBroken = to < last;
        }
        b.periodTo = to;
        return at + (std::min(to, last) - at) / len * len;
    }

    // Walks the ways from begin that end at or before reach (the text's end, unless shorter).
    int Walk(const Char* begin, bool shorter, const Char* reach, const Char** end) {
        AreMatcher<T>* m = m_m;
        const std::vector<Step>& steps = m_p->steps;
        int32_t pc = 0;
        const Char* pos = begin;
        const Char* best = nullptr;
        int64_t walked = 0;
        m_reach = reach - m->start;
        // Positions only grow along a way: no way past `last` can end where a better match would.
        const Char* last = reach;
        for (;;) {
            if (!m->Spend(1)) return m->error;
            const Step& s = steps[static_cast<size_t>(pc)];
            bool fail = false;
            if (pos > last) {
                fail = true;
            } else if (s.keyFrom >= 0 && ++walked > kAreTrackNoteAfter &&
                       m_b->tally[static_cast<size_t>(pc)].noting && Seen(pc, pos)) {
                fail = true;
            } else {
                switch (s.kind) {
                case Step::kNothing:
                    m->work += pos != m->stop; // what the scan of its right context would have cost
                    pc++;
                    break;
                case Step::kStretch: {
                    const Char* e = nullptr;
                    if (!PlaceStretch(pc, pos, shorter, last, best, &e)) return m->error;
                    if (!e) {
                        fail = true;
                        break;
                    }
                    pos = e;
                    pc++;
                    break;
                }
                case Step::kPlain:
                case Step::kRef: {
                    const Char* e = nullptr;
                    const size_t base = m_b->ends.size();
                    if (!Ends(pc, pos, last)) return m->error ? m->error : int{kAreGaveUp};
                    const size_t hi = m_b->ends.size();
                    if (hi == base) {
                        fail = true;
                        break;
                    }
                    if (hi - base == 1) {
                        pos = m_b->ends[base];
                        CutEnds(base);
                        pc++;
                        break;
                    }
                    // The ends in the order that reaches the best end soonest.
                    if (!shorter)
                        std::reverse(m_b->ends.begin() + static_cast<ptrdiff_t>(base), m_b->ends.end());
                    if (!s.restCopies) {
                        pos = m_b->ends[base];
                        m_b->choices.push_back(
                            Choice{Choice::kEnds, pc + 1, nullptr, m_b->trail.size(), base, base + 1, hi});
                        pc++;
                        break;
                    }
                    if (!Ask(pc)) {
                        CutEnds(base);
                        fail = true;
                        break;
                    }
                    m_b->choices.push_back(
                        Choice{Choice::kEndsAsked, pc + 1, nullptr, m_b->trail.size(), base, base, hi});
                    e = NextEnd(shorter, last, best);
                    if (m->error) return m->error;
                    if (!e) {
                        fail = true;
                        break;
                    }
                    pos = e;
                    pc++;
                    break;
                }
                case Step::kOpen: {
                    const auto g = static_cast<size_t>(s.arg);
                    Set(&m_b->start[g], -1);
                    Set(&m_b->end[g], -1);
                    Set(&m_b->open[g], pos - m->start);
                    pc++;
                    break;
                }
                case Step::kClose: {
                    const auto g = static_cast<size_t>(s.arg);
                    Set(&m_b->start[g], m_b->open[g]);
                    Set(&m_b->end[g], pos - m->start);
                    pc++;
                    break;
                }
                case Step::kSplit:
                    m_b->choices.push_back(
                        Choice{Choice::kStep, s.secondFirst ? pc + 1 : s.to, pos, m_b->trail.size()});
                    pc = s.secondFirst ? s.to : pc + 1;
                    break;
                case Step::kJump:
                    pc = s.to;
                    break;
                case Step::kEnter:
                    Set(&m_b->count[static_cast<size_t>(s.arg)], 0);
                    pc++;
                    break;
                case Step::kHead: {
                    const AreTrackRepeat& rp = m_p->repeats[static_cast<size_t>(s.arg)];
                    const int64_t count = m_b->count[static_cast<size_t>(s.arg)];
                    int32_t first = rp.max == kAreInfinity || count < rp.max ? pc + 1 : -1;
                    int32_t second = count >= rp.min ? s.to : -1;
                    if (s.secondFirst) std::swap(first, second);
                    if (first < 0) std::swap(first, second);
                    if (first < 0) {
                        fail = true;
                        break;
                    }
                    if (second >= 0)
                        m_b->choices.push_back(Choice{Choice::kStep, second, pos, m_b->trail.size()});
                    pc = first;
                    break;
                }
                case Step::kReset: {
                    for (int32_t g : m_p->repeats[static_cast<size_t>(s.arg)].groups) {
                        Set(&m_b->start[static_cast<size_t>(g)], -1);
                        Set(&m_b->end[static_cast<size_t>(g)], -1);
                        Set(&m_b->open[static_cast<size_t>(g)], -1);
                    }
                    Set(&m_b->iter[static_cast<size_t>(s.arg)], pos - m->start);
                    pc++;
                    break;
                }
                case Step::kTail: {
                    const AreTrackRepeat& rp = m_p->repeats[static_cast<size_t>(s.arg)];
                    int64_t* count = &m_b->count[static_cast<size_t>(s.arg)];
                    const bool empty = m_b->iter[static_cast<size_t>(s.arg)] == pos - m->start;
                    Set(count, *count + 1);
                    // An empty repetition only makes up the minimum, or is the last one.
                    pc = empty && *count >= rp.min ? steps[static_cast<size_t>(s.to)].to : s.to;
                    break;
                }
                case Step::kMatch:
                    if (!best || (shorter ? pos < best : pos > best)) best = pos;
                    // Once the shortest match is wanted, a way at or past its end gives none better.
                    if (shorter) last = best - 1;
                    if (pos == (shorter ? begin : m->stop)) {
                        *end = best;
                        return ARE_OK;
                    }
                    fail = true;
                    break;
                }
            }
            if (!fail) continue;
            // Back to the last choice left.
            for (;;) {
                if (m_b->choices.empty()) {
                    *end = best;
                    return ARE_OK;
                }
                Choice& c = m_b->choices.back();
                UndoTo(c.trail);
                pc = c.pc;
                if (c.kind == Choice::kStep) {
                    pos = c.pos;
                    m_b->choices.pop_back();
                    break;
                }
                if (c.kind == Choice::kEnds) {
                    pos = m_b->ends[c.next++];
                    if (c.next == c.hi) {
                        CutEnds(c.base);
                        m_b->choices.pop_back();
                    }
                    break;
                }
                const Char* e = NextEnd(shorter, last, best);
                if (m->error) return m->error;
                if (!e) continue;
                pos = e;
                break;
            }
        }
    }

    // The ends of step pc's part from pos where it takes any text, as a choice of the places of a
    // stretch: the first one the rest of the pattern leaves room for into *out (null: none), the
    // others offered one by one as the walk comes back for them. False on an error of the call.
    // (Kept out of the walk's loop, which most patterns never leave for it.)
    [[gnu::noinline]] bool PlaceStretch(int32_t pc, const Char* pos, bool shorter, const Char* last,
                                        const Char* best, const Char** out) {
        AreMatcher<T>* m = m_m;
        Buffers& b = *m_b;
        const AreTrackAhead& s = m_p->ahead[static_cast<size_t>(pc)];
        *out = nullptr;
        // The head, character by character; the stretch follows it.
        if (s.headLength > 0) {
            if (last - pos < s.headLength) return true;
            for (int32_t i = 0; i < s.headLength; i++)
                if (!m_p->heads[static_cast<size_t>(s.headAt + i)][static_cast<size_t>(m->ColorAt(pos + i))])
                    return true;
            m->work += s.headLength;
            pos += s.headLength;
        }
        const int64_t lo = (pos - m->start) + s.anyFrom;
        const int64_t run = RunEnd(pc, pos, last) - m->start;
        const std::vector<uint8_t>* ending =
            s.endingAt >= 0 ? &m_p->heads[static_cast<size_t>(s.endingAt)] : nullptr;
        // One place needs nothing more: the steps after it look at it.
        if (lo >= run) {
            if (lo == run && (!ending || lo == pos - m->start ||
                              (*ending)[static_cast<size_t>(m->ColorAt(m->start + lo - 1))]))
                *out = m->start + lo;
            return true;
        }
        // (Made in place: a scan is larger than a copy is worth.)
        Scan& sc = b.scans.emplace_back();
        if (!RestOf(s, sc.rest)) {
            b.scans.pop_back();
            return true;
        }
        const int64_t hi = std::min(run, FloorDiv(last - m->start - sc.rest.minA, 1 + sc.rest.minB));
        if (lo > hi) {
            b.scans.pop_back();
            return true;
        }
        sc.range = true;
        // The longest match wanted, the places go down where the rest is bounded: the match's end
        // grows with the place, and one found bounds the rest. Behind a rest of any length (a
        // stretch, a copy of the group) the place tells little of the end; from the first place
        // up, the shortest texts of the group (whose copies turn up soonest) give a match that
        // ends far, past which few of the later places can reach.
        sc.up = shorter || !sc.rest.bounded;
        // (Where a copy is asked for after parts of one character, CopyPlace looks at those.)
        if (s.restFirst >= 0 && sc.rest.src < 0) sc.first = &m_p->heads[static_cast<size_t>(s.restFirst)];
        sc.ending = ending;
        sc.from = pos - m->start;
        sc.cursor = sc.up ? lo : hi;
        sc.limit = sc.up ? hi : lo;
        b.choices.push_back(Choice{Choice::kEndsAsked, pc + 1, nullptr, b.trail.size(), b.ends.size(), 0, 0});
        *out = NextEnd(shorter, last, best);
        return !m->error;
    }

    // Notes what the rest of the pattern asks of step pc's ends, for the choice at the top; false
    // when the rest cannot match at all.
    [[gnu::noinline]] bool Ask(int32_t pc) {
        // (Made in place: a scan is larger than a copy is worth.)
        Scan& sc = m_b->scans.emplace_back();
        if (RestOf(m_p->ahead[static_cast<size_t>(pc)], sc.rest)) return true;
        m_b->scans.pop_back();
        return false;
    }

    // The next end the choice at the top offers that the rest of the pattern leaves room for, that
    // can still end a match past `best` (the longest wanted) and where a copy asked for stands;
    // null, the choice taken away, when none is left (or on an error of the call).
    const Char* NextEnd(bool shorter, const Char* last, const Char* best) {
        const Scan& sc = m_b->scans.back();
        const Rest& r = sc.rest;
        if (r.src < 0) return NextEndOf<kCopyChar>(shorter, last, best);
        if (r.copy->skip > 0 || r.copy->min == 0) return NextEndOf<kCopyGated>(shorter, last, best);
        return sc.range && sc.ending ? NextEndOf<kCopyKept>(shorter, last, best)
                                     : NextEndOf<kCopyChar>(shorter, last, best);
    }
    // How NextEndOf finds the places of a stretch where a copy asked for may stand: by its first
    // character, behind parts of one character or where it may be left out (CopyPlace), or among
    // the places kept for its first characters behind the stretch's last character (CopyStart).
    enum CopyWay { kCopyChar, kCopyGated, kCopyKept };
    template <CopyWay kWay>
    [[gnu::noinline]] const Char* NextEndOf(bool shorter, const Char* last, const Char* best) {
        AreMatcher<T>* m = m_m;
        Buffers& b = *m_b;
        Choice& c = b.choices.back();
        Scan& sc = b.scans.back();
        const Rest& r = sc.rest;
        const int64_t lastAt = last - m->start;
        for (;;) {
            int64_t at = 0;
            if (sc.range) {
                if (sc.up ? sc.cursor > sc.limit : sc.cursor < sc.limit) break;
                at = sc.cursor;
                // Only places that hold the copy's first character (or, where the copy may be left
                // out, what follows it).
                if (r.src >= 0 && (r.len != 0) && !(r.len < 0 && at == r.src)) {
                    if constexpr (kWay == kCopyGated)
                        at = CopyPlace(sc, at);
                    else if constexpr (kWay == kCopyKept)
                        at = CopyStart(sc, at);
                    else
                        at = FindChar(at, sc.limit, !sc.up, r.src);
                    if (at < 0) break;
                }
                // Only places whose character the part after them may begin with.
                if (sc.first) {
                    at = FirstOf(at, sc.limit, sc.up, *sc.first);
                    if (at < 0) break;
                }
                sc.cursor = sc.up ? at + 1 : at - 1;
                if (sc.ending && at > sc.from &&
                    !(*sc.ending)[static_cast<size_t>(m->ColorAt(m->start + at - 1))]) {
                    m->work++;
                    continue;
                }
            } else {
                if (c.next == c.hi) break;
                at = b.ends[c.next++] - m->start;
            }
            if (at + r.minA + r.minB * at > lastAt) {
                if (sc.range ? sc.up : shorter) break;
                continue;
            }
            if (!shorter && best && r.bounded && at + r.maxA + r.maxB * at <= best - m->start) break;
            if (r.src >= 0) {
                const int64_t len = r.len >= 0 ? r.len : at - r.src;
                bool holds = true;
                if constexpr (kWay == kCopyGated)
                    holds = len <= 0 || CopyFollows(r, len, at);
                else
                    holds = len <= 0 || CopyAt(r.src, len, at);
                if (!holds) {
                    if (m->error) break;
                    continue;
                }
            }
            if (sc.range && shorter) m->work += kAreTrackPlaceCost;
            return m->start + at;
        }
        PopChoice();
        return nullptr;
    }

    // The next place from `at` toward the scan's limit whose character rest.skip places on is the
    // first of the copy asked for or, where the copy may be left out, one that what follows the
    // reference may begin with (or the text's end); -1 when there is none.
    [[gnu::noinline]] int64_t CopyPlace(Scan& sc, int64_t at) {
        AreMatcher<T>* m = m_m;
        const Rest& r = sc.rest;
        const int64_t n = m->stop - m->start;
        // The characters looked at are those from lo to hi (offsets of the copy's place).
        const AreTrackRest& x = *r.copy;
        const int64_t lo = (sc.up ? at : sc.limit) + x.skip;
        const int64_t hi = (sc.up ? sc.limit : at) + x.skip;
        // Where the copy may be left out, the nearest character what follows may begin with: the
        // copy's first character is looked for only before it.
        int64_t a = -1;
        if (x.min == 0) {
            int64_t& kept = sc.afterAt;
            const bool stale = kept == Scan::kUnlooked || (kept >= 0 && (sc.up ? kept < lo : kept > hi));
            if (stale) {
                const bool end = x.afterEnd && lo <= n && n <= hi;
                if (!sc.up && end) {
                    kept = n;
                } else {
                    kept = std::min(hi, n - 1) >= lo ? NearestAfter(x.after, lo, std::min(hi, n - 1), sc.up)
                                                     : -1;
                    if (kept < 0 && end) kept = n;
                }
            }
            a = kept;
        }
        // The copy's first character, where the characters before it are of the parts' colours.
        int64_t q = a;
        int64_t tried = 0;
        const int64_t first = sc.up ? lo : (a >= 0 ? a + 1 : lo);
        const int64_t last = std::min(sc.up && a >= 0 ? a - 1 : hi, n - 1);
        for (int64_t from = first, to = last; from <= to; tried++) {
            const int64_t c = sc.up ? FindChar(from, to, false, r.src) : FindChar(to, from, true, r.src);
            if (m->error) return -1;
            if (c < 0) break;
            if (Gate(x, c - x.skip)) {
                q = c;
                break;
            }
            (sc.up ? from : to) = sc.up ? c + 1 : c - 1;
        }
        m->work += tried / 4;
        int64_t place = q < 0 ? -1 : q - x.skip;
        // Where the group closes at the place, its end at its beginning leaves it empty: no copy to
        // look for there.
        if (r.len < 0 && r.src >= lo - x.skip && r.src <= hi - x.skip &&
            (place < 0 || (sc.up ? r.src < place : r.src > place)))
            place = r.src;
        return place;
    }

    // The next place from `at` toward the scan's limit whose character is the copy's first (as the
    // program compares characters; the first two where the copy is longer) and where the stretch may
    // end (after a character of the colours sc.ending marks, or at its beginning); -1 when there is
    // none. The walk asks this of the same stretch for every group it tries, each time from the
    // stretch's far end: the places are found once per character and kept (Starts), so that a later
    // ask passes over none but them, and the scan keeps its index among them.
    [[gnu::noinline]] int64_t CopyStart(Scan& sc, int64_t at) {
        AreMatcher<T>* m = m_m;
        const Rest& r = sc.rest;
        const int64_t n = m->stop - m->start;
        const bool up = sc.up;
        // The copy is not empty: its place is before the text's end.
        const int64_t lo = up ? at : sc.limit;
        const int64_t hi = std::min(up ? sc.limit : at, n - 1);
        if (lo > hi) return -1;
        // The places after the one the stretch begins at, which needs no character before it.
        const int64_t after = std::max(lo, sc.from + 1);
        // The next kept place, where the last one offered is the one beside `at`.
        if (const Starts* k = sc.starts;
            k && k->version == sc.startsVersion && sc.startsIndex < k->at.size()) {
            const size_t i = sc.startsIndex;
            if (up && k->at[i] + 1 == at && i + 1 < k->at.size()) {
                const int64_t p = k->at[i + 1];
                if (p <= hi) {
                    sc.startsIndex = i + 1;
                    return p;
                }
                return -1; // every place up to p is kept
            }
            if (!up && k->at[i] - 1 == at && i > 0 && k->at[i - 1] >= after) {
                sc.startsIndex = i - 1;
                return k->at[i - 1];
            }
        }
        int64_t base = 0;
        const Char* t = Compared(r.src, std::min(n, r.src + 2), &base);
        if (!t) {
            m->Fail(kAreGaveUp);
            return -1;
        }
        const Char want = t[r.src - base];
        const bool two = r.len >= 2;
        const Char second = two ? t[r.src + 1 - base] : Char{};
        Starts* k = StartsOf(StartsKey{static_cast<uint64_t>(sc.ending - m_p->heads.data()),
                                       static_cast<uint32_t>(T::Value(want)),
                                       two ? uint64_t{static_cast<uint32_t>(T::Value(second))} + 1 : 0});
        const Wanted w{want, second, two, sc.ending};
        if (up && lo == sc.from && CharAt(sc.from) == want) return sc.from;
        // Without room to keep them, each place is looked at as it comes.
        const int64_t found = k ? NextStart(*k, w, up ? after : hi, up ? hi : after, up)
                                : FindPlainly(w, up ? after : hi, up ? hi : after, up);
        if (m->error) return -1;
        if (found >= 0 && k) {
            const auto i = std::lower_bound(k->at.begin(), k->at.end(), found);
            if (i != k->at.end() && *i == found) {
                sc.starts = k;
                sc.startsVersion = k->version;
                sc.startsIndex = static_cast<size_t>(i - k->at.begin());
            }
        }
        if (found >= 0) return found;
        if (!up && lo <= sc.from && sc.from <= hi && CharAt(sc.from) == want) return sc.from;
        return -1;
    }

    // The character at offset i as the program compares characters (0 where there is no memory for
    // the text without case: the call gives up).
    Char CharAt(int64_t i) {
        int64_t base = 0;
        const Char* t = Compared(i, i + 1, &base);
        if (!t) {
            m_m->Fail(kAreGaveUp);
            return Char{};
        }
        return t[i - base];
    }

    // The kept places for a key, made when first asked for; null when what is kept for the call has
    // grown too large (or there is no memory for more).
    Starts* StartsOf(const StartsKey& key) {
        Buffers& b = *m_b;
        if (b.startsHeld > kAreTrackStartsMost) return nullptr;
        try {
            return &b.starts[key];
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }

    // The first kept place from `from` toward `to` (up, or down), looking at more of the text where
    // what is kept does not reach; -1 when there is none.
    int64_t NextStart(Starts& k, const Wanted& w, int64_t from, int64_t to, bool up) {
        if (up ? from > to : from < to) return -1;
        for (int64_t p = from;;) {
            if (k.lo <= p && p <= k.hi) {
                if (up) {
                    const auto i = std::lower_bound(k.at.begin(), k.at.end(), p);
                    if (i != k.at.end() && *i <= to) return *i;
                    if (to <= k.hi) return -1;
                    p = k.hi + 1;
                } else {
                    const auto i = std::upper_bound(k.at.begin(), k.at.end(), p);
                    if (i != k.at.begin() && *(i - 1) >= to) return *(i - 1);
                    if (to >= k.lo) return -1;
                    p = k.lo - 1;
                }
            }
            // Looked further by at least what is held, so that the looking stays linear in what is
            // asked for.
            const int64_t grow = std::max<int64_t>(kAreTrackStartsBlock, k.hi - k.lo + 1);
            const bool kept =
                up ? Cover(k, w, p, std::min(to, p + grow - 1)) : Cover(k, w, std::max(to, p - grow + 1), p);
            if (!kept) return FindPlainly(w, p, to, up);
        }
    }

    // Makes k hold the places from x to y too (a fresh look where they lie away from what it holds);
    // false where the call's kept places would grow too large or there is no memory.
    bool Cover(Starts& k, const Wanted& w, int64_t x, int64_t y) {
        AreMatcher<T>* m = m_m;
        Buffers& b = *m_b;
        const int64_t n = m->stop - m->start;
        const int64_t held = k.hi - k.lo + 1;
        if (held <= 0 || y < k.lo - held || x > k.hi + held) {
            b.startsHeld -= k.at.size();
            k.at.clear();
            k.lo = x;
            k.hi = x - 1;
            k.version++;
        }
        int64_t base = 0;
        const Char* t = Compared(std::min(x, k.lo), std::min(n, std::max(y, k.hi) + 2), &base);
        if (!t) return false;
        // The places of [from, to] in order, into out.
        auto look = [&](int64_t from, int64_t to, std::vector<int64_t>& out) {
            m->work += (to - from + 1) / 32;
            for (int64_t i = from; i <= to; i++) {
                if constexpr (T::kCharSize == 1) {
                    const void* q = std::memchr(t + (i - base), w.first, static_cast<size_t>(to - i + 1));
                    if (!q) break;
                    i = static_cast<const Char*>(q) - t + base;
                } else if (t[i - base] != w.first) {
                    continue;
                }
                if (w.two && (i + 1 >= n || t[i + 1 - base] != w.second)) continue;
                if (i == 0 || (*w.ending)[static_cast<size_t>(m->ColorAt(m->start + i - 1))])
                    out.push_back(i);
            }
        };
        try {
            if (x < k.lo) {
                std::vector<int64_t> below;
                look(x, k.lo - 1, below);
                b.startsHeld += below.size();
                k.at.insert(k.at.begin(), below.begin(), below.end());
                k.lo = x;
                k.version++;
            }
            if (y > k.hi) {
                const size_t was = k.at.size();
                look(k.hi + 1, y, k.at);
                b.startsHeld += k.at.size() - was;
                k.hi = y;
            }
        } catch (const std::bad_alloc&) {
            b.startsHeld -= k.at.size();
            k.at.clear();
            k.lo = 0;
            k.hi = -1;
            k.version++;
            return false;
        }
        return b.startsHeld <= kAreTrackStartsMost;
    }

    // The place NextStart finds, looked for without keeping anything.
    int64_t FindPlainly(const Wanted& w, int64_t from, int64_t to, bool up) {
        AreMatcher<T>* m = m_m;
        const int64_t n = m->stop - m->start;
        int64_t base = 0;
        const Char* t = Compared(std::min(from, to), std::min(n, std::max(from, to) + 2), &base);
        if (!t) {
            m->Fail(kAreGaveUp);
            return -1;
        }
        m->work += (up ? to - from : from - to) / 32;
        for (int64_t i = from; up ? i <= to : i >= to; i += up ? 1 : -1)
            if (t[i - base] == w.first && (!w.two || (i + 1 < n && t[i + 1 - base] == w.second)) &&
                (i == 0 || (*w.ending)[static_cast<size_t>(m->ColorAt(m->start + i - 1))]))
                return i;
        return -1;
    }

    // Whether the characters from `at` on are of the colours of the parts before reference x.
    bool Gate(const AreTrackRest& x, int64_t at) const {
        const AreMatcher<T>* m = m_m;
        for (int32_t i = 0; i < x.skip; i++)
            if (!m_p->heads[static_cast<size_t>(x.gateAt + i)]
                           [static_cast<size_t>(m->ColorAt(m->start + at + i))])
                return false;
        return true;
    }

    // The first offset from lo up to hi (or from hi down to lo) whose character is of a colour
    // marked in heads[set], or -1. The last answer per set is kept: it holds for every range it
    // covers, so that the beginnings of a call, each asking from a little further on, share one
    // look through the text.
    int64_t NearestAfter(int32_t set, int64_t lo, int64_t hi, bool up) {
        if (m_b->looked.empty()) m_b->looked.assign(m_p->heads.size(), Looked{});
        Looked& k = m_b->looked[static_cast<size_t>(set)];
        if (k.up == up && k.lo <= lo && hi <= k.hi) {
            if (up && (k.hit >= 0 ? lo <= k.hit : true)) return k.hit >= 0 && k.hit <= hi ? k.hit : -1;
            if (!up && (k.hit >= 0 ? hi >= k.hit : true)) return k.hit >= 0 && k.hit >= lo ? k.hit : -1;
        }
        const int64_t hit = FirstOf(up ? lo : hi, up ? hi : lo, up, m_p->heads[static_cast<size_t>(set)]);
        k = Looked{lo, hi, hit, up};
        return hit;
    }

    // Whether the rest can go on from place `at` as far as its copy asked for: the characters of
    // the parts before the copy, then the copy (len characters from rest.src), or, where it may be
    // left out, what follows it.
    [[gnu::noinline]] bool CopyFollows(const Rest& r, int64_t len, int64_t at) {
        AreMatcher<T>* m = m_m;
        const AreTrackRest& x = *r.copy;
        const int64_t n = m->stop - m->start;
        const int64_t q = at + x.skip;
        if (q > n) return false;
        m->work += x.skip;
        if (!Gate(x, at)) return false;
        if (x.min == 0) {
            if (q == n) {
                if (x.afterEnd) return true;
            } else if (m_p->heads[static_cast<size_t>(x.after)]
                                 [static_cast<size_t>(m->ColorAt(m->start + q))]) {
                return true;
            }
        }
        return CopyAt(r.src, len, q);
    }

    // Drops the ends from `base` on (a resize, which the compiler may leave a call for the growing
    // it never does here).
    void CutEnds(size_t base) {
        m_b->ends.erase(m_b->ends.begin() + static_cast<ptrdiff_t>(base), m_b->ends.end());
    }

    void PopChoice() {
        Buffers& b = *m_b;
        const Choice& c = b.choices.back();
        if (c.kind != Choice::kStep) CutEnds(c.base);
        if (c.kind == Choice::kEndsAsked) b.scans.pop_back();
        b.choices.pop_back();
    }

    // What the rest of the pattern after step s asks of its ends, with the groups as they stand;
    // false when it cannot match at all (a reference to a group that has taken no part, where a
    // copy is needed).
    bool RestOf(const AreTrackAhead& s, Rest& r) const {
        const Buffers& b = *m_b;
        r = Rest{};
        r.bounded = !s.restOpen;
        for (int32_t i = 0; i < s.restCount; i++) {
            const AreTrackRest& x = m_p->rest[static_cast<size_t>(s.restFrom + i)];
            if (x.kind == AreTrackRest::kPlain) {
                r.minA += x.min;
                if (x.max < 0)
                    r.bounded = false;
                else
                    r.maxA += x.max;
                continue;
            }
            const auto g = static_cast<size_t>(x.group);
            const bool unbounded = x.max == kAreInfinity;
            if (x.text == AreTrackRest::kSet) {
                if (b.start[g] < 0) {
                    if (x.min > 0) return false;
                    continue;
                }
                const int64_t len = b.end[g] - b.start[g];
                r.minA += x.min * len;
                if (len > 0 && unbounded) r.bounded = false;
                if (len > 0 && !unbounded) r.maxA += x.max * len;
                if (len > 0 && Copied(x, r)) {
                    r.src = b.start[g];
                    r.len = len;
                }
            } else if (x.text == AreTrackRest::kClosing && b.open[g] >= 0) {
                const int64_t o = b.open[g];
                r.minA -= x.min * o;
                r.minB += x.min;
                if (unbounded) {
                    r.bounded = false;
                } else {
                    r.maxA -= x.max * o;
                    r.maxB += x.max;
                }
                if (Copied(x, r)) {
                    r.src = o;
                    r.len = -1;
                }
            } else {
                r.bounded = false;
            }
        }
        return true;
    }

    // Whether the copies of reference x can be looked for at a step's ends (where it comes first, or
    // after parts of one character each, and takes a copy or is followed by what is known): their
    // place and what stands there noted in r.
    static bool Copied(const AreTrackRest& x, Rest& r) {
        if (!(x.first || x.skip > 0) || (x.min == 0 && x.after < 0)) return false;
        r.copy = &x;
        return true;
    }

    static int64_t FloorDiv(int64_t a, int64_t d) { return a / d - (a % d != 0 && a < 0); }

    // Where the stretch from pos of characters that leave a part that takes any text alive ends
    // (the text's end, where no character breaks it), looked for up to `limit` (which it returns
    // when the stretch goes on past it). What was looked at is kept per step: the places from
    // run.from up to run.to hold no such character, and the one at run.to is one (unless run.open,
    // when it was not looked at). A place before run.from is looked at only up to run.from, where
    // what is known takes over: the walk offers a group's ends from the last down, and the stretch
    // after each of them would otherwise be looked through again from every one.
    const Char* RunEnd(int32_t pc, const Char* pos, const Char* limit) {
        AreMatcher<T>* m = m_m;
        const AreTrackAhead& s = m_p->ahead[static_cast<size_t>(pc)];
        if (s.breaksAt == AreTrackAhead::kNoBreaks) return m->stop;
        Run& run = m_b->runs[static_cast<size_t>(m_p->steps[static_cast<size_t>(pc)].dfa)];
        const std::vector<uint8_t>& breaks = m_p->breaks[static_cast<size_t>(s.breaksAt)];
        // The first place in [from, to) that breaks the stretch, or to.
        auto look = [&](int64_t from, int64_t to) {
            const Char* q = m->start + from;
            const Char* const e = m->start + to;
            while (q < e && !breaks[static_cast<size_t>(m->ColorAt(q))])
                q++;
            m->work += q - (m->start + from); // as a scan of the part would have cost
            return static_cast<int64_t>(q - m->start);
        };
        const int64_t at = pos - m->start;
        const int64_t want = limit - m->start;
        if (at < run.from && run.from <= run.to) {
            const int64_t to = std::min(run.from, want);
            const int64_t q = look(at, to);
            if (q < to || to == want) {
                // A break before the run known, or no need to reach it.
                if (q < to) {
                    run = Run{at, q, false};
                    return m->start + q;
                }
                return limit;
            }
            run.from = at; // joined to the run known
        }
        if (run.from <= at && at <= run.to) {
            if (!run.open || want <= run.to) return m->start + std::min(run.to, run.open ? want : run.to);
            const int64_t q = look(run.to, want);
            run.to = q;
            run.open = q == want && limit != m->stop;
            return m->start + q;
        }
        const int64_t q = look(at, want);
        run = Run{at, q, q == want && limit != m->stop};
        return m->start + q;
    }

    // The characters from offset lo up to hi as the program compares them: the text itself, or
    // without regard to case its characters in lower case (the comparison's rule: two characters are
    // equal when their lower cases are), kept over the call and grown as the walk looks further, so
    // that a copy is compared and a character looked for as fast as in the text itself. *base is
    // the offset of the first character returned; null when there was no memory for it.
    const Char* Compared(int64_t lo, int64_t hi, int64_t* base) {
        if (!(m_m->prog->flags & ARE_IGNORE_CASE)) {
            *base = 0;
            return m_m->start;
        }
        const Buffers& b = *m_b;
        if (b.foldTo > b.foldFrom && lo >= b.foldFrom && hi <= b.foldTo) {
            *base = b.foldFrom;
            return b.folded.data();
        }
        return Folded(lo, hi, base);
    }
    [[gnu::noinline]] const Char* Folded(int64_t lo, int64_t hi, int64_t* base) {
        AreMatcher<T>* m = m_m;
        Buffers& b = *m_b;
        if (b.foldTo <= b.foldFrom || lo < b.foldFrom || hi > b.foldTo) {
            const int64_t n = m->stop - m->start;
            int64_t from = lo, to = hi;
            if (b.foldTo > b.foldFrom) {
                // Grown by at least what is held, so that folding stays linear in what is looked at.
                const int64_t held = b.foldTo - b.foldFrom;
                from = lo < b.foldFrom ? std::max<int64_t>(0, std::min(lo, b.foldFrom - held)) : b.foldFrom;
                to = hi > b.foldTo ? std::min(n, std::max(hi, b.foldTo + held)) : b.foldTo;
            }
            try {
                b.folded.resize(static_cast<size_t>(to - from));
            } catch (const std::bad_alloc&) {
                b.foldFrom = b.foldTo = 0;
                return nullptr;
            }
            if constexpr (T::kCharSize == 1) {
                if (!m_lowerMade) {
                    for (int c = 0; c < 256; c++)
                        m_lower[c] = static_cast<Char>(T::ToLower(T::Value(static_cast<Char>(c))));
                    m_lowerMade = true;
                }
                for (int64_t i = from; i < to; i++)
                    b.folded[static_cast<size_t>(i - from)] =
                        m_lower[static_cast<unsigned char>(m->start[i])];
            } else {
                for (int64_t i = from; i < to; i++)
                    b.folded[static_cast<size_t>(i - from)] =
                        static_cast<Char>(T::ToLower(T::Value(m->start[i])));
            }
            m->work += (to - from) / 8;
            b.foldFrom = from;
            b.foldTo = to;
        }
        *base = b.foldFrom;
        return b.folded.data();
    }

    // The first offset from `at` toward `limit` (up, or down) whose character is of a colour marked
    // in `takes`, or -1. Paid a unit per 8 characters passed over.
    int64_t FirstOf(int64_t at, int64_t limit, bool up, const std::vector<uint8_t>& takes) {
        AreMatcher<T>* m = m_m;
        const int64_t n = m->stop - m->start;
        int64_t found = -1;
        if (up) {
            for (int64_t i = at; i <= limit && i < n && found < 0; i++)
                if (takes[static_cast<size_t>(m->ColorAt(m->start + i))]) found = i;
        } else {
            for (int64_t i = std::min(at, n - 1); i >= limit && found < 0; i--)
                if (takes[static_cast<size_t>(m->ColorAt(m->start + i))]) found = i;
        }
        m->work += ((found < 0 ? limit : found) - at) * (up ? 1 : -1) / 8;
        return found;
    }

    // The first offset from `at` toward `limit` (down, or up) whose character is the one at src (as
    // the program compares characters), or -1. Paid a unit per 32 characters passed over.
    int64_t FindChar(int64_t at, int64_t limit, bool down, int64_t src) {
        AreMatcher<T>* m = m_m;
        int64_t base = 0;
        const Char* t = Compared(std::min({at, limit, src}), std::max({at, limit, src}) + 1, &base);
        if (!t) {
            m->Fail(kAreGaveUp);
            return -1;
        }
        const Char want = t[src - base];
        int64_t found = -1;
        if constexpr (T::kCharSize == 1) {
            const void* q = down ? memrchr(t + (limit - base), want, static_cast<size_t>(at - limit + 1))
                                 : std::memchr(t + (at - base), want, static_cast<size_t>(limit - at + 1));
            if (q) found = static_cast<const Char*>(q) - t + base;
        } else if (down) {
            for (int64_t i = at; i >= limit && found < 0; i--)
                if (t[i - base] == want) found = i;
        } else {
            for (int64_t i = at; i <= limit && found < 0; i++)
                if (t[i - base] == want) found = i;
        }
        m->work += ((found < 0 ? limit : found) - at) * (down ? -1 : 1) / 32;
        return found;
    }

    // Whether a copy of the len characters at src stands at e; paid as a comparison of the
    // characters compared up to the block where they differ. (Inlined: a reference's copies are
    // compared in the walk's steps, where a call costs as much as a short comparison.)
    [[gnu::always_inline]] bool CopyAt(int64_t src, int64_t len, int64_t e) {
        AreMatcher<T>* m = m_m;
        if (e + len > m->stop - m->start) return false;
        int64_t base = 0;
        const Char* t = Compared(std::min(src, e), std::max(src, e) + len, &base);
        if (!t) {
            m->Fail(kAreGaveUp);
            return false;
        }
        constexpr int64_t kBlock = 32;
        for (int64_t k = 0; k < len; k += kBlock) {
            const int64_t n = std::min(kBlock, len - k);
            if (!m->Spend(1)) return false;
            if (std::memcmp(t + (src - base + k), t + (e - base + k),
                            static_cast<size_t>(n) * sizeof(Char)) != 0)
                return false;
        }
        return true;
    }

    // Whether the walk has been in this state at step pc before; if not, it is noted.
    bool Seen(int32_t pc, const Char* pos) {
        const Step& s = m_p->steps[static_cast<size_t>(pc)];
        const auto at = pos - m_m->start;
        m_b->key.clear();
        m_b->key.push_back(pc);
        m_b->key.push_back(at);
        for (int32_t i = 0; i < s.keyCount; i++) {
            const int32_t k = m_p->keys[static_cast<size_t>(s.keyFrom + i)];
            const auto x = static_cast<size_t>(k & AreTrackProgram::kIndex);
            switch (k & ~AreTrackProgram::kIndex) {
            case AreTrackProgram::kSlot:
                m_b->key.push_back(m_b->start[x]);
                m_b->key.push_back(m_b->end[x]);
                break;
            case AreTrackProgram::kOpen:
                m_b->key.push_back(m_b->open[x]);
                break;
            case AreTrackProgram::kCount: {
                const AreTrackRepeat& rp = m_p->repeats[x];
                m_b->key.push_back(rp.max == kAreInfinity ? std::min<int64_t>(m_b->count[x], rp.min)
                                                          : m_b->count[x]);
                break;
            }
            default:
                m_b->key.push_back(m_b->iter[x] == at);
            }
        }
        Tally& tally = m_b->tally[static_cast<size_t>(pc)];
        if (Note()) {
            // Noting states that are never met again only costs: past a count of them, a step
            // whose states are seldom met again stops noting them for the rest of the call.
            if (++tally.notes >= tally.judgeAt) {
                tally.judgeAt *= 2;
                if (tally.met * kAreTrackMetShare < tally.notes) tally.noting = false;
            }
            return false;
        }
        tally.met++;
        return true;
    }

    static uint64_t Hash(const int64_t* k, size_t n) {
        uint64_t h = 0x9e3779b97f4a7c15ULL;
        for (size_t i = 0; i < n; i++) {
            h = (h ^ static_cast<uint64_t>(k[i])) * 0xff51afd7ed558ccdULL;
            h = (h << 31) | (h >> 33);
        }
        h ^= h >> 33;
        h *= 0xc4ceb9fe1a85ec53ULL;
        h ^= h >> 33;
        return h;
    }

    // Notes m_b->key; false when it was noted before with at least this walk's reach (the state led
    // to no match ending within it). The keys live one after another in m_b->keys, each behind its
    // length and followed by the reach it was walked with.
    bool Note() {
        if ((m_memoUsed + 1) * 2 > m_b->table.size()) Grow();
        const uint64_t h = Hash(m_b->key.data(), m_b->key.size());
        const size_t mask = m_b->table.size() - 1;
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            Slot& e = m_b->table[i];
            if (!e.at) {
                e.hash = h;
                e.at = m_b->keys.size() + 1;
                m_b->keys.push_back(static_cast<int64_t>(m_b->key.size()));
                m_b->keys.insert(m_b->keys.end(), m_b->key.begin(), m_b->key.end());
                m_b->keys.push_back(m_reach);
                m_memoUsed++;
                return true;
            }
            if (e.hash == h && Equal(e.at - 1)) {
                int64_t& walkedTo = m_b->keys[e.at + m_b->key.size()];
                if (walkedTo >= m_reach) return false;
                walkedTo = m_reach;
                return true;
            }
        }
    }
    bool Equal(size_t at) const {
        if (static_cast<size_t>(m_b->keys[at]) != m_b->key.size()) return false;
        return std::equal(m_b->key.begin(), m_b->key.end(),
                          m_b->keys.begin() + static_cast<ptrdiff_t>(at) + 1);
    }
    void Grow() {
        std::vector<Slot> old = std::move(m_b->table);
        m_b->table.assign(old.empty() ? 64 : old.size() * 2, Slot{});
        const size_t mask = m_b->table.size() - 1;
        for (const Slot& e : old)
            if (e.at)
                for (size_t i = e.hash & mask;; i = (i + 1) & mask)
                    if (!m_b->table[i].at) {
                        m_b->table[i] = e;
                        break;
                    }
    }
    // Keeps the keys whose position is at `from` or after, in place (memory given back and taken
    // again would be new pages to fault in each time).
    void Prune(int64_t from) {
        std::fill(m_b->table.begin(), m_b->table.end(), Slot{});
        m_memoUsed = 0;
        const size_t mask = m_b->table.size() - 1;
        size_t to = 0;
        for (size_t at = 0; at < m_b->keys.size();) {
            const size_t n = static_cast<size_t>(m_b->keys[at]);
            const size_t next = at + n + 2;
            if (m_b->keys[at + 2] >= from) {
                std::copy(m_b->keys.begin() + static_cast<ptrdiff_t>(at),
                          m_b->keys.begin() + static_cast<ptrdiff_t>(next),
                          m_b->keys.begin() + static_cast<ptrdiff_t>(to));
                const uint64_t h = Hash(&m_b->keys[to + 1], n);
                for (size_t i = h & mask;; i = (i + 1) & mask)
                    if (!m_b->table[i].at) {
                        m_b->table[i] = Slot{h, to + 1};
                        break;
                    }
                to += n + 2;
                m_memoUsed++;
            }
            at = next;
        }
        m_b->keys.resize(to);
    }
    void ForgetAll() {
        m_b->keys.clear();
        std::fill(m_b->table.begin(), m_b->table.end(), Slot{});
        m_memoUsed = 0;
    }

    struct Slot {
        uint64_t hash = 0;
        size_t at = 0; // index of the key's length in m_b->keys, plus one; 0: free
    };
    struct Tally {
        bool noting = true;
        int64_t notes = 0; // states noted at the step in this call, and met again
        int64_t met = 0;
        int64_t judgeAt = 1 << 12;
    };

    // The walk's buffers and DFAs, kept by the thread between calls: a search thick with matches
    // calls once a match, and taking and giving back a dozen buffers and DFAs cost as much as a
    // short match's walk. Each call sizes and clears what it uses; the memo is left empty. The DFAs
    // are those of one program (per step, as m_b->dfas), given to the thread's cache when a call of
    // another comes.
    struct Buffers {
        const void* prog = nullptr;
        uint64_t generation = 0;
        std::vector<AreDfa<T>*> dfas;    // per step that owns one (AreTrackStep::dfa), made at its first use
        std::vector<int64_t> start, end; // per group: its text (offsets, -1: unset)
        std::vector<int64_t> open;       // where an open group began
        std::vector<int64_t> count;      // per repetition: how many are placed
        std::vector<int64_t> iter;       // where the current one began
        std::vector<Undo> trail;
        std::vector<Choice> choices;
        std::vector<Scan> scans;
        std::vector<const Char*> ends;
        std::vector<Run> runs;      // per step: the last stretch RunEnd looked at
        std::vector<Looked> looked; // per set of colours (AreTrackProgram::heads): NearestAfter's last
        std::vector<Char> folded;   // the text without case from foldFrom to foldTo (Compared)
        // CopyStart's places, per set of colours (AreTrackProgram::heads) and character, and how
        // many are kept in all.
        std::unordered_map<StartsKey, Starts, StartsHash> starts;
        size_t startsHeld = 0;
        // CopyRunEnd's last stretch where the text repeats itself periodLen characters on (0: none
        // kept): every character from periodFrom up to periodTo equals the one periodLen before it;
        // the one at periodTo does not where periodBroken (else the stretch was looked at no further).
        int64_t periodLen = 0, periodFrom = 0, periodTo = 0;
        bool periodBroken = false;
        int64_t foldFrom = 0, foldTo = 0;
        std::vector<int64_t> key, keys; // the state looked up; those noted (Note)
        std::vector<Slot> table;
        std::vector<Tally> tally; // per step
        Buffers() = default;
        Buffers(const Buffers&) = delete;
        Buffers& operator=(const Buffers&) = delete;
        // At the thread's end the cache may be gone already.
        ~Buffers() {
            for (AreDfa<T>* d : dfas)
                AreDfaDestroy(d);
        }
        void Release() {
            for (AreDfa<T>* d : dfas)
                AreDfaFree(d);
            dfas.clear();
            prog = nullptr;
        }
        // What a large call grew is given back rather than held by an idle thread: buffers, and
        // DFAs beyond what the cache would keep of one.
        void Trim() {
            size_t bytes = dfas.capacity() * sizeof(dfas[0]);
            for (const AreDfa<T>* d : dfas)
                bytes += d ? d->bytes : 0;
            if (bytes > kAreCachedDfaBytes / 2) Release();
            auto trim = [](auto& v) {
                if (v.capacity() * sizeof(v[0]) > kAreTrackKeptBytes) std::decay_t<decltype(v)>().swap(v);
            };
            trim(dfas), trim(start), trim(end), trim(open), trim(count), trim(iter), trim(trail);
            trim(choices), trim(scans), trim(ends), trim(key), trim(keys), trim(table), trim(tally),
                trim(runs), trim(looked), trim(folded);
            if (startsHeld * sizeof(int64_t) > kAreTrackKeptBytes) {
                std::unordered_map<StartsKey, Starts, StartsHash>().swap(starts);
                startsHeld = 0;
            }
        }
    };
    static std::unique_ptr<Buffers>& Spare() {
        thread_local std::unique_ptr<Buffers> spare;
        return spare;
    }

    // What one walk may cost beyond the search's allowance per character of the rest of the text;
    // states noted before a call looks at dropping those behind the beginning.
    static constexpr int64_t kAreTrackSlack = 100000;
    static constexpr size_t kAreTrackMemoEntries = size_t{1} << 16;
    static constexpr int64_t kAreTrackNoteAfter = 24;
    static constexpr int64_t kAreTrackMetShare = 64;
    static constexpr size_t kAreTrackKeptBytes = size_t{1} << 20;
    static constexpr int64_t kAreTrackFirstSpan = 32;
    // Prepare undoes a trail of at most this many more entries than there are registers.
    static constexpr size_t kAreTrackUndoMost = 16;
    // What a place of a stretch offered to a walk for the shortest match costs. Such a walk goes
    // over the places again with each doubling of its reach, where the stretch's end is known from
    // the first time: counted as a scan of the part counts its characters each time (and the state
    // each leads to is looked up again), so that the walk gives way to the search of the
    // candidates about when a walk through the part's ends would.
    static constexpr int64_t kAreTrackPlaceCost = 3;
    // CopyStart looks at the text a block at least at a time, and keeps at most this many places over
    // a call (past it, they are looked for one by one as before).
    static constexpr int64_t kAreTrackStartsBlock = 64;
    static constexpr size_t kAreTrackStartsMost = size_t{1} << 22;

    AreMatcher<T>* m_m;
    const AreTrackProgram* m_p;
    bool m_usable = false;
    bool m_prepared = false;          // the buffers are sized for this call
    int64_t m_firstWork;              // the call's work when the check began
    const Char* m_failedTo = nullptr; // the beginnings up to here have no match
    std::unique_ptr<Buffers> m_b;     // the thread's, for this call
    size_t m_memoUsed = 0;
    int64_t m_reach = 0; // the walk's reach, as an offset (Walk)
    size_t m_pruneAt = kAreTrackMemoEntries;
    bool m_lowerMade = false; // m_lower holds every byte's lower case (8-bit, without regard to case)
    Char m_lower[T::kCharSize == 1 ? 256 : 1] = {};
};

} // namespace Zorv::detail::regex
