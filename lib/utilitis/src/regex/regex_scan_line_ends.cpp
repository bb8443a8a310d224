// Patterns whose every match ends where a line ends and holds no newline
// (RegexScanner::Impl::AtLineEnds): `[^;]$` or `[^a-z]{1,4}$` where `$` also ends lines. A match
// lies inside one line and ends at its end, so the first match is the one of the first line whose
// end the automaton, read backwards from there, leads back to its entry from: a vector search finds
// the line ends behind a byte a match may end with, and each costs the characters a match may reach
// back over, where the forward run reads every character of the text (and a match on every line of
// program text stops it every few dozen bytes). Where other branches end inside a line
// (`[^;]$|zzqq`), each of their matches holds a string: the lines that hold one are run forwards
// whole, the others read back from their ends as before.
#include <cstring>

#include "regex/regex_scan_impl.h"

namespace Zorv {

using detail::regex::AreCompactArc;

struct RegexScanner::Impl::InnerLineParts {
    // The inner automaton, per state a flag entry, its arcs and an end entry; cut down to the states
    // that lead into the exit where its forward automaton is made, at its first use.
    std::vector<AreCompactArc> arcs;
    std::vector<size_t> starts;
    std::unique_ptr<AreSetDfa> forward;
    // What the searches learnt of the line they stand in, by address, so that a search of the rest
    // of the same text (the same end, unchanged), which begins further on in that line, finds it
    // again (`valid`: learnt by a search of a whole text since the last SearchFirst, not by a
    // streamed step's window).
    bool valid = false;
    // [from, end) holds no newline; end is its newline, or the text's end at textEnd.
    uintptr_t from = 0, end = 0, textEnd = 0;
    // Characters the runs from beginnings in it read, and whether that passed its length.
    uint64_t read = 0;
    bool byParts = false;
    // Whether a match from from + i ends at end, for i in [0, end - from], once read (from is then
    // where the search that read it began in the line).
    bool endsRead = false;
    std::vector<uint64_t> endsHere;
    // Cuts the automaton down and makes its forward automaton.
    [[gnu::noinline]] void MakeForward(const AreCompactNfa& c);
};

// (Out of line: the search's loop in EndByParts stays as it was.)
void RegexScanner::Impl::InnerLineParts::MakeForward(const AreCompactNfa& c) {
    // The inner automaton cut down to the states that still lead into the exit (a run of it
    // dies where no inner match can go on: `.*` of `.*[a-z]{2}$|;` no longer holds it alive).
    std::vector<std::vector<int32_t>> into(static_cast<size_t>(c.nstates));
    for (int32_t s = 0; s < c.nstates; ++s)
        for (const AreCompactArc* a = arcs.data() + starts[static_cast<size_t>(s)] + 1;
             a->co != detail::regex::ARE_COLORLESS; ++a)
            into[static_cast<size_t>(a->to)].push_back(s);
    std::vector<char> leads(static_cast<size_t>(c.nstates), 0);
    std::vector<int32_t> work{c.exit};
    leads[static_cast<size_t>(c.exit)] = 1;
    while (!work.empty()) {
        const int32_t s = work.back();
        work.pop_back();
        for (const int32_t f : into[static_cast<size_t>(s)])
            if (!leads[static_cast<size_t>(f)]) {
                leads[static_cast<size_t>(f)] = 1;
                work.push_back(f);
            }
    }
    std::vector<AreCompactArc> cutArcs;
    std::vector<size_t> cutStarts;
    for (int32_t s = 0; s < c.nstates; ++s) {
        cutStarts.push_back(cutArcs.size());
        const AreCompactArc* a = arcs.data() + starts[static_cast<size_t>(s)];
        cutArcs.push_back(*a++);
        for (; a->co != detail::regex::ARE_COLORLESS; ++a)
            if (leads[static_cast<size_t>(a->to)]) cutArcs.push_back(*a);
        cutArcs.push_back(*a);
    }
    arcs = std::move(cutArcs);
    starts = std::move(cutStarts);
    std::vector<AreCompactArc*> states;
    for (const size_t s : starts)
        states.push_back(arcs.data() + s);
    AreCompactNfa cut = c;
    cut.states = states.data();
    cut.arcs = arcs.data();
    cut.borrowed = true;
    forward = std::make_unique<AreSetDfa>(cut, false);
}

void RegexScanner::Impl::InnerLinePartsFree::operator()(InnerLineParts* p) const {
    delete p;
}

bool RegexScanner::Impl::PlanLineEnds() {
    const AreCompactNfa& c = *compactNfa;
    // The newline's colour is its own (the newline mode gives it one), so an arc of that colour
    // into the exit reads a newline after the match and nothing else.
    const AreColor nl = colorOf[static_cast<unsigned char>('\n')];
    for (unsigned b = 0; b < 256; ++b)
        if (b != '\n' && colorOf[b] == nl) return false;
    bool any = false, inner = false;
    for (int32_t s = 0; s < c.nstates; ++s)
        for (const AreCompactArc* a = c.states[s] + 1; a->co != detail::regex::ARE_COLORLESS; ++a) {
            if (a->to == c.exit) {
                // Every way into the exit reads a line end behind the match, or (inner) a character.
                if (a->co == nl)
                    any = true;
                else if (a->co != c.eos[0] && a->co != c.eos[1])
                    inner = true;
            } else if (s != c.entry && a->co == nl) {
                // A match that holds a newline (`\s`, `[\s\S]`): it may end at a later line's end.
                return false;
            }
        }
    // (Without a newline into the exit every match ends at the text's end: PlanEnd's.)
    if (!any) return false;
    if (inner) {
        // The matches that end inside a line are those of the automaton without the ways into the
        // exit on a line end: a string one of which each of them holds is looked for, and only the
        // lines that hold one are run forwards.
        std::vector<AreCompactArc> arcs;
        std::vector<size_t> starts;
        for (int32_t s = 0; s < c.nstates; ++s) {
            starts.push_back(arcs.size());
            const AreCompactArc* a = c.states[s];
            arcs.push_back(*a++);
            for (; a->co != detail::regex::ARE_COLORLESS; ++a)
                if (a->to != c.exit || (a->co != nl && a->co != c.eos[0] && a->co != c.eos[1]))
                    arcs.push_back(*a);
            arcs.push_back(*a);
        }
        std::vector<AreCompactArc*> states;
        for (const size_t at : starts)
            states.push_back(arcs.data() + at);
        AreCompactNfa innerNfa = c;
        innerNfa.states = states.data();
        innerNfa.arcs = arcs.data();
        innerNfa.borrowed = true;
        const std::vector<detail::regex::AreRequiredString> found =
            detail::regex::AreFindRequired(innerNfa, colorOf, fold.map);
        if (found.empty()) return false;
        std::vector<bytesearch::SetString> set;
        for (const auto& f : found) {
            innerStrings.push_back(RegexLiteral{f.bytes, f.folded});
            innerPlans.push_back(bytesearch::PlanNeedle(
                reinterpret_cast<const unsigned char*>(f.bytes.data()), f.bytes.size()));
            set.push_back(bytesearch::SetString{f.bytes, f.folded});
        }
        if (found.size() > 1) innerSet = bytesearch::MultiLiteral(set, fold);
        if (found.size() > 1 && !innerSet.Ready()) {
            innerStrings.clear();
            innerPlans.clear();
            return false;
        }
        // The inner automaton, cut down where the parts are first needed (a long line's beginnings
        // answered by them), not here: most patterns of this kind never meet such a line.
        innerParts.reset(new InnerLineParts);
        innerParts->arcs = std::move(arcs);
        innerParts->starts = std::move(starts);
    }
    (inner ? innerLines : endsAtLines) = true;
    lineColor = nl;
    if (!backward) backward = std::make_unique<detail::regex::AreSetDfa>(c, true);
    if (!liveRun) liveRun = std::make_unique<detail::regex::AreSetDfa>(c, false);
    // The bytes a match may end with before a newline: a line end behind any other byte (another
    // newline: an empty line) ends no match, so the line ends worth reading back from are found
    // by the vector search for such a byte before a newline, where a byte search for each newline
    // would cost a call for every line of a text of short lines that seldom match.
    detail::regex::AreByteSet last;
    for (unsigned b = 0; b < 256; ++b) {
        if (b == '\n') continue;
        const int32_t final = FinalFor(kLineFinal, nl);
        if (backward->Step(final, colorOf[b]) != AreSetDfa::kDead) last.set(b);
    }
    detail::regex::AreByteSet newline;
    newline.set('\n');
    if (last.any()) lineEnds = detail::regex::AreClassRun({last, newline});
    return true;
}

uint64_t RegexScanner::Impl::InnerIn(const char* t, uint64_t a, uint64_t b) {
    if (a >= b) return npos;
    uint64_t q = npos;
    if (innerStrings.size() > 1) {
        q = innerSet.Find(t + a, b - a, 0);
    } else if (const std::string& s = innerStrings[0].bytes; s.size() <= b - a) {
        q = innerStrings[0].folded
                ? bytesearch::FindBytesFolded(t + a, b - a, reinterpret_cast<const unsigned char*>(s.data()),
                                              s.size(), fold, innerPlans[0])
                : bytesearch::FindBytes(t + a, b - a, s.data(), s.size(), innerPlans[0]);
    }
    examined += q == npos ? b - a : q;
    return q == npos ? npos : a + q;
}

bool RegexScanner::Impl::LineFirst(const char* t, uint64_t n, uint64_t ls, uint64_t le, AreColor left,
                                   AreColor eos, AreMatch& match) {
    auto colorAt = [&](uint64_t i) { return colorOf[static_cast<unsigned char>(t[i])]; };
    auto leftOf = [&](uint64_t i) { return i > 0 ? colorAt(i - 1) : left; };
    AreSetDfa& fwd = *forward;
    // The earliest end of a match begun in the line (a match begun at every position added), and
    // `cold`: no run begun before it is alive there. No arc but the entry's reads a newline, so
    // every match of the line lies inside it, the newline (or the text's end) its context behind.
    uint64_t cold = ls, end = npos, work = 0;
    int32_t set = AreSetDfa::kDead;
    for (uint64_t j = ls;; ++j) {
        if (set == AreSetDfa::kDead) cold = j;
        set = fwd.Begin(set, leftOf(j));
        if (j == le) {
            if (fwd.Accepts(set, le < n ? colorAt(le) : eos)) end = j;
            break;
        }
        const AreColor co = colorAt(j);
        if (fwd.Accepts(set, co)) {
            end = j;
            break;
        }
        set = fwd.Step(set, co);
    }
    work += end == npos ? le - ls : end - ls;
    // The first beginning in [cold, end] with a match, read on as the engine prefers it. Once the
    // runs from beginnings in this line have read as much as the line holds (a run that `.*` holds
    // alive to the line's end), the rest are answered by the parts, whose one read of the line
    // backwards then costs no more than the runs did.
    InnerLineParts& k = *innerParts;
    bool found = false, byParts = k.byParts;
    uint64_t read = k.read;
    const uint64_t lineLength = k.end - k.from;
    for (uint64_t b = cold; end != npos && b <= end && !found; ++b) {
        uint64_t last = npos;
        if (byParts) {
            last = EndByParts(t, n, ls, le, b, left, eos, work);
        } else {
            bool running = false;
            uint64_t run = 0;
            last = EndFrom(t, n, b, leftOf(b), false, eos, running, run);
            work += run;
            read += run;
            byParts = read >= lineLength;
        }
        if (last != npos) {
            match = AreMatch{int64_t(b), int64_t(last)};
            found = true;
        }
    }
    if (!k.byParts) {
        k.read = read;
        k.byParts = byParts;
    }
    examined += work;
    return found;
}

uint64_t RegexScanner::Impl::EndByParts(const char* t, uint64_t n, uint64_t ls, uint64_t le, uint64_t b,
                                        AreColor left, AreColor eos, uint64_t& work) {
    auto colorAt = [&](uint64_t i) { return colorOf[static_cast<unsigned char>(t[i])]; };
    InnerLineParts& k = *innerParts;
    if (!k.endsRead) {
        // Back from the line's end once: where a match that ends there may begin, from this
        // search's start in the line on (the searches of the rest begin further on). No arc but the
        // entry's reads a newline, so the run dies at the line's start at the latest.
        k.from = reinterpret_cast<uintptr_t>(t + ls);
        k.endsHere.assign((le - ls) / 64 + 1, 0);
        AreSetDfa& bwd = *backward;
        int32_t set =
            le < n ? FinalFor(kLineFinal, lineColor) : FinalFor(eos == compactNfa->eos[1] ? 1 : 0, eos);
        uint64_t i = le;
        for (; set != AreSetDfa::kDead; --i) {
            const AreColor before = i > 0 ? colorAt(i - 1) : left;
            if (bwd.Accepts(set, before)) k.endsHere[(i - ls) / 64] |= uint64_t{1} << ((i - ls) % 64);
            if (i == ls) break;
            set = bwd.Step(set, before);
        }
        work += le - i;
        k.endsRead = true;
    }
    const uint64_t at = reinterpret_cast<uintptr_t>(t) + b - k.from;
    const bool atEnd = (k.endsHere[at / 64] >> (at % 64) & 1) != 0;
    if (atEnd && !shorter) return le;
    if (!k.forward) k.MakeForward(*compactNfa);
    // The ends inside the line: none at le, where only the ways left out reach the exit.
    bool running = false;
    const uint64_t inner = EndFromIn(*k.forward, colorOf, shorter, t, n, b, b > 0 ? colorAt(b - 1) : left,
                                     false, eos, running, work);
    if (inner != npos) return inner;
    return atEnd ? le : npos;
}

// Back from a line end at e (before a newline, or the text's end): the earliest position from which
// the entry leads into what reads the rest of the line and ends there is the line's match. No arc
// but the entry's reads a newline, so the run dies at the line's start at the latest.
[[gnu::always_inline]] inline bool RegexScanner::Impl::BackFromLineEnd(const char* t, uint64_t e, int32_t set,
                                                                       AreColor left, AreMatch& match) {
    AreSetDfa& bwd = *backward;
    uint64_t begin = npos, i = e;
    for (; set != AreSetDfa::kDead; --i) {
        const AreColor before = i > 0 ? colorOf[static_cast<unsigned char>(t[i - 1])] : left;
        if (bwd.Accepts(set, before)) begin = i;
        if (i == 0) break;
        set = bwd.Step(set, before);
    }
    examined += e - i;
    if (begin != npos) match = AreMatch{int64_t(begin), int64_t(e)};
    return begin != npos;
}

int RegexScanner::Impl::AtLineEnds(const char* t, uint64_t n, AreColor left, AreColor eos, bool open,
                                   AreMatch& match, uint64_t& lastLine) {
    auto from = [&](uint64_t e, int32_t set) { return BackFromLineEnd(t, e, set, left, match); };
    uint64_t p = 0;
    bool near = lineEndsNear;
    while (!lineEnds.Empty()) {
        // Where the last line end stood close the next mostly does too (a match on every line).
        const uint64_t at = near ? lineEnds.FindNearInline(t + p, n - p, kNear) : lineEnds.Find(t + p, n - p);
        if (at == npos) break;
        near = at < kNear;
        const uint64_t e = p + at + 1;
        examined += at + 2;
        if (from(e, FinalFor(kLineFinal, lineColor))) {
            lineEndsNear = near;
            return ARE_OK;
        }
        p = e + 1;
    }
    lineEndsNear = near;
    examined += n - p;
    // The last line: it goes on behind n where the text does, else it ends at the text's end.
    if (open) {
        const void* last = n > 0 ? memrchr(t, '\n', n) : nullptr;
        lastLine = last ? static_cast<uint64_t>(static_cast<const char*>(last) - t) + 1 : 0;
        return ARE_NO_MATCH;
    }
    return from(n, FinalFor(eos == compactNfa->eos[1] ? 1 : 0, eos)) ? ARE_OK : ARE_NO_MATCH;
}

template <bool Kept>
int RegexScanner::Impl::AtInnerLineEnds(const char* t, uint64_t n, AreColor left, AreColor eos, bool open,
                                        AreMatch& match, uint64_t& lastLine) {
    // As AtLineEnds, but a line that holds an inner string is run forwards whole: a match inside it
    // may begin before any that ends at its end.
    auto from = [&](uint64_t e, int32_t set) { return BackFromLineEnd(t, e, set, left, match); };
    // The line ends and the strings are looked for over a stretch that doubles while it holds
    // neither, so that a search that ends close by (a match on every line) does not look far ahead
    // for the one it did not meet, and one that goes far reads each character about twice.
    constexpr uint64_t kFirstStretch = 256;
    uint64_t p = 0, stretch = kFirstStretch;
    for (;;) {
        const uint64_t limit = n - p > stretch ? p + stretch : n;
        const uint64_t at = lineEnds.Empty() ? npos : lineEnds.Find(t + p, limit - p);
        // The first line in front of that line end (or of the stretch's end) that holds an inner
        // string.
        const uint64_t to = at == npos ? limit : p + at + 1;
        const uint64_t q = InnerIn(t, p, to);
        if (q != npos) {
            const void* nl = q > p ? memrchr(t + p, '\n', q - p) : nullptr;
            const uint64_t ls = nl ? static_cast<uint64_t>(static_cast<const char*>(nl) - t) + 1 : p;
            // A search of the rest of the text in a line whose end an earlier search found has it
            // (from where that one began in the line on: a text that begins further back is no
            // rest, and what lies in front of that beginning is not known).
            InnerLineParts& k = *innerParts;
            const auto at = reinterpret_cast<uintptr_t>(t);
            uint64_t le;
            if (Kept && k.valid && k.textEnd == at + n && k.from <= at + ls && at + q <= k.end) {
                le = k.end - at;
            } else {
                const void* nr = std::memchr(t + q, '\n', n - q);
                le = nr ? static_cast<uint64_t>(static_cast<const char*>(nr) - t) : n;
                k.valid = Kept;
                k.from = at + ls;
                k.end = at + le;
                k.textEnd = at + n;
                k.read = 0;
                k.byParts = false;
                k.endsRead = false;
            }
            if (le == n && open) return kHandOver;
            if (LineFirst(t, n, ls, le, left, eos, match)) return ARE_OK;
            if (le == n) return ARE_NO_MATCH;
            p = le + 1;
            continue;
        }
        if (at == npos) {
            // Neither in [p, limit): the stretch from p doubles (p stays at a line's start).
            if (limit == n) break;
            stretch *= 2;
            continue;
        }
        const uint64_t e = p + at + 1;
        examined += at + 2;
        if (from(e, FinalFor(kLineFinal, lineColor))) return ARE_OK;
        p = e + 1;
    }
    examined += n - p;
    // The last line (no string in it): as AtLineEnds.
    if (open) {
        const void* last = n > 0 ? memrchr(t, '\n', n) : nullptr;
        lastLine = last ? static_cast<uint64_t>(static_cast<const char*>(last) - t) + 1 : 0;
        return ARE_NO_MATCH;
    }
    return from(n, FinalFor(eos == compactNfa->eos[1] ? 1 : 0, eos)) ? ARE_OK : ARE_NO_MATCH;
}

int RegexScanner::Impl::LineEndSearch(const char* t, uint64_t n, int64_t before, bool notEol,
                                      AreMatch& match) {
    match = AreMatch{-1, -1};
    uint64_t lastLine = 0;
    return AtLineEnds(t, n, LeftOf(before), compactNfa->eos[notEol ? 0 : 1], false, match, lastLine);
}

template <bool Rest>
int RegexScanner::Impl::InnerLineEndSearch(const char* t, uint64_t n, int64_t before, bool notEol,
                                           AreMatch& match) {
    match = AreMatch{-1, -1};
    uint64_t lastLine = 0;
    // What the last search learnt of its line serves a search of the rest of its text (the same
    // end, unchanged, the caller vouches) that begins inside that line (asked where a line with a
    // string is met); a first search's text is another.
    if constexpr (!Rest) innerParts->valid = false;
    return AtInnerLineEnds<true>(t, n, LeftOf(before), compactNfa->eos[notEol ? 0 : 1], false, match,
                                 lastLine);
}

template int RegexScanner::Impl::InnerLineEndSearch<false>(const char*, uint64_t, int64_t, bool, AreMatch&);
template int RegexScanner::Impl::InnerLineEndSearch<true>(const char*, uint64_t, int64_t, bool, AreMatch&);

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
    // (A step's lines are not kept: its text is a window, not the rest of the last one.)
    const int r = innerLines ? AtInnerLineEnds<false>(t, n, left, compactNfa->eos[1], more, match, lastLine)
                             : AtLineEnds(t, n, left, compactNfa->eos[1], more, match, lastLine);
    if (r == kHandOver) {
        liveKnown = false;
        return r;
    }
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
