// Dissection of the subexpression tree: once a range of the text is known to match, walk the tree
// and place every capture group (and, for patterns with back references, verify the candidate), each node
// tested against sub-ranges with a DFA over its own compact automaton. A concatenation's left part takes the
// longest share (or the shortest, when it prefers) that still lets the right part match the rest.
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
    AreDfa<T>* left = AreDfaCreate(m, &t->left->cnfa);
    if (!left) return m->error;
    AreDfa<T>* right = AreDfaCreate(m, &t->right->cnfa);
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
        AreDfa<T>* d = AreDfaCreate(m, &t->left->cnfa);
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

// Dissection that may fail: back references are verified against what their groups matched, and a
// rejected split point, alternative or candidate is retried. The retry memory, indexed by node id,
// remembers the split points and alternatives already tried for the current candidate.
template <class T>
int AreDissectChecked(AreMatcher<T>* m, const AreSubexprNode* t, const typename T::Char* begin,
                      const typename T::Char* end);

template <class T> void AreClearRetry(AreMatcher<T>* m, const AreSubexprNode* t) {
    for (; t; t = t->right) {
        m->retry[t->id] = 0;
        if (t->op == ARE_OP_CAPTURE && static_cast<uint64_t>(t->subno) < m->nslots)
            m->slots[t->subno] = AreMatch{-1, -1};
        if (t->left) AreClearRetry(m, t->left);
    }
}

template <class T>
int AreDissectBackref(AreMatcher<T>* m, const AreSubexprNode* t, const typename T::Char* begin,
                      const typename T::Char* end) {
    const AreMatch& group = m->slots[t->subno];
    if (group.start < 0) return ARE_NO_MATCH;
    if (m->retry[t->id] == 1) return ARE_NO_MATCH;
    m->retry[t->id] = 1;
    const int64_t len = group.end - group.start;
    if (len == 0) return begin == end ? ARE_OK : ARE_NO_MATCH;
    if (end - begin < len) return ARE_NO_MATCH;
    const typename T::Char* copy = m->start + group.start;
    const typename T::Char* p = begin;
    int64_t i = 0;
    while (p <= end - len && (i < t->max || t->max == kAreInfinity)) {
        if (m->prog->compare(copy, p, static_cast<size_t>(len)) != 0) break;
        i++;
        p += len;
    }
    if (!m->Spend((p - begin) + 1)) return m->error;
    return (p == end && i >= t->min && (i <= t->max || t->max == kAreInfinity)) ? ARE_OK : ARE_NO_MATCH;
}

template <class T>
int AreDissectCheckedConcat(AreMatcher<T>* m, const AreSubexprNode* t, const typename T::Char* begin,
                            const typename T::Char* end) {
    using Char = typename T::Char;
    AreDfa<T>* left = AreDfaCreate(m, &t->left->cnfa);
    if (!left) return m->error;
    AreDfa<T>* right = AreDfaCreate(m, &t->right->cnfa);
    if (!right) {
        AreDfaFree(left);
        return m->error;
    }
    auto release = [&](int r) {
        AreDfaFree(left);
        AreDfaFree(right);
        return m->error ? m->error : r;
    };
    const bool forward = !(t->left->flags & ARE_NODE_PREFER_SHORT);
    int64_t& memory = m->retry[t->id];
    const Char* mid;
    if (memory == 0) {
        mid = forward ? AreDfaLongest(m, left, begin, end, static_cast<int*>(nullptr))
                      : AreDfaShortest(m, left, begin, begin, end, static_cast<const Char**>(nullptr),
                                       static_cast<int*>(nullptr));
        if (!mid) return release(ARE_NO_MATCH);
        memory = (mid - begin) + 1;
    } else {
        mid = begin + memory - 1;
    }
    for (;;) {
        if (!m->Spend(1)) return release(m->error);
        int r = AreDissectChecked(m, t->left, begin, mid);
        if (r == ARE_OK && AreDfaLongest(m, right, mid, end, static_cast<int*>(nullptr)) == end) {
            r = AreDissectChecked(m, t->right, mid, end);
            if (r == ARE_OK) return release(ARE_OK);
        }
        if (r != ARE_OK && r != ARE_NO_MATCH) return release(r);
        if (m->error) return release(m->error);
        if (forward) {
            if (mid == begin) return release(ARE_NO_MATCH);
            mid = AreDfaLongest(m, left, begin, mid - 1, static_cast<int*>(nullptr));
        } else {
            if (mid == end) return release(ARE_NO_MATCH);
            mid = AreDfaShortest(m, left, begin, mid + 1, end, static_cast<const Char**>(nullptr),
                                 static_cast<int*>(nullptr));
        }
        if (!mid) return release(ARE_NO_MATCH);
        memory = (mid - begin) + 1;
        AreClearRetry(m, t->left);
        AreClearRetry(m, t->right);
    }
}

template <class T>
int AreDissectCheckedAlt(AreMatcher<T>* m, const AreSubexprNode* t, const typename T::Char* begin,
                         const typename T::Char* end) {
    for (; t; t = t->right) {
        int64_t& memory = m->retry[t->id];
        if (memory == 2) continue;
        if (memory == 0) {
            AreDfa<T>* d = AreDfaCreate(m, &t->left->cnfa);
            if (!d) return m->error;
            const typename T::Char* e = AreDfaLongest(m, d, begin, end, static_cast<int*>(nullptr));
            AreDfaFree(d);
            if (m->error) return m->error;
            if (e != end) {
                memory = 2;
                continue;
            }
            memory = 1;
        }
        int r = AreDissectChecked(m, t->left, begin, end);
        if (r != ARE_NO_MATCH) return r;
        memory = 2;
    }
    return ARE_NO_MATCH;
}

template <class T>
int AreDissectChecked(AreMatcher<T>* m, const AreSubexprNode* t, const typename T::Char* begin,
                      const typename T::Char* end) {
    switch (t->op) {
    case ARE_OP_PLAIN:
        return ARE_OK;
    case ARE_OP_ALTERNATION:
        return AreDissectCheckedAlt(m, t, begin, end);
    case ARE_OP_CAPTURE: {
        int r = AreDissectChecked(m, t->left, begin, end);
        if (r == ARE_OK && static_cast<uint64_t>(t->subno) < m->nslots)
            m->slots[t->subno] = AreMatch{begin - m->start, end - m->start};
        return r;
    }
    case ARE_OP_BACK_REFERENCE:
        return AreDissectBackref(m, t, begin, end);
    case ARE_OP_CONCATENATION:
        return AreDissectCheckedConcat(m, t, begin, end);
    default:
        return ARE_ERR_INTERNAL;
    }
}

} // namespace Zorv::detail::regex
