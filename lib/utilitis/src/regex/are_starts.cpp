// The strings every match begins with (regex/are_starts.h).
#include "regex/are_starts.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace Zorv::detail::regex {

namespace {

// A string read so far and the states the automaton may stand in after reading it.
struct Node {
    std::string bytes;
    bool folded = false;
    std::vector<int32_t> states;
    bool ends = false; // a match may end after the string: it is not read further
};

} // namespace

std::vector<AreRequiredString> AreFindStartStrings(const AreCompactNfa& c, const AreColor* colorOf,
                                                   const unsigned char* fold, size_t maxStrings, bool* cut) {
    if (cut) *cut = false;
    if (c.nstates <= 0 || c.nstates > kAreMaxStartStates) return {};
    const auto nstates = static_cast<size_t>(c.nstates);
    const auto ncolors = static_cast<size_t>(c.ncolors);
    for (int32_t s = 0; s < c.nstates; ++s)
        for (const AreCompactArc* a = c.states[s] + 1; a->co != ARE_COLORLESS; ++a)
            if (a->co < 0 || a->co >= c.ncolors) return {};
    auto endsIn = [&](const std::vector<int32_t>& set) {
        for (int32_t s : set)
            for (const AreCompactArc* a = c.states[s] + 1; a->co != ARE_COLORLESS; ++a)
                if (a->to == c.exit) return true;
        return false;
    };
    // After the entry has read the character in front of the match (whichever it is).
    Node root;
    {
        std::vector<char> in(nstates, 0);
        for (const AreCompactArc* a = c.states[c.entry] + 1; a->co != ARE_COLORLESS; ++a) {
            if (a->to == c.exit) return {};
            if (!in[static_cast<size_t>(a->to)]) root.states.push_back(a->to);
            in[static_cast<size_t>(a->to)] = 1;
        }
        if (root.states.empty() || endsIn(root.states)) return {};
    }
    // The other members of each byte's fold class.
    std::vector<std::vector<unsigned>> mates(256);
    if (fold)
        for (unsigned b = 0; b < 256; ++b)
            for (unsigned x = b + 1; x < 256; ++x)
                if (fold[x] == fold[b]) mates[b].push_back(x);
    // The strings still read on, and those after which a match may end (not read further).
    std::vector<Node> level{root}, ended;
    std::vector<char> in(nstates, 0);
    // Per node: its arcs' (colour, target) pairs in order, and where each colour's targets stand
    // among them (only the colours of the node's arcs are set, and cleared after it).
    std::vector<std::pair<AreColor, int32_t>> arcs;
    std::vector<uint32_t> from(ncolors, 0), count(ncolors, 0);
    // The strings of the next depth, found by their key (a mark of folding and the bytes), in the
    // order they were made.
    struct Grown {
        std::string key;
        std::vector<int32_t> states;
    };
    std::vector<Grown> next;
    std::vector<std::vector<unsigned char>> bytesOf(ncolors);
    for (unsigned b = 0; b < 256; ++b)
        if (colorOf[b] >= 0 && colorOf[b] < c.ncolors)
            bytesOf[static_cast<size_t>(colorOf[b])].push_back(static_cast<unsigned char>(b));
    std::vector<unsigned char> bytes;
    bool done[256] = {};
    std::unordered_map<std::string, size_t> index;
    for (size_t depth = 0; depth < kAreMaxStartLength; ++depth) {
        // Each string not yet ended, read one byte further: by each byte, or by each class of
        // bytes that fold alike where more than one member leads on.
        next.clear();
        index.clear();
        const bool grows = !level.empty();
        bool tooMany = false;
        for (const Node& node : level) {
            // The states each colour leads to (the arcs into the exit read what follows a match).
            arcs.clear();
            for (int32_t s : node.states)
                for (const AreCompactArc* a = c.states[s] + 1; a->co != ARE_COLORLESS; ++a)
                    if (a->to != c.exit) arcs.emplace_back(a->co, a->to);
            std::sort(arcs.begin(), arcs.end());
            arcs.erase(std::unique(arcs.begin(), arcs.end()), arcs.end());
            for (size_t k = 0; k < arcs.size(); ++k) {
                const auto co = static_cast<size_t>(arcs[k].first);
                if (count[co]++ == 0) from[co] = static_cast<uint32_t>(k);
            }
            auto same = [&](size_t a, size_t b) {
                return count[a] == count[b] &&
                       std::equal(arcs.begin() + from[a], arcs.begin() + from[a] + count[a],
                                  arcs.begin() + from[b],
                                  [](const auto& x, const auto& y) { return x.second == y.second; });
            };
            // The bytes of the colours the node's arcs read, in order.
            bytes.clear();
            for (size_t k = 0; k < arcs.size(); k += count[static_cast<size_t>(arcs[k].first)]) {
                const auto& of = bytesOf[static_cast<size_t>(arcs[k].first)];
                bytes.insert(bytes.end(), of.begin(), of.end());
            }
            std::sort(bytes.begin(), bytes.end());
            for (size_t i = 0; i < bytes.size() && !tooMany; ++i) {
                const unsigned b = bytes[i];
                const auto co = static_cast<size_t>(colorOf[b]);
                if (done[b]) continue;
                // The members of b's class that lead where b does (as when the case is ignored):
                // one folded string stands for them.
                size_t members = 1;
                done[b] = 1;
                for (unsigned x : mates[b]) {
                    const auto cx = static_cast<size_t>(colorOf[x]);
                    if (!done[x] && (cx == co || same(cx, co))) {
                        done[x] = 1;
                        ++members;
                    }
                }
                const bool folded = node.folded || members > 1;
                std::string key(1, folded ? '\1' : '\0');
                key += node.bytes;
                if (folded && !node.folded)
                    for (size_t k = 1; k < key.size(); ++k)
                        key[k] = static_cast<char>(fold[static_cast<unsigned char>(key[k])]);
                key += static_cast<char>(folded ? fold[b] : b);
                // (Strings that stay exact grow from distinct strings by distinct bytes: only
                // folded ones may meet.)
                size_t at = next.size();
                if (folded) {
                    const auto [it, added] = index.emplace(key, next.size());
                    at = it->second;
                    if (added) next.push_back(Grown{std::move(key), {}});
                } else {
                    next.push_back(Grown{std::move(key), {}});
                }
                std::vector<int32_t>& to = next[at].states;
                for (uint32_t k = from[co]; k < from[co] + count[co]; ++k)
                    to.push_back(arcs[k].second);
                tooMany = ended.size() + next.size() > maxStrings;
            }
            // (A member of a class leads where a byte of the node's colours does: it is one of them.)
            for (const unsigned char b : bytes)
                done[b] = 0;
            for (const auto& arc : arcs)
                count[static_cast<size_t>(arc.first)] = 0;
            if (tooMany) break;
        }
        if (tooMany && cut) *cut = true;
        if (!grows || tooMany) break;
        std::vector<Node> grown;
        grown.reserve(next.size());
        for (Grown& g : next) {
            Node node;
            node.folded = g.key[0] != '\0';
            node.bytes = g.key.substr(1);
            // Each state once, in the order first met.
            size_t kept = 0;
            for (const int32_t s : g.states)
                if (!in[static_cast<size_t>(s)]) {
                    in[static_cast<size_t>(s)] = 1;
                    g.states[kept++] = s;
                }
            g.states.resize(kept);
            for (const int32_t s : g.states)
                in[static_cast<size_t>(s)] = 0;
            node.states = std::move(g.states);
            node.ends = endsIn(node.states);
            (node.ends ? ended : grown).push_back(std::move(node));
        }
        level = std::move(grown);
    }
    std::vector<AreRequiredString> out;
    for (const std::vector<Node>* nodes : {&ended, &level})
        for (const Node& node : *nodes)
            out.push_back(AreRequiredString{node.bytes, node.folded});
    if (std::any_of(out.begin(), out.end(), [](const AreRequiredString& r) { return r.bytes.empty(); }))
        return {};
    // A string that begins with another of the set adds nothing to it.
    std::sort(out.begin(), out.end(), [](const AreRequiredString& a, const AreRequiredString& b) {
        return a.bytes.size() < b.bytes.size();
    });
    // (Each of a string's beginnings looked up among the strings kept, exact and folded: thousands
    // of strings are not compared pair by pair.)
    std::vector<AreRequiredString> kept;
    std::unordered_set<std::string> exactKept, foldedKept;
    for (const AreRequiredString& s : out) {
        bool covered = false;
        std::string folded;
        for (size_t k = 1; k <= s.bytes.size() && !covered; ++k) {
            if (s.folded) {
                covered = foldedKept.count(s.bytes.substr(0, k)) != 0;
                continue;
            }
            folded +=
                static_cast<char>(fold ? fold[static_cast<unsigned char>(s.bytes[k - 1])] : s.bytes[k - 1]);
            covered = exactKept.count(s.bytes.substr(0, k)) != 0 || (fold && foldedKept.count(folded) != 0);
        }
        if (covered) continue;
        (s.folded ? foldedKept : exactKept).insert(s.bytes);
        kept.push_back(s);
    }
    return kept;
}

} // namespace Zorv::detail::regex
