// The search kinds of vn, one matcher each, over 8-bit (char) or wide (wchar_t) text: plain,
// without regard to case, regular expression and line range. The searcher asks a matcher for the
// next match at or after an offset and knows nothing else about it, so a kind is added or changed
// here without touching the others.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "input_window.h"
#include "regex/regex_handle.h"
#include "string/stringEx.h"
#include "text_lines.h"

namespace vn {

template <class Ch> class IMatcher {
public:
    virtual ~IMatcher() = default;
    // The first match at or after `from` (< len) in text[0, len): sets its offset and length.
    // False when there is none.
    virtual bool Next(const Ch* text, uint64_t len, uint64_t from, const LineTerm<Ch>& term, uint64_t& offset,
                      uint64_t& length) = 0;
    // True when an input yields at most one match (the line range).
    virtual bool SingleMatch() const { return false; }
    // The longest match this matcher can find (a text searched in pieces keeps that much of each
    // piece's end for the next).
    virtual uint64_t Span() const { return 1; }
    // The first match at or after window position `from`, with the whole window in view. Matchers
    // whose matches are final only once their line is complete (the regular expressions) look at
    // where the window lies and whether the input ends behind it; the others search its text.
    virtual bool NextIn(const TextWindow<Ch>& w, uint64_t from, const LineTerm<Ch>& term, uint64_t& offset,
                        uint64_t& length) {
        return Next(w.text, w.len, from, term, offset, length);
    }
    // Whether NextInMany gives more than one match a call with this terminator (else it is NextIn's
    // one).
    virtual bool GivesMany(const LineTerm<Ch>& term) const {
        (void)term;
        return false;
    }
    // The matches NextIn gives asked from window position `from`, then from the end of each in
    // turn, up to `room` of them (window positions, offset then length); 0 where NextIn finds none
    // (ClearedTo then tells as after NextIn). For a searcher that handles many at once where it
    // does little for each (counts them).
    virtual size_t NextInMany(const TextWindow<Ch>& w, uint64_t from, const LineTerm<Ch>& term, uint64_t* out,
                              size_t room) {
        (void)room;
        return NextIn(w, from, term, out[0], out[1]) ? 1 : 0;
    }
    // After NextIn found nothing from input offset `start`: the input offset below which no match
    // can start (only the last Span() - 1 characters of the window may still start one).
    virtual uint64_t ClearedTo(const TextWindow<Ch>& w, uint64_t start) const {
        const uint64_t span = Span() ? Span() : 1;
        const uint64_t tail = w.len >= span ? w.End() - (span - 1) : w.base;
        return tail > start ? tail : start;
    }
    // An input begins, its terminator settled, before the first of its searches: the matcher lets
    // go of what it carried from window to window of the last input, whose search may have been
    // left before its end (a read failed, -of had its answer) with that state keyed by positions
    // this input reaches again. True when a match may reach across the line terminator: the input
    // is then held whole.
    virtual bool BeginInput(const LineTerm<Ch>& term) {
        (void)term;
        return false;
    }
    // Where every match ends where the input ends (8-bit regular expressions anchored at the text's
    // end): the one match the search from the input's start finds can be found reading the input
    // backwards from its end, as far back as a match can reach, rather than reading it through.
    virtual bool EndsAtInputEnd() const { return false; }
    // For such a matcher, over an input that can be read again (InputWindow::CanReadAgain) whose
    // window `head` holds its start: the input is read back from the size it had when opened, down
    // to where the head ends, and the head read back to where the match is decided. Found sets the
    // match's offset (its end is the input's); Cut: the file ended short meanwhile, and the search
    // is to read the input through instead.
    enum class FromEndResult { Found, None, Cut };
    virtual FromEndResult FindFromEnd(const InputWindow& in, const TextWindow<Ch>& head, uint64_t& offset) {
        (void)in;
        (void)head;
        (void)offset;
        return FromEndResult::Cut;
    }
    // Whether the output shows any text of a match or in front of it (the line, the block, the
    // whole input), told once before the first input is searched, with the most characters the
    // searcher holds of a long line it does not show. Where it shows none, a matcher whose match
    // may reach back to the input's start need not have its text held past that (only its place).
    virtual void ShowsMatchText(bool shows, uint64_t holdAtMost) {
        (void)shows;
        (void)holdAtMost;
    }
    // For the line range: its first and last line index (the last not below the first).
    virtual bool LineRange(uint64_t& first, uint64_t& last) const {
        (void)first;
        (void)last;
        return false;
    }
};

// Byte for byte (character for character in wide text).
template <class Ch> std::unique_ptr<IMatcher<Ch>> MakePlainMatcher(std::basic_string<Ch> pattern);

// Without regard to case: 8-bit text compares bytes after the C library's tolower, wide text
// characters after Unicode-aware lower-casing.
template <class Ch> std::unique_ptr<IMatcher<Ch>> MakeNoCaseMatcher(std::basic_string<Ch> pattern);

// The block from line index `first` to line index `last` (counted from 0; lines split at the
// current terminator). A `last` below `first` selects line `first` alone.
template <class Ch> std::unique_ptr<IMatcher<Ch>> MakeLineRangeMatcher(uint64_t first, uint64_t last);

// Regular expressions, with the pattern compiled once for the run (CompileRegexPattern). Only whole
// lines are searched while the input goes on, except where the search for a run of byte classes
// finds every match alone (8-bit text; a run of a fixed number of characters from sets whatever
// stands around it, one byte out of a set; or a run that begins every match and is one, which the
// forward automaton ends): such a match is final wherever the window ends once the automaton has
// stopped, so the window is searched to its end, a line longer than the window as it arrives, and
// many matches are found at one call where they stand thick; and except
// for a line that fills most of the window where the pattern has no back reference and no lookahead
// constraint (an empty match included): it is searched window by window as the next paragraph
// tells, and held only from where a match may still begin when the output shows no line (or the
// searcher reads the line again from the file). Where the
// compiled program says a match may cross the line terminator, the search runs to the window's end
// and is carried into the next window from the leftmost place where a match may still begin; only a
// pattern with a back reference or a lookahead constraint then holds the input whole. An engine
// failure during a search raises FatalError.
template <class Ch> std::unique_ptr<IMatcher<Ch>> MakeRegexMatcher(const Zorv::RegexHandle& regex);

// Compiles the search pattern (aliases expanded; `given` is the pattern as the command line gave it,
// for the message): ignore case and newline-sensitive as the switch says, extended syntax, alias
// shortcuts converted. A pattern the engine refuses raises FatalError with the engine's number.
// Str is Zorv::stringEx or Zorv::wstringEx.
template <class Str>
Zorv::RegexHandle CompileRegexPattern(const Str& pattern, const Zorv::stringEx& given, bool ignoreCase,
                                      bool newlineSensitive);

// A condition that ends the run with "[FATAL ERROR] " + text and the return code -1.
struct FatalError {
    std::string text;
};

} // namespace vn
