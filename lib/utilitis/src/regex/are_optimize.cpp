// Automaton optimisation: useless states go, empty arcs disappear, and the begin, end, ahead and
// behind constraints move to the automaton's ends where they become arcs of the anchor colours.
// Then search preparation (a match may begin anywhere) and compaction into the matcher's form.
#include <algorithm>
#include <cstdlib>

#include "regex/are_colormap.h"
#include "regex/are_nfa.h"

namespace Zorv::detail::regex {

namespace {

// States the constraint passes may create, beyond what the automaton held before them. Moving
// constraints across each other can go on without end when they form a loop that consumes
// nothing (such as "($|^)" repeated); the bound turns that into ARE_ERR_NO_MEMORY at once.
AreState* ConstraintState(AreNfa* nfa, int64_t limit) {
    if (nfa->parser->statesMade >= limit) {
        nfa->parser->Fail(ARE_ERR_NO_MEMORY);
        return nullptr;
    }
    return AreStateCreate(nfa);
}

void Trace(std::FILE* trace, const char* text) {
    if (trace) std::fputs(text, trace);
}

// Removes one empty arc by merging its ends; true when something changed.
bool Unempty(AreNfa* nfa, AreArc* a) {
    AreState* from = a->from;
    AreState* to = a->to;
    if (from == to) {
        AreArcRelease(nfa, a);
        return true;
    }
    bool useFrom = true;
    if (from->nouts > to->nins)
        useFrom = false;
    else if (from->nouts == to->nins && from->nins > to->nouts)
        useFrom = false;
    AreArcRelease(nfa, a);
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
    return true;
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
bool PullBack(AreNfa* nfa, AreArc* k, int64_t limit) {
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
        AreState* s = ConstraintState(nfa, limit);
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
                AreState* s = ConstraintState(nfa, limit);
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
bool PushForward(AreNfa* nfa, AreArc* k, int64_t limit) {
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
        AreState* s = ConstraintState(nfa, limit);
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
                AreState* s = ConstraintState(nfa, limit);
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

} // namespace

void AreNfaPrune(AreNfa* nfa) {
    AreMarkForward(nfa, nfa->entry, nullptr, nfa->entry);
    if (nfa->exit->tmp == nfa->entry) AreMarkBackward(nfa, nfa->exit, nfa->entry, nfa->exit);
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

int64_t AreNfaOptimize(AreNfa* nfa, std::FILE* trace) {
    AreParserBase* p = nfa->parser;
    Trace(trace, "\ninitial cleanup:\n");
    AreNfaPrune(nfa);
    Trace(trace, "\nempties:\n");
    // Merging the ends of an empty arc copies arcs, empty ones among them, and some tangles of
    // empty arcs keep producing new ones; the merges are counted and a compilation that needs
    // more than any realistic pattern does ends with ARE_ERR_NO_MEMORY instead of running on.
    int64_t merges = 0;
    for (bool changed = true; changed && !p->Failed();) {
        changed = false;
        for (AreState* s = nfa->states; s && !p->Failed();) {
            AreState* snext = s->next;
            for (AreArc* a = s->outs; a && !p->Failed();) {
                AreArc* anext = a->outNext;
                if (a->type == ARE_ARC_EMPTY && Unempty(nfa, a)) {
                    changed = true;
                    if (++merges > kAreMaxEmptyMerges) p->Fail(ARE_ERR_NO_MEMORY);
                }
                a = anext;
            }
            s = snext;
        }
    }
    Trace(trace, "\nconstraints:\n");
    const int64_t limit = p->statesMade + 64 + 4 * static_cast<int64_t>(nfa->nstates);
    for (bool changed = true; changed && !p->Failed();) {
        changed = false;
        for (AreState* s = nfa->states; s && !p->Failed();) {
            AreState* snext = s->next;
            for (AreArc* a = s->outs; a && !p->Failed();) {
                AreArc* anext = a->outNext;
                if ((a->type == ARE_ARC_BEGIN || a->type == ARE_ARC_BEHIND) && PullBack(nfa, a, limit))
                    changed = true;
                a = anext;
            }
            s = snext;
        }
    }
    AnchorArcs(nfa, true);
    for (bool changed = true; changed && !p->Failed();) {
        changed = false;
        for (AreState* s = nfa->states; s && !p->Failed();) {
            AreState* snext = s->next;
            for (AreArc* a = s->ins; a && !p->Failed();) {
                AreArc* anext = a->inNext;
                if ((a->type == ARE_ARC_END || a->type == ARE_ARC_AHEAD) && PushForward(nfa, a, limit))
                    changed = true;
                a = anext;
            }
            s = snext;
        }
    }
    AnchorArcs(nfa, false);
    Trace(trace, "\nfinal cleanup:\n");
    AreNfaPrune(nfa);
    if (p->Failed()) return 0;
    if (!nfa->entry->outs) return ARE_INFO_IMPOSSIBLE;
    for (AreArc* a = nfa->entry->outs; a; a = a->outNext)
        for (AreArc* b = a->to->outs; b; b = b->outNext)
            if (b->to == nfa->exit) return ARE_INFO_EMPTY_MATCH;
    return 0;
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
                out->flags |= ARE_CNFA_HAS_LOOKAHEAD;
            }
        }
        std::sort(first, ca, [](const AreCompactArc& x, const AreCompactArc& y) {
            return x.co != y.co ? x.co < y.co : x.to < y.to;
        });
        *ca++ = AreCompactArc{ARE_COLORLESS, 0};
    }
    for (AreArc* a = nfa->entry->outs; a; a = a->outNext)
        table[a->to->no]->co = 1;
    table[nfa->entry->no]->co = 1;
}

} // namespace Zorv::detail::regex
