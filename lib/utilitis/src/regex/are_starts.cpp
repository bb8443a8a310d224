// The strings every match begins with (regex/are_starts.h).
#include "regex/are_starts.h"

#include <algorithm>
#include <bitset>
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

// The strings of `out` (shortest first) that begin with no other of them.
std::vector<AreRequiredString> KeepUncovered(std::vector<AreRequiredString> out, const unsigned char* fold) {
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

    // Read off a plain list of words instead: each word (a string of the sorted list) as its
    // first eight bytes' keys in one number, the first byte highest (a byte's key is the smallest
    // member of its class where the case is ignored, else the byte), its length (9: longer), and
    // how many bytes it shares with the word before it. A word that another of the list begins is
    // left out: no string grows past the shorter one.
    struct Word {
        uint64_t key = 0;
        uint8_t length = 0;
        uint8_t common = 0;
    };
    bool fromWords = false;
    std::vector<Word> words;
    // The strings of each length read on from a shorter one, and those of them a match may end
    // after; whether a key's class has several members (the strings holding one are folded).
    size_t nodesAt[kAreMaxStartLength + 2] = {}, endedAt[kAreMaxStartLength + 2] = {};
    bool several[256] = {};

    Work(const AreCompactNfa& nfa, const AreColor* colors, const unsigned char* folds)
        : c(nfa), colorOf(colors), fold(folds) {}
    void ReadAutomaton();
    bool ReadWords(std::string_view text, bool ignoreCase);
    std::vector<AreRequiredString> FindInWords(size_t maxStrings, bool* cut) const;
    bool EndsIn(const int32_t* set, const int32_t* end) const {
        for (; set != end; ++set)
            for (const AreCompactArc* a = c.states[*set] + 1; a->co != ARE_COLORLESS; ++a)
                if (a->to == c.exit) return true;
        return false;
    }
};

AreStartStrings::AreStartStrings(const AreCompactNfa& c, const AreColor* colorOf, const unsigned char* fold)
    : m_work(std::make_unique<Work>(c, colorOf, fold)) {
    m_work->ReadAutomaton();
}

AreStartStrings::AreStartStrings(const AreCompactNfa& c, const AreColor* colorOf, const unsigned char* fold,
                                 std::string_view words, bool ignoreCase)
    : m_work(std::make_unique<Work>(c, colorOf, fold)) {
    if (!m_work->ReadWords(words, ignoreCase)) m_work->ReadAutomaton();
}

void AreStartStrings::Work::ReadAutomaton() {
    Work& w = *this;
    // (Held here, not read through `this` at each step: the pushes below may write anywhere, so a
    // member would be loaded again in every turn of the 32,640 of the fold loop.)
    const AreCompactNfa& c = w.c;
    const AreColor* const colorOf = w.colorOf;
    const unsigned char* const fold = w.fold;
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

bool AreStartStrings::ReadsWords() const {
    return m_work->fromWords;
}

std::vector<AreRequiredString> AreStartStrings::Find(size_t maxStrings, bool* cut) {
    if (cut) *cut = false;
    Work& w = *m_work;
    if (w.fromWords) return w.FindInWords(maxStrings, cut);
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
    return KeepUncovered(std::move(out), fold);
}

namespace {

// The bits of a word's number that hold its first `length` bytes.
uint64_t FirstBytes(size_t length) {
    return length == 0 ? 0 : ~uint64_t{0} << (64 - 8 * length);
}

unsigned KeyByte(uint64_t key, size_t k) {
    return static_cast<unsigned>(key >> (56 - 8 * k)) & 0xFF;
}

// The words in the order of their keys, a byte at a time from the last (the bytes all words
// share are passed over): tens of thousands of words in a few passes, no comparison made.
template <class Word> void SortByKey(std::vector<Word>& words) {
    size_t bytes = 0;
    for (const Word& w : words)
        bytes = std::max<size_t>(bytes, w.length);
    bytes = std::min<size_t>(bytes, 8);
    std::vector<size_t> count(bytes * 256, 0);
    for (const Word& w : words)
        for (size_t k = 0; k < bytes; ++k)
            ++count[k * 256 + KeyByte(w.key, k)];
    std::vector<Word> other(words.size());
    for (size_t k = bytes; k-- > 0;) {
        size_t* at = &count[k * 256];
        if (std::find(at, at + 256, words.size()) != at + 256) continue;
        size_t sum = 0;
        for (size_t b = 0; b < 256; ++b)
            sum += std::exchange(at[b], sum);
        for (const Word& w : words)
            other[at[KeyByte(w.key, k)]++] = w;
        words.swap(other);
    }
}

} // namespace

// The automaton a plain list makes has a chain of states of its own for each word, from the
// initial state to the final one, and each byte's colour holds that byte alone (or, where the case
// is ignored, its whole class). The strings read off it are then the words' distinct beginnings:
// a string read on by a byte leads to the next states of the words that go on with that byte, a
// string ends where one of its words ends (the final state), and two strings of the same
// beginning meet only where they lead to the same states. Read off the sorted words, each depth's
// strings are counted in one pass.
bool AreStartStrings::Work::ReadWords(std::string_view text, bool ignoreCase) {
    if (!fold || c.nstates <= 0 || c.nstates > kAreMaxStartStates || text.empty()) return false;
    // The words with their own bytes first (the keys where the case counts), and the bytes used.
    bool used[256] = {};
    words.reserve(text.size() / 4 + 1);
    {
        Word w;
        size_t length = 0;
        for (size_t i = 0;; ++i) {
            if (i == text.size() || text[i] == '|') {
                if (length == 0) return false;
                w.length = static_cast<uint8_t>(std::min(length, kAreMaxStartLength + 1));
                words.push_back(w);
                if (i == text.size()) break;
                w = Word{};
                length = 0;
                continue;
            }
            const auto b = static_cast<unsigned char>(text[i]);
            used[b] = true;
            if (length < kAreMaxStartLength) w.key |= uint64_t{b} << (56 - 8 * length);
            ++length;
        }
    }
    // Each class's smallest member and its size.
    int smallest[256], members[256] = {};
    std::fill(std::begin(smallest), std::end(smallest), -1);
    for (unsigned x = 0; x < 256; ++x) {
        if (smallest[fold[x]] < 0) smallest[fold[x]] = static_cast<int>(x);
        ++members[fold[x]];
    }
    unsigned char keyOf[256] = {};
    bool same = true;
    for (unsigned b = 0; b < 256; ++b) {
        if (!used[b]) continue;
        const AreColor co = colorOf[b];
        if (co < 0 || co >= c.ncolors) return false;
        for (unsigned x = 0; x < 256; ++x)
            if ((colorOf[x] == co) != (ignoreCase ? fold[x] == fold[b] : x == b)) return false;
        keyOf[b] = static_cast<unsigned char>(ignoreCase ? smallest[fold[b]] : static_cast<int>(b));
        if (keyOf[b] == 0) return false;
        same = same && keyOf[b] == b;
        several[keyOf[b]] = ignoreCase && members[fold[b]] > 1;
    }
    if (!same)
        for (Word& w : words) {
            uint64_t key = 0;
            for (size_t k = 0; k < kAreMaxStartLength; ++k)
                key |= uint64_t{keyOf[KeyByte(w.key, k)]} << (56 - 8 * k);
            w.key = key;
        }
    SortByKey(words);
    // Without repeats, and without the words that begin with another: each string read off ends
    // at the shortest word it begins. (Words of one key differ in length only past eight bytes: the
    // first of them that is eight bytes long begins the others.)
    size_t kept = 0;
    bool stop = false;
    Word last;
    for (const Word& w : words) {
        if (kept > 0 && w.key == words[kept - 1].key) {
            words[kept - 1].length = std::min(words[kept - 1].length, w.length);
            if (words[kept - 1].length <= kAreMaxStartLength) {
                stop = true;
                last = words[kept - 1];
            }
            continue;
        }
        if (stop && last.length < w.length && (w.key & FirstBytes(last.length)) == last.key) continue;
        if (w.length <= kAreMaxStartLength) {
            stop = true;
            last = w;
        }
        words[kept++] = w;
    }
    words.resize(kept);
    // Exact bytes of one class (`ab|aB`) lead to the same state where both end a word there: the
    // automaton then gives one folded string for both. The automaton is read for such lists.
    if (!ignoreCase) {
        uint64_t parent[kAreMaxStartLength + 1] = {};
        bool have[kAreMaxStartLength + 1] = {};
        std::bitset<256> seen[kAreMaxStartLength + 1];
        for (const Word& w : words) {
            if (w.length > kAreMaxStartLength) continue;
            const unsigned b = KeyByte(w.key, w.length - 1u);
            if (members[fold[b]] < 2) continue;
            const uint64_t up = w.key & FirstBytes(w.length - 1u);
            if (!have[w.length] || parent[w.length] != up) {
                seen[w.length].reset();
                parent[w.length] = up;
                have[w.length] = true;
            }
            if (seen[w.length][fold[b]]) {
                words.clear();
                return false;
            }
            seen[w.length][fold[b]] = true;
        }
    }
    // A word begins a new string at each depth past what it shares with the word before it.
    for (size_t i = 0; i < words.size(); ++i) {
        Word& w = words[i];
        const uint64_t differ = i == 0 ? ~uint64_t{0} : w.key ^ words[i - 1].key;
        w.common = static_cast<uint8_t>(differ == 0 ? kAreMaxStartLength : __builtin_clzll(differ) / 8);
        for (size_t d = w.common + 1u; d <= std::min<size_t>(w.length, kAreMaxStartLength); ++d)
            ++nodesAt[d];
        if (w.length <= kAreMaxStartLength) ++endedAt[w.length];
    }
    fromWords = true;
    return true;
}

std::vector<AreRequiredString> AreStartStrings::Work::FindInWords(size_t maxStrings, bool* cut) const {
    // As the automaton is read: depth by depth until the strings ended before and those of the
    // next depth would be more than maxStrings, or none is left to read on.
    size_t ended = 0, depth = 0;
    for (size_t d = 1; d <= kAreMaxStartLength && nodesAt[d] > 0; ++d) {
        if (ended + nodesAt[d] > maxStrings) {
            if (cut) *cut = true;
            break;
        }
        ended += endedAt[d];
        depth = d;
    }
    if (depth == 0) return {};
    // Shortest first; of one length the folded ones before the exact ones (as the automaton's
    // reading keeps them where some are folded: none of them begins another, as none of the words
    // kept does), and of each those that end a word before those read on, each in the words' order:
    // a stable count by those three.
    constexpr size_t kGroups = kAreMaxStartLength * 4;
    size_t at[kGroups + 1] = {};
    std::vector<uint8_t> group(words.size(), kGroups);
    for (size_t i = 0; i < words.size(); ++i) {
        const Word& w = words[i];
        const bool read = w.length > depth && w.common < depth;
        if (w.length > depth && !read) continue;
        const size_t length = read ? depth : w.length;
        bool folded = false;
        for (size_t k = 0; k < length; ++k)
            folded = folded || several[KeyByte(w.key, k)];
        group[i] = static_cast<uint8_t>((length - 1) * 4 + (folded ? 0 : 2) + (read ? 1 : 0));
        ++at[group[i] + 1u];
    }
    for (size_t g = 1; g <= kGroups; ++g)
        at[g] += at[g - 1];
    std::vector<AreRequiredString> out(at[kGroups]);
    for (size_t i = 0; i < words.size(); ++i) {
        if (group[i] == kGroups) continue;
        const size_t length = group[i] / 4u + 1;
        const bool folded = (group[i] & 2) == 0;
        char bytes[kAreMaxStartLength];
        for (size_t k = 0; k < length; ++k) {
            const unsigned b = KeyByte(words[i].key, k);
            bytes[k] = static_cast<char>(folded ? fold[b] : b);
        }
        AreRequiredString& r = out[at[group[i]]++];
        r.bytes.assign(bytes, length);
        r.folded = folded;
    }
    return out;
}

std::vector<AreRequiredString> AreFindStartStrings(const AreCompactNfa& c, const AreColor* colorOf,
                                                   const unsigned char* fold, size_t maxStrings, bool* cut) {
    return AreStartStrings(c, colorOf, fold).Find(maxStrings, cut);
}

} // namespace Zorv::detail::regex
