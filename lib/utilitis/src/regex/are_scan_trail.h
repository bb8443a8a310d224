// The trail of the pattern's DFA scans that found no match end: the search with back references
// runs the pattern's DFA from every possible beginning, and on a long line most of those scans pass
// over the same text in the same state sets as the scan from the beginning before (every beginning
// in a run of letters under "\w+..." is in the same set one letter later). A DFA is deterministic:
// a scan that stands in a set at a position where an earlier scan stood in the same set goes on as
// that one went on, so once it meets the trail it ends as the trail's scans ended, without reading
// the rest. The beginnings of a line then cost the line once instead of once each.
#pragma once

#include <cstdlib>

#include "regex/are_dfa.h"

namespace Zorv::detail::regex {

template <class T> class AreScanTrail {
public:
    using Char = typename T::Char;
    AreScanTrail() = default;
    AreScanTrail(const AreScanTrail&) = delete;
    AreScanTrail& operator=(const AreScanTrail&) = delete;
    ~AreScanTrail() { std::free(m_sets); }

    // The end of the match from begin as AreDfaLongest (or AreDfaShortest, for `shorter`) over the
    // rest of the text gives it, with its hit-end flag; the scan that finds none is kept in the trail
    // (or stops where it meets it). A scan that meets a match end is left to those functions.
    const Char* MatchEnd(AreMatcher<T>* m, AreDfa<T>* d, const Char* begin, bool shorter, int* hitEnd) {
        const Char* cp = begin;
        int outcome = Walk(m, d, begin, cp);
        m->work += cp - begin;
        if (outcome == kSuccess || m->error) {
            Clear();
            return shorter ? AreDfaShortest(m, d, begin, begin, m->stop, static_cast<const Char**>(nullptr),
                                            hitEnd)
                           : AreDfaLongest(m, d, begin, m->stop, hitEnd);
        }
        *hitEnd = outcome == kEndedAlive ? 1 : 0;
        return nullptr;
    }

private:
    // How the scans recorded in the trail ended: none met a success set; they died, or were still
    // alive at the text's end (where the end colour gave no success either).
    static constexpr int kDied = 0;
    static constexpr int kEndedAlive = 1;
    static constexpr int kSuccess = 2;
    // Positions the trail holds at most: beyond, scans are not recorded (they still run).
    static constexpr int64_t kMaxLength = int64_t{1} << 21;

    void Clear() { m_length = 0; }

    // A set number the table gave before a set was evicted may name another set now: once the
    // cache is full, a changed table drops the trail.
    void Check(AreDfa<T>* d, const Char* from) {
        if (d->used >= d->capacity && d->version != m_version) {
            m_base = from;
            m_length = 0;
        }
        m_version = d->version;
    }

    // Room for position i of the trail; false when it is beyond what the trail may hold.
    bool Room(int64_t i) {
        if (i < m_cap) return true;
        if (i >= kMaxLength) return false;
        int64_t cap = m_cap ? m_cap * 2 : 4096;
        while (cap <= i)
            cap *= 2;
        auto* sets =
            static_cast<AreSetNo*>(std::realloc(m_sets, static_cast<size_t>(cap) * sizeof(AreSetNo)));
        if (!sets) return false;
        m_sets = sets;
        m_cap = cap;
        return true;
    }

    // Scans from begin until a success set, the scan's death, the text's end or the trail; cp is
    // left where the scan stopped reading.
    int Walk(AreMatcher<T>* m, AreDfa<T>* d, const Char* begin, const Char*& cp) {
        if (m_length == 0 || begin > m_base + m_length) {
            m_base = begin;
            m_length = 0;
        }
        AreStateSet* css = AreDfaInitial(m, d, begin);
        css = AreDfaTransition(m, d, css, AreLeftColor(m, d, begin), begin, begin);
        Check(d, begin);
        if (!css) return Finish(begin, kDied);
        AreDfaSeen(d, css, begin);
        AreSetNo s = AreSetNumber(d, css);
        for (;;) {
            if (d->kinds[AreSetIndex(d, s)] & kAreKindSuccess) return kSuccess;
            if (cp >= m_base) {
                const int64_t i = cp - m_base;
                if (i < m_length && m_sets[i] == s) return m_outcome; // it goes on as the trail did
                if (Room(i)) {
                    m_sets[i] = s;
                    if (i >= m_length) m_length = i + 1;
                }
            }
            if (cp == m->stop) break;
            const AreSetNo n = AreDfaStep(m, d, s, cp, begin);
            Check(d, cp + 1);
            if (n == kAreNoSet) return Finish(cp, kDied);
            cp++;
            s = n;
        }
        AreStateSet* ss = AreDfaTransition(m, d, &d->sets[AreSetIndex(d, s)], AreEndColor(m, d), cp, begin);
        Check(d, cp);
        if (ss && (ss->flags & ARE_SS_SUCCESS)) return kSuccess;
        return Finish(cp, kEndedAlive);
    }

    // A scan that ended at `at` without meeting the trail: the positions after it that the trail
    // still holds come from scans that ended otherwise when the outcomes differ.
    int Finish(const Char* at, int outcome) {
        if (outcome != m_outcome) {
            if (at - m_base < m_length) m_length = at >= m_base ? at - m_base + 1 : 0;
            m_outcome = outcome;
        }
        return outcome;
    }

    AreSetNo* m_sets = nullptr;
    int64_t m_cap = 0;
    int64_t m_length = 0; // positions held, from m_base
    const Char* m_base = nullptr;
    int m_outcome = kDied;
    uint64_t m_version = 0;
};

} // namespace Zorv::detail::regex
