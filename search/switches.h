// The command-line interface of vn: the switches, which search switch wins when several are given,
// the settings handed to the run, and when the usage text is printed instead of a run.
#pragma once

#include <cstdint>

#include "process/cmdline_args.h"
#include "string/stringEx.h"

namespace vn {

enum class SearchMode { Plain, NoCase, Regex, LineRange };

struct SearchSettings {
    SearchMode mode = SearchMode::Plain;
    Zorv::stringEx pattern;      // the search switch's value ("Dummy" for the line range)
    Zorv::stringEx givenPattern; // the search switch's value as given (before alias expansion)
    Zorv::wstringEx widePattern; // the pattern widened, under -unicode only
    bool regexIgnoreCase = false;
    bool regexNewlineSensitive = false;
    uint64_t firstLine = 0; // line range: nnn - 1 and mmm - 1 (all ones: to the end / no line)
    uint64_t lastLine = 0;
    bool wide = false;
    bool recursive = false;
    bool fileCounts = false;
    bool totalCount = false;
    bool autoLineEnds = true;
    char onlyFilesKey = 0; // 0 when -of is absent
    Zorv::stringEx outputFormat;
    bool standardInput = false;
    bool stopOnReadErrors = false;
};

enum class SwitchOutcome {
    Run,     // settings are complete: search
    Usage,   // print the usage text and end with 0
    Refused, // -of with standard input: the message is written, end with -1
};

// The fixed line terminators that the switches chose ("\r\n" when they chose none): -format sets
// them, standard input sets "\n".
struct TerminatorChoice {
    char text[3] = "\r\n";
};

// Reads the switches of an argument list built with prefix "-", suffixes ":=" and start index 1.
// `terminator` receives the fixed terminator; the refusal message is written to standard error.
SwitchOutcome ReadSwitches(const Zorv::CCmdLineArgs& args, SearchSettings& settings,
                           TerminatorChoice& terminator);

// Replaces "[:dq:]", "[:sq:]", "[:nl:]", "[:rt:]", "[:tb:]" and "[:bs:]" (in this order, case-
// sensitively, every occurrence) by '"', '\'', LF, CR, TAB and backspace.
Zorv::stringEx ExpandRegexAliases(const Zorv::stringEx& pattern);

} // namespace vn
