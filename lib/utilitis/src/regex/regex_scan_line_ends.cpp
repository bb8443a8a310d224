// Patterns whose every match ends where a line ends and holds no newline
// (RegexScanner::Impl::AtLineEnds): `[^;]$` or `[^a-z]{1,4}$` where `$` also ends lines. A match
// lies inside one line and ends at its end, so the first match is the one of the first line whose
// end the automaton, read backwards from there, leads back to its entry from: a vector search finds
// the line ends behind a byte a match may end with, and each costs the characters a match may reach
// back over, where the forward run reads every character of the text (and a match on every line of
// program text stops it every few dozen bytes). Where other branches end inside a line
// (`[^;]$|zzqq`), each of their matches holds a string: the lines that hold one are run forwards
// whole, the others read back from their ends as before.
#include <algorithm>
#include <cstring>
#include <map>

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
    // (Counted over every byte, the newline among them: a loop with no exit.)
    unsigned sharing = 0;
    for (unsigned b = 0; b < 256; ++b)
        sharing += colorOf[b] == nl;
    if (sharing != 1) return false;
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
        auto innerArc = [&](const AreCompactArc& a) {
            return a.to != c.exit || (a.co != nl && a.co != c.eos[0] && a.co != c.eos[1]);
        };
        // The copy, and (pruned) without the arcs into states from which it reaches no exit (made
        // only where the lines run forwards): the run of `[^;]$`'s class, alive at every byte in the
        // whole automaton, is cut from the copy.
        std::vector<char> reaches;
        auto copy = [&](bool pruned, std::vector<AreCompactArc>& arcs, std::vector<AreCompactArc*>& states) {
            // (Sized once, so that the states' lists stay where they are put: growing them arc by
            // arc costs more than counting the arcs.)
            size_t most = 0;
            for (int32_t s = 0; s < c.nstates; ++s) {
                const AreCompactArc* a = c.states[s];
                while ((++a)->co != detail::regex::ARE_COLORLESS) {
                }
                most += static_cast<size_t>(a - c.states[s]) + 1;
            }
            arcs.reserve(most);
            states.reserve(static_cast<size_t>(c.nstates));
            for (int32_t s = 0; s < c.nstates; ++s) {
                states.push_back(arcs.data() + arcs.size());
                const AreCompactArc* a = c.states[s];
                arcs.push_back(*a++);
                for (; a->co != detail::regex::ARE_COLORLESS; ++a)
                    if (innerArc(*a) && (!pruned || reaches[static_cast<size_t>(a->to)])) arcs.push_back(*a);
                arcs.push_back(*a);
            }
            AreCompactNfa copied = c;
            copied.states = states.data();
            copied.arcs = arcs.data();
            copied.borrowed = true;
            return copied;
        };
        std::vector<AreCompactArc> arcs;
        std::vector<AreCompactArc*> states;
        const AreCompactNfa innerNfa = copy(false, arcs, states);
        const std::vector<detail::regex::AreRequiredString> found =
            detail::regex::AreFindRequired(innerNfa, colorOf, fold.map);
        if (found.empty()) {
            // No string: the lines are run forwards by that automaton (the copy's arcs are listed
            // by the set automaton, which keeps them), where the line ends to read back from are
            // found close to the inner matches.
            // Only where a line-end match may begin at most bytes (`[^;]$`): there the whole
            // automaton stays alive at nearly every byte, and the forward mode tries a beginning at
            // each. Where few bytes begin one (`#[^;]*$`), the forward mode passes over the others.
            // A line-end match is one of a line-end branch: it ends at a state whose only ways into
            // the exit read a line end, a newline among them. Where every state that ends a match
            // at a newline may end one in front of a character too (`[^;(]{50}`, `[^;(]{50}|zzqq`:
            // no `$` anywhere), the matches at line ends are inner ones that happen to stand there:
            // reading back from every line end would only repeat the run forwards.
            // (ends by state, then begins by colour: one block.)
            std::vector<char> marks(static_cast<size_t>(c.nstates) + static_cast<size_t>(c.ncolors), 0);
            char* const ends = marks.data();
            bool branch = false;
            for (int32_t s = 0; s < c.nstates; ++s) {
                bool atNewline = false, inside = false;
                for (const AreCompactArc* a = c.states[s] + 1; a->co != detail::regex::ARE_COLORLESS; ++a)
                    if (s != c.entry && a->to == c.exit) {
                        if (a->co == nl)
                            atNewline = true;
                        else if (a->co != c.eos[0] && a->co != c.eos[1])
                            inside = true;
                    }
                ends[size_t(s)] = atNewline && !inside;
                branch |= atNewline && !inside;
            }
            if (!branch) return false;
            for (bool grew = true; grew;) {
                grew = false;
                for (int32_t s = 0; s < c.nstates; ++s)
                    for (const AreCompactArc* a = c.states[s] + 1;
                         s != c.entry && !ends[size_t(s)] && a->co != detail::regex::ARE_COLORLESS; ++a)
                        if (a->to != c.exit && ends[static_cast<size_t>(a->to)])
                            ends[size_t(s)] = grew = true;
            }
            char* const begins = ends + c.nstates;
            for (const AreCompactArc* e = c.states[c.entry] + 1; e->co != detail::regex::ARE_COLORLESS; ++e)
                for (const AreCompactArc* a = c.states[e->to] + 1;
                     e->to != c.exit && a->co != detail::regex::ARE_COLORLESS; ++a)
                    if (a->to != c.exit && ends[static_cast<size_t>(a->to)] && a->co >= 0 &&
                        a->co < c.ncolors)
                        begins[static_cast<size_t>(a->co)] = 1;
            unsigned wide = 0;
            const auto colors = static_cast<uint16_t>(c.ncolors);
            for (unsigned b = 0; b < 256; ++b) {
                const auto co = static_cast<uint16_t>(colorOf[b]);
                wide += co < colors && begins[co];
            }
            if (wide < 128) return false;
            // Nor where an inner match of one character may begin at most bytes (`.(x40|Move)?` in
            // the newline mode, a match at every byte): the forward mode ends each search within a
            // byte or two, for less than a run forwards costs to begin.
            std::vector<char> one(static_cast<size_t>(c.ncolors), 0);
            for (const AreCompactArc* e = c.states[c.entry] + 1; e->co != detail::regex::ARE_COLORLESS; ++e)
                for (const AreCompactArc* a = c.states[e->to] + 1;
                     e->to != c.exit && a->co != detail::regex::ARE_COLORLESS; ++a)
                    for (const AreCompactArc* x = c.states[a->to] + 1;
                         a->to != c.exit && a->co >= 0 && a->co < c.ncolors &&
                         x->co != detail::regex::ARE_COLORLESS;
                         ++x)
                        if (x->to == c.exit && innerArc(*x)) one[static_cast<size_t>(a->co)] = 1;
            unsigned dense = 0;
            for (unsigned b = 0; b < 256; ++b)
                dense += colorOf[b] >= 0 && colorOf[b] < c.ncolors && one[static_cast<size_t>(colorOf[b])];
            if (dense >= 128) return false;
            lineEndReach = std::min(LineEndReach(nl), kLineEndLook);
            reaches.assign(static_cast<size_t>(c.nstates), 0);
            reaches[static_cast<size_t>(c.exit)] = 1;
            for (bool grew = true; grew;) {
                grew = false;
                for (int32_t s = 0; s < c.nstates; ++s)
                    for (const AreCompactArc* a = c.states[s] + 1;
                         !reaches[size_t(s)] && a->co != detail::regex::ARE_COLORLESS; ++a)
                        if (innerArc(*a) && reaches[static_cast<size_t>(a->to)])
                            reaches[size_t(s)] = grew = true;
            }
            std::vector<AreCompactArc> prunedArcs;
            std::vector<AreCompactArc*> prunedStates;
            innerRun = true;
            innerForward =
                std::make_unique<detail::regex::AreSetDfa>(copy(true, prunedArcs, prunedStates), false);
        }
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
        // answered by them), not here: most patterns of this kind never meet such a line. (Lines
        // run forwards whole need none.)
        if (!innerRun) {
            std::vector<size_t> starts;
            starts.reserve(states.size());
            for (const AreCompactArc* s : states)
                starts.push_back(static_cast<size_t>(s - arcs.data()));
            innerParts.reset(new InnerLineParts);
            innerParts->arcs = std::move(arcs);
            innerParts->starts = std::move(starts);
        }
    }
    if (!innerRun) (inner ? innerLines : endsAtLines) = true;
    lineColor = nl;
    if (!backward) backward = std::make_unique<detail::regex::AreSetDfa>(c, true);
    if (!liveRun) liveRun = std::make_unique<detail::regex::AreSetDfa>(c, false);
    // The bytes a match may end with before a newline: a line end behind any other byte (another
    // newline: an empty line) ends no match, so the line ends worth reading back from are found
    // by the vector search for such a byte before a newline, where a byte search for each newline
    // would cost a call for every line of a text of short lines that seldom match.
    // (The lines run forwards meet every newline: they ask a table by byte instead.)
    if (innerRun) {
        for (unsigned b = 0; b < 256; ++b) {
            const int32_t final = FinalFor(kLineFinal, nl);
            readBackAfter.push_back(backward->Accepts(final, colorOf[b]) ||
                                    backward->Step(final, colorOf[b]) != AreSetDfa::kDead);
        }
        return true;
    }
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

int32_t RegexScanner::Impl::RowOf(int32_t set) {
    if (set >= kMostInnerRows) return -1;
    const size_t need = (size_t(set) + 1) * 256;
    if (innerRows.size() < need) {
        const size_t from = innerRows.size();
        innerRows.resize(need, -1);
        // (A newline ends every line the same way: its column says so in every row.)
        for (size_t r = from; r < need; r += 256)
            innerRows[r + '\n'] = kRowNewline;
    }
    return set * 256;
}

int32_t RegexScanner::Impl::InnerRow(int32_t row, unsigned char byte) {
    AreSetDfa& inner = *innerForward;
    const AreColor co = colorOf[byte];
    const int32_t x = row / 256;
    const bool accepts = inner.Accepts(x, co);
    const int32_t stepped = inner.Step(x, co);
    const int32_t next = inner.Begin(stepped, co);
    // (Where the set automaton began its table again, the rows' set numbers are old.)
    const bool old = inner.Epoch() != innerEpoch;
    if (old) {
        innerRows.clear();
        innerEpoch = inner.Epoch();
    }
    const int32_t to = RowOf(next);
    if (to < 0) return kRowFull;
    const int32_t v = to * 4 + (stepped == AreSetDfa::kDead ? 2 : 0) + (accepts ? 1 : 0);
    if (!old) innerRows[size_t(row) + byte] = v;
    return v;
}

uint64_t RegexScanner::Impl::LineEndReach(AreColor nl) const {
    const AreCompactNfa& c = *compactNfa;
    auto endColor = [&](AreColor co) { return co == nl || co == c.eos[0] || co == c.eos[1]; };
    // The colours of the characters inside a line.
    std::vector<AreColor> chars;
    for (unsigned x = 0; x < 256; ++x)
        if (!endColor(colorOf[x]) && std::find(chars.begin(), chars.end(), colorOf[x]) == chars.end())
            chars.push_back(colorOf[x]);
    // The states from which a line end is reached within the line: a line-end match goes through
    // these alone, so a run follows no other (the small letters of `[a-z]+[0-9]` go round a loop
    // that never reaches a line end).
    std::vector<char> toLineEnd(static_cast<size_t>(c.nstates), 0);
    for (bool grew = true; grew;) {
        grew = false;
        for (int32_t s = 0; s < c.nstates; ++s)
            for (const AreCompactArc* a = c.states[s] + 1;
                 s != c.entry && !toLineEnd[size_t(s)] && a->co != detail::regex::ARE_COLORLESS; ++a)
                if (a->to == c.exit ? endColor(a->co) : toLineEnd[size_t(a->to)] != 0)
                    toLineEnd[size_t(s)] = grew = true;
    }
    // A run begun at one position, as the sets of those states it may be in: it goes on over a
    // character only where no state of its set has an inner way into the exit on it (else an inner
    // match would end there, begun where the run began; the states left out only end a run sooner).
    // The longest such run that reaches a line end from where the entry leads; none where one may
    // go round a loop, or where there are too many sets to follow.
    constexpr size_t kMostSets = 512;
    std::map<std::vector<int32_t>, size_t> index;
    std::vector<std::vector<int32_t>> sets;
    std::vector<uint64_t> longest;
    std::vector<char> state; // 1: on the way being followed, 2: done
    bool unbounded = false;
    auto intern = [&](std::vector<int32_t> set) {
        std::sort(set.begin(), set.end());
        set.erase(std::unique(set.begin(), set.end()), set.end());
        const auto [at, made] = index.emplace(set, sets.size());
        if (made) {
            sets.push_back(std::move(set));
            longest.push_back(0);
            state.push_back(0);
        }
        return at->second;
    };
    // The length of the longest run from set k to a line end, or npos where it reaches none.
    auto follow = [&](auto&& self, size_t k) -> uint64_t {
        if (state[k] == 2) return longest[k];
        if (state[k] == 1 || sets.size() > kMostSets) {
            unbounded = true;
            return npos;
        }
        state[k] = 1;
        uint64_t most = npos;
        for (const int32_t s : sets[k])
            for (const AreCompactArc* a = c.states[s] + 1; a->co != detail::regex::ARE_COLORLESS; ++a)
                if (a->to == c.exit && endColor(a->co)) most = 0;
        for (const AreColor co : chars) {
            std::vector<int32_t> to;
            bool innerEnd = false;
            for (const int32_t s : sets[k])
                for (const AreCompactArc* a = c.states[s] + 1; a->co != detail::regex::ARE_COLORLESS; ++a)
                    if (a->co == co) {
                        if (a->to == c.exit)
                            innerEnd = true;
                        else if (toLineEnd[static_cast<size_t>(a->to)])
                            to.push_back(a->to);
                    }
            if (innerEnd || to.empty()) continue;
            const uint64_t further = self(self, intern(std::move(to)));
            if (unbounded) return npos;
            if (further != npos && (most == npos || further + 1 > most)) most = further + 1;
        }
        state[k] = 2;
        return longest[k] = most;
    };
    uint64_t reach = 0;
    // (A match may begin behind any colour: the newline's and the text's start's too.)
    for (AreColor before = 0; before < c.ncolors; ++before) {
        std::vector<int32_t> from;
        for (const AreCompactArc* a = c.states[c.entry] + 1; a->co != detail::regex::ARE_COLORLESS; ++a)
            if (a->co == before && a->to != c.exit && toLineEnd[static_cast<size_t>(a->to)])
                from.push_back(a->to);
        if (from.empty()) continue;
        const uint64_t r = follow(follow, intern(std::move(from)));
        if (unbounded) return npos;
        if (r != npos && r > reach) reach = r;
    }
    return reach;
}

int RegexScanner::LinesFirst(const char* t, uint64_t n, int64_t before, bool notEol, AreMatch& match) {
    Impl& m = *m_impl;
    // Where the matches stand far apart, the engine takes the searches.
    if (m.linesAside) {
        const int r = m.Engine(m_handle, t, n, before, notEol, match);
        m.LinesDensity(r == ARE_OK ? uint64_t(match.start) : n);
        return r;
    }
    if (!m.lineForwardRuns.Skip()) {
        match = AreMatch{-1, -1};
        const int r = m.LinesForward(t, n, m.LeftOf(before), m.compactNfa->eos[notEol ? 0 : 1], match);
        if (r != kHandOver) {
            m.lineForwardRuns.Hit();
            ++m.linesSearches;
            m.LinesDensity(r == ARE_OK ? uint64_t(match.start) : n);
            return r;
        }
        m.lineForwardRuns.Miss();
        // Where the lines keep handing over (longer than the stretch their ends are looked for in),
        // the searches go the forward mode's way from here on without asking.
        if (m.lineForwardRuns.misses >= 10) m.ownFirst = m.innerRun = false;
    }
    return m.ForwardFirst(m_handle, t, n, before, notEol, match);
}

int RegexScanner::Impl::LinesForward(const char* t, uint64_t n, AreColor left, AreColor eos,
                                     AreMatch& match) {
    auto colorAt = [&](uint64_t i) { return colorOf[static_cast<unsigned char>(t[i])]; };
    auto leftOf = [&](uint64_t i) { return i > 0 ? colorAt(i - 1) : left; };
    AreSetDfa& inner = *innerForward;
    // (Asked afresh before each read back: a step of the backward automaton may begin its table again.)
    auto lineFinal = [&] { return FinalFor(kLineFinal, lineColor); };
    auto endFinal = [&] { return FinalFor(eos == compactNfa->eos[1] ? 1 : 0, eos); };
    // The inner run, a match begun at every position added: the earliest end of an inner match, and
    // `cold`, where no inner run begun before is alive. A newline kills every run (no arc but the
    // entry's reads one): a line with no inner match is read back from its end alone. Each byte is
    // one look into a table by set and byte (InnerRow), which tells at once whether an inner match
    // ends in front of it, whether every run died on it, and the row of the set with a match begun
    // behind it.
    const auto* u = reinterpret_cast<const unsigned char*>(t);
    uint64_t cold = 0, end = npos, j = 0;
    // (The rows hold while the set automaton's table does: any of its steps may begin it again.)
    auto sync = [&] {
        if (inner.Epoch() != innerEpoch) {
            innerRows.clear();
            innerEpoch = inner.Epoch();
        }
    };
    const int32_t begun = inner.Begin(AreSetDfa::kDead, left);
    sync();
    const int32_t x0 = RowOf(begun);
    if (x0 < 0) return kHandOver;
    size_t x = uint32_t(x0);
    const uint32_t* rows = reinterpret_cast<const uint32_t*>(innerRows.data());
    // Two bytes a turn, each one look: the flags' bits stop the turn where something is to be done
    // (an inner match ends, a newline, a step not made yet); `dead` is the last byte on which every
    // run died (cold is behind it), kept by a conditional move rather than a branch.
    constexpr uint32_t kStop = 0x80000001u;
    const unsigned char* p = u;
    const unsigned char* const stop = u + n;
    const unsigned char* const last = n > 0 ? stop - 1 : u;
    const unsigned char* dead = nullptr;
    for (;;) {
        uint32_t v = 0;
        while (p < last) {
            v = rows[x + p[0]];
            if (v & kStop) [[unlikely]]
                break;
            dead = v & 2 ? p : dead;
            x = v >> 2;
            v = rows[x + p[1]];
            if (v & kStop) [[unlikely]] {
                ++p;
                break;
            }
            dead = v & 2 ? p + 1 : dead;
            x = v >> 2;
            p += 2;
        }
        if (!(v & kStop)) {
            if (p == stop) break;
            v = rows[x + p[0]];
            if (!(v & kStop)) {
                dead = v & 2 ? p : dead;
                x = v >> 2;
                ++p;
                break;
            }
        }
        // The byte at p is flagged.
        j = uint64_t(p - u);
        if (dead) cold = uint64_t(dead - u) + 1;
        if (v == uint32_t(kRowNewline)) {
            // A line's end: read back from only where the byte before it may end a match there.
            if ((j > 0 ? readBackAfter[u[j - 1]] != 0 : true) &&
                BackFromLineEnd(t, j, lineFinal(), left, match)) {
                examined += j;
                return ARE_OK;
            }
            dead = p;
            if (lineRow < 0 || lineRowEpoch != innerEpoch) {
                const int32_t set = inner.Begin(AreSetDfa::kDead, lineColor);
                sync();
                lineRow = RowOf(set);
                lineRowEpoch = innerEpoch;
                if (lineRow < 0) return kHandOver;
            }
            x = uint32_t(lineRow);
            rows = reinterpret_cast<const uint32_t*>(innerRows.data());
            ++p;
            continue;
        }
        if (v != uint32_t(-1) || (v = uint32_t(InnerRow(int32_t(x), u[j]))) != uint32_t(kRowFull)) {
            rows = reinterpret_cast<const uint32_t*>(innerRows.data());
            if (v & 1) {
                end = j;
                break;
            }
            dead = v & 2 ? p : dead;
            x = v >> 2;
            ++p;
            continue;
        }
        return kHandOver;
    }
    if (end == npos) {
        j = n;
        if (dead) cold = uint64_t(dead - u) + 1;
    }
    uint64_t work = j;
    struct Count {
        uint64_t& total;
        const uint64_t& work;
        ~Count() { total += work; }
    } count{examined, work};
    if (end == npos) return BackFromLineEnd(t, n, endFinal(), left, match) ? ARE_OK : ARE_NO_MATCH;
    // The earliest inner match begins in [cold, end]; one that ends at the line's end may begin
    // before it: the line end, looked for close by, is read back from.
    uint64_t first = npos;
    for (uint64_t b = cold; b <= end && first == npos; ++b) {
        bool running = false;
        if (EndFromIn(inner, colorOf, true, t, n, b, leftOf(b), false, eos, running, work) != npos) first = b;
    }
    if (first == npos) return kHandOver;
    // Such a match ends before first + lineEndReach; without a bound the line end is looked for
    // over kLineEndLook characters, and a longer line is the forward mode's.
    const uint64_t look = n - first < lineEndReach ? n - first : lineEndReach;
    const void* nl = look > 0 ? std::memchr(t + first, '\n', look) : nullptr;
    work += look;
    if (!nl && look < n - first && lineEndReach == kLineEndLook) return kHandOver;
    uint64_t start = first;
    if (nl || look == n - first) {
        const uint64_t le = nl ? static_cast<uint64_t>(static_cast<const char*>(nl) - t) : n;
        AreMatch atEnd{-1, -1};
        if (BackFromLineEnd(t, le, nl ? lineFinal() : endFinal(), left, atEnd) &&
            uint64_t(atEnd.start) < first)
            start = uint64_t(atEnd.start);
    }
    bool running = false;
    const uint64_t e = EndFrom(t, n, start, leftOf(start), false, eos, running, work);
    if (e == npos) return kHandOver;
    match = AreMatch{int64_t(start), int64_t(e)};
    return ARE_OK;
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
