// Automaton primitives: states and arcs recycled within their automaton, arc moves and copies, the
// marking traversals and fragment copy and deletion. The traversals keep an explicit stack so that
// a long automaton (a large bounded repetition) cannot exhaust the call stack.
#include "regex/are_nfa.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <optional>
#include <vector>

#include "regex/are_colormap.h"

namespace Zorv::detail::regex {

namespace {

// Growable stack of states for the traversals; a failed growth records ARE_ERR_NO_MEMORY.
class StateStack {
public:
    explicit StateStack(AreParserBase* parser) : m_parser(parser) {}
    ~StateStack() { std::free(m_items); }
    StateStack(const StateStack&) = delete;
    StateStack& operator=(const StateStack&) = delete;

    bool Push(AreState* s) {
        if (m_size == m_cap) {
            size_t cap = m_cap ? m_cap * 2 : 64;
            auto* items = static_cast<AreState**>(std::realloc(m_items, cap * sizeof(AreState*)));
            if (!items) {
                m_parser->Fail(ARE_ERR_NO_MEMORY);
                return false;
            }
            m_items = items;
            m_cap = cap;
        }
        m_items[m_size++] = s;
        return true;
    }
    // Room for n states at once: a walk that will list a whole automaton grows it once.
    void Reserve(size_t n) {
        if (n <= m_cap) return;
        auto* items = static_cast<AreState**>(std::realloc(m_items, n * sizeof(AreState*)));
        if (!items) return; // the pushes grow it as they go
        m_items = items;
        m_cap = n;
    }
    bool Empty() const { return m_size == 0; }
    AreState* Pop() { return m_items[--m_size]; }
    size_t Size() const { return m_size; }
    AreState* At(size_t i) const { return m_items[i]; }

private:
    AreParserBase* m_parser;
    AreState** m_items = nullptr;
    size_t m_size = 0;
    size_t m_cap = 0;
};

bool IsColored(int32_t type) {
    return type == ARE_ARC_PLAIN || type == ARE_ARC_AHEAD || type == ARE_ARC_BEHIND;
}

// Keeps the automaton's counts of constraint arcs as an arc of `type` comes (+1) or goes (-1).
void CountConstraint(AreNfa* nfa, int32_t type, int delta) {
    if (type == ARE_ARC_BEGIN || type == ARE_ARC_BEHIND)
        nfa->backConstraints += delta;
    else if (type == ARE_ARC_END || type == ARE_ARC_AHEAD)
        nfa->forwardConstraints += delta;
}

AreNfa* TopLevel(AreNfa* nfa) {
    while (nfa->parent)
        nfa = nfa->parent;
    return nfa;
}

// An item this automaton never used: the next one of its last slab, or the first of a spare or
// new slab; null when none can be allocated.
template <class T, int N> T* SlabTake(AreSlabList<T, N>& own, AreSlab<T, N>*& spare) {
    if (own.last && own.lastUsed < N) return &own.last->items[own.lastUsed++];
    AreSlab<T, N>* slab = spare;
    if (slab) {
        spare = slab->next;
    } else {
        // Every field of an item is set when the item is handed out: the slab is not cleared first
        // (a large list of words takes hundreds of them, and clearing each touched all its pages).
        slab = static_cast<AreSlab<T, N>*>(
            ::operator new(sizeof(AreSlab<T, N>), std::align_val_t{alignof(AreSlab<T, N>)}, std::nothrow));
        if (!slab) return nullptr;
    }
    slab->next = nullptr;
    (own.last ? own.last->next : own.first) = slab;
    own.last = slab;
    own.lastUsed = 1;
    return &slab->items[0];
}

// Gives an automaton's slabs to the spares, in the order it took them.
template <class T, int N> void SlabsGiveBack(AreSlabList<T, N>& own, AreSlab<T, N>*& spare) {
    if (!own.last) return;
    own.last->next = spare;
    spare = own.first;
    own = AreSlabList<T, N>{};
}

template <class T, int N> void SlabsFree(AreSlab<T, N>* slab) {
    while (slab) {
        AreSlab<T, N>* next = slab->next;
        ::operator delete(slab, std::align_val_t{alignof(AreSlab<T, N>)});
        slab = next;
    }
}

} // namespace

AreState* AreStateCreate(AreNfa* nfa) {
    AreParserBase* p = nfa->parser;
    if (p->statesMade >= kAreMaxStatesTotal) {
        p->Fail(ARE_ERR_NO_MEMORY);
        return nullptr;
    }
    AreState* s = nfa->freeStates;
    if (s) {
        nfa->freeStates = s->next;
    } else {
        if (nfa->bytes > kAreMaxAutomatonBytes - static_cast<int64_t>(sizeof(AreState))) {
            p->Fail(ARE_ERR_NO_MEMORY);
            return nullptr;
        }
        s = SlabTake(nfa->stateSlabs, TopLevel(nfa)->spareStateSlabs);
        if (!s) {
            p->Fail(ARE_ERR_NO_MEMORY);
            return nullptr;
        }
        nfa->bytes += static_cast<int64_t>(sizeof(AreState));
        // A state of a spare slab may hold what another automaton left.
        s->freeArcs = nullptr;
        s->arcSlots = 0;
        s->queued = false;
    }
    p->statesMade++;
    s->no = nfa->nstates++;
    s->mark = 0;
    s->nins = s->nouts = 0;
    s->ins = s->outs = nullptr;
    s->tmp = nullptr;
    s->next = nullptr;
    s->prev = nfa->lastState;
    if (nfa->lastState)
        nfa->lastState->next = s;
    else
        nfa->states = s;
    nfa->lastState = s;
    return s;
}

void AreStateRelease(AreNfa* nfa, AreState* s) {
    s->no = -1;
    s->mark = 0;
    s->tmp = nullptr;
    if (s->prev)
        s->prev->next = s->next;
    else
        nfa->states = s->next;
    if (s->next)
        s->next->prev = s->prev;
    else
        nfa->lastState = s->prev;
    s->prev = nullptr;
    s->next = nfa->freeStates;
    nfa->freeStates = s;
}

void AreStateDrop(AreNfa* nfa, AreState* s) {
    while (s->ins)
        AreArcRelease(nfa, s->ins);
    while (s->outs)
        AreArcRelease(nfa, s->outs);
    AreStateRelease(nfa, s);
}

namespace {

// Adds an arc that the from-state does not have yet.
void AddNewArc(AreNfa* nfa, int32_t type, AreColor co, AreState* from, AreState* to) {
    AreParserBase* p = nfa->parser;
    AreArc* a = from->freeArcs;
    if (a) {
        from->freeArcs = a->outNext;
    } else {
        if (nfa->bytes > kAreMaxAutomatonBytes - static_cast<int64_t>(sizeof(AreArc))) {
            p->Fail(ARE_ERR_NO_MEMORY);
            return;
        }
        if (from->arcSlots >= kAreArcsPerBlock && from->arcSlots % kAreArcsPerBlock == 0) {
            if (p->arcBlocksMade >= kAreMaxArcBlocksTotal) {
                p->Fail(ARE_ERR_NO_MEMORY);
                return;
            }
            p->arcBlocksMade++;
        }
        a = SlabTake(nfa->arcSlabs, TopLevel(nfa)->spareArcSlabs);
        if (!a) {
            p->Fail(ARE_ERR_NO_MEMORY);
            return;
        }
        nfa->bytes += static_cast<int64_t>(sizeof(AreArc));
        from->arcSlots++;
    }
    if (p->Failed()) {
        // Give the arc back so that it is not lost.
        a->type = 0;
        a->outNext = from->freeArcs;
        from->freeArcs = a;
        return;
    }
    a->type = type;
    CountConstraint(nfa, type, 1);
    a->color = co;
    a->from = from;
    a->to = to;
    a->inPrev = nullptr;
    a->inNext = to->ins;
    if (to->ins) to->ins->inPrev = a;
    to->ins = a;
    a->outPrev = nullptr;
    a->outNext = from->outs;
    if (from->outs) from->outs->outPrev = a;
    from->outs = a;
    to->nins++;
    from->nouts++;
    a->colorNext = a->colorPrev = nullptr;
    if (!nfa->parent && IsColored(type)) AreColorChainAdd(nfa->cm, a);
}

// The arcs that one state has on one side, by their state on the other side, type and colour: a move
// or copy of many arcs to a state that already has many looks each one up here instead of walking
// a list of arcs for it. An open-addressing table with room for all the arcs to come.
class ArcSet {
public:
    // Worth building when looking the arcs up along their lists would walk this many, and twice
    // what building the table takes.
    static constexpr uint64_t kWorthIt = 4096;

    ArcSet(AreState* s, bool ins, size_t adding) {
        size_t room = 16;
        while (room < 2 * (static_cast<size_t>(ins ? s->nins : s->nouts) + adding))
            room *= 2;
        m_slots.assign(room, Key{});
        for (AreArc* a = ins ? s->ins : s->outs; a; a = ins ? a->inNext : a->outNext)
            Insert(ins ? a->from : a->to, a->type, a->color);
    }
    // True when the arc was not there yet (it is counted in from now on).
    bool Insert(const AreState* other, int32_t type, AreColor co) {
        const uintptr_t bits = reinterpret_cast<uintptr_t>(other) ^
                               (static_cast<uintptr_t>(static_cast<uint32_t>(type)) << 48) ^
                               (static_cast<uintptr_t>(static_cast<uint16_t>(co)) << 32);
        const size_t mask = m_slots.size() - 1;
        for (size_t i = static_cast<size_t>((bits * 0x9E3779B97F4A7C15ull) >> 20) & mask;;
             i = (i + 1) & mask) {
            Key& k = m_slots[i];
            if (!k.other) {
                k = Key{other, type, co};
                return true;
            }
            if (k.other == other && k.type == type && k.color == co) return false;
        }
    }

private:
    struct Key {
        const AreState* other = nullptr; // null: a free slot
        int32_t type = 0;
        AreColor color = 0;
    };
    std::vector<Key> m_slots;
};

// Takes arc a out of its from-state's out-list and its to-state's in-list.
inline void UnlinkArc(AreArc* a, AreState* from, AreState* to) {
    if (a->outPrev)
        a->outPrev->outNext = a->outNext;
    else
        from->outs = a->outNext;
    if (a->outNext) a->outNext->outPrev = a->outPrev;
    if (a->inPrev)
        a->inPrev->inNext = a->inNext;
    else
        to->ins = a->inNext;
    if (a->inNext) a->inNext->inPrev = a->inPrev;
    from->nouts--;
    to->nins--;
}

// Hands arc a over to newS, as its to-state (ins) or its from-state, at the head of each list it is
// on: the lists are then those that adding its twin and releasing it would leave, without taking
// an arc and giving one back (a word list moves an arc for nearly every character).
void RelinkArc(AreNfa* nfa, AreArc* a, AreState* newS, bool ins) {
    AreState* from = a->from;
    AreState* to = a->to;
    UnlinkArc(a, from, to);
    (ins ? to : from) = newS;
    a->from = from;
    a->to = to;
    a->inPrev = nullptr;
    a->inNext = to->ins;
    if (to->ins) to->ins->inPrev = a;
    to->ins = a;
    a->outPrev = nullptr;
    a->outNext = from->outs;
    if (from->outs) from->outs->outPrev = a;
    from->outs = a;
    to->nins++;
    from->nouts++;
    if (!nfa->parent && IsColored(a->type) && nfa->cm->cd[a->color].arcs != a) {
        AreColorChainRemove(nfa->cm, a);
        AreColorChainAdd(nfa->cm, a);
    }
}

// Whether from already has an arc of this type and colour to `to`, looked for along the shorter
// of the two lists.
bool HasArc(const AreState* from, const AreState* to, int32_t type, AreColor co) {
    if (from->nouts <= to->nins) {
        for (const AreArc* a = from->outs; a; a = a->outNext)
            if (a->to == to && a->color == co && a->type == type) return true;
    } else {
        for (const AreArc* a = to->ins; a; a = a->inNext)
            if (a->from == from && a->color == co && a->type == type) return true;
    }
    return false;
}

// Moves (release) or copies the in-arcs (ins) or out-arcs of oldS to newS.
void TransferArcs(AreNfa* nfa, AreState* oldS, AreState* newS, bool ins, bool release) {
    if (release && oldS != newS && (ins ? newS->nins : newS->nouts) == 0) {
        // Nothing there to meet: the arcs, each unlike the others, are all handed over.
        for (AreArc* a = ins ? oldS->ins : oldS->outs; a;) {
            AreArc* next = ins ? a->inNext : a->outNext;
            RelinkArc(nfa, a, newS, ins);
            a = next;
        }
        return;
    }
    const uint64_t adding = static_cast<uint64_t>(ins ? oldS->nins : oldS->nouts);
    const uint64_t there = static_cast<uint64_t>(ins ? newS->nins : newS->nouts);
    std::optional<ArcSet> set;
    // What looking each arc up along the shorter of its two lists would walk.
    uint64_t walk = 0;
    if (adding * there >= ArcSet::kWorthIt && oldS != newS)
        for (AreArc* a = ins ? oldS->ins : oldS->outs; a; a = ins ? a->inNext : a->outNext)
            walk += std::min(there, static_cast<uint64_t>(ins ? a->from->nouts : a->to->nins));
    if (walk >= ArcSet::kWorthIt && walk >= 2 * (adding + there)) {
        try {
            set.emplace(newS, ins, static_cast<size_t>(adding));
        } catch (const std::bad_alloc&) {
            // Each arc is looked up along its lists instead.
        }
    }
    AreArc* a = ins ? oldS->ins : oldS->outs;
    if (release && oldS != newS) {
        // A moved arc that newS lacks is handed over whole; one it has already goes.
        while (a && !nfa->parser->Failed()) {
            AreArc* next = ins ? a->inNext : a->outNext;
            AreState* from = ins ? a->from : newS;
            AreState* to = ins ? newS : a->to;
            const bool fresh =
                set ? set->Insert(ins ? from : to, a->type, a->color) : !HasArc(from, to, a->type, a->color);
            if (fresh)
                RelinkArc(nfa, a, newS, ins);
            else
                AreArcRelease(nfa, a);
            a = next;
        }
        return;
    }
    while (a && !nfa->parser->Failed()) {
        AreArc* next = ins ? a->inNext : a->outNext;
        AreState* from = ins ? a->from : newS;
        AreState* to = ins ? newS : a->to;
        if (!set) {
            AreArcAdd(nfa, a->type, a->color, from, to);
        } else {
            if (set->Insert(ins ? from : to, a->type, a->color)) AddNewArc(nfa, a->type, a->color, from, to);
        }
        if (release) AreArcRelease(nfa, a);
        a = next;
    }
}

} // namespace

void AreArcAdd(AreNfa* nfa, int32_t type, AreColor co, AreState* from, AreState* to) {
    // Look for the same arc along the shorter of the two lists.
    if (from->nouts <= to->nins) {
        for (AreArc* a = from->outs; a; a = a->outNext)
            if (a->to == to && a->color == co && a->type == type) return;
    } else {
        for (AreArc* a = to->ins; a; a = a->inNext)
            if (a->from == from && a->color == co && a->type == type) return;
    }
    AddNewArc(nfa, type, co, from, to);
}

void AreArcAddNew(AreNfa* nfa, int32_t type, AreColor co, AreState* from, AreState* to) {
    AddNewArc(nfa, type, co, from, to);
}

void AreArcRelease(AreNfa* nfa, AreArc* a) {
    if (!nfa->parent && IsColored(a->type)) AreColorChainRemove(nfa->cm, a);
    AreState* from = a->from;
    AreState* to = a->to;
    UnlinkArc(a, from, to);
    CountConstraint(nfa, a->type, -1);
    a->type = 0;
    a->from = a->to = nullptr;
    a->inNext = a->inPrev = a->outPrev = nullptr;
    a->colorNext = a->colorPrev = nullptr;
    a->outNext = from->freeArcs;
    from->freeArcs = a;
}

AreArc* AreFindArc(AreState* s, int32_t type, AreColor co) {
    for (AreArc* a = s->outs; a; a = a->outNext)
        if (a->type == type && a->color == co) return a;
    return nullptr;
}

void AreMoveInArcs(AreNfa* nfa, AreState* oldS, AreState* newS) {
    TransferArcs(nfa, oldS, newS, true, true);
}

void AreCopyInArcs(AreNfa* nfa, AreState* oldS, AreState* newS) {
    TransferArcs(nfa, oldS, newS, true, false);
}

void AreMoveOutArcs(AreNfa* nfa, AreState* oldS, AreState* newS) {
    TransferArcs(nfa, oldS, newS, false, true);
}

void AreCopyOutArcs(AreNfa* nfa, AreState* oldS, AreState* newS) {
    TransferArcs(nfa, oldS, newS, false, false);
}

void AreMarkForward(AreNfa* nfa, AreState* s, AreState* expected, AreState* mark) {
    StateStack stack(nfa->parser);
    stack.Reserve(static_cast<size_t>(nfa->nstates) + 1);
    if (!stack.Push(s)) return;
    while (!stack.Empty()) {
        AreState* t = stack.Pop();
        if (t->tmp != expected) continue;
        t->tmp = mark;
        for (AreArc* a = t->outs; a; a = a->outNext)
            if (a->to->tmp == expected && !stack.Push(a->to)) return;
    }
}

void AreMarkBackward(AreNfa* nfa, AreState* s, AreState* expected, AreState* mark) {
    StateStack stack(nfa->parser);
    stack.Reserve(static_cast<size_t>(nfa->nstates) + 1);
    if (!stack.Push(s)) return;
    while (!stack.Empty()) {
        AreState* t = stack.Pop();
        if (t->tmp != expected) continue;
        t->tmp = mark;
        for (AreArc* a = t->ins; a; a = a->inNext)
            if (a->from->tmp == expected && !stack.Push(a->from)) return;
    }
}

void AreClearMarks(AreNfa* nfa, AreState* s) {
    StateStack stack(nfa->parser);
    if (!stack.Push(s)) return;
    while (!stack.Empty()) {
        AreState* t = stack.Pop();
        if (!t->tmp) continue;
        t->tmp = nullptr;
        for (AreArc* a = t->outs; a; a = a->outNext)
            if (a->to->tmp && !stack.Push(a->to)) return;
    }
}

void AreNfaCopyFragment(AreNfa* nfa, AreState* start, AreState* stop, AreState* from, AreState* to) {
    if (start == stop) {
        AreArcAdd(nfa, ARE_ARC_EMPTY, 0, from, to);
        return;
    }
    AreParserBase* p = nfa->parser;
    stop->tmp = to;
    StateStack seen(p);
    if (!start->tmp) {
        // First give every state of the fragment its copy, then copy the arcs between copies.
        start->tmp = from;
        if (seen.Push(start)) {
            for (size_t i = 0; i < seen.Size() && !p->Failed(); i++) {
                for (AreArc* a = seen.At(i)->outs; a && !p->Failed(); a = a->outNext) {
                    AreState* t = a->to;
                    if (t->tmp) continue;
                    AreState* copy = AreStateCreate(nfa);
                    if (!copy) break;
                    t->tmp = copy;
                    seen.Push(t);
                }
            }
            for (size_t i = 0; i < seen.Size() && !p->Failed(); i++) {
                AreState* s = seen.At(i);
                for (AreArc* a = s->outs; a && !p->Failed(); a = a->outNext)
                    AreArcAdd(nfa, a->type, a->color, s->tmp, a->to->tmp);
            }
        }
    }
    stop->tmp = nullptr;
    for (size_t i = 0; i < seen.Size(); i++)
        seen.At(i)->tmp = nullptr;
}

namespace {

// Marks (tmp pointing at itself) and lists in seen every state reachable from `from` without
// passing a state marked already; false when `from` was marked already or could not be listed.
bool MarkReachable(AreParserBase* p, StateStack& seen, AreState* from) {
    if (from->tmp || !seen.Push(from)) return false;
    from->tmp = from;
    for (size_t i = 0; i < seen.Size() && !p->Failed(); i++)
        for (AreArc* a = seen.At(i)->outs; a; a = a->outNext)
            if (!a->to->tmp) {
                a->to->tmp = a->to;
                if (!seen.Push(a->to)) break;
            }
    return true;
}

} // namespace

AreFragmentSize AreNfaFragmentSize(AreNfa* nfa, AreState* start, AreState* stop) {
    if (start == stop) return {1, 1};
    AreParserBase* p = nfa->parser;
    stop->tmp = stop;
    StateStack seen(p);
    MarkReachable(p, seen, start);
    AreFragmentSize size{static_cast<int64_t>(seen.Size()) + 1, 0};
    for (size_t i = 0; i < seen.Size(); i++) {
        seen.At(i)->tmp = nullptr;
        size.arcs += seen.At(i)->nouts;
    }
    stop->tmp = nullptr;
    return size;
}

void AreNfaDeleteFragment(AreNfa* nfa, AreState* left, AreState* right) {
    AreParserBase* p = nfa->parser;
    right->tmp = right;
    StateStack seen(p);
    if (MarkReachable(p, seen, left)) {
        for (size_t i = 0; i < seen.Size(); i++)
            while (seen.At(i)->outs)
                AreArcRelease(nfa, seen.At(i)->outs);
        for (size_t i = 0; i < seen.Size(); i++) {
            AreState* s = seen.At(i);
            s->tmp = nullptr;
            if (s != left && s->nins == 0 && s->nouts == 0) AreStateRelease(nfa, s);
        }
    }
    right->tmp = nullptr;
    left->tmp = nullptr;
}

AreNfa* AreNfaCreate(AreParserBase* parser, AreColorMapCore* cm, AreNfa* parent) {
    auto* nfa = new (std::nothrow) AreNfa;
    if (!nfa) {
        parser->Fail(ARE_ERR_NO_MEMORY);
        return nullptr;
    }
    nfa->cm = cm;
    nfa->parser = parser;
    nfa->exit = AreStateCreate(nfa);
    if (nfa->exit) nfa->exit->mark = ARE_STATE_EXIT_MARK;
    nfa->parent = parent;
    nfa->entry = AreStateCreate(nfa);
    if (nfa->entry) nfa->entry->mark = ARE_STATE_ENTRY_MARK;
    nfa->init = AreStateCreate(nfa);
    nfa->final = AreStateCreate(nfa);
    if (parser->Failed()) {
        AreNfaDestroy(nfa);
        return nullptr;
    }
    AreArcsForAllColors(nfa, cm, ARE_ARC_PLAIN, ARE_COLORLESS, nfa->entry, nfa->init);
    AreArcAdd(nfa, ARE_ARC_BEGIN, 1, nfa->entry, nfa->init);
    AreArcAdd(nfa, ARE_ARC_BEGIN, 0, nfa->entry, nfa->init);
    AreArcsForAllColors(nfa, cm, ARE_ARC_PLAIN, ARE_COLORLESS, nfa->final, nfa->exit);
    AreArcAdd(nfa, ARE_ARC_END, 1, nfa->final, nfa->exit);
    AreArcAdd(nfa, ARE_ARC_END, 0, nfa->final, nfa->exit);
    if (parser->Failed()) {
        AreNfaDestroy(nfa);
        return nullptr;
    }
    return nfa;
}

void AreNfaDestroy(AreNfa* nfa) {
    if (!nfa) return;
    if (nfa->parent) {
        // Arcs and states are abandoned together; their slabs serve the next automaton.
        AreNfa* top = TopLevel(nfa);
        SlabsGiveBack(nfa->stateSlabs, top->spareStateSlabs);
        SlabsGiveBack(nfa->arcSlabs, top->spareArcSlabs);
    } else {
        SlabsFree(nfa->stateSlabs.first);
        SlabsFree(nfa->spareStateSlabs);
        SlabsFree(nfa->arcSlabs.first);
        SlabsFree(nfa->spareArcSlabs);
    }
    delete nfa;
}

void AreCompactFree(AreCompactNfa* compactNfa) {
    if (!compactNfa->borrowed) {
        std::free(compactNfa->states);
        std::free(compactNfa->arcs);
    }
    compactNfa->nstates = 0;
    compactNfa->states = nullptr;
    compactNfa->arcs = nullptr;
    compactNfa->borrowed = false;
}

} // namespace Zorv::detail::regex
