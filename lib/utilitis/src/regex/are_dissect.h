// Dissection of the subexpression tree: once a range of the text is known to match, walk the tree
// and place every capture group (and, for patterns with back references, verify the candidate), each node
// tested against sub-ranges with a DFA over its own compact automaton. A concatenation's left part takes the
// longest share (or the shortest, when it prefers) that still lets the right part match the rest.
//
// Groups and references follow one rule. A group holds the text of its last placement; a reference
// to a group that holds none matches nothing, not even the empty string, while a reference whose
// count allows none matches the empty string beside it by taking no copy. In a repeated part, each
// repetition begins with the part's groups unset: a reference inside the part to a group of the
// same part reads that group's text from the same repetition (nothing, before the group takes
// part in it), a reference to a group outside the part reads that group in every repetition, a
// reference after the part reads the last repetition's text, and a group that sat out the last
// repetition reports (-1, -1). Every repetition of a part that holds a reference is placed and
// checked, not only the last. Other engines (Python's, the C library's) differ: there a group that
// sits out a repetition keeps an earlier repetition's text, which later references read and which
// is reported.
#pragma once

#include "regex/are_dfa.h"
#include "regex/are_dissect_repeat.h"
#include "regex/are_track_program.h"

namespace Zorv::detail::regex {

// Places a group. Where the pattern needs it (giveBack) the write goes on the trail, so that a
// placement given back takes its groups back with it; false (ARE_ERR_NO_MEMORY recorded) when the
// trail cannot grow.
template <class T> [[gnu::noinline]] bool AreTrailSlot(AreMatcher<T>* m, int32_t group) {
    if (m->trail.Push(group, m->slots[group])) return true;
    m->Fail(ARE_ERR_NO_MEMORY);
    return false;
}
// Kept small enough to inline: most patterns place their groups without the trail.
template <class T> inline bool AreSetSlot(AreMatcher<T>* m, int32_t group, AreMatch where) {
    if (static_cast<uint64_t>(group) >= m->nslots) return true;
    if (m->giveBack && !AreTrailSlot(m, group)) return false;
    m->slots[group] = where;
    return true;
}

// Puts back every group placed since `mark`, as it was before.
template <class T> void AreGiveBack(AreMatcher<T>* m, int64_t mark) {
    m->trail.Undo(m->slots, mark);
}

// A repetition begins with none of its part's groups placed: they hold what this repetition gives
// them, so a reference inside the part reads its group's text from the same repetition (none
// before the group takes part in it), and after the part the last repetition's. False
// (ARE_ERR_NO_MEMORY recorded) when the trail cannot grow.
template <class T> bool AreUnsetPartGroups(AreMatcher<T>* m, const AreSubexprNode* part) {
    for (; part; part = part->right) {
        if (part->op == ARE_OP_CAPTURE && static_cast<uint64_t>(part->subno) < m->nslots &&
            m->slots[part->subno].start >= 0 && !AreSetSlot(m, part->subno, AreMatch{-1, -1}))
            return false;
        if (part->left && !AreUnsetPartGroups(m, part->left)) return false;
    }
    return true;
}

template <class T>
int AreDissect(AreMatcher<T>* m, const AreSubexprNode* t, const typename T::Char* begin,
               const typename T::Char* end);

template <class T>
int AreDissectConcat(AreMatcher<T>* m, const AreSubexprNode* t, const typename T::Char* begin,
                     const typename T::Char* end) {
    using Char = typename T::Char;
    AreDfa<T>* left = AreDfaCreate(m, &t->left->compactNfa);
    if (!left) return m->error;
    AreDfa<T>* right = AreDfaCreate(m, &t->right->compactNfa);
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
        AreDfa<T>* d = AreDfaCreate(m, &t->left->compactNfa);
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
        if (!AreSetSlot(m, t->subno, AreMatch{begin - m->start, end - m->start})) return m->error;
        return AreDissect(m, t->left, begin, end);
    default:
        return ARE_ERR_INTERNAL;
    }
}

// Dissection that may fail: back references are verified against what their groups matched, and a
// rejected split point, alternative or candidate is retried. The retry memory, indexed by node id,
// remembers the split points and alternatives already tried for the current candidate.
// Every part that fails (ARE_NO_MATCH) leaves the groups as it found them: what it placed on the
// way is given back through the trail, so that no later reference reads a placement that is no
// longer part of the match (a repetition given back, an alternative left, a split point moved).
template <class T>
int AreDissectChecked(AreMatcher<T>* m, const AreSubexprNode* t, const typename T::Char* begin,
                      const typename T::Char* end);

// Forgets the split points and alternatives tried below t. Groups are left alone: a part tried again
// gives back its own placements first.
template <class T> void AreClearMemory(AreMatcher<T>* m, const AreSubexprNode* t) {
    for (; t; t = t->right) {
        m->retry[t->id] = 0;
        if (t->left) AreClearMemory(m, t->left);
    }
}

// Before a candidate: nothing tried and no group placed.
template <class T> void AreClearRetry(AreMatcher<T>* m, const AreSubexprNode* t) {
    AreClearMemory(m, t);
    m->trail.Undo(m->slots, 0);
    for (uint64_t i = 1; i < m->nslots; i++)
        m->slots[i] = AreMatch{-1, -1};
}

// Work units of comparing a back reference's copy of len characters: the exact comparison runs
// through memory a word at a time, some 32 characters in the time a DFA takes for one; the one
// without regard to case looks at every character.
template <class T> int64_t AreCompareUnits(const AreMatcher<T>* m, int64_t len) {
    return (m->prog->flags & ARE_IGNORE_CASE) ? 1 + len : 1 + len / 32;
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
    if (end - begin < len) return begin == end && t->min == 0 ? ARE_OK : ARE_NO_MATCH;
    const typename T::Char* copy = m->start + group.start;
    const typename T::Char* p = begin;
    int64_t i = 0;
    while (p <= end - len && (i < t->max || t->max == kAreInfinity)) {
        if (!m->Spend(AreCompareUnits(m, len))) return m->error;
        if (m->prog->compare(copy, p, static_cast<size_t>(len)) != 0) break;
        i++;
        p += len;
    }
    return (p == end && i >= t->min && (i <= t->max || t->max == kAreInfinity)) ? ARE_OK : ARE_NO_MATCH;
}

// Positions, ascending, where a node's match from a fixed beginning may end: the split points a
// concatenation tries for its left part. The first few live in the list itself (a dissection makes
// several lists a match, mostly short); a failed growth records ARE_ERR_NO_MEMORY.
template <class T> class AreEndList {
public:
    using Char = typename T::Char;
    AreEndList() = default;
    AreEndList(const AreEndList&) = delete;
    AreEndList& operator=(const AreEndList&) = delete;
    ~AreEndList() {
        if (m_items != m_inline) std::free(m_items);
    }

    // Inlined into the scans that find the ends (AreDfaEnds reads a character a turn and pushes at
    // each success); the growth is out of line, so that it takes no registers from their loops.
    bool Push(AreMatcher<T>* m, const Char* p) {
        if (m_size == m_cap && !Grow(m)) return false;
        m_items[m_size++] = p;
        return true;
    }
    int64_t Size() const { return m_size; }
    const Char* operator[](int64_t i) const { return m_items[i]; }
    const Char** Data() { return m_items; }
    // Keeps the first n ends (n at most the size).
    void Cut(int64_t n) { m_size = n; }
    // Index of the last end at or before p (-1: none).
    int64_t AtOrBefore(const Char* p) const {
        int64_t i = m_size - 1;
        while (i >= 0 && m_items[i] > p)
            i--;
        return i;
    }

private:
    [[gnu::noinline]] bool Grow(AreMatcher<T>* m) {
        const int64_t cap = m_cap * 2;
        auto* items = static_cast<const Char**>(
            std::realloc(m_items == m_inline ? nullptr : m_items, static_cast<size_t>(cap) * sizeof(Char*)));
        if (!items) {
            m->Fail(ARE_ERR_NO_MEMORY);
            return false;
        }
        if (m_items == m_inline) std::memcpy(items, m_inline, sizeof m_inline);
        m_items = items;
        m_cap = cap;
        return true;
    }

    static constexpr int64_t kInline = 16;
    const Char* m_inline[kInline];
    const Char** m_items = m_inline;
    int64_t m_size = 0;
    int64_t m_cap = kInline;
};

// Every end in [begin, end] of a match of d's automaton from begin, in one scan: the ends that
// longest and shortest scans from begin, bounded by each split point in turn, would find one by one.
template <class T>
bool AreDfaEnds(AreMatcher<T>* m, AreDfa<T>* d, const typename T::Char* begin, const typename T::Char* end,
                AreEndList<T>& out) {
    using Char = typename T::Char;
    const Char* realStop = (end == m->stop) ? end : end + 1;
    AreStateSet* css = AreDfaInitial(m, d, begin);
    css = AreDfaTransition(m, d, css, AreLeftColor(m, d, begin), begin, begin);
    if (!css) return !m->error;
    AreDfaSeen(d, css, begin);
    const Char* cp = begin;
    while (cp < realStop) {
        AreColor co = m->ColorAt(cp);
        AreStateSet* ss = css->outs[co];
        if (!ss) {
            ss = AreDfaTransition(m, d, css, co, cp + 1, begin);
            if (!ss) break;
        }
        cp++;
        AreDfaSeen(d, ss, cp);
        css = ss;
        // A success set entered at cp ends a match at cp - 1 (one character of right context).
        if ((ss->flags & ARE_SS_SUCCESS) && !out.Push(m, cp - 1)) return false;
    }
    m->work += cp - begin;
    if (cp == m->stop && end == m->stop) {
        AreStateSet* ss = AreDfaTransition(m, d, css, AreEndColor(m, d), cp, begin);
        if (ss && (ss->flags & ARE_SS_SUCCESS) && !out.Push(m, cp)) return false;
    }
    return !m->error;
}

// Whether d's automaton matches exactly [begin, end).
template <class T>
bool AreDfaMatchesExactly(AreMatcher<T>* m, AreDfa<T>* d, const typename T::Char* begin,
                          const typename T::Char* end) {
    return AreDfaLongest(m, d, begin, end, static_cast<int*>(nullptr)) == end;
}

// Keeps, of the ascending ends[0, n) (none before begin), those at which d's automaton matches
// exactly [begin, end), moved to the front in their order; the result is how many, -1 on an error
// of the call. One scan up to the last of them: the copies of a group that follow one another
// reach as far as the line, and a check of each end on its own would scan from begin again for
// every one of them.
template <class T>
int64_t AreDfaKeepEnds(AreMatcher<T>* m, AreDfa<T>* d, const typename T::Char* begin,
                       const typename T::Char** ends, int64_t n) {
    using Char = typename T::Char;
    if (n == 0) return 0;
    const Char* last = ends[n - 1];
    const Char* realStop = (last == m->stop) ? last : last + 1;
    AreStateSet* css = AreDfaInitial(m, d, begin);
    css = AreDfaTransition(m, d, css, AreLeftColor(m, d, begin), begin, begin);
    if (!css) return m->error ? -1 : 0;
    AreDfaSeen(d, css, begin);
    int64_t i = 0;
    int64_t kept = 0;
    const Char* cp = begin;
    while (cp < realStop && i < n) {
        AreColor co = m->ColorAt(cp);
        AreStateSet* ss = css->outs[co];
        if (!ss) {
            ss = AreDfaTransition(m, d, css, co, cp + 1, begin);
            if (!ss) break;
        }
        cp++;
        AreDfaSeen(d, ss, cp);
        css = ss;
        // A success set entered at cp ends a match at cp - 1 (one character of right context).
        while (i < n && ends[i] < cp - 1)
            i++;
        if (i < n && ends[i] == cp - 1) {
            if (ss->flags & ARE_SS_SUCCESS) ends[kept++] = ends[i];
            i++;
        }
    }
    m->work += cp - begin;
    if (i < n && ends[i] == m->stop && cp == m->stop) {
        AreStateSet* ss = AreDfaTransition(m, d, css, AreEndColor(m, d), cp, begin);
        if (ss && (ss->flags & ARE_SS_SUCCESS)) ends[kept++] = ends[i];
    }
    return m->error ? -1 : kept;
}

// Whether a run of copies of a back reference's group text, compared equal, still needs the
// reference's automaton to say that it matches there (AreCopiesReadAsTheGroup): always where equal
// without regard to case need not mean matched by the same arcs.
template <class T> bool AreCopiesNeedScan(const AreMatcher<T>* m, const AreSubexprNode* t) {
    return (m->prog->flags & ARE_IGNORE_CASE) || !AreCopiesReadAsTheGroup(t->compactNfa);
}

// A reference whose count allows none: the alternation of the reference and its bypass, a plain
// node that takes nothing.
inline bool AreIsOptionalReference(const AreSubexprNode* t) {
    return t->op == ARE_OP_ALTERNATION && t->left && t->left->op == ARE_OP_BACK_REFERENCE && t->right &&
           t->right->left && t->right->left->op == ARE_OP_PLAIN && !t->right->right;
}

template <class T>
bool AreOptionalReferenceEnds(AreMatcher<T>* m, const AreSubexprNode* t, const typename T::Char* begin,
                              const typename T::Char* end, AreEndList<T>& out);

// The split points for a concatenation's left part t over [begin, end), ascending. A back
// reference can end only where a whole number of copies of its group's text ends, so those are
// taken from comparing the copies (and kept where its automaton agrees); any other part's come from
// one scan of its automaton.
template <class T>
bool AreLeftEnds(AreMatcher<T>* m, const AreSubexprNode* t, AreDfa<T>* d, const typename T::Char* begin,
                 const typename T::Char* end, AreEndList<T>& out) {
    using Char = typename T::Char;
    if (AreIsOptionalReference(t)) return AreOptionalReferenceEnds(m, t, begin, end, out);
    if (t->op != ARE_OP_BACK_REFERENCE) return AreDfaEnds(m, d, begin, end, out);
    const AreMatch& group = m->slots[t->subno];
    if (group.start < 0) return true;
    const int64_t len = group.end - group.start;
    if (len == 0) return !AreDfaMatchesExactly(m, d, begin, begin) || out.Push(m, begin);
    const Char* copy = m->start + group.start;
    const Char* p = begin;
    int64_t i = 0;
    const int64_t from = out.Size();
    // No copy at all, where the reference may be left out.
    if (t->min == 0 && !out.Push(m, begin)) return false;
    while (end - p >= len && (i < t->max || t->max == kAreInfinity)) {
        // A copy that differs in its first character costs one unit, not the whole length's: the
        // ends of a group of any length are mostly refused there.
        const bool first = m->prog->compare(copy, p, 1) == 0;
        if (!m->Spend(first ? AreCompareUnits(m, len) : 1)) return false;
        if (!first || m->prog->compare(copy, p, static_cast<size_t>(len)) != 0) break;
        i++;
        p += len;
        if (i >= t->min && !out.Push(m, p)) return false;
    }
    if (out.Size() > from && AreCopiesNeedScan(m, t)) {
        // The copies are kept where the automaton agrees (all in one scan).
        const int64_t kept = AreDfaKeepEnds(m, d, begin, out.Data() + from, out.Size() - from);
        if (kept < 0) return false;
        out.Cut(from + kept);
    }
    return !m->error;
}

// The ends of a reference that may be left out: where it begins (the bypass), then the ends of its
// copies, not every end its automaton allows (a scan would offer every end of a run of characters
// the group's pattern takes, each to be tried and refused).
template <class T>
bool AreOptionalReferenceEnds(AreMatcher<T>* m, const AreSubexprNode* t, const typename T::Char* begin,
                              const typename T::Char* end, AreEndList<T>& out) {
    AreDfa<T>* d = AreDfaCreate(m, &t->left->compactNfa);
    if (!d) return false;
    AreEndList<T> copies;
    const bool found = AreLeftEnds(m, t->left, d, begin, end, copies);
    AreDfaFree(d);
    if (!found || !out.Push(m, begin)) return false;
    for (int64_t k = 0; k < copies.Size(); k++)
        if (copies[k] != begin && !out.Push(m, copies[k])) return false;
    return true;
}

// Whether a successful checked dissection of t over a range implies that t's automaton matches
// the range, so that a caller need not scan the automaton first. A plain part is not checked at
// all, and a back reference compares text only, while its automaton may also hold constraints.
inline bool AreDissectionVerifies(const AreSubexprNode* t) {
    switch (t->op) {
    case ARE_OP_CONCATENATION:
    case ARE_OP_ALTERNATION:
        return true;
    case ARE_OP_CAPTURE:
        return AreDissectionVerifies(t->left);
    default:
        return false;
    }
}

// A part without back references has nothing to verify beyond its automaton, and its groups are
// placed as the dissection without back references places them: no split point of it is retried,
// so it costs what it costs in a search without back references.
template <class T>
int AreDissectUnchecked(AreMatcher<T>* m, const AreSubexprNode* t, const typename T::Char* begin,
                        const typename T::Char* end) {
    AreDfa<T>* d = AreDfaCreate(m, &t->compactNfa);
    if (!d) return m->error;
    const bool whole = AreDfaMatchesExactly(m, d, begin, end);
    AreDfaFree(d);
    if (m->error) return m->error;
    if (!whole) return ARE_NO_MATCH;
    return AreDissect(m, t, begin, end);
}

template <class T>
int AreDissectCheckedConcat(AreMatcher<T>* m, const AreSubexprNode* t, const typename T::Char* begin,
                            const typename T::Char* end) {
    using Char = typename T::Char;
    AreDfa<T>* left = AreDfaCreate(m, &t->left->compactNfa);
    if (!left) return m->error;
    AreDfa<T>* right = AreDfaCreate(m, &t->right->compactNfa);
    if (!right) {
        AreDfaFree(left);
        return m->error;
    }
    auto release = [&](int r) {
        AreDfaFree(left);
        AreDfaFree(right);
        return m->error ? m->error : r;
    };
    // The split points are visited from the longest left part down (or from the shortest up, when
    // the left part prefers it); all of them come from one scan instead of one scan each.
    AreEndList<T> ends;
    if (!AreLeftEnds(m, t->left, left, begin, end, ends)) return release(m->error);
    if (ends.Size() == 0) return release(ARE_NO_MATCH);
    const bool forward = !(t->left->flags & ARE_NODE_PREFER_SHORT);
    const bool checkRight = !AreDissectionVerifies(t->right);
    int64_t& memory = m->retry[t->id];
    int64_t i;
    if (memory == 0) {
        i = forward ? ends.Size() - 1 : 0;
        memory = (ends[i] - begin) + 1;
    } else {
        // A retry resumes where the previous attempt stopped.
        const Char* resume = begin + memory - 1;
        i = ends.AtOrBefore(resume);
        if (!forward && (i < 0 || ends[i] != resume)) i++;
        if (i < 0 || i >= ends.Size()) return release(ARE_NO_MATCH);
    }
    const int64_t mark = m->trail.Mark();
    for (;;) {
        if (!m->Spend(1)) return release(m->error);
        const Char* mid = ends[i];
        int r = AreDissectChecked(m, t->left, begin, mid);
        if (r == ARE_OK && (!checkRight || AreDfaMatchesExactly(m, right, mid, end))) {
            r = AreDissectChecked(m, t->right, mid, end);
            if (r == ARE_OK) return release(ARE_OK);
            // Tried without the automaton's say-so: what it tried before failing is forgotten.
            if (!checkRight) AreClearMemory(m, t->right);
        }
        if (r != ARE_OK && r != ARE_NO_MATCH) return release(r);
        if (m->error) return release(m->error);
        // The left part's placement at this split point goes with it.
        AreGiveBack(m, mark);
        i += forward ? -1 : 1;
        if (i < 0 || i >= ends.Size()) return release(ARE_NO_MATCH);
        memory = (ends[i] - begin) + 1;
        AreClearMemory(m, t->left);
        AreClearMemory(m, t->right);
    }
}

// Whether the copies a reference takes over [begin, end) also match its automaton there, where
// equal text alone does not say so (AreCopiesNeedScan).
template <class T>
int AreCopiesMatch(AreMatcher<T>* m, const AreSubexprNode* t, const typename T::Char* begin,
                   const typename T::Char* end) {
    if (!AreCopiesNeedScan(m, t)) return ARE_OK;
    AreDfa<T>* d = AreDfaCreate(m, &t->compactNfa);
    if (!d) return m->error;
    const bool whole = AreDfaMatchesExactly(m, d, begin, end);
    AreDfaFree(d);
    if (m->error) return m->error;
    return whole ? int{ARE_OK} : int{ARE_NO_MATCH};
}

// A reference that may be left out, over a range: the bypass takes the empty range (one placement,
// whatever the group holds), the reference any other. Deciding it so spares a scan of the
// reference's automaton per range.
template <class T>
int AreDissectOptionalReference(AreMatcher<T>* m, const AreSubexprNode* t, const typename T::Char* begin,
                                const typename T::Char* end) {
    if (begin == end) {
        if (m->retry[t->id] == 1) return ARE_NO_MATCH;
        m->retry[t->id] = 1;
        return ARE_OK;
    }
    const int r = AreCopiesMatch(m, t->left, begin, end);
    return r == ARE_OK ? AreDissectBackref(m, t->left, begin, end) : r;
}

template <class T>
int AreDissectCheckedAlt(AreMatcher<T>* m, const AreSubexprNode* t, const typename T::Char* begin,
                         const typename T::Char* end) {
    for (; t; t = t->right) {
        int64_t& memory = m->retry[t->id];
        if (memory == 2) continue;
        if (memory == 0) {
            AreDfa<T>* d = AreDfaCreate(m, &t->left->compactNfa);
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
        if (!(t->flags & ARE_NODE_HAS_BACKREF)) return AreDissectUnchecked(m, t, begin, end);
        if (AreIsOptionalReference(t)) return AreDissectOptionalReference(m, t, begin, end);
        return AreDissectCheckedAlt(m, t, begin, end);
    case ARE_OP_CAPTURE: {
        int r = AreDissectChecked(m, t->left, begin, end);
        if (r == ARE_OK && !AreSetSlot(m, t->subno, AreMatch{begin - m->start, end - m->start}))
            return m->error;
        return r;
    }
    case ARE_OP_BACK_REFERENCE:
        return AreDissectBackref(m, t, begin, end);
    case ARE_OP_CONCATENATION:
        if (!(t->flags & ARE_NODE_HAS_BACKREF)) return AreDissectUnchecked(m, t, begin, end);
        return AreDissectCheckedConcat(m, t, begin, end);
    case ARE_OP_REPEAT: {
        // Like a back reference, a repetition offers one placement per range.
        if (m->retry[t->id] == 1) return ARE_NO_MATCH;
        m->retry[t->id] = 1;
        auto place = [&](const typename T::Char* from, const typename T::Char* to) {
            AreClearMemory(m, t->left);
            const int64_t mark = m->trail.Mark();
            if (!AreUnsetPartGroups(m, t->left)) return m->error;
            const int r = AreDissectChecked(m, t->left, from, to);
            if (r != ARE_OK) AreGiveBack(m, mark);
            return r;
        };
        return AreDissectRepeat(m, t, begin, end, place, [] { return int{ARE_OK}; });
    }
    default:
        return ARE_ERR_INTERNAL;
    }
}

// What follows a part in the second pass: the rest of the dissection, run once the part is placed.
struct AreThen {
    int (*call)(const void* self) = nullptr;
    const void* self = nullptr;
    int operator()() const { return call(self); }
    template <class F> static AreThen Of(const F& f) {
        return AreThen{[](const void* p) { return (*static_cast<const F*>(p))(); }, &f};
    }
};

template <class T>
int AreDissectAll(AreMatcher<T>* m, const AreSubexprNode* t, const typename T::Char* begin,
                  const typename T::Char* end, AreThen then, bool repetition = false);

// Repetitions past this many, counted over every repetition the search is inside (nested ones
// too), are placed one way each (AreDissectRepeat): the search below goes a few calls deeper per
// repetition.
inline constexpr int64_t kAreRepeatSearchDepth = 200;

// Every placement of the repetitions of a part that holds groups, each followed by the repetitions
// after it and then by `then`: the same text can be split between a repetition's pieces in more
// than one way, and another way leaves other text in a group that a later repetition or reference
// reads. Openings already known to fail are not searched again.
template <class T> class AreRepeatSearch {
public:
    using Char = typename T::Char;
    AreRepeatSearch(AreMatcher<T>* m, const AreSubexprNode* t, const Char* begin, const Char* end,
                    AreThen then, AreDfa<T>* d)
        : m_m(m), m_t(t), m_begin(begin), m_end(end), m_then(then), m_d(d), m_dead(t->left, m->nslots),
          m_most(t->max == kAreInfinity ? INT64_MAX : t->max) {}

    int From(const Char* from, int64_t depth) {
        AreMatcher<T>* m = m_m;
        if (!m->Spend(1)) return m->error;
        if (m->repeatLevels >= kAreRepeatSearchDepth) {
            auto place = [&](const Char* a, const Char* b) {
                return AreDissectAll(m, m_t->left, a, b, AreThen::Of([] { return int{ARE_OK}; }), true);
            };
            return AreDissectRepeat(m, m_t, from, m_end, place, m_then, depth);
        }
        std::string key;
        const int64_t placed = m_most == INT64_MAX && depth > m_t->min ? m_t->min : depth;
        const bool described = m_dead.Describe(from - m_begin, placed, m->slots, key);
        if (described && m_dead.Dead(key)) return ARE_NO_MATCH;
        int r = Search(from, depth);
        if (r == ARE_NO_MATCH && described) m_dead.Bury(key);
        return r;
    }

private:
    int Search(const Char* from, int64_t depth) {
        AreMatcher<T>* m = m_m;
        const bool shorter = (m_t->flags & ARE_NODE_PREFER_SHORT) != 0;
        if (from == m_end && depth >= m_t->min) {
            // Covered: one more, empty, repetition may end them (first, where more are preferred).
            const bool empty = depth < m_most && AreDfaMatchesExactly(m, m_d, m_end, m_end);
            if (m->error) return m->error;
            for (int k = 0; k < 2; k++) {
                int r = ARE_NO_MATCH;
                if ((k == 0) == shorter)
                    r = m_then();
                else if (empty)
                    r = AreDissectAll(m, m_t->left, m_end, m_end, m_then, true);
                if (r != ARE_NO_MATCH) return r;
            }
            return ARE_NO_MATCH;
        }
        if (depth >= m_most) return ARE_NO_MATCH;
        AreEndList<T> ends;
        if (!AreDfaEnds(m, m_d, from, m_end, ends)) return m->error ? m->error : int{ARE_ERR_NO_MEMORY};
        for (int64_t k = 0; k < ends.Size(); k++) {
            const Char* mid = ends[shorter ? k : ends.Size() - 1 - k];
            if (mid == from && depth >= m_t->min) continue;
            auto rest = [&] {
                m->repeatLevels++;
                const int r = From(mid, depth + 1);
                m->repeatLevels--;
                return r;
            };
            const int r = AreDissectAll(m, m_t->left, from, mid, AreThen::Of(rest), true);
            if (r != ARE_NO_MATCH) return r;
        }
        return ARE_NO_MATCH;
    }

    AreMatcher<T>* m_m;
    const AreSubexprNode* m_t;
    const Char* m_begin;
    const Char* m_end;
    AreThen m_then;
    AreDfa<T>* m_d;
    AreDeadOpenings m_dead;
    int64_t m_most;
};

// The second pass over a candidate the checked dissection rejected. That dissection gives a
// concatenation's left part one placement per split point, so a match that needs an inner group of
// the left part shorter or longer than its first placement (group 2 = "a" in /((\w+).+)\2/ on
// "abca") is missed. Here every placement of every part is tried, in the order of preference, each
// followed by the rest of the dissection (`then`), until one leads to a match.
// `repetition`: t is one repetition of a repeated part, which begins with the part's groups unset
// (AreUnsetPartGroups); they are given back with the placement when it fails.
template <class T>
int AreDissectAll(AreMatcher<T>* m, const AreSubexprNode* t, const typename T::Char* begin,
                  const typename T::Char* end, AreThen then, bool repetition) {
    using Char = typename T::Char;
    if (!m->Spend(1)) return m->error;
    if (repetition) {
        const int64_t mark = m->trail.Mark();
        if (!AreUnsetPartGroups(m, t)) return m->error;
        const int r = AreDissectAll(m, t, begin, end, then);
        if (r != ARE_OK) AreGiveBack(m, mark);
        return r;
    }
    if ((t->op == ARE_OP_CONCATENATION || t->op == ARE_OP_ALTERNATION) &&
        !(t->flags & (ARE_NODE_HAS_BACKREF | ARE_NODE_HAS_CAPTURE))) {
        // Nothing inside is verified or placed: its other placements would all lead to the same rest.
        AreDfa<T>* d = AreDfaCreate(m, &t->compactNfa);
        if (!d) return m->error;
        const bool whole = AreDfaMatchesExactly(m, d, begin, end);
        AreDfaFree(d);
        if (m->error) return m->error;
        return whole ? then() : int{ARE_NO_MATCH};
    }
    switch (t->op) {
    case ARE_OP_PLAIN:
        return then();
    case ARE_OP_BACK_REFERENCE: {
        const int64_t saved = m->retry[t->id];
        m->retry[t->id] = 0;
        int r = AreDissectBackref(m, t, begin, end);
        m->retry[t->id] = saved;
        return r == ARE_OK ? then() : r;
    }
    case ARE_OP_CAPTURE: {
        const int64_t mark = m->trail.Mark();
        if (!AreSetSlot(m, t->subno, AreMatch{begin - m->start, end - m->start})) return m->error;
        int r = AreDissectAll(m, t->left, begin, end, then);
        if (r != ARE_OK) AreGiveBack(m, mark);
        return r;
    }
    case ARE_OP_ALTERNATION:
        if (AreIsOptionalReference(t)) {
            if (begin == end) return then();
            int r = AreCopiesMatch(m, t->left, begin, end);
            if (r == ARE_OK) r = AreDissectAll(m, t->left, begin, end, then);
            return r;
        }
        for (; t; t = t->right) {
            AreDfa<T>* d = AreDfaCreate(m, &t->left->compactNfa);
            if (!d) return m->error;
            const bool whole = AreDfaMatchesExactly(m, d, begin, end);
            AreDfaFree(d);
            if (m->error) return m->error;
            if (!whole) continue;
            int r = AreDissectAll(m, t->left, begin, end, then);
            if (r != ARE_NO_MATCH) return r;
        }
        return ARE_NO_MATCH;
    case ARE_OP_CONCATENATION: {
        AreDfa<T>* left = AreDfaCreate(m, &t->left->compactNfa);
        if (!left) return m->error;
        AreEndList<T> ends;
        const bool scanned = AreLeftEnds(m, t->left, left, begin, end, ends);
        AreDfaFree(left);
        if (!scanned || m->error) return m->error ? m->error : ARE_ERR_NO_MEMORY;
        const bool forward = !(t->left->flags & ARE_NODE_PREFER_SHORT);
        const bool checkRight = !AreDissectionVerifies(t->right);
        AreDfa<T>* right = checkRight ? AreDfaCreate(m, &t->right->compactNfa) : nullptr;
        if (checkRight && !right) return m->error;
        int r = ARE_NO_MATCH;
        for (int64_t k = 0; k < ends.Size() && r == ARE_NO_MATCH; k++) {
            const Char* mid = ends[forward ? ends.Size() - 1 - k : k];
            if (right && !AreDfaMatchesExactly(m, right, mid, end)) {
                if (m->error) r = m->error;
                continue;
            }
            auto rest = [&] { return AreDissectAll(m, t->right, mid, end, then); };
            r = AreDissectAll(m, t->left, begin, mid, AreThen::Of(rest));
        }
        AreDfaFree(right);
        return r;
    }
    case ARE_OP_REPEAT: {
        if (t->left->flags & ARE_NODE_HAS_CAPTURE) {
            AreDfa<T>* d = AreDfaCreate(m, &t->left->compactNfa);
            if (!d) return m->error;
            AreRepeatSearch<T> search(m, t, begin, end, then, d);
            const int r = search.From(begin, 0);
            AreDfaFree(d);
            return m->error ? m->error : r;
        }
        // Without groups inside, every placement of a repetition leaves the rest the same.
        auto place = [&](const Char* from, const Char* to) {
            return AreDissectAll(m, t->left, from, to, AreThen::Of([] { return int{ARE_OK}; }));
        };
        return AreDissectRepeat(m, t, begin, end, place, then);
    }
    default:
        return ARE_ERR_INTERNAL;
    }
}

// What follows a part whose end is open: the rest of the search, given where the part ended.
template <class T> struct AreThenAt {
    int (*call)(const void* self, const typename T::Char* end) = nullptr;
    const void* self = nullptr;
    int operator()(const typename T::Char* end) const { return call(self, end); }
    template <class F> static AreThenAt Of(const F& f) {
        return AreThenAt{
            [](const void* p, const typename T::Char* e) { return (*static_cast<const F*>(p))(e); }, &f};
    }
};

// Every end at which t can be dissected from begin, each handed to `then` (with the groups placed
// as that dissection places them) until `then` gives something other than ARE_NO_MATCH. The
// candidate search uses it to go straight to the first end at a beginning that can be verified at
// all, instead of verifying every end its automaton accepts one by one.
template <class T>
int AreReachAll(AreMatcher<T>* m, const AreSubexprNode* t, const typename T::Char* begin, AreThenAt<T> then) {
    using Char = typename T::Char;
    if (!m->Spend(1)) return m->error;
    auto each = [&](const AreSubexprNode* part, auto&& visit) {
        AreDfa<T>* d = AreDfaCreate(m, &part->compactNfa);
        if (!d) return m->error;
        AreEndList<T> ends;
        const bool scanned = AreLeftEnds(m, part, d, begin, m->stop, ends);
        AreDfaFree(d);
        if (!scanned || m->error) return m->error ? m->error : int{ARE_ERR_NO_MEMORY};
        int r = ARE_NO_MATCH;
        for (int64_t k = 0; k < ends.Size() && r == ARE_NO_MATCH; k++)
            r = visit(ends[k]);
        return r;
    };
    switch (t->op) {
    case ARE_OP_PLAIN:
    case ARE_OP_BACK_REFERENCE:
        return each(t, [&](const Char* x) { return then(x); });
    case ARE_OP_CAPTURE: {
        auto placed = [&](const Char* x) {
            const int64_t mark = m->trail.Mark();
            if (!AreSetSlot(m, t->subno, AreMatch{begin - m->start, x - m->start})) return m->error;
            int r = then(x);
            if (r != ARE_OK) AreGiveBack(m, mark);
            return r;
        };
        return AreReachAll(m, t->left, begin, AreThenAt<T>::Of(placed));
    }
    case ARE_OP_ALTERNATION:
        for (; t; t = t->right) {
            int r = AreReachAll(m, t->left, begin, then);
            if (r != ARE_NO_MATCH) return r;
        }
        return ARE_NO_MATCH;
    case ARE_OP_REPEAT:
        return each(t, [&](const Char* x) {
            auto rest = [&] { return then(x); };
            return AreDissectAll(m, t, begin, x, AreThen::Of(rest));
        });
    case ARE_OP_CONCATENATION:
        return each(t->left, [&](const Char* mid) {
            auto rest = [&] { return AreReachAll(m, t->right, mid, then); };
            return AreDissectAll(m, t->left, begin, mid, AreThen::Of(rest));
        });
    default:
        return ARE_ERR_INTERNAL;
    }
}

} // namespace Zorv::detail::regex
