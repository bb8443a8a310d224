// The matchers of the four search kinds.
#include "matchers.h"

#include <cwchar>
#include <type_traits>
#include <vector>

#include "regex/regex_compile.h"
#include "regex/regex_scan.h"
#include "regex/regex_search.h"
#include "regex/regex_stream.h"
#include "string/stringEx.h"
#include "text_view.h"

namespace vn {
namespace {

// ---- plain ----

class PlainMatcher8 final : public IMatcher<char> {
public:
    explicit PlainMatcher8(std::string p)
        : m_p(std::move(p)),
          m_plan(PlanNeedle(reinterpret_cast<const unsigned char*>(m_p.data()), m_p.size())) {}
    bool Next(const char* t, uint64_t len, uint64_t from, const LineTerm<char>&, uint64_t& off,
              uint64_t& n) override {
        if (from >= len || m_p.size() > len - from) return false;
        const uint64_t at = FindBytes(t + from, len - from, m_p.data(), m_p.size(), m_plan);
        if (at == npos) return false;
        off = from + at;
        n = m_p.size();
        return true;
    }
    uint64_t Span() const override { return m_p.size(); }

private:
    std::string m_p;
    NeedlePlan m_plan;
};

// wstringEx::Find over the text (borrowed, not copied).
class PlainMatcherWide final : public IMatcher<wchar_t> {
public:
    explicit PlainMatcherWide(std::wstring p) : m_p(std::move(p)) {}
    bool Next(const wchar_t* t, uint64_t len, uint64_t from, const LineTerm<wchar_t>&, uint64_t& off,
              uint64_t& n) override {
        if (from >= len || m_p.size() > len - from) return false;
        const uint64_t at = Zorv::wstringEx::WrapMemory(t, len).Find(m_p.data(), from, m_p.size());
        if (at == Zorv::npos) return false;
        off = at;
        n = m_p.size();
        return true;
    }
    uint64_t Span() const override { return m_p.size(); }

private:
    std::wstring m_p;
};

// ---- without regard to case ----

class NoCaseMatcher8 final : public IMatcher<char> {
public:
    explicit NoCaseMatcher8(const std::string& p) : m_table(MakeTolowerTable()), m_folded(p.size()) {
        for (size_t i = 0; i < p.size(); ++i)
            m_folded[i] = m_table.map[static_cast<unsigned char>(p[i])];
        m_plan = PlanNeedle(m_folded.data(), m_folded.size());
    }
    bool Next(const char* t, uint64_t len, uint64_t from, const LineTerm<char>&, uint64_t& off,
              uint64_t& n) override {
        if (from >= len || m_folded.size() > len - from) return false;
        const uint64_t at =
            FindBytesFolded(t + from, len - from, m_folded.data(), m_folded.size(), m_table, m_plan);
        if (at == npos) return false;
        off = from + at;
        n = m_folded.size();
        return true;
    }
    uint64_t Span() const override { return m_folded.size(); }

private:
    FoldTable m_table;
    std::vector<unsigned char> m_folded;
    NeedlePlan m_plan;
};

// wstringEx::FindNoCase over the text (borrowed, not copied): characters compare after the Unicode
// simple lower-case mapping.
class NoCaseMatcherWide final : public IMatcher<wchar_t> {
public:
    explicit NoCaseMatcherWide(const std::wstring& p) : m_p(p.data(), p.size()) {}
    bool Next(const wchar_t* t, uint64_t len, uint64_t from, const LineTerm<wchar_t>&, uint64_t& off,
              uint64_t& n) override {
        if (from >= len || m_p.Length() > len - from) return false;
        const uint64_t at = Zorv::wstringEx::WrapMemory(t, len).FindNoCase(m_p, from);
        if (at == Zorv::npos) return false;
        off = at;
        n = m_p.Length();
        return true;
    }
    uint64_t Span() const override { return m_p.Length(); }

private:
    Zorv::wstringEx m_p;
};

// ---- line range ----

template <class Ch> class LineRangeMatcher final : public IMatcher<Ch> {
public:
    LineRangeMatcher(uint64_t first, uint64_t last) : m_first(first), m_last(last < first ? first : last) {}
    bool SingleMatch() const override { return true; }
    bool LineRange(uint64_t& first, uint64_t& last) const override {
        first = m_first;
        last = m_last;
        return true;
    }
    bool Next(const Ch* t, uint64_t len, uint64_t from, const LineTerm<Ch>& term, uint64_t& off,
              uint64_t& n) override {
        if (from != 0) return false;
        // Line i starts behind the i-th terminator (counted from 1) and ends at the (i+1)-th.
        uint64_t start = 0;
        if (m_first > 0) {
            const uint64_t s = FindNthTerm(t, len, 0, term, m_first);
            if (s == npos) return false; // fewer lines than the first index
            start = s + term.n;
        }
        uint64_t end = len;
        if (m_last != ~uint64_t(0)) {
            const uint64_t s = FindNthTerm(t, len, start, term, m_last - m_first + 1);
            if (s != npos) end = s;
        }
        off = start;
        n = end - start;
        return true;
    }

private:
    uint64_t m_first, m_last;
};

// ---- regular expression ----

template <class Ch> int64_t CharCode(Ch c) {
    return int64_t(std::make_unsigned_t<Ch>(c));
}

// The engine's code 12 on a search means its work budget ran out, not the memory: say so.
[[noreturn]] void SearchFailed(int r) {
    throw FatalError{"regular expression search failed" +
                     std::string(r == Zorv::ARE_ERR_NO_MEMORY
                                     ? ": the pattern needs more work on this input than the engine allows"
                                     : "") +
                     " (error " + std::to_string(r) + ")\n"};
}

// One compiled pattern for the run. The engine searches from the previous match on to the end of
// the window's whole lines (to the input's end once it has come); a search that begins in a later
// window is told the character in front of it, which was remembered before it left the window.
template <class Ch> class RegexMatcher final : public IMatcher<Ch> {
public:
    explicit RegexMatcher(const Zorv::RegexHandle& regex) : m_regex(regex), m_scan(regex) {
        m_splits[0] = Zorv::RegexSplitsAtLineEnds(m_regex, '\n');
        m_splits[1] = Zorv::RegexSplitsAtLineEnds(m_regex, '\r');
        m_stream = Zorv::RegexCanStream(m_regex);
        m_longLines = m_stream;
        if (m_scan.FixedRunIsMatch()) m_fixedRun = m_scan.RequiredClasses().size();
        if constexpr (sizeof(Ch) == 1) m_findsAhead = m_scan.FindsMatchesAhead();
        for (int i = 0; i < 2; ++i)
            m_way[i] = m_splits[i] ? (m_findsAhead ? kAhead : kByLines) : (m_stream ? kStreamed : kByLines);
    }
    bool BeginInput(const LineTerm<Ch>& term) override {
        // A search left undecided, a step's live start, a match followed, the character in front
        // of a window and the matches found ahead are each known by an input offset only.
        m_resumeAt = ~uint64_t(0);
        m_stepAt = ~uint64_t(0);
        m_following = false;
        m_prevAt = ~uint64_t(0);
        m_aheadNext = npos;
        m_aheadAt = m_aheadCount = 0;
        m_lastTo = ~uint64_t(0);
        return !Splits(term) && !m_stream;
    }
    bool Next(const Ch* t, uint64_t len, uint64_t from, const LineTerm<Ch>& term, uint64_t& off,
              uint64_t& n) override {
        return NextIn(TextWindow<Ch>{t, len, 0, true}, from, term, off, n);
    }
    bool NextIn(const TextWindow<Ch>& w, uint64_t from, const LineTerm<Ch>& term, uint64_t& off,
                uint64_t& n) override {
        // Patterns not searched by whole lines (below) take their own way: one test for both.
        if (const uint8_t way = m_way[SplitIndex(term)]; way != kByLines) {
            if constexpr (sizeof(Ch) == 1) {
                if (way == kAhead) return Ahead(w, from, off, n);
            }
            return Stream(w, from, off, n);
        }
        uint64_t end = w.len;
        if (!w.atEnd) {
            // A match in the unfinished last line might still grow: only whole lines are searched.
            end = WholeLinesEnd(w, term);
            if (end <= from) {
                if (m_fixedRun != 0 && w.len - from >= m_fixedRun) return Unfinished(w, from, off, n);
                // A line that fills most of the window is searched as it arrives, window by window,
                // so that it is held only from where a match may still begin (where the output
                // shows no line), not whole.
                if (m_longLines && w.len - from > w.len / 2) return Stream(w, from, off, n);
                m_cleared = w.base + from;
                return false;
            }
        }
        const uint64_t at = w.base + from;
        const bool rest = RestOfLast(w, at, end);
        // A search that the steps left inside a line goes on as one: begun afresh there it would
        // take the place for the start of a search (no word character in front, say). Behind a
        // line end the two are the same, and the whole lines are searched again. (A search that is
        // the rest of the last one never begins there: see Piece.)
        if (!rest && at == m_resumeAt) {
            if (!BehindLineEnd(w, from, term)) return Stream(w, from, off, n);
            m_resumeAt = ~uint64_t(0);
        }
        // The scanner passes over text without the strings every match holds at the speed of a
        // byte search.
        if (Piece(w, from, end, rest, off, n)) return true;
        Remember(w, end);
        m_cleared = w.base + end;
        return false;
    }
    bool EndsAtInputEnd() const override {
        if constexpr (sizeof(Ch) == 1) return m_scan.EndsAtTextEnd();
        return false;
    }
    typename IMatcher<Ch>::FromEndResult FindFromEnd(const InputWindow& in, const TextWindow<Ch>& head,
                                                     uint64_t& offset) override {
        using R = typename IMatcher<Ch>::FromEndResult;
        if constexpr (sizeof(Ch) == 1) {
            const uint64_t end = in.ReadAgainEnd();
            if (head.base != 0 || head.len == 0 || head.len > end) return R::Cut;
            Zorv::RegexScanner::BackFromEnd back;
            m_scan.BeginFromEnd(back, end, false);
            // A match that reaches back a few characters (the usual end-anchored pattern) costs one
            // small read; a long one reads window after window.
            uint64_t piece = uint64_t(1) << 14;
            bool more = true;
            while (more && back.at > head.len) {
                const uint64_t want = back.at - head.len < piece ? back.at - head.len : piece;
                if (m_back.size() < want) m_back.resize(want);
                if (in.ReadAgain(back.at - want, m_back.data(), want) != want) return R::Cut;
                more = m_scan.FromEnd(back, m_back.data(), want, -1);
                if (piece < kWindowBytes) piece *= 4;
            }
            if (more) m_scan.FromEnd(back, head.text, back.at, -1);
            if (back.begin == npos) return R::None;
            offset = back.begin;
            return R::Found;
        }
        (void)in;
        (void)head;
        (void)offset;
        return R::Cut;
    }
    void ShowsMatchText(bool shows, uint64_t holdAtMost) override {
        // (Only where every window is searched by the steps, whatever the terminator.)
        if constexpr (sizeof(Ch) == 1)
            m_mayFollow = !shows && m_stream && !m_splits[0] && !m_splits[1] && m_scan.CanFollowToEnd();
        m_followAfter = holdAtMost;
    }
    bool GivesMany(const LineTerm<Ch>& term) const override { return m_findsAhead && Splits(term); }
    size_t NextInMany(const TextWindow<Ch>& w, uint64_t from, const LineTerm<Ch>& term, uint64_t* out,
                      size_t room) override {
        if constexpr (sizeof(Ch) == 1) {
            if (m_findsAhead && Splits(term)) {
                if (room == 0 || !Ahead(w, from, out[0], out[1])) return 0;
                // And those the scanner has found behind it.
                size_t k = 1;
                for (; k < room && m_aheadAt < m_aheadCount; ++k, ++m_aheadAt) {
                    const Zorv::AreMatch& m = m_ahead[m_aheadAt];
                    out[2 * k] = m_aheadFrom + uint64_t(m.start);
                    out[2 * k + 1] = uint64_t(m.end - m.start);
                }
                const uint64_t end = out[2 * k - 2] + out[2 * k - 1];
                m_aheadNext = w.base + end;
                Remember(w, end);
                return k;
            }
        }
        return NextIn(w, from, term, out[0], out[1]) ? 1 : 0;
    }
    uint64_t ClearedTo(const TextWindow<Ch>&, uint64_t start) const override {
        return m_cleared > start ? m_cleared : start;
    }

private:
    static int SplitIndex(const LineTerm<Ch>& term) { return (term.n == 2 ? term.c1 : term.c0) == Ch('\r'); }
    bool Splits(const LineTerm<Ch>& term) const { return m_splits[SplitIndex(term)]; }

    // Whether a search of window positions [at - base, to) is the rest of the last one: the window
    // in place with the same end and a later start, so that the text searched is the rest of the
    // last search's, unchanged, and what the engine learnt of it serves again. A new input begins
    // at 0, so it never passes for the rest of the last one's.
    bool RestOfLast(const TextWindow<Ch>& w, uint64_t at, uint64_t to) const {
        return w.text == m_last.text && w.len == m_last.len && w.base == m_last.base &&
               w.atEnd == m_last.atEnd && to == m_lastTo && at > m_lastAt;
    }
    // The first match in window positions [from, to), which end where a line ends (or where the
    // input ends); `rest` as RestOfLast tells. An empty match right at `to` before the input's end
    // is left for the search that goes on from there, together with the line that follows.
    bool Piece(const TextWindow<Ch>& w, uint64_t from, uint64_t to, bool rest, uint64_t& off, uint64_t& n) {
        const uint64_t at = w.base + from;
        const int64_t before = Before(w, from);
        const bool inputEnd = w.atEnd && to == w.len;
        Zorv::AreMatch m{-1, -1};
        if (!rest) {
            m_last = w;
            // While a step's search waits to be resumed no search passes for the rest of the last
            // one, so that NextIn looks whether each begins where it waits; the searches of the rest
            // of a text, one a match, pay nothing for that.
            m_lastTo = m_resumeAt == ~uint64_t(0) ? to : ~uint64_t(0);
        }
        m_lastAt = at;
        const int r = rest ? m_scan.SearchRest(w.text + from, to - from, before, !inputEnd, m)
                           : Search(w.text + from, to - from, before, !inputEnd, m);
        if (r == Zorv::ARE_NO_MATCH) return false;
        if (r != Zorv::ARE_OK) SearchFailed(r);
        const uint64_t s = from + uint64_t(m.start);
        if (!inputEnd && s == to) return false;
        off = s;
        n = uint64_t(m.end - m.start);
        Remember(w, s + n + (n == 0 ? 1 : 0));
        return true;
    }
    // The first match from window position `from` in the unfinished last line, where every match is
    // a run of a fixed number of characters, each from a set, whatever stands around it: a match
    // found there is final wherever the window ends, so a line longer than the window is searched
    // as it arrives instead of being held whole. (Out of line: NextIn's search of whole lines, run
    // once per match, stays as lean as it was.)
    [[gnu::noinline]] bool Unfinished(const TextWindow<Ch>& w, uint64_t from, uint64_t& off, uint64_t& n) {
        if (Piece(w, from, w.len, RestOfLast(w, w.base + from, w.len), off, n)) return true;
        const uint64_t end = w.len - (m_fixedRun - 1); // a run may yet begin in the last few characters
        Remember(w, end);
        m_cleared = w.base + end;
        return false;
    }
    // Whether the character in front of window position `from` is the one whole lines are searched
    // apart at.
    bool BehindLineEnd(const TextWindow<Ch>& w, uint64_t from, const LineTerm<Ch>& term) const {
        const Ch split = term.n == 2 ? term.c1 : term.c0;
        const uint64_t at = w.base + from;
        if (from > 0) return w.text[from - 1] == split;
        return at == 0 || (m_prevAt == at - 1 && m_prevChar == CharCode(split));
    }
    // A match may cross line ends, or a line is longer than the window: the search goes on to the
    // window's end and is carried into the next window from where a match may still begin, which is
    // all the searcher keeps.
    bool Stream(const TextWindow<Ch>& w, uint64_t from, uint64_t& off, uint64_t& n) {
        m_lastTo = ~uint64_t(0); // the whole lines' search reads nothing of the last one's again
        const uint64_t at = w.base + from;
        const bool resumed = at == m_resumeAt;
        if (resumed) {
            // A match followed to the input's end goes on where the last window ended: asked once
            // a window, where the search resumes, not once a match.
            if constexpr (sizeof(Ch) == 1) {
                if (m_following) return FollowToEnd(w, from, off, n);
            }
        } else if (at != m_stepAt) {
            // A step afresh that begins where no step ended (the whole lines were searched in
            // between) carries nothing over from the steps before.
            m_scan.NewSteps();
        }
        m_stepAt = at;
        const int64_t before = Before(w, from);
        Zorv::AreMatch m{-1, -1};
        uint64_t live = 0;
        // The scanner passes over windows without the strings every match holds at the speed of a
        // byte search.
        const int r = m_scan.SearchStep(w.text + from, w.len - from, before, resumed, !w.atEnd, m, live);
        if (r == Zorv::ARE_NO_MATCH) {
            const uint64_t p = from + live;
            Remember(w, p);
            m_cleared = w.base + p;
            // A search still at its own start goes on as one that starts there.
            m_resumeAt = w.atEnd || (p == from && !resumed) ? ~uint64_t(0) : m_cleared;
            if constexpr (sizeof(Ch) == 1) {
                if (m_mayFollow) {
                    // (A match followed in an input left before its end is not this input's.)
                    m_following = false;
                    if (!w.atEnd && w.End() - m_cleared >= m_followAfter) BeginFollowing(w, p);
                }
            }
            return false;
        }
        if (r != Zorv::ARE_OK) SearchFailed(r);
        m_resumeAt = ~uint64_t(0);
        off = from + uint64_t(m.start);
        n = uint64_t(m.end - m.start);
        Remember(w, off + n + (n == 0 ? 1 : 0));
        return true;
    }
    // The first match from window position `from` where the scanner finds each match by a run's
    // search alone: such a match is final once the automaton that ends it has stopped, wherever the
    // line or the window ends, so the window is searched to its end (a line longer than the window
    // as it arrives), and many matches are found at one call and handed out one by one while the
    // searcher asks for them in turn in the same window (each search from the end of the last).
    bool Ahead(const TextWindow<Ch>& w, uint64_t from, uint64_t& off, uint64_t& n) {
        const uint64_t at = w.base + from;
        if ((m_aheadAt == m_aheadCount && !m_aheadDone) || at != m_aheadNext ||
            w.text != m_aheadWindow.text || w.len != m_aheadWindow.len || w.base != m_aheadWindow.base ||
            w.atEnd != m_aheadWindow.atEnd) {
            // A new input begins at 0, where no match ends: its first search asks for a few only
            // (a search that ends at its first match, -of, finds no more than it needs).
            if (at == 0) m_aheadRoom = kAheadFirst;
            const int64_t before = Before(w, from);
            size_t found = 0;
            uint64_t resume = 0;
            const int r = m_scan.Matches(w.text + from, w.len - from, before, !w.atEnd, !w.atEnd, m_ahead,
                                         m_aheadRoom, found, resume);
            if (r != Zorv::ARE_OK) SearchFailed(r);
            m_aheadWindow = w;
            m_aheadAt = 0;
            m_aheadCount = found;
            m_aheadDone = found < m_aheadRoom;
            m_aheadFrom = from;
            m_aheadResume = from + resume;
            if (m_aheadRoom < kAheadMost) m_aheadRoom *= 2;
        }
        if (m_aheadAt < m_aheadCount) {
            const Zorv::AreMatch& m = m_ahead[m_aheadAt++];
            off = m_aheadFrom + uint64_t(m.start);
            n = uint64_t(m.end - m.start);
            m_aheadNext = w.base + off + n;
            Remember(w, off + n);
            return true;
        }
        // None left: the next search begins where the scanner would go on.
        m_aheadNext = npos;
        Remember(w, m_aheadResume);
        m_cleared = w.base + m_aheadResume;
        return false;
    }
    // A pattern whose every match ends at the input's end, held from where a match may begin for
    // longer than m_followAfter characters (`.+$` from a pipe), whose text the output does not
    // show: the match's beginning is kept as the input passes (RegexScanner::ToEnd), and nothing
    // of it is held. (Matches that reach back a little, `[^;]$`, keep the steps, which read only
    // the window's end.)
    // The next window's search resumes where this one ended (m_resumeAt), which is where Stream
    // asks whether a match is followed.
    [[gnu::noinline]] void BeginFollowing(const TextWindow<Ch>& w, uint64_t p) {
        m_scan.BeginToEnd(m_toEnd, w.base + p, Before(w, p));
        m_scan.ToEndOver(m_toEnd, reinterpret_cast<const char*>(w.text) + p, w.len - p);
        m_following = true;
        m_cleared = w.End();
        m_resumeAt = m_cleared;
        m_scan.NewSteps();
    }
    [[gnu::noinline]] bool FollowToEnd(const TextWindow<Ch>& w, uint64_t from, uint64_t& off, uint64_t& n) {
        m_scan.ToEndOver(m_toEnd, reinterpret_cast<const char*>(w.text) + from, w.len - from);
        m_cleared = w.End();
        if (!w.atEnd) {
            m_resumeAt = m_cleared;
            return false;
        }
        m_following = false;
        m_resumeAt = ~uint64_t(0);
        m_scan.NewSteps();
        const uint64_t begin = m_scan.ToEndBegin(m_toEnd, false);
        if (begin == npos) return false;
        // The match begins in front of the window (its place wraps: the searcher adds the window's
        // start back) and ends with the input.
        off = begin - w.base;
        n = w.End() - begin;
        return true;
    }
    int Search(const Ch* text, uint64_t length, int64_t before, bool notEol, Zorv::AreMatch& m) {
        return m_scan.SearchFirst(text, length, before, notEol, m);
    }
    // The character in front of window position `from` (-1 at the input's start): in the window,
    // or the one remembered when the window moved on.
    int64_t Before(const TextWindow<Ch>& w, uint64_t from) const {
        const uint64_t at = w.base + from;
        if (at == 0) return -1;
        return from > 0 ? CharCode(w.text[from - 1]) : (m_prevAt == at - 1 ? m_prevChar : 0);
    }
    // The character in front of window position p, for a search that may begin there after the
    // window has moved on.
    void Remember(const TextWindow<Ch>& w, uint64_t p) {
        if (p == 0 || p > w.len) return;
        m_prevAt = w.base + p - 1;
        m_prevChar = CharCode(w.text[p - 1]);
    }

    std::vector<char> m_back; // FindFromEnd's piece of the input, read again
    bool m_mayFollow = false; // the output shows no text of a match, and the scanner can follow one
    bool m_following = false; // the match is followed to the input's end, its text let go
    uint64_t m_followAfter = ~uint64_t(0);
    Zorv::RegexScanner::ToEnd m_toEnd;
    Zorv::RegexHandle m_regex;
    bool m_splits[2] = {false, false}; // whole lines may be searched apart: LF and CR terminators
    Zorv::RegexScanner m_scan;
    bool m_stream = false;    // matches may cross line ends and the search goes window by window
    bool m_longLines = false; // a line longer than the window is searched as it arrives
    uint64_t m_fixedRun = 0;  // every match is a run of this many characters from sets
    // Ahead's matches (positions from m_aheadFrom of m_aheadWindow), the next one to hand out, and
    // how many the next call of the scanner asks for (more each time within one input).
    static constexpr size_t kAheadFirst = 2, kAheadMost = 128;
    bool m_findsAhead = false;
    // By the terminator (as m_splits): Ahead's way where lines may be searched apart, Stream's where
    // they may not and the pattern streams, else whole lines.
    static constexpr uint8_t kByLines = 0, kAhead = 1, kStreamed = 2;
    uint8_t m_way[2] = {kByLines, kByLines};
    Zorv::AreMatch m_ahead[kAheadMost] = {};
    size_t m_aheadAt = 0, m_aheadCount = 0, m_aheadRoom = kAheadFirst;
    bool m_aheadDone = false; // the scanner found no more in the window (else it found as many as asked)
    TextWindow<Ch> m_aheadWindow{};
    uint64_t m_aheadFrom = 0, m_aheadResume = 0; // window positions
    uint64_t m_aheadNext = npos;                 // the input offset from which the next ask takes them up
    uint64_t m_resumeAt = ~uint64_t(0);          // where a window's search left off undecided
    uint64_t m_stepAt = ~uint64_t(0);            // where the last step's text began
    uint64_t m_cleared = 0;
    uint64_t m_prevAt = ~uint64_t(0);
    int64_t m_prevChar = 0;
    // The window, end and start of the last search in it.
    TextWindow<Ch> m_last{};
    uint64_t m_lastTo = 0, m_lastAt = 0;
};

} // namespace

template <> std::unique_ptr<IMatcher<char>> MakePlainMatcher<char>(std::string pattern) {
    return std::make_unique<PlainMatcher8>(std::move(pattern));
}
template <> std::unique_ptr<IMatcher<wchar_t>> MakePlainMatcher<wchar_t>(std::wstring pattern) {
    return std::make_unique<PlainMatcherWide>(std::move(pattern));
}
template <> std::unique_ptr<IMatcher<char>> MakeNoCaseMatcher<char>(std::string pattern) {
    return std::make_unique<NoCaseMatcher8>(pattern);
}
template <> std::unique_ptr<IMatcher<wchar_t>> MakeNoCaseMatcher<wchar_t>(std::wstring pattern) {
    return std::make_unique<NoCaseMatcherWide>(pattern);
}
template <class Ch> std::unique_ptr<IMatcher<Ch>> MakeLineRangeMatcher(uint64_t first, uint64_t last) {
    return std::make_unique<LineRangeMatcher<Ch>>(first, last);
}
template std::unique_ptr<IMatcher<char>> MakeLineRangeMatcher<char>(uint64_t, uint64_t);
template std::unique_ptr<IMatcher<wchar_t>> MakeLineRangeMatcher<wchar_t>(uint64_t, uint64_t);

template <class Ch> std::unique_ptr<IMatcher<Ch>> MakeRegexMatcher(const Zorv::RegexHandle& regex) {
    return std::make_unique<RegexMatcher<Ch>>(regex);
}
template std::unique_ptr<IMatcher<char>> MakeRegexMatcher<char>(const Zorv::RegexHandle&);
template std::unique_ptr<IMatcher<wchar_t>> MakeRegexMatcher<wchar_t>(const Zorv::RegexHandle&);

namespace {

// The engine's code 12 on a compile means the pattern is valid but its automaton needs more memory
// than there is or than the engine's limits allow: say so, not that it is invalid.
[[noreturn]] void RefusePattern(const Zorv::stringEx& given, int result) {
    throw FatalError{std::string(result == Zorv::ARE_ERR_NO_MEMORY ? "regular expression too large: "
                                                                   : "invalid regular expression: ") +
                     std::string(ViewOf(given)) + " (error " + std::to_string(result) + ")\n"};
}

} // namespace

template <class Str>
Zorv::RegexHandle CompileRegexPattern(const Str& pattern, const Zorv::stringEx& given, bool ignoreCase,
                                      bool newlineSensitive) {
    int result = 0;
    Zorv::RegexHandle h =
        Zorv::RegexCompileChecked(pattern, ignoreCase, newlineSensitive, true, true, result);
    if (!h) RefusePattern(given, result);
    return h;
}

template Zorv::RegexHandle CompileRegexPattern(const Zorv::stringEx&, const Zorv::stringEx&, bool, bool);
template Zorv::RegexHandle CompileRegexPattern(const Zorv::wstringEx&, const Zorv::stringEx&, bool, bool);

} // namespace vn
