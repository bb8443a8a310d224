// The scanner (regex/regex_scan.h): the constructor picks the mode a pattern is searched in from
// what its compiled program forces, and the entry points hand each search to that mode's search
// (regex_scan_lines.cpp, regex_scan_around.cpp, regex_scan_forward.cpp), to the engine while a
// mode's fast path keeps failing, or to the engine alone for patterns searched whole.
#include "regex/regex_scan.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "regex/are_required.h"
#include "regex/regex_scan_impl.h"
#include "regex/regex_search.h"
#include "regex/regex_stream.h"

namespace Zorv {
namespace {

using detail::regex::AreCompactArc;
using detail::regex::AreProgram;

// Whether the automaton is one the set DFAs read as the engine's DFA does: no lookahead arcs, the
// context colours among its colours, no arc into the entry or out of the exit, none from the entry
// straight to the exit.
bool PlainAutomaton(const AreCompactNfa& c) {
    if (c.nstates <= 0 || c.entry == c.exit) return false;
    for (AreColor co : {c.bos[0], c.bos[1], c.eos[0], c.eos[1]})
        if (co < 0 || co >= c.ncolors) return false;
    for (int32_t s = 0; s < c.nstates; ++s)
        for (const AreCompactArc* a = c.states[s] + 1; a->co != detail::regex::ARE_COLORLESS; ++a) {
            if (a->co < 0 || a->co >= c.ncolors || a->to == c.entry || s == c.exit) return false;
            if (s == c.entry && a->to == c.exit) return false;
        }
    return true;
}

} // namespace

// Steps a streamed search's run backwards from a window's end may take to narrow the engine's live
// start.
constexpr uint64_t kNarrowSteps = 65536;

RegexScanner::RegexScanner(const RegexHandle& handle) : m_handle(handle), m_impl(std::make_unique<Impl>()) {
    if (!handle) return;
    const AreRegex& re = handle.Get()->regex;
    if (re.magic != kAreMagic || re.charSize != 1) return;
    const auto* prog = static_cast<const AreProgram<detail::regex::AreNarrow>*>(re.program);
    if (!prog || !prog->tree || (prog->info & ARE_INFO_IMPOSSIBLE)) return;
    if ((prog->info & ARE_INFO_LOOKAHEAD) || prog->lookaheadCount > 1) return;
    const AreCompactNfa& c = prog->tree->compactNfa;
    Impl& m = *m_impl;
    // Candidates are checked by the set DFAs, which know nothing of back references, or else by
    // the line's own search. The DFAs come first even where lines may be searched apart: they take
    // up the scan where a match ends, where the line's search would cost an engine call per match
    // and look for the end of a long line again for each one.
    const bool around = !(prog->info & ARE_INFO_BACKREF) && PlainAutomaton(c);
    const bool lines = RegexSplitsAtLineEnds(handle, '\n');
    if (!around && !lines) return;
    m.fold = bytesearch::MakeTolowerTable();
    m.words = prog->words;
    m.wordsIgnoreCase = (prog->flags & ARE_IGNORE_CASE) != 0;
    std::vector<detail::regex::AreRequiredString> found =
        detail::regex::AreFindRequired(c, prog->cmap.block, m.fold.map);
    // (A large automaton's are made once: a word list's takes as long to list as a search of a few
    // MB. A small one's are made afresh for the search, its table not filled by the plans: an
    // alternation of 50 words then reads 0.5% fewer instructions on 20 MB.)
    auto automata = [&] {
        if (m.forward && c.nstates > 1024) return;
        m.compactNfa = &c;
        m.colorOf = prog->cmap.block;
        m.shorter = (prog->tree->flags & detail::regex::ARE_NODE_PREFER_SHORT) != 0;
        m.forward = std::make_unique<AreSetDfa>(c, false);
    };
    // A pattern that is a run of byte classes (not just a string) whose strings to look for are
    // single bytes: the vector test of the whole run finds its matches, where the search for a byte
    // would stop at nearly every run of text and run the automata there. (Without strings, the
    // cheapest stretch of the run is looked for, as below.)
    std::vector<detail::regex::AreByteSet> fixedRun;
    if (around && !found.empty() && !(prog->info & ARE_INFO_EMPTY_MATCH)) {
        automata();
        fixedRun = m.FixedRun();
        const bool classes =
            std::any_of(fixedRun.begin(), fixedRun.end(),
                        [](const detail::regex::AreByteSet& set) { return set.count() > 1; });
        const bool bytesOnly =
            std::all_of(found.begin(), found.end(),
                        [](const detail::regex::AreRequiredString& f) { return f.bytes.size() == 1; });
        if (!classes || !bytesOnly) fixedRun.clear();
        if (!fixedRun.empty()) found.clear();
    }
    if (found.empty() && fixedRun.empty() && around && !(prog->info & ARE_INFO_EMPTY_MATCH)) {
        // No string, but every match is a fixed run of byte classes (one byte out of a set, `Y|Q`):
        // the vector test of the run finds the matches, with no automaton run and no engine.
        automata();
        fixedRun = m.FixedRun();
    }
    if (found.empty()) {
        // No string: a rare run of byte classes is looked for in their place.
        m.classRun = detail::regex::AreClassRun(
            !fixedRun.empty() ? fixedRun : detail::regex::AreFindClassRun(c, prog->cmap.block));
        m.fixedRunIsMatch = !fixedRun.empty();
        if (m.classRun.Empty()) {
            // Nothing to look for: the forward automaton searches where matches stand close (not for
            // patterns that match the empty string, which every position holds).
            if (around && !(prog->info & ARE_INFO_EMPTY_MATCH)) {
                m.mode = Mode::kForward;
                automata();
                m.PlanEnd();
                m.stepWay = m.endsAtEnd ? Impl::kEndSteps : Impl::kForwardSteps;
                // (The streamed steps pass over the bytes at which a match dies at once in every
                // case.)
                if (c.ncolors <= 256)
                    m.diesAtOnce.assign(static_cast<size_t>(c.ncolors) * size_t(c.ncolors), -1);
                // Strings every match begins with, or a run of sets, where looking for them pays.
                // (A pattern whose matches all end at the text's end is read back from there.)
                const bool starts = !m.endsAtEnd && m.PlanStarts(nullptr);
                m.ownFirst = starts || m.endsAtEnd;
                if (!starts) m.runsAreMatches = m.RunsAreMatches();
                // Else, where every match ends at a line end, each is read back from there.
                if (!starts && !m.endsAtEnd && !m.runsAreMatches && m.PlanLineEnds()) {
                    m.ownFirst = true;
                    if (!m.innerRun) m.stepWay = Impl::kLineEndSteps;
                }
                // Where some branches end only at the text's end (`[^;]$|zzqq`), a run begun at
                // nearly every byte stays alive through them while the matches inside the text
                // come from the other branches alone. Where those are rare, with no string and no
                // run to look for, the forward steps read every byte as the engine's steps do, for
                // no fewer cycles, and save no set-up of the engine's for close matches: the
                // engine's steps take the text from the start.
                if (!starts && !m.runsAreMatches && m.startRun.Empty() && m.stepWay == Impl::kForwardSteps &&
                    m.InnerMatchesAreRare())
                    m.stepWay = Impl::kEngineSteps;
            } else if (around) {
                // A pattern that matches the empty string (`.*$`, `[^;]*$`) is the engine's, but
                // where every match ends at the text's end: its first match is the earliest
                // beginning read back from there, an empty match at the very end included, as
                // for those that do not.
                m.compactNfa = &c;
                m.colorOf = prog->cmap.block;
                m.PlanEnd();
                if (!m.endsAtEnd) {
                    m_impl = std::make_unique<Impl>();
                    return;
                }
                m.mode = Mode::kForward;
                m.stepWay = Impl::kEndSteps;
                m.ownFirst = true;
            }
            return;
        }
        for (const detail::regex::AreByteSet& set : m.classRun.Sets()) {
            m.runBytes |= set;
            std::string b;
            for (int x = 0; x < 256; ++x)
                if (set[static_cast<size_t>(x)]) b += static_cast<char>(x);
            m.classBytes.push_back(std::move(b));
        }
        std::vector<char> outside(static_cast<size_t>(c.ncolors > 0 ? c.ncolors : 0), 0);
        for (unsigned b = 0; b < 256; ++b) {
            const AreColor co = prog->cmap.block[b];
            if (!m.runBytes[b] && co >= 0 && co < c.ncolors) outside[static_cast<size_t>(co)] = 1;
        }
        // (The entry's arcs read the character in front of a match, those into the exit the one
        // behind it.)
        for (int32_t s = 0; s < c.nstates && !m.leavesRun; ++s)
            for (const AreCompactArc* a = c.states[s] + 1;
                 s != c.entry && a->co != detail::regex::ARE_COLORLESS; ++a)
                if (a->to != c.exit && a->co >= 0 && a->co < c.ncolors && outside[static_cast<size_t>(a->co)])
                    m.leavesRun = true;
        if (m.leavesRun) {
            m.leavesRunBytes.assign(256, 0);
            for (unsigned b = 0; b < 256; ++b)
                m.leavesRunBytes[b] = !m.runBytes[b];
        }
        m.required.push_back(RegexLiteral{std::string(m.classRun.Length(), '\0'), false});
        m.plans.emplace_back();
    }
    for (const auto& f : found) {
        m.required.push_back(RegexLiteral{f.bytes, f.folded});
        m.plans.push_back(
            bytesearch::PlanNeedle(reinterpret_cast<const unsigned char*>(f.bytes.data()), f.bytes.size()));
    }
    m.next.assign(m.required.size(), npos);
    m.lo.assign(m.required.size(), 0);
    m.hi.assign(m.required.size(), 0);
    for (const auto& f : m.required)
        m.longest = f.bytes.size() > m.longest ? f.bytes.size() : m.longest;
    m.known.assign(m.required.size(), 0);
    m.far.assign(m.required.size(), 0);
    if (lines) {
        m.mode = around ? Mode::kAround : Mode::kLines;
        // A run of classes that turns up too often in a text is as thick in its lines: the engine
        // searches such a text.
        m.linesToo = around && m.classRun.Empty();
        const detail::regex::AreLiteral& lit = prog->literal;
        bool same = found.size() == 1 && !found[0].folded && found[0].bytes.size() == size_t(lit.length);
        for (int32_t i = 0; same && i < lit.length; ++i)
            same =
                lit.count[i] == 1 && lit.bytes[i][0] == static_cast<unsigned char>(found[0].bytes[size_t(i)]);
        m.engineLines = same;
        if (!around) return;
    }
    m.mode = Mode::kAround;
    automata();
    m.backward = std::make_unique<AreSetDfa>(c, true);
    m.liveRun = std::make_unique<AreSetDfa>(c, false);
    m.PlanEnd();
    m.stepWay = m.endsAtEnd ? Impl::kEndSteps : Impl::kAroundSteps;
    // (A run of classes stands in the strings' place with placeholder bytes: it is no string.)
    m.occurrenceIsMatch = m.classRun.Empty() && m.OccurrencesAreMatches();
    m.keepsKnown = m.occurrenceIsMatch && m.required.size() > 1;
    if (m.occurrenceIsMatch && m.required.size() > 1 && m.required.size() <= Impl::kFewOccurrenceStrings) {
        std::vector<bytesearch::SetString> set;
        for (const RegexLiteral& r : m.required)
            set.push_back(bytesearch::SetString{r.bytes, r.folded});
        m.occurrenceSet = bytesearch::MultiLiteral(set, m.fold);
    }
    // Several strings that stand at the start of every match: the search for them all at once and
    // the forward automaton from each occurrence do what the automata around each occurrence do.
    if (!m.occurrenceIsMatch && !m.endsAtEnd && m.classRun.Empty() && m.required.size() > 1)
        m.PlanStarts(&found);
    // Strings that stand at the start of every match, looked for one by one: the forward automaton
    // from each occurrence alone.
    m.fromOccurrences =
        !m.occurrenceIsMatch && !m.fromStarts && m.classRun.Empty() && m.MatchesBeginWith(found);
    // Such strings, several, that stand so often that looking for each one by one costs more than
    // the engine's search, which reads the text once (pairs of common letters): the engine takes
    // the pattern, as it takes those the scanner has no mode for.
    if (m.fromOccurrences && m.frequentStarts) {
        m_impl = std::make_unique<Impl>();
        return;
    }
    for (const RegexLiteral& r : m.required)
        for (unsigned b = 0; b < 256; ++b)
            if (r.folded ? m.fold.map[b] == static_cast<unsigned char>(r.bytes[0])
                         : b == static_cast<unsigned char>(r.bytes[0]))
                m.starts[b] = true;
#if defined(__SSE2__)
    m.MakeStartsVector();
#endif
}

RegexScanner::~RegexScanner() = default;

namespace {

// RegexSearchFirst with the lookahead marks of the calls over one text kept in `kept`.
template <class T>
int SearchKept(const RegexHandle& handle, const typename T::Char* text, uint64_t length, int64_t before,
               bool notEol, AreMatch& match, detail::regex::AreKeptLookahead& kept) {
    if (!handle) return ARE_NO_MATCH;
    const int32_t flags =
        detail::regex::StepFlags(false, notEol, before >= 0, handle.NewlineMode(), before == '\n');
    match = AreMatch{-1, -1};
    return detail::regex::AreExecT<T>(&handle.Get()->regex, text, length, nullptr, 1, &match, flags, &kept,
                                      before);
}

} // namespace

int RegexScanner::Impl::Engine(const RegexHandle& handle, const char* t, uint64_t n, int64_t before,
                               bool notEol, AreMatch& match) {
    return SearchKept<detail::regex::AreNarrow>(handle, t, n, before, notEol, match, kept);
}

// (Out of line: the search of a text's rest, whose engine search calls it, stays as lean as it was.)
[[gnu::noinline]] int RegexScanner::SearchRest(const char* t, uint64_t n, int64_t before, bool notEol,
                                               AreMatch& match) {
    Impl& m = *m_impl;
    if (m.mode != Mode::kWhole) {
        m.rest = m.keepsKnown;
        return Search<true>(t, n, before, notEol, match);
    }
    return SearchKept<detail::regex::AreNarrow>(m_handle, t, n, before, notEol, match, m.kept);
}

int RegexScanner::SearchRest(const wchar_t* t, uint64_t n, int64_t before, bool notEol, AreMatch& match) {
    return SearchKept<detail::regex::AreWide>(m_handle, t, n, before, notEol, match, m_impl->kept);
}

uint64_t RegexScanner::LinesRunForwards() const {
    return m_impl->linesSearches;
}

uint64_t RegexScanner::WholeTextWork() const {
    return static_cast<uint64_t>(m_impl->kept.work);
}

RegexScanner::Mode RegexScanner::GetMode() const {
    return m_impl->mode;
}

bool RegexScanner::OccurrenceIsMatch() const {
    return m_impl->occurrenceIsMatch;
}

bool RegexScanner::StringsStartMatches() const {
    return m_impl->fromOccurrences;
}

bool RegexScanner::RunIsMatch() const {
    return m_impl->runsAreMatches;
}

bool RegexScanner::FixedRunIsMatch() const {
    return m_impl->fixedRunIsMatch;
}

bool RegexScanner::StepsAreTheEngines() const {
    return m_impl->mode == Mode::kForward && m_impl->stepWay == Impl::kEngineSteps;
}

bool RegexScanner::FindsMatchesAhead() const {
    const Impl& m = *m_impl;
    // As SearchFirst picks its way: these are the searches that a run's search alone decides.
    if (m.mode == Mode::kForward) return !m.runsAreMatches && !m.fromStarts && !m.startRun.Empty();
    return m.mode != Mode::kWhole && m.fixedRunIsMatch;
}

int RegexScanner::Matches(const char* t, uint64_t n, int64_t before, bool more, bool notEol, AreMatch* out,
                          size_t room, size_t& found, uint64_t& resumeAt) {
    Impl& m = *m_impl;
    const bool fixed = m.mode != Mode::kForward;
    const detail::regex::AreClassRun& run = fixed ? m.classRun : m.startRun;
    const uint64_t runLength = run.Length();
    uint64_t p = 0, examined = 0;
    size_t k = 0;
    int result = ARE_OK;
    bool grows = false; // the match from p may still grow behind n
    if (fixed) {
        // Every run is a match whatever stands around it.
        for (; k < room; ++k) {
            const uint64_t q = run.Find(t + p, n - p);
            if (q == npos) break;
            examined += q + runLength;
            out[k] = AreMatch{int64_t(p + q), int64_t(p + q + runLength)};
            p += q + runLength;
        }
    } else {
        const AreColor left = m.LeftOf(before), eos = m.compactNfa->eos[notEol ? 0 : 1];
        bool near = m.startRunNear;
        for (; k < room; ++k) {
            // Where the last run stood close the next mostly does too (a match every few bytes).
            const uint64_t r = near ? run.FindNearInline(t + p, n - p, Impl::kNear) : run.Find(t + p, n - p);
            near = r < Impl::kNear;
            if (r == npos) break;
            // Every run of the sets is a match: the first one begins the next match, which the
            // forward automaton ends.
            const uint64_t q = p + r;
            uint64_t work = 0;
            bool running = false;
            const AreColor l = q > 0 ? m.colorOf[static_cast<unsigned char>(t[q - 1])] : left;
            const uint64_t e = m.EndFrom(t, n, q, l, more, eos, running, work);
            examined += r + work;
            if (e != npos && !(more && running)) {
                out[k] = AreMatch{int64_t(q), int64_t(e)};
                p = e;
                continue;
            }
            if (more) {
                // It may still grow behind n: the search goes on from its start.
                p = q;
                grows = true;
                break;
            }
            // (Not reached: a run is a match.) The engine decides the next match.
            AreMatch f{-1, -1};
            const int64_t front = p > 0 ? int64_t(static_cast<unsigned char>(t[p - 1])) : before;
            result = m.Engine(m_handle, t + p, n - p, front, notEol, f);
            if (result != ARE_OK) break;
            out[k] = AreMatch{f.start + int64_t(p), f.end + int64_t(p)};
            p += uint64_t(f.end) + (f.end == f.start ? 1 : 0);
            if (p >= n) {
                ++k;
                break;
            }
        }
        m.startRunNear = near;
    }
    m.examined += examined;
    found = k;
    if (result == ARE_NO_MATCH) {
        resumeAt = n;
        return ARE_OK;
    }
    if (k == room || grows || result != ARE_OK) {
        resumeAt = p;
        return result;
    }
    // No run begins from p on: one may still begin in the last bytes when more comes.
    m.examined += p < n ? n - p : 0;
    resumeAt = !more || p >= n ? n : n - p >= runLength ? n - (runLength - 1) : p;
    return ARE_OK;
}

const std::vector<RegexLiteral>& RegexScanner::Required() const {
    static const std::vector<RegexLiteral> kNone;
    return m_impl->classRun.Empty() ? m_impl->required : kNone;
}

std::vector<RegexLiteral> RegexScanner::StartStrings() const {
    std::vector<RegexLiteral> out;
    out.reserve(m_impl->startSet.size());
    for (const bytesearch::SetString& s : m_impl->startSet)
        out.push_back(RegexLiteral{s.bytes, s.folded});
    return out;
}

const std::vector<std::string>& RegexScanner::StartClasses() const {
    return m_impl->startClassBytes;
}

bool RegexScanner::StartRunIsMatch() const {
    return !m_impl->startRun.Empty();
}

const std::vector<std::string>& RegexScanner::RequiredClasses() const {
    return m_impl->classBytes;
}

uint64_t RegexScanner::Examined() const {
    return m_impl->examined;
}

void RegexScanner::NewSteps() {
    m_impl->aheadAtStart = false;
    m_impl->liveKnown = false;
}

uint64_t RegexScanner::LiveLooks() const {
    return m_impl->liveLooks;
}

int RegexScanner::SearchFirst(const wchar_t* text, uint64_t length, int64_t before, bool notEol,
                              AreMatch& match) {
    m_impl->kept.Clear();
    return SearchRest(text, length, before, notEol, match);
}

int RegexScanner::SearchFirst(const char* t, uint64_t n, int64_t before, bool notEol, AreMatch& match) {
    return Search<false>(t, n, before, notEol, match);
}

// A copy for first searches and one for searches of a text's rest: the latter pay nothing to be told
// from the former.
template <bool Rest>
[[gnu::always_inline]] inline int RegexScanner::Search(const char* t, uint64_t n, int64_t before, bool notEol,
                                                       AreMatch& match) {
    Impl& m = *m_impl;
    if (m.mode == Mode::kWhole) {
        // The marks this search makes stay for a SearchRest over the rest of its text.
        m.kept.Clear();
        return SearchRest(t, n, before, notEol, match);
    }
    if (m.mode == Mode::kForward) {
        if (m.runsAreMatches) {
            match = AreMatch{-1, -1};
            return m.FirstRun(t, n, notEol, match) ? ARE_OK : ARE_NO_MATCH;
        }
        if (m.ownFirst) {
            if (m.fromStarts) return m.FromStarts(m_handle, t, n, before, notEol, match);
            if (!m.startRun.Empty()) return m.FromRun(m_handle, t, n, before, notEol, match);
            if (m.endsAtEnd) return m.EndSearch(t, n, before, notEol, match);
            if (m.endsAtLines) return m.LineEndSearch(t, n, before, notEol, match);
            if (m.innerLines) return m.InnerLineEndSearch<Rest>(t, n, before, notEol, match);
            if (m.innerRun) return LinesFirst(t, n, before, notEol, match);
        }
        return m.ForwardFirst(m_handle, t, n, before, notEol, match);
    }
    if (m.fixedRunIsMatch) {
        const uint64_t p = m.classRun.Find(t, n);
        m.examined += p == npos ? n : p + m.classRun.Length();
        match = p == npos ? AreMatch{-1, -1} : AreMatch{int64_t(p), int64_t(p + m.classRun.Length())};
        return p == npos ? ARE_NO_MATCH : ARE_OK;
    }
    match = AreMatch{-1, -1};
    if (m.occurrenceIsMatch) {
        if (m.keepsKnown) m.BeginSearch(t, n);
        return m.FirstOccurrence(t, n, match) ? ARE_OK : ARE_NO_MATCH;
    }
    if (m.fromStarts) return m.FromStarts(m_handle, t, n, before, notEol, match);
    if (m.endsAtEnd) return m.EndSearch(t, n, before, notEol, match);
    // One string (the common case): a store, not a call of memset for each search.
    if (m.known.size() == 1)
        m.known[0] = 0;
    else
        std::fill(m.known.begin(), m.known.end(), 0);
    if (m.mode == Mode::kLines) return m.Lines(m_handle, t, n, before, notEol, match);
    if (m.lineRuns.Skip()) return m.Lines(m_handle, t, n, before, notEol, match);
    if (m.classRuns.Skip()) return m.Engine(m_handle, t, n, before, notEol, match);

    // The context colours the engine's DFA reads at the text's ends.
    uint64_t live = 0;
    const AreColor left = m.LeftOf(before), eos = m.compactNfa->eos[notEol ? 0 : 1];
    const int r = m.fromOccurrences ? m.Occurrences(t, n, left, eos, match)
                                    : m.Around(t, n, left, false, eos, match, live);
    if (r != kHandOver) {
        m.lineRuns.Hit();
        m.classRuns.Hit();
        return r;
    }
    if (!m.linesToo) {
        if (!m.classRun.Empty()) m.classRuns.Miss();
        return m.Engine(m_handle, t, n, before, notEol, match);
    }
    m.lineRuns.Miss();
    std::fill(m.known.begin(), m.known.end(), 0);
    match = AreMatch{-1, -1};
    return m.Lines(m_handle, t, n, before, notEol, match);
}

int RegexScanner::SearchStep(const wchar_t* text, uint64_t length, int64_t before, bool resumed, bool more,
                             AreMatch& match, uint64_t& liveFrom) {
    return RegexSearchStep(m_handle, text, length, before, resumed, more, match, liveFrom);
}

int RegexScanner::ForwardSteps(const char* t, uint64_t n, int64_t before, bool resumed, bool more,
                               AreMatch& match, uint64_t& liveFrom) {
    // The forward automaton, kept from step to step, decides most steps; the engine's step builds
    // its automata afresh for every call, a cost each dense match would pay. Where the automaton
    // hands over, the engine takes the next steps too, for longer each time; a step the automaton
    // decides shortens that again by one doubling only, so that text where its steps hand over
    // about as often as not (matches that stand close in places) stays mostly the engine's.
    Impl& m = *m_impl;
    m.liveKnown = false;
    if (m.engineSteps == 0) {
        match = AreMatch{-1, -1};
        // (Where no vector test passes over the positions no match begins at, the run through one
        // table: stepStarts is made at the first step.)
        const int r =
            m.stepStartsMade && m.stepStarts.Empty() && m.startRun.Empty()
                ? m.RowsStep(t, n, m.LeftOf(before), more, m.compactNfa->eos[1], match, liveFrom)
                : m.ForwardStep(t, n, m.LeftOf(before), more, m.compactNfa->eos[1], match, liveFrom);
        if (r != kHandOver) {
            if (m.engineRuns > 0) --m.engineRuns;
            return r;
        }
        m.engineSteps = uint32_t{1} << (m.engineRuns < 12 ? m.engineRuns++ : 12);
        m.walkSteps = m.walkedOver;
        m.weighWalk = m.walkedOver;
    }
    --m.engineSteps;
    const int r = RegexSearchStep(m_handle, t, n, before, resumed, more, match, liveFrom);
    // A hand-over for what the forward run read is weighed by how far the engine's step read.
    if (m.weighWalk) m.WeighHandOver(r, match, n);
    // Taken over for what the forward run read, the engine holds the text from far behind: the
    // forward run takes it back, and keeps it for a while.
    if (m.walkSteps && r == ARE_NO_MATCH && more && n - liveFrom > Impl::kStepLiveReach) {
        m.walkSkips = uint32_t{64} << (m.walkMisses < 10 ? m.walkMisses++ : 10);
        m.engineSteps = 0;
        m.walkSteps = false;
    }
    return r;
}

int RegexScanner::LineEndSteps(const char* t, uint64_t n, int64_t before, bool resumed, bool more,
                               AreMatch& match, uint64_t& liveFrom) {
    // (The line the window's end cuts holds a string of a match that may end inside it: the
    // engine's step decides the window.)
    const int r = m_impl->LineEndStep(t, n, before, more, match, liveFrom);
    if (r != kHandOver) return r;
    return RegexSearchStep(m_handle, t, n, before, resumed, more, match, liveFrom);
}

int RegexScanner::SearchStep(const char* t, uint64_t n, int64_t before, bool resumed, bool more,
                             AreMatch& match, uint64_t& liveFrom) {
    Impl& m = *m_impl;
    if (m.stepWay != Impl::kAroundSteps) {
        if (m.stepWay == Impl::kForwardSteps)
            return ForwardSteps(t, n, before, resumed, more, match, liveFrom);
        if (m.stepWay == Impl::kEndSteps) return m.EndStep(t, n, before, more, match, liveFrom);
        if (m.stepWay == Impl::kLineEndSteps)
            return LineEndSteps(t, n, before, resumed, more, match, liveFrom);
        return RegexSearchStep(m_handle, t, n, before, resumed, more, match, liveFrom);
    }
    // A step's memory of the strings is its own.
    std::fill(m.known.begin(), m.known.end(), 0);
    m.knownText = nullptr;
    m.lookAhead = false;
    match = AreMatch{-1, -1};
    // The search reads the character in front as any character inside the input, whether it
    // resumes there or starts there behind a match. Where the input ends it is a real end.
    const AreColor left = m.LeftOf(before);
    // The run that finds the live start goes on into the next step only when that step's text
    // begins at the live start this one gives.
    auto carry = [&m, more, &liveFrom](int r) {
        if (r == ARE_NO_MATCH && more && m.liveKnown && liveFrom == m.liveAt)
            m.liveAt = 0;
        else
            m.liveKnown = false;
        return r;
    };
    const bool goesOn = resumed ? !m.aheadAtStart : m.aheadAtStart && before == m.aheadBefore;
    const uint64_t stringsFrom = goesOn && m.stringsAhead <= n ? m.stringsAhead : 0;
    m.stringsAhead = 0;
    if (m.engineSteps == 0) {
        m.stringsFrom = stringsFrom;
        // Where an occurrence is the match it is final: nothing that follows changes it.
        int r = ARE_OK;
        if (m.occurrenceIsMatch && m.FirstOccurrence(t, n, match))
            liveFrom = n;
        else
            r = m.Around(t, n, left, more, m.compactNfa->eos[1], match, liveFrom);
        m.stringsFrom = 0;
        m.aheadBefore = before;
        m.aheadAtStart = !resumed && liveFrom == 0;
        if (r != kHandOver && r != kUndecided) {
            m.engineRuns = 0;
            return carry(r);
        }
        m.engineSteps = uint32_t{1} << (m.engineRuns < 12 ? m.engineRuns++ : 12);
        if (r == kUndecided) {
            m.liveKnown = false;
            return ARE_NO_MATCH;
        }
    } else {
        --m.engineSteps;
    }
    const int r = RegexSearchStep(m_handle, t, n, before, resumed, more, match, liveFrom);
    // No match begins between the engine's live start and where one may have begun that is still
    // in progress at the end: a short run backwards narrows what is held.
    if (r == ARE_NO_MATCH && more) {
        const uint64_t p = m.LiveStart(t, n, left, liveFrom, kNarrowSteps);
        if (p != npos) liveFrom = p;
    }
    return carry(r);
}

} // namespace Zorv
