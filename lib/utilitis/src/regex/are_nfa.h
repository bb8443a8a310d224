// The engine's nondeterministic automaton: states, arcs labelled with colours or constraints, the
// primitives the parser builds with, and the flat compact form the matcher runs.
#pragma once

#include <cstdio>

#include "regex/are_base.h"

namespace Zorv::detail::regex {

struct AreState;
struct AreColorMapCore;

struct AreArc {
    int32_t type = 0; // ARE_ARC_*, 0 while free
    AreColor color = 0;
    AreState* from = nullptr;
    AreState* to = nullptr;
    AreArc* outNext = nullptr; // from-state's out-list; free-list link while free
    AreArc* outPrev = nullptr;
    AreArc* inNext = nullptr; // to-state's in-list
    AreArc* inPrev = nullptr;
    AreArc* colorNext = nullptr; // colour's chain (top-level automaton only)
    AreArc* colorPrev = nullptr;
};

// Ten arc slots come with every state; each further ten it needs count as one extra block of arcs
// against the compile limits.
inline constexpr int kAreArcsPerBlock = 10;

inline constexpr uint8_t ARE_STATE_ENTRY_MARK = 62;
inline constexpr uint8_t ARE_STATE_EXIT_MARK = 64;

// One cache line: the passes over an automaton mostly look at a state's links and marks alone.
struct alignas(64) AreState {
    AreArc* ins = nullptr;
    AreArc* outs = nullptr;
    AreArc* freeArcs = nullptr; // arcs this state's out-arcs used and gave back
    AreState* tmp = nullptr;    // traversal mark or forwarding address
    AreState* next = nullptr;
    AreState* prev = nullptr;
    int32_t no = -1; // -1 while free
    int32_t nins = 0;
    int32_t nouts = 0;
    // Arcs this state has taken for its out-arcs, free ones included; the memory limit of one
    // automaton stops it below 4,000,000.
    uint32_t arcSlots : 22 = 0;
    uint32_t queued : 1 = 0; // waiting in the empty-arc removal's work list
    uint32_t mark : 8 = 0;
};
static_assert(sizeof(AreState) == 64);

// States and arcs come in slabs, handed out in the order they lie in memory, so that the passes
// that walk an automaton find its states and each state's arcs together. The automata of the
// tree's nodes, built and destroyed one after another, give their slabs back to the top-level
// automaton for the next one, instead of asking the allocator for every state and arc.
// A slab's memory is taken without constructing its items (both kinds are aggregates, whose objects
// the allocation makes): each is set whole when handed out.
template <class T, int N> struct AreSlab {
    AreSlab* next = nullptr;
    T items[N];
};

template <class T, int N> struct AreSlabList {
    AreSlab<T, N>* first = nullptr; // in the order taken; items are taken from the last one
    AreSlab<T, N>* last = nullptr;
    int32_t lastUsed = 0;
};

inline constexpr int kAreStatesPerSlab = 64;
inline constexpr int kAreArcsPerSlab = 256;
using AreStateSlabs = AreSlabList<AreState, kAreStatesPerSlab>;
using AreArcSlabs = AreSlabList<AreArc, kAreArcsPerSlab>;

struct AreNfa {
    AreState* entry = nullptr;
    AreState* init = nullptr;
    AreState* final = nullptr;
    AreState* exit = nullptr;
    int32_t nstates = 0;
    AreState* states = nullptr;
    AreState* lastState = nullptr;
    AreState* freeStates = nullptr;
    AreColorMapCore* cm = nullptr;
    AreColor bos[2] = {ARE_COLORLESS, ARE_COLORLESS}; // text start, line start
    AreColor eos[2] = {ARE_COLORLESS, ARE_COLORLESS}; // text end, line end
    AreParserBase* parser = nullptr;
    AreNfa* parent = nullptr;
    int64_t bytes = 0; // memory of the states and arcs this automaton has taken (kAreMaxAutomatonBytes)
    // Constraint arcs that the optimisation moves towards the entry (begin, behind) and towards
    // the exit (end, ahead).
    int64_t backConstraints = 0;
    int64_t forwardConstraints = 0;
    AreStateSlabs stateSlabs;
    AreArcSlabs arcSlabs;
    // Top-level automaton only: the slabs that destroyed automata gave back.
    AreSlab<AreState, kAreStatesPerSlab>* spareStateSlabs = nullptr;
    AreSlab<AreArc, kAreArcsPerSlab>* spareArcSlabs = nullptr;
};

// Compact form: per state a flag entry (colour 1 for a no-progress state), its arcs sorted by
// colour then target, and an end entry of colour ARE_COLORLESS.
struct AreCompactArc {
    AreColor co;
    int32_t to;
};

inline constexpr int32_t ARE_COMPACT_HAS_LOOKAHEAD = 1;

struct AreCompactNfa {
    int32_t nstates = 0; // 0: empty
    int32_t ncolors = 0;
    int32_t flags = 0;
    int32_t entry = 0;
    int32_t exit = 0;
    AreColor bos[2] = {0, 0};
    AreColor eos[2] = {0, 0};
    AreCompactArc** states = nullptr;
    AreCompactArc* arcs = nullptr;
    // The arrays belong to another tree node's automaton, one that matches the same texts and
    // is released with it.
    bool borrowed = false;
};

AreNfa* AreNfaCreate(AreParserBase* parser, AreColorMapCore* cm, AreNfa* parent);
void AreNfaDestroy(AreNfa* nfa);
AreState* AreStateCreate(AreNfa* nfa);
void AreStateRelease(AreNfa* nfa, AreState* s);
void AreStateDrop(AreNfa* nfa, AreState* s);
void AreArcAdd(AreNfa* nfa, int32_t type, AreColor co, AreState* from, AreState* to);
// Adds an arc that the caller knows the from-state does not have, without looking for it.
void AreArcAddNew(AreNfa* nfa, int32_t type, AreColor co, AreState* from, AreState* to);
void AreArcRelease(AreNfa* nfa, AreArc* a);
AreArc* AreFindArc(AreState* s, int32_t type, AreColor co);
void AreMoveInArcs(AreNfa* nfa, AreState* oldS, AreState* newS);
void AreCopyInArcs(AreNfa* nfa, AreState* oldS, AreState* newS);
void AreMoveOutArcs(AreNfa* nfa, AreState* oldS, AreState* newS);
void AreCopyOutArcs(AreNfa* nfa, AreState* oldS, AreState* newS);
void AreMarkForward(AreNfa* nfa, AreState* s, AreState* expected, AreState* mark);
void AreMarkBackward(AreNfa* nfa, AreState* s, AreState* expected, AreState* mark);
void AreClearMarks(AreNfa* nfa, AreState* s);
void AreNfaCopyFragment(AreNfa* nfa, AreState* start, AreState* stop, AreState* from, AreState* to);
void AreNfaDeleteFragment(AreNfa* nfa, AreState* left, AreState* right);
// The states of the fragment from start to stop, both included, and the arcs between them: what
// one copy of it makes.
struct AreFragmentSize {
    int64_t states = 0;
    int64_t arcs = 0;
    int64_t Bytes() const {
        return states * static_cast<int64_t>(sizeof(AreState)) + arcs * static_cast<int64_t>(sizeof(AreArc));
    }
};
AreFragmentSize AreNfaFragmentSize(AreNfa* nfa, AreState* start, AreState* stop);

// Releases the arrays, unless borrowed, and leaves the automaton empty.
void AreCompactFree(AreCompactNfa* compactNfa);

// What the optimisation may take as known of the automaton it is handed.
enum class AreNfaKnown {
    kNothing,
    // Every state is reachable from the entry (a fragment just copied whose end was reached), which
    // spares the prune a walk.
    kReached,
    // Besides, every state reaches the exit, the states are numbered in their list's order, and no
    // arc reads nothing but the constraints that leave the entry or enter the exit (a list of plain
    // words built directly): only those constraints are left to become anchor arcs.
    kPlain,
};

// Optimisation, search preparation and compaction.
int64_t AreNfaOptimize(AreNfa* nfa, std::FILE* trace, AreNfaKnown known = AreNfaKnown::kNothing);
// Drops the states that no walk from the entry to the exit passes and numbers the rest anew.
void AreNfaPrune(AreNfa* nfa, bool reached = false);
void AreNfaPrepareSearch(AreNfa* nfa);
void AreNfaCompact(AreNfa* nfa, AreCompactNfa* out);

} // namespace Zorv::detail::regex
