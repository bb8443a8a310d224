// Patterns whose every match ends where the text ends (RegexScanner::Impl::AtEnd): `[^;]$` or
// `[^a-z]{1,4}$` where `$` is the text's end, not a line's. No match ends before the text's end,
// so the first match is the earliest beginning from which the automaton, read backwards from the
// text's end, reaches its entry: a search costs the characters a match may reach back over, and a
// streamed step with more input behind it only hands on where a match may still begin.
#include "regex/regex_scan_impl.h"

namespace Zorv {

using detail::regex::AreCompactArc;

void RegexScanner::Impl::PlanEnd() {
    const AreCompactNfa& c = *compactNfa;
    // Every arc into the exit reads the text's end as the right context (the end colours are no
    // character's), never a character: not a line end of the newline mode, nor what follows a
    // match that ends inside the text.
    bool any = false;
    for (int32_t s = 0; s < c.nstates; ++s)
        for (const AreCompactArc* a = c.states[s] + 1; a->co != detail::regex::ARE_COLORLESS; ++a) {
            if (a->to != c.exit) continue;
            if (a->co != c.eos[0] && a->co != c.eos[1]) return;
            any = true;
        }
    if (!any) return;
    endsAtEnd = true;
    if (!backward) backward = std::make_unique<detail::regex::AreSetDfa>(c, true);
    if (!liveRun) liveRun = std::make_unique<detail::regex::AreSetDfa>(c, false);
}

int RegexScanner::Impl::AtEnd(const char* t, uint64_t n, AreColor left, AreColor eos, AreMatch& match) {
    AreSetDfa& bwd = *backward;
    // Back from the end: at each position, whether the entry leads into what reads the rest of the
    // text to the end. The earliest such position is the match's beginning, the text's end its end
    // (the only one any match has, whichever end the pattern prefers).
    uint64_t begin = npos, i = n;
    for (int32_t set = FinalFor(eos == compactNfa->eos[1] ? 1 : 0, eos); set != AreSetDfa::kDead; --i) {
        const AreColor before = i > 0 ? colorOf[static_cast<unsigned char>(t[i - 1])] : left;
        if (bwd.Accepts(set, before)) begin = i;
        if (i == 0) break;
        set = bwd.Step(set, before);
    }
    examined += n - i;
    if (begin == npos) return ARE_NO_MATCH;
    match = AreMatch{int64_t(begin), int64_t(n)};
    return ARE_OK;
}

int RegexScanner::Impl::EndSearch(const char* t, uint64_t n, int64_t before, bool notEol, AreMatch& match) {
    match = AreMatch{-1, -1};
    return AtEnd(t, n, LeftOf(before), compactNfa->eos[notEol ? 0 : 1], match);
}

int RegexScanner::Impl::EndStep(const char* t, uint64_t n, int64_t before, bool more, AreMatch& match,
                                uint64_t& liveFrom) {
    match = AreMatch{-1, -1};
    // Nothing of the strings' memory of the around mode's steps is made here.
    stringsAhead = 0;
    aheadAtStart = false;
    const AreColor left = LeftOf(before);
    if (!more) {
        liveKnown = false;
        liveFrom = n;
        return AtEnd(t, n, left, compactNfa->eos[1], match);
    }
    // No match ends here: more input follows. One may have begun where a way from the entry reads
    // the text to its end; the run that tells is carried into the next step where that begins
    // there. (Its bound, the text's length, is never passed; were it, the whole text would be
    // held, which is never too little.)
    const uint64_t p = LiveStart(t, n, left, 0, n);
    liveFrom = p == npos ? 0 : p;
    if (liveKnown && liveFrom == liveAt)
        liveAt = 0;
    else
        liveKnown = false;
    return ARE_NO_MATCH;
}

} // namespace Zorv
