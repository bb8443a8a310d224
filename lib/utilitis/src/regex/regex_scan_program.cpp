// What a compiled program says for scanners of long inputs (regex/regex_scan.h): whether an input
// may be searched a piece of whole lines at a time, and the run of bytes every match holds. Both
// read the compiled automaton only; the scanner itself is in regex_scan.cpp.
#include <algorithm>
#include <string>
#include <vector>

#include "regex/are_state.h"
#include "regex/are_word_list.h"
#include "regex/regex_scan.h"

namespace Zorv {
namespace {

using detail::regex::AreCompactArc;
using detail::regex::AreCompactNfa;
using detail::regex::AreProgram;

// Targets of the arcs of one colour leaving state s (arcs are sorted by colour, then target).
std::vector<int32_t> Targets(const AreCompactNfa& c, int32_t s, detail::regex::AreColor co) {
    std::vector<int32_t> out;
    for (const AreCompactArc* a = c.states[s] + 1; a->co != detail::regex::ARE_COLORLESS; ++a)
        if (a->co == co) out.push_back(a->to);
    return out;
}

// The colours that the arcs the match itself takes read (not the left context read from the entry
// state, nor the right context read into the exit state), found in one walk of the automaton for
// every line end asked about; `lookahead` where some arc is a lookahead constraint.
struct InsideColors {
    bool lookahead = false;
    std::vector<char> read;
};

InsideColors ReadInside(const AreCompactNfa& c) {
    InsideColors in;
    in.read.assign(static_cast<size_t>(c.ncolors > 0 ? c.ncolors : 0), 0);
    for (int32_t s = 0; s < c.nstates; ++s)
        for (const AreCompactArc* a = c.states[s] + 1; a->co != detail::regex::ARE_COLORLESS; ++a) {
            if (a->co >= c.ncolors) {
                in.lookahead = true;
                return in;
            }
            if (s != c.entry && a->co >= 0 && a->to != c.exit) in.read[static_cast<size_t>(a->co)] = 1;
        }
    return in;
}

// The match's arcs never read colour `co`, no arc is a lookahead constraint, and the left context
// `co` leads where the context of a search start would. (in: null where the first two are known.)
bool Separable(const AreCompactNfa& c, const InsideColors* in, detail::regex::AreColor co,
               detail::regex::AreColor startColor) {
    if (c.nstates == 0 || (in && in->lookahead)) return false;
    if (in && co >= 0 && static_cast<size_t>(co) < in->read.size() && in->read[static_cast<size_t>(co)])
        return false;
    return Targets(c, c.entry, co) == Targets(c, c.entry, startColor);
}

// Whether a plain word list's automaton (built from its words alone) is known to read no character
// of the colour of `lineEnd` inside a match: its arcs inside read the words' bytes, each on a colour
// of its own or of its case's other forms, and an ASCII byte that is no letter, digit or '_' is none
// of those. It has no lookahead arc.
bool WordsNeverRead(uint32_t lineEnd) {
    return lineEnd < 128 && !detail::regex::AreIsWordListChar(lineEnd);
}

// Whether the program may be searched a piece of whole lines at a time, for each line end of
// `lineEnds` (8-bit programs: line ends past 255 never split).
template <class T>
void ProgramSeparable(const AreRegex& re, bool modeOn, const uint32_t* lineEnds, bool* splits, size_t n) {
    std::fill(splits, splits + n, false);
    const auto* prog = static_cast<const AreProgram<T>*>(re.program);
    if (!prog || !prog->tree || prog->lookaheadCount > 1 || (prog->info & ARE_INFO_LOOKAHEAD)) return;
    const AreCompactNfa& tree = prog->tree->compactNfa;
    const AreCompactNfa& search = prog->search;
    if (tree.nstates == 0 || search.nstates == 0) return;
    // (Both automata are walked once, where some line end asks it: a word list's, tens of thousands
    // of states, need not be.)
    InsideColors inTree, inSearch;
    bool walked = false;
    for (size_t k = 0; k < n; ++k) {
        const uint32_t lineEnd = lineEnds[k];
        if (re.charSize == 1 && lineEnd >= 256) continue;
        const bool known = !prog->words.empty() && WordsNeverRead(lineEnd);
        if (!known && !walked) {
            inTree = ReadInside(tree);
            inSearch = ReadInside(search);
            walked = true;
        }
        const detail::regex::AreColor co = prog->cmap.ColorOf(T::ColorIndex(static_cast<int32_t>(lineEnd)));
        // A search that starts just behind lineEnd sees a line start only behind a newline under
        // the newline mode (the front end's rule), else the text's start with not-BOL set.
        const int bos = modeOn && lineEnd == '\n' ? 1 : 0;
        splits[k] = Separable(tree, known ? nullptr : &inTree, co, tree.bos[bos]) &&
                    Separable(search, known ? nullptr : &inSearch, co, search.bos[bos]);
    }
}

void SplitsAt(const RegexHandle& handle, const uint32_t* lineEnds, bool* splits, size_t n) {
    const AreRegex& re = handle.Get()->regex;
    if (re.magic != kAreMagic) {
        std::fill(splits, splits + n, false);
    } else if (re.charSize == 1) {
        ProgramSeparable<detail::regex::AreNarrow>(re, handle.NewlineMode(), lineEnds, splits, n);
    } else if (re.charSize == 4) {
        ProgramSeparable<detail::regex::AreWide>(re, handle.NewlineMode(), lineEnds, splits, n);
    } else {
        std::fill(splits, splits + n, false);
    }
}

// Whether every path from the entry to the exit passes through state v.
bool Dominates(const AreCompactNfa& c, int32_t v) {
    std::vector<char> seen(static_cast<size_t>(c.nstates), 0);
    std::vector<int32_t> todo{c.entry};
    seen[c.entry] = 1;
    while (!todo.empty()) {
        const int32_t s = todo.back();
        todo.pop_back();
        for (const AreCompactArc* a = c.states[s] + 1; a->co != detail::regex::ARE_COLORLESS; ++a) {
            if (a->to == c.exit) return false;
            if (a->to == v || seen[a->to]) continue;
            seen[a->to] = 1;
            todo.push_back(a->to);
        }
    }
    return true;
}

} // namespace

RegexLiteral RegexRequiredLiteral(const RegexHandle& handle, const unsigned char* fold) {
    RegexLiteral best;
    if (!handle) return best;
    const AreRegex& re = handle.Get()->regex;
    if (re.magic != kAreMagic || re.charSize != 1) return best;
    const auto* prog = static_cast<const AreProgram<detail::regex::AreNarrow>*>(re.program);
    if (!prog || !prog->tree) return best;
    const AreCompactNfa& c = prog->tree->compactNfa;
    // Keeps the analysis cheap next to the compile itself.
    if (c.nstates == 0 || c.nstates > 2000) return best;
    // The bytes of each colour.
    std::vector<std::vector<unsigned char>> bytes(static_cast<size_t>(c.ncolors));
    for (int b = 0; b < 256; ++b) {
        const detail::regex::AreColor co = prog->cmap.ColorOf(static_cast<uint32_t>(b));
        if (co >= 0 && co < c.ncolors) bytes[co].push_back(static_cast<unsigned char>(b));
    }
    // A state is forced when it is passed by every match and every way out of it takes one byte (or
    // one class of bytes that fold alike): that byte then stands in every match, followed by what its
    // next state forces when all ways lead to the same one.
    const int32_t none = -1, kSeveral = -2;
    std::vector<int32_t> next(static_cast<size_t>(c.nstates), none);
    std::vector<int> exact(static_cast<size_t>(c.nstates), -1), key(static_cast<size_t>(c.nstates), -1);
    std::vector<char> classed(static_cast<size_t>(c.nstates), 0);
    for (int32_t s = 0; s < c.nstates; ++s) {
        if (s == c.entry || s == c.exit) continue;
        int32_t to = none;
        int k = -1;
        size_t count = 0;
        bool ok = true;
        char seenByte[256] = {};
        for (const AreCompactArc* a = c.states[s] + 1; ok && a->co != detail::regex::ARE_COLORLESS; ++a) {
            if (a->co >= c.ncolors || a->to == c.exit || bytes[a->co].empty()) {
                ok = false;
                break;
            }
            // Several next states: the byte is forced, what follows it is not.
            to = to == none || to == a->to ? a->to : kSeveral;
            for (unsigned char b : bytes[a->co]) {
                const int f = fold ? fold[b] : b;
                if (k == -1) {
                    k = f;
                    exact[s] = b;
                }
                if (f != k) ok = false;
                // Arcs to several next states may carry the same byte: count each byte once.
                if (!seenByte[b]) {
                    seenByte[b] = 1;
                    ++count;
                }
            }
        }
        if (!ok || to == none || (count > 1 && !fold) || !Dominates(c, s)) {
            exact[s] = -1;
            continue;
        }
        next[s] = to == kSeveral ? none : to;
        key[s] = k;
        classed[s] = count > 1;
    }
    for (int32_t s = 0; s < c.nstates; ++s) {
        std::string exactRun, keyRun;
        bool folded = false;
        for (int32_t v = s, steps = 0; v != none && key[v] >= 0 && steps < c.nstates; v = next[v], ++steps) {
            exactRun += static_cast<char>(exact[v]);
            keyRun += static_cast<char>(key[v]);
            folded = folded || classed[v];
        }
        if (exactRun.size() > best.bytes.size()) {
            best.bytes = folded ? keyRun : exactRun;
            best.folded = folded;
        }
    }
    return best;
}

bool RegexSplitsAtLineEnds(const RegexHandle& handle, uint32_t lineEnd) {
    if (!handle) return false;
    // The two line ends a search asks about are answered together, once per compiled pattern (a
    // word list's automaton is walked once, not once for each asker and line end).
    const CompiledRegex& compiled = *handle.Get();
    if (lineEnd == '\n' || lineEnd == '\r') {
        int8_t known = compiled.splitsAtLineEnds.load(std::memory_order_relaxed);
        if (known < 0) {
            const uint32_t ends[2] = {'\n', '\r'};
            bool splits[2] = {};
            SplitsAt(handle, ends, splits, 2);
            known = static_cast<int8_t>((splits[0] ? 1 : 0) | (splits[1] ? 2 : 0));
            compiled.splitsAtLineEnds.store(known, std::memory_order_relaxed);
        }
        return (known & (lineEnd == '\n' ? 1 : 2)) != 0;
    }
    bool splits = false;
    SplitsAt(handle, &lineEnd, &splits, 1);
    return splits;
}

} // namespace Zorv
