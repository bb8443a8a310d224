// Required literals of compiled automata and their memchr scan.
#include "regex/are_literal.h"

#include <cstring>
#include <vector>

namespace Zorv::detail::regex {

namespace {

// Bytes of program text from the most to the less frequent; a byte not listed is rare. The key of
// a literal is its rarest position, so that memchr stops as seldom as possible.
constexpr char kCommonBytes[] = " et_nisrao\nd*clEfTuSpRLAhI\tNmPCO/,gG)(0bDy#MvxF;U1.2BXwk-VH3KY846:Wz59";

int Frequency(uint8_t b) {
    const char* p = static_cast<const char*>(std::memchr(kCommonBytes, b, sizeof(kCommonBytes) - 1));
    return p ? static_cast<int>(sizeof(kCommonBytes) - (p - kCommonBytes)) : 0;
}

struct Step {
    int32_t to = -1;
    uint8_t count = 0;
    uint8_t bytes[2] = {};
};

// The one state every arc of s leads to and the characters (at most two) they read; to = -1 when
// s has no such step.
Step StepOf(const AreCompactNfa* c, const AreColorBytes* colors, int32_t s) {
    Step st;
    if (s == c->entry || s == c->exit) return Step{};
    for (const AreCompactArc* a = c->states[s] + 1; a->co != ARE_COLORLESS; a++) {
        if (a->co < 0 || a->co >= c->ncolors || a->to == c->exit) return Step{};
        if (st.to >= 0 && a->to != st.to) return Step{};
        st.to = a->to;
        const AreColorBytes& cb = colors[a->co];
        if (cb.n == 0 || cb.n > 2) return Step{};
        for (int i = 0; i < cb.n; i++) {
            if (st.count == 1 && st.bytes[0] == cb.b[i]) continue;
            if (st.count == 2) return Step{};
            st.bytes[st.count++] = cb.b[i];
        }
    }
    return st;
}

// Whether every path from the entry to the exit passes through s.
bool Dominates(const AreCompactNfa* c, int32_t s, std::vector<char>& seen, std::vector<int32_t>& stack) {
    seen.assign(static_cast<size_t>(c->nstates), 0);
    stack.clear();
    stack.push_back(c->entry);
    seen[static_cast<size_t>(c->entry)] = 1;
    while (!stack.empty()) {
        int32_t x = stack.back();
        stack.pop_back();
        if (x == c->exit) return false;
        for (const AreCompactArc* a = c->states[x] + 1; a->co != ARE_COLORLESS; a++) {
            if (a->to == s || seen[static_cast<size_t>(a->to)]) continue;
            seen[static_cast<size_t>(a->to)] = 1;
            stack.push_back(a->to);
        }
    }
    return true;
}

} // namespace

void AreFindLiteral(const AreCompactNfa* c, const AreColorBytes* colors, AreLiteral* out) {
    *out = AreLiteral{};
    // A large automaton goes without.
    if (c->nstates == 0 || c->nstates > kAreMaxLiteralStates) return;
    std::vector<char> seen;
    std::vector<int32_t> stack;
    int bestScore = 0;
    for (int32_t s0 = 0; s0 < c->nstates; s0++) {
        if (StepOf(c, colors, s0).to < 0 || !Dominates(c, s0, seen, stack)) continue;
        AreLiteral lit;
        std::vector<char> inChain(static_cast<size_t>(c->nstates), 0);
        for (int32_t s = s0; lit.length < kAreMaxLiteral && !inChain[static_cast<size_t>(s)];) {
            Step st = StepOf(c, colors, s);
            if (st.to < 0) break;
            inChain[static_cast<size_t>(s)] = 1;
            lit.count[lit.length] = st.count;
            lit.bytes[lit.length][0] = st.bytes[0];
            lit.bytes[lit.length][1] = st.bytes[1];
            lit.length++;
            s = st.to;
        }
        // The rarest position is the key. Up to four positions, a longer literal wins (each one more
        // makes a line that holds it but no match rarer); then the rarer key.
        int keyFreq = 1 << 30;
        for (int32_t i = 0; i < lit.length; i++) {
            int f = Frequency(lit.bytes[i][0]) + (lit.count[i] == 2 ? Frequency(lit.bytes[i][1]) + 10 : 0);
            if (f < keyFreq) {
                keyFreq = f;
                lit.key = i;
            }
        }
        int score = (lit.length < 4 ? lit.length : 4) * 1000 + (200 - keyFreq);
        if (lit.length > 0 && score > bestScore) {
            bestScore = score;
            *out = lit;
        }
    }
}

bool AreAvoidsColor(const AreCompactNfa* c, AreColor co) {
    if (c->nstates == 0) return false;
    for (int32_t s = 0; s < c->nstates; s++)
        for (const AreCompactArc* a = c->states[s] + 1; a->co != ARE_COLORLESS; a++) {
            if (a->co >= c->ncolors) return false;
            if (s != c->entry && a->co == co && a->to != c->exit) return false;
        }
    return true;
}

const char* AreLiteralScan::Find(const char* from, const char* stop) {
    const AreLiteral& lit = *m_lit;
    const int32_t key = lit.key;
    for (;;) {
        // The next key character at or after from + key.
        const char* at = from + key;
        if (stop - from < lit.length) return nullptr;
        const char* best = nullptr;
        for (int i = 0; i < lit.count[key]; i++) {
            const char* next = m_next[i];
            if (!next || next < at) {
                // A look that found nothing up to m_none goes on from there (at is before stop).
                const char* look = at;
                if (!next && m_none[i] > at) {
                    if (m_none[i] >= stop) continue;
                    look = m_none[i];
                }
                next = static_cast<const char*>(
                    std::memchr(look, lit.bytes[key][i], static_cast<size_t>(stop - look)));
                m_next[i] = next;
                if (!next) {
                    m_none[i] = stop;
                    continue;
                }
            }
            if (!best || next < best) best = next;
        }
        if (!best) return nullptr;
        const char* begin = best - key;
        if (stop - begin < lit.length) return nullptr;
        bool ok = true;
        for (int32_t i = 0; i < lit.length && ok; i++) {
            auto b = static_cast<uint8_t>(begin[i]);
            ok = b == lit.bytes[i][0] || (lit.count[i] == 2 && b == lit.bytes[i][1]);
        }
        if (ok) return begin;
        from = begin + 1;
    }
}

} // namespace Zorv::detail::regex
