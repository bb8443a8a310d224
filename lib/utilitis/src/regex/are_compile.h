// Compilation pipeline: argument checks, director and embedded options, lexer and parser, the
// subexpression tree finished and numbered, a compact automaton per tree node and per lookahead
// constraint, the search automaton, and the program behind the AreRegex; plus its release.
#pragma once

#include <cstdio>
#include <map>
#include <new>
#include <utility>
#include <vector>

#include "regex/are_parser.h"
#include "regex/are_track_program.h"
#include "regex/are_word_list.h"

namespace Zorv::detail::regex {

template <class T> void AreProgramFree(AreRegex* re) {
    if (!re || re->magic != kAreMagic) return;
    auto* prog = static_cast<AreProgram<T>*>(re->program);
    re->magic = 0;
    re->program = nullptr;
    re->functions = nullptr;
    if (!prog) return;
    AreColorMapRelease(&prog->cmap);
    AreSubexprDelete(prog->tree);
    for (int32_t i = 1; i < prog->lookaheadCount; i++)
        AreCompactFree(&prog->lookaheads[i].compactNfa);
    std::free(static_cast<void*>(prog->lookaheads));
    AreCompactFree(&prog->search);
    delete prog->track;
    delete prog;
}

template <class T> struct AreFunctions {
    static constexpr AreFuncTable kTable{&AreProgramFree<T>};
};

template <class T> int AreParserRelease(AreParser<T>* v, int error) {
    if (v->re) AreProgramFree<T>(v->re);
    if (v->groups != v->inlineGroups) std::free(v->groups);
    v->groups = v->inlineGroups;
    AreNfaDestroy(v->nfa);
    v->nfa = nullptr;
    for (AreSubexprNode* t = v->nodeChain; t;) {
        AreSubexprNode* next = t->chain;
        AreCompactFree(&t->compactNfa);
        delete t;
        t = next;
    }
    v->nodeChain = v->freeNodes = nullptr;
    v->tree = nullptr;
    std::free(v->work);
    v->work = nullptr;
    if (v->lookaheads) {
        for (int32_t i = 1; i < v->lookaheadCount; i++)
            AreCompactFree(&v->lookaheads[i].compactNfa);
        std::free(static_cast<void*>(v->lookaheads));
        v->lookaheads = nullptr;
        v->lookaheadCount = 0;
    }
    if (error) v->Fail(error);
    return v->error;
}

inline int AreSubexprNumber(AreParserBase* v, AreSubexprNode* t, int n) {
    if (!t || v->Failed()) return n;
    if (n > kAreMaxNodes) {
        v->Fail(ARE_ERR_NO_MEMORY);
        return n;
    }
    t->id = static_cast<int16_t>(n++);
    n = AreSubexprNumber(v, t->left, n);
    return AreSubexprNumber(v, t->right, n);
}

inline void AreSubexprMarkInUse(AreSubexprNode* t) {
    if (!t) return;
    t->flags |= ARE_NODE_IN_USE;
    AreSubexprMarkInUse(t->left);
    AreSubexprMarkInUse(t->right);
}

inline void AreSubexprDump(const AreSubexprNode* t, std::FILE* f) {
    if (!t) return;
    auto idText = [](const AreSubexprNode* n, char* buf, size_t len) {
        if (n->id != 0)
            std::snprintf(buf, len, "%d", n->id);
        else
            std::snprintf(buf, len, "%p", static_cast<const void*>(n));
    };
    char id[32];
    idText(t, id, sizeof(id));
    std::fprintf(f, "%s. `%c'", id, t->op);
    if (t->flags & ARE_NODE_PREFER_LONG) std::fputs(" longest", f);
    if (t->flags & ARE_NODE_PREFER_SHORT) std::fputs(" shortest", f);
    if (t->flags & ARE_NODE_MIXED) std::fputs(" hasmixed", f);
    if (t->flags & ARE_NODE_HAS_CAPTURE) std::fputs(" hascapture", f);
    if (t->flags & ARE_NODE_HAS_BACKREF) std::fputs(" hasbackref", f);
    if (!(t->flags & ARE_NODE_IN_USE)) std::fputs(" UNUSED", f);
    if (t->subno != 0) std::fprintf(f, " (#%d)", t->subno);
    if (t->min != 1 || t->max != 1) {
        std::fprintf(f, " {%d,", t->min);
        if (t->max != kAreInfinity) std::fprintf(f, "%d", t->max);
        std::fputs("}", f);
    }
    std::fprintf(f, " %ld-%ld", static_cast<long>(t->begin ? t->begin->no : -1),
                 static_cast<long>(t->end ? t->end->no : -1));
    if (t->left) {
        idText(t->left, id, sizeof(id));
        std::fprintf(f, " L:%s", id);
    }
    if (t->right) {
        idText(t->right, id, sizeof(id));
        std::fprintf(f, " R:%s", id);
    }
    AreSubexprDump(t->left, f);
    AreSubexprDump(t->right, f);
}

template <class T> int64_t AreSubexprBuildNodeNfa(AreParser<T>* v, AreSubexprNode* t, std::FILE* trace) {
    if (trace) {
        char id[32];
        if (t->id != 0)
            std::snprintf(id, sizeof(id), "%d", t->id);
        else
            std::snprintf(id, sizeof(id), "%p", static_cast<const void*>(t));
        std::fprintf(trace, "\n\n\n========= TREE NODE %s ==========\n", id);
    }
    AreNfa* nfa = AreNfaCreate(v, v->cm, v->nfa);
    if (!nfa) return 0;
    AreNfaCopyFragment(nfa, t->begin, t->end, nfa->init, nfa->final);
    int64_t info = 0;
    if (!v->Failed()) {
        AreSetAnchorColors(nfa);
        // The copy holds only states reachable from its start; once its end is reached too, the
        // entry reaches every state (the copies through the start, the exit through the end).
        info =
            AreNfaOptimize(nfa, trace, nfa->final->nins > 0 ? AreNfaKnown::kReached : AreNfaKnown::kNothing);
        if (!v->Failed()) AreNfaCompact(nfa, &t->compactNfa);
    }
    AreNfaDestroy(nfa);
    return info;
}

// The states the tree's own automata will make, each node's stretch copied once: counted before
// any is built, so that a tree whose copies cannot fit is refused at once.
inline int64_t AreSubexprStates(AreNfa* nfa, const AreSubexprNode* t) {
    if (!t) return 0;
    return AreNfaFragmentSize(nfa, t->begin, t->end).states + AreSubexprStates(nfa, t->left) +
           AreSubexprStates(nfa, t->right);
}

// A node's stretch without the empty arcs that only lead into or out of it. Nodes with the same
// core match the same texts (a group and its contents, a sequence and its one piece), and their
// stretches can be large and nested many times over.
inline std::pair<AreState*, AreState*> AreSubexprCore(const AreSubexprNode* t) {
    AreState* b = t->begin;
    AreState* e = t->end;
    for (int step = 0; step < 64 && b != e; step++) {
        AreArc* a = b->outs;
        if (b->nouts != 1 || a->type != ARE_ARC_EMPTY || a->to == e || a->to->nins != 1) break;
        b = a->to;
    }
    for (int step = 0; step < 64 && b != e; step++) {
        AreArc* a = e->ins;
        if (e->nins != 1 || a->type != ARE_ARC_EMPTY || a->from == b || a->from->nouts != 1) break;
        e = a->from;
    }
    return {b, e};
}

// The node first built for each core, with what its optimisation reported. The nodes of one tree
// are released together, so the others borrow its automaton's arrays.
using AreBuiltNfas = std::map<std::pair<AreState*, AreState*>, std::pair<const AreSubexprNode*, int64_t>>;

template <class T>
int64_t AreSubexprBuildNfas(AreParser<T>* v, AreSubexprNode* t, std::FILE* trace, AreBuiltNfas& built) {
    if (t->left) AreSubexprBuildNfas(v, t->left, trace, built);
    if (t->right) AreSubexprBuildNfas(v, t->right, trace, built);
    if (v->Failed()) return 0;
    const std::pair<AreState*, AreState*> core = AreSubexprCore(t);
    // The trace shows every node's own optimisation.
    auto same = trace ? built.end() : built.find(core);
    if (same != built.end()) {
        t->compactNfa = same->second.first->compactNfa;
        t->compactNfa.borrowed = true;
        return same->second.second;
    }
    const int64_t info = AreSubexprBuildNodeNfa(v, t, trace);
    if (!v->Failed()) {
        try {
            built.emplace(core, std::make_pair(t, info));
        } catch (const std::bad_alloc&) {
            // Only a saving is lost.
        }
    }
    return info;
}

// Reads a leading director and embedded options, changing the parser's flags.
template <class T> void AreReadDirector(AreParser<T>* v) {
    if (v->flags & ARE_LITERAL) return;
    if (v->stop - v->now > 3 && T::Value(v->now[0]) == '*' && T::Value(v->now[1]) == '*' &&
        T::Value(v->now[2]) == '*') {
        switch (T::Value(v->now[3])) {
        case '=':
            v->now += 4;
            v->flags = (v->flags | ARE_LITERAL) & ~0xE3;
            v->Info(ARE_INFO_NONPOSIX);
            break;
        case ':':
            v->now += 4;
            v->flags |= ARE_ADVANCED;
            v->Info(ARE_INFO_NONPOSIX);
            break;
        case '?':
            v->Fail(ARE_ERR_BAD_PATTERN);
            return;
        default:
            v->Fail(ARE_ERR_BAD_REPEAT);
            return;
        }
    }
    if ((v->flags & ARE_ADVANCED) != ARE_ADVANCED) return;
    auto isLetter = [](int32_t c) { return c >= 0 && c < 128 && std::isalpha(c); };
    if (!(v->stop - v->now > 2 && T::Value(v->now[0]) == '(' && T::Value(v->now[1]) == '?' &&
          isLetter(T::Value(v->now[2]))))
        return;
    v->Info(ARE_INFO_NONPOSIX);
    v->now += 2;
    int32_t f = v->flags;
    for (;;) {
        if (v->now >= v->stop) {
            v->Fail(ARE_ERR_BAD_OPTION);
            return;
        }
        int32_t c = T::Value(*v->now);
        if (!isLetter(c)) break;
        v->now++;
        switch (c) {
        case 'b':
            f &= ~(ARE_EXTENDED | ARE_ADVANCED_FEATURES | ARE_LITERAL);
            break;
        case 'c':
            f &= ~ARE_IGNORE_CASE;
            break;
        case 'e':
            f = (f & ~(ARE_ADVANCED_FEATURES | ARE_LITERAL)) | ARE_EXTENDED;
            break;
        case 'i':
            f |= ARE_IGNORE_CASE;
            break;
        case 'm':
        case 'n':
            f |= ARE_NEWLINE_SENSITIVE;
            break;
        case 'p':
            f = (f | ARE_NEWLINE_STOP) & ~ARE_NEWLINE_ANCHOR;
            break;
        case 'q':
            f = (f & ~(ARE_EXTENDED | ARE_ADVANCED_FEATURES)) | ARE_LITERAL;
            break;
        case 's':
            f &= ~ARE_NEWLINE_SENSITIVE;
            break;
        case 't':
            f &= ~ARE_EXPANDED;
            break;
        case 'w':
            f = (f & ~ARE_NEWLINE_STOP) | ARE_NEWLINE_ANCHOR;
            break;
        case 'x':
            f |= ARE_EXPANDED;
            break;
        default:
            v->Fail(ARE_ERR_BAD_OPTION);
            return;
        }
    }
    if (T::Value(*v->now) != ')') {
        v->Fail(ARE_ERR_BAD_OPTION);
        return;
    }
    v->now++;
    if (f & ARE_LITERAL) f &= ~(ARE_EXPANDED | ARE_NEWLINE_SENSITIVE);
    v->flags = f;
}

// The length every match of automaton c has, when all have one, else -1: every path from the entry to
// the exit reads the same number of characters (the first and the last read the characters around
// the match; a lookahead constraint's arc reads none). Without memory for the walk, -1: the length
// only spares a search a scan.
inline int64_t AreFixedMatchLength(const AreCompactNfa& c) noexcept {
    if (c.nstates <= 0) return -1;
    try {
        std::vector<int64_t> dist(static_cast<size_t>(c.nstates), -1);
        std::vector<int32_t> queue{c.entry};
        dist[static_cast<size_t>(c.entry)] = 0;
        for (size_t q = 0; q < queue.size(); ++q) {
            const int32_t s = queue[q];
            for (const AreCompactArc* a = c.states[s] + 1; a->co != ARE_COLORLESS; ++a) {
                const int64_t want = dist[static_cast<size_t>(s)] + (a->co > c.ncolors ? 0 : 1);
                int64_t& at = dist[static_cast<size_t>(a->to)];
                if (at < 0) {
                    at = want;
                    queue.push_back(a->to);
                } else if (at != want) {
                    return -1;
                }
            }
        }
        const int64_t exit = dist[static_cast<size_t>(c.exit)];
        return exit >= 2 ? exit - 2 : -1;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

// The parts of a tree below its concatenations, in the order they match, into `leaves`; how many,
// or -1 when there are more than it holds.
inline constexpr int kAreTreeLeaves = 4 * kAreCopyParts;
inline int AreConcatLeaves(const AreSubexprNode* tree, const AreSubexprNode* (&leaves)[kAreTreeLeaves]) {
    int n = 0;
    auto flatten = [&](auto&& self, const AreSubexprNode* t) -> bool {
        if (t->op == ARE_OP_CONCATENATION)
            return t->left && t->right && self(self, t->left) && self(self, t->right);
        if (n == kAreTreeLeaves) return false;
        leaves[n++] = t;
        return true;
    };
    return flatten(flatten, tree) ? n : -1;
}

// The lead of a tree (AreLeadShape): parts that take no characters, a group of one plain part,
// then a plain part of a fixed length; the parts after that, up to the first one that is neither of
// a fixed length nor a reference to the group with one count, are kept for the check.
inline AreLeadShape AreFindLeadShape(const AreSubexprNode* tree) {
    AreLeadShape shape;
    const AreSubexprNode* leaves[kAreTreeLeaves];
    const int n = tree ? AreConcatLeaves(tree, leaves) : -1;
    int i = 0;
    while (i < n && leaves[i]->op == ARE_OP_PLAIN && AreFixedMatchLength(leaves[i]->compactNfa) == 0)
        i++;
    if (i + 1 >= n || leaves[i]->op != ARE_OP_CAPTURE || !leaves[i]->left ||
        leaves[i]->left->op != ARE_OP_PLAIN)
        return shape;
    const AreSubexprNode* group = leaves[i++];
    for (; i < n && shape.count < kAreCopyParts; i++) {
        const AreSubexprNode* t = leaves[i];
        int64_t length = -1;
        if (t->op == ARE_OP_PLAIN)
            length = AreFixedMatchLength(t->compactNfa);
        else if (t->op == ARE_OP_BACK_REFERENCE && t->subno == group->subno && t->min == t->max &&
                 t->max != kAreInfinity)
            length = 0; // as long as its copies
        if (length < 0 || (shape.count == 0 && (t->op != ARE_OP_PLAIN || length == 0))) break;
        shape.part[shape.count++] = AreLeadShape::Part{t, length};
    }
    if (shape.count > 0) shape.group = group;
    return shape;
}

// Whether the dissection must keep its slot writes to give them back when a placement fails. It
// need not when every group is placed whenever the part around it is (no alternative, optional
// part or repetition holds one) and every reference comes after its group has closed: then a
// reference reads its group only while the group's latest placement is the one in use, and a
// candidate that fails clears every group anyway.
inline bool AreNeedsSlotTrailWalk(const AreSubexprNode* t, bool chosen, std::vector<bool>& closed) {
    for (; t; t = t->right) {
        switch (t->op) {
        case ARE_OP_CONCATENATION:
        case ARE_OP_PLAIN:
            if (t->left && AreNeedsSlotTrailWalk(t->left, chosen, closed)) return true;
            break;
        case ARE_OP_CAPTURE:
            if (chosen) return true;
            if (t->left && AreNeedsSlotTrailWalk(t->left, chosen, closed)) return true;
            if (t->subno >= 0 && static_cast<size_t>(t->subno) < closed.size())
                closed[static_cast<size_t>(t->subno)] = true;
            break;
        case ARE_OP_BACK_REFERENCE:
            if (t->subno < 0 || static_cast<size_t>(t->subno) >= closed.size() ||
                !closed[static_cast<size_t>(t->subno)])
                return true;
            break;
        default:
            if (t->left && AreNeedsSlotTrailWalk(t->left, true, closed)) return true;
            if (t->right && AreNeedsSlotTrailWalk(t->right, true, closed)) return true;
            return false;
        }
    }
    return false;
}

inline bool AreNeedsSlotTrail(const AreSubexprNode* tree, uint64_t ngroups) {
    try {
        std::vector<bool> closed(static_cast<size_t>(ngroups) + 1, false);
        return AreNeedsSlotTrailWalk(tree, false, closed);
    } catch (const std::bad_alloc&) {
        return true;
    }
}

// The parts of a tree whose leaves (below its concatenations) are all of fixed lengths, at their
// offsets, when they form an AreCopyShape; else a shape with no group. `matchLength` is the tree's.
inline constexpr int64_t kAreCopyShapeLength = 64;
inline AreCopyShape AreFindCopyShape(const AreSubexprNode* tree, int64_t matchLength, uint64_t ngroups) {
    AreCopyShape shape;
    if (matchLength < 0 || !tree || ngroups == 0 || ngroups > kAreCopyParts) return shape;
    const AreSubexprNode* leaves[kAreTreeLeaves];
    const int n = AreConcatLeaves(tree, leaves);
    if (n < 0) return shape;
    AreCopyShape found;
    int64_t offset = 0;
    for (int i = 0; i < n; i++) {
        const AreSubexprNode* t = leaves[i];
        int64_t length = -1;
        if (t->op == ARE_OP_PLAIN) {
            length = AreFixedMatchLength(t->compactNfa);
        } else if (t->op == ARE_OP_CAPTURE) {
            if (!t->left || t->left->op != ARE_OP_PLAIN || found.groups == kAreCopyParts) return shape;
            length = AreFixedMatchLength(t->compactNfa);
            found.group[found.groups++] = AreCopyShape::Group{t->subno, offset, length};
        } else if (t->op == ARE_OP_BACK_REFERENCE) {
            int g = 0;
            while (g < found.groups && found.group[g].subno != t->subno)
                g++;
            if (g == found.groups || t->min != t->max || t->max == kAreInfinity ||
                found.references == kAreCopyParts)
                return shape;
            found.copies[found.references++] = AreCopyShape::Copies{g, offset, t->min};
            length = found.group[g].length * t->min;
        }
        if (length < 0) return shape;
        offset += length;
    }
    if (offset != matchLength || static_cast<uint64_t>(found.groups) != ngroups || found.references == 0)
        return shape;
    return found;
}

// The literal that lets a search skip lines: only where no match can hold a newline, and only for
// 8-bit text, where memchr finds the literal's characters.
template <class T> void AreProgramLiteral(AreProgram<T>* prog) {
    prog->literal = AreLiteral{};
    if constexpr (T::kCharSize == 1) {
        if ((prog->info & (ARE_INFO_BACKREF | ARE_INFO_LOOKAHEAD)) || prog->lookaheadCount > 1 || !prog->tree)
            return;
        const AreCompactNfa* root = &prog->tree->compactNfa;
        // (Where the literal is not looked for, whether a match may hold a newline need not be
        // asked: a word list's two automata are walked for nothing.)
        if (root->nstates == 0 || root->nstates > kAreMaxLiteralStates) return;
        const AreColor nl = prog->cmap.ColorOf('\n');
        if (!AreAvoidsColor(root, nl) || !AreAvoidsColor(&prog->search, nl)) return;
        const size_t ncolors = static_cast<size_t>(prog->cmap.highest) + 1;
        auto* colors = static_cast<AreColorBytes*>(std::calloc(ncolors, sizeof(AreColorBytes)));
        if (!colors) return; // the literal only speeds the search up
        for (int b = 0; b < 256; b++) {
            AreColorBytes& cb = colors[static_cast<size_t>(prog->cmap.block[b])];
            if (cb.n < 2) cb.b[cb.n] = static_cast<uint8_t>(b);
            if (cb.n < 3) cb.n++;
        }
        AreFindLiteral(root, colors, &prog->literal);
        std::free(colors);
    }
}

template <class T>
int AreCompileT(AreRegex* re, const typename T::Char* pattern, uint64_t length, int32_t flags) {
    using Char = typename T::Char;
    if (!re || !pattern) return ARE_ERR_INVALID_ARGUMENT;
    if ((flags & ARE_LITERAL) && (flags & 0xE3)) return ARE_ERR_INVALID_ARGUMENT;
    if ((flags & ARE_ADVANCED_FEATURES) && !(flags & ARE_EXTENDED)) return ARE_ERR_INVALID_ARGUMENT;
    if (length > static_cast<uint64_t>(PTRDIFF_MAX) / sizeof(Char)) return ARE_ERR_INVALID_ARGUMENT;
    std::FILE* trace = (flags & ARE_TRACE) ? stdout : nullptr;

    AreParser<T> parser;
    AreParser<T>* v = &parser;
    v->re = re;
    v->now = pattern;
    v->stop = pattern + length;
    v->flags = flags;

    re->magic = kAreMagic;
    re->info = 0;
    re->groupCount = 0;
    re->charSize = T::kCharSize;
    re->program = nullptr;
    re->functions = &AreFunctions<T>::kTable;

    auto* prog = new (std::nothrow) AreProgram<T>;
    if (!prog) return AreParserRelease(v, ARE_ERR_NO_MEMORY);
    re->program = prog;
    prog->generation = AreNextGeneration();
    AreColorMapInit(&prog->cmap, v);
    v->cm = &prog->cmap;

    v->nfa = AreNfaCreate(v, v->cm, nullptr);
    if (v->Failed()) return AreParserRelease(v, 0);
    v->work = AreCharVectorNew(100, 20);
    if (!v->work) return AreParserRelease(v, ARE_ERR_NO_MEMORY);

    AreReadDirector(v);
    const bool wordList = !v->Failed() && AreIsPlainWordList(v);
    if (!v->Failed() && !wordList) {
        v->lexCon = (v->flags & ARE_LITERAL)    ? ARE_LEX_LITERAL
                    : (v->flags & ARE_EXTENDED) ? ARE_LEX_EXTENDED
                                                : ARE_LEX_BASIC;
        v->kind = ARE_TK_NONE;
        AreScanToken(v);
    }
    if (v->flags & (ARE_NEWLINE_STOP | ARE_NEWLINE_ANCHOR)) {
        v->nlColor = AreSplitColor(v->cm, T::ColorIndex('\n'));
        AreCommitSubcolors(v->nfa, v->cm);
    }
    if constexpr (T::kCharSize == 1)
        if (wordList && !v->Failed()) prog->words.assign(v->now, v->stop);
    const int64_t listLength = wordList ? AreWordListLength(v->now, v->stop) : -1;
    if (!v->Failed())
        v->tree = wordList ? AreBuildWordList(v, v->nfa->init, v->nfa->final)
                           : AreParseAlternatives(v, ARE_TK_END, ARE_TK_CHAR, v->nfa->init, v->nfa->final);
    if (v->Failed()) return AreParserRelease(v, 0);
    AreSetAnchorColors(v->nfa);
    if (v->Failed()) return AreParserRelease(v, 0);

    if (trace) {
        std::fputs("\n\n\n========= RAW ==========\n", trace);
        if (v->tree)
            AreSubexprDump(v->tree, trace);
        else
            std::fputs("null tree\n", trace);
        std::fflush(trace);
    }
    v->nodeCount = AreSubexprNumber(v, v->tree, 1);
    if (v->Failed()) return AreParserRelease(v, 0);
    AreSubexprMarkInUse(v->tree);
    // Nodes that did not make it into the tree go now; the tree's own leave the chain with it.
    for (AreSubexprNode* t = v->nodeChain; t;) {
        AreSubexprNode* next = t->chain;
        if (!(t->flags & ARE_NODE_IN_USE)) {
            AreCompactFree(&t->compactNfa);
            delete t;
        }
        t = next;
    }
    v->nodeChain = v->freeNodes = nullptr;
    // Until the program takes the tree, a failure must still free it.
    prog->tree = v->tree;
    v->tree = nullptr;
    if (trace) {
        std::fputs("\n\n\n========= TREE FIXED ==========\n", trace);
        if (prog->tree)
            AreSubexprDump(prog->tree, trace);
        else
            std::fputs("null tree\n", trace);
        std::fflush(trace);
    }
    // A root that spans the whole automaton (an alternation of words, most patterns) would copy all
    // of it only to optimise the copy as the automaton itself is optimised next: its compact form is
    // taken from the automaton once the other nodes and the lookaheads have copied their stretches,
    // before the search loops are added. (The trace shows every node's own optimisation.)
    AreSubexprNode* const root = prog->tree;
    const bool rootSpansAll = !trace && root->begin == v->nfa->init && root->end == v->nfa->final;
    // Such a root copies nothing of its own.
    const int64_t copied = rootSpansAll
                               ? AreSubexprStates(v->nfa, root->left) + AreSubexprStates(v->nfa, root->right)
                               : AreSubexprStates(v->nfa, root);
    if (copied > kAreMaxStatesTotal - v->statesMade) return AreParserRelease(v, ARE_ERR_NO_MEMORY);
    bool rootFromSearch = false;
    {
        AreBuiltNfas built;
        if (rootSpansAll) {
            if (root->left) AreSubexprBuildNfas(v, root->left, trace, built);
            if (root->right) AreSubexprBuildNfas(v, root->right, trace, built);
            if (v->Failed()) return AreParserRelease(v, 0);
            const auto same = built.find(AreSubexprCore(root));
            if (same != built.end()) {
                root->compactNfa = same->second.first->compactNfa;
                root->compactNfa.borrowed = true;
                re->info |= same->second.second;
            } else {
                rootFromSearch = true;
            }
        } else {
            re->info |= AreSubexprBuildNfas(v, root, trace, built);
        }
    }
    if (v->Failed()) return AreParserRelease(v, 0);
    for (int32_t i = 1; i < v->lookaheadCount; i++) {
        if (trace) std::fprintf(trace, "\n\n\n========= LA%d ==========\n", i);
        AreSubexprBuildNodeNfa(v, &v->lookaheads[i], trace);
        if (v->Failed()) return AreParserRelease(v, 0);
    }
    if (trace) std::fputs("\n\n\n========= SEARCH ==========\n", trace);
    const int64_t searchInfo =
        AreNfaOptimize(v->nfa, trace, wordList ? AreNfaKnown::kPlain : AreNfaKnown::kNothing);
    if (v->Failed()) return AreParserRelease(v, 0);
    if (rootFromSearch) {
        re->info |= searchInfo;
        AreNfaCompact(v->nfa, &root->compactNfa);
        if (v->Failed()) return AreParserRelease(v, 0);
    }
    if (root->flags & ARE_NODE_PREFER_SHORT) re->info |= ARE_INFO_SHORTEST;
    AreNfaPrepareSearch(v->nfa);
    if (v->Failed()) return AreParserRelease(v, 0);
    AreNfaCompact(v->nfa, &prog->search);
    if (v->Failed()) return AreParserRelease(v, 0);
    if (trace) std::fflush(trace);

    re->groupCount = static_cast<uint64_t>(v->groupCount);
    v->re = nullptr;
    prog->flags = v->flags;
    prog->info = re->info;
    prog->ngroups = re->groupCount;
    prog->nodeCount = v->nodeCount;
    prog->compare = (v->flags & ARE_IGNORE_CASE) ? &AreCaseInsensitiveCompare<T> : &AreCompareExact<T>;
    prog->lookaheads = v->lookaheads;
    prog->lookaheadCount = v->lookaheadCount;
    v->lookaheads = nullptr;
    v->lookaheadCount = 0;
    AreProgramLiteral(prog);
    // (A word list's is its words' length, where they have one: no walk of the automaton needed.)
    prog->matchLength = wordList ? listLength : AreFixedMatchLength(prog->tree->compactNfa);
    // (Short ones only: each place that passes the first comparison is scanned and compared whole.)
    if ((prog->info & ARE_INFO_BACKREF) && !(prog->info & ARE_INFO_LOOKAHEAD) && prog->lookaheadCount <= 1 &&
        prog->matchLength <= kAreCopyShapeLength)
        prog->copyShape = AreFindCopyShape(prog->tree, prog->matchLength, prog->ngroups);
    if (prog->info & ARE_INFO_BACKREF) prog->slotTrail = AreNeedsSlotTrail(prog->tree, prog->ngroups);
    if ((prog->info & ARE_INFO_BACKREF) && prog->copyShape.groups == 0) {
        // The check goes a line at a time: the group must take no newline (nor look ahead).
        prog->leadShape = AreFindLeadShape(prog->tree);
        if (prog->leadShape.group &&
            !AreAvoidsColor(&prog->leadShape.group->compactNfa, prog->cmap.ColorOf(T::TextIndex(Char('\n')))))
            prog->leadShape = AreLeadShape{};
        // Without memory for it, the search goes without the depth-first check.
        prog->track =
            AreTrackBuild(prog->tree, prog->ngroups, (prog->flags & ARE_IGNORE_CASE) != 0).release();
    }
    return AreParserRelease(v, 0);
}

} // namespace Zorv::detail::regex
