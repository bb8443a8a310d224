// Beginnings without a match, for a search with back references whose pattern begins with a group
// followed by a part of a fixed length (AreLeadShape, such as /(a*)b\1/). The search verifies the
// candidates of each beginning in turn, and on a long run of characters that the group takes, each
// beginning costs the run: its automaton accepts up to the run's end, its group can end anywhere
// in the run, and every split point is tried before the copies fail. Here the places where the
// part after the group matches are found once, the group's automaton is read backwards from each
// to every beginning from which it reaches that place, and the parts after the group are checked
// for that beginning and place by comparing copies: a beginning where no place passes cannot hold
// a match and is passed over. The group cannot take a newline, so a line is done at a time, and
// only once the search has spent on the line what doing it costs, which keeps the cost of a line
// within twice what the search alone spends on it.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "regex/are_dfa.h"
#include "regex/are_literal.h"
#include "regex/are_reverse.h"

namespace Zorv::detail::regex {

template <class T> class AreLeadFilter {
public:
    using Char = typename T::Char;

    explicit AreLeadFilter(AreMatcher<T>* m) : m_m(m), m_shape(m->prog->leadShape) {
        if (!m_shape.group || (m->prog->flags & ARE_WANT_DETAILS)) return;
        const AreColor nl = m->prog->cmap.ColorOf(T::TextIndex(Char('\n')));
        m_usable = AreAvoidsColor(&m_shape.group->compactNfa, nl);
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
                if (!Classify(b)) return b;
            }
            while (b <= m_to && !m_alive[static_cast<size_t>(b - m_from)])
                b++;
            if (b <= m_to) return b;
        }
        return b;
    }

private:
    // Classifies the beginnings from b to the end of its line, once the search has spent on its own
    // since the last classification what this one costs; false when it has not (or cannot).
    bool Classify(const Char* b) {
        AreMatcher<T>* m = m_m;
        if (b > m_lineEnd || b < m_from) m_lineEnd = std::find(b, m->stop, Char('\n'));
        const int64_t span = (m_lineEnd - b) + 1;
        if (m->work - m_spentFrom < kAreLeadCostPerChar * span && !m_shape.atOnce) return false;
        if (!Begin()) return false;
        m_from = b;
        m_to = m_lineEnd;
        m_alive.assign(static_cast<size_t>(span), 0);
        // Beyond this, the line is too thick with places the group reaches: the search goes on alone.
        int64_t allowance = kAreLeadCostPerChar * span;
        const AreCompactNfa& c = m_shape.group->compactNfa;
        const int64_t first = m_shape.part[0].length;
        for (const Char* v = b; v <= m_to && m->stop - v >= first; v++) {
            if (!AreDfaMatchesExactly(m, m_dfas[0], v, v + first)) {
                if (m->error) return Stop();
                continue;
            }
            int32_t set =
                m_back->Final(v == m->stop ? c.eos[(m->eflags & ARE_NOT_EOL) ? 0 : 1] : m->ColorAt(v));
            for (const Char* x = v;; x--) {
                const AreColor left =
                    x == m->start ? c.bos[(m->eflags & ARE_NOT_BOL) ? 0 : 1] : m->ColorAt(x - 1);
                if (m_back->Accepts(set, left) && !m_alive[static_cast<size_t>(x - b)] && Rest(x, v))
                    m_alive[static_cast<size_t>(x - b)] = 1;
                if (m->error) return Stop();
                if (x == b || --allowance < 0) break;
                set = m_back->Step(set, left);
                if (set == AreSetDfa::kDead) break;
            }
            if (allowance < 0) return Stop();
        }
        m->work += kAreLeadCostPerChar * span - allowance;
        m_spentFrom = m->work;
        return !m->error || Stop();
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
            for (int64_t i = 0; i < t->min; i++, p += len) {
                if (m->stop - p < len) return false;
                m->work += 1 + len / 32;
                if (m->prog->compare(x, p, static_cast<size_t>(len)) != 0) return false;
            }
        }
        return true;
    }

    // Work units a classification may cost per character of its line.
    static constexpr int64_t kAreLeadCostPerChar = 64;

    AreMatcher<T>* m_m;
    const AreLeadShape& m_shape;
    bool m_usable = false;
    int64_t m_spentFrom = 0;
    const Char* m_lineEnd = nullptr;
    const Char* m_from = nullptr; // the beginnings classified: [m_from, m_to]
    const Char* m_to = nullptr;
    std::vector<uint8_t> m_alive;
    std::vector<AreDfa<T>*> m_dfas; // per part kept, over a plain one's automaton
    std::unique_ptr<AreSetDfa> m_back;
};

} // namespace Zorv::detail::regex
