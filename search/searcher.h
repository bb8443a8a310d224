// The searcher: runs one matcher over one input from offset 0 to its end and reports every match,
// as a result line or, with -of, as the input's name; it keeps the per-input and run counters.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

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

template <class Ch> class Searcher {
public:
    // onlyFilesKey: 0 for result lines; else -of's key ('f' names relative to the base directory).
    Searcher(IMatcher<Ch>& matcher, const OutputFormat& format, OutSink& out, RunCounters& counters,
             char onlyFilesKey, bool fileCounts);

    // Searches one non-empty input and closes it (its count line, the run counters).
    void SearchInput(const Ch* text, uint64_t len, const LineTerm<Ch>& term, const InputNames& names);

private:
    IMatcher<Ch>& matcher_;
    const OutputFormat& format_;
    OutSink& out_;
    RunCounters& counters_;
    MatchLineWriter<Ch> writer_;
    char onlyFilesKey_;
    bool fileCounts_;
};

extern template class Searcher<char>;
extern template class Searcher<wchar_t>;

} // namespace vn
