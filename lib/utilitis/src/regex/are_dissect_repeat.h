// Dissection of a repetition whose part holds a back reference: the range is split into between
// min and max repetitions, each placed and checked on its own, since each repetition's back
// reference must hold against the text (a plain stretch of copies would accept any text the copied
// group's automaton allows). The split points are searched depth first with an explicit stack, so
// a range of many repetitions costs no call depth.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "regex/are_dfa.h"

namespace Zorv::detail::regex {

// `place(from, to)` dissects one repetition (t's child) over [from, to) and gives ARE_OK,
// ARE_NO_MATCH or an error, and leaves the groups as it found them when it fails; `then()` is what
// follows the whole repetition once it is placed. Each repetition takes the longest share first (the
// shortest, when the node prefers it); an empty repetition is tried only while the minimum is not
// reached. A repetition is placed over the groups the earlier ones left: a group that takes no part
// in it keeps its text from the last repetition it took part in, and a placement given back (another
// share, a repetition less, the whole repetition failing) gives its groups back too.
template <class T, class Place, class Then>
int AreDissectRepeat(AreMatcher<T>* m, const AreSubexprNode* t, const typename T::Char* begin,
                     const typename T::Char* end, const Place& place, const Then& then) {
    using Char = typename T::Char;
    struct Level {
        const Char* from;
        const Char* mid;
        int64_t mark; // the trail before the level's repetition was placed
    };
    AreDfa<T>* d = AreDfaCreate(m, &t->left->compactNfa);
    if (!d) return m->error;
    const bool shorter = (t->flags & ARE_NODE_PREFER_SHORT) != 0;
    const int64_t most = t->max == kAreInfinity ? INT64_MAX : t->max;
    auto first = [&](const Char* from) {
        return shorter ? AreDfaShortest(m, d, from, from, end, static_cast<const Char**>(nullptr),
                                        static_cast<int*>(nullptr))
                       : AreDfaLongest(m, d, from, end, static_cast<int*>(nullptr));
    };
    auto next = [&](const Char* from, const Char* mid) -> const Char* {
        if (shorter)
            return mid == end ? nullptr
                              : AreDfaShortest(m, d, from, mid + 1, end, static_cast<const Char**>(nullptr),
                                               static_cast<int*>(nullptr));
        return mid == from ? nullptr : AreDfaLongest(m, d, from, mid - 1, static_cast<int*>(nullptr));
    };

    Level* levels = nullptr;
    int64_t depth = 0;
    int64_t cap = 0;
    const Char* from = begin;
    const Char* mid = nullptr;
    const int64_t entry = m->trail.Mark();
    int64_t mark = entry;
    bool opening = true;
    int r = ARE_NO_MATCH;
    for (;;) {
        if (opening) {
            opening = false;
            mark = m->trail.Mark();
            if (from == end && depth >= t->min) {
                r = then();
                if (r != ARE_NO_MATCH) break;
                mid = nullptr;
            } else {
                mid = depth < most ? first(from) : nullptr;
            }
        }
        // The candidates for the repetition that begins at `from`, in the order of preference.
        while (mid && !m->error) {
            if (!m->Spend(1)) break;
            if (mid != from || depth < t->min) {
                m->trail.Undo(m->slots, mark);
                r = place(from, mid);
                if (r == ARE_OK) break;
                if (r != ARE_NO_MATCH) break;
            }
            mid = next(from, mid);
        }
        if (m->error || (r != ARE_OK && r != ARE_NO_MATCH)) break;
        if (mid) {
            if (depth == cap) {
                const int64_t grown = cap ? cap * 2 : 16;
                auto* more =
                    static_cast<Level*>(std::realloc(levels, static_cast<size_t>(grown) * sizeof(Level)));
                if (!more) {
                    m->Fail(ARE_ERR_NO_MEMORY);
                    break;
                }
                levels = more;
                cap = grown;
            }
            levels[depth++] = Level{from, mid, mark};
            from = mid;
            opening = true;
            continue;
        }
        // No placement from here: move the previous repetition to its next end.
        r = ARE_NO_MATCH;
        if (depth == 0) break;
        depth--;
        from = levels[depth].from;
        mark = levels[depth].mark;
        mid = next(from, levels[depth].mid);
    }
    if (r != ARE_OK) m->trail.Undo(m->slots, entry);
    std::free(levels);
    AreDfaFree(d);
    return m->error ? m->error : r;
}

} // namespace Zorv::detail::regex
