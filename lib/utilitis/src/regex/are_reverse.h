// Lazily built DFAs over a compact automaton, for the search that starts at the occurrences of
// required strings: read backwards, the automaton tells from where a match that passes a position
// could have begun; read forwards with a match allowed to begin at each position of a stretch,
// whether one that began there ends. Read backwards from a text's end with the exit always
// reached, it tells at every position whether a match begins there (the lookahead marks). State
// sets are made one transition at a time and kept in a bounded table, which is dropped and begun
// again when full. Lookahead arcs are followed only by Widen, whose outcome depends on the
// position.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "regex/are_nfa.h"

namespace Zorv::detail::regex {

// Lists of items, one per automaton state, in one array (a state's items lie between two offsets):
// an automaton of a hundred thousand states (a list of words) takes two allocations, not one per
// state. Filled in two rounds over the same items: Count each, Open, then Put each in the same
// order. While they are put, each state's next place is kept in the offset that ends up as the
// next state's beginning: no array of cursors as long as the offsets is made and dropped (a
// fresh block of a few hundred KiB for a word list, whose pages are faulted in anew).
template <class T> class AreStateLists {
public:
    struct Range {
        const T* first;
        const T* last;
        const T* begin() const { return first; }
        const T* end() const { return last; }
    };
    void Count(size_t states) { m_from.assign(states + 1, 0); }
    void Count(size_t state, size_t items) { m_from[state + 1] += static_cast<uint32_t>(items); }
    // (m_from[s + 1] holds state s's count; it becomes where s's items begin, and Put moves it on
    // to where they end, which is where those of s + 1 begin.)
    void Open() {
        uint32_t total = 0;
        for (size_t s = 1; s < m_from.size(); ++s)
            total += std::exchange(m_from[s], total);
        m_items.resize(total);
    }
    void Put(size_t state, const T& item) { m_items[m_from[state + 1]++] = item; }
    Range operator[](size_t state) const {
        return Range{m_items.data() + m_from[state], m_items.data() + m_from[state + 1]};
    }
    size_t size() const { return m_from.empty() ? 0 : m_from.size() - 1; }

private:
    std::vector<uint32_t> m_from;
    std::vector<T> m_items;
};

template <bool kReversed, class Arc, class Entry, class Each>
void AreListArcsWay(const AreCompactNfa& c, AreStateLists<Arc>& arcs, AreStateLists<AreColor>& toExit,
                    Entry& entry, Each& each) {
    arcs.Count(static_cast<size_t>(c.nstates));
    toExit.Count(static_cast<size_t>(c.nstates));
    for (const bool put : {false, true}) {
        for (int32_t s = 0; s < c.nstates; ++s)
            for (const AreCompactArc* a = c.states[s] + 1; a->co != ARE_COLORLESS; ++a) {
                if (s == c.entry) {
                    if (put) entry(*a);
                    continue;
                }
                if (put) each(s, *a);
                const auto from = static_cast<size_t>(s), to = static_cast<size_t>(a->to);
                if (a->to == c.exit) {
                    put ? toExit.Put(from, a->co) : toExit.Count(from, 1);
                } else if (kReversed) {
                    put ? arcs.Put(to, Arc{a->co, s}) : arcs.Count(to, 1);
                } else {
                    put ? arcs.Put(from, Arc{a->co, a->to}) : arcs.Count(from, 1);
                }
            }
        if (!put) {
            arcs.Open();
            toExit.Open();
        }
    }
}

// Lists every arc of `c` but the entry's under its state (under the state it leads to where
// `reversed`), the colours of arcs into the exit apart, in the two rounds the lists ask for.
// `entry` is handed each arc of the entry once, `each` every other arc once, before it is listed.
template <class Arc, class Entry, class Each>
void AreListArcs(const AreCompactNfa& c, bool reversed, AreStateLists<Arc>& arcs,
                 AreStateLists<AreColor>& toExit, Entry&& entry, Each&& each) {
    // A loop for each direction, so that the direction is not asked again at every arc.
    reversed ? AreListArcsWay<true>(c, arcs, toExit, entry, each)
             : AreListArcsWay<false>(c, arcs, toExit, entry, each);
}

class AreSetDfa {
public:
    // The set with no state: nothing is in progress.
    static constexpr int32_t kDead = 0;

    // reverse: the automaton read from the right to the left, its arcs turned round. toExit
    // (reverse only): a state whose arc leads into the exit on a colour is reached from every set
    // by that colour, so that a set read from a text's end is what can still reach the exit there,
    // and Accepts also holds where the entry leads straight into the exit.
    AreSetDfa(const AreCompactNfa& c, bool reverse, bool toExit = false);
    // Out of line: a set automaton is freed once per search that made it, and its vectors' release
    // inlined there would only crowd the searches' loops.
    ~AreSetDfa();

    // Reverse: every state but the entry and the exit, what may be in progress at a position
    // inside a match.
    int32_t Full() { return m_full; }

    // The set reached from `set` by reading a character of colour co (forwards: the states its
    // arcs lead to, backwards: the states whose arcs lead into the set); the exit is never in one.
    int32_t Step(int32_t set, AreColor co) {
        const int32_t r = m_step[Index(set, co)];
        return r >= 0 ? r : StepSlow(set, co);
    }
    // Forwards: some state of the set reaches the exit on co, the character after the match.
    // Backwards: the entry leads into the set on co, the character before the match, so a match
    // may begin here.
    bool Accepts(int32_t set, AreColor co) {
        const int8_t r = m_accept[Index(set, co)];
        return r >= 0 ? r != 0 : AcceptsSlow(set, co);
    }
    // Backwards: the states whose arcs lead into the exit on co, the character after a match: the
    // set from which the matches that end here are read back.
    int32_t Final(AreColor co);
    // Forwards: the set with a match begun here added, co being the character before it.
    int32_t Begin(int32_t set, AreColor co) {
        const int32_t r = m_begin[Index(set, co)];
        return r >= 0 ? r : BeginSlow(set, co);
    }

    // Colours the sets step on, and whether `set` steps to itself on colour co, found without
    // making a new set (so `set` stays good; a Step may begin the table of sets again).
    size_t Colors() const { return m_ncolors; }
    bool Stays(int32_t set, AreColor co);
    // The number of times the table of sets was begun again: a set number means the same set for
    // as long as this stays the same.
    uint64_t Epoch() const { return m_epoch; }

    // Whether the automaton has lookahead arcs (other than the entry's, which no scan follows).
    bool HasLookahead() const { return !m_lookaheads.empty(); }

    // The arcs as listed (forwards, or turned round where reverse), for another reader of the same
    // automaton: listing them again costs as much as a search of a few MB for a word list's.
    struct Arc {
        AreColor co;
        int32_t to;
    };
    bool Reverse() const { return m_reverse; }
    const AreStateLists<Arc>& Arcs() const { return m_arcs; }
    const AreStateLists<AreColor>& ToExit() const { return m_toExit; }
    // Backwards: the set with every state added whose lookahead arc leads into it (or into the
    // exit) through a constraint that holds(number) says holds at the position.
    template <class Holds> int32_t Widen(int32_t set, const Holds& holds) {
        if (m_lookaheads.empty()) return set;
        const uint64_t* bits = Bits(set);
        m_widen.assign(bits, bits + m_words);
        auto in = [&](int32_t s) { return (m_widen[static_cast<size_t>(s) / 64] >> (s % 64) & 1) != 0; };
        bool grew = false;
        for (bool again = true; again;) {
            again = false;
            for (const LookaheadArc& a : m_lookaheads) {
                if (in(a.from) || (a.to != m_exit && !in(a.to)) || !holds(a.number)) continue;
                m_widen[static_cast<size_t>(a.from) / 64] |= uint64_t{1} << (a.from % 64);
                again = grew = true;
            }
        }
        return grew ? Intern(m_widen) : set;
    }

private:
    size_t Index(int32_t set, AreColor co) const {
        return static_cast<size_t>(set) * m_ncolors + static_cast<size_t>(co);
    }
    int32_t StepSlow(int32_t set, AreColor co);
    // The states `set` steps to on co, into m_work.
    void StepBits(int32_t set, AreColor co);
    bool AcceptsSlow(int32_t set, AreColor co);
    int32_t BeginSlow(int32_t set, AreColor co);
    // The number of the set with these states, made when new; the table is begun again when it is
    // full, which `m_epoch` counts so that a result computed before is not stored after.
    int32_t Intern(const std::vector<uint64_t>& bits);
    void Reset();
    const uint64_t* Bits(int32_t set) const { return &m_bits[static_cast<size_t>(set) * m_words]; }

    struct LookaheadArc {
        int32_t from, to, number;
    };
    bool m_reverse;
    bool m_toExitAll;
    int32_t m_exit;
    size_t m_ncolors;
    size_t m_words;
    int32_t m_full = kDead;
    uint64_t m_epoch = 0;
    AreStateLists<Arc> m_arcs;              // per state, forwards or turned round; none into the exit
    AreStateLists<AreColor> m_toExit;       // per state, the colours of its arcs into the exit
    std::vector<Arc> m_entry;               // the entry's arcs, except into the exit
    std::vector<AreColor> m_entryExit;      // the colours of the entry's arcs into the exit
    std::vector<LookaheadArc> m_lookaheads; // reverse: the lookahead arcs
    std::vector<uint64_t> m_bits;           // the sets' state vectors, m_words each
    std::vector<int32_t> m_step, m_begin;   // per set and colour, -1: not yet known
    std::vector<int8_t> m_accept;           // likewise
    std::unordered_map<std::string, int32_t> m_index;
    std::vector<uint64_t> m_work, m_widen;
};

} // namespace Zorv::detail::regex
