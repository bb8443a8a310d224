// The automaton over a large set of byte strings (string/literal_automaton.h).
#include "string/literal_automaton.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace Zorv::bytesearch {

namespace {

// The size of a large page: a table of tens of thousands of states is written whole once, then
// read at random. Asked for in large pages, its set-up faults in a few pages instead of thousands
// of small ones, and its reads miss the address cache less.
constexpr size_t kLargePage = size_t{2} << 20;

} // namespace

void LiteralTable::Free() {
    if (m_mapped)
        munmap(m_cells, m_mapped);
    else
        delete[] m_cells;
    m_cells = nullptr;
    m_mapped = 0;
}

LiteralTable::LiteralTable(size_t cells) {
    const size_t bytes = cells * sizeof(uint32_t);
    // Below one large page the heap's block serves as well.
    if (bytes >= kLargePage) {
        // A range aligned to a large page, mapped with one page to spare and trimmed at both ends.
        const size_t want = (bytes + kLargePage - 1) & ~(kLargePage - 1);
        void* got =
            mmap(nullptr, want + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (got != MAP_FAILED) {
            const auto base = reinterpret_cast<uintptr_t>(got);
            const uintptr_t at = (base + kLargePage - 1) & ~uintptr_t{kLargePage - 1};
            if (at > base) munmap(got, at - base);
            if (base + kLargePage > at) munmap(reinterpret_cast<void*>(at + want), base + kLargePage - at);
            // Only the pages the table fills whole: the last, partly filled one stays in small pages,
            // so the table holds no more memory than the heap's block would. (Where large pages are
            // not to be had the advice changes nothing.)
            const size_t whole = bytes & ~(kLargePage - 1);
            madvise(reinterpret_cast<void*>(at), whole, MADV_HUGEPAGE);
            m_cells = reinterpret_cast<uint32_t*>(at);
            m_mapped = want;
            return;
        }
    }
    m_cells = new uint32_t[cells];
}

LiteralAutomaton::LiteralAutomaton(const std::vector<SetString>& strings, const FoldTable& fold) {
    if (strings.empty() || strings.size() > kMaxStrings) return;
    for (const SetString& s : strings)
        if (s.bytes.empty() || s.bytes.size() > kMaxLength) return;
    // The sets of bytes that stand at some position: an exact byte alone, or a class of bytes that
    // fold alike (named by its fold table value).
    bool exactUsed[256] = {}, foldUsed[256] = {};
    for (const SetString& s : strings) {
        m_longest = std::max(m_longest, s.bytes.size());
        for (const char ch : s.bytes)
            (s.folded ? foldUsed : exactUsed)[static_cast<unsigned char>(ch)] = true;
    }
    // Bytes that every such set takes or leaves alike share a class: the table's columns.
    {
        uint32_t cls[256] = {};
        uint32_t count = 1;
        auto splitBy = [&](auto takes) {
            int32_t split[256][2];
            for (uint32_t c = 0; c < count; ++c)
                split[c][0] = split[c][1] = -1;
            uint32_t n = 0;
            for (unsigned x = 0; x < 256; ++x) {
                int32_t& to = split[cls[x]][takes(x) ? 1 : 0];
                if (to < 0) to = static_cast<int32_t>(n++);
                cls[x] = static_cast<uint32_t>(to);
            }
            count = n;
        };
        for (unsigned b = 0; b < 256; ++b) {
            if (exactUsed[b]) splitBy([&](unsigned x) { return x == b; });
            if (foldUsed[b]) splitBy([&](unsigned x) { return fold.map[x] == b; });
        }
        for (unsigned x = 0; x < 256; ++x)
            m_class[x] = static_cast<uint8_t>(cls[x]);
        m_classes = count;
    }
    // The classes a folded position takes: those of its fold class's members.
    std::vector<std::vector<uint8_t>> foldClasses(256);
    for (unsigned x = 0; x < 256; ++x)
        if (foldUsed[fold.map[x]]) {
            std::vector<uint8_t>& v = foldClasses[fold.map[x]];
            if (std::find(v.begin(), v.end(), m_class[x]) == v.end()) v.push_back(m_class[x]);
        }
    // The trie of the strings over the classes (a folded position takes each class its fold class
    // holds), each node's children in a list: the table is made once, at its final size.
    constexpr uint32_t kNone = ~uint32_t{0};
    std::vector<uint32_t> firstChild(1, kNone), sibling(1, kNone);
    std::vector<uint8_t> label(1, 0);
    std::vector<uint8_t> back(1, 0); // per node, the length of the string that ends there (0: none)
    auto room = [&](size_t nodes) { return nodes <= kMaxStates && nodes * m_classes <= kMaxCells; };
    std::vector<uint32_t> level, grown;
    for (const SetString& s : strings) {
        level.assign(1, 0);
        for (const char ch : s.bytes) {
            const auto b = static_cast<unsigned char>(ch);
            const uint8_t one[1] = {m_class[b]};
            const uint8_t* cs = s.folded ? foldClasses[b].data() : one;
            const size_t ncs = s.folded ? foldClasses[b].size() : 1;
            grown.clear();
            for (const uint32_t node : level)
                for (size_t k = 0; k < ncs; ++k) {
                    uint32_t to = firstChild[node];
                    while (to != kNone && label[to] != cs[k])
                        to = sibling[to];
                    if (to == kNone) {
                        if (!room(back.size() + 1)) return;
                        to = static_cast<uint32_t>(back.size());
                        back.push_back(0);
                        label.push_back(cs[k]);
                        sibling.push_back(firstChild[node]);
                        firstChild.push_back(kNone);
                        firstChild[node] = to;
                    }
                    grown.push_back(to);
                }
            level.swap(grown);
        }
        for (const uint32_t node : level)
            back[node] = static_cast<uint8_t>(s.bytes.size());
    }
    // Each node's row is its longest proper suffix's row in the trie (found from the nodes nearer
    // the root, breadth first) with its own arcs put in; a node where no string ends takes the
    // longest string that ends in that suffix. Whether a string ends in a node is known when its
    // arc is put in, so the arc carries it: every row is written once, where it stays, and none
    // is cleared first.
    const size_t states = back.size();
    const size_t width = m_classes;
    LiteralTable table(states * width);
    std::fill_n(table.get(), width, 0u); // the first state's row: back to itself
    std::vector<uint32_t> link(states, 0), order;
    order.reserve(states);
    order.push_back(0);
    for (size_t k = 0; k < order.size(); ++k) {
        const uint32_t u = order[k];
        uint32_t* row = table.get() + size_t(u) * width;
        if (u != 0) std::copy_n(table.get() + size_t(link[u]) * width, width, row);
        for (uint32_t v = firstChild[u]; v != kNone; v = sibling[v]) {
            // (From the first state the suffix's arc is the first state's own: 0.)
            link[v] = (row[label[v]] & ~kHit) / static_cast<uint32_t>(width);
            if (!back[v]) back[v] = back[link[v]];
            row[label[v]] = v * static_cast<uint32_t>(width) | (back[v] ? kHit : 0u);
            order.push_back(v);
        }
    }
    m_next = std::move(table);
    m_back = std::move(back);
    m_states = states;
}

uint64_t LiteralAutomaton::Find(const char* hay, uint64_t n, uint64_t from) const {
    if (!Ready() || from >= n) return npos;
    const auto* u = reinterpret_cast<const unsigned char*>(hay);
    const uint32_t* next = m_next.get();
    uint32_t s = 0; // nothing begun: the first state
    uint64_t j = from;
    for (;;) {
        // Four bytes a round while no string ends.
        while (j + 4 <= n) {
            s = next[s + m_class[u[j]]];
            if (s & kHit) break;
            s = next[s + m_class[u[j + 1]]];
            if (s & kHit) {
                j += 1;
                break;
            }
            s = next[s + m_class[u[j + 2]]];
            if (s & kHit) {
                j += 2;
                break;
            }
            s = next[s + m_class[u[j + 3]]];
            if (s & kHit) {
                j += 3;
                break;
            }
            j += 4;
        }
        if (s & kHit) break;
        if (j == n) return npos;
        s = next[s + m_class[u[j]]];
        if (s & kHit) break;
        ++j;
    }
    // A string ends at j; one that begins earlier ends within the longest string's length of its
    // beginning.
    // (The state is read on without its mark, taken off where a step sets it.)
    s &= ~kHit;
    auto beginning = [&](uint64_t end) { return end + 1 - m_back[s / m_classes]; };
    uint64_t best = beginning(j);
    for (++j; j < n && j + 1 < best + m_longest; ++j) {
        s = next[s + m_class[u[j]]];
        if (s & kHit) {
            s &= ~kHit;
            best = std::min(best, beginning(j));
        }
    }
    return best;
}

} // namespace Zorv::bytesearch
