// The search loop of one input over its sliding window.
#include "searcher.h"

#include "line_end.h"

namespace vn {
namespace {

// A pipe that has delivered part of the line-end sample and then pauses this long is decided from
// what has come: its writer may be waiting for our output before it writes more.
constexpr int kPauseMs = 100;

} // namespace

template <class Ch>
Searcher<Ch>::Searcher(IMatcher<Ch>& matcher, const OutputFormat& format, OutSink& out, RunCounters& counters,
                       char onlyFilesKey, bool fileCounts)
    : m_matcher(matcher), m_format(format), m_out(out), m_counters(counters), m_writer(format, out),
      m_onlyFilesKey(onlyFilesKey), m_fileCounts(fileCounts) {}

template <class Ch> bool Searcher<Ch>::More(InputWindow& in) {
    if (in.Interactive()) m_out.Flush();
    return in.Fill();
}

template <class Ch> void Searcher<Ch>::BeginReport(const InputNames& names) {
    m_counters.found = true;
    if (!m_writerReady) {
        // Names are settled once per input, and only for an input that has a match.
        m_writer.SetNames(*names.name, m_format.NeedsRelativeName() ? names.relativeName() : *names.name);
        m_writerReady = true;
    }
}

template <class Ch>
bool Searcher<Ch>::Report(const TextWindow<Ch>& w, uint64_t offset, uint64_t length, const InputNames& names,
                          uint64_t& count) {
    if (m_onlyFilesKey) {
        m_counters.found = true;
        const std::string shown = m_onlyFilesKey == 'f' ? names.relativeName() : *names.name;
        m_out.Write(shown);
        m_out.Put('\n');
        m_out.Flush(); // name lines go out as they are found
        return false;
    }
    BeginReport(names);
    m_writer.FormatMatchLine(w, offset, length);
    if (offset < w.End()) {
        ++count;
        ++m_counters.total;
    }
    return true;
}

template <class Ch>
void Searcher<Ch>::CountMany(const TextWindow<Ch>& w, size_t k, const InputNames& names, uint64_t& count) {
    BeginReport(names);
    // An empty match at the input's end makes no line and is not counted (as Report).
    size_t lines = k;
    if (m_many[2 * k - 2] >= w.len) --lines;
    static const std::string kEnds(kMany, '\n');
    if (lines == 1)
        m_out.Put('\n');
    else
        m_out.Write(kEnds.data(), lines);
    count += lines;
    m_counters.total += lines;
}

template <class Ch>
SearchOutcome Searcher<Ch>::SearchInput(InputWindow& in, LineTerm<Ch>& term, bool detect,
                                        const InputNames& names) {
    // The first characters: the whole input when the format prints it (unless it is long and can be
    // read again for it), else enough to decide the terminator (the sample and the character behind
    // it) when it is to be decided.
    if (m_format.NeedsWholeInput() && !(in.CanReadAgain() && in.ReadAgainEnd() >= 16 * in.RoomChars())) {
        if (!in.FillToEnd()) return SearchOutcome::Failed;
    } else {
        const uint64_t sample = detect ? kLineEndSampleBytes / sizeof(Ch) + 1 : 1;
        while (!in.AtEnd() && in.Length() < sample) {
            if (in.Length() > 0 && !in.Ready(kPauseMs)) break;
            if (!in.Fill()) return SearchOutcome::Failed;
        }
    }
    if (in.Length() == 0 && in.AtEnd()) return SearchOutcome::Empty; // neither searched nor counted
    if (detect) {
        const TextWindow<Ch> w = in.Window<Ch>();
        term = DetectTerminator(w.text, w.len);
    }
    // A match that may cross lines is searched in the whole input.
    if (m_matcher.BeginInput(term) && !in.FillToEnd()) return SearchOutcome::Failed;
    m_writerReady = false;
    m_lastEnd = TermBefore<Ch>(term);
    m_keepEnd = TermBefore<Ch>(term);
    m_lineEndLooks = 0;
    m_writer.Start(term);
    // What a long line, a long block or the whole input shows and the window does not hold is read
    // again from the file (an input that cannot be read again holds all it shows).
    m_writer.ReadAgainFrom(&in);
    m_writer.KnownLineEnd(npos);
    m_countsMany = m_writer.Bare() && !m_onlyFilesKey && m_matcher.GivesMany(term);
    if (!m_toldMatcher) {
        m_toldMatcher = true;
        m_matcher.ShowsMatchText(
            !m_onlyFilesKey && (m_format.NeedsLine() || m_format.NeedsBlock() || m_format.NeedsWholeInput()),
            16 * in.RoomChars());
    }
    uint64_t count = 0, first = 0, last = 0;
    // A pattern whose every match ends at the input's end, in a file that can be read again, whose
    // output shows nothing in front of the match (no line, no whole input): the file is read back
    // from its end as far as a match reaches, not through.
    const bool fromEnd = in.CanReadAgain() && !in.AtEnd() && m_matcher.EndsAtInputEnd() &&
                         (m_onlyFilesKey || (!m_format.NeedsLine() && !m_format.NeedsWholeInput()));
    if (fromEnd && SearchFromEnd(in, names, count)) {
        CloseInput(count);
        return SearchOutcome::Searched;
    }
    const bool ok = m_matcher.LineRange(first, last) ? SearchLineRange(in, term, names, first, last, count)
                    : m_countsMany                   ? SearchMatches<true>(in, term, names, count)
                                                     : SearchMatches<false>(in, term, names, count);
    // (What the matcher carried over this input's windows is let go where the next one begins.)
    if (!ok) return SearchOutcome::Failed;
    CloseInput(count);
    return SearchOutcome::Searched;
}

template <class Ch> void Searcher<Ch>::CloseInput(uint64_t count) {
    if (count != 0) {
        if (m_fileCounts) {
            m_out.Write("## ");
            m_out.AppendUInt(count);
            m_out.Write(" matchs in file.\n\n");
            m_out.Flush(); // count lines go out as they are written
        }
        ++m_counters.inputsWithMatches;
    }
    ++m_counters.inputsSearched;
}

template <class Ch>
bool Searcher<Ch>::SearchFromEnd(InputWindow& in, const InputNames& names, uint64_t& count) {
    uint64_t offset = 0;
    switch (m_matcher.FindFromEnd(in, in.Window<Ch>(), offset)) {
    case IMatcher<Ch>::FromEndResult::Cut:
        return false; // read through, as any file cut short is
    case IMatcher<Ch>::FromEndResult::None:
        return true;
    case IMatcher<Ch>::FromEndResult::Found:
        break;
    }
    // The one match the search from the start finds: it ends at the input's end, and what the
    // output shows of it (k) is read again from the file. An empty match at the very end makes no
    // line and is not counted, as anywhere else.
    const uint64_t end = in.ReadAgainEnd();
    const TextWindow<Ch> past{nullptr, 0, end, true};
    if (m_onlyFilesKey) {
        Report(past, offset, end - offset, names, count);
        return true;
    }
    BeginReport(names);
    m_writer.FormatMatchLine(past, offset, end - offset, LineInfo());
    if (offset < end) {
        ++count;
        ++m_counters.total;
    }
    return true;
}

template <class Ch>
template <bool many>
bool Searcher<Ch>::SearchMatches(InputWindow& in, const LineTerm<Ch>& term, const InputNames& names,
                                 uint64_t& count) {
    const bool needEnd = m_format.NeedsLineEnd() && !m_onlyFilesKey;
    // A line the output shows whole is held whole while it is not long. A long one in a file that
    // can be read again is held only from where the search needs it, like a line the output does
    // not show: its text is read again from the file for each line of output, and a match in it
    // that waits for its end has that end looked up ahead in the file (once per line) rather than
    // held until it arrives.
    const bool detach = needEnd && in.CanReadAgain();
    const uint64_t longLine = 16 * in.RoomChars();
    uint64_t lineFrom = npos; // the long line held in part, open since here (no terminator behind it)
    uint64_t lineEnd = npos;  // where it ends, once looked up ahead
    uint64_t from = 0;        // the next match starts here or later
    uint64_t clear = 0;       // no match starts in [from, clear)
    bool waiting = false;
    uint64_t waitOff = 0, waitLen = 0; // a match found but not reported yet
    for (bool first = true;; first = false) {
        TextWindow<Ch> w = in.Window<Ch>();
        // An input held whole by its first window (any small file) needs no line end looked up:
        // nothing waits for more input and nothing stays for a later window.
        const bool whole = first && w.atEnd;
        const uint64_t last = w.len && !whole ? m_lastEnd.Find(w, w.End() - 1) : npos;
        // Matchers that search whole lines only take their end from here.
        if (!whole) w.linesEnd = last == npos ? w.base : last + term.n;
        // Matches at or behind `limit` wait for more input: their line is not complete yet (c), or the
        // CR in front of them may open a CR LF that belongs to their line number.
        uint64_t limit = w.End();
        if (!w.atEnd) {
            if (needEnd) {
                limit = last == npos ? w.base : last;
            } else if (term.n == 2 && w.len > 0) {
                limit = w.End() - 1;
            }
        }
        // The long line has ended in the window: its matches wait no more than any other line's.
        if (lineFrom != npos && last != npos && last >= lineFrom) {
            lineFrom = lineEnd = npos;
            m_writer.KnownLineEnd(npos);
        }
        if (lineEnd != npos && lineEnd > limit) limit = lineEnd;
        for (;;) {
            if (!waiting) {
                const uint64_t start = from > clear ? from : clear;
                // The very end is searched once more at the input's end when the search only
                // cleared its way up to it: an empty match there was left for the text behind it.
                if (start > w.End() || (start == w.End() && !(w.atEnd && from < start))) break;
                uint64_t off = 0, len = 0;
                if constexpr (many) {
                    // Matches that stand thick are taken many at a time: each costs a count and a
                    // line end.
                    const size_t got = m_matcher.NextInMany(w, start - w.base, term, m_many, kMany);
                    if (got == 0) {
                        clear = m_matcher.ClearedTo(w, start);
                        break;
                    }
                    size_t k = 0;
                    while (k < got && (w.atEnd || w.base + m_many[2 * k] < limit))
                        ++k;
                    if (k > 0) {
                        CountMany(w, k, names, count);
                        from =
                            w.base + m_many[2 * k - 2] + m_many[2 * k - 1] + (m_many[2 * k - 1] == 0 ? 1 : 0);
                    }
                    if (k == got) continue;
                    off = m_many[2 * k];
                    len = m_many[2 * k + 1];
                } else {
                    if (!m_matcher.NextIn(w, start - w.base, term, off, len)) {
                        clear = m_matcher.ClearedTo(w, start);
                        break;
                    }
                }
                waiting = true;
                waitOff = w.base + off;
                waitLen = len;
            }
            // At the input's end nothing waits: an empty match right at the end is reported too.
            if (waitOff >= limit && !w.atEnd) {
                if (lineFrom == npos || lineEnd != npos) break;
                lineEnd = LineEndAhead(in, w, term);
                m_writer.KnownLineEnd(lineEnd);
                if (lineEnd > limit) limit = lineEnd;
                if (waitOff >= limit) break;
            }
            waiting = false;
            if (!Report(w, waitOff, waitLen, names, count)) return true;
            from = waitOff + waitLen + (waitLen == 0 ? 1 : 0);
        }
        if (w.atEnd) return true;
        // What stays: everything from where the next match may start and, when lines are shown, from
        // the terminator in front of its line.
        uint64_t keep = waiting ? waitOff : (from > clear ? from : clear);
        if (keep > w.End()) keep = w.End();
        if (needEnd) {
            const uint64_t need = keep; // what the search needs
            if (keep > limit) keep = limit;
            const uint64_t s = keep > w.base ? m_keepEnd.Find(w, keep) : npos;
            keep = s == npos ? w.base : s;
            if (detach && lineFrom == npos && w.End() - keep >= longLine) {
                if (s != npos)
                    lineFrom = s + term.n;
                else // the window starts with the terminator in front of the line, or inside the line
                    lineFrom = w.base > 0 && FindTerm(w.text, w.len, 0, term) == 0 ? w.base + term.n : w.base;
            }
            if (lineFrom != npos) {
                keep = need;
                // A match waiting for the line's end has it looked up now, before more is read.
                if (waiting && lineEnd == npos && waitOff >= lineFrom) {
                    lineEnd = LineEndAhead(in, w, term);
                    m_writer.KnownLineEnd(lineEnd);
                    if (waitOff < lineEnd) continue;
                }
            }
        }
        if ((!needEnd || lineFrom != npos) && term.n == 2 && keep > w.base &&
            w.text[keep - w.base - 1] == Ch('\r')) {
            --keep; // its LF may follow: the terminator stays whole
        }
        if (keep > w.base) {
            m_writer.Advance(w, keep);
            in.Drop(keep - w.base);
        }
        if (!More(in)) return false;
    }
}

template <class Ch>
uint64_t Searcher<Ch>::LineEndAhead(const InputWindow& in, const TextWindow<Ch>& w,
                                    const LineTerm<Ch>& term) {
    constexpr uint64_t kPiece = uint64_t(1) << 16;
    if (m_ahead.empty()) m_ahead.resize(kPiece);
    // A CR at the window's end may open a CR LF: it is read again with what follows. Pieces overlap
    // by as much.
    const uint64_t overlap = term.n - 1;
    uint64_t at = w.len >= overlap ? w.End() - overlap : w.End();
    for (;;) {
        const uint64_t got = in.ReadAgain(at, m_ahead.data(), kPiece);
        const uint64_t s = FindTerm(m_ahead.data(), got, 0, term);
        if (s != npos) return at + s;
        // The file's end (or where it was cut meanwhile) ends the line.
        if (got < kPiece) return at + got;
        at += got - overlap;
    }
}

template <class Ch>
bool Searcher<Ch>::SearchLineRange(InputWindow& in, const LineTerm<Ch>& term, const InputNames& names,
                                   uint64_t first, uint64_t last, uint64_t& count) {
    // The block is held from its start on only when the output shows its text or its line. A long one
    // in a file that can be read again is let go once its start's line is settled: what the output
    // shows of it is read again when it is printed.
    const bool pin = m_format.NeedsLine() || m_format.NeedsBlock() || m_format.NeedsWholeInput();
    const bool canLetGo = pin && in.CanReadAgain();
    const uint64_t longBlock = 16 * in.RoomChars();
    bool letGo = false;
    LineInfo startLine; // the line of the block's start, settled when the block is let go
    uint64_t pos = 0;   // terminators that start below it are counted
    // Moves `pos` to the window's end (short of a CR whose LF may follow) and returns how many
    // terminators it passed.
    auto pass = [&](const TextWindow<Ch>& w) {
        uint64_t to = w.End();
        if (term.n == 2 && w.len > 0 && w.text[w.len - 1] == Ch('\r')) --to;
        const uint64_t n = to > pos ? CountTerms(w.text, w.len, pos - w.base, to - 1 - w.base, term) : 0;
        if (to > pos) pos = to;
        return n;
    };
    auto drop = [&](const TextWindow<Ch>& w, uint64_t upto) {
        if (upto > w.base) {
            m_writer.Advance(w, upto);
            in.Drop(upto - w.base);
        }
    };
    // The block starts behind the first-th terminator.
    uint64_t start = 0;
    for (uint64_t need = first; need > 0;) {
        const TextWindow<Ch> w = in.Window<Ch>();
        const uint64_t s = FindNthTerm(w.text, w.len, pos - w.base, term, need);
        if (s != npos) {
            start = w.base + s + term.n;
            break;
        }
        if (w.atEnd) return true; // fewer lines than the first index: no match
        need -= pass(w);
        drop(w, pos);
        if (!More(in)) return false;
    }
    // The line of the block's start is held whole, with the character behind the start, unless the
    // block is let go. Its end is looked for only in what came since the last look (every window
    // is looked at before it is dropped once the block is let go).
    uint64_t startLineLooked = start + 1; // no terminator of the line starts in [start + 1, here)
    uint64_t startLineEnd = npos;         // where it ends, once found
    auto startLineHeld = [&](const TextWindow<Ch>& w) {
        if (w.End() <= start + 1) return false;
        if (!m_format.NeedsLineEnd() || startLineEnd != npos) return true;
        const uint64_t from = startLineLooked > w.base ? startLineLooked - w.base : 0;
        m_lineEndLooks += w.len > from ? w.len - from : 0;
        const uint64_t s = FindTerm(w.text, w.len, from, term);
        if (s != npos) {
            startLineEnd = w.base + s;
            return true;
        }
        // A CR at the end may yet open a CR LF: it is looked at again.
        if (w.End() + 1 > startLineLooked + term.n) startLineLooked = w.End() + 1 - term.n;
        return false;
    };
    // A block the format prints with k alone is written out as it is read once its start (and the
    // start's line) is in the window, so that a long block is never held whole; `written` is where
    // its text has been written up to.
    const bool canStream = m_writer.CanStreamMatch() && !m_onlyFilesKey;
    bool streaming = false;
    uint64_t written = start;
    // Lets a block go that has grown long in the window, held from its start (with the character
    // behind it) on: its start's line is settled now; its end is still looked for.
    auto letGoWhenLong = [&](const TextWindow<Ch>& w) {
        if (canLetGo && !letGo && !streaming && w.End() - start >= longBlock && w.End() > start + 1) {
            startLine = m_writer.LineOf(w, start);
            letGo = true;
        }
    };
    // It ends at the (last - first + 1)-th terminator from there, or at the end of the input.
    pos = start;
    uint64_t end = 0;
    for (uint64_t need = last == ~uint64_t(0) ? ~uint64_t(0) : last - first + 1;;) {
        const TextWindow<Ch> w = in.Window<Ch>();
        const uint64_t s = pos <= w.End() ? FindNthTerm(w.text, w.len, pos - w.base, term, need) : npos;
        if (s != npos) {
            end = w.base + s;
            break;
        }
        if (w.atEnd) {
            end = w.End();
            break;
        }
        if (canStream && !streaming && !letGo && startLineHeld(w)) {
            BeginReport(names);
            m_writer.BeginMatch(w, start);
            streaming = true;
        }
        letGoWhenLong(w);
        if (letGo) startLineHeld(w);
        need -= pass(w);
        if (streaming && pos > written) {
            m_writer.MatchText(w.text + (written - w.base), pos - written);
            written = pos;
        }
        drop(w, pin && !streaming && !letGo ? start : pos);
        if (!More(in)) {
            if (streaming) m_out.Put('\n'); // the next line of the output starts on a line of its own
            return false;
        }
    }
    if (streaming) {
        const TextWindow<Ch> w = in.Window<Ch>();
        m_writer.MatchText(w.text + (written - w.base), end - written);
        m_writer.EndMatch();
        ++count;
        ++m_counters.total;
        return true;
    }
    if (pin) {
        // The start's line may go on behind the block (a block of one empty line).
        for (;;) {
            const TextWindow<Ch> w = in.Window<Ch>();
            letGoWhenLong(w);
            // At the input's end a block held is written from the window, which finds the line's
            // end itself; one let go needs it looked for in what came last.
            if ((w.atEnd && !letGo) || startLineHeld(w) || w.atEnd) break;
            if (letGo) {
                uint64_t to = w.End();
                if (term.n == 2 && w.len > 0 && w.text[w.len - 1] == Ch('\r')) --to;
                drop(w, to);
            }
            if (!More(in)) return false;
        }
    }
    const TextWindow<Ch> w = in.Window<Ch>();
    if (!letGo || m_onlyFilesKey) {
        Report(w, start, end - start, names, count);
        return true;
    }
    // The window has moved past the start: the line settled then is given, and the text shown is read
    // again. The start's line ends where the input does when no terminator was found behind it.
    startLine.end = startLineEnd != npos ? startLineEnd : w.End();
    BeginReport(names);
    m_writer.FormatMatchLine(w, start, end - start, startLine);
    if (start < w.End()) {
        ++count;
        ++m_counters.total;
    }
    return true;
}

template class Searcher<char>;
template class Searcher<wchar_t>;

} // namespace vn
