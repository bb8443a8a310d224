// The subexpression tree of a pattern with back references laid out as steps for the depth-first
// check of a beginning (are_track.h): plain parts, group openings and closings, references,
// choices and repetitions, in the order the tree gives them, with, for each step where the check
// remembers what it has seen, the registers (groups' texts, counts of repetitions) that what
// follows the step may still read. Made once per compilation.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <deque>
#include <memory>
#include <new>
#include <set>
#include <unordered_map>
#include <vector>

#include "regex/are_state.h"

namespace Zorv::detail::regex {

struct AreTrackStep {
    enum Kind : uint8_t {
        kPlain, // a part without groups or references: every end its automaton reaches
        kOpen,  // a group begins (its text is unset until it closes)
        kClose, // a group ends
        kRef,   // a back reference: every whole number of copies its bounds allow
        kSplit, // go on with the next step, or with `to`
        kJump,  // go on with `to`
        kEnter, // a repetition begins: no repetition counted yet
        kHead,  // one more repetition (the next step), or leave them (`to`)
        kReset, // a repetition begins: its groups are unset, and where it began is kept
        kTail,  // a repetition ended: count it and go back to the head (or leave, after an empty one)
        kMatch, // the tree matched up to here
        // Plain steps as the walk takes them (given last, once the layout is made): a part that
        // takes nothing (its one end is where it begins), and a part whose ends are the places of
        // a stretch (anyFrom), offered one by one with the rest of the pattern looked at.
        kNothing,
        kStretch,
    };
    Kind kind = kMatch;
    bool secondFirst = false; // split and head: the way at `to` is preferred
    int32_t arg = 0;          // open and close: the group; enter, head, reset, tail: the repetition
    int32_t to = 0;
    const AreSubexprNode* node = nullptr; // plain and reference steps
    // Plain and reference steps: the step whose DFA this one runs, the first one whose part has the
    // same automaton (empty alternatives, a part written out again), so that a search makes one DFA
    // for them all instead of one per step, more than the thread's cache of DFAs keeps.
    int32_t dfa = -1;
    // Where the check remembers the states it has been in at this step: the registers its key holds
    // (AreTrackProgram::keys[keyFrom, keyFrom + keyCount)); keyFrom -1: not remembered here.
    int32_t keyFrom = -1;
    int32_t keyCount = 0;
    // Plain and reference steps: the rest begins with a reference whose copy may be looked for
    // (AreTrackRest::first).
    bool restCopies = false;
    // Reference steps: how their copies are looked for beyond comparing them one after another
    // (kCopiesScanned, kCopiesToEnd); 0: no more than that.
    uint8_t copies = 0;
    static constexpr uint8_t kCopiesScanned = 1; // compared equal, they still need the reference's
                                                 // automaton run over them (AreCopiesReadAsTheGroup)
    static constexpr uint8_t kCopiesToEnd = 2;   // only ends near the text's end lead to a match
                                                 // (AreTrackAhead::endWithin)
};

// What the walk knows of a plain or reference step's part and of what follows it (per step, beside
// AreTrackProgram::steps).
struct AreTrackAhead {
    // What follows up to the match, as far as it runs straight on (AreTrackProgram::rest[restFrom,
    // restFrom + restCount)); restOpen when it goes on past that (a choice or a repetition), with
    // no bound on its length.
    int32_t restFrom = 0;
    int32_t restCount = 0;
    bool restOpen = true;
    // Where the rest begins with a part that reads a character, the colours that character may be
    // of (AreTrackProgram::heads[restFirst]); -1: not known.
    int32_t restFirst = -1;
    // Plain steps whose part takes every text of a head of headLength characters, each of its own
    // colours (AreTrackProgram::heads[headAt + i]), then at least anyFrom characters that hold none
    // of the characters after which it never matches (AreTrackProgram::breaks[breaksAt], colours),
    // and no other: their ends from a place whose head is there are every place from the head's end
    // up to the first such character. -1: not such a part.
    int32_t anyFrom = -1;
    int32_t breaksAt = kNoBreaks;
    int32_t headAt = 0;
    int32_t headLength = 0;
    // Where only places after a character of some colours end it (beyond the head's end itself,
    // with anyFrom 0): those colours (AreTrackProgram::heads[endingAt]); -1: every place does.
    int32_t endingAt = -1;
    // Where every match ends at the text's end and the rest runs straight on through parts of
    // bounded length alone, the most characters it reads: an end further than that from the
    // text's end leads to no match. -1: not known.
    int32_t endWithin = -1;
    static constexpr int32_t kNoBreaks = -1;     // no colour breaks it
    static constexpr int32_t kTakesNothing = -2; // every one does: it takes nothing
};

// A part of what follows a step (AreTrackStep::restFrom): a plain part with the bounds of its length,
// or a reference with the bounds of its count and how its group's text stands at the step.
struct AreTrackRest {
    enum Kind : uint8_t { kPlain, kRef };
    enum Text : uint8_t {
        kSet,     // the group's text as the step finds it
        kClosing, // the group is open at the step and closes where the step's part ends
        kUnknown, // placed again or closed further on
    };
    Kind kind = kPlain;
    Text text = kSet;
    bool first = false; // a reference that nothing before it in the rest reads a character for
    // A reference that parts of one character each stand before in the rest (and nothing else that
    // reads): how many, and the colours each of those characters may be of
    // (AreTrackProgram::heads[gateAt + i]). Its copy begins that many characters after the step's end.
    int32_t skip = 0;
    int32_t gateAt = -1;
    // A reference that may take no copy: the colours of the character where what follows it begins
    // (AreTrackProgram::heads[after]), and whether that may be the text's end; -1: any character.
    int32_t after = -1;
    bool afterEnd = false;
    int32_t group = 0;
    int32_t min = 0;
    int32_t max = 0; // plain: -1, no bound; reference: kAreInfinity, no bound
};

struct AreTrackRepeat {
    int32_t head = 0;
    int32_t min = 0;
    int32_t max = 0; // kAreInfinity: unbounded
    int32_t parent = -1;
    std::vector<int32_t> groups; // the groups inside it, nested repetitions' included
};

struct AreTrackProgram {
    // A register a key holds: its kind in the top byte, the group or repetition below.
    static constexpr int32_t kSlot = 0 << 24;  // a group's text: two values
    static constexpr int32_t kOpen = 1 << 24;  // where an open group began
    static constexpr int32_t kCount = 2 << 24; // a repetition's count, as far as its bounds tell apart
    static constexpr int32_t kEmpty = 3 << 24; // whether the current repetition began here
    static constexpr int32_t kIndex = (1 << 24) - 1;

    std::vector<AreTrackStep> steps;
    // Every match ends at the text's end (the exit is entered on end colours alone).
    bool endOnly = false;
    std::vector<AreTrackRepeat> repeats;
    std::vector<int32_t> keys;
    std::vector<AreTrackAhead> ahead; // per step
    std::vector<AreTrackRest> rest;
    std::vector<std::vector<uint8_t>> breaks; // per colour, whether a character of it breaks a part
    std::vector<std::vector<uint8_t>> heads;  // per colour, whether a head's character may be of it
    int32_t groups = 0;                       // group numbers run from 1 to groups
};

// Parts of the rest looked at from a step, at most.
inline constexpr int32_t kAreTrackRestParts = 8;

// The least and the most characters a match of automaton c reads (*most -1: no bound), counting
// the paths from the entry to the exit (the first and the last arc read the characters around the
// match; a lookahead constraint's arc reads none). Without memory for the walk, 0 and no bound.
inline void AreLengthBounds(const AreCompactNfa& c, int32_t& least, int32_t& most) noexcept {
    least = 0;
    most = -1;
    if (c.nstates <= 0) return;
    try {
        const auto n = static_cast<size_t>(c.nstates);
        auto weight = [&](const AreCompactArc* a) { return a->co > c.ncolors ? 0 : 1; };
        // Shortest path: arcs read one character or none.
        std::vector<int64_t> dist(n, -1);
        std::deque<int32_t> queue{c.entry};
        dist[static_cast<size_t>(c.entry)] = 0;
        while (!queue.empty()) {
            const int32_t s = queue.front();
            queue.pop_front();
            for (const AreCompactArc* a = c.states[s] + 1; a->co != ARE_COLORLESS; ++a) {
                const int64_t want = dist[static_cast<size_t>(s)] + weight(a);
                int64_t& at = dist[static_cast<size_t>(a->to)];
                if (at >= 0 && at <= want) continue;
                at = want;
                if (weight(a) == 0)
                    queue.push_front(a->to);
                else
                    queue.push_back(a->to);
            }
        }
        const int64_t shortest = dist[static_cast<size_t>(c.exit)];
        if (shortest < 0) return;
        least = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(shortest - 2, 0), INT32_MAX));
        // Longest path, over the states on some path to the exit: none when they hold a cycle.
        std::vector<std::vector<int32_t>> into(n);
        for (int32_t s = 0; s < c.nstates; s++)
            for (const AreCompactArc* a = c.states[s] + 1; a->co != ARE_COLORLESS; ++a)
                into[static_cast<size_t>(a->to)].push_back(s);
        std::vector<bool> useful(n, false);
        std::vector<int32_t> stack{c.exit};
        useful[static_cast<size_t>(c.exit)] = true;
        while (!stack.empty()) {
            const int32_t s = stack.back();
            stack.pop_back();
            for (int32_t f : into[static_cast<size_t>(s)])
                if (!useful[static_cast<size_t>(f)]) {
                    useful[static_cast<size_t>(f)] = true;
                    stack.push_back(f);
                }
        }
        // Depth first from the entry; 0 unseen, 1 on the path, 2 done with longest[s] known.
        std::vector<uint8_t> mark(n, 0);
        std::vector<int64_t> longest(n, 0);
        std::vector<std::pair<int32_t, const AreCompactArc*>> path{{c.entry, c.states[c.entry] + 1}};
        mark[static_cast<size_t>(c.entry)] = 1;
        while (!path.empty()) {
            auto& [s, a] = path.back();
            if (a->co == ARE_COLORLESS) {
                mark[static_cast<size_t>(s)] = 2;
                const int32_t was = s;
                path.pop_back();
                if (!path.empty()) {
                    const AreCompactArc* by = path.back().second - 1;
                    int64_t& l = longest[static_cast<size_t>(path.back().first)];
                    l = std::max(l, longest[static_cast<size_t>(was)] + weight(by));
                }
                continue;
            }
            const AreCompactArc* arc = a++;
            const auto to = static_cast<size_t>(arc->to);
            if (!useful[to]) continue;
            if (mark[to] == 1) return; // a cycle: no bound
            if (mark[to] == 2) {
                int64_t& l = longest[static_cast<size_t>(s)];
                l = std::max(l, longest[to] + weight(arc));
                continue;
            }
            mark[to] = 1;
            path.emplace_back(arc->to, c.states[arc->to] + 1);
        }
        most = static_cast<int32_t>(std::min<int64_t>(
            std::max<int64_t>(longest[static_cast<size_t>(c.entry)] - 2, least), INT32_MAX));
    } catch (const std::bad_alloc&) {
        least = 0;
        most = -1;
    }
}

// Whether automaton c matches every text of a head of `head.size()` characters, the one at i of a
// colour marked in head[i], then at least *least characters that hold no character of a colour
// marked in `breaks` (and, where `ending` is not empty, whose last character is of a colour marked
// there, or none), and no other text, whatever stands before and after it (a head of at most
// kAreTrackMostHead characters, tried from none up). Looked at by following the sets of states it
// can be in (at most 64 states, and a bounded number of sets).
inline constexpr size_t kAreTrackMostHead = 4;
inline bool AreTakesAnyText(const AreCompactNfa& c, int32_t& least, std::vector<uint8_t>& breaks,
                            std::vector<std::vector<uint8_t>>& head, std::vector<uint8_t>& ending) {
    constexpr int32_t kMostStates = 64;
    constexpr int32_t kLongestLeast = 64; // lengths told apart; from here on all must match
    constexpr size_t kMostPairs = 4096;
    head.clear();
    if (c.nstates <= 0 || c.nstates > kMostStates || (c.flags & ARE_COMPACT_HAS_LOOKAHEAD) || c.ncolors <= 0)
        return false;
    for (int32_t s = 0; s < c.nstates; s++)
        for (const AreCompactArc* a = c.states[s] + 1; a->co != ARE_COLORLESS; ++a)
            if (a->co < 0 || a->co >= c.ncolors) return false;
    const uint64_t exitBit = uint64_t{1} << c.exit;
    auto step = [&](uint64_t set, AreColor co) {
        uint64_t out = 0;
        for (int32_t s = 0; s < c.nstates; s++)
            if (set >> s & 1)
                for (const AreCompactArc* a = c.states[s] + 1; a->co != ARE_COLORLESS; ++a)
                    if (a->co == co) out |= uint64_t{1} << a->to;
        return out;
    };
    auto isBegin = [&](AreColor co) { return co == c.bos[0] || co == c.bos[1]; };
    auto isEnd = [&](AreColor co) { return co == c.eos[0] || co == c.eos[1]; };
    // The same states after every character in front, the begin colours included.
    uint64_t first = 0;
    bool seen = false;
    for (AreColor co = 0; co < c.ncolors; co++) {
        if (isEnd(co)) continue;
        const uint64_t to = step(uint64_t{1} << c.entry, co);
        if (to == 0 || (to & exitBit) || (seen && to != first)) return false;
        first = to;
        seen = true;
    }
    if (!seen) return false;
    // A set ends a match whatever character follows, or never does.
    auto accepts = [&](uint64_t set, bool& known) {
        int yes = 0, no = 0;
        for (AreColor co = 0; co < c.ncolors; co++) {
            if (isBegin(co)) continue;
            (step(set, co) & exitBit ? yes : no)++;
        }
        known = yes == 0 || no == 0;
        return yes > 0;
    };
    // Whether every text of at least *least characters without a character that breaks it takes
    // the automaton from `from` to a match, and no other text does.
    auto anyFrom = [&](uint64_t from) {
        breaks.assign(static_cast<size_t>(c.ncolors), 0);
        for (AreColor co = 0; co < c.ncolors; co++)
            if (!isBegin(co) && !isEnd(co) && (step(from, co) & ~exitBit) == 0)
                breaks[static_cast<size_t>(co)] = 1;
        // Every set reached, by its count of characters read (counts from kLongestLeast on taken as one).
        std::vector<std::pair<uint64_t, int32_t>> pairs{{from, 0}};
        std::set<std::pair<uint64_t, int32_t>> known{pairs[0]};
        int32_t lowestYes = INT32_MAX, highestNo = -1;
        for (size_t i = 0; i < pairs.size(); i++) {
            const auto [set, depth] = pairs[i];
            bool sure = false;
            if (accepts(set, sure))
                lowestYes = std::min(lowestYes, depth);
            else
                highestNo = std::max(highestNo, depth);
            if (!sure) return false;
            for (AreColor co = 0; co < c.ncolors; co++) {
                if (isBegin(co) || isEnd(co)) continue;
                const uint64_t to = step(set, co) & ~exitBit;
                if ((to == 0) != (breaks[static_cast<size_t>(co)] != 0)) return false;
                if (to == 0) continue;
                const std::pair<uint64_t, int32_t> next{to, std::min(depth + 1, kLongestLeast)};
                if (known.insert(next).second) {
                    if (pairs.size() == kMostPairs) return false;
                    pairs.push_back(next);
                }
            }
        }
        if (lowestYes == INT32_MAX || highestNo >= lowestYes) return false;
        least = lowestYes;
        return true;
    };
    // A head: each of its characters takes the automaton on to one set of states, the same for
    // every character that does not end it there, and no match ends within it.
    // Whether after `from` the states depend only on the last character read, each character
    // taking the automaton to one set of states whatever it was in, so that a match ends after a
    // character of some colours (marked in *ending) and, where `from` ends one, before any.
    auto lastDecides = [&](uint64_t from) {
        constexpr size_t kMostSets = 64;
        breaks.assign(static_cast<size_t>(c.ncolors), 1);
        std::vector<uint64_t> to(static_cast<size_t>(c.ncolors), 0);
        std::vector<uint64_t> sets{from};
        for (size_t i = 0; i < sets.size(); i++)
            for (AreColor co = 0; co < c.ncolors; co++) {
                if (isBegin(co) || isEnd(co)) continue;
                const uint64_t next = step(sets[i], co) & ~exitBit;
                uint64_t& was = to[static_cast<size_t>(co)];
                // A colour that no set leads on from breaks; one that some do, all must, alike.
                if (i > 0 && (next == 0) != (was == 0)) return false;
                if (next != 0 && was != 0 && next != was) return false;
                if (next == 0) continue;
                breaks[static_cast<size_t>(co)] = 0;
                if (was == 0) {
                    was = next;
                    if (std::find(sets.begin(), sets.end(), next) == sets.end()) {
                        if (sets.size() == kMostSets) return false;
                        sets.push_back(next);
                    }
                }
            }
        for (AreColor co = 0; co < c.ncolors; co++)
            if (isBegin(co) || isEnd(co)) breaks[static_cast<size_t>(co)] = 0;
        // The first set must lead on by the same colours as the others.
        for (AreColor co = 0; co < c.ncolors; co++)
            if (!isBegin(co) && !isEnd(co) && (step(from, co) & ~exitBit) == 0 && to[static_cast<size_t>(co)])
                return false;
        ending.assign(static_cast<size_t>(c.ncolors), 0);
        bool any = false;
        for (AreColor co = 0; co < c.ncolors; co++) {
            const uint64_t next = to[static_cast<size_t>(co)];
            if (next == 0) continue;
            bool sure = false;
            const bool yes = accepts(next, sure);
            if (!sure) return false;
            ending[static_cast<size_t>(co)] = yes;
            any = any || yes;
        }
        bool sure = false;
        const bool atOnce = accepts(from, sure);
        if (!sure || !any) return false;
        least = atOnce ? 0 : 1;
        return true;
    };
    ending.clear();
    for (uint64_t at = first;;) {
        if (anyFrom(at)) return true;
        if (lastDecides(at)) return true;
        ending.clear();
        bool sure = false;
        if (head.size() == kAreTrackMostHead || accepts(at, sure) || !sure) return false;
        std::vector<uint8_t> takes(static_cast<size_t>(c.ncolors), 0);
        uint64_t next = 0;
        for (AreColor co = 0; co < c.ncolors; co++) {
            if (isBegin(co) || isEnd(co)) continue;
            const uint64_t to = step(at, co) & ~exitBit;
            if (to == 0) continue;
            if (next != 0 && to != next) return false;
            next = to;
            takes[static_cast<size_t>(co)] = 1;
        }
        if (next == 0) return false;
        head.push_back(std::move(takes));
        at = next;
    }
}

// Beyond this many steps times registers, the layout is not made (the search goes without it).
inline constexpr size_t kAreTrackLayoutCells = size_t{1} << 22;

// Whether two automata are the same, state for state and arc for arc.
inline bool AreSameAutomaton(const AreCompactNfa& a, const AreCompactNfa& b) {
    if (a.states == b.states) return true;
    if (a.nstates != b.nstates || a.ncolors != b.ncolors || a.flags != b.flags || a.entry != b.entry ||
        a.exit != b.exit || a.bos[0] != b.bos[0] || a.bos[1] != b.bos[1] || a.eos[0] != b.eos[0] ||
        a.eos[1] != b.eos[1])
        return false;
    for (int32_t s = 0; s < a.nstates; s++) {
        // Each state's arcs follow its header and end with a colourless one.
        const AreCompactArc* x = a.states[s];
        const AreCompactArc* y = b.states[s];
        for (bool header = true;; header = false, ++x, ++y) {
            if (x->co != y->co || x->to != y->to) return false;
            if (!header && x->co == ARE_COLORLESS) break;
        }
    }
    return true;
}

inline uint64_t AreAutomatonHash(const AreCompactNfa& c) {
    uint64_t h = static_cast<uint64_t>(c.nstates) * 0x9E3779B97F4A7C15u ^ static_cast<uint64_t>(c.entry);
    h = (h ^ static_cast<uint64_t>(c.exit)) * 0xff51afd7ed558ccdULL;
    for (int32_t s = 0; s < c.nstates; s++)
        for (const AreCompactArc* a = c.states[s] + 1; a->co != ARE_COLORLESS; ++a)
            h = (h ^ (static_cast<uint64_t>(a->co) << 32 | static_cast<uint32_t>(a->to))) *
                0xff51afd7ed558ccdULL;
    return h ^ (h >> 29);
}

// For automaton c of a part that reads no character (its matches are empty: constraints such as a
// line's end), the colours the character after such a match may be of, whatever stands before it,
// into `after`, and into *atEnd whether the text's end may stand there; false when that is not
// known (lookahead constraints, or arcs it does not follow).
inline bool AreColorsAfterEmpty(const AreCompactNfa& c, std::vector<uint8_t>& after, bool& atEnd) {
    if (c.nstates <= 0 || c.ncolors <= 0 || (c.flags & ARE_COMPACT_HAS_LOOKAHEAD)) return false;
    // Every path from the entry reads the character before, then the one after (no other).
    std::vector<uint8_t> mid(static_cast<size_t>(c.nstates), 0);
    for (const AreCompactArc* a = c.states[c.entry] + 1; a->co != ARE_COLORLESS; ++a) {
        if (a->co < 0 || a->co >= c.ncolors || a->to == c.exit) return false;
        mid[static_cast<size_t>(a->to)] = 1;
    }
    after.assign(static_cast<size_t>(c.ncolors), 0);
    atEnd = false;
    bool any = false;
    for (int32_t s = 0; s < c.nstates; s++) {
        if (!mid[static_cast<size_t>(s)]) continue;
        for (const AreCompactArc* a = c.states[s] + 1; a->co != ARE_COLORLESS; ++a) {
            if (a->co < 0 || a->co >= c.ncolors || a->to != c.exit) return false;
            after[static_cast<size_t>(a->co)] = 1;
            atEnd = atEnd || a->co == c.eos[0] || a->co == c.eos[1];
            any = true;
        }
    }
    return any;
}

// Whether a run of copies of a back reference's group text, compared equal, matches as the group
// did without the reference's automaton run over it (c): not where the automaton looks at the text
// around the copies (a constraint left at its start or end, a lookahead). Otherwise every
// character arc inside is met by the same characters, the entry takes every character before and
// the exit every one after.
inline bool AreCopiesReadAsTheGroup(const AreCompactNfa& c) {
    if ((c.flags & ARE_COMPACT_HAS_LOOKAHEAD) || c.nstates <= 0) return false;
    auto isEnd = [&](AreColor co) { return co == c.eos[0] || co == c.eos[1]; };
    auto isBegin = [&](AreColor co) { return co == c.bos[0] || co == c.bos[1]; };
    int32_t colors = 0; // the colours a left context can have, and likewise a right one
    int32_t rightColors = 0;
    for (AreColor co = 0; co < c.ncolors; co++) {
        colors += !isEnd(co);
        rightColors += !isBegin(co);
    }
    // Every colour of left context leads from the entry to the same few states.
    constexpr int kTargets = 8;
    int32_t targets[kTargets];
    int32_t counts[kTargets] = {};
    int used = 0;
    for (const AreCompactArc* a = c.states[c.entry] + 1; a->co != ARE_COLORLESS; ++a) {
        if (a->to == c.exit) return false;
        if (isEnd(a->co)) continue;
        int k = 0;
        while (k < used && targets[k] != a->to)
            k++;
        if (k == used) {
            if (used == kTargets) return false;
            targets[used++] = a->to;
        }
        counts[k]++;
    }
    for (int k = 0; k < used; k++)
        if (counts[k] != colors) return false;
    // Every state that may end the copies does so on every colour of right context.
    for (int32_t s = 0; s < c.nstates; s++) {
        if (s == c.entry) continue;
        int32_t n = 0;
        bool exits = false;
        for (const AreCompactArc* a = c.states[s] + 1; a->co != ARE_COLORLESS; ++a)
            if (a->to == c.exit) {
                exits = true;
                n += !isBegin(a->co);
            }
        if (exits && n != rightColors) return false;
    }
    return true;
}

// Lays the tree out; null without memory for it or for a tree it does not know. Copies compared
// without regard to case are run through their automaton (copiesNeedScan) where `foldedCopies`.
inline std::unique_ptr<AreTrackProgram> AreTrackBuild(const AreSubexprNode* tree, uint64_t ngroups,
                                                      bool foldedCopies) {
    using Step = AreTrackStep;
    try {
        auto p = std::make_unique<AreTrackProgram>();
        p->groups = static_cast<int32_t>(ngroups);
        std::vector<int32_t> within; // per step, the innermost repetition around it (-1: none)
        std::vector<bool> referenced(static_cast<size_t>(ngroups) + 1, false);
        bool known = true;
        int32_t repeat = -1;
        auto push = [&](Step s) {
            p->steps.push_back(s);
            within.push_back(repeat);
            return static_cast<int32_t>(p->steps.size() - 1);
        };
        auto emit = [&](auto&& self, const AreSubexprNode* t) -> void {
            if (!t || !known) {
                known = false;
                return;
            }
            if ((t->op == ARE_OP_CONCATENATION || t->op == ARE_OP_ALTERNATION) &&
                !(t->flags & (ARE_NODE_HAS_BACKREF | ARE_NODE_HAS_CAPTURE))) {
                push(Step{Step::kPlain, false, 0, 0, t});
                return;
            }
            switch (t->op) {
            case ARE_OP_PLAIN:
                push(Step{Step::kPlain, false, 0, 0, t});
                break;
            case ARE_OP_CONCATENATION:
                self(self, t->left);
                self(self, t->right);
                break;
            case ARE_OP_CAPTURE:
                if (t->subno < 1 || static_cast<uint64_t>(t->subno) > ngroups) {
                    known = false;
                    return;
                }
                for (int32_t r = repeat; r >= 0; r = p->repeats[static_cast<size_t>(r)].parent)
                    p->repeats[static_cast<size_t>(r)].groups.push_back(t->subno);
                push(Step{Step::kOpen, false, t->subno});
                self(self, t->left);
                push(Step{Step::kClose, false, t->subno});
                break;
            case ARE_OP_BACK_REFERENCE:
                if (t->subno < 1 || static_cast<uint64_t>(t->subno) > ngroups) {
                    known = false;
                    return;
                }
                referenced[static_cast<size_t>(t->subno)] = true;
                push(Step{Step::kRef, false, t->subno, 0, t});
                break;
            case ARE_OP_ALTERNATION: {
                std::vector<int32_t> jumps;
                for (const AreSubexprNode* a = t; a && known; a = a->right) {
                    if (!a->right) {
                        self(self, a->left);
                        break;
                    }
                    const int32_t split = push(Step{Step::kSplit});
                    self(self, a->left);
                    jumps.push_back(push(Step{Step::kJump}));
                    p->steps[static_cast<size_t>(split)].to = static_cast<int32_t>(p->steps.size());
                }
                for (int32_t j : jumps)
                    p->steps[static_cast<size_t>(j)].to = static_cast<int32_t>(p->steps.size());
                break;
            }
            case ARE_OP_REPEAT: {
                const auto r = static_cast<int32_t>(p->repeats.size());
                AreTrackRepeat info;
                info.min = t->min;
                info.max = t->max;
                info.parent = repeat;
                p->repeats.push_back(info);
                push(Step{Step::kEnter, false, r});
                const bool shorter = (t->flags & ARE_NODE_PREFER_SHORT) != 0;
                const int32_t head = push(Step{Step::kHead, shorter, r});
                p->repeats[static_cast<size_t>(r)].head = head;
                repeat = r;
                push(Step{Step::kReset, false, r});
                self(self, t->left);
                push(Step{Step::kTail, false, r, head});
                repeat = info.parent;
                p->steps[static_cast<size_t>(head)].to = static_cast<int32_t>(p->steps.size());
                break;
            }
            default:
                known = false;
            }
        };
        emit(emit, tree);
        if (!known) return nullptr;
        push(Step{Step::kMatch});

        std::unordered_multimap<uint64_t, int32_t> automata; // hash: a step with its own DFA
        for (size_t i = 0; i < p->steps.size(); i++) {
            Step& s = p->steps[i];
            if (!s.node) continue;
            s.dfa = static_cast<int32_t>(i);
            const AreCompactNfa& c = s.node->compactNfa;
            if (c.nstates <= 0) continue;
            const uint64_t h = AreAutomatonHash(c);
            const auto [lo, hi] = automata.equal_range(h);
            for (auto it = lo; it != hi && s.dfa == static_cast<int32_t>(i); ++it)
                if (AreSameAutomaton(p->steps[static_cast<size_t>(it->second)].node->compactNfa, c))
                    s.dfa = it->second;
            if (s.dfa == static_cast<int32_t>(i)) automata.emplace(h, s.dfa);
        }

        // Which groups' texts (and open groups' beginnings) what follows each step may read before
        // it sets them again: the registers a state's key must hold there.
        const size_t n = p->steps.size();
        const size_t vars = 2 * (static_cast<size_t>(ngroups) + 1); // slot g: 2g, open g: 2g + 1
        if (n * vars > kAreTrackLayoutCells) return nullptr;
        std::vector<std::vector<bool>> live(n, std::vector<bool>(vars, false));
        auto slotVar = [](int32_t g) { return 2 * static_cast<size_t>(g); };
        for (bool changed = true; changed;) {
            changed = false;
            for (size_t i = n; i-- > 0;) {
                const Step& s = p->steps[i];
                std::vector<bool> in(vars, false);
                auto from = [&](int32_t to) {
                    const auto& o = live[static_cast<size_t>(to)];
                    for (size_t v = 0; v < vars; v++)
                        if (o[v]) in[v] = true;
                };
                switch (s.kind) {
                case Step::kSplit:
                case Step::kHead:
                    from(static_cast<int32_t>(i + 1));
                    from(s.to);
                    break;
                case Step::kJump:
                    from(s.to);
                    break;
                case Step::kTail:
                    from(s.to);
                    from(p->steps[static_cast<size_t>(s.to)].to);
                    break;
                case Step::kMatch:
                    break;
                default:
                    from(static_cast<int32_t>(i + 1));
                }
                switch (s.kind) {
                case Step::kRef:
                    in[slotVar(s.arg)] = true;
                    break;
                case Step::kOpen:
                    in[slotVar(s.arg)] = false;
                    in[slotVar(s.arg) + 1] = false;
                    break;
                case Step::kClose:
                    in[slotVar(s.arg) + 1] = in[slotVar(s.arg)] || referenced[static_cast<size_t>(s.arg)];
                    in[slotVar(s.arg)] = false;
                    break;
                case Step::kReset:
                    for (int32_t g : p->repeats[static_cast<size_t>(s.arg)].groups) {
                        in[slotVar(g)] = false;
                        in[slotVar(g) + 1] = false;
                    }
                    break;
                default:
                    break;
                }
                if (in != live[i]) {
                    live[i] = std::move(in);
                    changed = true;
                }
            }
        }
        for (size_t i = 0; i < n; i++) {
            Step& s = p->steps[i];
            if (s.kind != Step::kPlain && s.kind != Step::kRef && s.kind != Step::kHead) continue;
            s.keyFrom = static_cast<int32_t>(p->keys.size());
            for (size_t v = 0; v < vars; v++)
                if (live[i][v])
                    p->keys.push_back(static_cast<int32_t>(v / 2) |
                                      (v % 2 ? AreTrackProgram::kOpen : AreTrackProgram::kSlot));
            // The repetitions around the step: their counts, and (inside one) whether it began here.
            const int32_t own = within[i];
            for (int32_t r = s.kind == Step::kHead ? s.arg : own; r >= 0;
                 r = p->repeats[static_cast<size_t>(r)].parent) {
                p->keys.push_back(r | AreTrackProgram::kCount);
                if (!(s.kind == Step::kHead && r == s.arg)) p->keys.push_back(r | AreTrackProgram::kEmpty);
            }
            s.keyCount = static_cast<int32_t>(p->keys.size()) - s.keyFrom;
        }

        // The lengths of the plain parts, and those that take any text (steps that run one
        // automaton share what is found for it).
        std::vector<int32_t> least(n, 0), most(n, -1);
        p->ahead.resize(n);
        for (size_t i = 0; i < n; i++) {
            Step& s = p->steps[i];
            AreTrackAhead& a = p->ahead[i];
            if (s.kind != Step::kPlain) continue;
            const auto own = static_cast<size_t>(s.dfa);
            if (own != i) {
                least[i] = least[own];
                most[i] = most[own];
                a.anyFrom = p->ahead[own].anyFrom;
                a.breaksAt = p->ahead[own].breaksAt;
                a.headAt = p->ahead[own].headAt;
                a.endingAt = p->ahead[own].endingAt;
                a.headLength = p->ahead[own].headLength;
                continue;
            }
            AreLengthBounds(s.node->compactNfa, least[i], most[i]);
            std::vector<uint8_t> breaks;
            std::vector<std::vector<uint8_t>> head;
            std::vector<uint8_t> ending;
            int32_t from = 0;
            if (!AreTakesAnyText(s.node->compactNfa, from, breaks, head, ending)) continue;
            a.anyFrom = from;
            if (!ending.empty()) {
                a.endingAt = static_cast<int32_t>(p->heads.size());
                p->heads.push_back(std::move(ending));
            }
            if (!head.empty()) {
                a.headAt = static_cast<int32_t>(p->heads.size());
                a.headLength = static_cast<int32_t>(head.size());
                for (std::vector<uint8_t>& h : head)
                    p->heads.push_back(std::move(h));
            }
            const AreCompactNfa& c = s.node->compactNfa;
            bool all = true;
            for (AreColor co = 0; co < c.ncolors && all; co++)
                all = breaks[static_cast<size_t>(co)] || co == c.bos[0] || co == c.bos[1] || co == c.eos[0] ||
                      co == c.eos[1];
            if (all && from == 0 && head.empty() && a.endingAt < 0) {
                a.breaksAt = AreTrackAhead::kTakesNothing;
            } else if (std::find(breaks.begin(), breaks.end(), uint8_t{1}) != breaks.end()) {
                a.breaksAt = static_cast<int32_t>(p->breaks.size());
                p->breaks.push_back(std::move(breaks));
            }
        }
        // Where a reference takes no copy, the character what follows it (from step k) begins with
        // (r.after, r.afterEnd), where that is known: the first of a part that reads one, or the
        // one after a part that reads none (a line's end).
        auto AfterRef = [&](size_t k, AreTrackRest& r) {
            while (p->steps[k].kind == Step::kOpen || p->steps[k].kind == Step::kClose)
                k++;
            const Step& t = p->steps[k];
            if (t.kind != Step::kPlain) return;
            const AreTrackAhead& x = p->ahead[k];
            std::vector<uint8_t> colours;
            if (least[k] > 0 && x.anyFrom >= 0) {
                if (x.headLength > 0) {
                    colours = p->heads[static_cast<size_t>(x.headAt)];
                } else if (x.breaksAt >= 0) {
                    colours = p->breaks[static_cast<size_t>(x.breaksAt)];
                    for (uint8_t& c : colours)
                        c = !c;
                } else {
                    return;
                }
                r.afterEnd = false;
            } else if (most[k] == 0) {
                if (!AreColorsAfterEmpty(t.node->compactNfa, colours, r.afterEnd)) return;
            } else {
                return;
            }
            r.after = static_cast<int32_t>(p->heads.size());
            p->heads.push_back(std::move(colours));
        };
        // Where the choice at step j (t) is between a reference alone and parts that read nothing
        // (as a reference that may take no copy is written), the step both ways go on at; else 0.
        auto RefOrNothing = [&](size_t j, const Step& t) -> int32_t {
            auto empty = [&](size_t from, size_t to) {
                for (size_t k = from; k < to; k++)
                    if (p->steps[k].kind != Step::kPlain || most[k] != 0) return false;
                return true;
            };
            const auto other = static_cast<size_t>(t.to);
            if (other <= j + 1) return 0;
            const Step& jump = p->steps[other - 1];
            if (jump.kind != Step::kJump || static_cast<size_t>(jump.to) < other) return 0;
            const auto join = static_cast<size_t>(jump.to);
            if (p->steps[j + 1].kind == Step::kRef && other == j + 3 && empty(other, join)) return jump.to;
            if (p->steps[other].kind == Step::kRef && join == other + 1 && empty(j + 1, other - 1))
                return jump.to;
            return 0;
        };
        // What follows each plain and reference step, as far as it runs straight on.
        std::vector<uint8_t> opened(static_cast<size_t>(ngroups) + 1),
            closed(static_cast<size_t>(ngroups) + 1);
        for (size_t i = 0; i < n; i++) {
            Step& s = p->steps[i];
            AreTrackAhead& a = p->ahead[i];
            if (s.kind != Step::kPlain && s.kind != Step::kRef) continue;
            a.restFrom = static_cast<int32_t>(p->rest.size());
            std::fill(opened.begin(), opened.end(), uint8_t{0});
            std::fill(closed.begin(), closed.end(), uint8_t{0}); // 1: before any character, 2: after
            bool reads = false; // a part of the rest before this one may read characters
            // Whether what the rest reads so far is read by parts of one character each (the
            // colours of each kept in `gate`).
            bool single = true;
            std::vector<int32_t> gate;
            for (size_t j = i + 1;;) {
                const Step& t = p->steps[j];
                if (t.kind == Step::kMatch) {
                    a.restOpen = false;
                    break;
                }
                if (static_cast<int32_t>(p->rest.size()) - a.restFrom == kAreTrackRestParts) break;
                const auto g = static_cast<size_t>(t.arg);
                if (t.kind == Step::kJump && static_cast<size_t>(t.to) > j) {
                    j = static_cast<size_t>(t.to);
                    continue;
                }
                if (t.kind == Step::kOpen) {
                    opened[g] = 1;
                } else if (t.kind == Step::kClose) {
                    if (!opened[g]) closed[g] = reads ? 2 : 1;
                } else if (t.kind == Step::kPlain) {
                    AreTrackRest r;
                    r.min = least[j];
                    r.max = most[j];
                    // The colours the character at the step's end may be of, where the rest
                    // begins with a part that reads one.
                    const AreTrackAhead& x = p->ahead[j];
                    if (static_cast<int32_t>(p->rest.size()) == a.restFrom && r.min > 0 && x.anyFrom >= 0) {
                        if (x.headLength > 0) {
                            a.restFirst = x.headAt;
                        } else if (x.breaksAt >= 0) {
                            std::vector<uint8_t> takes = p->breaks[static_cast<size_t>(x.breaksAt)];
                            for (uint8_t& c : takes)
                                c = !c;
                            a.restFirst = static_cast<int32_t>(p->heads.size());
                            p->heads.push_back(std::move(takes));
                        }
                    }
                    p->rest.push_back(r);
                    if (least[j] == 1 && most[j] == 1 && x.anyFrom == 0 && x.headLength == 1)
                        gate.push_back(x.headAt);
                    else if (most[j] != 0)
                        single = false;
                    reads = reads || most[j] != 0;
                } else if (t.kind == Step::kRef || (t.kind == Step::kSplit && RefOrNothing(j, t))) {
                    // A reference, or a choice between one and parts that read nothing (a
                    // reference that may take no copy), after which the rest goes on at `next`.
                    size_t next = j + 1;
                    const Step* ref = &t;
                    const int32_t fewest = t.kind == Step::kRef ? t.node->min : 0;
                    if (t.kind == Step::kSplit) {
                        next = static_cast<size_t>(RefOrNothing(j, t));
                        ref = p->steps[j + 1].kind == Step::kRef ? &p->steps[j + 1]
                                                                 : &p->steps[static_cast<size_t>(t.to)];
                    }
                    const auto h = static_cast<size_t>(ref->arg);
                    AreTrackRest r;
                    r.kind = AreTrackRest::kRef;
                    r.text = opened[h] || closed[h] == 2 ? AreTrackRest::kUnknown
                             : closed[h] == 1            ? AreTrackRest::kClosing
                                                         : AreTrackRest::kSet;
                    r.first = !reads;
                    r.group = ref->arg;
                    r.min = fewest;
                    r.max = ref->node->max;
                    if (reads && single && !gate.empty() && gate.size() <= kAreTrackMostHead) {
                        r.skip = static_cast<int32_t>(gate.size());
                        r.gateAt = static_cast<int32_t>(p->heads.size());
                        for (int32_t at : gate) {
                            std::vector<uint8_t> colours = p->heads[static_cast<size_t>(at)];
                            p->heads.push_back(std::move(colours));
                        }
                    }
                    if (r.min == 0 && (r.first || r.skip > 0)) AfterRef(next, r);
                    p->rest.push_back(r);
                    s.restCopies = s.restCopies || ((r.first || r.skip > 0) && (r.min > 0 || r.after >= 0) &&
                                                    r.text != AreTrackRest::kUnknown);
                    reads = true;
                    single = false;
                    j = next;
                    continue;
                } else {
                    break; // a choice or a repetition
                }
                j++;
            }
            a.restCount = static_cast<int32_t>(p->rest.size()) - a.restFrom;
        }
        // A stretch is offered place by place, up to where a character breaks it (a newline, for
        // a part that takes none): the places are where the rest of the pattern is looked at, which
        // a scan of the part would not tell apart.
        for (size_t i = 0; i < n; i++) {
            const AreTrackAhead& a = p->ahead[i];
            Step& s = p->steps[i];
            if (a.breaksAt == AreTrackAhead::kTakesNothing)
                s.kind = Step::kNothing;
            else if (a.anyFrom >= 0)
                s.kind = Step::kStretch;
        }
        // A match ends only at the text's end where the exit is entered on end colours alone.
        const AreCompactNfa& whole = tree->compactNfa;
        bool endOnly = whole.nstates > 0;
        for (int32_t st = 0; endOnly && st < whole.nstates; st++)
            for (const AreCompactArc* a = whole.states[st] + 1; a->co != ARE_COLORLESS; ++a)
                if (a->to == whole.exit && a->co != whole.eos[0] && a->co != whole.eos[1]) endOnly = false;
        p->endOnly = endOnly;
        for (size_t i = 0; i < n; i++) {
            Step& s = p->steps[i];
            if (s.kind != Step::kRef) continue;
            if (foldedCopies || !AreCopiesReadAsTheGroup(s.node->compactNfa))
                s.copies |= Step::kCopiesScanned;
            AreTrackAhead& a = p->ahead[i];
            if (!endOnly || a.restOpen) continue;
            int64_t most = 0;
            for (int32_t k = 0; k < a.restCount && most >= 0; k++) {
                const AreTrackRest& r = p->rest[static_cast<size_t>(a.restFrom + k)];
                most = r.kind == AreTrackRest::kPlain && r.max >= 0 ? most + r.max : -1;
            }
            if (most < 0 || most > INT32_MAX) continue;
            a.endWithin = static_cast<int32_t>(most);
            s.copies |= Step::kCopiesToEnd;
        }
        return p;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace Zorv::detail::regex
