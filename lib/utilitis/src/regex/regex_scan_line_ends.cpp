// Patterns whose every match ends where a line ends and holds no newline
// (RegexScanner::Impl::AtLineEnds): `[^;]$` or `[^a-z]{1,4}$` where `$` also ends lines. A match
// lies inside one line and ends at its end, so the first match is the one of the first line whose
// end the automaton, read backwards from there, leads back to its entry from: a byte search for
// newlines finds the line ends, and each costs the characters a match may reach back over, where
// the forward run reads every character of the text (and a match on every line of program text
// stops it every few dozen bytes).
#include <cstring>

#include "regex/regex_scan_impl.h"

namespace Zorv {

using detail::regex::AreCompactArc;

bool RegexScanner::Impl::PlanLineEnds() {
    const AreCompactNfa& c = *compactNfa;
    // The newline's colour is its own (the newline mode gives it one), so an arc of that colour
    // into the exit reads a newline after the match and nothing else.
    const AreColor nl = colorOf[static_cast<unsigned char>('\n')];
    for (unsigned b = 0; b < 256; ++b)
        if (b != '\n' && colorOf[b] == nl) return false;
    bool any = false;
    for (int32_t s = 0; s < c.nstates; ++s)
        for (const AreCompactArc* a = c.states[s] + 1; a->co != detail::regex::ARE_COLORLESS; ++a) {
            if (a->to == c.exit) {
                // Every way into the exit reads a line end behind the match.
                if (a->co == nl)
                    any = true;
                else if (a->co != c.eos[0] && a->co != c.eos[1])
                    return false;
            } else if (s != c.entry && a->co == nl) {
                // A match that holds a newline (`\s`, `[\s\S]`): it may end at a later line's end.
                return false;
            }
        }
    // (Without a newline into the exit every match ends at the text's end: PlanEnd's.)
    if (!any) return false;
    endsAtLines = true;
    lineColor = nl;
    if (!backward) backward = std::make_unique<detail::regex::AreSetDfa>(c, true);
    if (!liveRun) liveRun = std::make_unique<detail::regex::AreSetDfa>(c, false);
    return true;
}

int RegexScanner::Impl::AtLineEnds(const char* t, uint64_t n, AreColor left, AreColor eos, bool open,
                                   AreMatch& match, uint64_t& lastLine) {
    AreSetDfa& bwd = *backward;
    uint64_t work = 0;
    for (uint64_t from = 0;;) {
        const auto* hit = static_cast<const char*>(std::memchr(t + from, '\n', n - from));
        const uint64_t e = hit ? static_cast<uint64_t>(hit - t) : n;
        work += e - from;
        if (!hit && open) {
            // The line goes on behind n: a match in it may still grow or move.
            examined += work;
            lastLine = from;
            return ARE_NO_MATCH;
        }
        // Back from the line's end: the earliest position from which the entry leads into what
        // reads the rest of the line and ends at its end is the line's match. No arc but the
        // entry's reads a newline, so the run dies at the line's start at the latest.
        int32_t set =
            hit ? FinalFor(kLineFinal, lineColor) : FinalFor(eos == compactNfa->eos[1] ? 1 : 0, eos);
        uint64_t begin = npos, i = e;
        for (; set != AreSetDfa::kDead; --i) {
            const AreColor before = i > 0 ? colorOf[static_cast<unsigned char>(t[i - 1])] : left;
            if (bwd.Accepts(set, before)) begin = i;
            if (i == from) break;
            set = bwd.Step(set, before);
        }
        work += e - i;
        if (begin != npos) {
            examined += work;
            match = AreMatch{int64_t(begin), int64_t(e)};
            return ARE_OK;
        }
        if (!hit) {
            examined += work;
            return ARE_NO_MATCH;
        }
        from = e + 1;
    }
}

int RegexScanner::Impl::LineEndSearch(const char* t, uint64_t n, int64_t before, bool notEol,
                                      AreMatch& match) {
    match = AreMatch{-1, -1};
    uint64_t lastLine = 0;
    return AtLineEnds(t, n, LeftOf(before), compactNfa->eos[notEol ? 0 : 1], false, match, lastLine);
}

int RegexScanner::Impl::LineEndStep(const char* t, uint64_t n, int64_t before, bool more, AreMatch& match,
                                    uint64_t& liveFrom) {
    match = AreMatch{-1, -1};
    // Nothing of the strings' memory of the around mode's steps is made here.
    stringsAhead = 0;
    aheadAtStart = false;
    const AreColor left = LeftOf(before);
    uint64_t lastLine = 0;
    // A match that ends at a newline inside the text is final: it cannot grow over the newline, and
    // no match that begins in front of it ends later than its line.
    const int r = AtLineEnds(t, n, left, compactNfa->eos[1], more, match, lastLine);
    if (r != ARE_NO_MATCH || !more) {
        liveKnown = false;
        liveFrom = n;
        return r;
    }
    // The last line goes on behind n: a match may have begun where a way from the entry reads the
    // rest of it. The run that tells is carried into the next step where that begins there (a
    // line longer than the window, read once).
    const uint64_t p = LiveStart(t, n, left, lastLine, n);
    liveFrom = p == npos ? lastLine : p;
    if (liveKnown && liveFrom == liveAt)
        liveAt = 0;
    else
        liveKnown = false;
    return ARE_NO_MATCH;
}

} // namespace Zorv
