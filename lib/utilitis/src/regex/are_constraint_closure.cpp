// Constraints resolved by carrying colours along the runs of arcs that consume nothing. Two passes,
// each building a new automaton whose states are the old ones paired with what is known there:
// the first pairs each state with the colour of the last character read (or that none was read yet,
// or that a begin constraint must still hold) and decides the begin and behind constraints; the
// second pairs each state with what the next character must be and decides the end and ahead
// constraints. A constraint that holds is passed as if it were an empty arc, one that fails ends the
// way through it, and every other arc is kept between the pairs of its ends. Only the pairs that the
// entry reaches are built, and those that cannot reach the exit are dropped.
#include "regex/are_constraint_closure.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace Zorv::detail::regex {

namespace {

// Out-arcs by state.
class Adjacency {
public:
    explicit Adjacency(const AreFlatNfa& g)
        : m_start(static_cast<size_t>(g.nstates) + 1, 0), m_arcs(g.arcs.size()) {
        for (const AreFlatArc& a : g.arcs)
            m_start[static_cast<size_t>(a.from) + 1]++;
        for (size_t i = 1; i < m_start.size(); i++)
            m_start[i] += m_start[i - 1];
        std::vector<int32_t> at(m_start.begin(), m_start.end() - 1);
        for (const AreFlatArc& a : g.arcs)
            m_arcs[static_cast<size_t>(at[static_cast<size_t>(a.from)]++)] = a;
    }
    const AreFlatArc* begin(int32_t s) const { return m_arcs.data() + m_start[static_cast<size_t>(s)]; }
    const AreFlatArc* end(int32_t s) const { return m_arcs.data() + m_start[static_cast<size_t>(s) + 1]; }

private:
    std::vector<int32_t> m_start;
    std::vector<AreFlatArc> m_arcs;
};

// Visits every state that arcs `follow` accepts reach from the states `root` accepts (those
// included), each after all the states such arcs lead to from it. False, part way, on a cycle of
// such arcs or an arc `follow` refuses outright (it returns -1 for those, 1 to follow, 0 to pass).
template <class Root, class Follow, class Visit>
bool AfterSuccessors(const AreFlatNfa& g, const Adjacency& adj, Root root, Follow follow, Visit visit) {
    const auto n = static_cast<size_t>(g.nstates);
    std::vector<char> state(n, 0); // 0 new, 1 open, 2 done
    std::vector<std::pair<int32_t, const AreFlatArc*>> stack;
    for (size_t r = 0; r < n; r++) {
        if (state[r] || !root(static_cast<int32_t>(r))) continue;
        stack.emplace_back(static_cast<int32_t>(r), adj.begin(static_cast<int32_t>(r)));
        state[r] = 1;
        while (!stack.empty()) {
            auto& [v, a] = stack.back();
            const int32_t from = v;
            if (a != adj.end(from)) {
                const AreFlatArc& arc = *a++;
                const int how = follow(arc);
                if (how < 0) return false;
                if (how == 0) continue;
                const auto to = static_cast<size_t>(arc.to);
                if (state[to] == 1) return false;
                if (state[to] == 0) {
                    state[to] = 1;
                    stack.emplace_back(arc.to, adj.begin(arc.to));
                }
                continue;
            }
            visit(from);
            state[static_cast<size_t>(from)] = 2;
            stack.pop_back();
        }
    }
    return true;
}

uint64_t PairKey(int32_t state, int32_t mode) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(state)) << 32) | static_cast<uint32_t>(mode);
}

// The states of the automaton being built: pairs of an old state and a mode, numbered in the order
// first met, which is also the order they are worked on.
class Pairs {
public:
    explicit Pairs(int64_t maxStates) : m_max(maxStates) {}
    // The pair's number; -1 once the automaton would pass its limit.
    int32_t Get(int32_t state, int32_t mode) {
        auto [it, fresh] = m_index.try_emplace(PairKey(state, mode), static_cast<int32_t>(m_pairs.size()));
        if (fresh) {
            if (static_cast<int64_t>(m_pairs.size()) >= m_max) {
                m_index.erase(it);
                return -1;
            }
            m_pairs.emplace_back(state, mode);
        }
        return it->second;
    }
    int32_t Size() const { return static_cast<int32_t>(m_pairs.size()); }
    std::pair<int32_t, int32_t> operator[](int32_t i) const { return m_pairs[static_cast<size_t>(i)]; }
    // Adds to `out` an arc from pair `from` to the pair of `state` and `mode` (an empty arc carries
    // no colour); false once the automaton would pass its limit.
    bool Arc(int32_t type, AreColor color, int32_t from, int32_t state, int32_t mode, AreFlatNfa& out) {
        const int32_t to = Get(state, mode);
        if (to < 0) return false;
        out.arcs.push_back({type, type == ARE_ARC_EMPTY ? AreColor(0) : color, from, to});
        return true;
    }
    // The pairs and the arcs added as the pass's result: the pairs that lead nowhere dropped and
    // alike ones joined.
    AreResolved Finish(int32_t entry, int32_t exit, AreFlatNfa& out) const;

private:
    int64_t m_max;
    std::unordered_map<uint64_t, int32_t> m_index;
    std::vector<std::pair<int32_t, int32_t>> m_pairs;
};

// Keeps the states on a way from the entry to the exit (the entry and exit always), numbers them
// anew and drops duplicate arcs.
void Trim(AreFlatNfa& g) {
    const auto n = static_cast<size_t>(g.nstates);
    std::vector<std::vector<int32_t>> ins(n);
    for (const AreFlatArc& a : g.arcs)
        ins[static_cast<size_t>(a.to)].push_back(a.from);
    std::vector<char> live(n, 0);
    std::vector<int32_t> stack = {g.exit};
    live[static_cast<size_t>(g.exit)] = 1;
    while (!stack.empty()) {
        const int32_t s = stack.back();
        stack.pop_back();
        for (int32_t f : ins[static_cast<size_t>(s)])
            if (!live[static_cast<size_t>(f)]) {
                live[static_cast<size_t>(f)] = 1;
                stack.push_back(f);
            }
    }
    live[static_cast<size_t>(g.entry)] = 1;
    std::vector<int32_t> number(n, -1);
    int32_t kept = 0;
    for (size_t s = 0; s < n; s++)
        if (live[s]) number[s] = kept++;
    std::vector<AreFlatArc> arcs;
    arcs.reserve(g.arcs.size());
    for (AreFlatArc a : g.arcs) {
        if (!live[static_cast<size_t>(a.from)] || !live[static_cast<size_t>(a.to)]) continue;
        a.from = number[static_cast<size_t>(a.from)];
        a.to = number[static_cast<size_t>(a.to)];
        arcs.push_back(a);
    }
    auto order = [](const AreFlatArc& x, const AreFlatArc& y) {
        return std::tie(x.from, x.to, x.type, x.color) < std::tie(y.from, y.to, y.type, y.color);
    };
    auto same = [](const AreFlatArc& x, const AreFlatArc& y) {
        return x.from == y.from && x.to == y.to && x.type == y.type && x.color == y.color;
    };
    if (!std::is_sorted(arcs.begin(), arcs.end(), order)) std::sort(arcs.begin(), arcs.end(), order);
    arcs.erase(std::unique(arcs.begin(), arcs.end(), same), arcs.end());
    g.arcs = std::move(arcs);
    g.entry = number[static_cast<size_t>(g.entry)];
    g.exit = number[static_cast<size_t>(g.exit)];
    g.nstates = kept;
}

// Strongly connected components by Tarjan's method with an explicit stack, each handed to `done`
// as soon as it is complete: a component comes after every component its arcs lead to.
template <class Done> void Components(const AreFlatNfa& g, const Adjacency& adj, Done done) {
    const auto n = static_cast<size_t>(g.nstates);
    std::vector<int32_t> index(n, -1), low(n, 0), stack, members;
    std::vector<char> onStack(n, 0);
    std::vector<std::pair<int32_t, const AreFlatArc*>> calls;
    int32_t counter = 0;
    for (size_t root = 0; root < n; root++) {
        if (index[root] >= 0) continue;
        auto open = [&](int32_t v) {
            index[static_cast<size_t>(v)] = low[static_cast<size_t>(v)] = counter++;
            stack.push_back(v);
            onStack[static_cast<size_t>(v)] = 1;
            calls.emplace_back(v, adj.begin(v));
        };
        open(static_cast<int32_t>(root));
        while (!calls.empty()) {
            auto& [v, arc] = calls.back();
            const auto vi = static_cast<size_t>(v);
            if (arc != adj.end(v)) {
                const int32_t w = (arc++)->to;
                if (index[static_cast<size_t>(w)] < 0)
                    open(w);
                else if (onStack[static_cast<size_t>(w)])
                    low[vi] = std::min(low[vi], index[static_cast<size_t>(w)]);
                continue;
            }
            if (low[vi] == index[vi]) {
                members.clear();
                for (;;) {
                    const int32_t w = stack.back();
                    stack.pop_back();
                    onStack[static_cast<size_t>(w)] = 0;
                    members.push_back(w);
                    if (w == v) break;
                }
                done(members);
            }
            const int32_t finished = v;
            calls.pop_back();
            if (!calls.empty()) {
                const auto u = static_cast<size_t>(calls.back().first);
                low[u] = std::min(low[u], low[static_cast<size_t>(finished)]);
            }
        }
    }
}

struct ArcKeyHash {
    size_t operator()(const std::vector<int64_t>& key) const {
        uint64_t h = 1469598103934665603ull;
        for (int64_t k : key)
            h = (h ^ static_cast<uint64_t>(k)) * 1099511628211ull;
        return static_cast<size_t>(h ^ (h >> 29));
    }
};

// Joins the states that have the same arcs to the same (joined) states: they have the same
// futures. Working from the states whose arcs lead nowhere back to those before them, one pass
// joins whole chains of such states; states on a cycle are kept as they are.
void JoinSameFutures(AreFlatNfa& g) {
    const Adjacency adj(g);
    std::vector<int32_t> rep(static_cast<size_t>(g.nstates));
    for (size_t i = 0; i < rep.size(); i++)
        rep[i] = static_cast<int32_t>(i);
    std::unordered_map<std::vector<int64_t>, int32_t, ArcKeyHash> seen;
    std::vector<int64_t> key;
    Components(g, adj, [&](const std::vector<int32_t>& members) {
        if (members.size() != 1) return;
        const int32_t s = members[0];
        if (s == g.entry || s == g.exit) return;
        key.clear();
        for (const AreFlatArc* a = adj.begin(s); a != adj.end(s); a++) {
            if (a->to == s) return;
            key.push_back((static_cast<int64_t>(a->type) << 48) |
                          (static_cast<int64_t>(static_cast<uint16_t>(a->color)) << 32) |
                          static_cast<uint32_t>(rep[static_cast<size_t>(a->to)]));
        }
        std::sort(key.begin(), key.end());
        key.erase(std::unique(key.begin(), key.end()), key.end());
        rep[static_cast<size_t>(s)] = seen.try_emplace(key, s).first->second;
    });
    std::vector<AreFlatArc> arcs;
    arcs.reserve(g.arcs.size());
    for (AreFlatArc a : g.arcs) {
        if (rep[static_cast<size_t>(a.from)] != a.from) continue; // its twin has the same arcs
        a.to = rep[static_cast<size_t>(a.to)];
        arcs.push_back(a);
    }
    g.arcs = std::move(arcs);
}

// The automaton with every arc turned round (entry and exit swapped).
AreFlatNfa Reversed(const AreFlatNfa& g) {
    AreFlatNfa r;
    r.nstates = g.nstates;
    r.entry = g.exit;
    r.exit = g.entry;
    r.arcs.reserve(g.arcs.size());
    for (const AreFlatArc& a : g.arcs)
        r.arcs.push_back({a.type, a.color, a.to, a.from});
    return r;
}

// Joins states of the same futures, then states of the same pasts, and drops what is left over.
void JoinAlike(AreFlatNfa& g) {
    JoinSameFutures(g);
    Trim(g);
    AreFlatNfa r = Reversed(g);
    JoinSameFutures(r);
    g = Reversed(r);
    Trim(g);
}

AreResolved Pairs::Finish(int32_t entry, int32_t exit, AreFlatNfa& out) const {
    out.nstates = Size();
    out.entry = entry;
    out.exit = exit;
    Trim(out);
    JoinAlike(out);
    return AreResolved::kDone;
}

// Replaces the empty arcs (which form no cycle) by copies of the arcs they lead to: a state that
// some arc other than an empty one enters, or the entry, gets every other arc that a way along
// empty arcs from it reaches; states entered only by empty arcs go. False when an empty way reaches
// the exit (no arc could say that it may be skipped).
bool RemoveEmptyArcs(AreFlatNfa& g) {
    const Adjacency adj(g);
    const auto n = static_cast<size_t>(g.nstates);
    std::vector<char> kept(n, 0);
    kept[static_cast<size_t>(g.entry)] = 1;
    for (const AreFlatArc& a : g.arcs)
        if (a.type != ARE_ARC_EMPTY) kept[static_cast<size_t>(a.to)] = 1;
    // In the order the arcs are kept in (target, type, colour), so that they come out sorted.
    auto pack = [](const AreFlatArc& a) {
        return (static_cast<uint64_t>(static_cast<uint32_t>(a.to)) << 32) |
               (static_cast<uint64_t>(static_cast<uint8_t>(a.type)) << 16) | static_cast<uint16_t>(a.color);
    };
    // What each state reaches along empty arcs, worked out after the states its empty arcs lead to.
    // A state that keeps no arcs of its own gives its set up once every empty arc into it has read it.
    std::vector<std::vector<uint64_t>> reach(n);
    std::vector<int32_t> unread(n, 0);
    for (const AreFlatArc& a : g.arcs)
        if (a.type == ARE_ARC_EMPTY) unread[static_cast<size_t>(a.to)]++;
    std::vector<uint64_t> joined;
    auto follow = [&](const AreFlatArc& arc) {
        if (arc.type != ARE_ARC_EMPTY) return 0;
        return arc.to == g.exit ? -1 : 1;
    };
    auto visit = [&](int32_t from) {
        // Its own arcs, then each set its empty arcs lead to merged in (each set is sorted).
        std::vector<uint64_t>& mine = reach[static_cast<size_t>(from)];
        for (const AreFlatArc* b = adj.begin(from); b != adj.end(from); b++)
            if (b->type != ARE_ARC_EMPTY) mine.push_back(pack(*b));
        std::sort(mine.begin(), mine.end());
        mine.erase(std::unique(mine.begin(), mine.end()), mine.end());
        for (const AreFlatArc* b = adj.begin(from); b != adj.end(from); b++) {
            if (b->type != ARE_ARC_EMPTY) continue;
            const auto to = static_cast<size_t>(b->to);
            std::vector<uint64_t>& theirs = reach[to];
            if (mine.empty()) {
                mine = theirs;
            } else {
                joined.clear();
                std::set_union(mine.begin(), mine.end(), theirs.begin(), theirs.end(),
                               std::back_inserter(joined));
                mine.swap(joined);
            }
            if (--unread[to] == 0 && !kept[to]) std::vector<uint64_t>().swap(theirs);
        }
    };
    if (!AfterSuccessors(
            g, adj, [&](int32_t s) { return kept[static_cast<size_t>(s)] != 0; }, follow, visit))
        return false;
    std::vector<AreFlatArc> arcs;
    for (size_t s = 0; s < n; s++) {
        if (!kept[s]) continue;
        for (uint64_t k : reach[s])
            arcs.push_back({static_cast<int32_t>((k >> 16) & 0xff),
                            static_cast<AreColor>(static_cast<uint16_t>(k)), static_cast<int32_t>(s),
                            static_cast<int32_t>(static_cast<uint32_t>(k >> 32))});
    }
    g.arcs = std::move(arcs);
    Trim(g);
    return true;
}

// Colours that constraints of `type` cannot tell apart: each has an arc wherever another has one
// (same ends), as the colours of a class such as \w do after a word-boundary constraint. Each colour
// maps to the smallest colour of its class, so a state paired with any of them is built once.
std::unordered_map<AreColor, AreColor> ColorClasses(const AreFlatNfa& g, int32_t type) {
    std::unordered_map<AreColor, std::vector<std::pair<int32_t, int32_t>>> ends;
    for (const AreFlatArc& a : g.arcs)
        if (a.type == type) ends[a.color].emplace_back(a.from, a.to);
    std::map<std::vector<std::pair<int32_t, int32_t>>, AreColor> first;
    std::unordered_map<AreColor, AreColor> rep;
    std::vector<AreColor> colors;
    for (auto& [color, list] : ends)
        colors.push_back(color);
    std::sort(colors.begin(), colors.end());
    for (AreColor c : colors) {
        std::vector<std::pair<int32_t, int32_t>>& list = ends[c];
        std::sort(list.begin(), list.end());
        rep[c] = first.try_emplace(std::move(list), c).first->second;
    }
    return rep;
}

// The first pass's modes: the colour of the last character read (0 or more), or one of these.
constexpr int32_t kAnyBefore = -1;   // nothing ahead asks what came before
constexpr int32_t kOtherBefore = -2; // a character whose colour nothing ahead asks for
constexpr int32_t kNothingRead = -3; // no character read and no start colour taken
constexpr int32_t kBeginBase = -1000;
// A start colour taken for begin constraints of colour x, one of which must still hold, or has.
int32_t BeginOwed(AreColor x) {
    return kBeginBase - 2 * x;
}
int32_t BeginHeld(AreColor x) {
    return kBeginBase - 2 * x - 1;
}
bool IsBeginOwed(int32_t mode) {
    return mode <= kBeginBase && (kBeginBase - mode) % 2 == 0;
}

// Decides the begin and behind constraints.
AreResolved ResolveBehind(const AreFlatNfa& in, const AreColor bos[2], int64_t maxStates, AreFlatNfa& out) {
    const Adjacency adj(in);
    const auto n = static_cast<size_t>(in.nstates);
    const auto classes = ColorClasses(in, ARE_ARC_BEHIND);
    // A colour no behind constraint names is told apart from none.
    auto classOf = [&](AreColor c) -> int32_t {
        const auto it = classes.find(c);
        return it == classes.end() ? kOtherBefore : it->second;
    };
    // Per state, the behind colours and whether a begin constraint lie along the arcs that consume
    // nothing from it (in an order where each state comes after those such arcs lead to).
    std::vector<std::vector<AreColor>> behind(n);
    std::vector<char> begins(n, 0);
    std::vector<AreColor> beginColors;
    auto visit = [&](int32_t from) {
        std::vector<AreColor>& mine = behind[static_cast<size_t>(from)];
        for (const AreFlatArc* b = adj.begin(from); b != adj.end(from); b++) {
            if (b->type == ARE_ARC_PLAIN) continue;
            if (b->type == ARE_ARC_BEHIND) mine.push_back(static_cast<AreColor>(classOf(b->color)));
            if (b->type == ARE_ARC_BEGIN) {
                begins[static_cast<size_t>(from)] = 1;
                beginColors.push_back(b->color);
            }
            const auto& theirs = behind[static_cast<size_t>(b->to)];
            mine.insert(mine.end(), theirs.begin(), theirs.end());
            begins[static_cast<size_t>(from)] |= begins[static_cast<size_t>(b->to)];
        }
        std::sort(mine.begin(), mine.end());
        mine.erase(std::unique(mine.begin(), mine.end()), mine.end());
    };
    if (!AfterSuccessors(
            in, adj, [](int32_t) { return true; },
            [](const AreFlatArc& arc) { return arc.type == ARE_ARC_PLAIN ? 0 : 1; }, visit))
        return AreResolved::kNotTaken; // a cycle of arcs that consume nothing
    std::sort(beginColors.begin(), beginColors.end());
    beginColors.erase(std::unique(beginColors.begin(), beginColors.end()), beginColors.end());
    // The mode as state v tells it apart: what nothing along its idle arcs asks about is forgotten.
    auto canon = [&](int32_t v, int32_t mode) {
        const auto& asked = behind[static_cast<size_t>(v)];
        const bool begin = begins[static_cast<size_t>(v)] != 0;
        if (IsBeginOwed(mode)) return begin ? mode : kOtherBefore - 100; // dead: no begin left to hold
        if (asked.empty() && !begin) return kAnyBefore;
        if (mode >= 0) {
            const int32_t c = classOf(static_cast<AreColor>(mode));
            return c >= 0 && std::binary_search(asked.begin(), asked.end(), static_cast<AreColor>(c))
                       ? c
                       : kOtherBefore;
        }
        return mode;
    };
    constexpr int32_t kDead = kOtherBefore - 100;
    Pairs pairs(maxStates);
    const int32_t entry = pairs.Get(in.entry, canon(in.entry, kNothingRead));
    const int32_t exit = pairs.Get(in.exit, kAnyBefore);
    out.arcs.clear();
    for (AreColor x : beginColors) {
        const int32_t mode = canon(in.entry, BeginOwed(x));
        if (mode == kDead) continue;
        if (!pairs.Arc(ARE_ARC_PLAIN, bos[x ? 1 : 0], entry, in.entry, mode, out))
            return AreResolved::kTooLarge;
    }
    for (int32_t next = 0; next < pairs.Size(); next++) {
        const auto [u, m] = pairs[next];
        for (const AreFlatArc* a = adj.begin(u); a != adj.end(u); a++) {
            int32_t type = a->type;
            int32_t mode = m;
            switch (a->type) {
            case ARE_ARC_PLAIN:
                if (IsBeginOwed(m)) continue;
                mode = a->color;
                break;
            case ARE_ARC_BEHIND:
                if (m != classOf(a->color)) continue;
                type = ARE_ARC_EMPTY;
                break;
            case ARE_ARC_BEGIN:
                if (m != BeginOwed(a->color) && m != BeginHeld(a->color)) continue;
                type = ARE_ARC_EMPTY;
                mode = BeginHeld(a->color);
                break;
            case ARE_ARC_EMPTY:
            case ARE_ARC_AHEAD:
            case ARE_ARC_END:
            case ARE_ARC_LOOKAHEAD:
                break;
            default:
                return AreResolved::kNotTaken;
            }
            mode = canon(a->to, mode);
            if (mode == kDead) continue;
            if (!pairs.Arc(type, a->color, next, a->to, mode, out)) return AreResolved::kTooLarge;
        }
    }
    return pairs.Finish(entry, exit, out);
}

// The second pass's modes: the colour the next character must have (0 or more), or one of these.
constexpr int32_t kAnyNext = -1;
constexpr int32_t kEndBase = -1000;
// An end constraint of colour x holds: the text or line must end here.
int32_t EndOwed(AreColor x) {
    return kEndBase - x;
}

// Decides the end and ahead constraints; the begin and behind ones are gone.
AreResolved ResolveAhead(const AreFlatNfa& in, const AreColor eos[2], int64_t maxStates, AreFlatNfa& out) {
    const Adjacency adj(in);
    const auto classes = ColorClasses(in, ARE_ARC_AHEAD);
    auto classOf = [&](AreColor c) -> int32_t {
        const auto it = classes.find(c);
        return it == classes.end() ? c : it->second;
    };
    Pairs pairs(maxStates);
    const int32_t entry = pairs.Get(in.entry, kAnyNext);
    const int32_t exit = pairs.Get(in.exit, kAnyNext);
    out.arcs.clear();
    for (int32_t next = 0; next < pairs.Size(); next++) {
        const auto [u, m] = pairs[next];
        if (u == in.exit) {
            // Only end constraints can hold at the exit, and there they become an arc of the end
            // colour; a character still asked for never comes.
            if (m <= kEndBase) {
                const auto x = static_cast<AreColor>(kEndBase - m);
                out.arcs.push_back({ARE_ARC_PLAIN, eos[x ? 1 : 0], next, exit});
            }
            continue;
        }
        for (const AreFlatArc* a = adj.begin(u); a != adj.end(u); a++) {
            int32_t type = a->type;
            int32_t mode = m;
            switch (a->type) {
            case ARE_ARC_PLAIN:
                if (m != kAnyNext && m != classOf(a->color)) continue;
                mode = kAnyNext;
                break;
            case ARE_ARC_AHEAD:
                if (m != kAnyNext && m != classOf(a->color)) continue;
                type = ARE_ARC_EMPTY;
                mode = classOf(a->color);
                break;
            case ARE_ARC_END:
                if (m != kAnyNext && m != EndOwed(a->color)) continue;
                type = ARE_ARC_EMPTY;
                mode = EndOwed(a->color);
                break;
            case ARE_ARC_EMPTY:
            case ARE_ARC_LOOKAHEAD:
                break;
            default:
                return AreResolved::kNotTaken;
            }
            if (!pairs.Arc(type, a->color, next, a->to, mode, out)) return AreResolved::kTooLarge;
        }
    }
    return pairs.Finish(entry, exit, out);
}

} // namespace

AreFlatNfa AreFlatten(AreNfa* nfa) {
    AreFlatNfa flat;
    int32_t n = 0;
    size_t arcs = 0;
    for (AreState* s = nfa->states; s; s = s->next) {
        s->tmp = nullptr;
        s->no = n++;
        arcs += static_cast<size_t>(s->nouts);
    }
    flat.arcs.reserve(arcs);
    nfa->nstates = n;
    flat.nstates = n;
    flat.entry = nfa->entry->no;
    flat.exit = nfa->exit->no;
    for (AreState* s = nfa->states; s; s = s->next)
        for (AreArc* a = s->outs; a; a = a->outNext)
            flat.arcs.push_back({a->type, a->color, s->no, a->to->no});
    return flat;
}

void AreRebuild(AreNfa* nfa, const AreFlatNfa& flat) {
    AreParserBase* p = nfa->parser;
    for (AreState* s = nfa->states; s;) {
        AreState* next = s->next;
        if (s == nfa->entry || s == nfa->exit) {
            while (s->outs)
                AreArcRelease(nfa, s->outs);
        } else {
            AreStateDrop(nfa, s);
        }
        s = next;
    }
    int32_t n = 0;
    for (AreState* s = nfa->states; s; s = s->next)
        s->no = n++;
    nfa->nstates = n;
    std::vector<AreState*> states(static_cast<size_t>(flat.nstates), nullptr);
    for (int32_t i = 0; i < flat.nstates && !p->Failed(); i++) {
        AreState*& s = states[static_cast<size_t>(i)];
        s = i == flat.entry ? nfa->entry : i == flat.exit ? nfa->exit : AreStateCreate(nfa);
    }
    for (const AreFlatArc& a : flat.arcs) {
        if (p->Failed()) break;
        AreArcAddNew(nfa, a.type, a.color, states[static_cast<size_t>(a.from)],
                     states[static_cast<size_t>(a.to)]);
    }
    n = 0;
    for (AreState* s = nfa->states; s; s = s->next) {
        s->tmp = nullptr;
        s->no = n++;
    }
    nfa->nstates = n;
}

AreResolved AreResolveConstraints(const AreFlatNfa& in, const AreColor bos[2], const AreColor eos[2],
                                  int64_t maxPairs, AreFlatNfa& out) {
    if (in.entry == in.exit) return AreResolved::kNotTaken;
    for (const AreFlatArc& a : in.arcs)
        if (a.to == in.entry || a.from == in.exit) return AreResolved::kNotTaken;
    AreFlatNfa middle;
    AreResolved r = ResolveBehind(in, bos, maxPairs, middle);
    if (r == AreResolved::kDone) r = ResolveAhead(middle, eos, maxPairs, out);
    if (r != AreResolved::kDone) return r;
    if (!RemoveEmptyArcs(out)) return AreResolved::kNotTaken;
    JoinAlike(out);
    return AreResolved::kDone;
}

} // namespace Zorv::detail::regex
