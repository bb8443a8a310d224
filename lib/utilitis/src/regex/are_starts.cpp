// The strings every match begins with (regex/are_starts.h).
#include "regex/are_starts.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

namespace Zorv::detail::regex {

namespace {

// A string read so far and where the states the automaton may stand in after reading it lie in its
// depth's list of states. A word list makes tens of thousands of them: they hold no allocation.
struct Node {
    unsigned char bytes[kAreMaxStartLength] = {};
    uint8_t length = 0;
    bool folded = false;
    uint32_t from = 0, to = 0;

    std::string Bytes() const { return std::string(reinterpret_cast<const char*>(bytes), length); }
};

} // namespace

// What the strings' reading keeps between calls: the strings of the depth reached, those that ended
// before, and the work lists (kept for their room).
struct AreStartStrings::Work {
    const AreCompactNfa& c;
    const AreColor* colorOf;
    const unsigned char* fold;
    // Nothing to find (an automaton it does not read, or one whose match may be empty).
    bool none = false;
    size_t depth = 0;
    // The strings still read on (with their states), and those after which a match may end (not
    // read further).
    std::vector<Node> level{1}, ended;
    std::vector<int32_t> states;
    std::vector<char> in;
    // The other members of each byte's fold class.
    std::vector<std::vector<unsigned>> mates{256};
    // Per node: its arcs' (colour, target) pairs in order, and where each colour's targets stand
    // among them (only the colours of the node's arcs are set, and cleared after it).
    std::vector<std::pair<AreColor, int32_t>> arcs;
    std::vector<uint32_t> from, count;
    // The strings of the next depth in the order they were made, and the states each leads to as
    // (string, state) pairs in the order met: folded strings are found again by their bytes.
    std::vector<Node> next;
    std::vector<std::pair<uint32_t, int32_t>> leads;
    std::vector<uint32_t> leadsFrom;
    std::vector<int32_t> grownStates, byString;
    std::vector<std::vector<unsigned char>> bytesOf;
    std::vector<unsigned char> bytes;
    bool done[256] = {};
    std::unordered_map<std::string, uint32_t> index;

    Work(const AreCompactNfa& nfa, const AreColor* colors, const unsigned char* folds)
        : c(nfa), colorOf(colors), fold(folds) {}
    bool EndsIn(const int32_t* set, const int32_t* end) const {
        for (; set != end; ++set)
            for (const AreCompactArc* a = c.states[*set] + 1; a->co != ARE_COLORLESS; ++a)
                if (a->to == c.exit) return true;
        return false;
    }
};

AreStartStrings::AreStartStrings(const AreCompactNfa& c, const AreColor* colorOf, const unsigned char* fold)
    : m_work(std::make_unique<Work>(c, colorOf, fold)) {
    Work& w = *m_work;
    w.none = true;
    if (c.nstates <= 0 || c.nstates > kAreMaxStartStates) return;
    const auto nstates = static_cast<size_t>(c.nstates);
    const auto ncolors = static_cast<size_t>(c.ncolors);
    for (int32_t s = 0; s < c.nstates; ++s)
        for (const AreCompactArc* a = c.states[s] + 1; a->co != ARE_COLORLESS; ++a)
            if (a->co < 0 || a->co >= c.ncolors) return;
    w.in.assign(nstates, 0);
    // After the entry has read the character in front of the match (whichever it is).
    for (const AreCompactArc* a = c.states[c.entry] + 1; a->co != ARE_COLORLESS; ++a) {
        if (a->to == c.exit) return;
        if (!w.in[static_cast<size_t>(a->to)]) w.states.push_back(a->to);
        w.in[static_cast<size_t>(a->to)] = 1;
    }
    std::fill(w.in.begin(), w.in.end(), 0);
    w.level[0].to = static_cast<uint32_t>(w.states.size());
    if (w.states.empty() || w.EndsIn(w.states.data(), w.states.data() + w.states.size())) return;
    if (fold)
        for (unsigned b = 0; b < 256; ++b)
            for (unsigned x = b + 1; x < 256; ++x)
                if (fold[x] == fold[b]) w.mates[b].push_back(x);
    w.from.assign(ncolors, 0);
    w.count.assign(ncolors, 0);
    w.bytesOf.resize(ncolors);
    for (unsigned b = 0; b < 256; ++b)
        if (colorOf[b] >= 0 && colorOf[b] < c.ncolors)
            w.bytesOf[static_cast<size_t>(colorOf[b])].push_back(static_cast<unsigned char>(b));
    w.none = false;
}

AreStartStrings::~AreStartStrings() = default;

std::vector<AreRequiredString> AreStartStrings::Find(size_t maxStrings, bool* cut) {
    if (cut) *cut = false;
    Work& w = *m_work;
    if (w.none) return {};
    const AreCompactNfa& c = w.c;
    const AreColor* colorOf = w.colorOf;
    const unsigned char* fold = w.fold;
    auto& level = w.level;
    auto& ended = w.ended;
    auto& states = w.states;
    auto& in = w.in;
    auto& mates = w.mates;
    auto& arcs = w.arcs;
    auto& from = w.from;
    auto& count = w.count;
    auto& next = w.next;
    auto& leads = w.leads;
    auto& leadsFrom = w.leadsFrom;
    auto& grownStates = w.grownStates;
    auto& byString = w.byString;
    auto& bytesOf = w.bytesOf;
    auto& bytes = w.bytes;
    auto& done = w.done;
    auto& index = w.index;
    auto endsIn = [&](const int32_t* set, const int32_t* end) { return w.EndsIn(set, end); };
    // (A depth cut short by too many strings is read again from its beginning: its strings and
    // states are left as they were.)
    for (; w.depth < kAreMaxStartLength; ++w.depth) {
        // Each string not yet ended, read one byte further: by each byte, or by each class of
        // bytes that fold alike where more than one member leads on.
        next.clear();
        leads.clear();
        index.clear();
        const bool grows = !level.empty();
        bool tooMany = false;
        for (const Node& node : level) {
            // The states each colour leads to (the arcs into the exit read what follows a match).
            // (A state's arcs usually come in order already, as do those of a string that leads to
            // one state: they are sorted only where they are not.)
            arcs.clear();
            bool ordered = true;
            for (uint32_t k = node.from; k < node.to; ++k)
                for (const AreCompactArc* a = c.states[states[k]] + 1; a->co != ARE_COLORLESS; ++a)
                    if (a->to != c.exit) {
                        const std::pair<AreColor, int32_t> arc(a->co, a->to);
                        ordered = ordered && (arcs.empty() || arcs.back() < arc);
                        arcs.push_back(arc);
                    }
            if (!ordered) {
                std::sort(arcs.begin(), arcs.end());
                arcs.erase(std::unique(arcs.begin(), arcs.end()), arcs.end());
            }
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
                Node grown;
                grown.folded = node.folded || members > 1;
                grown.length = static_cast<uint8_t>(node.length + 1);
                std::copy_n(node.bytes, kAreMaxStartLength, grown.bytes);
                if (grown.folded && !node.folded)
                    for (size_t k = 0; k < node.length; ++k)
                        grown.bytes[k] = fold[node.bytes[k]];
                grown.bytes[node.length] = static_cast<unsigned char>(grown.folded ? fold[b] : b);
                // (Strings that stay exact grow from distinct strings by distinct bytes: only
                // folded ones may meet.)
                auto at = static_cast<uint32_t>(next.size());
                if (grown.folded) {
                    const auto [it, added] = index.emplace(grown.Bytes(), at);
                    at = it->second;
                    if (added) next.push_back(grown);
                } else {
                    next.push_back(grown);
                }
                for (uint32_t k = from[co]; k < from[co] + count[co]; ++k)
                    leads.emplace_back(at, arcs[k].second);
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
        // The states of each string together, in the order met (a stable count by string).
        leadsFrom.assign(next.size() + 1, 0);
        for (const auto& lead : leads)
            ++leadsFrom[lead.first + 1];
        for (size_t k = 1; k < leadsFrom.size(); ++k)
            leadsFrom[k] += leadsFrom[k - 1];
        byString.resize(leads.size());
        for (const auto& lead : leads)
            byString[leadsFrom[lead.first]++] = lead.second;
        // (Each string's end is now where the next one's states begin.)
        level.clear();
        grownStates.clear();
        uint32_t first = 0;
        for (size_t k = 0; k < next.size(); ++k) {
            Node node = next[k];
            const uint32_t last = leadsFrom[k];
            // Each state once, in the order first met.
            node.from = static_cast<uint32_t>(grownStates.size());
            for (uint32_t j = first; j < last; ++j) {
                const int32_t s = byString[j];
                if (!in[static_cast<size_t>(s)]) {
                    in[static_cast<size_t>(s)] = 1;
                    grownStates.push_back(s);
                }
            }
            first = last;
            node.to = static_cast<uint32_t>(grownStates.size());
            for (uint32_t j = node.from; j < node.to; ++j)
                in[static_cast<size_t>(grownStates[j])] = 0;
            if (endsIn(grownStates.data() + node.from, grownStates.data() + node.to)) {
                grownStates.resize(node.from);
                ended.push_back(node);
            } else {
                level.push_back(node);
            }
        }
        states.swap(grownStates);
    }
    // Shortest first (the lengths are few: a stable count by length, no string compared or swapped).
    std::vector<AreRequiredString> out;
    {
        std::vector<size_t> byLength(kAreMaxStartLength + 2, 0);
        for (const std::vector<Node>* nodes : {&ended, &level})
            for (const Node& node : *nodes) {
                if (node.length == 0) return {};
                ++byLength[node.length + 1u];
            }
        for (size_t k = 1; k < byLength.size(); ++k)
            byLength[k] += byLength[k - 1];
        out.resize(byLength.back());
        for (const std::vector<Node>* nodes : {&ended, &level})
            for (const Node& node : *nodes)
                out[byLength[node.length]++] = AreRequiredString{node.Bytes(), node.folded};
    }
    // A string that begins with another of the set adds nothing to it. Where every string is exact,
    // none does: an exact string grew from exact strings alone, its beginnings, and a string after
    // which a match may end grew no further. Otherwise the strings are kept a length at a time, each
    // of a string's beginnings looked up among the exact and the folded strings kept, and at its own
    // length among the folded ones: the strings are at most eight bytes, each held as one number
    // (thousands of strings are not compared pair by pair).
    if (std::none_of(out.begin(), out.end(), [](const AreRequiredString& r) { return r.folded; })) return out;
    static_assert(kAreMaxStartLength <= 8);
    std::vector<uint64_t> exactKept[kAreMaxStartLength + 1], foldedKept[kAreMaxStartLength + 1];
    auto holds = [](const std::vector<uint64_t>& set, uint64_t v) {
        return !set.empty() && std::binary_search(set.begin(), set.end(), v);
    };
    std::vector<AreRequiredString> kept;
    kept.reserve(out.size());
    for (size_t from = 0; from < out.size();) {
        const size_t length = out[from].bytes.size();
        size_t to = from;
        while (to < out.size() && out[to].bytes.size() == length)
            ++to;
        // The folded strings of this length first: an exact one of the same length may fold to one.
        for (const bool folded : {true, false}) {
            for (size_t i = from; i < to; ++i) {
                AreRequiredString& s = out[i];
                if (s.folded != folded) continue;
                bool covered = false;
                // Each beginning's number, as it is and folded, grows a byte at a time.
                uint64_t asIs = 0, asFolded = 0;
                // (Strings of one kind and length are distinct: an exact one is looked for at its
                // own length among the folded ones alone, a folded one not at all.)
                for (size_t k = 1; k <= length && !covered; ++k) {
                    const auto b = static_cast<unsigned char>(s.bytes[k - 1]);
                    asIs = asIs << 8 | b;
                    asFolded = asFolded << 8 | (fold ? fold[b] : b);
                    if (k == length && folded) break;
                    covered = (!folded && k < length && holds(exactKept[k], asIs)) ||
                              holds(foldedKept[k], folded ? asIs : asFolded);
                }
                if (covered) continue;
                (folded ? foldedKept : exactKept)[length].push_back(asIs);
                kept.push_back(std::move(s));
            }
            std::sort(foldedKept[length].begin(), foldedKept[length].end());
        }
        std::sort(exactKept[length].begin(), exactKept[length].end());
        from = to;
    }
    return kept;
}

std::vector<AreRequiredString> AreFindStartStrings(const AreCompactNfa& c, const AreColor* colorOf,
                                                   const unsigned char* fold, size_t maxStrings, bool* cut) {
    return AreStartStrings(c, colorOf, fold).Find(maxStrings, cut);
}

} // namespace Zorv::detail::regex
