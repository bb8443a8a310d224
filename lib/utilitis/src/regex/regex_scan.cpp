// What a compiled program says about line ends (regex/regex_scan.h).
#include "regex/regex_scan.h"

#include <vector>

#include "regex/are_state.h"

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

// The automaton's arcs that the match itself takes (not the left context read from the entry state,
// nor the right context read into the exit state) never read colour `co`, no arc is a lookahead
// constraint, and the left context `co` leads where the context of a search start would.
bool Separable(const AreCompactNfa& c, detail::regex::AreColor co, detail::regex::AreColor startColor) {
    if (c.nstates == 0) return false;
    for (int32_t s = 0; s < c.nstates; ++s)
        for (const AreCompactArc* a = c.states[s] + 1; a->co != detail::regex::ARE_COLORLESS; ++a) {
            if (a->co >= c.ncolors) return false;
            if (s != c.entry && a->co == co && a->to != c.exit) return false;
        }
    return Targets(c, c.entry, co) == Targets(c, c.entry, startColor);
}

template <class T> bool ProgramSeparable(const AreRegex& re, bool modeOn, uint32_t lineEnd) {
    const auto* prog = static_cast<const AreProgram<T>*>(re.program);
    if (!prog || !prog->tree || prog->nlacons > 1 || (prog->info & ARE_INFO_LOOKAHEAD)) return false;
    const detail::regex::AreColor co = prog->cmap.ColorOf(T::ColorIndex(static_cast<int32_t>(lineEnd)));
    // A search that starts just behind lineEnd sees a line start only behind a newline under the
    // newline mode (the front end's rule), else the text's start with not-BOL set.
    const int bos = modeOn && lineEnd == '\n' ? 1 : 0;
    return Separable(prog->tree->cnfa, co, prog->tree->cnfa.bos[bos]) &&
           Separable(prog->search, co, prog->search.bos[bos]);
}

} // namespace

bool RegexSplitsAtLineEnds(const RegexHandle& handle, uint32_t lineEnd) {
    if (!handle) return false;
    const AreRegex& re = handle.Get()->regex;
    if (re.magic != kAreMagic) return false;
    if (re.charSize == 1)
        return lineEnd < 256 && ProgramSeparable<detail::regex::AreNarrow>(re, handle.NewlineMode(), lineEnd);
    return false;
}

} // namespace Zorv
