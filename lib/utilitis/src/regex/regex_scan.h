// For scanners that run one compiled pattern over a long input (the search command): what the
// compiled program says about line ends, so that an input can be searched a piece of whole lines at a
// time, and which bytes every match holds. The compile that tells why a pattern was refused is in
// regex/regex_compile.h, the search step in regex/regex_search.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "regex/regex_handle.h"
#include "string/stringEx.h"

namespace Zorv {

// True when the input may be searched in pieces that each end just behind an occurrence of `lineEnd`:
// no match can contain that character, the pattern looks at nothing beyond its match (no lookahead
// constraint), and a search that begins just behind the character finds what a search begun further
// back would find there (the pattern does not tell the text's start from a line start behind it).
// The null handle gives false.
bool RegexSplitsAtLineEnds(const RegexHandle& handle, uint32_t lineEnd);

// A run of bytes that every match of an 8-bit pattern holds in a row: the longest such run the
// compiled program forces, for a scanner that looks for it before it runs the engine. Each byte of
// `bytes` stands for one position; with `folded` a position may also hold any byte that folds to it
// under the table the caller gave (fold: 256 entries, or null to ask for exact bytes only). Empty
// when the program forces none (wide patterns: always empty).
struct RegexLiteral {
    std::string bytes;
    bool folded = false;
};
RegexLiteral RegexRequiredLiteral(const RegexHandle& handle, const unsigned char* fold);

// The first match in a text, exactly as RegexSearchFirst finds it, found faster in 8-bit text: the
// scanner first looks for strings one of which every match holds and runs automata only around
// their occurrences: the pattern read backwards tells from where a match through the occurrence
// could have begun (where the strings stand at the start of every match, the occurrence itself),
// and the pattern read forwards from there whether one does. Where the automata
// cannot decide (back references) but no match can hold a newline, the lines of the occurrences are
// searched. Where no string is worth looking for but every match holds a rare run of byte classes
// (such as four digits in a row), that run is looked for in their place; a pattern that is itself
// such a run whatever stands around it (one byte out of a set, `Y|Q`, `[A-Z]{2}`) is found by that
// search alone. Where there is neither, the forward automaton runs from where the search stands
// while matches stand close, and the engine searches the rest; or, where every match begins with one of a few
// strings (there, or where the strings to look for stand at every match's start), those are looked for all at
// once and the forward automaton runs from each occurrence; or, where every match ends at the text's end, or
// at a line end and holds no newline, the pattern read backwards runs from those ends alone. Patterns with
// lookahead constraints, and wide text, are searched whole. A scanner keeps the automata it builds: one
// scanner serves one thread.
class RegexScanner {
public:
    enum class Mode {
        kWhole,   // no strings to look for: the text is searched whole
        kLines,   // the lines that hold a string are searched
        kAround,  // automata run backwards and forwards around each occurrence
        kForward, // no strings: an automaton runs forwards where matches stand close
    };
    explicit RegexScanner(const RegexHandle& handle);
    ~RegexScanner();
    RegexScanner(const RegexScanner&) = delete;
    RegexScanner& operator=(const RegexScanner&) = delete;

    // RegexSearchFirst's result and match for the same arguments.
    int SearchFirst(const char* text, uint64_t length, int64_t before, bool notEol, AreMatch& match);
    int SearchFirst(const wchar_t* text, uint64_t length, int64_t before, bool notEol, AreMatch& match);
    // The same, for a text that is the rest of the last SearchFirst or SearchRest call's text: it
    // ends where that one ended, with the same notEol, begins further on, and the caller vouches
    // that nothing in it has changed since. Where the engine marked for that call the positions at
    // which a lookahead constraint holds, this call reads them again rather than marking anew, so
    // that the calls finding every match of a text one after another cost about one pass over it.
    // A text that is not such a rest is searched as SearchFirst searches it.
    int SearchRest(const char* text, uint64_t length, int64_t before, bool notEol, AreMatch& match);
    int SearchRest(const wchar_t* text, uint64_t length, int64_t before, bool notEol, AreMatch& match);
    // The engine's units of work (characters its automata read, checks of lookahead constraints,
    // positions marked, characters its searches for a literal and for line ends looked at) for the
    // texts this scanner searched whole or handed it since it was made: with Examined, what finding
    // every match of a text cost.
    uint64_t WholeTextWork() const;
    // The searches that ran a text's lines forwards beside a line-end branch (`[^;]$|[A-Z][a-z]+`)
    // since the scanner was made: where the matches stand far apart, the others went the engine's
    // way.
    uint64_t LinesRunForwards() const;

    // RegexSearchStep's result, match and live start for the same arguments (regex/regex_stream.h),
    // for a handle RegexCanStream accepts: in the mode that runs automata around each occurrence a
    // window without a decided match costs a byte search and a short run backwards from its end.
    int SearchStep(const char* text, uint64_t length, int64_t before, bool resumed, bool more,
                   AreMatch& match, uint64_t& liveFrom);
    int SearchStep(const wchar_t* text, uint64_t length, int64_t before, bool resumed, bool more,
                   AreMatch& match, uint64_t& liveFrom);
    // Steps go on from what the step before read when their text begins at the live start it gave
    // (a resumed step, or one that begins afresh where the step before, not resumed either, left its
    // own start live), as the windows of one input do; the last step of an input is the one
    // without `more`. A caller whose next step begins elsewhere (it searched on in between with
    // SearchFirst) says so with NewSteps. Characters the steps' runs that find the live start have
    // read since the scanner was made: about twice the input's length when every step goes on from
    // the last.
    void NewSteps();
    uint64_t LiveLooks() const;

    // Where every match ends where the text ends (`[^;]$` with `$` the text's end, 8-bit text): the
    // first match is the earliest beginning from which the pattern, read backwards from the text's
    // end, reaches its entry, so it can be found reading the text backwards in pieces from its end,
    // as far back as a match can reach, without reading it through (a file read again from its end).
    bool EndsAtTextEnd() const;
    struct BackFromEnd {
        int32_t set = 0;       // what may be in progress at `at`
        uint64_t at = 0;       // the text's offset the pieces have been read back to
        uint64_t begin = npos; // the earliest beginning found so far (npos: none)
    };
    // Starts reading back from the end of a text of `length` characters (the text's end is no line
    // end with notEol, as for SearchFirst).
    void BeginFromEnd(BackFromEnd& back, uint64_t length, bool notEol);
    // Reads back over t[0, n), the piece that ends at back.at (n <= back.at); where it begins the
    // text, `before` is the character in front of the text (-1 at the input's start), as for
    // SearchFirst. True while a match may begin further back; false once decided: back.begin is
    // then SearchFirst's match's beginning over the whole text (npos where none), its end the text's.
    bool FromEnd(BackFromEnd& back, const char* t, uint64_t n, int64_t before);

    // For such a pattern, the same first match found reading the text forwards once, holding none
    // of it (a text that arrives once, from a pipe, with a match that may reach back to its start):
    // for each state of the automaton the earliest beginning from which the text read so far leads
    // into it, kept as groups of states by beginning. The states of a later beginning that an
    // earlier one also reaches are dropped from it (whatever follows, the earlier one matches too),
    // so there are never more groups than states. False where the automaton has more states than
    // a group's word holds (64): such a text is held from where a match may begin.
    bool CanFollowToEnd() const;
    struct ToEnd {
        std::vector<uint64_t> masks, begins; // the groups, earliest beginning first
        uint64_t all = 0;                    // the states of every group
        uint64_t at = 0;                     // the text's offset read up to
        int32_t prev = 0;                    // the colour of the character in front of `at`
        std::vector<uint64_t> stepped, steppedBegins;
        // Bytes that change no group whatever stands in front of them, for the last groups'
        // shape (their states, beginnings left out): a run of them is passed over unread.
        std::vector<uint64_t> stayShape;
        bool stays[256] = {};
        bool allStay = false, stayKnown = false;
    };
    // Begins reading forwards at offset `at` of the text, `before` the character in front of it
    // (-1 at the input's start), as SearchFirst reads it: no match begins before `at`.
    void BeginToEnd(ToEnd& f, uint64_t at, int64_t before);
    // Reads on over t[0, n), the piece that begins at f.at.
    void ToEndOver(ToEnd& f, const char* t, uint64_t n);
    // The text ends at f.at (not a line end with notEol): SearchFirst's match's beginning over the
    // text from BeginToEnd's offset on, its end the text's; npos where there is none.
    uint64_t ToEndBegin(ToEnd& f, bool notEol);

    Mode GetMode() const;
    // In the mode that runs automata around each occurrence: every match is an occurrence of one
    // of the strings looked for and every occurrence a match, whatever stands around it, so an
    // occurrence is reported without running them.
    bool OccurrenceIsMatch() const;
    // In the mode that runs automata around each occurrence: every match begins with an
    // occurrence of one of the strings looked for, so no match begins between two occurrences and
    // the forward automaton runs from each occurrence alone.
    bool StringsStartMatches() const;
    // In the forward mode: every match is a whole run of bytes of one set and every such run a
    // match, whatever stands around it, so the first run is reported without the automaton.
    bool RunIsMatch() const;
    // In the mode that runs automata around each occurrence: every match is a run of a fixed
    // number of bytes, each position's from a set of its own, and every such run a match whatever
    // stands around it, so the first run of classes found is reported without them.
    bool FixedRunIsMatch() const;
    // In the forward mode: the streamed steps are the engine's from the start (some branches end
    // only at the text's end and matches inside the text are rare: the forward run would read
    // every byte for nothing it saves).
    bool StepsAreTheEngines() const;
    // Where every match is found by the search for a run of byte classes alone, with the forward
    // automaton to end it (FixedRunIsMatch, or StartRunIsMatch in the forward mode): Matches serves.
    bool FindsMatchesAhead() const;
    // For such a pattern, the matches of t[0, n) one after another, each as SearchFirst finds it
    // from the end of the one before (with the character in front of it), up to `room` of them
    // into `out`, their number in `found`; `before` as SearchFirst's. One call finds many matches
    // where they stand thick, for the cost of one search's set-up. With `more` the text goes on
    // behind n: a match that may still grow there, or a run that may still begin in its last
    // bytes, is left for a search from `resumeAt` once more has come. Without, the text ends at n,
    // with notEol as SearchFirst's. resumeAt: where the next search begins (the last match's end
    // where `room` matches were found; n where the text ends and holds no more). ARE_OK, or the
    // engine's error.
    int Matches(const char* text, uint64_t length, int64_t before, bool more, bool notEol, AreMatch* out,
                size_t room, size_t& found, uint64_t& resumeAt);
    // The strings looked for (empty in the whole-text and forward modes, and where a run of byte
    // classes is looked for instead); a folded one holds the names of the byte classes of the
    // library's case folding (MakeTolowerTable).
    const std::vector<RegexLiteral>& Required() const;
    // The strings one of which every match begins with, where they are few and rare enough that
    // looking for all of them at once and running the forward automaton from each occurrence pays
    // (an alternation of words), in the forward mode, and in the mode that runs automata around
    // occurrences where each begins with one of the strings of Required; a folded one as in
    // Required. Empty otherwise.
    std::vector<RegexLiteral> StartStrings() const;
    // In the forward mode, where the strings every match begins with are every pairing of a few
    // sets of bytes (a capital before a capital or a digit) and the run of those sets is looked for
    // in their place: the bytes of each set, in order. Empty otherwise. StartRunIsMatch: every such
    // run is a match (else the forward automaton runs on from each run it finds).
    const std::vector<std::string>& StartClasses() const;
    bool StartRunIsMatch() const;
    // Where no string is worth looking for but every match holds a rare run of byte classes (four
    // digits in a row, say), the around and line modes look for that run instead: the bytes each of
    // its positions may hold, in order. Empty otherwise.
    const std::vector<std::string>& RequiredClasses() const;
    // Characters this scanner's byte searches, line-end searches and automata have looked at, and
    // the pieces of lines it handed the engine, since it was made: what searches that look for
    // strings cost. (A text searched whole, or handed over whole, is the engine's search, which
    // stops at its first match.)
    uint64_t Examined() const;

private:
    // SearchFirst's search, for a text of its own and (`Rest`) for the rest of the last one.
    template <bool Rest>
    int Search(const char* text, uint64_t length, int64_t before, bool notEol, AreMatch& match);
    // SearchStep in the forward mode (out of line: the around mode's steps stay as lean as they were).
    [[gnu::noinline]] int ForwardSteps(const char* text, uint64_t length, int64_t before, bool resumed,
                                       bool more, AreMatch& match, uint64_t& liveFrom);
    // SearchStep in the line-end mode, the engine's step where it hands the window over (out of
    // line too: what the hand-over keeps alive across the call is not kept by every step).
    [[gnu::noinline]] int LineEndSteps(const char* text, uint64_t length, int64_t before, bool resumed,
                                       bool more, AreMatch& match, uint64_t& liveFrom);
    // SearchFirst where the lines beside a line-end branch may run forwards (out of line, and called
    // last: the other shapes' searches pay nothing for it).
    [[gnu::noinline]] int LinesFirst(const char* text, uint64_t length, int64_t before, bool notEol,
                                     AreMatch& match);
    struct Impl;
    RegexHandle m_handle;
    std::unique_ptr<Impl> m_impl;
};

} // namespace Zorv
