// A pattern whose every match ends at the input's end is searched, in a file that can be read
// again, by reading the file back from its end as far as a match reaches, where the output shows
// nothing in front of the match (no line, no whole input). The output must be what the whole input
// held at once gives, for matches as long as the text too, while the file is not read through where
// a match reaches back a few characters and the block never grows. Formats that show the line or
// the whole input read the file through and print the same. A file cut or rewritten after it was
// opened prints what it holds when it is read, as any file does.
#include <fcntl.h>
#include <unistd.h>

#include <random>
#include <string>

#include <gtest/gtest.h>

#include "input_window.h"
#include "matchers.h"
#include "regex/regex_compile.h"
#include "searcher.h"
#include "support/strings.h"
#include "vn_test_util.h"
#include "whole_vs_windows.h"

namespace {

using ZorvTest::RandomOf;

using vntest::SameOutput;
using vntest::Streamed;
using vntest::TempDir;
using vntest::Whole;

// Lines of C-like text, now and then a long one.
std::string Program(std::mt19937& rng, size_t n) {
    return vntest::ProgramLines(rng, n, 200, "a;b ");
}

vn::LineTerm<char> Lf() {
    return vn::LineTerm<char>::Lf();
}

struct Shape {
    const char* re;
    bool icase;
    bool readBack;   // read back from the end (those that can match the empty string too)
    bool reachesFar; // a match may reach back over most of some text below
};

constexpr Shape kShapes[] = {
    {"***:[^;]$", false, true, false},    {"***:[^a-z]{1,4}$", false, true, false},
    {"***:\\S+\\s*$", false, true, true}, {"***:.$", false, true, false},
    {"***:.+$", false, true, true},       {"***:(a|b)+;?\\s*$", false, true, true},
    {"***:zzqq$", false, true, false},    {"***:[a-z]{2}$", true, true, false},
    {"***:^.*$", false, true, true},      {"***:x*$", false, true, true},
    {"***:.*?$", false, true, true},      {"***:[^;]*$", false, true, true},
    {"***:(a|)$", false, true, false},
};

// Texts of about 1 MiB: program-like with and without a final newline or ';', CR LF lines,
// adversarial, and one character repeated (a match as long as the text).
std::vector<std::pair<std::string, std::string>> Texts() {
    std::mt19937 rng(7906);
    const std::string program = Program(rng, 1 << 20);
    return {
        {"program", program},
        {"program + ';'", program + ";"},
        {"program, no newline", program.substr(0, program.size() - 1) + "ab"},
        {"crlf", vntest::CrLf(program)},
        {"adversarial", RandomOf(rng, "ab;\n x", 1 << 20)},
        {"one character", std::string(1 << 20, 'x')},
        {"blanks behind", std::string(1 << 20, 'b') + "  \n \n"},
    };
}

std::unique_ptr<vn::IMatcher<char>> Matcher(const Shape& s) {
    return vn::MakeRegexMatcher<char>(
        vn::CompileRegexPattern(Zorv::stringEx(s.re), Zorv::stringEx(s.re), s.icase, false));
}

TEST(EndReadBack, AFileIsReadBackFromItsEndAndGivesTheWholeInputsOutput) {
    TempDir t;
    const std::string path = t / "in";
    // Formats that show nothing in front of the match, and formats that do (line, line offset,
    // line number, whole input).
    const char* const kBack[] = {"O:s", "B:S:[k]", "", "X|F|t", "s|k"};
    const char* const kThrough[] = {"l", "[c]", "o:O", "x|b", "f:l:c", "O:[C]"};
    for (const auto& [name, text] : Texts()) {
        vntest::WriteFile(path, text);
        const vn::LineTerm<char> term = name == "crlf" ? vn::LineTerm<char>::CrLf() : Lf();
        for (const Shape& s : kShapes) {
            for (const uint64_t window : {uint64_t(4096), uint64_t(65536)}) {
                for (const bool back : {true, false}) {
                    for (const char* format :
                         back ? std::vector<const char*>(std::begin(kBack), std::end(kBack))
                              : std::vector<const char*>(std::begin(kThrough), std::end(kThrough))) {
                        if (!back && window == 4096 && std::string(format) == "O:[C]")
                            continue; // slow, same path
                        auto whole = Matcher(s), streamed = Matcher(s);
                        uint64_t peak = 0, read = 0;
                        const std::string want = Whole<char>(*whole, format, text, term);
                        const std::string got =
                            Streamed<char>(*streamed, format, path, term, window, peak, &read);
                        ASSERT_TRUE(SameOutput(want, got))
                            << s.re << " on " << name << ", window " << window << ", format " << format;
                        ASSERT_EQ(s.readBack, streamed->EndsAtInputEnd()) << s.re;
                        // The block never grows: nothing of the match is held.
                        if (back && s.readBack) {
                            EXPECT_EQ(window, peak) << s.re << " on " << name << ", format " << format;
                        }
                        if (!back || !s.readBack) {
                            // Text in front of the match is needed: the file is read through.
                            EXPECT_GE(read, text.size()) << s.re << " on " << name << ", format " << format;
                        } else if (!s.reachesFar && std::string(format).find('k') == std::string::npos) {
                            // A few characters at the end settle the match: the window's first fill and
                            // a piece at the end.
                            EXPECT_LE(read, window + 16384)
                                << s.re << " on " << name << ", format " << format;
                        }
                    }
                }
            }
        }
    }
}

// The file is cut, or its end rewritten, after it was opened and before it is searched: the search
// gives what the whole search of the file as it then is gives (a cut file is read up to the cut).
TEST(EndReadBack, AFileCutOrRewrittenAfterItWasOpenedGivesWhatItHolds) {
    TempDir t;
    const std::string path = t / "in";
    std::mt19937 rng(7907);
    const std::string text = Program(rng, 1 << 20);
    for (const Shape& s : {kShapes[0], kShapes[2], kShapes[4]}) {
        for (const uint64_t cut : {uint64_t(600000), uint64_t(70000), uint64_t(text.size())}) {
            for (const char* format : {"O:s", "B:S:[k]"}) {
                vntest::WriteFile(path, text);
                std::string now = text.substr(0, cut);
                vn::InputWindow in(65536);
                ASSERT_EQ(vn::ReadStatus::Ok, in.OpenFile(path, false));
                if (cut < text.size()) {
                    ASSERT_EQ(0, ::truncate(path.c_str(), off_t(cut)));
                } else {
                    // Same size, another end: "x;" in place of the last two characters.
                    const int fd = ::open(path.c_str(), O_WRONLY);
                    ASSERT_GE(fd, 0);
                    ASSERT_EQ(2, ::pwrite(fd, "x;", 2, off_t(cut - 2)));
                    ::close(fd);
                    now.replace(cut - 2, 2, "x;");
                }
                auto whole = Matcher(s), streamed = Matcher(s);
                vntest::SinkCapture cap(128);
                const vn::OutputFormat fmt(format);
                vn::RunCounters counters;
                vn::Searcher<char> searcher(*streamed, fmt, cap.Sink(), counters, 0, false);
                const std::string name = vntest::kWindowsName;
                vn::LineTerm<char> term = Lf();
                EXPECT_EQ(vn::SearchOutcome::Searched,
                          searcher.SearchInput(in, term, false,
                                               vn::InputNames{&name, [] { return std::string("in.txt"); }}));
                EXPECT_TRUE(SameOutput(Whole<char>(*whole, format, now, Lf()), cap.Text()))
                    << s.re << ", cut at " << cut << ", format " << format;
            }
        }
    }
}

} // namespace
