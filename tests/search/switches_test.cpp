// Reading the switches into the run's settings: which search switch wins, the line range, the
// usage conditions, line terminators, -of, the output format and the regular-expression aliases.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/strings.h"
#include "switches.h"

using vn::SearchMode;
using vn::SearchSettings;
using vn::SwitchOutcome;
using Zorv::stringEx;
using ZorvTest::ToStd;

namespace {

// What one command line produced: the returned outcome plus the settings and terminator that
// ReadSwitches filled in, kept together so a test can check all three.
struct Read {
    SwitchOutcome outcome;
    SearchSettings st;
    vn::TerminatorChoice term;
};

// Runs a command line through the real parser. The words are taken by value because argv needs
// writable characters, and "vn" stands in front as the program name, so callers pass only what
// follows it.
Read ReadArgs(std::vector<std::string> words) {
    words.insert(words.begin(), "vn");
    // The pointers are gathered only after the insert above, which may move the strings. The loop
    // must bind by reference, since a pointer into a copy would dangle.
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    // A dash alone introduces a switch, and either a colon or an equals sign starts its value, so
    // "-format=mac" and "-format:UNIX" both work.
    Zorv::CCmdLineArgs args(stringEx("-"), stringEx(":="), 1);
    args.Parse(int(argv.size()), argv.data());
    Read r;
    r.outcome = vn::ReadSwitches(args, r.st, r.term);
    return r;
}

// Each row but the fourth and fifth gives competing searches. For instance, -f wins over an
// earlier -r, and -fic over an earlier -l. A line range has no pattern of its own and reports
// "Dummy". Only the first separator splits, so "-f:a:b=c" keeps "a:b=c".
TEST(Switches, SearchModeFollowsTheFixedOrderNotTheCommandLine) {
    struct Case {
        std::vector<std::string> args;
        SearchMode mode;
        std::string pattern;
    } cases[] = {
        {{"-r:x", "-f:something", "a"}, SearchMode::Plain, "something"},
        {{"-l:3", "-FIC:Word", "a"}, SearchMode::NoCase, "Word"},
        {{"-rnnlic:b", "-ric:a", "a"}, SearchMode::Regex, "a"},
        {{"-l:2-4", "a"}, SearchMode::LineRange, "Dummy"},
        {{"-f:a:b=c", "a"}, SearchMode::Plain, "a:b=c"},
        {{"-f:one", "-f:two", "a"}, SearchMode::Plain, "one"}, // the first occurrence counts
    };
    for (const Case& c : cases) {
        Read r = ReadArgs(c.args);
        EXPECT_EQ(SwitchOutcome::Run, r.outcome);
        EXPECT_EQ(c.mode, r.st.mode);
        EXPECT_EQ(c.pattern, ToStd(r.st.pattern));
    }
}

TEST(Switches, RegexSwitchesSetTheirFlagsAndExpandAliases) {
    struct Case {
        const char* sw;
        bool icase, newline;
    } cases[] = {
        {"-r:", false, true}, {"-ric:", true, true}, {"-rnnl:", false, false}, {"-rnnlic:", true, false}};
    for (const Case& c : cases) {
        Read r = ReadArgs({std::string(c.sw) + "a[:dq:]b[:sq:][:nl:][:rt:][:tb:][:bs:][:DQ:][:dq:]", "x"});
        EXPECT_EQ(SearchMode::Regex, r.st.mode);
        EXPECT_EQ(c.icase, r.st.regexIgnoreCase) << c.sw;
        EXPECT_EQ(c.newline, r.st.regexNewlineSensitive) << c.sw;
        // Aliases are case-sensitive, so [:DQ:] stays as typed, while both [:dq:] are replaced.
        EXPECT_EQ("a\"b'\n\r\t\b[:DQ:]\"", ToStd(r.st.pattern));
    }
    // Only whole aliases are replaced.
    EXPECT_EQ("[:tb\"[:nl]", ToStd(vn::ExpandRegexAliases(stringEx("[:tb[:dq:][:nl]"))));
}

TEST(Switches, LineRangeNumbers) {
    // Line numbers are typed from 1 and stored from 0, so "15-20" becomes 14 to 19. A missing or
    // zero number ends up as this largest value, just as 0 - 1 wraps in unsigned arithmetic.
    const uint64_t all = ~uint64_t(0);
    struct Case {
        const char* value;
        uint64_t first, last;
    } cases[] = {
        {"15-20", 14, 19}, {"15", 14, all}, {"15-", 14, all}, {"0-5", all, 4},   {"-5", all, 4},
        {" 3- +7", 2, 6},  {"3-7-9", 2, 6}, {"2x-4y", 1, 3},  {"abc", all, all},
    };
    // Parsing is lenient: blanks and a plus sign before a number are accepted, and text after its
    // digits is dropped, so "2x-4y" reads as 2-4 and "3-7-9" as 3-7.
    for (const Case& c : cases) {
        Read r = ReadArgs({std::string("-l:") + c.value, "a"});
        EXPECT_EQ(c.first, r.st.firstLine) << c.value;
        EXPECT_EQ(c.last, r.st.lastLine) << c.value;
    }
}

// A help switch wins even beside a valid pattern, and an empty search value counts as none.
TEST(Switches, UsageWhenAskedOrWithoutAPattern) {
    const std::vector<std::vector<std::string>> usage = {
        {}, {"a.txt"}, {"-f:"}, {"-f="}, {"-h", "-f:x"}, {"-H"}, {"-?", "-f:x"}, {"-l:"}, {"-s", "x"}};
    for (const auto& args : usage)
        EXPECT_EQ(SwitchOutcome::Usage, ReadArgs(args).outcome);
    // A pattern without a file is enough to run.
    EXPECT_EQ(SwitchOutcome::Run, ReadArgs({"-f:x"}).outcome);
}

// Without a file word, or with -stdin, standard input is read and the terminator is LF. A fixed
// -format still turns detection off there, as the "-format:dos" row shows.
TEST(Switches, FormatAndStandardInputChooseTerminators) {
    struct Case {
        std::vector<std::string> args;
        std::string term;
        bool autoLineEnds;
        bool standardInput;
    } cases[] = {
        {{"-f:x", "a"}, "\r\n", true, false},
        {{"-f:x", "a", "-format:UNIX"}, "\n", false, false},
        {{"-f:x", "a", "-format=mac"}, "\r", false, false},
        {{"-f:x", "a", "-format:Dos"}, "\r\n", false, false},
        {{"-f:x", "a", "-format:auto"}, "\r\n", true, false},
        {{"-f:x", "-format:dos"}, "\n", false, true}, // standard input overrides the value
        {{"-f:x", "a", "-stdin"}, "\n", true, true},
        {{"-f:x", "/s"}, "\r\n", true, false}, // "/s" is a file pattern
    };
    for (const Case& c : cases) {
        Read r = ReadArgs(c.args);
        EXPECT_EQ(c.term, std::string(r.term.text));
        EXPECT_EQ(c.autoLineEnds, r.st.autoLineEnds);
        EXPECT_EQ(c.standardInput, r.st.standardInput);
    }
}

// The default format depends on the search and on whether a file is named: "f:l:c" or "c" for a
// pattern, "k" for a line range either way. An explicit empty -o: stays empty.
TEST(Switches, OutputFormatAndOnlyFiles) {
    struct Case {
        std::vector<std::string> args;
        std::string format;
        // Zero means -of was not given. Otherwise it is the first non-blank character of the value
        // with its case kept, or 'f' when there is none.
        char onlyFiles;
    } cases[] = {
        {{"-f:x", "a"}, "f:l:c", 0},
        {{"-f:x"}, "c", 0},
        {{"-l:1", "a"}, "k", 0},
        {{"-l:1"}, "k", 0},
        {{"-f:x", "a", "-o:"}, "", 0},
        {{"-l:1", "a", "-O:[F]"}, "[F]", 0},
        {{"-f:x", "a", "-of"}, "f:l:c", 'f'},
        {{"-f:x", "a", "-of:  F "}, "f:l:c", 'F'},
        {{"-f:x", "a", "-of: \t"}, "f:l:c", 'f'},
        {{"-f:x", "a", "-of:xyz"}, "f:l:c", 'x'},
    };
    for (const Case& c : cases) {
        Read r = ReadArgs(c.args);
        EXPECT_EQ(SwitchOutcome::Run, r.outcome);
        EXPECT_EQ(c.format, ToStd(r.st.outputFormat));
        EXPECT_EQ(c.onlyFiles, r.st.onlyFilesKey);
    }
}

// Switch names match in either case, and the unknown -bogus leaves the other flags intact.
TEST(Switches, FlagsAndWidePattern) {
    Read r = ReadArgs({"-f:ab", "a", "-S", "-fmc", "-TMC", "-errstop", "-unicode", "-bogus"});
    EXPECT_TRUE(r.st.recursive);
    EXPECT_TRUE(r.st.fileCounts);
    EXPECT_TRUE(r.st.totalCount);
    EXPECT_TRUE(r.st.stopOnReadErrors);
    EXPECT_TRUE(r.st.wide);
    // Building the string from pointer and length makes the comparison cover the stored length
    // too.
    EXPECT_EQ(std::wstring(L"ab"), std::wstring(r.st.widePattern.CStr(), r.st.widePattern.Length()));
    // The same search without the switches shows that these flags start out false.
    Read plain = ReadArgs({"-f:ab", "a"});
    EXPECT_FALSE(plain.st.recursive || plain.st.fileCounts || plain.st.totalCount || plain.st.wide ||
                 plain.st.stopOnReadErrors);
}

} // namespace
