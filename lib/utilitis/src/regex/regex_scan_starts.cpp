// The mode for patterns whose matches all begin with one of a few strings (RegexScanner::Impl::
// Starts): the strings are looked for all at once, and the forward automaton runs from each
// occurrence only. Also the rule, made once per pattern, whether that pays; and the around mode's
// search where the strings it looks for stand at the start of every match (Occurrences), which
// runs the forward automaton from each of their occurrences alone.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "regex/are_required.h"
#include "regex/are_starts.h"
#include "regex/regex_scan_impl.h"
#include "regex/regex_search.h"

namespace Zorv {

namespace {

// The largest estimated share of text positions at which the strings' first bytes pass the
// search's test. In program text where few of those positions begin a match, sets estimated at
// 0.023 and below cost fewer instructions than the engine's own search, sets at 0.049 and above
// more (pairs of common letters each followed by a digit).
constexpr double kStartsShare = 0.02;
// The automaton reads every byte and runs the forward automaton from each occurrence, which costs
// less than the engine's byte-at-a-time search where occurrences are few enough (alternations of
// 150 common words in program text, exact: 0.032, ignoring case: 0.053), or where the engine's
// cache of state sets cannot hold the automaton of the pattern (1,000 words: 11 s instead of 0.3 s,
// estimated at 0.12); a set of frequent pairs of letters, 0.2, stays with the engine.
constexpr double kAutomatonShare = 0.06;
constexpr int32_t kManyStates = 1024;
// The automaton reads every byte, where the engine's search passes over the bytes that begin no
// match with a vector test: where those that begin one are estimated at fewer than this share of
// the text, the engine's search costs less, however rare the strings (100 MB of C headers:
// `[0-9]+(UL|ULL|U|L)\y` and `[0-9]+[a-z]+`, first bytes 0.007, 0.03 s of CPU against the
// automaton's 0.25 s; `[A-Z][A-Z0-9_]+`, 0.18, about even; alternations of words, whose first
// bytes are most letters, 1.0 and more, where the automaton takes a third of the engine's time).
constexpr double kSkipShare = 0.3;
// Bounds of the walk that reads the run of sets off the automaton: its colours, and the sets it
// stands in at one depth.
constexpr int32_t kMaxRunColors = 64;
constexpr size_t kMaxRunSets = 256;
// The estimated shares of text positions holding a byte of the first set between which the forward
// run looks for runs that may begin no match itself, where the engine's skip would stop often
// (C headers, instructions against the forward mode's and the engine's: a blank before a word and
// a blank, 0.16: 0.55; a capital before lower-case letters and a capital, 0.18: 0.89); not where
// runs stand at most letters of a word, each read on to the word's end (lower-case letters, 0.94:
// 1.5).
constexpr double kRunSkipLeast = 0.05;
constexpr double kRunSkipMost = 0.5;

// The estimated share of text positions at which the first bytes (up to three) of one of the
// strings stand.
double StartShare(const std::vector<detail::regex::AreRequiredString>& found, const unsigned char* fold) {
    // Each byte's share, and each class of bytes that fold alike: read once, not per string.
    double exact[256] = {}, folded[256] = {};
    for (unsigned x = 0; x < 256; ++x) {
        exact[x] = detail::regex::AreByteShare(static_cast<unsigned char>(x));
        folded[fold[x]] += exact[x];
    }
    double share = 0;
    for (const detail::regex::AreRequiredString& f : found) {
        double s = 1;
        for (size_t j = 0; j < f.bytes.size() && j < 3; ++j) {
            const auto b = static_cast<unsigned char>(f.bytes[j]);
            s *= f.folded ? folded[b] : exact[b];
        }
        share += s;
    }
    return share;
}

// The most strings the automaton over the start strings is made of: as many as the automaton of the
// pattern has states, within the automaton's bounds. An alternation of words takes its words'
// beginnings; a small automaton of classes of bytes (`[A-Z][A-Z0-9_]+`) takes pairs and triples of
// them only as long as they stay few.
size_t MaxAutomatonStrings(const AreCompactNfa& c) {
    constexpr size_t kFew = 2048;
    return std::clamp(static_cast<size_t>(c.nstates), kFew, bytesearch::LiteralAutomaton::kMaxStrings);
}

// The estimated share of text positions that hold a byte one of the strings begins with.
double FirstByteShare(const std::vector<detail::regex::AreRequiredString>& found, const unsigned char* fold) {
    bool first[256] = {};
    for (const detail::regex::AreRequiredString& f : found) {
        const auto b = static_cast<unsigned char>(f.bytes[0]);
        for (unsigned x = 0; x < 256; ++x)
            if (f.folded ? fold[x] == b : x == b) first[x] = true;
    }
    double share = 0;
    for (unsigned x = 0; x < 256; ++x)
        if (first[x]) share += detail::regex::AreByteShare(static_cast<unsigned char>(x));
    return share;
}

// The strings cut to at most `length` bytes, each once, in the order first met. The strings kept
// are found again through a table of their places (open addressing, twice as many slots as
// strings): tens of thousands of a word list's beginnings make no node each, as a set of strings
// would.
void CutTo(std::vector<bytesearch::SetString>& set, size_t length) {
    constexpr uint32_t kFree = UINT32_MAX;
    const size_t slots = std::bit_ceil(2 * set.size() + 1);
    std::vector<uint32_t> place(slots, kFree);
    size_t kept = 0;
    for (bytesearch::SetString& s : set) {
        if (s.bytes.size() > length) s.bytes.resize(length);
        size_t at = (std::hash<std::string>{}(s.bytes) ^ (s.folded ? 0x9e3779b97f4a7c15 : 0)) & (slots - 1);
        bool seen = false;
        for (; place[at] != kFree && !seen; at = (at + 1) & (slots - 1)) {
            const bytesearch::SetString& k = set[place[at]];
            seen = k.folded == s.folded && k.bytes == s.bytes;
        }
        if (seen) continue;
        place[at] = static_cast<uint32_t>(kept);
        if (&set[kept] != &s) set[kept] = std::move(s);
        ++kept;
    }
    set.resize(kept);
}

// The strings cut a byte shorter than the longest of them, each once; false when that would leave
// a string of one byte (which begins too many positions).
bool CutShorter(std::vector<bytesearch::SetString>& set) {
    size_t longest = 0;
    for (const bytesearch::SetString& s : set)
        longest = std::max(longest, s.bytes.size());
    if (longest <= 2) return false;
    CutTo(set, longest - 1);
    return true;
}

// Where the automaton cannot hold the strings whole, the length they are cut to at once, found from
// their sizes instead of a trie built and given up for every byte cut off: the longest length at
// which the states (the distinct beginnings) and cells (states times columns) fit the automaton's
// bounds. With every string exact or every one folded the counts are those the automaton takes or
// fewer (a folded place may branch into more states); a set of both kinds is counted as if each
// string were exact, fewer again. Where the count falls short, the tries cut further. 0 when nothing
// is to cut.
size_t LengthThatFits(const std::vector<bytesearch::SetString>& set, const bytesearch::FoldTable& fold) {
    using Automaton = bytesearch::LiteralAutomaton;
    if (set.empty() || set.size() > Automaton::kMaxStrings) return 0;
    // (A set of both kinds counts its folded strings' classes as single bytes.)
    const bool folded =
        std::all_of(set.begin(), set.end(), [](const bytesearch::SetString& s) { return s.folded; });
    size_t longest = 0, total = 0;
    // The first place at which each byte (or class of a folded string) stands.
    size_t firstAt[256];
    std::fill(std::begin(firstAt), std::end(firstAt), Automaton::kMaxLength);
    for (const bytesearch::SetString& s : set) {
        if (s.bytes.empty() || s.bytes.size() > Automaton::kMaxLength) return 0;
        longest = std::max(longest, s.bytes.size());
        total += s.bytes.size();
        for (size_t j = 0; j < s.bytes.size(); ++j) {
            size_t& at = firstAt[static_cast<unsigned char>(s.bytes[j])];
            at = std::min(at, j);
        }
    }
    // The columns: each byte (each class) used within `length` bytes, and one for the rest.
    auto columnsWithin = [&](size_t length) {
        bool in[256] = {};
        size_t columns = 0;
        for (unsigned b = 0; b < 256; ++b)
            if (firstAt[b] < length) {
                ++columns;
                if (!folded)
                    in[b] = true;
                else
                    for (unsigned x = 0; x < 256; ++x)
                        if (fold.map[x] == b) in[x] = true;
            }
        return std::count(std::begin(in), std::end(in), true) < 256 ? columns + 1 : columns;
    };
    auto fitsIn = [&](size_t states, size_t columns) {
        return states <= Automaton::kMaxStates && states * columns <= Automaton::kMaxCells;
    };
    // (A trie no larger than all the bytes of the strings fits without counting its states.)
    if (fitsIn(1 + total, columnsWithin(longest))) return 0;
    // The states first made at each depth of the trie: in sorted order, a string makes those past
    // its common beginning with the one before it.
    std::vector<size_t> madeAt(longest + 1, 0);
    if (longest <= 8) {
        // Each string as one number, its bytes from the most significant down, and its length: the
        // order of the numbers is the strings' order, and their first differing bit the end of
        // what two strings share.
        std::vector<std::pair<uint64_t, size_t>> sorted;
        sorted.reserve(set.size());
        for (const bytesearch::SetString& s : set) {
            uint64_t v = 0;
            for (size_t j = 0; j < 8; ++j)
                v = v << 8 | (j < s.bytes.size() ? static_cast<unsigned char>(s.bytes[j]) : 0u);
            sorted.emplace_back(v, s.bytes.size());
        }
        std::sort(sorted.begin(), sorted.end());
        for (size_t i = 0; i < sorted.size(); ++i) {
            size_t common = 0;
            if (i > 0) {
                const uint64_t differ = sorted[i].first ^ sorted[i - 1].first;
                common = std::min({differ ? static_cast<size_t>(std::countl_zero(differ)) / 8 : size_t{8},
                                   sorted[i].second, sorted[i - 1].second});
            }
            for (size_t d = common + 1; d <= sorted[i].second; ++d)
                ++madeAt[d];
        }
    } else {
        std::vector<const std::string*> sorted;
        sorted.reserve(set.size());
        for (const bytesearch::SetString& s : set)
            sorted.push_back(&s.bytes);
        std::sort(sorted.begin(), sorted.end(),
                  [](const std::string* a, const std::string* b) { return *a < *b; });
        const std::string* before = nullptr;
        for (const std::string* s : sorted) {
            size_t common = 0;
            if (before)
                while (common < s->size() && common < before->size() && (*s)[common] == (*before)[common])
                    ++common;
            for (size_t d = common + 1; d <= s->size(); ++d)
                ++madeAt[d];
            before = s;
        }
    }
    size_t states = 1, fits = 0;
    for (size_t length = 1; length <= longest; ++length) {
        states += madeAt[length];
        if (!fitsIn(states, columnsWithin(length))) break;
        fits = length;
    }
    return fits < longest ? std::max<size_t>(fits, 2) : 0;
}

// A string of one byte is what the engine's first-byte skip already serves.
bool AllLong(const std::vector<detail::regex::AreRequiredString>& found) {
    return !found.empty() &&
           std::all_of(found.begin(), found.end(),
                       [](const detail::regex::AreRequiredString& f) { return f.bytes.size() >= 2; });
}

// Whether each of `starts` begins with one of `required`: byte for byte, or through the fold where
// the string it begins with folds (it then names the same classes or single bytes of them).
bool EachBeginsWithOne(const std::vector<detail::regex::AreRequiredString>& starts,
                       const std::vector<detail::regex::AreRequiredString>& required,
                       const bytesearch::FoldTable& fold) {
    auto beginsWith = [&](const detail::regex::AreRequiredString& s,
                          const detail::regex::AreRequiredString& r) {
        if (r.bytes.size() > s.bytes.size() || (s.folded && !r.folded)) return false;
        for (size_t k = 0; k < r.bytes.size(); ++k) {
            const auto a = static_cast<unsigned char>(s.bytes[k]), b = static_cast<unsigned char>(r.bytes[k]);
            if (r.folded ? fold.map[a] != b : a != b) return false;
        }
        return true;
    };
    return std::all_of(starts.begin(), starts.end(), [&](const detail::regex::AreRequiredString& s) {
        return std::any_of(required.begin(), required.end(),
                           [&](const detail::regex::AreRequiredString& r) { return beginsWith(s, r); });
    });
}

// The bounds of SparseSetDfa's table before it is begun again: the states its sets list (each
// twice, in the sets and in their index) and its cells of steps and accepts, a few MiB each.
constexpr size_t kMaxSparseStates = size_t{1} << 21;
constexpr size_t kMaxSparseCells = size_t{1} << 22;

} // namespace

SparseSetDfa::SparseSetDfa(const AreCompactNfa& c, const detail::regex::AreSetDfa* forward)
    : m_ncolors(static_cast<size_t>(c.ncolors)), m_seen(static_cast<size_t>(c.nstates), 0) {
    if (forward && !forward->Reverse() && forward->Arcs().size() == static_cast<size_t>(c.nstates)) {
        // The same lists: every state's arcs but the entry's, those into the exit apart. They are
        // read where the forward DFA keeps them (it lives as long as this one), not copied: a word
        // list's are a MiB of fresh pages.
        m_arcsIn = &forward->Arcs();
        m_toExitIn = &forward->ToExit();
        for (const detail::regex::AreCompactArc* a = c.states[c.entry] + 1;
             a->co != detail::regex::ARE_COLORLESS; ++a)
            m_entry.push_back(Arc{a->co, a->to});
    } else {
        detail::regex::AreListArcs(
            c, false, m_arcs, m_toExit,
            [&](const detail::regex::AreCompactArc& a) {
                m_entry.push_back(Arc{a.co, a.to});
            },
            [](int32_t, const detail::regex::AreCompactArc&) {});
        m_arcsIn = &m_arcs;
        m_toExitIn = &m_toExit;
    }
    Reset();
}

void SparseSetDfa::Reset() {
    m_states.clear();
    m_from.assign(1, 0);
    m_step.clear();
    m_accept.clear();
    m_begin.assign(m_ncolors, -1);
    m_index.clear();
    ++m_epoch;
    m_work.clear();
    Intern(); // kDead
}

int32_t SparseSetDfa::Intern() {
    std::string key(reinterpret_cast<const char*>(m_work.data()), m_work.size() * sizeof(int32_t));
    if (const auto it = m_index.find(key); it != m_index.end()) return it->second;
    const size_t sets = m_index.size();
    if (m_states.size() + m_work.size() > kMaxSparseStates || (sets + 1) * m_ncolors > kMaxSparseCells) {
        // (A set holds no more states than the automaton, which is far below the bound.)
        std::vector<int32_t> keep = std::move(m_work);
        Reset();
        m_work = std::move(keep);
        return Intern();
    }
    const auto id = static_cast<int32_t>(sets);
    m_index.emplace(std::move(key), id);
    m_states.insert(m_states.end(), m_work.begin(), m_work.end());
    m_from.push_back(m_states.size());
    m_step.resize(m_step.size() + m_ncolors, -1);
    m_accept.resize(m_accept.size() + m_ncolors, -1);
    return id;
}

int32_t SparseSetDfa::BeginSlow(int32_t set, AreColor co) {
    ++m_stamp;
    m_work.assign(m_states.begin() + static_cast<ptrdiff_t>(m_from[static_cast<size_t>(set)]),
                  m_states.begin() + static_cast<ptrdiff_t>(m_from[static_cast<size_t>(set) + 1]));
    for (const int32_t s : m_work)
        m_seen[static_cast<size_t>(s)] = m_stamp;
    for (const Arc& a : m_entry)
        if (a.co == co && m_seen[static_cast<size_t>(a.to)] != m_stamp) {
            m_seen[static_cast<size_t>(a.to)] = m_stamp;
            m_work.push_back(a.to);
        }
    std::sort(m_work.begin(), m_work.end());
    const uint64_t epoch = m_epoch;
    const int32_t r = Intern();
    if (epoch == m_epoch && set == kDead) m_begin[static_cast<size_t>(co)] = r;
    return r;
}

int32_t SparseSetDfa::StepSlow(int32_t set, AreColor co) {
    ++m_stamp;
    m_work.clear();
    const detail::regex::AreStateLists<Arc>& arcs = *m_arcsIn;
    for (size_t k = m_from[static_cast<size_t>(set)]; k < m_from[static_cast<size_t>(set) + 1]; ++k)
        for (const Arc& a : arcs[static_cast<size_t>(m_states[k])])
            if (a.co == co && m_seen[static_cast<size_t>(a.to)] != m_stamp) {
                m_seen[static_cast<size_t>(a.to)] = m_stamp;
                m_work.push_back(a.to);
            }
    std::sort(m_work.begin(), m_work.end());
    const uint64_t epoch = m_epoch;
    const size_t at = Index(set, co);
    const int32_t r = Intern();
    if (epoch == m_epoch) m_step[at] = r;
    return r;
}

bool SparseSetDfa::AcceptsSlow(int32_t set, AreColor co) {
    bool yes = false;
    for (size_t k = m_from[static_cast<size_t>(set)]; k < m_from[static_cast<size_t>(set) + 1] && !yes; ++k) {
        const auto& cos = (*m_toExitIn)[static_cast<size_t>(m_states[k])];
        yes = std::find(cos.begin(), cos.end(), co) != cos.end();
    }
    m_accept[Index(set, co)] = yes ? 1 : 0;
    return yes;
}

bool RegexScanner::Impl::PlanStarts(const std::vector<detail::regex::AreRequiredString>* required) {
    bool cut = false;
    // (The larger set below reads on from where this one stopped; where it was not cut, or the
    // vector search takes it, the reader's room is given back at once, and read afresh in the rare
    // case that the vector search then refuses the set.)
    std::optional<detail::regex::AreStartStrings> starts;
    if (words.empty())
        starts.emplace(*compactNfa, colorOf, fold.map);
    else
        starts.emplace(*compactNfa, colorOf, fold.map, words, wordsIgnoreCase);
    std::vector<detail::regex::AreRequiredString> found =
        starts->Find(detail::regex::kAreMaxStartStrings, &cut);
    if (!cut) starts.reset();
    if (!found.empty() && required && !EachBeginsWithOne(found, *required, fold)) return false;
    if (AllLong(found)) {
        const double share = StartShare(found, fold.map);
        // A set the vector search takes stays with it, even where the automaton reads fewer
        // instructions: the automaton's table reads miss the cache (alternations of 50 POSIX call
        // names and of the 12 C keywords over 100 MB of headers: 0.12 s and 0.07 s of CPU with the
        // vector search, 0.20 s and 0.10 s with the automaton).
        if (share <= kStartsShare) {
            starts.reset();
            startStrings = bytesearch::MultiLiteral(found, fold);
            if (startStrings.Ready()) {
                startSet = std::move(found);
                fromStarts = true;
                return true;
            }
        }
    }
    if (required) {
        frequentStarts =
            required->size() > 1 && AllLong(*required) && StartShare(*required, fold.map) > kStartsShare;
        return false;
    }
    const bool small = compactNfa->nstates <= kManyStates;
    // Every match begins with a run of a few sets of bytes, and every such run is a match: the
    // vector test of the run finds the next match's start, and the forward automaton reads the
    // match alone, however thick the runs (100 MB of C headers, instructions against the forward
    // mode's: `[A-Z][A-Z0-9_]+` 0.63, `[a-z][0-9]+` 0.38, `[a-z][a-z]+` 0.75, `[ -~][ -~]+` 0.88).
    if (small && PlanStartRun()) return true;
    // The strings' first bytes are those of the strings read so far: where they are rare the engine
    // takes the pattern, and the larger set is not read off.
    if (!found.empty() && small && FirstByteShare(found, fold.map) < kSkipShare) return false;
    // Many strings, or frequent ones: the automaton over as many as it takes (more strings are
    // longer ones, which fewer positions begin). It reads every byte, which costs less than the
    // engine's byte-at-a-time search with its checks of every position begun. (Where the strings
    // stopped growing short of the vector search's bound, a larger bound finds the same.)
    // (Read in the string searches' own type: the set is handed to them as it is.)
    std::vector<bytesearch::SetString> set =
        !cut     ? std::move(found)
        : starts ? starts->Find(MaxAutomatonStrings(*compactNfa))
                 : detail::regex::AreFindStartStrings(*compactNfa, colorOf, fold.map,
                                                      MaxAutomatonStrings(*compactNfa));
    // (The reader's room is given back before the automaton over the strings takes its own.)
    starts.reset();
    if (!AllLong(set)) return false;
    if (small && (StartShare(set, fold.map) > kAutomatonShare || FirstByteShare(set, fold.map) < kSkipShare))
        return false;
    if (!small)
        if (const size_t length = LengthThatFits(set, fold)) CutTo(set, length);
    auto automaton = std::make_unique<bytesearch::LiteralAutomaton>(set, fold);
    // Strings that take more room than the automaton has: their beginnings, a byte shorter each
    // round, are looked for in their place (a few more occurrences to read on from), never the
    // engine's state sets, which a large list of words keeps making again.
    while (!small && !automaton->Ready() && CutShorter(set))
        automaton = std::make_unique<bytesearch::LiteralAutomaton>(set, fold);
    if (!automaton->Ready()) return false;
    startAutomaton = std::move(automaton);
    skipRun = detail::regex::AreClassRun();
    startClassBytes.clear();
    if (compactNfa->nstates > kManyStates)
        sparseForward = std::make_unique<SparseSetDfa>(*compactNfa, forward.get());
    startSet = std::move(set);
    fromStarts = true;
    return true;
}

bool RegexScanner::Impl::PlanStartRun() {
    AreSetDfa& fwd = *forward;
    if (fwd.HasLookahead() || compactNfa->ncolors > kMaxRunColors) return false;
    const Colors colors = ReadColors();
    // (The lambdas below read colors.rights: not every compiler lets them read a binding.)
    const auto& [bytesOf, chars, lefts, rights] = colors;
    const uint64_t epoch = fwd.Epoch();
    // The sets the automaton stands in after the first `depth` characters of a match, from every
    // left context. At each depth every one of them must go on with the same characters (those of
    // the run's next set), so that every pairing of the sets is read alike; and where one of them
    // ends a match, all of them must, before whatever follows: every run of the sets is a match.
    std::vector<int32_t> level;
    for (const AreColor left : lefts)
        level.push_back(fwd.Begin(AreSetDfa::kDead, left));
    std::vector<detail::regex::AreByteSet> sets;
    // Whether every run of the sets is a match. Where the walk stops short of that, the sets read
    // so far still begin every match (no match is shorter than they are).
    bool matches = false;
    for (size_t depth = 0;; ++depth) {
        std::sort(level.begin(), level.end());
        level.erase(std::unique(level.begin(), level.end()), level.end());
        if (fwd.Epoch() != epoch || level.size() > kMaxRunSets) return false;
        size_t ending = 0;
        for (const int32_t set : level)
            ending += std::all_of(colors.rights.begin(), colors.rights.end(),
                                  [&](AreColor co) { return fwd.Accepts(set, co); });
        const bool some = std::any_of(level.begin(), level.end(), [&](int32_t set) {
            return std::any_of(colors.rights.begin(), colors.rights.end(),
                               [&](AreColor co) { return fwd.Accepts(set, co); });
        });
        matches = ending == level.size() && depth >= 2;
        if (matches || some || depth == detail::regex::kAreMaxClassRun) break;
        std::vector<AreColor> on;
        for (const AreColor co : chars)
            if (fwd.Step(level[0], co) != AreSetDfa::kDead) on.push_back(co);
        std::vector<int32_t> next;
        detail::regex::AreByteSet bytes;
        bool pairings = true;
        for (const int32_t set : level)
            for (const AreColor co : chars) {
                const int32_t to = fwd.Step(set, co);
                const bool goes = std::find(on.begin(), on.end(), co) != on.end();
                pairings = pairings && (to != AreSetDfa::kDead) == goes;
                if (goes) next.push_back(to);
            }
        for (const AreColor co : on)
            bytes |= bytesOf[static_cast<size_t>(co)];
        if (!pairings || bytes.none()) break;
        sets.push_back(bytes);
        level = std::move(next);
    }
    if (fwd.Epoch() != epoch || sets.size() < 2) return false;
    if (!matches) {
        // Runs that may begin no match: the forward run passes over what stands between them where
        // the engine's skip would stop often, at the bytes of a frequent first set.
        double first = 0;
        for (unsigned x = 0; x < 256; ++x)
            if (sets[0][x]) first += detail::regex::AreByteShare(static_cast<unsigned char>(x));
        if (first < kRunSkipLeast || first > kRunSkipMost) return false;
    }
    (matches ? startRun : skipRun) = detail::regex::AreClassRun(sets);
    for (const detail::regex::AreByteSet& set : sets) {
        std::string b;
        for (unsigned x = 0; x < 256; ++x)
            if (set[x]) b += static_cast<char>(x);
        startClassBytes.push_back(std::move(b));
    }
    return matches;
}

int RegexScanner::Impl::FromRun(const RegexHandle& handle, const char* t, uint64_t n, int64_t before,
                                bool notEol, AreMatch& match) {
    match = AreMatch{-1, -1};
    // Where the last run stood close the next mostly does too (a match every few bytes).
    const uint64_t q = startRunNear ? startRun.FindNear(t, n, kNear) : startRun.Find(t, n);
    startRunNear = q < kNear;
    if (q == npos) {
        examined += n;
        return ARE_NO_MATCH;
    }
    // Every run of the sets is a match: the first one begins the first match.
    uint64_t work = 0;
    bool running = false;
    const AreColor left = q > 0 ? colorOf[static_cast<unsigned char>(t[q - 1])] : LeftOf(before);
    const uint64_t e = EndFrom(t, n, q, left, false, compactNfa->eos[notEol ? 0 : 1], running, work);
    examined += q + work;
    if (e != npos) {
        match = AreMatch{int64_t(q), int64_t(e)};
        return ARE_OK;
    }
    return Engine(handle, t, n, before, notEol, match); // (not reached)
}

int RegexScanner::Impl::FromStarts(const RegexHandle& handle, const char* t, uint64_t n, int64_t before,
                                   bool notEol, AreMatch& match) {
    if (startRuns.Skip()) return Engine(handle, t, n, before, notEol, match);
    // The context colours the engine's DFA reads at the text's ends.
    match = AreMatch{-1, -1};
    const int r = Starts(t, n, LeftOf(before), compactNfa->eos[notEol ? 0 : 1], match);
    if (r != kHandOver) {
        startRuns.Hit();
        return r;
    }
    startRuns.Miss();
    return Engine(handle, t, n, before, notEol, match);
}

int RegexScanner::Impl::Starts(const char* t, uint64_t n, AreColor left, AreColor eos, AreMatch& match) {
    uint64_t work = 0;
    for (uint64_t p = 0;;) {
        const uint64_t q = startAutomaton ? startAutomaton->Find(t, n, p) : startStrings.Find(t, n, p);
        if (q == npos) {
            examined += n + work;
            return ARE_NO_MATCH;
        }
        bool running = false;
        const AreColor before = q > 0 ? colorOf[static_cast<unsigned char>(t[q - 1])] : left;
        const uint64_t e = sparseForward ? EndFromIn(*sparseForward, colorOf, shorter, t, n, q, before, false,
                                                     eos, running, work)
                                         : EndFrom(t, n, q, before, false, eos, running, work);
        if (e != npos) {
            examined += q + work;
            match = AreMatch{int64_t(q), int64_t(e)};
            return ARE_OK;
        }
        // Runs from occurrences that begin no match and go far (a long line read again from each):
        // the engine reads the text once.
        if (PassedBound(work, q + 1)) {
            examined += q + work;
            return kHandOver;
        }
        p = q + 1;
    }
}

bool RegexScanner::Impl::MatchesBeginWith(
    const std::vector<detail::regex::AreRequiredString>& required) const {
    // A few strings for each of `required`, and classes of bytes that fold alike only where one of
    // them folds: a set that needs more does not begin with them, and reading it off would cost
    // every search's set-up more than most searches take.
    const bool folded = std::any_of(required.begin(), required.end(),
                                    [](const detail::regex::AreRequiredString& r) { return r.folded; });
    const std::vector<detail::regex::AreRequiredString> found = detail::regex::AreFindStartStrings(
        *compactNfa, colorOf, folded ? fold.map : nullptr, 16 * required.size());
    return !found.empty() && EachBeginsWithOne(found, required, fold);
}

int RegexScanner::Impl::Occurrences(const char* t, uint64_t n, AreColor left, AreColor eos, AreMatch& match) {
    uint64_t work = 0;
    for (uint64_t p = stringsFrom;;) {
        const uint64_t q = FindRequired(t, n, p);
        if (q == npos) {
            examined += work;
            return ARE_NO_MATCH;
        }
        // A match that begins before q would begin with an earlier occurrence: from q alone.
        bool running = false;
        const uint64_t e = EndFrom(t, n, q, q > 0 ? colorOf[static_cast<unsigned char>(t[q - 1])] : left,
                                   false, eos, running, work);
        // The bound of the automata's work around an occurrence, as Around's.
        if (PassedBound(work, q)) {
            examined += work;
            return kHandOver;
        }
        if (e != npos) {
            examined += work;
            match = AreMatch{int64_t(q), int64_t(e)};
            return ARE_OK;
        }
        p = q + 1;
    }
}

} // namespace Zorv
