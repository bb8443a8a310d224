// The automaton over a large set of byte strings (string/literal_automaton.h).
#include "string/literal_automaton.h"

#include <algorithm>
#include <array>

namespace Zorv::bytesearch {

namespace {

using ByteSet = std::array<uint64_t, 4>;

bool Has(const ByteSet& s, unsigned b) {
    return (s[b >> 6] >> (b & 63)) & 1;
}

} // namespace

LiteralAutomaton::LiteralAutomaton(const std::vector<SetString>& strings, const FoldTable& fold) {
    if (strings.empty() || strings.size() > kMaxStrings) return;
    for (const SetString& s : strings)
        if (s.bytes.empty() || s.bytes.size() > kMaxLength) return;
    // The bytes that may stand at each position of each string.
    std::vector<ByteSet> foldClass(256, ByteSet{}); // the members of each fold class, by its name
    for (unsigned x = 0; x < 256; ++x)
        foldClass[fold.map[x]][x >> 6] |= uint64_t{1} << (x & 63);
    std::vector<std::vector<ByteSet>> at(strings.size());
    for (size_t i = 0; i < strings.size(); ++i) {
        m_longest = std::max(m_longest, strings[i].bytes.size());
        for (char ch : strings[i].bytes) {
            const auto b = static_cast<unsigned char>(ch);
            ByteSet set{};
            if (strings[i].folded)
                set = foldClass[b];
            else
                set[b >> 6] |= uint64_t{1} << (b & 63);
            at[i].push_back(set);
        }
    }
    // Bytes that every position takes or leaves alike share a class: the table's columns.
    {
        std::vector<ByteSet> distinct;
        for (const auto& v : at)
            distinct.insert(distinct.end(), v.begin(), v.end());
        std::sort(distinct.begin(), distinct.end());
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        uint32_t cls[256] = {};
        uint32_t count = 1;
        for (const ByteSet& set : distinct) {
            // Each class splits into the bytes the set takes and those it leaves.
            int32_t split[256][2];
            for (uint32_t c = 0; c < count; ++c)
                split[c][0] = split[c][1] = -1;
            uint32_t n = 0;
            for (unsigned x = 0; x < 256; ++x) {
                int32_t& to = split[cls[x]][Has(set, x) ? 1 : 0];
                if (to < 0) to = static_cast<int32_t>(n++);
                cls[x] = static_cast<uint32_t>(to);
            }
            count = n;
        }
        for (unsigned x = 0; x < 256; ++x)
            m_class[x] = static_cast<uint8_t>(cls[x]);
        m_classes = count;
    }
    std::vector<unsigned char> member(m_classes); // one byte of each class
    for (unsigned x = 0; x < 256; ++x)
        member[m_class[x]] = static_cast<unsigned char>(x);
    // The trie of the strings over the byte classes (a folded position takes each class its fold
    // class holds), its arcs in a table of a row per node that the links below complete.
    constexpr uint32_t kNone = ~uint32_t{0};
    std::vector<uint32_t> next(m_classes, kNone);
    std::vector<uint8_t> back(1, 0); // per node, the length of the string that ends there (0: none)
    auto room = [&](size_t nodes) { return nodes <= kMaxStates && nodes * m_classes <= kMaxCells; };
    std::vector<uint32_t> level, grown;
    for (size_t i = 0; i < strings.size(); ++i) {
        level.assign(1, 0);
        for (const ByteSet& set : at[i]) {
            grown.clear();
            for (const uint32_t node : level)
                for (uint32_t c = 0; c < m_classes; ++c) {
                    if (!Has(set, member[c])) continue;
                    uint32_t& to = next[size_t(node) * m_classes + c];
                    if (to == kNone) {
                        if (!room(back.size() + 1)) return;
                        to = static_cast<uint32_t>(back.size());
                        back.push_back(0);
                        next.resize(back.size() * m_classes, kNone);
                    }
                    grown.push_back(next[size_t(node) * m_classes + c]);
                }
            level.swap(grown);
        }
        for (const uint32_t node : level)
            back[node] = static_cast<uint8_t>(at[i].size());
    }
    // Each node's missing arcs lead where the arcs of its longest proper suffix in the trie lead,
    // found from the nodes nearer the root (breadth first); a node where no string ends takes the
    // longest string that ends in that suffix.
    const size_t states = back.size();
    std::vector<uint32_t> link(states, 0), order;
    order.reserve(states);
    order.push_back(0);
    for (size_t k = 0; k < order.size(); ++k) {
        const uint32_t u = order[k];
        for (uint32_t c = 0; c < m_classes; ++c) {
            uint32_t& to = next[size_t(u) * m_classes + c];
            const uint32_t viaLink = u == 0 ? 0 : next[size_t(link[u]) * m_classes + c];
            if (to == kNone) {
                to = viaLink;
                continue;
            }
            link[to] = viaLink;
            if (!back[to]) back[to] = back[viaLink];
            order.push_back(to);
        }
    }
    // Numbered anew, the states in which a string ends last, so that one comparison finds them.
    std::vector<uint32_t> number(states);
    uint32_t k = 0;
    for (size_t s = 0; s < states; ++s)
        if (!back[s]) number[s] = k++;
    m_hitFrom = k * m_classes;
    for (size_t s = 0; s < states; ++s)
        if (back[s]) number[s] = k++;
    m_next.assign(states * m_classes, 0);
    m_back.assign(states, 0);
    for (size_t s = 0; s < states; ++s) {
        m_back[number[s]] = back[s];
        for (uint32_t c = 0; c < m_classes; ++c)
            m_next[size_t(number[s]) * m_classes + c] = number[next[s * m_classes + c]] * m_classes;
    }
    m_states = states;
}

uint64_t LiteralAutomaton::Find(const char* hay, uint64_t n, uint64_t from) const {
    if (!Ready() || from >= n) return npos;
    const auto* u = reinterpret_cast<const unsigned char*>(hay);
    const uint32_t* next = m_next.data();
    const uint32_t hit = m_hitFrom;
    uint32_t s = 0; // nothing begun: the first state
    uint64_t j = from;
    for (;;) {
        // Four bytes a round while no string ends.
        while (n - j >= 4) {
            s = next[s + m_class[u[j]]];
            if (s >= hit) break;
            s = next[s + m_class[u[j + 1]]];
            if (s >= hit) {
                j += 1;
                break;
            }
            s = next[s + m_class[u[j + 2]]];
            if (s >= hit) {
                j += 2;
                break;
            }
            s = next[s + m_class[u[j + 3]]];
            if (s >= hit) {
                j += 3;
                break;
            }
            j += 4;
        }
        if (s >= hit) break;
        if (j == n) return npos;
        s = next[s + m_class[u[j]]];
        if (s >= hit) break;
        ++j;
    }
    // A string ends at j; one that begins earlier ends within the longest string's length of its
    // beginning.
    auto beginning = [&](uint64_t end) { return end + 1 - m_back[s / m_classes]; };
    uint64_t best = beginning(j);
    for (++j; j < n && j + 1 < best + m_longest; ++j) {
        s = next[s + m_class[u[j]]];
        if (s >= hit) best = std::min(best, beginning(j));
    }
    return best;
}

} // namespace Zorv::bytesearch
