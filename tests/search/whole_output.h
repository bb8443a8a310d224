// The output a search must print, written from the whole input held at once: every match asked for
// in turn from the end of the last (one further after an empty one), each line built by the
// whole-text form of the result-line writer. A searcher reading the input window by window, from a
// file or a pipe, must print the same. The tests here and the fuzz targets that run the searcher
// (fuzz/vn_fuzz.h, built apart with another compiler) both take it from this header, so it holds
// nothing of a test framework and writes into the sink it is given.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "line_end.h"
#include "matchers.h"
#include "out_sink.h"
#include "output_line.h"

namespace vntest {

// With `detect` the terminator is read from the text's start, as the searcher decides it.
template <class Ch>
void WriteWholeOutput(vn::IMatcher<Ch>& m, const vn::OutputFormat& fmt, vn::OutSink& out,
                      const std::basic_string<Ch>& text, vn::LineTerm<Ch> term, bool detect,
                      std::string_view name, std::string_view relativeName) {
    vn::MatchLineWriter<Ch> w(fmt, out);
    if (detect) term = vn::DetectTerminator(text.data(), text.size());
    w.BeginInput(text.data(), text.size(), term, name, relativeName);
    uint64_t from = 0, off = 0, len = 0;
    while (from < text.size() && m.Next(text.data(), text.size(), from, term, off, len)) {
        w.FormatMatchLine(off, len);
        from = off + len + (len == 0);
        if (m.SingleMatch()) break;
    }
}

} // namespace vntest
