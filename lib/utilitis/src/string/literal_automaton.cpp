// The automaton over a large set of byte strings (string/literal_automaton.h).
#include "string/literal_automaton.h"

#include <algorithm>
#include <array>
#include <deque>
#include <string>
#include <unordered_map>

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
    // The strings each class begins, as the entries of a state (below) that has read one byte.
    std::vector<std::vector<uint32_t>> begins(m_classes);
    for (uint32_t c = 0; c < m_classes; ++c)
        for (size_t i = 0; i < strings.size(); ++i)
            if (Has(at[i][0], member[c])) begins[c].push_back(static_cast<uint32_t>(i) << 5 | 1);
    // A state: the strings begun and how far each is read (string << 5 | bytes read), sorted; a
    // string read whole stays in the state it ended in only.
    using Key = std::vector<uint32_t>;
    std::unordered_map<std::string, uint32_t> index;
    std::vector<Key> keys;
    std::vector<uint32_t> next; // per state and class, the next state's number
    std::deque<uint32_t> todo;
    // The state with these strings (made when new); -1 when there would be too many.
    std::string name;
    auto intern = [&](const Key& k) -> int64_t {
        if (k.empty() && !keys.empty()) return 0;
        name.assign(reinterpret_cast<const char*>(k.data()), k.size() * sizeof(uint32_t));
        const auto it = index.find(name);
        if (it != index.end()) return it->second;
        if (keys.size() >= kMaxStates || (keys.size() + 1) * m_classes > kMaxCells) return -1;
        const auto id = static_cast<uint32_t>(keys.size());
        index.emplace(name, id);
        keys.push_back(k);
        todo.push_back(id);
        return id;
    };
    intern(Key{});
    size_t work = 0;
    Key grown, key;
    while (!todo.empty()) {
        const uint32_t id = todo.front();
        todo.pop_front();
        next.resize(keys.size() * m_classes);
        for (uint32_t c = 0; c < m_classes; ++c) {
            const unsigned char b = member[c];
            work += keys[id].size() + begins[c].size() + 1;
            if (work > kMaxWork) return;
            // The strings read on (in order still), merged with those the byte begins.
            grown.clear();
            for (uint32_t e : keys[id]) {
                const uint32_t i = e >> 5, read = e & 31;
                if (read < at[i].size() && Has(at[i][read], b)) grown.push_back(i << 5 | (read + 1));
            }
            key.resize(grown.size() + begins[c].size());
            std::merge(grown.begin(), grown.end(), begins[c].begin(), begins[c].end(), key.begin());
            const int64_t to = intern(key);
            if (to < 0) return;
            next.resize(keys.size() * m_classes);
            next[size_t(id) * m_classes + c] = static_cast<uint32_t>(to);
        }
    }
    // Numbered anew, the states in which a string ends last, so that one comparison finds them.
    const size_t states = keys.size();
    std::vector<uint8_t> back(states, 0);
    for (size_t s = 0; s < states; ++s)
        for (uint32_t e : keys[s])
            if ((e & 31) == at[e >> 5].size())
                back[s] = std::max<uint8_t>(back[s], static_cast<uint8_t>(e & 31));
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
