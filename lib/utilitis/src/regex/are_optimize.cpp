// Automaton optimisation: useless states go, empty arcs disappear, and the begin, end, ahead and
// behind constraints move to the automaton's ends where they become arcs of the anchor colours.
// Then search preparation (a match may begin anywhere) and compaction into the matcher's form.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <new>
#include <optional>
#include <tuple>
#include <vector>

#include "regex/are_colormap.h"
#include "regex/are_compact_order.h"
#include "regex/are_constraint_closure.h"
#include "regex/are_nfa.h"

namespace Zorv::detail::regex {

namespace {

// Arcs that consume no character (empty arcs and every kind of constraint): a walk along them stays
// at one text position.
bool ConsumesNothing(const AreArc* a) {
    return a->type != ARE_ARC_PLAIN;
}

bool IsEmptyArc(const AreArc* a) {
    return a->type == ARE_ARC_EMPTY;
}

// Strongly connected components of the automaton's states over the arcs `follow` accepts, by
// Tarjan's method with an explicit stack. States must be numbered 0 .. nstates - 1 (as after a
// prune); comp[no] receives the component of each state, and the result is the number of
// components (-1 after an allocation failure, which is recorded). With `roots`, the walks start
// only at the states it marks, and comp holds -1 for those they do not reach.
template <class Follow>
int32_t Components(AreNfa* nfa, Follow follow, std::vector<int32_t>& comp, std::vector<AreState*>& byNo,
                   const std::vector<char>* roots = nullptr) {
    const auto n = static_cast<size_t>(nfa->nstates);
    try {
        byNo.assign(n, nullptr);
        for (AreState* s = nfa->states; s; s = s->next)
            byNo[static_cast<size_t>(s->no)] = s;
        comp.assign(n, -1);
        std::vector<int32_t> index(n, -1), low(n, 0);
        std::vector<char> onStack(n, 0);
        std::vector<int32_t> stack;
        std::vector<std::pair<int32_t, AreArc*>> calls; // state and the next out-arc to look at
        int32_t counter = 0, comps = 0;
        for (size_t root = 0; root < n; root++) {
            if (index[root] >= 0 || !byNo[root] || (roots && !(*roots)[root])) continue;
            calls.emplace_back(static_cast<int32_t>(root), byNo[root]->outs);
            index[root] = low[root] = counter++;
            stack.push_back(static_cast<int32_t>(root));
            onStack[root] = 1;
            while (!calls.empty()) {
                auto& [v, arc] = calls.back();
                const auto vi = static_cast<size_t>(v);
                while (arc && !follow(arc))
                    arc = arc->outNext;
                if (arc) {
                    const auto w = static_cast<size_t>(arc->to->no);
                    arc = arc->outNext;
                    if (index[w] < 0) {
                        index[w] = low[w] = counter++;
                        stack.push_back(static_cast<int32_t>(w));
                        onStack[w] = 1;
                        calls.emplace_back(static_cast<int32_t>(w), byNo[w]->outs);
                    } else if (onStack[w]) {
                        low[vi] = std::min(low[vi], index[w]);
                    }
                    continue;
                }
                if (low[vi] == index[vi]) {
                    for (;;) {
                        const auto w = static_cast<size_t>(stack.back());
                        stack.pop_back();
                        onStack[w] = 0;
                        comp[w] = comps;
                        if (w == vi) break;
                    }
                    comps++;
                }
                calls.pop_back();
                if (!calls.empty()) {
                    const auto u = static_cast<size_t>(calls.back().first);
                    low[u] = std::min(low[u], low[vi]);
                }
            }
        }
        return comps;
    } catch (const std::bad_alloc&) {
        nfa->parser->Fail(ARE_ERR_NO_MEMORY);
        return -1;
    }
}

// Numbers the states anew in list order, as a prune that drops nothing would.
void Renumber(AreNfa* nfa) {
    int32_t n = 0;
    for (AreState* s = nfa->states; s; s = s->next) {
        s->tmp = nullptr;
        s->no = n++;
    }
    nfa->nstates = n;
}

// Releases every arc from a state to itself that consumes nothing: going round it re-passes
// constraints already passed at the same text position, so every walk can leave it out.
void DropIdleLoops(AreNfa* nfa) {
    for (AreState* s = nfa->states; s; s = s->next)
        for (AreArc* a = s->outs; a;) {
            AreArc* next = a->outNext;
            if (a->to == s && ConsumesNothing(a)) AreArcRelease(nfa, a);
            a = next;
        }
}

// Whether no cycle of arcs that consume nothing passes two states or more. Only a state entered
// from another by such an arc and leaving for another by one can lie on such a cycle; those states
// (a word list has two) are peeled in the order of their arcs among themselves, and a cycle is left
// where the peeling stops. Cheaper than the components, which most automata do not need. The
// automaton comes pruned (numbered 0 .. nstates - 1); without memory the answer is no.
bool NoIdleCycles(AreNfa* nfa) {
    try {
        // Per state: -1 when it cannot lie on a cycle, else its idle in-arcs from such states.
        std::vector<int32_t> count(static_cast<size_t>(nfa->nstates), -1);
        std::vector<AreState*> ready;
        size_t candidates = 0;
        for (AreState* s = nfa->states; s; s = s->next) {
            bool in = false, out = false;
            for (const AreArc* a = s->ins; a && !in; a = a->inNext)
                in = ConsumesNothing(a) && a->from != s;
            for (const AreArc* a = s->outs; a && in && !out; a = a->outNext)
                out = ConsumesNothing(a) && a->to != s;
            if (in && out) {
                count[static_cast<size_t>(s->no)] = 0;
                candidates++;
            }
        }
        if (candidates == 0) return true;
        for (AreState* s = nfa->states; s; s = s->next) {
            if (count[static_cast<size_t>(s->no)] < 0) continue;
            for (const AreArc* a = s->ins; a; a = a->inNext)
                if (ConsumesNothing(a) && a->from != s && count[static_cast<size_t>(a->from->no)] >= 0)
                    count[static_cast<size_t>(s->no)]++;
            if (count[static_cast<size_t>(s->no)] == 0) ready.push_back(s);
        }
        size_t peeled = 0;
        while (!ready.empty()) {
            AreState* s = ready.back();
            ready.pop_back();
            peeled++;
            for (const AreArc* a = s->outs; a; a = a->outNext)
                if (ConsumesNothing(a) && a->to != s && count[static_cast<size_t>(a->to->no)] > 0 &&
                    --count[static_cast<size_t>(a->to->no)] == 0)
                    ready.push_back(a->to);
        }
        return peeled == candidates;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// The strongly connected components of an automaton over the arcs that consume nothing.
struct IdleComponents {
    std::vector<int32_t> comp;
    std::vector<AreState*> byNo;
    int32_t comps = -1;

    explicit IdleComponents(AreNfa* nfa)
        : comps(Components(
              nfa, [](const AreArc* a) { return ConsumesNothing(a); }, comp, byNo)) {}
};

// States joined in a cycle of empty arcs can reach one another freely: each such cycle becomes
// one state. The automaton comes pruned. Such a cycle lies within a component of `idle`, so only the states
// of its components of two states or more are looked at. The automaton is left pruned either way; the result
// tells whether any state was merged.
bool MergeEmptyCycles(AreNfa* nfa, const IdleComponents& idle) {
    AreParserBase* p = nfa->parser;
    std::vector<int32_t> comp;
    std::vector<AreState*> byNo;
    int32_t comps = -1;
    try {
        std::vector<int32_t> size(static_cast<size_t>(idle.comps), 0);
        for (int32_t c : idle.comp)
            if (c >= 0) size[static_cast<size_t>(c)]++;
        std::vector<char> roots(idle.comp.size(), 0);
        for (size_t no = 0; no < idle.comp.size(); no++)
            roots[no] = idle.comp[no] >= 0 && size[static_cast<size_t>(idle.comp[no])] >= 2;
        comps = Components(
            nfa, [](const AreArc* a) { return IsEmptyArc(a); }, comp, byNo, &roots);
    } catch (const std::bad_alloc&) {
        p->Fail(ARE_ERR_NO_MEMORY);
    }
    if (comps < 0) return false;
    std::vector<AreState*> first(static_cast<size_t>(comps), nullptr);
    bool merged = false;
    for (AreState* s : byNo) {
        if (!s || p->Failed()) continue;
        const int32_t c = comp[static_cast<size_t>(s->no)];
        if (c < 0) continue; // in no cycle
        AreState*& rep = first[static_cast<size_t>(c)];
        if (!rep) {
            rep = s;
            continue;
        }
        AreMoveInArcs(nfa, s, rep);
        AreMoveOutArcs(nfa, s, rep);
        if (!p->Failed()) AreStateDrop(nfa, s);
        merged = true;
    }
    if (merged) {
        // A cycle made one state keeps every walk through it, and the loops dropped lead nowhere
        // new: the states were all on walks from the entry to the exit and still are.
        DropIdleLoops(nfa);
        Renumber(nfa);
    }
    return merged;
}

// Breaks every cycle of arcs that consume nothing. A walk that goes round such a cycle only
// re-passes constraints already passed at the same text position, so the walks without a repeated
// state are all that count. Each cycle's component is replaced by one copy per state where walks
// enter it (by an arc that consumes, or from outside the component); in the copy for entry E no
// arc returns to E, so the copy keeps every walk from E that does not come round to E again. A copy
// can still hold cycles that avoid its entry; they are broken in the next round, on a smaller
// component each time. The automaton comes pruned, which dropping loops does not change (no state
// is reached or left by them alone), so the first round does not prune; `known` holds its
// components when they are known already.
void BreakIdleCycles(AreNfa* nfa, IdleComponents* known) {
    AreParserBase* p = nfa->parser;
    for (bool first = true;; first = false) {
        DropIdleLoops(nfa);
        if (!first) AreNfaPrune(nfa);
        if (p->Failed()) return;
        std::optional<IdleComponents> fresh;
        if (!first || !known) fresh.emplace(nfa);
        IdleComponents& idle = fresh ? *fresh : *known;
        const std::vector<int32_t>& comp = idle.comp;
        const std::vector<AreState*>& byNo = idle.byNo;
        const int32_t comps = idle.comps;
        if (comps < 0) return;
        try {
            // The components of two states or more, in the order of their numbers, each with its
            // states in the order of theirs.
            std::vector<int32_t> size(static_cast<size_t>(comps), 0);
            for (AreState* s : byNo)
                if (s) size[static_cast<size_t>(comp[static_cast<size_t>(s->no)])]++;
            std::vector<int32_t> slot(static_cast<size_t>(comps), -1);
            int32_t groups = 0;
            for (size_t c = 0; c < size.size(); c++)
                if (size[c] >= 2) slot[c] = groups++;
            std::vector<std::vector<AreState*>> members(static_cast<size_t>(groups));
            for (AreState* s : byNo)
                if (s) {
                    const int32_t k = slot[static_cast<size_t>(comp[static_cast<size_t>(s->no)])];
                    if (k >= 0) members[static_cast<size_t>(k)].push_back(s);
                }
            bool changed = false;
            for (const std::vector<AreState*>& group : members) {
                if (p->Failed()) continue;
                changed = true;
                const int32_t c = comp[static_cast<size_t>(group[0]->no)];
                auto inside = [&](const AreState* s) {
                    return s->no >= 0 && static_cast<size_t>(s->no) < comp.size() &&
                           byNo[static_cast<size_t>(s->no)] == s && comp[static_cast<size_t>(s->no)] == c;
                };
                auto enters = [&](const AreArc* a) { return !ConsumesNothing(a) || !inside(a->from); };
                std::vector<AreState*> entries;
                for (AreState* e : group)
                    for (AreArc* a = e->ins; a; a = a->inNext)
                        if (enters(a)) {
                            entries.push_back(e);
                            break;
                        }
                // One copy of the component per entry; copy[k][i] stands for group[i].
                std::vector<std::vector<AreState*>> copies(entries.size(),
                                                           std::vector<AreState*>(group.size()));
                for (size_t i = 0; i < group.size(); i++)
                    group[i]->tmp = reinterpret_cast<AreState*>(i + 1);
                for (size_t k = 0; k < entries.size() && !p->Failed(); k++)
                    for (AreState*& s : copies[k])
                        s = AreStateCreate(nfa);
                for (size_t k = 0; k < entries.size() && !p->Failed(); k++) {
                    for (size_t i = 0; i < group.size() && !p->Failed(); i++) {
                        for (AreArc* a = group[i]->outs; a && !p->Failed(); a = a->outNext) {
                            if (ConsumesNothing(a) && inside(a->to)) {
                                if (a->to == entries[k]) continue; // back to the entry: a walk round
                                const auto j = reinterpret_cast<size_t>(a->to->tmp) - 1;
                                AreArcAdd(nfa, a->type, a->color, copies[k][i], copies[k][j]);
                            } else {
                                AreArcAdd(nfa, a->type, a->color, copies[k][i], a->to);
                            }
                        }
                    }
                }
                // Walks now enter at the copies: every arc that entered the component at an entry
                // goes to that entry's copy (arcs that the copies just made included).
                for (size_t k = 0; k < entries.size() && !p->Failed(); k++) {
                    const auto e = reinterpret_cast<size_t>(entries[k]->tmp) - 1;
                    for (AreArc* a = entries[k]->ins; a && !p->Failed();) {
                        AreArc* next = a->inNext;
                        if (enters(a)) {
                            AreArcAdd(nfa, a->type, a->color, a->from, copies[k][e]);
                            AreArcRelease(nfa, a);
                        }
                        a = next;
                    }
                }
                for (AreState* s : group) {
                    s->tmp = nullptr;
                    if (!p->Failed()) AreStateDrop(nfa, s);
                }
            }
            if (!changed || p->Failed()) return;
        } catch (const std::bad_alloc&) {
            p->Fail(ARE_ERR_NO_MEMORY);
            return;
        }
    }
}

// States with the same out-arcs have the same futures, and states with the same in-arcs the same
// pasts: each such set becomes one state. Moving constraints along branching runs of arcs that
// consume nothing copies states for every way through, most of them alike; joining them keeps
// the automaton from growing with the number of ways. A joined state never closes a cycle of arcs
// that consume nothing: that would take such a cycle through one of the two states already.
int64_t MergeTwins(AreNfa* nfa) {
    AreParserBase* p = nfa->parser;
    using Key = std::vector<std::tuple<int32_t, AreColor, const AreState*>>;
    int64_t looked = 0;
    try {
        for (bool merged = true; merged && !p->Failed();) {
            merged = false;
            for (int side = 0; side < 2 && !p->Failed(); side++) {
                const bool byOuts = side == 0;
                std::map<Key, AreState*> seen;
                for (AreState* s = nfa->states; s && !p->Failed();) {
                    AreState* next = s->next;
                    looked++;
                    if (s->mark == 0 && (byOuts ? s->outs : s->ins)) {
                        Key key;
                        for (AreArc* a = byOuts ? s->outs : s->ins; a; a = byOuts ? a->outNext : a->inNext)
                            key.emplace_back(a->type, a->color, byOuts ? a->to : a->from);
                        looked += static_cast<int64_t>(key.size());
                        std::sort(key.begin(), key.end());
                        auto [it, fresh] = seen.emplace(std::move(key), s);
                        if (!fresh) {
                            if (byOuts)
                                AreMoveInArcs(nfa, s, it->second);
                            else
                                AreMoveOutArcs(nfa, s, it->second);
                            if (!p->Failed()) AreStateDrop(nfa, s);
                            merged = true;
                        }
                    }
                    s = next;
                }
            }
        }
    } catch (const std::bad_alloc&) {
        p->Fail(ARE_ERR_NO_MEMORY);
    }
    return looked;
}

// The states the resolution by carrying colours may pair with what is known there, before the
// pairs that lead nowhere are dropped and alike ones joined.
constexpr int64_t kMaxPairs = 400000;

// States the constraint passes of one automaton may make; what needs more is resolved the other
// way or, where that cannot take the automaton, refused.
constexpr int64_t kMaxStatesMadeMovingConstraints = 250000;

// When alike states are next joined: once the states made since the last time outnumber twice
// the states there were then (and a floor).
struct MergeClock {
    int64_t start = 0; // states made when the passes began
    int64_t since = 0; // states made when last joined
    int64_t size = 0;  // states there were then
    int64_t work = 0;  // states and arcs looked at

    explicit MergeClock(AreNfa* nfa) : start(nfa->parser->statesMade) { Reset(nfa); }
    void Reset(AreNfa* nfa) {
        since = nfa->parser->statesMade;
        size = 0;
        for (AreState* s = nfa->states; s; s = s->next)
            size++;
    }
    bool Due(const AreNfa* nfa) const { return nfa->parser->statesMade - since > 1000 + 2 * size; }
    bool Spent(const AreNfa* nfa) const {
        return nfa->parser->statesMade - start > kMaxStatesMadeMovingConstraints;
    }
};

// Joins alike states, then drops the states that no walk from the entry to the exit passes (the
// moves leave many behind, cut off by constraints that cannot meet) and numbers the rest anew: the
// numbers the moves used up are free again, so the automaton is held at the states it really has.
void Tidy(AreNfa* nfa, MergeClock& clock) {
    clock.work += MergeTwins(nfa);
    AreNfaPrune(nfa);
    if (clock.Spent(nfa)) nfa->parser->Fail(ARE_ERR_NO_MEMORY);
    clock.Reset(nfa);
}

void Trace(std::FILE* trace, const char* text) {
    if (trace) std::fputs(text, trace);
}

// States that may hold an empty out-arc still to be removed, each listed once.
class EmptyWork {
public:
    explicit EmptyWork(AreParserBase* parser) : m_parser(parser) {}
    ~EmptyWork() { std::free(m_items); }
    EmptyWork(const EmptyWork&) = delete;
    EmptyWork& operator=(const EmptyWork&) = delete;

    void Push(AreState* s) {
        if (s->queued) return;
        if (m_size == m_cap) {
            const size_t cap = m_cap ? m_cap * 2 : 256;
            auto* items = static_cast<AreState**>(std::realloc(m_items, cap * sizeof(AreState*)));
            if (!items) {
                m_parser->Fail(ARE_ERR_NO_MEMORY);
                return;
            }
            m_items = items;
            m_cap = cap;
        }
        s->queued = true;
        m_items[m_size++] = s;
    }
    bool Empty() const { return m_next == m_size; }
    AreState* Pop() {
        AreState* s = m_items[m_next++];
        s->queued = false;
        return s;
    }
    // What is left unprocessed after a failure must not stay marked.
    void Clear() {
        while (!Empty())
            Pop();
    }

private:
    AreParserBase* m_parser;
    AreState** m_items = nullptr;
    size_t m_next = 0;
    size_t m_size = 0;
    size_t m_cap = 0;
};

// Removes one empty arc by merging its ends. The states that gain an empty out-arc by the merge go
// on the work list.
void Unempty(AreNfa* nfa, AreArc* a, EmptyWork& work) {
    AreState* from = a->from;
    AreState* to = a->to;
    if (from == to) {
        AreArcRelease(nfa, a);
        return;
    }
    bool useFrom = true;
    if (from->nouts > to->nins)
        useFrom = false;
    else if (from->nouts == to->nins && from->nins > to->nouts)
        useFrom = false;
    AreArcRelease(nfa, a);
    if (useFrom) {
        for (AreArc* in = from->ins; in; in = in->inNext)
            if (in->type == ARE_ARC_EMPTY) work.Push(in->from);
    } else {
        for (AreArc* out = to->outs; out; out = out->outNext)
            if (out->type == ARE_ARC_EMPTY) {
                work.Push(from);
                break;
            }
    }
    if (useFrom) {
        if (from->nouts == 0) {
            AreMoveInArcs(nfa, from, to);
            if (!nfa->parser->Failed()) AreStateRelease(nfa, from);
        } else {
            AreCopyInArcs(nfa, from, to);
        }
    } else {
        if (to->nins == 0) {
            AreMoveOutArcs(nfa, to, from);
            if (!nfa->parser->Failed()) AreStateRelease(nfa, to);
        } else {
            AreCopyOutArcs(nfa, to, from);
        }
    }
}

// Removes every empty arc. Merging the ends of an empty arc copies arcs, empty ones among them.
// Around a cycle of empty arcs the copies would renew the arcs just removed without end; with the
// cycles gone, each merge leaves fewer walks along empty arcs than before, so the removal comes to
// an end. Every state is visited in list order, then only those that gained an empty out-arc since
// their visit: sweeping the whole automaton again for each of them would cost a sweep per link of
// a long chain of empty arcs (a large counted repetition of groups).
void RemoveEmpties(AreNfa* nfa) {
    AreParserBase* p = nfa->parser;
    EmptyWork work(p);
    for (AreState* s = nfa->states; s && !p->Failed(); s = s->next)
        work.Push(s);
    while (!work.Empty() && !p->Failed()) {
        AreState* s = work.Pop();
        if (s->no < 0) continue; // merged away
        for (AreArc* a = s->outs; a && !p->Failed();) {
            AreArc* anext = a->outNext;
            if (a->type == ARE_ARC_EMPTY) Unempty(nfa, a, work);
            a = anext;
        }
    }
    work.Clear();
}

enum Meet { kIncompatible, kSatisfied, kCompatible };

// What happens when constraint k is moved across arc a.
Meet MeetArcs(const AreArc* k, const AreArc* a) {
    auto same = [&] { return k->color == a->color ? kSatisfied : kIncompatible; };
    switch (k->type) {
    case ARE_ARC_BEGIN:
        switch (a->type) {
        case ARE_ARC_BEGIN:
            return same();
        case ARE_ARC_END:
        case ARE_ARC_AHEAD:
        case ARE_ARC_LOOKAHEAD:
            return kCompatible;
        default:
            return kIncompatible;
        }
    case ARE_ARC_END:
        switch (a->type) {
        case ARE_ARC_END:
            return same();
        case ARE_ARC_BEGIN:
        case ARE_ARC_BEHIND:
        case ARE_ARC_LOOKAHEAD:
            return kCompatible;
        default:
            return kIncompatible;
        }
    case ARE_ARC_AHEAD:
        switch (a->type) {
        case ARE_ARC_PLAIN:
        case ARE_ARC_AHEAD:
            return same();
        case ARE_ARC_BEGIN:
        case ARE_ARC_BEHIND:
        case ARE_ARC_LOOKAHEAD:
            return kCompatible;
        default:
            return kIncompatible;
        }
    case ARE_ARC_BEHIND:
        switch (a->type) {
        case ARE_ARC_PLAIN:
        case ARE_ARC_BEHIND:
            return same();
        case ARE_ARC_END:
        case ARE_ARC_AHEAD:
        case ARE_ARC_LOOKAHEAD:
            return kCompatible;
        default:
            return kIncompatible;
        }
    default:
        return kIncompatible;
    }
}

// Moves a begin or behind constraint back towards the entry state.
bool PullBack(AreNfa* nfa, AreArc* k) {
    AreState* from = k->from;
    AreState* to = k->to;
    if (from == to) {
        AreArcRelease(nfa, k);
        return true;
    }
    if (from->mark != 0) return false;
    if (from->nins == 0) {
        AreArcRelease(nfa, k);
        return true;
    }
    if (from->nouts > 1) {
        AreState* s = AreStateCreate(nfa);
        if (!s) return false;
        AreCopyInArcs(nfa, from, s);
        AreArcAdd(nfa, k->type, k->color, s, to);
        AreArcRelease(nfa, k);
        if (nfa->parser->Failed()) return false;
        from = s;
        k = s->outs;
    }
    AreArc* a = from->ins;
    while (a && !nfa->parser->Failed()) {
        AreArc* next = a->inNext;
        switch (MeetArcs(k, a)) {
        case kIncompatible:
            AreArcRelease(nfa, a);
            break;
        case kSatisfied:
            break;
        case kCompatible: {
            // Swapping the two constraints; when a comes from `to`, the swapped pair would be a
            // loop that consumes nothing and returns to `to`, which every path can skip, and
            // building it would only start the same swap over again.
            if (a->from != to) {
                AreState* s = AreStateCreate(nfa);
                if (!s) return false;
                AreArcAdd(nfa, a->type, a->color, s, to);
                AreArcAdd(nfa, k->type, k->color, a->from, s);
            }
            AreArcRelease(nfa, a);
            break;
        }
        }
        a = next;
    }
    if (nfa->parser->Failed()) return false;
    AreMoveInArcs(nfa, from, to);
    if (nfa->parser->Failed()) return false;
    AreStateDrop(nfa, from);
    return true;
}

// Moves an end or ahead constraint forward towards the exit state.
bool PushForward(AreNfa* nfa, AreArc* k) {
    AreState* from = k->from;
    AreState* to = k->to;
    if (from == to) {
        AreArcRelease(nfa, k);
        return true;
    }
    if (to->mark != 0) return false;
    if (to->nouts == 0) {
        AreArcRelease(nfa, k);
        return true;
    }
    if (to->nins > 1) {
        AreState* s = AreStateCreate(nfa);
        if (!s) return false;
        AreCopyOutArcs(nfa, to, s);
        AreArcAdd(nfa, k->type, k->color, from, s);
        AreArcRelease(nfa, k);
        if (nfa->parser->Failed()) return false;
        to = s;
        k = s->ins;
    }
    AreArc* a = to->outs;
    while (a && !nfa->parser->Failed()) {
        AreArc* next = a->outNext;
        switch (MeetArcs(k, a)) {
        case kIncompatible:
            AreArcRelease(nfa, a);
            break;
        case kSatisfied:
            break;
        case kCompatible: {
            // As in the pull: a swapped pair leading back to `from` is a loop without consumption.
            if (a->to != from) {
                AreState* s = AreStateCreate(nfa);
                if (!s) return false;
                AreArcAdd(nfa, k->type, k->color, s, a->to);
                AreArcAdd(nfa, a->type, a->color, from, s);
            }
            AreArcRelease(nfa, a);
            break;
        }
        }
        a = next;
    }
    if (nfa->parser->Failed()) return false;
    AreMoveOutArcs(nfa, to, from);
    if (nfa->parser->Failed()) return false;
    AreStateDrop(nfa, to);
    return true;
}

// Replaces constraint arcs of `type` that touch the entry (begin) or exit (end) state by plain
// arcs of the anchor colour their colour selects.
void AnchorArcs(AreNfa* nfa, bool begin) {
    AreState* s = begin ? nfa->entry : nfa->exit;
    AreArc* a = begin ? s->outs : s->ins;
    while (a && !nfa->parser->Failed()) {
        AreArc* next = begin ? a->outNext : a->inNext;
        if (a->type == (begin ? ARE_ARC_BEGIN : ARE_ARC_END)) {
            AreColor co = begin ? nfa->bos[a->color ? 1 : 0] : nfa->eos[a->color ? 1 : 0];
            AreArcAdd(nfa, ARE_ARC_PLAIN, co, a->from, a->to);
            AreArcRelease(nfa, a);
        }
        a = next;
    }
}

// Whether every begin and behind constraint (back) or every end and ahead one already leaves the
// entry (enters the exit): there it stays, and a sweep would find nothing to move.
bool AllAtEnd(const AreNfa* nfa, bool back) {
    int64_t n = 0;
    if (back) {
        for (AreArc* a = nfa->entry->outs; a; a = a->outNext)
            n += (a->type == ARE_ARC_BEGIN || a->type == ARE_ARC_BEHIND) && a->to != nfa->entry;
        return n == nfa->backConstraints;
    }
    for (AreArc* a = nfa->exit->ins; a; a = a->inNext)
        n += (a->type == ARE_ARC_END || a->type == ARE_ARC_AHEAD) && a->from != nfa->exit;
    return n == nfa->forwardConstraints;
}

// Sweeps until no constraint of one kind moves: with `back`, the begin and behind constraints are
// pulled towards the entry (along the out-lists), else the end and ahead ones are pushed towards the
// exit (along the in-lists); those that arrive become arcs of the anchor colours. The constraints
// move along arcs that consume nothing, which form no cycle now: every move takes a constraint
// closer to its end, so the sweeps end. False, part way, once `spent` says the budget is gone.
template <class Spent> bool MoveAll(AreNfa* nfa, MergeClock& clock, bool back, Spent spent) {
    AreParserBase* p = nfa->parser;
    for (bool changed = !AllAtEnd(nfa, back); changed && !p->Failed();) {
        changed = false;
        bool merge = false;
        for (AreState* s = nfa->states; s && !p->Failed() && !merge;) {
            AreState* snext = s->next;
            clock.work++;
            for (AreArc* a = back ? s->outs : s->ins; a && !p->Failed();) {
                AreArc* anext = back ? a->outNext : a->inNext;
                clock.work++;
                const bool moved =
                    back ? (a->type == ARE_ARC_BEGIN || a->type == ARE_ARC_BEHIND) && PullBack(nfa, a)
                         : (a->type == ARE_ARC_END || a->type == ARE_ARC_AHEAD) && PushForward(nfa, a);
                if (moved) {
                    changed = true;
                    if (spent()) return false;
                    if ((merge = clock.Due(nfa))) break;
                }
                a = anext;
            }
            s = snext;
        }
        if (merge) Tidy(nfa, clock);
        if (spent()) return false;
    }
    AnchorArcs(nfa, back);
    return true;
}

// Moves every begin and behind constraint to the entry, then every end and ahead constraint to the
// exit. With a budget, stops (false) once the moves have looked at that many states and arcs,
// leaving the automaton part way.
bool MoveConstraints(AreNfa* nfa, int64_t budget) {
    MergeClock clock(nfa);
    // A state made costs about as much as looking at a few dozen arcs.
    auto spent = [&] {
        return budget > 0 && clock.work + 32 * (nfa->parser->statesMade - clock.start) > budget;
    };
    return MoveAll(nfa, clock, true, spent) && MoveAll(nfa, clock, false, spent);
}

// Moves the constraints to the automaton's ends, unless the moves keep multiplying states (runs of
// word-boundary constraints in repeated groups copy states for every way through them): past a
// budget, or once they run out of the states they may make, the automaton is rebuilt from `before`
// (its copy from before its empty arcs went) with its constraints resolved by carrying colours
// along, which accepts the same texts. Where the resolution cannot take the automaton, the moves go
// on from where the budget stopped them; where its result would not fit, the pattern is refused.
void PlaceConstraints(AreNfa* nfa, const AreFlatNfa* before) {
    AreParserBase* p = nfa->parser;
    if (!before || p->Failed()) {
        MoveConstraints(nfa, 0);
        return;
    }
    const int32_t kind = p->kind;
    if (MoveConstraints(nfa, gAreConstraintMoveWork.load(std::memory_order_relaxed)) && !p->Failed()) return;
    // Room the moves under the budget ran out of, the moves without it would run out of too: the
    // failure is forgotten while the other way is tried, and stands if that cannot take over.
    bool outOfRoom = false;
    if (p->Failed()) {
        if (p->error != ARE_ERR_NO_MEMORY) return;
        outOfRoom = true;
        p->error = 0;
        p->kind = kind;
    }
    AreFlatNfa resolved;
    AreResolved r = AreResolved::kTooLarge;
    try {
        r = AreResolveConstraints(*before, nfa->bos, nfa->eos, kMaxPairs, resolved);
    } catch (const std::bad_alloc&) {
    }
    if (r == AreResolved::kDone) {
        AreRebuild(nfa, resolved);
    } else if (r == AreResolved::kTooLarge || outOfRoom) {
        p->Fail(ARE_ERR_NO_MEMORY);
    } else {
        MoveConstraints(nfa, 0); // on from where the budget stopped them
    }
}

// What an optimised automaton tells of its pattern: that it never matches, or may match empty.
// The entry's arcs (one per colour) mostly lead to one state, whose arcs (a word list's first
// characters) are looked at once, not once per colour: the last few states looked at are not
// looked at again.
int64_t AreOptimizedInfo(AreNfa* nfa) {
    if (nfa->parser->Failed()) return 0;
    if (!nfa->entry->outs) return ARE_INFO_IMPOSSIBLE;
    constexpr size_t kRecent = 8;
    const AreState* recent[kRecent] = {};
    size_t looked = 0;
    for (const AreArc* a = nfa->entry->outs; a; a = a->outNext) {
        const AreState* s = a->to;
        if (std::find(recent, recent + std::min(looked, kRecent), s) != recent + std::min(looked, kRecent))
            continue;
        for (const AreArc* b = s->outs; b; b = b->outNext)
            if (b->to == nfa->exit) return ARE_INFO_EMPTY_MATCH;
        recent[looked++ % kRecent] = s;
    }
    return 0;
}

} // namespace

void AreNfaPrune(AreNfa* nfa, bool reached) {
    if (reached) {
        AreMarkBackward(nfa, nfa->exit, nullptr, nfa->exit);
    } else {
        AreMarkForward(nfa, nfa->entry, nullptr, nfa->entry);
        if (nfa->exit->tmp == nfa->entry) AreMarkBackward(nfa, nfa->exit, nfa->entry, nfa->exit);
    }
    for (AreState* s = nfa->states; s;) {
        AreState* next = s->next;
        if (s->tmp != nfa->exit && s->mark == 0) AreStateDrop(nfa, s);
        s = next;
    }
    int32_t n = 0;
    for (AreState* s = nfa->states; s; s = s->next) {
        s->tmp = nullptr;
        s->no = n++;
    }
    nfa->nstates = n;
}

int64_t AreNfaOptimize(AreNfa* nfa, std::FILE* trace, AreNfaKnown known) {
    AreParserBase* p = nfa->parser;
    if (known == AreNfaKnown::kPlain) {
        // Nothing to drop, renumber, merge or move: the passes below would leave it as it is but
        // for the anchors.
        Trace(trace, "\nconstraints:\n");
        MoveConstraints(nfa, 0);
        return AreOptimizedInfo(nfa);
    }
    Trace(trace, "\ninitial cleanup:\n");
    AreNfaPrune(nfa, known == AreNfaKnown::kReached);
    Trace(trace, "\nempties:\n");
    {
        // Empty arcs consume nothing: without a cycle of such arcs (a loop aside) there is no cycle
        // of empty arcs to merge or of idle ones to break, and only the idle loops are to drop.
        if (NoIdleCycles(nfa)) {
            DropIdleLoops(nfa);
        } else {
            IdleComponents idle(nfa);
            if (idle.comps == nfa->nstates) {
                DropIdleLoops(nfa);
            } else if (idle.comps >= 0) {
                const bool merged = MergeEmptyCycles(nfa, idle);
                BreakIdleCycles(nfa, merged ? nullptr : &idle);
            }
        }
    }
    // The automaton as it is now, for resolving its constraints the other way if moving them costs
    // too much (every automaton has constraints at its ends; only those elsewhere move).
    // Without memory for it the constraints are only moved.
    std::optional<AreFlatNfa> before;
    if (!p->Failed() && (!AllAtEnd(nfa, true) || !AllAtEnd(nfa, false))) {
        try {
            before.emplace(AreFlatten(nfa));
        } catch (const std::bad_alloc&) {
            before.reset();
        }
    }
    RemoveEmpties(nfa);
    Trace(trace, "\nconstraints:\n");
    PlaceConstraints(nfa, before ? &*before : nullptr);
    Trace(trace, "\nfinal cleanup:\n");
    AreNfaPrune(nfa);
    return AreOptimizedInfo(nfa);
}

void AreNfaPrepareSearch(AreNfa* nfa) {
    AreParserBase* p = nfa->parser;
    AreState* entry = nfa->entry;
    bool anchored = true;
    for (AreArc* a = entry->outs; a; a = a->outNext)
        if (a->color != nfa->bos[0] && a->color != nfa->bos[1]) anchored = false;
    if (!anchored) {
        AreArcsForAllColors(nfa, nfa->cm, ARE_ARC_PLAIN, ARE_COLORLESS, entry, entry);
        AreArcAdd(nfa, ARE_ARC_PLAIN, nfa->bos[0], entry, entry);
        AreArcAdd(nfa, ARE_ARC_PLAIN, nfa->bos[1], entry, entry);
    }
    if (p->Failed()) return;
    // Successors of the entry state that are also entered from elsewhere get a twin that takes
    // those other entries, so that the entry's successors mark exactly where a match begins.
    for (AreArc* a = entry->outs; a; a = a->outNext) {
        AreState* x = a->to;
        if (x == entry || x->tmp) continue;
        for (AreArc* b = x->ins; b; b = b->inNext)
            if (b->from != entry) {
                x->tmp = x;
                break;
            }
    }
    for (AreArc* a = entry->outs; a && !p->Failed(); a = a->outNext) {
        AreState* x = a->to;
        if (x->tmp != x) continue;
        x->tmp = nullptr;
        AreState* y = AreStateCreate(nfa);
        if (!y) break;
        AreCopyOutArcs(nfa, x, y);
        for (AreArc* b = x->ins; b && !p->Failed();) {
            AreArc* next = b->inNext;
            if (b->from != entry) {
                AreArcAdd(nfa, b->type, b->color, b->from, y);
                AreArcRelease(nfa, b);
            }
            b = next;
        }
    }
    for (AreState* s = nfa->states; s; s = s->next)
        s->tmp = nullptr;
}

void AreNfaCompact(AreNfa* nfa, AreCompactNfa* out) {
    AreParserBase* p = nfa->parser;
    std::vector<uint64_t> keys;
    size_t nstates = 0;
    size_t narcs = 0;
    for (AreState* s = nfa->states; s; s = s->next) {
        nstates++;
        narcs += static_cast<size_t>(s->nouts) + 2;
    }
    auto** table = static_cast<AreCompactArc**>(std::malloc(nstates * sizeof(AreCompactArc*)));
    auto* arcs = static_cast<AreCompactArc*>(std::malloc(narcs * sizeof(AreCompactArc)));
    if (!table || !arcs) {
        std::free(table);
        std::free(arcs);
        p->Fail(ARE_ERR_NO_MEMORY);
        return;
    }
    out->nstates = static_cast<int32_t>(nstates);
    out->entry = nfa->entry->no;
    out->exit = nfa->exit->no;
    out->bos[0] = nfa->bos[0];
    out->bos[1] = nfa->bos[1];
    out->eos[0] = nfa->eos[0];
    out->eos[1] = nfa->eos[1];
    out->ncolors = p->Failed() ? 0 : static_cast<int32_t>(nfa->cm->highest + 1);
    out->flags = 0;
    out->states = table;
    out->arcs = arcs;
    AreCompactArc* ca = arcs;
    for (AreState* s = nfa->states; s; s = s->next) {
        table[s->no] = ca;
        *ca++ = AreCompactArc{0, 0};
        AreCompactArc* first = ca;
        for (AreArc* a = s->outs; a; a = a->outNext) {
            if (a->type == ARE_ARC_PLAIN) {
                *ca++ = AreCompactArc{a->color, a->to->no};
            } else if (a->type == ARE_ARC_LOOKAHEAD) {
                int32_t co = out->ncolors + a->color;
                if (co > kAreMaxColor) {
                    p->Fail(ARE_ERR_NO_MEMORY);
                    continue;
                }
                *ca++ = AreCompactArc{static_cast<AreColor>(co), a->to->no};
                out->flags |= ARE_COMPACT_HAS_LOOKAHEAD;
            }
        }
        // (Most states of a word list have one arc.)
        if (ca - first > 1) AreSortCompactArcs(first, ca, keys);
        *ca++ = AreCompactArc{ARE_COLORLESS, 0};
    }
    for (AreArc* a = nfa->entry->outs; a; a = a->outNext)
        table[a->to->no]->co = 1;
    table[nfa->entry->no]->co = 1;
}

} // namespace Zorv::detail::regex
