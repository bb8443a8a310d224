// Lazily built forward and reverse DFAs of a compact automaton (regex/are_reverse.h).
#include "regex/are_reverse.h"

#include <algorithm>

namespace Zorv::detail::regex {

namespace {

// Sets the table holds before it is begun again; the bounds keep its memory to a few MiB (the
// sets' state vectors and their index grow with the automaton: the table of an alternation of a
// thousand words, whose runs from each occurrence meet a set per prefix of a word, holds about
// 5,000 sets of 1.5 KiB each and would be begun again every few thousand occurrences at 2,048).
constexpr size_t kMaxSets = 8192;
// Counted twice per set, for the row in the bit table and its copy as index key. A set of 1.5 KiB
// takes 3 KiB here, so about 5,400 such sets fit.
constexpr size_t kMaxSetBytes = size_t{16} << 20;
// Charged at nine bytes per set and colour, over the step, begin and accept tables. From 114
// colours on, this bound is met before kMaxSets is.
constexpr size_t kMaxTableBytes = size_t{8} << 20;

} // namespace

AreSetDfa::AreSetDfa(const AreCompactNfa& c, bool reverse, bool toExit)
    : m_reverse(reverse), m_toExitAll(reverse && toExit), m_exit(c.exit),
      m_ncolors(static_cast<size_t>(c.ncolors)), m_words((static_cast<size_t>(c.nstates) + 63) / 64) {
    AreListArcs(
        c, reverse, m_arcs, m_toExit,
        [&](const AreCompactArc& a) {
            if (a.to != c.exit) m_entry.push_back(Arc{a.co, a.to});
            if (a.to == c.exit) m_entryExit.push_back(a.co);
        },
        [&](int32_t s, const AreCompactArc& a) {
            if (reverse && a.co > c.ncolors) m_lookaheads.push_back(LookaheadArc{s, a.to, a.co - c.ncolors});
        });
    m_work.assign(m_words, 0);
    // Has to come before the full set is interned, so that the empty set takes id 0.
    Reset();
    if (reverse) {
        std::vector<uint64_t> all(m_words, 0);
        for (int32_t s = 0; s < c.nstates; ++s)
            if (s != c.entry && s != c.exit) all[static_cast<size_t>(s) / 64] |= uint64_t{1} << (s % 64);
        m_full = Intern(all);
    }
}

AreSetDfa::~AreSetDfa() = default;

// Makes every set id handed out so far invalid. The raised epoch is how a caller that held an id
// across Intern notices.
void AreSetDfa::Reset() {
    m_bits.clear();
    m_step.clear();
    m_begin.clear();
    m_accept.clear();
    m_index.clear();
    ++m_epoch;
    const std::vector<uint64_t> empty(m_words, 0);
    Intern(empty); // kDead
}

// Equal sets share one id, so comparing ids compares sets. Ids are dense and number the rows of
// all tables. A call may begin the table again, after which only the returned id, kDead and m_full
// hold.
int32_t AreSetDfa::Intern(const std::vector<uint64_t>& bits) {
    std::string key(reinterpret_cast<const char*>(bits.data()), m_words * sizeof(uint64_t));
    const auto it = m_index.find(key);
    if (it != m_index.end()) return it->second;
    const size_t sets = m_index.size();
    if (sets >= kMaxSets || (sets + 1) * m_ncolors * 9 > kMaxTableBytes ||
        (sets + 1) * m_words * sizeof(uint64_t) * 2 > kMaxSetBytes) {
        // The full set is copied out first, since Bits points into storage that Reset clears.
        const bool full = m_reverse && m_full != kDead;
        std::vector<uint64_t> fullBits;
        if (full) fullBits.assign(Bits(m_full), Bits(m_full) + m_words);
        Reset();
        if (full) m_full = Intern(fullBits);
        // Both sets are already back in the table; adding either again would append rows that no
        // index entry matches.
        if (bits == std::vector<uint64_t>(m_words, 0)) return kDead;
        if (full && bits == fullBits) return m_full;
    }
    const auto id = static_cast<int32_t>(m_index.size());
    m_index.emplace(std::move(key), id);
    m_bits.insert(m_bits.end(), bits.begin(), bits.end());
    // -1 marks an entry not computed yet.
    m_step.resize(m_step.size() + m_ncolors, -1);
    m_begin.resize(m_begin.size() + m_ncolors, -1);
    m_accept.resize(m_accept.size() + m_ncolors, -1);
    return id;
}

// Compares bits instead of interning the result, so asking never begins the table again and the
// caller's ids stay good.
bool AreSetDfa::Stays(int32_t set, AreColor co) {
    const int32_t r = m_step[Index(set, co)];
    if (r >= 0) return r == set;
    StepBits(set, co);
    return std::equal(m_work.begin(), m_work.end(), Bits(set));
}

int32_t AreSetDfa::StepSlow(int32_t set, AreColor co) {
    StepBits(set, co);
    const uint64_t epoch = m_epoch;
    const size_t at = Index(set, co);
    const int32_t r = Intern(m_work);
    // After a reset, `at` would name a row of another set or none, so the result is returned but
    // not stored.
    if (epoch == m_epoch) m_step[at] = r;
    return r;
}

void AreSetDfa::StepBits(int32_t set, AreColor co) {
    std::fill(m_work.begin(), m_work.end(), 0);
    const uint64_t* bits = Bits(set);
    for (size_t w = 0; w < m_words; ++w)
        for (uint64_t x = bits[w]; x; x &= x - 1) {
            const size_t s = w * 64 + static_cast<size_t>(__builtin_ctzll(x));
            for (const Arc& a : m_arcs[s])
                if (a.co == co) m_work[static_cast<size_t>(a.to) / 64] |= uint64_t{1} << (a.to % 64);
        }
    // Adds the states before the exit whatever the set holds, so a match may end at any position;
    // even the empty set can step to a non-empty one.
    if (m_toExitAll)
        for (size_t s = 0; s < m_toExit.size(); ++s)
            if (std::find(m_toExit[s].begin(), m_toExit[s].end(), co) != m_toExit[s].end())
                m_work[s / 64] |= uint64_t{1} << (s % 64);
}

// The states from which co leads into the exit. Not cached, and may begin the table again.
int32_t AreSetDfa::Final(AreColor co) {
    std::fill(m_work.begin(), m_work.end(), 0);
    for (size_t s = 0; s < m_toExit.size(); ++s)
        if (std::find(m_toExit[s].begin(), m_toExit[s].end(), co) != m_toExit[s].end())
            m_work[s / 64] |= uint64_t{1} << (s % 64);
    return Intern(m_work);
}

bool AreSetDfa::AcceptsSlow(int32_t set, AreColor co) {
    const uint64_t* bits = Bits(set);
    bool yes = false;
    if (m_reverse) {
        for (const Arc& a : m_entry)
            if (a.co == co && (bits[static_cast<size_t>(a.to) / 64] >> (a.to % 64) & 1)) yes = true;
        // A match going straight from entry to exit passes no state, so the set cannot show it.
        if (m_toExitAll && std::find(m_entryExit.begin(), m_entryExit.end(), co) != m_entryExit.end())
            yes = true;
    } else {
        for (size_t w = 0; w < m_words && !yes; ++w)
            for (uint64_t x = bits[w]; x && !yes; x &= x - 1) {
                const auto& cos = m_toExit[w * 64 + static_cast<size_t>(__builtin_ctzll(x))];
                yes = std::find(cos.begin(), cos.end(), co) != cos.end();
            }
    }
    // Needs no epoch check, as nothing was interned since the call began.
    m_accept[Index(set, co)] = yes ? 1 : 0;
    return yes;
}

int32_t AreSetDfa::BeginSlow(int32_t set, AreColor co) {
    const uint64_t* bits = Bits(set);
    // Keeps the set's own states unstepped and adds those the entry reaches on co, so runs already
    // under way go on beside the new one.
    m_work.assign(bits, bits + m_words);
    for (const Arc& a : m_entry)
        if (a.co == co) m_work[static_cast<size_t>(a.to) / 64] |= uint64_t{1} << (a.to % 64);
    const uint64_t epoch = m_epoch;
    const size_t at = Index(set, co);
    const int32_t r = Intern(m_work);
    if (epoch == m_epoch) m_begin[at] = r;
    return r;
}

} // namespace Zorv::detail::regex
