// Parser: recursive descent over the lexer's tokens, building the automaton between given left and
// right states and, beside it, the subexpression tree the matcher uses to place capture groups and
// check back references. Nesting and hard-path recursion are bounded (kAreMaxDepth).
#pragma once

#include <new>
#include <utility>
#include <vector>

#include "regex/are_bracket.h"

namespace Zorv::detail::regex {

template <class T>
AreSubexprNode* AreParseAlternatives(AreParser<T>* v, int32_t stop, int32_t type, AreState* init,
                                     AreState* final);
template <class T>
AreSubexprNode* AreParseSequence(AreParser<T>* v, int32_t stop, int32_t type, AreState* left, AreState* right,
                                 bool partial);

// Turns the fragment between l and r (nothing else enters or leaves it) into m to n repetitions.
template <class T> void AreRepeatFragment(AreParser<T>* v, AreState* l, AreState* r, int m, int n) {
    AreNfa* nfa = v->nfa;
    enum { kZero, kOne, kSome, kInf };
    auto cls = [](int x) { return x == 0 ? kZero : x == 1 ? kOne : x == kAreInfinity ? kInf : kSome; };
    // What the copies will make is known before the first is made: a repetition that cannot fit
    // in the automaton is refused at once, not after copying up to the limit.
    const int copies = (n == kAreInfinity ? m : n) - 1;
    if (copies > 0) {
        const AreFragmentSize one = AreNfaFragmentSize(nfa, l, r);
        if (one.states * copies > kAreMaxStatesTotal - v->statesMade ||
            one.Bytes() * copies > kAreMaxAutomatonBytes - nfa->bytes) {
            v->Fail(ARE_ERR_NO_MEMORY);
            return;
        }
    }
    // Empty arcs that the (1, some) steps add once the inner repetitions are built.
    AreState* pendingFrom[kAreInfinity];
    AreState* pendingTo[kAreInfinity];
    int pending = 0;
    while (!v->Failed()) {
        int pm = cls(m), pn = cls(n);
        if (pm == kZero && pn == kZero) {
            AreNfaDeleteFragment(nfa, l, r);
            AreArcAdd(nfa, ARE_ARC_EMPTY, 0, l, r);
            break;
        }
        if (pm == kZero && pn == kOne) {
            AreArcAdd(nfa, ARE_ARC_EMPTY, 0, l, r);
            break;
        }
        if (pm == kZero && pn == kSome) {
            AreRepeatFragment(v, l, r, 1, n);
            AreArcAdd(nfa, ARE_ARC_EMPTY, 0, l, r);
            break;
        }
        if (pm == kZero && pn == kInf) {
            AreState* s = AreStateCreate(nfa);
            if (!s) break;
            AreMoveOutArcs(nfa, l, s);
            AreMoveInArcs(nfa, r, s);
            AreArcAdd(nfa, ARE_ARC_EMPTY, 0, l, s);
            AreArcAdd(nfa, ARE_ARC_EMPTY, 0, s, r);
            break;
        }
        if (pm == kOne && pn == kOne) break;
        if (pm == kOne && pn == kSome) {
            AreState* s = AreStateCreate(nfa);
            if (!s) break;
            AreMoveOutArcs(nfa, l, s);
            AreNfaCopyFragment(nfa, s, r, l, s);
            pendingFrom[pending] = l;
            pendingTo[pending] = s;
            pending++;
            r = s;
            n = n - 1;
            continue;
        }
        if (pm == kOne && pn == kInf) {
            AreState* s = AreStateCreate(nfa);
            AreState* s2 = s ? AreStateCreate(nfa) : nullptr;
            if (!s2) break;
            AreMoveOutArcs(nfa, l, s);
            AreMoveInArcs(nfa, r, s2);
            AreArcAdd(nfa, ARE_ARC_EMPTY, 0, l, s);
            AreArcAdd(nfa, ARE_ARC_EMPTY, 0, s2, r);
            AreArcAdd(nfa, ARE_ARC_EMPTY, 0, s2, s);
            break;
        }
        if (pm == kSome && (pn == kSome || pn == kInf)) {
            AreState* s = AreStateCreate(nfa);
            if (!s) break;
            AreMoveOutArcs(nfa, l, s);
            AreNfaCopyFragment(nfa, s, r, l, s);
            r = s;
            m = m - 1;
            if (pn == kSome) n = n - 1;
            continue;
        }
        v->Fail(ARE_ERR_INTERNAL);
        break;
    }
    while (pending > 0 && !v->Failed()) {
        pending--;
        AreArcAdd(nfa, ARE_ARC_EMPTY, 0, pendingFrom[pending], pendingTo[pending]);
    }
}

// Colours in use that can stand for a character.
template <class T> bool AreRealColor(const AreParser<T>* v, AreColor co) {
    const AreColorDesc& d = v->cm->cd[co];
    return !(d.flags & (ARE_COLOR_FREE | ARE_COLOR_PSEUDO)) && d.sub != co;
}

template <class T> void AreNonWord(AreParser<T>* v, int32_t type, AreState* a, AreState* b) {
    bool ahead = type == ARE_ARC_AHEAD;
    AreArcAdd(v->nfa, ahead ? ARE_ARC_END : ARE_ARC_BEGIN, 1, a, b);
    AreArcAdd(v->nfa, ahead ? ARE_ARC_END : ARE_ARC_BEGIN, 0, a, b);
    for (uint64_t i = 0; i <= v->cm->highest && !v->Failed(); i++) {
        auto co = static_cast<AreColor>(i);
        if (AreRealColor(v, co) && !AreFindArc(v->wordState, ARE_ARC_PLAIN, co))
            AreArcAdd(v->nfa, type, co, a, b);
    }
}

template <class T> void AreWord(AreParser<T>* v, int32_t type, AreState* a, AreState* b) {
    for (AreArc* arc = v->wordState->outs; arc && !v->Failed(); arc = arc->outNext)
        AreArcAdd(v->nfa, type, arc->color, a, b);
}

// Empties the group-table entries of groups first..groupCount: they no longer can be referred to.
template <class T> void AreForgetGroups(AreParser<T>* v, int32_t first) {
    for (int64_t g = first; g <= v->groupCount; g++)
        if (static_cast<uint64_t>(g) < v->groupCap) v->groups[g] = nullptr;
}

// A repetition count: decimal digits up to 255.
template <class T> int AreParseCount(AreParser<T>* v) {
    int n = 0;
    while (v->kind == ARE_TK_DIGIT && n < kAreMaxCount) {
        n = n * 10 + v->value;
        AreScanToken(v);
    }
    if (n > kAreMaxCount || v->kind == ARE_TK_DIGIT) v->Fail(ARE_ERR_BAD_COUNT);
    return n;
}

// Whether a run of plain characters is built by the short path below (tests turn it off to compare
// its automata with the general path's).
inline std::atomic<bool> gArePlainRuns{true};

// Whether the token after the current one cannot be a quantifier, seen from the next pattern
// character: only a literal pattern and the extended syntax without white space are read this way.
template <class T> bool AreNoQuantifierNext(const AreParser<T>* v) {
    if (v->savedNow) return false;
    if (v->lexCon == ARE_LEX_LITERAL) return true;
    if (v->lexCon != ARE_LEX_EXTENDED || (v->flags & ARE_EXPANDED)) return false;
    if (v->now == v->stop) return true;
    switch (T::Value(*v->now)) {
    case '*':
    case '+':
    case '?':
    case '{':
    case '(': // a comment, read past, may stand between an atom and its quantifier
        return false;
    default:
        return true;
    }
}

// The arcs of character c between lp and rp.
template <class T> void AreCharArcsOf(AreParser<T>* v, int32_t c, AreState* lp, AreState* rp) {
    if (v->flags & ARE_IGNORE_CASE) {
        AreCharVector* cv = AreCaseVariants(v, c);
        if (cv) AreCharVectorToArcs(v, cv, lp, rp);
    } else {
        AreColor co = AreSplitColor(v->cm, T::ColorIndex(c));
        if (co != ARE_COLORLESS) AreArcAdd(v->nfa, ARE_ARC_PLAIN, co, lp, rp);
    }
    AreCommitSubcolors(v->nfa, v->cm);
}

// The arcs of the character token between lp and rp; reads the next token.
template <class T> void AreCharArcs(AreParser<T>* v, AreState* lp, AreState* rp) {
    AreCharArcsOf(v, v->value, lp, rp);
    AreScanToken(v);
}

// Parses one constraint or quantified atom between lp and rp of the sequence whose node is top.
// The hard path swallows the rest of the sequence.
template <class T>
void AreParsePiece(AreParser<T>* v, int32_t stop, int32_t type, AreState* lp, AreState* rp,
                   AreSubexprNode* top) {
    AreNfa* nfa = v->nfa;
    int32_t atomKind = v->kind;
    AreSubexprNode* atom = nullptr;
    int32_t groupsBefore = v->groupCount;

    switch (v->kind) {
    case '^':
        AreArcAdd(nfa, ARE_ARC_BEGIN, 1, lp, rp);
        if (v->flags & ARE_NEWLINE_ANCHOR) AreArcAdd(nfa, ARE_ARC_BEHIND, v->nlColor, lp, rp);
        AreScanToken(v);
        return;
    case '$':
        AreArcAdd(nfa, ARE_ARC_END, 1, lp, rp);
        if (v->flags & ARE_NEWLINE_ANCHOR) AreArcAdd(nfa, ARE_ARC_AHEAD, v->nlColor, lp, rp);
        AreScanToken(v);
        return;
    case ARE_TK_TEXT_START:
        AreArcAdd(nfa, ARE_ARC_BEGIN, 1, lp, rp);
        AreArcAdd(nfa, ARE_ARC_BEGIN, 0, lp, rp);
        AreScanToken(v);
        return;
    case ARE_TK_TEXT_END:
        AreArcAdd(nfa, ARE_ARC_END, 1, lp, rp);
        AreArcAdd(nfa, ARE_ARC_END, 0, lp, rp);
        AreScanToken(v);
        return;
    case '<':
    case '>':
    case ARE_TK_WORD_BOUNDARY:
    case ARE_TK_NOT_WORD_BOUNDARY: {
        AreWordCharState(v);
        if (v->Failed()) return;
        AreState* s = AreStateCreate(nfa);
        AreState* s2 = s ? AreStateCreate(nfa) : nullptr;
        if (!s2) return;
        switch (atomKind) {
        case '<':
            AreNonWord(v, ARE_ARC_BEHIND, lp, s);
            AreWord(v, ARE_ARC_AHEAD, s, rp);
            break;
        case '>':
            AreWord(v, ARE_ARC_BEHIND, lp, s);
            AreNonWord(v, ARE_ARC_AHEAD, s, rp);
            break;
        case ARE_TK_WORD_BOUNDARY:
            AreNonWord(v, ARE_ARC_BEHIND, lp, s);
            AreWord(v, ARE_ARC_AHEAD, s, rp);
            AreWord(v, ARE_ARC_BEHIND, lp, s2);
            AreNonWord(v, ARE_ARC_AHEAD, s2, rp);
            break;
        default:
            AreWord(v, ARE_ARC_BEHIND, lp, s);
            AreWord(v, ARE_ARC_AHEAD, s, rp);
            AreNonWord(v, ARE_ARC_BEHIND, lp, s2);
            AreNonWord(v, ARE_ARC_AHEAD, s2, rp);
            break;
        }
        return;
    }
    case ARE_TK_LOOKAHEAD: {
        int32_t polarity = v->value;
        AreScanToken(v);
        AreState* s = AreStateCreate(nfa);
        AreState* s2 = s ? AreStateCreate(nfa) : nullptr;
        if (!s2) return;
        if (++v->depth > kAreMaxDepth) {
            v->Fail(ARE_ERR_NO_MEMORY);
            return;
        }
        AreSubexprNode* body = AreParseAlternatives(v, ')', ARE_TK_LOOKAHEAD, s, s2);
        v->depth--;
        AreSubexprFree(v, body);
        AreForgetGroups(v, groupsBefore + 1);
        AreScanToken(v);
        if (v->Failed()) return;
        int32_t n = v->lookaheadCount == 0 ? 1 : v->lookaheadCount;
        if (n >= kAreMaxColor) {
            v->Fail(ARE_ERR_NO_MEMORY);
            return;
        }
        auto* table = static_cast<AreLookaheadEntry*>(std::realloc(
            static_cast<void*>(v->lookaheads), static_cast<size_t>(n + 1) * sizeof(AreLookaheadEntry)));
        if (!table) {
            v->Fail(ARE_ERR_NO_MEMORY);
            return;
        }
        v->lookaheads = table;
        if (v->lookaheadCount == 0) new (&table[0]) AreLookaheadEntry{};
        new (&table[n]) AreLookaheadEntry{};
        table[n].begin = s;
        table[n].end = s2;
        table[n].subno = polarity;
        v->lookaheadCount = n + 1;
        AreArcAdd(nfa, ARE_ARC_LOOKAHEAD, static_cast<AreColor>(n), lp, rp);
        return;
    }
    case ')':
        if (!(v->flags & ARE_EXTENDED) || (v->flags & ARE_ADVANCED_FEATURES)) {
            v->Fail(ARE_ERR_PAREN);
            return;
        }
        v->Info(ARE_INFO_ERE_PAREN);
        v->value = ')';
        atomKind = ARE_TK_CHAR;
        [[fallthrough]];
    case ARE_TK_CHAR:
        AreCharArcs(v, lp, rp);
        break;
    case '.':
        AreArcsForAllColors(nfa, v->cm, ARE_ARC_PLAIN,
                            (v->flags & ARE_NEWLINE_STOP) ? v->nlColor : ARE_COLORLESS, lp, rp);
        AreScanToken(v);
        break;
    case '[':
        if (v->value == 1) {
            AreScanToken(v);
            while (v->kind != ']' && v->kind != ARE_TK_END)
                AreBracketItem(v, lp, rp);
            AreCommitSubcolors(nfa, v->cm);
            AreScanToken(v);
        } else {
            AreState* l = AreStateCreate(nfa);
            AreState* r = l ? AreStateCreate(nfa) : nullptr;
            if (!r) return;
            AreScanToken(v);
            while (v->kind != ']' && v->kind != ARE_TK_END)
                AreBracketItem(v, l, r);
            AreCommitSubcolors(nfa, v->cm);
            if (v->flags & ARE_NEWLINE_STOP) AreArcAdd(nfa, ARE_ARC_PLAIN, v->nlColor, l, r);
            for (uint64_t i = 0; i <= v->cm->highest && !v->Failed(); i++) {
                auto co = static_cast<AreColor>(i);
                if (AreRealColor(v, co) && !AreFindArc(l, ARE_ARC_PLAIN, co))
                    AreArcAdd(nfa, ARE_ARC_PLAIN, co, lp, rp);
            }
            AreStateDrop(nfa, l);
            AreStateRelease(nfa, r);
            AreScanToken(v);
        }
        break;
    case '(': {
        bool capture = type != ARE_TK_LOOKAHEAD && v->value == 1;
        int32_t n = 0;
        if (capture) {
            if (v->groupCount == INT32_MAX - 1) {
                v->Fail(ARE_ERR_NO_MEMORY);
                return;
            }
            n = ++v->groupCount;
            if (static_cast<uint64_t>(n) >= v->groupCap) {
                uint64_t cap = static_cast<uint64_t>(n) * 3 / 2 + 1;
                AreSubexprNode** groups;
                if (v->groups == v->inlineGroups) {
                    groups = static_cast<AreSubexprNode**>(std::malloc(cap * sizeof(AreSubexprNode*)));
                    if (groups) std::memcpy(groups, v->inlineGroups, sizeof(v->inlineGroups));
                } else {
                    groups =
                        static_cast<AreSubexprNode**>(std::realloc(v->groups, cap * sizeof(AreSubexprNode*)));
                }
                if (!groups) {
                    v->Fail(ARE_ERR_NO_MEMORY);
                    return;
                }
                for (uint64_t i = v->groupCap; i < cap; i++)
                    groups[i] = nullptr;
                v->groups = groups;
                v->groupCap = cap;
            }
        } else {
            atomKind = ARE_TK_CHAR;
        }
        AreScanToken(v);
        AreState* s = AreStateCreate(nfa);
        AreState* s2 = s ? AreStateCreate(nfa) : nullptr;
        if (!s2) return;
        AreArcAdd(nfa, ARE_ARC_EMPTY, 0, lp, s);
        AreArcAdd(nfa, ARE_ARC_EMPTY, 0, s2, rp);
        if (++v->depth > kAreMaxDepth) {
            v->Fail(ARE_ERR_NO_MEMORY);
            return;
        }
        AreSubexprNode* body = AreParseAlternatives(v, ')', ARE_TK_CHAR, s, s2);
        v->depth--;
        AreScanToken(v);
        if (v->Failed()) return;
        if (capture) {
            v->groups[n] = body;
            atom = AreSubexprNew(v, ARE_OP_CAPTURE, body->flags | ARE_NODE_HAS_CAPTURE, lp, rp);
            if (!atom) return;
            atom->subno = n;
            atom->left = body;
        } else {
            atom = body;
        }
        break;
    }
    case ARE_TK_BACKREF: {
        int32_t k = v->value;
        if (type == ARE_TK_LOOKAHEAD || k < 0 || static_cast<uint64_t>(k) >= v->groupCap || !v->groups[k]) {
            v->Fail(ARE_ERR_BACKREF);
            return;
        }
        atom = AreSubexprNew(v, ARE_OP_BACK_REFERENCE, ARE_NODE_HAS_BACKREF, lp, rp);
        if (!atom) return;
        atom->subno = k;
        AreArcAdd(nfa, ARE_ARC_EMPTY, 0, lp, rp);
        AreScanToken(v);
        break;
    }
    case '*':
    case '+':
    case '?':
    case '{':
        v->Fail(ARE_ERR_BAD_REPEAT);
        return;
    default:
        v->Fail(ARE_ERR_INTERNAL);
        return;
    }
    if (v->Failed()) return;

    // Quantifier.
    int m = 1, n = 1;
    uint8_t q = 0;
    switch (v->kind) {
    case '*':
    case '+':
    case '?':
        m = v->kind == '+' ? 1 : 0;
        n = v->kind == '?' ? 1 : kAreInfinity;
        q = v->value ? ARE_NODE_PREFER_LONG : ARE_NODE_PREFER_SHORT;
        AreScanToken(v);
        break;
    case '{':
        AreScanToken(v);
        m = AreParseCount(v);
        if (v->kind == ',') {
            AreScanToken(v);
            n = v->kind == ARE_TK_DIGIT ? AreParseCount(v) : kAreInfinity;
            if (m > n) v->Fail(ARE_ERR_BAD_COUNT);
            if (v->kind == '}') q = v->value ? ARE_NODE_PREFER_LONG : ARE_NODE_PREFER_SHORT;
        } else {
            n = m;
        }
        if (v->kind != '}') {
            v->Fail(ARE_ERR_BAD_COUNT);
            return;
        }
        AreScanToken(v);
        break;
    default:
        break;
    }
    if (v->Failed()) return;

    if (m == 0 && n == 0) {
        if (atom) AreSubexprFree(v, atom);
        AreForgetGroups(v, groupsBefore + 1);
        AreNfaDeleteFragment(nfa, lp, rp);
        AreArcAdd(nfa, ARE_ARC_EMPTY, 0, lp, rp);
        return;
    }

    uint8_t f = top->flags | q | (atom ? atom->flags : 0);
    if (atomKind != '(' && atomKind != ARE_TK_BACKREF && !AreMessy(AreUp(f))) {
        if (!(m == 1 && n == 1)) AreRepeatFragment(v, lp, rp, m, n);
        if (atom) AreSubexprFree(v, atom);
        top->flags = f;
        return;
    }

    // Hard path: the atom gets a node of its own and the rest of the sequence hangs after it.
    if (!atom) {
        atom = AreSubexprNew(v, ARE_OP_PLAIN, 0, lp, rp);
        if (!atom) return;
    }
    AreState* s1 = AreStateCreate(nfa);
    AreState* s2 = s1 ? AreStateCreate(nfa) : nullptr;
    if (!s2) return;
    AreMoveOutArcs(nfa, lp, s1);
    AreMoveInArcs(nfa, rp, s2);
    atom->begin = s1;
    atom->end = s2;
    AreState* p = AreStateCreate(nfa);
    AreState* b = p ? AreStateCreate(nfa) : nullptr;
    if (!b) return;
    AreArcAdd(nfa, ARE_ARC_EMPTY, 0, lp, p);
    AreArcAdd(nfa, ARE_ARC_EMPTY, 0, lp, b);

    AreSubexprNode* t = AreSubexprNew(v, ARE_OP_CONCATENATION, AreCombine(q, atom->flags), lp, rp);
    if (!t) return;
    t->left = atom;
    AreSubexprNode** slot = &t->left;

    AreSubexprNode* head = AreSubexprNew(v, ARE_OP_PLAIN, top->flags, top->begin, lp);
    if (!head) return;
    top->left = head;
    top->op = ARE_OP_CONCATENATION;
    top->right = t;

    if (atomKind == ARE_TK_BACKREF) {
        AreSubexprNode* group = v->groups[atom->subno];
        AreNfaDeleteFragment(nfa, atom->begin, atom->end);
        AreNfaCopyFragment(nfa, group->begin, group->end, atom->begin, atom->end);
        if (v->Failed()) return;
    }

    // A count that allows none gets a bypass beside the atom. For a reference the bypass is what
    // matches where no copy is taken: the reference node itself, from one copy on, never matches a
    // group that took no part, so no run of copies of an unset group is ever taken.
    const bool bypass = m == 0;
    if (bypass) {
        // A reference's bypass arc waits for its repetition, which would take the arcs into the
        // atom's end, the bypass's among them, into its loop: the bypass would then match copies.
        if (atomKind != ARE_TK_BACKREF) AreArcAdd(nfa, ARE_ARC_EMPTY, 0, b, atom->end);
        uint8_t fu = AreCombine(q, atom->flags);
        AreSubexprNode* u = AreSubexprNew(v, ARE_OP_ALTERNATION, fu, lp, atom->end);
        AreSubexprNode* u2 = u ? AreSubexprNew(v, ARE_OP_ALTERNATION, ArePref(fu), b, atom->end) : nullptr;
        AreSubexprNode* none = u2 ? AreSubexprNew(v, ARE_OP_PLAIN, 0, b, atom->end) : nullptr;
        if (!none) return;
        u->left = atom;
        u->right = u2;
        u2->left = none;
        *slot = u;
        slot = &u->left;
        m = 1;
    }

    if (atomKind == ARE_TK_BACKREF) {
        AreArcAdd(nfa, ARE_ARC_EMPTY, 0, p, atom->begin);
        AreRepeatFragment(v, atom->begin, atom->end, m, n);
        atom->min = static_cast<int16_t>(m);
        atom->max = static_cast<int16_t>(n);
        atom->flags |= AreCombine(q, atom->flags);
        if (bypass) AreArcAdd(nfa, ARE_ARC_EMPTY, 0, b, atom->end);
    } else if (m == 1 && n == 1) {
        AreArcAdd(nfa, ARE_ARC_EMPTY, 0, p, atom->begin);
    } else {
        AreNfaCopyFragment(nfa, atom->begin, atom->end, p, atom->begin);
        AreRepeatFragment(v, p, atom->begin, m - 1, n == kAreInfinity ? kAreInfinity : n - 1);
        uint8_t fc = AreCombine(q, atom->flags);
        if (atom->flags & ARE_NODE_HAS_BACKREF) {
            // The earlier repetitions hold the back reference too: a node that places and checks
            // every repetition, instead of a plain lead that would accept any text its copies allow.
            AreSubexprNode* rep = AreSubexprNew(v, ARE_OP_REPEAT, fc, p, atom->end);
            if (!rep) return;
            rep->left = atom;
            rep->min = static_cast<int16_t>(m);
            rep->max = static_cast<int16_t>(n);
            *slot = rep;
        } else {
            AreSubexprNode* c = AreSubexprNew(v, ARE_OP_CONCATENATION, fc, p, atom->end);
            AreSubexprNode* lead = c ? AreSubexprNew(v, ARE_OP_PLAIN, ArePref(fc), p, atom->begin) : nullptr;
            if (!lead) return;
            c->left = lead;
            c->right = atom;
            *slot = c;
        }
    }
    if (v->Failed()) return;

    if (v->kind == '|' || v->kind == stop || v->kind == ARE_TK_END) {
        AreArcAdd(nfa, ARE_ARC_EMPTY, 0, atom->end, rp);
        t->right = AreSubexprNew(v, ARE_OP_PLAIN, 0, atom->end, rp);
    } else {
        t->right = AreParseSequence(v, stop, type, atom->end, rp, true);
    }
    if (v->Failed() || !t->right) return;
    t->flags |= AreCombine(t->flags, t->right->flags);
    top->flags |= AreCombine(top->flags, t->flags);
}

template <class T>
AreSubexprNode* AreParseSequence(AreParser<T>* v, int32_t stop, int32_t type, AreState* left, AreState* right,
                                 bool partial) {
    // A sequence of its own is inside a group, a lookahead or the pattern, which counted the level;
    // the rest of a sequence after a hard piece is a level deeper.
    if (partial && ++v->depth > kAreMaxDepth) {
        v->Fail(ARE_ERR_NO_MEMORY);
        return nullptr;
    }
    AreSubexprNode* top = AreSubexprNew(v, ARE_OP_PLAIN, 0, left, right);
    if (!top) {
        if (partial) v->depth--;
        return nullptr;
    }
    AreState* lp = left;
    bool seen = false;
    // A character that no quantifier follows, in a sequence that needs no node of its own for any
    // piece, is what the piece parser would make of it: its arcs and nothing else. A word list is
    // made of nothing else, and skips the piece parser's dispatch for every character.
    const bool plainRuns = gArePlainRuns.load(std::memory_order_relaxed);
    while (v->kind != '|' && v->kind != stop && v->kind != ARE_TK_END) {
        if (seen) {
            AreState* s = AreStateCreate(v->nfa);
            if (!s) break;
            AreMoveInArcs(v->nfa, right, s);
            lp = s;
        }
        seen = true;
        if (plainRuns && v->kind == ARE_TK_CHAR && !AreMessy(AreUp(top->flags)) && AreNoQuantifierNext(v))
            AreCharArcs(v, lp, right);
        else
            AreParsePiece(v, stop, type, lp, right, top);
    }
    if (!seen && !v->Failed()) {
        if (!partial) v->Info(ARE_INFO_UNSPECIFIED);
        AreArcAdd(v->nfa, ARE_ARC_EMPTY, 0, left, right);
    }
    if (partial) v->depth--;
    return v->Failed() ? nullptr : top;
}

// A sequence's node that says no more than where the sequence lies: a branch with such a node
// gets it (and its alternation node) only when the alternation keeps its branches' nodes.
inline bool AreBareNode(const AreSubexprNode* t) {
    return t->op == ARE_OP_PLAIN && t->flags == 0 && !t->left && !t->right;
}

// The alternation nodes and bare sequence nodes of the branches between l[i] and r[i], hung after
// `branch` in order; the last one's alternation node, or null once a node cannot be made.
template <class T>
AreSubexprNode* AreHangBareBranches(AreParser<T>* v, AreSubexprNode* branch,
                                    const std::vector<std::pair<AreState*, AreState*>>& bare, AreState* init,
                                    AreState* final) {
    for (const auto& [l, r] : bare) {
        branch->right = AreSubexprNew(v, ARE_OP_ALTERNATION, ARE_NODE_PREFER_LONG, init, final);
        if (!branch->right) return nullptr;
        branch = branch->right;
        branch->left = AreSubexprNew(v, ARE_OP_PLAIN, 0, l, r);
        if (!branch->left) return nullptr;
    }
    return branch;
}

template <class T>
AreSubexprNode* AreParseAlternatives(AreParser<T>* v, int32_t stop, int32_t type, AreState* init,
                                     AreState* final) {
    AreSubexprNode* top = AreSubexprNew(v, ARE_OP_ALTERNATION, ARE_NODE_PREFER_LONG, init, final);
    if (!top) return nullptr;
    AreSubexprNode* branch = top;
    // Branches after the first whose sequences have bare nodes, since the last branch given a node:
    // most alternations (a word list always) keep no node of their branches, and theirs are made
    // only where it does. Their nodes and flags are the ones they would have had from the start
    // (a bare branch passes no flags on, and the nodes before a later branch are made before its
    // flags pass to them).
    std::vector<std::pair<AreState*, AreState*>> bare;
    for (bool first = true;; first = false) {
        AreState* l = AreStateCreate(v->nfa);
        AreState* r = l ? AreStateCreate(v->nfa) : nullptr;
        if (!r) return nullptr;
        AreArcAdd(v->nfa, ARE_ARC_EMPTY, 0, init, l);
        AreArcAdd(v->nfa, ARE_ARC_EMPTY, 0, r, final);
        AreSubexprNode* sequence = AreParseSequence(v, stop, type, l, r, false);
        if (v->Failed() || !sequence) return nullptr;
        if (!first && AreBareNode(sequence)) {
            try {
                bare.emplace_back(l, r);
            } catch (const std::bad_alloc&) {
                v->Fail(ARE_ERR_NO_MEMORY);
                return nullptr;
            }
            AreSubexprFree(v, sequence); // the next sequence's node
        } else {
            if (!first) {
                branch = AreHangBareBranches(v, branch, bare, init, final);
                bare.clear();
                if (!branch) return nullptr;
                branch->right = AreSubexprNew(v, ARE_OP_ALTERNATION, ARE_NODE_PREFER_LONG, init, final);
                if (!branch->right) return nullptr;
                branch = branch->right;
            }
            branch->left = sequence;
            branch->flags |= AreUp(branch->flags | branch->left->flags);
            if (branch->flags & ~top->flags)
                for (AreSubexprNode* t = top; t != branch; t = t->right)
                    t->flags |= branch->flags;
        }
        if (v->kind != '|') break;
        if (!AreScanToken(v)) return nullptr;
    }
    if (v->kind != stop) {
        v->Fail(ARE_ERR_PAREN);
        return nullptr;
    }
    if (!top->right && bare.empty()) {
        AreSubexprNode* only = top->left;
        top->left = nullptr;
        AreSubexprFree(v, top);
        return only;
    }
    if (!AreMessy(top->flags)) {
        AreSubexprFree(v, top->left);
        AreSubexprFree(v, top->right);
        top->left = top->right = nullptr;
        top->op = ARE_OP_PLAIN;
        return top;
    }
    if (!AreHangBareBranches(v, branch, bare, init, final)) return nullptr;
    return top;
}

} // namespace Zorv::detail::regex
