// The search loop of one input.
#include "searcher.h"

namespace vn {

template <class Ch>
Searcher<Ch>::Searcher(IMatcher<Ch>& matcher, const OutputFormat& format, OutSink& out, RunCounters& counters,
                       char onlyFilesKey, bool fileCounts)
    : matcher_(matcher), format_(format), out_(out), counters_(counters), writer_(format, out),
      onlyFilesKey_(onlyFilesKey), fileCounts_(fileCounts) {}

template <class Ch>
void Searcher<Ch>::SearchInput(const Ch* text, uint64_t len, const LineTerm<Ch>& term,
                               const InputNames& names) {
    uint64_t count = 0;
    bool writerReady = false;
    uint64_t from = 0;
    uint64_t offset = 0, length = 0;
    while (from < len && matcher_.Next(text, len, from, term, offset, length)) {
        if (onlyFilesKey_) {
            const std::string shown = onlyFilesKey_ == 'f' ? names.relativeName() : *names.name;
            out_.Write(shown);
            out_.Put('\n');
            counters_.found = true;
            break;
        }
        if (!writerReady) {
            // Names are settled once per input, and only for an input that has a match.
            writer_.BeginInput(text, len, term, *names.name,
                               format_.NeedsRelativeName() ? names.relativeName() : *names.name);
            writerReady = true;
        }
        writer_.FormatMatchLine(offset, length);
        counters_.found = true;
        if (offset < len) {
            ++count;
            ++counters_.total;
        }
        const uint64_t next = offset + length + (length == 0 ? 1 : 0);
        if (next >= len || matcher_.SingleMatch()) break;
        from = next;
    }
    if (count != 0) {
        if (fileCounts_) {
            out_.Write("## ");
            out_.AppendUInt(count);
            out_.Write(" matchs in file.\n\n");
        }
        ++counters_.inputsWithMatches;
    }
    ++counters_.inputsSearched;
}

template class Searcher<char>;
template class Searcher<wchar_t>;

} // namespace vn
