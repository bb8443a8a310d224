// The depth-first check of a beginning, for a search with back references: the tree's steps
// (are_track_program.h) are walked from the beginning, each group placed and each reference
// compared with the group's text as the walk goes, every way tried in turn, and every end the walk
// reaches noted; the best is the match's end at that beginning. The search of the candidates that
// the pattern's automaton accepts (are_exec.h) costs the automaton's reach at every beginning,
// which for a reference that stands in for any text (a group's copies read as the group's
// automaton) is the rest of the line; this costs what the walk meets.
// Groups follow the dissection's rules: a group is unset from where it opens until it closes, each
// repetition begins with its groups unset, a reference to an unset group takes no copy (and so
// matches only where its count allows none), and a reference to an empty group matches only the
// empty string.
// A state the walk has been in before (the step, the position and what the rest of the walk may
// read: the texts of the groups a later reference may compare before they are placed again, the
// counts of the repetitions around the step) leads to the ends it led to then, so it is not walked
// again; over the beginnings of one call, which all failed before, it leads to none. This keeps the
// walk linear in the text where references look back no further than their own repetition.
#pragma once

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "regex/are_dissect.h"
#include "regex/are_track_program.h"

namespace Zorv::detail::regex {

template <class T> class AreTracker {
public:
    using Char = typename T::Char;
    using Step = AreTrackStep;

    explicit AreTracker(AreMatcher<T>* m) : m_m(m), m_p(m->prog->track), m_firstWork(m->work) {
        m_usable = m_p && m->prog->useTrack && !(m->prog->flags & ARE_WANT_DETAILS);
    }
    ~AreTracker() {
        for (AreDfa<T>* d : m_dfas)
            AreDfaFree(d);
    }
    AreTracker(const AreTracker&) = delete;
    AreTracker& operator=(const AreTracker&) = delete;

    bool Usable() const { return m_usable; }

    // The end of the match at begin (the longest, or the shortest with `shorter`) into *end, null
    // when there is none: ARE_OK. kAreGaveUp when the walk cost more than the search of the candidates
    // is allowed for the beginning, or found no memory; the check is then not used again in this call.
    // Another result is an error of the call.
    int Best(const Char* begin, bool shorter, const Char** end) {
        AreMatcher<T>* m = m_m;
        *end = nullptr;
        // A beginning walked before without a match (the search may come back to the last one).
        if (begin <= m_failedTo) return ARE_OK;
        // The walks scan a plain part from every place they reach it, where the search of the
        // candidates shares its scans between beginnings: past a share of the call's budget, the
        // rest of the call is left to that search.
        if (m->work - m_firstWork > kAreTrackShare) {
            m_usable = false;
            return kAreGaveUp;
        }
        int r = ARE_OK;
        try {
            Prepare(begin);
            m->softLimit = m->work + kAreMatchWorkPerChar * (m->stop - begin) + kAreTrackSlack;
            r = Walk(begin, shorter, end);
            m->softLimit = -1;
        } catch (const std::bad_alloc&) {
            m->softLimit = -1;
            r = kAreGaveUp;
        }
        if (m->error == kAreGaveUp) {
            m->error = 0;
            r = kAreGaveUp;
        }
        if (r == kAreGaveUp) {
            m_usable = false;
            return r;
        }
        if (m->error) return m->error;
        // The states seen led to this match: a later beginning may need them.
        if (r == ARE_OK && *end) ForgetAll();
        if (r == ARE_OK && !*end) m_failedTo = begin;
        return r;
    }

private:
    // What the walk comes back to when a way fails: another step at a position, or the next of the
    // ends of a plain part or a reference (m_ends[next, hi), from base on this choice's own).
    struct Choice {
        bool ends = false;
        int32_t pc = 0;
        const Char* pos = nullptr;
        size_t trail = 0;
        size_t base = 0;
        size_t next = 0;
        size_t hi = 0;
    };
    struct Undo {
        int64_t* at;
        int64_t was;
    };

    void Prepare(const Char* begin) {
        const auto groups = static_cast<size_t>(m_p->groups) + 1;
        const size_t repeats = m_p->repeats.size();
        if (m_dfas.empty()) {
            m_dfas.assign(m_p->steps.size(), nullptr);
            m_tally.assign(m_p->steps.size(), Tally{});
            m_start.resize(groups);
            m_end.resize(groups);
            m_open.resize(groups);
            m_count.resize(repeats);
            m_iter.resize(repeats);
        }
        std::fill(m_start.begin(), m_start.end(), -1);
        std::fill(m_end.begin(), m_end.end(), -1);
        std::fill(m_open.begin(), m_open.end(), -1);
        std::fill(m_count.begin(), m_count.end(), 0);
        std::fill(m_iter.begin(), m_iter.end(), -1);
        m_trail.clear();
        m_choices.clear();
        m_ends.clear();
        // Entries before the beginning can no longer be met.
        if (m_memoUsed > m_pruneAt) {
            Prune(begin - m_m->start);
            m_pruneAt = std::max(kAreTrackMemoEntries, 2 * m_memoUsed);
        }
    }

    void Set(int64_t* at, int64_t v) {
        if (*at == v) return;
        m_trail.push_back(Undo{at, *at});
        *at = v;
    }
    void UndoTo(size_t mark) {
        while (m_trail.size() > mark) {
            *m_trail.back().at = m_trail.back().was;
            m_trail.pop_back();
        }
    }

    AreDfa<T>* DfaOf(int32_t pc) {
        const auto own = static_cast<size_t>(m_p->steps[static_cast<size_t>(pc)].dfa);
        AreDfa<T>*& d = m_dfas[own];
        if (!d) d = AreDfaCreate(m_m, &m_p->steps[own].node->compactNfa);
        return d;
    }

    // Appends every end of step pc's part from pos to m_ends (ascending); false on an error.
    bool Ends(int32_t pc, const Char* pos) {
        AreMatcher<T>* m = m_m;
        const Step& s = m_p->steps[static_cast<size_t>(pc)];
        AreDfa<T>* d = DfaOf(pc);
        if (!d) return false;
        AreEndList<T> list;
        if (s.kind == Step::kPlain) {
            if (!AreDfaEnds(m, d, pos, m->stop, list)) return false;
        } else {
            const AreSubexprNode* t = s.node;
            const int32_t g = t->subno;
            if (m_start[static_cast<size_t>(g)] < 0) {
                // No copy of a group that has taken no part, where the count allows none.
                if (t->min == 0 && (!AreCopiesNeedScan(m, t) || AreDfaMatchesExactly(m, d, pos, pos)))
                    m_ends.push_back(pos);
                return !m->error;
            }
            const AreMatch saved = m->slots[g];
            m->slots[g] = AreMatch{m_start[static_cast<size_t>(g)], m_end[static_cast<size_t>(g)]};
            const bool ok = AreLeftEnds(m, t, d, pos, m->stop, list);
            m->slots[g] = saved;
            if (!ok) return false;
        }
        for (int64_t i = 0; i < list.Size(); i++)
            m_ends.push_back(list[i]);
        return !m->error;
    }

    int Walk(const Char* begin, bool shorter, const Char** end) {
        AreMatcher<T>* m = m_m;
        const std::vector<Step>& steps = m_p->steps;
        int32_t pc = 0;
        const Char* pos = begin;
        const Char* best = nullptr;
        int64_t walked = 0;
        for (;;) {
            if (!m->Spend(1)) return m->error;
            const Step& s = steps[static_cast<size_t>(pc)];
            bool fail = false;
            // A short walk is not worth noting its states.
            if (s.keyFrom >= 0 && ++walked > kAreTrackNoteAfter && m_tally[static_cast<size_t>(pc)].noting &&
                Seen(pc, pos)) {
                fail = true;
            } else {
                switch (s.kind) {
                case Step::kPlain:
                case Step::kRef: {
                    const size_t base = m_ends.size();
                    if (!Ends(pc, pos)) return m->error ? m->error : int{kAreGaveUp};
                    const size_t hi = m_ends.size();
                    if (hi == base) {
                        fail = true;
                        break;
                    }
                    // The ends in the order that reaches the best end soonest.
                    if (!shorter) std::reverse(m_ends.begin() + static_cast<ptrdiff_t>(base), m_ends.end());
                    pos = m_ends[base];
                    if (hi - base > 1)
                        m_choices.push_back(
                            Choice{true, pc + 1, nullptr, m_trail.size(), base, base + 1, hi});
                    else
                        m_ends.resize(base);
                    pc++;
                    break;
                }
                case Step::kOpen: {
                    const auto g = static_cast<size_t>(s.arg);
                    Set(&m_start[g], -1);
                    Set(&m_end[g], -1);
                    Set(&m_open[g], pos - m->start);
                    pc++;
                    break;
                }
                case Step::kClose: {
                    const auto g = static_cast<size_t>(s.arg);
                    Set(&m_start[g], m_open[g]);
                    Set(&m_end[g], pos - m->start);
                    pc++;
                    break;
                }
                case Step::kSplit:
                    m_choices.push_back(Choice{false, s.secondFirst ? pc + 1 : s.to, pos, m_trail.size()});
                    pc = s.secondFirst ? s.to : pc + 1;
                    break;
                case Step::kJump:
                    pc = s.to;
                    break;
                case Step::kEnter:
                    Set(&m_count[static_cast<size_t>(s.arg)], 0);
                    pc++;
                    break;
                case Step::kHead: {
                    const AreTrackRepeat& rp = m_p->repeats[static_cast<size_t>(s.arg)];
                    const int64_t count = m_count[static_cast<size_t>(s.arg)];
                    int32_t first = rp.max == kAreInfinity || count < rp.max ? pc + 1 : -1;
                    int32_t second = count >= rp.min ? s.to : -1;
                    if (s.secondFirst) std::swap(first, second);
                    if (first < 0) std::swap(first, second);
                    if (first < 0) {
                        fail = true;
                        break;
                    }
                    if (second >= 0) m_choices.push_back(Choice{false, second, pos, m_trail.size()});
                    pc = first;
                    break;
                }
                case Step::kReset: {
                    for (int32_t g : m_p->repeats[static_cast<size_t>(s.arg)].groups) {
                        Set(&m_start[static_cast<size_t>(g)], -1);
                        Set(&m_end[static_cast<size_t>(g)], -1);
                        Set(&m_open[static_cast<size_t>(g)], -1);
                    }
                    Set(&m_iter[static_cast<size_t>(s.arg)], pos - m->start);
                    pc++;
                    break;
                }
                case Step::kTail: {
                    const AreTrackRepeat& rp = m_p->repeats[static_cast<size_t>(s.arg)];
                    int64_t* count = &m_count[static_cast<size_t>(s.arg)];
                    const bool empty = m_iter[static_cast<size_t>(s.arg)] == pos - m->start;
                    Set(count, *count + 1);
                    // An empty repetition only makes up the minimum, or is the last one.
                    pc = empty && *count >= rp.min ? steps[static_cast<size_t>(s.to)].to : s.to;
                    break;
                }
                case Step::kMatch:
                    if (!best || (shorter ? pos < best : pos > best)) best = pos;
                    if (pos == (shorter ? begin : m->stop)) {
                        *end = best;
                        return ARE_OK;
                    }
                    fail = true;
                    break;
                }
            }
            if (!fail) continue;
            // Back to the last choice left.
            for (;;) {
                if (m_choices.empty()) {
                    *end = best;
                    return ARE_OK;
                }
                Choice& c = m_choices.back();
                UndoTo(c.trail);
                pc = c.pc;
                if (!c.ends) {
                    pos = c.pos;
                    m_choices.pop_back();
                    break;
                }
                pos = m_ends[c.next++];
                if (c.next == c.hi) {
                    m_ends.resize(c.base);
                    m_choices.pop_back();
                }
                break;
            }
        }
    }

    // Whether the walk has been in this state at step pc before; if not, it is noted.
    bool Seen(int32_t pc, const Char* pos) {
        const Step& s = m_p->steps[static_cast<size_t>(pc)];
        const auto at = pos - m_m->start;
        m_key.clear();
        m_key.push_back(pc);
        m_key.push_back(at);
        for (int32_t i = 0; i < s.keyCount; i++) {
            const int32_t k = m_p->keys[static_cast<size_t>(s.keyFrom + i)];
            const auto x = static_cast<size_t>(k & AreTrackProgram::kIndex);
            switch (k & ~AreTrackProgram::kIndex) {
            case AreTrackProgram::kSlot:
                m_key.push_back(m_start[x]);
                m_key.push_back(m_end[x]);
                break;
            case AreTrackProgram::kOpen:
                m_key.push_back(m_open[x]);
                break;
            case AreTrackProgram::kCount: {
                const AreTrackRepeat& rp = m_p->repeats[x];
                m_key.push_back(rp.max == kAreInfinity ? std::min<int64_t>(m_count[x], rp.min) : m_count[x]);
                break;
            }
            default:
                m_key.push_back(m_iter[x] == at);
            }
        }
        Tally& tally = m_tally[static_cast<size_t>(pc)];
        if (Note()) {
            // Noting states that are never met again only costs: past a count of them, a step
            // whose states are seldom met again stops noting them for the rest of the call.
            if (++tally.notes >= tally.judgeAt) {
                tally.judgeAt *= 2;
                if (tally.met * kAreTrackMetShare < tally.notes) tally.noting = false;
            }
            return false;
        }
        tally.met++;
        return true;
    }

    static uint64_t Hash(const int64_t* k, size_t n) {
        uint64_t h = 0x9e3779b97f4a7c15ULL;
        for (size_t i = 0; i < n; i++) {
            h = (h ^ static_cast<uint64_t>(k[i])) * 0xff51afd7ed558ccdULL;
            h = (h << 31) | (h >> 33);
        }
        h ^= h >> 33;
        h *= 0xc4ceb9fe1a85ec53ULL;
        h ^= h >> 33;
        return h;
    }

    // Notes m_key; false when it was noted before. The keys live one after another in m_keys, each
    // behind its length.
    bool Note() {
        if ((m_memoUsed + 1) * 2 > m_table.size()) Grow();
        const uint64_t h = Hash(m_key.data(), m_key.size());
        const size_t mask = m_table.size() - 1;
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            Slot& e = m_table[i];
            if (!e.at) {
                e.hash = h;
                e.at = m_keys.size() + 1;
                m_keys.push_back(static_cast<int64_t>(m_key.size()));
                m_keys.insert(m_keys.end(), m_key.begin(), m_key.end());
                m_memoUsed++;
                return true;
            }
            if (e.hash == h && Equal(e.at - 1)) return false;
        }
    }
    bool Equal(size_t at) const {
        if (static_cast<size_t>(m_keys[at]) != m_key.size()) return false;
        return std::equal(m_key.begin(), m_key.end(), m_keys.begin() + static_cast<ptrdiff_t>(at) + 1);
    }
    void Grow() {
        std::vector<Slot> old = std::move(m_table);
        m_table.assign(old.empty() ? 64 : old.size() * 2, Slot{});
        const size_t mask = m_table.size() - 1;
        for (const Slot& e : old)
            if (e.at)
                for (size_t i = e.hash & mask;; i = (i + 1) & mask)
                    if (!m_table[i].at) {
                        m_table[i] = e;
                        break;
                    }
    }
    // Keeps the keys whose position is at `from` or after, in place (memory given back and taken
    // again would be new pages to fault in each time).
    void Prune(int64_t from) {
        std::fill(m_table.begin(), m_table.end(), Slot{});
        m_memoUsed = 0;
        const size_t mask = m_table.size() - 1;
        size_t to = 0;
        for (size_t at = 0; at < m_keys.size();) {
            const size_t n = static_cast<size_t>(m_keys[at]);
            const size_t next = at + n + 1;
            if (m_keys[at + 2] >= from) {
                std::copy(m_keys.begin() + static_cast<ptrdiff_t>(at),
                          m_keys.begin() + static_cast<ptrdiff_t>(next),
                          m_keys.begin() + static_cast<ptrdiff_t>(to));
                const uint64_t h = Hash(&m_keys[to + 1], n);
                for (size_t i = h & mask;; i = (i + 1) & mask)
                    if (!m_table[i].at) {
                        m_table[i] = Slot{h, to + 1};
                        break;
                    }
                to += n + 1;
                m_memoUsed++;
            }
            at = next;
        }
        m_keys.resize(to);
    }
    void ForgetAll() {
        m_keys.clear();
        std::fill(m_table.begin(), m_table.end(), Slot{});
        m_memoUsed = 0;
    }

    struct Slot {
        uint64_t hash = 0;
        size_t at = 0; // index of the key's length in m_keys, plus one; 0: free
    };

    // What one walk may cost beyond the search's allowance per character of the rest of the text;
    // states noted before a call looks at dropping those behind the beginning.
    static constexpr int64_t kAreTrackSlack = 100000;
    static constexpr int64_t kAreTrackShare = kAreMaxMatchWork / 2;
    static constexpr size_t kAreTrackMemoEntries = size_t{1} << 16;
    static constexpr int64_t kAreTrackNoteAfter = 24;
    static constexpr int64_t kAreTrackMetShare = 64;

    AreMatcher<T>* m_m;
    const AreTrackProgram* m_p;
    bool m_usable = false;
    int64_t m_firstWork;              // the call's work when the check began
    const Char* m_failedTo = nullptr; // the beginnings up to here have no match
    std::vector<AreDfa<T>*> m_dfas;   // per step that owns one (AreTrackStep::dfa), made at its first use
    std::vector<int64_t> m_start;     // per group: its text (offsets, -1: unset)
    std::vector<int64_t> m_end;
    std::vector<int64_t> m_open;  // where an open group began
    std::vector<int64_t> m_count; // per repetition: how many are placed
    std::vector<int64_t> m_iter;  // where the current one began
    std::vector<Undo> m_trail;
    std::vector<Choice> m_choices;
    std::vector<const Char*> m_ends;
    std::vector<int64_t> m_key;
    std::vector<int64_t> m_keys;
    std::vector<Slot> m_table;
    size_t m_memoUsed = 0;
    size_t m_pruneAt = kAreTrackMemoEntries;
    struct Tally {
        bool noting = true;
        int64_t notes = 0; // states noted at the step in this call, and met again
        int64_t met = 0;
        int64_t judgeAt = 1 << 12;
    };
    std::vector<Tally> m_tally; // per step
};

} // namespace Zorv::detail::regex
