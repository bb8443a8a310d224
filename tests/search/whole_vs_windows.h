// Helpers of the tests that compare the searcher reading a file window by window with a matcher
// run over the whole text held at once: the two outputs must be the same wherever the windows' cuts
// fall.
#pragma once

#include <cstdint>
#include <iterator>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "input_window.h"
#include "matchers.h"
#include "output_line.h"
#include "searcher.h"
#include "vn_test_util.h"
#include "whole_output.h"

namespace vntest {

inline const std::string kWindowsName = "/d/in.txt";

// The output of `m` over the whole text held at once, in `format`; with `detect` the terminator is
// read from the text's start.
template <class Ch>
std::string Whole(vn::IMatcher<Ch>& m, const std::string& format, const std::basic_string<Ch>& text,
                  vn::LineTerm<Ch> term, bool detect = false) {
    SinkCapture cap(128);
    const vn::OutputFormat fmt(format);
    WriteWholeOutput(m, fmt, cap.Sink(), text, term, detect, kWindowsName, "in.txt");
    return cap.Text();
}

// The output of the searcher over the file through a window of `window` bytes; `peak` receives the
// largest the window's block grew, `bytesRead` (where given) the bytes read from the file.
template <class Ch>
std::string Streamed(vn::IMatcher<Ch>& m, const std::string& format, const std::string& path,
                     vn::LineTerm<Ch> term, uint64_t window, uint64_t& peak, uint64_t* bytesRead = nullptr) {
    SinkCapture cap(128);
    const vn::OutputFormat fmt(format);
    vn::RunCounters counters;
    vn::Searcher<Ch> s(m, fmt, cap.Sink(), counters, 0, false);
    vn::InputWindow in(window);
    EXPECT_EQ(vn::ReadStatus::Ok, in.OpenFile(path, sizeof(Ch) != 1));
    const std::string name = kWindowsName;
    s.SearchInput(in, term, false, vn::InputNames{&name, [] { return std::string("in.txt"); }});
    peak = in.PeakBytes();
    if (bytesRead) *bytesRead = in.BytesRead();
    return cap.Text();
}

// Equal outputs, or the first line where they part (the whole outputs run to megabytes).
inline testing::AssertionResult SameOutput(const std::string& whole, const std::string& streamed) {
    if (whole == streamed) return testing::AssertionSuccess();
    size_t i = 0;
    while (i < whole.size() && i < streamed.size() && whole[i] == streamed[i])
        ++i;
    const size_t line = i == 0 ? 0 : whole.rfind('\n', i - 1) + 1;
    return testing::AssertionFailure()
           << "from byte " << line << " the whole input gives \"" << whole.substr(line, 60)
           << "\", the windows \"" << streamed.substr(line, 60) << "\"";
}

// Lines of C-like text (some end in ';', some not, blank ones), and about one in `longEvery` followed
// by a long run (3,000-33,000 bytes) of the bytes of `longBytes`: the end-anchored searches' texts.
inline std::string ProgramLines(std::mt19937& rng, size_t n, unsigned longEvery, const char (&longBytes)[5]) {
    static const char* const kLines[] = {"int x = 0;",        "#define ZQ 1",  "",
                                         "  return f(a, b);", "} S;",          "/* A B */",
                                         "\tq = 7 + y;",      "static int g()"};
    std::string s;
    while (s.size() < n) {
        s += kLines[rng() % std::size(kLines)];
        if (rng() % longEvery == 0) s += std::string(3000 + rng() % 30000, longBytes[rng() % 4]);
        s += '\n';
    }
    return s;
}

} // namespace vntest
