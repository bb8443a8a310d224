// Dissection of a repetition whose part holds a back reference: the range is split into between
// min and max repetitions, each placed and checked on its own, since each repetition's back
// reference must hold against the text (a plain stretch of copies would accept any text the copied
// group's automaton allows). The split points are searched depth first with an explicit stack, so
// a range of many repetitions costs no call depth.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include "regex/are_dfa.h"

namespace Zorv::detail::regex {

// The openings of a repetition known to lead nowhere. An opening is where the next repetition would
// begin, how many are placed (as far as the bounds tell such counts apart) and the text of the
// part's groups: every placement from there and whatever follows the repetition depend on nothing
// else, so an opening met again fails at once instead of being searched again. Without it a part
// that can split a range many ways searches the rest once per way of reaching it. Only a saving:
// without memory for it, the search goes on without.
class AreDeadOpenings {
public:
    static void GroupsBelow(const AreSubexprNode* t, std::vector<int32_t>& out) {
        for (; t; t = t->right) {
            if (t->op == ARE_OP_CAPTURE) out.push_back(t->subno);
            if (t->left) GroupsBelow(t->left, out);
        }
    }
    AreDeadOpenings(const AreSubexprNode* part, uint64_t nslots) {
        try {
            GroupsBelow(part, m_groups);
            std::erase_if(m_groups, [&](int32_t g) { return static_cast<uint64_t>(g) >= nslots; });
            m_on = true;
        } catch (const std::bad_alloc&) {
            m_on = false;
        }
    }
    // The opening's key into `key`; false when there is no memory for it.
    bool Describe(int64_t at, int64_t placed, const AreMatch* slots, std::string& key) {
        if (!m_on) return false;
        try {
            key.clear();
            auto put = [&](int64_t v) { key.append(reinterpret_cast<const char*>(&v), sizeof v); };
            put(at);
            put(placed);
            for (int32_t g : m_groups) {
                put(slots[g].start);
                put(slots[g].end);
            }
            return true;
        } catch (const std::bad_alloc&) {
            m_on = false;
            return false;
        }
    }
    bool Dead(const std::string& key) const { return m_on && m_dead.count(key) != 0; }
    void Bury(const std::string& key) {
        if (!m_on) return;
        try {
            m_dead.insert(key);
        } catch (const std::bad_alloc&) {
            m_on = false;
        }
    }

private:
    std::vector<int32_t> m_groups;
    std::unordered_set<std::string> m_dead;
    bool m_on = false;
};

// `place(from, to)` dissects one repetition (t's child) over [from, to) and gives ARE_OK,
// ARE_NO_MATCH or an error, and leaves the groups as it found them when it fails; `then()` is what
// follows the whole repetition once it is placed. Each repetition takes the longest share first (the
// shortest, when the node prefers it); an empty repetition is tried only while the minimum is not
// reached, or as the last one. `place` begins each repetition with the part's groups unset, so a group
// that takes no part in the last one is left unset; a placement given back (another share, a repetition
// less, the whole repetition failing) gives its groups back too. `done`
// repetitions are placed before `begin` already (they count against the bounds).
template <class T, class Place, class Then>
int AreDissectRepeat(AreMatcher<T>* m, const AreSubexprNode* t, const typename T::Char* begin,
                     const typename T::Char* end, const Place& place, const Then& then, int64_t done = 0) {
    using Char = typename T::Char;
    struct Level {
        const Char* from;
        const Char* mid;
        int64_t mark; // the trail before the level's repetition was placed
    };
    AreDfa<T>* d = AreDfaCreate(m, &t->left->compactNfa);
    if (!d) return m->error;
    const bool shorter = (t->flags & ARE_NODE_PREFER_SHORT) != 0;
    const int64_t most = t->max == kAreInfinity ? INT64_MAX : t->max - done;
    const int64_t least = t->min > done ? t->min - done : 0;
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

    AreDeadOpenings dead(t->left, m->nslots);
    std::vector<std::string> keys; // per level, the opening's key ("" when not known)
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
            bool known = false;
            try {
                if (keys.size() <= static_cast<size_t>(depth)) keys.resize(static_cast<size_t>(depth) + 1);
                std::string& key = keys[static_cast<size_t>(depth)];
                const int64_t placed = most == INT64_MAX && depth > least ? least : depth;
                if (!dead.Describe(from - begin, placed, m->slots, key)) key.clear();
                known = !key.empty() && dead.Dead(key);
            } catch (const std::bad_alloc&) {
                keys.clear();
            }
            if (known) {
                mid = nullptr;
            } else if (from == end && depth >= least) {
                // The repetitions cover the range. One more, empty, may still end them, as a part
                // that can match the empty string ends its repetitions where it prefers more of them
                // (its groups then hold the empty string); otherwise, or failing that, none.
                const bool empty = depth < most && AreDfaMatchesExactly(m, d, end, end);
                if (m->error) break;
                for (int k = 0; k < 2; k++) {
                    r = ARE_NO_MATCH;
                    if ((k == 0) == shorter) {
                        r = then();
                    } else if (empty) {
                        r = place(end, end);
                        if (r == ARE_OK) r = then();
                        if (r != ARE_OK) m->trail.Undo(m->slots, mark);
                    }
                    if (r != ARE_NO_MATCH) break;
                }
                if (r != ARE_NO_MATCH) break;
                mid = nullptr;
            } else {
                mid = depth < most ? first(from) : nullptr;
            }
        }
        // The candidates for the repetition that begins at `from`, in the order of preference.
        while (mid && !m->error) {
            if (!m->Spend(1)) break;
            if (mid != from || depth < least) {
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
        if (static_cast<size_t>(depth) < keys.size() && !keys[static_cast<size_t>(depth)].empty())
            dead.Bury(keys[static_cast<size_t>(depth)]);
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
