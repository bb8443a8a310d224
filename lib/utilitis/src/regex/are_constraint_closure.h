// Resolving an automaton's begin, end, ahead and behind constraints in one pass each way, for the
// automata whose constraints would multiply states if moved arc by arc. A behind constraint asks
// what the last character read was, an ahead constraint what the next one will be: carrying that
// colour (or the requirement on it) along every run of arcs that consume nothing decides each
// constraint where it stands, so a run of many constraints costs its length, not the number of ways
// through it. The result accepts exactly what the moves' result accepts.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "regex/are_nfa.h"

namespace Zorv::detail::regex {

// An automaton as flat arrays: states 0 .. nstates - 1, arcs by their ends' numbers.
struct AreFlatArc {
    int32_t type = 0;
    AreColor color = 0;
    int32_t from = 0;
    int32_t to = 0;
};

struct AreFlatNfa {
    int32_t nstates = 0;
    int32_t entry = 0;
    int32_t exit = 0;
    std::vector<AreFlatArc> arcs;
};

// The automaton's states, numbered anew in list order, and its arcs. Throws std::bad_alloc.
AreFlatNfa AreFlatten(AreNfa* nfa);

// Replaces every state of the automaton but its entry and exit by the flat automaton's (whose entry
// and exit become those two) and numbers the states anew. Failures are recorded in the parser.
void AreRebuild(AreNfa* nfa, const AreFlatNfa& flat);

enum class AreResolved {
    kDone,
    kTooLarge, // the result would pass its limit of states
    kNotTaken, // an automaton of a shape this does not take: an arc into the entry or out of the
               // exit, a cycle of arcs that consume nothing, or an empty way to the exit
};

// Resolves every begin, end, ahead and behind constraint of `in` and removes its empty arcs: begin
// constraints that hold at the start become arcs of the text- or line-start colour leaving the
// entry, end constraints that hold at the end arcs of the end colours entering the exit; every
// other arc is plain or a lookahead. `maxPairs` bounds the states of each pass before those that
// lead nowhere are dropped. Throws std::bad_alloc.
AreResolved AreResolveConstraints(const AreFlatNfa& in, const AreColor bos[2], const AreColor eos[2],
                                  int64_t maxPairs, AreFlatNfa& out);

// The work (states and arcs looked at, a state made counting as 32) that moving one automaton's
// constraints arc by arc may take before they are resolved as above instead: a few milliseconds.
// Tests lower it to send every automaton with constraints that way.
inline std::atomic<int64_t> gAreConstraintMoveWork{100000};

} // namespace Zorv::detail::regex
