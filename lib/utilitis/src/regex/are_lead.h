// Beginnings without a match, for a search with back references whose pattern begins with a group
// followed by a part of a fixed length (AreLeadShape, such as /(a*)b\1/). The search verifies the
// candidates of each beginning in turn, and on a long run of characters that the group takes, each
// beginning costs the run: its automaton accepts up to the run's end, its group can end anywhere
// in the run, and every split point is tried before the copies fail. Here the places where the
// part after the group matches are found once, the group's automaton is read backwards from each
// to every beginning from which it reaches that place, and the parts after the group are checked
// for that beginning and place by comparing copies: a beginning where no place passes cannot hold
// a match and is passed over (the search proper then runs from the first one that may). The group
// takes no newline (the shape says so), so a line is done at a time, and only once the search has
// spent on the line what doing it costs, which keeps the cost of a line within twice what the
// search alone spends on it.
#pragma once

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "regex/are_dissect.h"
#include "regex/are_reverse.h"

namespace Zorv::detail::regex {

template <class T> class AreLeadFilter {
public:
    using Char = typename T::Char;

    explicit AreLeadFilter(AreMatcher<T>* m) : m_m(m), m_shape(m->prog->leadShape) {
        m_usable = m_shape.group && !(m->prog->flags & ARE_WANT_DETAILS);
        m_spentFrom = m->work;
    }
    ~AreLeadFilter() {
        for (AreDfa<T>* d : m_dfas)
            AreDfaFree(d);
    }
    AreLeadFilter(const AreLeadFilter&) = delete;
    AreLeadFilter& operator=(const AreLeadFilter&) = delete;

    // The first beginning at or after b that may hold a match: b itself while the filter is not in
    // use (yet), else past `last` when none up to it may.
    const Char* Next(const Char* b, const Char* last) {
        while (m_usable && b <= last) {
            if (b < m_from || b > m_to) {
                // (Not even a line of one character is paid for yet.)
                if (m_m->work - m_spentFrom < kAreLeadCostPerChar && !m_shape.atOnce) return b;
                // Without memory for the automaton or the beginnings, the search goes on alone.
                bool classified = false;
                try {
                    classified = Classify(b);
                } catch (const std::bad_alloc&) {
                    Stop();
                }
                if (!classified) return b;
            }
            if (m_best) return b < m_best ? m_best : b;
            b = m_to + 1;
        }
        return b;
    }

private:
    // Finds the first beginning from b to the end of its line that may hold a match (m_best, null
    // when none may), once the search has spent on its own since the last classification what this
    // one costs; false when it has not (or cannot). The beginnings classified are [m_from, m_to].
    bool Classify(const Char* b) {
        AreMatcher<T>* m = m_m;
        const int64_t spent = m->work - m_spentFrom;
        if (b > m_lineEnd) {
            // The line's end is looked for only as far as what the search has spent pays for
            // (a dense search on a long line spends little on each call).
            const int64_t paid = spent / kAreLeadCostPerChar;
            const Char* reach = m_shape.atOnce || m->stop - b <= paid ? m->stop : b + paid;
            const Char* from = std::max(b, m_plainTo);
            const Char* nl = from < reach ? std::find(from, reach, Char('\n')) : reach;
            if (nl == reach && reach != m->stop) {
                m_plainTo = reach;
                return false;
            }
            m_lineEnd = nl;
        }
        const int64_t span = (m_lineEnd - b) + 1;
        if (spent < kAreLeadCostPerChar * span && !m_shape.atOnce) return false;
        if (!Begin()) return false;
        // Beyond this, the line is too thick with places the group reaches (or with long copies):
        // the search goes on alone.
        m_allowance = kAreLeadCostPerChar * span;
        const AreCompactNfa& c = m_shape.group->compactNfa;
        const int64_t first = m_shape.part[0].length;
        const Char* best = nullptr;
        for (const Char* v = b; v <= m_lineEnd && m->stop - v >= first; v++) {
            if (!AreDfaMatchesExactly(m, m_dfas[0], v, v + first)) {
                if (m->error) return Stop();
                continue;
            }
            // The beginnings before the best one so far from which the group reaches v, read back
            // from v; then checked from the first on, so that a long run of them costs the copies of
            // the first that passes, not of every one.
            m_starts.clear();
            int32_t set =
                m_back->Final(v == m->stop ? c.eos[(m->eflags & ARE_NOT_EOL) ? 0 : 1] : m->ColorAt(v));
            for (const Char* x = v;; x--) {
                const AreColor left = x == m->start ? m->BeginColor(c) : m->ColorAt(x - 1);
                if ((!best || x < best) && m_back->Accepts(set, left)) {
                    if (m_starts.size() == kAreLeadStarts) return Stop();
                    m_starts.push_back(x);
                }
                if (x == b || --m_allowance < 0) break;
                set = m_back->Step(set, left);
                if (set == AreSetDfa::kDead) break;
            }
            for (size_t i = m_starts.size(); i-- > 0 && m_allowance >= 0;)
                if (Rest(m_starts[i], v)) {
                    best = m_starts[i];
                    break;
                }
            if (m->error || m_allowance < 0) return Stop();
        }
        m_from = b;
        m_to = best ? best : m_lineEnd;
        m_best = best;
        m->work += kAreLeadCostPerChar * span - m_allowance;
        m_spentFrom = m->work;
        return true;
    }

    // The automata, made at the first classification.
    bool Begin() {
        if (m_back) return true;
        AreMatcher<T>* m = m_m;
        for (int32_t k = 0; k < m_shape.count; k++) {
            const AreSubexprNode* t = m_shape.part[k].node;
            m_dfas.push_back(t->op == ARE_OP_PLAIN ? AreDfaCreate(m, &t->compactNfa) : nullptr);
            if (t->op == ARE_OP_PLAIN && !m_dfas.back()) return Stop();
        }
        m_back = std::make_unique<AreSetDfa>(m_shape.group->compactNfa, true);
        return true;
    }

    bool Stop() {
        m_usable = false;
        return false;
    }

    // Whether the parts after the group that the shape keeps match from v, the group being [x, v).
    bool Rest(const Char* x, const Char* v) {
        AreMatcher<T>* m = m_m;
        const int64_t len = v - x;
        const Char* p = v + m_shape.part[0].length; // the first part matches at v
        for (int32_t k = 1; k < m_shape.count; k++) {
            const AreSubexprNode* t = m_shape.part[k].node;
            if (t->op == ARE_OP_PLAIN) {
                const int64_t n = m_shape.part[k].length;
                if (m->stop - p < n || !AreDfaMatchesExactly(m, m_dfas[static_cast<size_t>(k)], p, p + n))
                    return false;
                p += n;
                continue;
            }
            if (len == 0) continue; // copies of an empty group take nothing
            if ((m->stop - p) / len < t->min) return false;
            for (int64_t i = 0; i < t->min; i++, p += len) {
                m_allowance -= AreCompareUnits(m, len);
                if (m->prog->compare(x, p, static_cast<size_t>(len)) != 0) return false;
            }
        }
        return true;
    }

    // Work units a classification may cost per character of its line, and the beginnings it holds
    // at once for one place.
    static constexpr int64_t kAreLeadCostPerChar = 64;
    static constexpr size_t kAreLeadStarts = size_t{1} << 20;

    AreMatcher<T>* m_m;
    const AreLeadShape& m_shape;
    bool m_usable = false;
    int64_t m_allowance = 0; // what the classification in progress may still spend
    int64_t m_spentFrom = 0;
    const Char* m_lineEnd = nullptr; // the end of the line being classified
    const Char* m_plainTo = nullptr; // the line goes on at least to here (no newline before it)
    const Char* m_from = nullptr;    // the beginnings classified: none before m_best holds a match
    const Char* m_to = nullptr;
    const Char* m_best = nullptr; // the first beginning of [m_from, m_to] that may hold a match
    std::vector<const Char*> m_starts;
    std::vector<AreDfa<T>*> m_dfas; // per part kept, over a plain one's automaton
    std::unique_ptr<AreSetDfa> m_back;
};

} // namespace Zorv::detail::regex
