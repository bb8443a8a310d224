// The strings every match begins with (regex/are_starts.h).
#include "regex/are_starts.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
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
    std::vector<Node> level{root};
    std::vector<char> in(nstates, 0);
    for (size_t depth = 0; depth < kAreMaxStartLength; ++depth) {
        // Each string not yet ended, read one byte further: by each byte, or by each class of
        // bytes that fold alike where more than one member leads on.
        std::map<std::pair<bool, std::string>, std::vector<int32_t>> next;
        std::vector<Node> ended;
        for (const Node& node : level)
            if (node.ends) ended.push_back(node);
        bool grows = false, tooMany = false;
        for (const Node& node : level) {
            if (node.ends) continue;
            grows = true;
            // The states each colour leads to (the arcs into the exit read what follows a match).
            std::vector<std::vector<int32_t>> by(static_cast<size_t>(c.ncolors));
            for (int32_t s : node.states)
                for (const AreCompactArc* a = c.states[s] + 1; a->co != ARE_COLORLESS; ++a)
                    if (a->to != c.exit) by[static_cast<size_t>(a->co)].push_back(a->to);
            for (std::vector<int32_t>& v : by) {
                std::sort(v.begin(), v.end());
                v.erase(std::unique(v.begin(), v.end()), v.end());
            }
            bool done[256] = {};
            for (unsigned b = 0; b < 256 && !tooMany; ++b) {
                const auto& where = by[static_cast<size_t>(colorOf[b])];
                if (done[b] || where.empty()) continue;
                // The members of b's class that lead where b does (as when the case is ignored):
                // one folded string stands for them.
                std::vector<unsigned> members{b};
                for (unsigned x : mates[b])
                    if (!done[x] &&
                        (colorOf[x] == colorOf[b] || by[static_cast<size_t>(colorOf[x])] == where))
                        members.push_back(x);
                for (unsigned x : members)
                    done[x] = 1;
                const bool folded = node.folded || members.size() > 1;
                std::string bytes = node.bytes;
                if (folded && !node.folded)
                    for (char& ch : bytes)
                        ch = static_cast<char>(fold[static_cast<unsigned char>(ch)]);
                bytes += static_cast<char>(folded ? fold[b] : b);
                std::vector<int32_t>& to = next[{folded, bytes}];
                to.insert(to.end(), where.begin(), where.end());
                tooMany = ended.size() + next.size() > maxStrings;
            }
            if (tooMany) break;
        }
        if (tooMany && cut) *cut = true;
        if (!grows || tooMany) break;
        std::vector<Node> grown = std::move(ended);
        for (auto& [key, states] : next) {
            Node node;
            node.folded = key.first;
            node.bytes = key.second;
            for (int32_t s : states)
                if (!in[static_cast<size_t>(s)]) {
                    in[static_cast<size_t>(s)] = 1;
                    node.states.push_back(s);
                }
            for (int32_t s : node.states)
                in[static_cast<size_t>(s)] = 0;
            node.ends = endsIn(node.states);
            grown.push_back(std::move(node));
        }
        level = std::move(grown);
    }
    std::vector<AreRequiredString> out;
    for (const Node& node : level)
        if (!node.bytes.empty()) out.push_back(AreRequiredString{node.bytes, node.folded});
    if (out.size() != level.size()) return {};
    // A string that begins with another of the set adds nothing to it.
    std::sort(out.begin(), out.end(), [](const AreRequiredString& a, const AreRequiredString& b) {
        return a.bytes.size() < b.bytes.size();
    });
    // (Each of a string's beginnings looked up among the strings kept, exact and folded: thousands
    // of strings are not compared pair by pair.)
    std::vector<AreRequiredString> kept;
    std::set<std::string> exactKept, foldedKept;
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
