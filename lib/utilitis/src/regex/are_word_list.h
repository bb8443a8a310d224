// Plain word lists: a pattern that is only words of letters, digits and '_' joined by '|' (a list of
// identifiers, the commonest large pattern) is built straight into the automaton that the parser's
// branches become once their empty arcs are gone, without the parser's states and arcs around each
// word. Each character's arcs are made by the parser's own call, in the pattern's order, so the
// colours, the arcs and the order of the states that remain are those of the general path.
#pragma once

#include <atomic>
#include <cstdint>

#include "regex/are_parser.h"

namespace Zorv::detail::regex {

// Whether word lists are built directly (tests turn it off to compare with the general path).
inline std::atomic<bool> gAreWordListsDirect{true};

// Whether a character is one a plain word list's words are made of: an ASCII letter, digit or '_'.
inline bool AreIsWordListChar(uint32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Whether the pattern text the lexer is about to read is two or more such words. Only the extended
// and advanced syntaxes (in the basic one '|' is a character) without the expanded mode (where
// white space and comments would count) read them so; every character of the set is an ordinary
// one there.
template <class T> bool AreIsPlainWordList(const AreParser<T>* v) {
    if ((v->flags & (ARE_EXTENDED | ARE_LITERAL | ARE_EXPANDED | ARE_TRACE)) != ARE_EXTENDED) return false;
    if (!gAreWordListsDirect.load(std::memory_order_relaxed)) return false;
    bool empty = true;
    bool several = false;
    for (const typename T::Char* p = v->now; p != v->stop; ++p) {
        const int32_t c = T::Value(*p);
        if (c == '|') {
            if (empty) return false;
            empty = true;
            several = true;
        } else if (AreIsWordListChar(static_cast<uint32_t>(c))) {
            empty = false;
        } else {
            return false;
        }
    }
    return several && !empty;
}

// The length of every word of such a list, where all have one, else -1: the length of every match.
template <class Char> int64_t AreWordListLength(const Char* from, const Char* stop) {
    int64_t length = -1, now = 0;
    for (const Char* p = from;; ++p) {
        if (p == stop || *p == Char('|')) {
            if (length >= 0 && now != length) return -1;
            length = now;
            now = 0;
            if (p == stop) return length;
        } else {
            ++now;
        }
    }
}

// Builds the words between init and final: each word a chain of states from init to final, a
// character's arcs on each link. The parser would give every word a state before and after it,
// joined by empty arcs, and add each character's state by moving the arcs into the word's end
// there; the removal of empty arcs then merges the words' ends into init and final. Words of one
// character that repeat give one set of arcs, as the merge does. The tree is the one node the
// parser leaves for an alternation whose branches need none. The whole text is read.
template <class T> AreSubexprNode* AreBuildWordList(AreParser<T>* v, AreState* init, AreState* final) {
    AreSubexprNode* top = AreSubexprNew(v, ARE_OP_ALTERNATION, ARE_NODE_PREFER_LONG, init, final);
    if (!top) return nullptr;
    const typename T::Char* p = v->now;
    while (p != v->stop && !v->Failed()) {
        AreState* lp = init;
        for (;;) {
            const int32_t c = T::Value(*p++);
            const bool last = p == v->stop || T::Value(*p) == '|';
            AreState* rp = last ? final : AreStateCreate(v->nfa);
            if (!rp) break;
            AreCharArcsOf(v, c, lp, rp);
            if (last || v->Failed()) break;
            lp = rp;
        }
        if (p != v->stop) ++p; // the '|'
    }
    v->now = v->stop;
    v->kind = ARE_TK_END;
    if (v->Failed()) return nullptr;
    top->op = ARE_OP_PLAIN;
    return top;
}

} // namespace Zorv::detail::regex
