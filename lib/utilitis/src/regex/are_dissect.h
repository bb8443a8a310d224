// Dissection of the subexpression tree: once a range of the text is known to match, walk the tree
// and place every capture group, each node tested against sub-ranges with a DFA over its own
// compact automaton. A concatenation's left part takes the longest share (or the shortest, when it
// prefers) that still lets the right part match the rest.
#pragma once

#include "regex/are_dfa.h"

namespace Zorv::detail::regex {

template <class T>
int AreDissect(AreMatcher<T>* m, const AreSubexprNode* t, const typename T::Char* begin,
               const typename T::Char* end);

template <class T>
int AreDissectConcat(AreMatcher<T>* m, const AreSubexprNode* t, const typename T::Char* begin,
                     const typename T::Char* end) {
    using Char = typename T::Char;
    AreDfa<T>* left = AreDfaCreate(m, &t->left->cnfa, &m->storage1);
    if (!left) return m->error;
    AreDfa<T>* right = AreDfaCreate(m, &t->right->cnfa, &m->storage2);
    if (!right) {
        AreDfaFree(left);
        return m->error;
    }
    bool shorter = (t->left->flags & ARE_NODE_PREFER_SHORT) != 0;
    auto release = [&](int r) {
        AreDfaFree(left);
        AreDfaFree(right);
        return m->error ? m->error : r;
    };
    const Char* mid = shorter ? AreDfaShortest(m, left, begin, begin, end, static_cast<const Char**>(nullptr),
                                               static_cast<int*>(nullptr))
                              : AreDfaLongest(m, left, begin, end, static_cast<int*>(nullptr));
    if (!mid) return release(ARE_ERR_INTERNAL);
    while (AreDfaLongest(m, right, mid, end, static_cast<int*>(nullptr)) != end) {
        if (m->error) return release(m->error);
        if (shorter ? mid == end : mid == begin) return release(ARE_ERR_INTERNAL);
        mid = shorter ? AreDfaShortest(m, left, begin, mid + 1, end, static_cast<const Char**>(nullptr),
                                       static_cast<int*>(nullptr))
                      : AreDfaLongest(m, left, begin, mid - 1, static_cast<int*>(nullptr));
        if (!mid) return release(ARE_ERR_INTERNAL);
    }
    int r = release(ARE_OK);
    if (r != ARE_OK) return r;
    r = AreDissect(m, t->left, begin, mid);
    if (r == ARE_OK) r = AreDissect(m, t->right, mid, end);
    return r;
}

template <class T>
int AreDissectAlt(AreMatcher<T>* m, const AreSubexprNode* t, const typename T::Char* begin,
                  const typename T::Char* end) {
    for (; t; t = t->right) {
        AreDfa<T>* d = AreDfaCreate(m, &t->left->cnfa, &m->storage1);
        if (!d) return m->error;
        const typename T::Char* e = AreDfaLongest(m, d, begin, end, static_cast<int*>(nullptr));
        AreDfaFree(d);
        if (m->error) return m->error;
        if (e == end) return AreDissect(m, t->left, begin, end);
    }
    return ARE_ERR_INTERNAL;
}

template <class T>
int AreDissect(AreMatcher<T>* m, const AreSubexprNode* t, const typename T::Char* begin,
               const typename T::Char* end) {
    switch (t->op) {
    case ARE_OP_PLAIN:
        return ARE_OK;
    case ARE_OP_ALTERNATION:
        return AreDissectAlt(m, t, begin, end);
    case ARE_OP_CONCATENATION:
        return AreDissectConcat(m, t, begin, end);
    case ARE_OP_CAPTURE:
        if (static_cast<uint64_t>(t->subno) < m->nslots)
            m->slots[t->subno] = AreMatch{begin - m->start, end - m->start};
        return AreDissect(m, t->left, begin, end);
    default:
        return ARE_ERR_INTERNAL;
    }
}

} // namespace Zorv::detail::regex
