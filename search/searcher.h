// The searcher: runs one matcher over one input as it passes through its window and reports every
// match, as a result line or, with -of, as the input's name; it keeps the per-input and run
// counters. It holds only what the output or the match needs at once: the unfinished last line when
// the format shows lines, the tail a match may still start in, the block of a line range the format
// prints, the whole input when the format prints it. In a file that can be read again, a long line,
// a long block and a long input are read again for what the output shows of them instead.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "input_window.h"
#include "matchers.h"
#include "out_sink.h"
#include "output_line.h"

namespace vn {

struct RunCounters {
    uint64_t total = 0;             // matches printed, all inputs
    uint64_t inputsWithMatches = 0; // inputs whose count is not 0
    uint64_t inputsSearched = 0;    // inputs read and not empty
    bool found = false;             // a match was reported (even one that printed nothing)
};

struct InputNames {
    const std::string* name;                   // "stdin" or the full path
    std::function<std::string()> relativeName; // asked once, at the first match that needs it
};

enum class SearchOutcome {
    Searched, // counted as searched
    Empty,    // nothing to search: neither searched nor counted
    Failed,   // reading failed (the input's errno in InputWindow::Error): not counted as searched
};

template <class Ch> class Searcher {
public:
    // onlyFilesKey: 0 for result lines; else -of's key ('f' names relative to the base directory).
    Searcher(IMatcher<Ch>& matcher, const OutputFormat& format, OutSink& out, RunCounters& counters,
             char onlyFilesKey, bool fileCounts);

    // Reads and searches one opened input to its end. With `detect` the terminator is first decided
    // from the input's start and stored in `term` (where it stays for later inputs).
    SearchOutcome SearchInput(InputWindow& in, LineTerm<Ch>& term, bool detect, const InputNames& names);

    // Characters the last input's search looked at for line ends to decide what is a whole line and
    // what stays in the window (a figure the tests bound by the input's length).
    uint64_t LineEndLooks() const { return m_lastEnd.Looked() + m_keepEnd.Looked() + m_lineEndLooks; }

private:
    // Reads more; before a wait on a pipe or a terminal the output found so far is written out.
    bool More(InputWindow& in);
    // many: the matches are taken many at a time (m_countsMany; a loop of its own, so that the loop
    // that takes them one by one stays as lean as it was).
    template <bool many>
    bool SearchMatches(InputWindow& in, const LineTerm<Ch>& term, const InputNames& names, uint64_t& count);
    bool SearchLineRange(InputWindow& in, const LineTerm<Ch>& term, const InputNames& names, uint64_t first,
                         uint64_t last, uint64_t& count);
    // The search of an input whose every match ends at its end, read back from the file's end
    // (IMatcher::FindFromEnd); false where the file was cut meanwhile and is to be read through.
    bool SearchFromEnd(InputWindow& in, const InputNames& names, uint64_t& count);
    // The input's count line and the counters of a searched input.
    void CloseInput(uint64_t count);
    // A match is about to be written: the run has found something, and the writer knows the names.
    void BeginReport(const InputNames& names);
    // Reports the first k matches of m_many, where each is a line end of its own (an empty template).
    void CountMany(const TextWindow<Ch>& w, size_t k, const InputNames& names, uint64_t& count);
    // Reports one match; false when the input's search ends with it (-of).
    bool Report(const TextWindow<Ch>& w, uint64_t offset, uint64_t length, const InputNames& names,
                uint64_t& count);
    // The end of the line that is open at the window's end, looked up in the file ahead of the
    // window (read again, not kept): the first terminator there, or where the file ends.
    uint64_t LineEndAhead(const InputWindow& in, const TextWindow<Ch>& w, const LineTerm<Ch>& term);

    IMatcher<Ch>& m_matcher;
    const OutputFormat& m_format;
    OutSink& m_out;
    RunCounters& m_counters;
    MatchLineWriter<Ch> m_writer;
    char m_onlyFilesKey;
    bool m_fileCounts;
    bool m_writerReady = false;
    LineTerm<Ch> m_term;
    // The window's last line end and the line end in front of what stays, each looked up only in
    // what has not been looked at before: a line that takes many reads to arrive is not walked
    // again on every read.
    TermBefore<Ch> m_lastEnd, m_keepEnd;
    uint64_t m_lineEndLooks = 0;
    std::vector<Ch> m_ahead; // LineEndAhead's piece of the file
    // Where each match only counts (an empty template) and the matcher gives many at a call: the
    // matches of one call, window positions (offset, length).
    static constexpr size_t kMany = 128;
    bool m_countsMany = false;
    uint64_t m_many[2 * kMany] = {};
    // Whether the matcher has been told if the output shows a match's text: the format is the
    // searcher's for its life, so a run over thousands of small files tells it once (with the first
    // window's room, the least it holds).
    bool m_toldMatcher = false;
};

extern template class Searcher<char>;
extern template class Searcher<wchar_t>;

} // namespace vn
