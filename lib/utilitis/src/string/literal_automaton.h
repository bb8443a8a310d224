// Searching raw 8-bit text for a large set of short byte strings at once (more than a vector
// search's buckets tell apart): one deterministic automaton over all of them reads the text a byte
// at a time, in a state that names the longest end of the text read that begins one of them (and so
// every string begun and not yet ended), and stops where one has ended. It is made from the trie of
// the strings in time and room linear in the trie's size. Each string is exact, or compared through a
// case-folding table (string/multi_literal.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "string/byte_search.h"
#include "string/multi_literal.h"

namespace Zorv::bytesearch {

// The cells of a LiteralAutomaton's table, given back as they were taken: a table of some MiB is
// mapped on its own (in large pages where the system gives them), a smaller one comes from the heap.
// (The cells' address comes first, where the search reads it.)
class LiteralTable {
public:
    LiteralTable() = default;
    explicit LiteralTable(size_t cells);
    LiteralTable(LiteralTable&& other) noexcept
        : m_cells(std::exchange(other.m_cells, nullptr)), m_mapped(std::exchange(other.m_mapped, 0)) {}
    LiteralTable& operator=(LiteralTable&& other) noexcept {
        if (this != &other) {
            Free();
            m_cells = std::exchange(other.m_cells, nullptr);
            m_mapped = std::exchange(other.m_mapped, 0);
        }
        return *this;
    }
    ~LiteralTable() { Free(); }
    uint32_t* get() const { return m_cells; }

private:
    void Free();
    uint32_t* m_cells = nullptr;
    size_t m_mapped = 0; // bytes mapped, 0 where the cells came from the heap
};

class LiteralAutomaton {
public:
    // Bounds that keep the table small enough to stay in the caches: alternations of some thousands
    // of words cut to their first eight bytes take a few tens of thousands of states.
    static constexpr size_t kMaxStrings = 16384;
    static constexpr size_t kMaxLength = 16;
    static constexpr size_t kMaxStates = size_t{1} << 17;
    static constexpr size_t kMaxCells = size_t{1} << 22; // states times byte classes: 16 MiB of table

    LiteralAutomaton() = default;
    // Not Ready() when the set is empty, holds an empty string, a string longer than kMaxLength,
    // more than kMaxStrings strings, or needs more than kMaxStates states or kMaxCells cells.
    // `fold` names the classes of the folded strings.
    LiteralAutomaton(const std::vector<SetString>& strings, const FoldTable& fold);

    bool Ready() const { return m_next.get() != nullptr; }
    // The first offset p >= from at which one of the strings occurs whole in hay[0, n); npos when
    // none does.
    uint64_t Find(const char* hay, uint64_t n, uint64_t from) const;
    // The automaton's states (for tests and the choice of search).
    size_t States() const { return m_states; }

private:
    // Per state and byte class, the next state's first entry (state times classes), with kHit set
    // where a string ends in that state: one test of each step's value finds an end.
    static constexpr uint32_t kHit = uint32_t{1} << 31;
    static_assert(kMaxCells <= kHit);
    LiteralTable m_next;
    // Per state, the length of the longest string that ends there (0 for none).
    std::vector<uint8_t> m_back;
    uint8_t m_class[256] = {};
    uint32_t m_classes = 0;
    size_t m_states = 0, m_longest = 0;
};

} // namespace Zorv::bytesearch
