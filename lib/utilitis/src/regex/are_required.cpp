// The cheapest set of strings every match holds (regex/are_required.h).
#include "regex/are_required.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <utility>

namespace Zorv::detail::regex {

// Bytes of program text from the most to the less frequent, then a tier of punctuation that is
// common but not as common; every other byte is rare (brackets among them: about one in 2,000 bytes
// of C is one).
constexpr char kCommonBytes[] = " et_nisrao\nd*clEfTuSpRLAhI\tNmPCO/,gG)(0bDy#MvxF;U1.2BXwk-VH3KY846:Wz59";
constexpr char kLessCommonBytes[] = "={}\"';<>+&|!%7jqJQZ?\\";
// A string of several bytes stands more often than its bytes' shares multiplied say: text is made
// of words, and a word such as "int " or "char " stands about once in a few thousand bytes of C.
// The estimate of a longer string's share is raised by this much, which keeps the rarer of two
// strings the rarer.
constexpr double kStringShare = 0.0001;

// Estimated share of the text's bytes that are b.
double AreByteShare(unsigned char b) {
    if (b == 0) return 0.0002;
    if (const void* p = std::memchr(kCommonBytes, b, sizeof(kCommonBytes) - 1))
        return 0.15 * std::pow(0.9, static_cast<double>(static_cast<const char*>(p) - kCommonBytes));
    if (std::memchr(kLessCommonBytes, b, sizeof(kLessCommonBytes) - 1)) return 0.002;
    return b < 0x80 ? 0.0005 : 0.0002;
}

namespace {

using ByteMask = std::bitset<256>;

// One position of a required string: the byte, or the fold class, that stands there.
struct Position {
    bool ok = false;
    bool folded = false;
    unsigned char key = 0;
    double share = 0;
};

Position PositionOf(const ByteMask& m, const unsigned char* fold) {
    Position p;
    const size_t n = m.count();
    if (n == 0) return p;
    int first = 0;
    while (!m[static_cast<size_t>(first)])
        ++first;
    if (n == 1) {
        p.ok = true;
        p.key = static_cast<unsigned char>(first);
        p.share = AreByteShare(p.key);
        return p;
    }
    if (!fold) return p;
    const unsigned char key = fold[first];
    for (int b = 0; b < 256; ++b)
        if (m[static_cast<size_t>(b)] && fold[b] != key) return p;
    // The search finds every member of the class, not only those the step reads.
    p.ok = true;
    p.folded = true;
    p.key = key;
    for (int b = 0; b < 256; ++b)
        if (fold[b] == key) p.share += AreByteShare(static_cast<unsigned char>(b));
    return p;
}

struct Candidate {
    std::vector<Position> positions;
    double cost = 0;
};

constexpr int64_t kInfinite = int64_t{1} << 50;

struct FlowEdge {
    int32_t to;
    int64_t cap;
    int32_t str; // index into the candidate strings, -1 for none (a reverse edge, or one never cut)
    size_t back; // index of the reverse edge in the list of `to`
};

// A cut stands for strings a search looks for; one string's cost: a fixed share for scanning for it
// at all plus what checking its occurrences costs, by their estimated number.
int64_t CapacityOf(const Candidate& c) {
    return static_cast<int64_t>(std::llround(c.cost * 1e6)) + 1;
}

} // namespace

std::vector<AreRequiredString> AreFindRequired(const AreCompactNfa& c, const AreColor* colorOf,
                                               const unsigned char* fold) {
    std::vector<AreRequiredString> none;
    if (c.nstates <= 0 || c.nstates > kAreMaxRequiredStates || c.entry == c.exit) return none;
    const auto n = static_cast<size_t>(c.nstates);
    std::vector<ByteMask> colorBytes(static_cast<size_t>(c.ncolors));
    for (int b = 0; b < 256; ++b) {
        const AreColor co = colorOf[b];
        if (co >= 0 && co < c.ncolors) colorBytes[static_cast<size_t>(co)].set(static_cast<size_t>(b));
    }
    // The steps between two states, each with the bytes it reads; a step that also reads a colour
    // standing for no byte (a text start or end) can never be part of a cut.
    struct Step {
        ByteMask bytes;
        bool byteless = false;
    };
    std::vector<std::map<int32_t, Step>> steps(n);
    for (int32_t s = 0; s < c.nstates; ++s)
        for (const AreCompactArc* a = c.states[s] + 1; a->co != ARE_COLORLESS; ++a) {
            if (a->co < 0 || a->co >= c.ncolors) return none; // a lookahead constraint
            Step& st = steps[static_cast<size_t>(s)][a->to];
            if (colorBytes[static_cast<size_t>(a->co)].none())
                st.byteless = true;
            else
                st.bytes |= colorBytes[static_cast<size_t>(a->co)];
        }

    // What a way that reaches state s is then forced to read, up to the length bound.
    auto forced = [&](int32_t s, Candidate& cand) {
        for (int guard = 0; s != c.exit && cand.positions.size() < kAreMaxRequiredLength && guard < c.nstates;
             ++guard) {
            const auto& out = steps[static_cast<size_t>(s)];
            if (out.empty()) return;
            ByteMask m;
            for (const auto& [to, st] : out) {
                if (to == c.exit || st.byteless) return; // what follows is right context, not the match
                m |= st.bytes;
            }
            const Position p = PositionOf(m, fold);
            if (!p.ok) return;
            cand.positions.push_back(p);
            if (out.size() != 1) return; // the byte is forced, where it leads is not
            s = out.begin()->first;
        }
    };

    std::vector<Candidate> cands;
    std::vector<std::vector<FlowEdge>> graph(n);
    std::vector<std::pair<int32_t, size_t>> original; // (from, index in graph[from]) of each step
    auto addEdge = [&](int32_t from, int32_t to, int64_t cap, int32_t str) {
        auto& out = graph[static_cast<size_t>(from)];
        auto& in = graph[static_cast<size_t>(to)];
        original.emplace_back(from, out.size());
        out.push_back(FlowEdge{to, cap, str, in.size()});
        in.push_back(FlowEdge{from, 0, -1, out.size() - 1});
    };
    for (int32_t s = 0; s < c.nstates; ++s)
        for (const auto& [to, st] : steps[static_cast<size_t>(s)]) {
            // The entry's steps read the left context, steps into the exit the right context.
            int64_t cap = kInfinite;
            int32_t str = -1;
            if (s != c.entry && to != c.exit && !st.byteless) {
                Candidate cand;
                const Position p = PositionOf(st.bytes, fold);
                if (p.ok) {
                    cand.positions.push_back(p);
                    forced(to, cand);
                    double share = 1;
                    for (const Position& q : cand.positions)
                        share *= q.share;
                    if (cand.positions.size() > 1) share += kStringShare;
                    cand.cost = 0.001 + 50 * share;
                    cap = CapacityOf(cand);
                    str = static_cast<int32_t>(cands.size());
                    cands.push_back(std::move(cand));
                }
            }
            if (s != to) addEdge(s, to, cap, str); // a loop is never part of a cut
        }

    // Maximum flow from the entry to the exit by shortest augmenting paths; its saturated frontier is
    // the cheapest cut. A flow that reaches the bound means there is no cut worth using.
    int64_t flow = 0;
    std::vector<std::pair<int32_t, int32_t>> via(n); // (previous state, edge index there)
    std::vector<int32_t> queue;
    for (int round = 0; round < 256; ++round) {
        std::fill(via.begin(), via.end(), std::make_pair(int32_t{-1}, int32_t{-1}));
        via[static_cast<size_t>(c.entry)] = {c.entry, -1};
        queue.assign(1, c.entry);
        for (size_t qi = 0; qi < queue.size() && via[static_cast<size_t>(c.exit)].first < 0; ++qi) {
            const int32_t u = queue[qi];
            const auto& edges = graph[static_cast<size_t>(u)];
            for (size_t i = 0; i < edges.size(); ++i)
                if (edges[i].cap > 0 && via[static_cast<size_t>(edges[i].to)].first < 0) {
                    via[static_cast<size_t>(edges[i].to)] = {u, static_cast<int32_t>(i)};
                    queue.push_back(edges[i].to);
                }
        }
        if (via[static_cast<size_t>(c.exit)].first < 0) break;
        int64_t add = kInfinite;
        for (int32_t v = c.exit; v != c.entry;) {
            const auto [u, i] = via[static_cast<size_t>(v)];
            add = std::min(add, graph[static_cast<size_t>(u)][static_cast<size_t>(i)].cap);
            v = u;
        }
        if (add >= kInfinite) return none;
        for (int32_t v = c.exit; v != c.entry;) {
            const auto [u, i] = via[static_cast<size_t>(v)];
            FlowEdge& e = graph[static_cast<size_t>(u)][static_cast<size_t>(i)];
            e.cap -= add;
            graph[static_cast<size_t>(v)][e.back].cap += add;
            v = u;
        }
        flow += add;
        // Too many ways to cut apart: give up rather than spend long on it.
        if (flow >= kInfinite || round == 255) return none;
    }
    // No way from the entry to the exit at all: no match, nothing to look for.
    if (flow == 0) return none;

    std::vector<char> reach(n, 0);
    reach[static_cast<size_t>(c.entry)] = 1;
    queue.assign(1, c.entry);
    for (size_t qi = 0; qi < queue.size(); ++qi)
        for (const FlowEdge& e : graph[static_cast<size_t>(queue[qi])])
            if (e.cap > 0 && !reach[static_cast<size_t>(e.to)]) {
                reach[static_cast<size_t>(e.to)] = 1;
                queue.push_back(e.to);
            }
    std::vector<AreRequiredString> out;
    for (const auto& [from, i] : original) {
        const FlowEdge& e = graph[static_cast<size_t>(from)][i];
        if (!reach[static_cast<size_t>(from)] || reach[static_cast<size_t>(e.to)]) continue;
        if (e.str < 0) return none;
        const Candidate& cand = cands[static_cast<size_t>(e.str)];
        AreRequiredString s;
        for (const Position& p : cand.positions) {
            s.bytes += static_cast<char>(p.key);
            s.folded = s.folded || p.folded;
        }
        if (s.folded) // an exact position is searched through its class as well
            for (char& ch : s.bytes)
                ch = static_cast<char>(fold[static_cast<unsigned char>(ch)]);
        out.push_back(std::move(s));
    }
    // A string that holds another one of the set is found through that one.
    std::vector<AreRequiredString> kept;
    for (size_t i = 0; i < out.size(); ++i) {
        bool covered = false;
        for (size_t j = 0; j < out.size() && !covered; ++j) {
            if (i == j || out[i].folded != out[j].folded) continue;
            const bool same = out[i].bytes == out[j].bytes;
            covered = same ? j < i : out[i].bytes.find(out[j].bytes) != std::string::npos;
        }
        if (!covered) kept.push_back(out[i]);
    }
    if (kept.empty() || kept.size() > kAreMaxRequiredStrings) return none;
    return kept;
}

namespace {

// Whether every way from the entry to the exit passes through state v.
bool Dominates(const AreCompactNfa& c, int32_t v) {
    std::vector<char> seen(static_cast<size_t>(c.nstates), 0);
    std::vector<int32_t> todo{c.entry};
    seen[static_cast<size_t>(c.entry)] = 1;
    while (!todo.empty()) {
        const int32_t s = todo.back();
        todo.pop_back();
        for (const AreCompactArc* a = c.states[s] + 1; a->co != ARE_COLORLESS; ++a) {
            if (a->to == c.exit) return false;
            if (a->to == v || seen[static_cast<size_t>(a->to)]) continue;
            seen[static_cast<size_t>(a->to)] = 1;
            todo.push_back(a->to);
        }
    }
    return true;
}

} // namespace

std::vector<AreByteSet> AreFindClassRun(const AreCompactNfa& c, const AreColor* colorOf) {
    std::vector<AreByteSet> none;
    if (c.nstates <= 0 || c.nstates > kAreMaxRequiredStates || c.entry == c.exit) return none;
    const auto n = static_cast<size_t>(c.nstates);
    std::vector<AreByteSet> colorBytes(static_cast<size_t>(c.ncolors));
    for (int b = 0; b < 256; ++b) {
        const AreColor co = colorOf[b];
        if (co >= 0 && co < c.ncolors) colorBytes[static_cast<size_t>(co)].set(static_cast<size_t>(b));
    }
    // A state is forced when every way out of it reads a byte inside the match (not the right
    // context read into the exit, nor a text end): the byte at that point of every match that
    // passes the state is in `bytes`, and the next one is what `next` forces when all ways lead to
    // the same state.
    constexpr int32_t kNone = -1;
    std::vector<AreByteSet> bytes(n);
    std::vector<int32_t> next(n, kNone);
    std::vector<char> forced(n, 0);
    for (int32_t s = 0; s < c.nstates; ++s) {
        if (s == c.entry || s == c.exit) continue;
        const auto si = static_cast<size_t>(s);
        int32_t to = kNone;
        bool ok = true, one = true;
        for (const AreCompactArc* a = c.states[s] + 1; ok && a->co != ARE_COLORLESS; ++a) {
            ok = a->co >= 0 && a->co < c.ncolors && a->to != c.exit &&
                 colorBytes[static_cast<size_t>(a->co)].any();
            if (!ok) break;
            bytes[si] |= colorBytes[static_cast<size_t>(a->co)];
            one = one && (to == kNone || to == a->to);
            to = a->to;
        }
        if (!ok || to == kNone) continue;
        forced[si] = 1;
        next[si] = one ? to : kNone;
    }
    // A stretch's estimated share of the text's positions at which it stands, and what looking for
    // it costs: a share for each distinct set the vector test reads, plus its candidates' checks.
    std::vector<double> shares(n, 1.0);
    for (size_t s = 0; s < n; ++s) {
        if (!forced[s]) continue;
        double share = 0;
        for (int b = 0; b < 256; ++b)
            if (bytes[s][static_cast<size_t>(b)]) share += AreByteShare(static_cast<unsigned char>(b));
        shares[s] = share < 1 ? share : 1.0;
    }
    std::vector<AreByteSet> best;
    double bestCost = 0, bestShare = 1;
    for (int32_t s0 = 0; s0 < c.nstates; ++s0) {
        if (!forced[static_cast<size_t>(s0)]) continue;
        // The stretches that begin at s0 (those that begin further on are those of the states
        // there): the positions forced from s0 on, while each leads to one next state.
        std::vector<AreByteSet> run, distinct;
        double share = 1;
        int8_t dominates = -1;
        for (int32_t s = s0; s != kNone && forced[static_cast<size_t>(s)] && run.size() < kAreMaxClassRun;
             s = next[static_cast<size_t>(s)]) {
            const AreByteSet& set = bytes[static_cast<size_t>(s)];
            run.push_back(set);
            share *= shares[static_cast<size_t>(s)];
            if (std::find(distinct.begin(), distinct.end(), set) == distinct.end()) distinct.push_back(set);
            const double cost = 0.002 * static_cast<double>(distinct.size()) + 50 * share;
            if (!best.empty() && cost >= bestCost) continue;
            // Only a stretch that beats the best one found needs the costlier test of whether every
            // match passes s0.
            if (dominates < 0) dominates = static_cast<int8_t>(Dominates(c, s0));
            if (!dominates) break;
            best = run;
            bestCost = cost;
            bestShare = share;
        }
    }
    // A run estimated to stand more often than once in a thousand bytes: the checks around its
    // places would cost about what the engine's pass over the text does.
    if (best.empty() || bestShare > kAreClassRunShare) return none;
    return best;
}

} // namespace Zorv::detail::regex
