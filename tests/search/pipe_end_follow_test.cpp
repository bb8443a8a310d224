// A pattern whose every match ends at the input's end, searched in standard input from a pipe
// (which cannot be read again) with an output that shows no text of the match nor in front of it
// (a count, offsets, sizes): a match that reaches back further than the searcher holds of a long
// line is followed forwards to the input's end rather than held, and the output is what the whole
// input held at once gives, whatever pieces the pipe delivers. The block stays within a few windows
// however long the match. Formats that show text (the block, the line, the whole input) hold what
// they show and print the same.
#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "input_window.h"
#include "matchers.h"
#include "piped_stdin.h"
#include "regex/regex_compile.h"
#include "searcher.h"
#include "support/strings.h"
#include "vn_test_util.h"
#include "whole_vs_windows.h"

namespace {

using ZorvTest::RandomOf;

using vntest::PipedStdin;
using vntest::SameOutput;
using vntest::Whole;

// Lines of C-like text, now and then a long one without ';'.
std::string Program(std::mt19937& rng, size_t n) {
    return vntest::ProgramLines(rng, n, 100, "ab x");
}

struct Shape {
    const char* re;
    bool follows; // every match ends at the input's end and the scanner can follow one
};

// Matches as long as the text, matches that reach back a little or over a long stretch, empty
// matches at the very end; and neighbours whose matches end elsewhere too.
constexpr Shape kShapes[] = {
    {"***:.+$", true},       {"***:.*$", true},      {"***:[^;]*$", true},        {"***:(a|)$", true},
    {"***:\\S+\\s*$", true}, {"***:[^;]$", true},    {"***:(a|b)+;?\\s*$", true}, {"***:[^#]+$", true},
    {"***:.*?$", true},      {"***:(?n).+$", false}, {"***:x+$|q", false},        {"***:[^;]+", false},
};

// Dense, steady, sparse and adversarial texts of about 200 KB: program-like with and without a final
// newline or ';', one character repeated, a long stretch then blanks, CR LF lines.
std::vector<std::pair<std::string, std::string>> Texts() {
    std::mt19937 rng(8101);
    const std::string program = Program(rng, 200000);
    return {
        {"program", program},
        {"program + ';'", program + ";"},
        {"program, no newline", program.substr(0, program.size() - 1) + "ab"},
        {"adversarial", RandomOf(rng, "ab;\n x#", 200000)},
        {"steady", RandomOf(rng, "abcdefgh;", 200000)},
        {"one character", std::string(200000, 'a')},
        {"sparse", std::string(150000, 'b') + ";" + std::string(50000, ' ') + "x"},
        {"blanks behind", std::string(200000, 'b') + "  \n \n"},
        {"crlf", vntest::CrLf(program)},
    };
}

std::unique_ptr<vn::IMatcher<char>> Matcher(const char* re) {
    return vn::MakeRegexMatcher<char>(
        vn::CompileRegexPattern(Zorv::stringEx(re), Zorv::stringEx(re), false, false));
}

// The searcher over standard input through a window of `window` bytes, delivered by a pipe `piece`
// bytes at a time, or (piece 0) read from a file as standard input is, a window at a time and never
// again; `peak` receives the largest the window's block grew.
std::string FromPipe(vn::IMatcher<char>& m, const std::string& format, const std::string& text,
                     vn::LineTerm<char> term, uint64_t window, size_t piece, uint64_t& peak) {
    vntest::SinkCapture cap(128);
    const vn::OutputFormat fmt(format);
    vn::RunCounters counters;
    vn::Searcher<char> s(m, fmt, cap.Sink(), counters, 0, false);
    vn::InputWindow in(window);
    std::unique_ptr<PipedStdin> feed;
    vntest::TempDir dir;
    int saved = -1;
    if (piece != 0) {
        feed = std::make_unique<PipedStdin>(text, piece);
    } else {
        vntest::WriteFile(dir / "in", text);
        const int fd = ::open((dir / "in").c_str(), O_RDONLY);
        EXPECT_GE(fd, 0);
        saved = ::dup(0);
        ::dup2(fd, 0);
        ::close(fd);
    }
    in.OpenStandardInput(false);
    EXPECT_FALSE(in.CanReadAgain());
    const std::string name = vntest::kWindowsName;
    EXPECT_EQ(vn::SearchOutcome::Searched,
              s.SearchInput(in, term, false, vn::InputNames{&name, [] { return std::string("in.txt"); }}));
    peak = in.PeakBytes();
    in.Close();
    if (saved >= 0) {
        ::dup2(saved, 0);
        ::close(saved);
    }
    return cap.Text();
}

TEST(PipeEndFollow, AMatchReachingFarIsFollowedNotHeldAndGivesTheWholeInputsOutput) {
    // Formats that show no text of the match (followed), and formats that do (held).
    const char* const kFollowed[] = {"O:s", "", "X|F|B:S|t"};
    const char* const kHeld[] = {"s|k", "l:[c]", "O:[C]"};
    constexpr uint64_t kWindow = 4096;
    // Small pieces through the pipe: a window a quarter as large is followed after a quarter of the
    // text (16 of its windows), so a fifth of the text serves, in one of the formats followed, a
    // shape's format in turn.
    constexpr uint64_t kSmallWindow = 1024;
    constexpr size_t kSmallPiece = 97, kSmallText = 40000;
    int followed = 0, smallFollowed = 0;
    for (const auto& [name, text] : Texts()) {
        const vn::LineTerm<char> term =
            name == "crlf" ? vn::LineTerm<char>::CrLf() : vn::LineTerm<char>::Lf();
        const std::string small = text.substr(0, kSmallText);
        for (size_t i = 0; i < std::size(kShapes); ++i) {
            const Shape& s = kShapes[i];
            for (const bool follow : {true, false}) {
                for (size_t f = 0; f < 3; ++f) {
                    const char* const format = follow ? kFollowed[f] : kHeld[f];
                    // (The whole input once per match of a neighbour would print it thousands of times,
                    // and so would the line on the steady text, one line of 200 KB with a match every
                    // few bytes: gigabytes of output that prove nothing more.)
                    if (!s.follows && (std::string(format) == "O:[C]" ||
                                       (std::string(format) == "l:[c]" && name == "steady")))
                        continue;
                    auto whole = Matcher(s.re);
                    const std::string want = Whole<char>(*whole, format, text, term);
                    for (const size_t piece : {size_t(0), kSmallPiece, size_t(1) << 20}) {
                        // Every case a window at a time; through a pipe in small and large pieces, the
                        // shapes that follow over two texts (one byte at a time: below).
                        if (piece != 0 &&
                            (!follow || !s.follows || (name != "program" && name != "one character")))
                            continue;
                        if (piece == kSmallPiece && f != i % 3) continue;
                        const bool cut = piece == kSmallPiece;
                        const uint64_t window = cut ? kSmallWindow : kWindow;
                        auto piped = Matcher(s.re);
                        uint64_t peak = 0;
                        const std::string got =
                            FromPipe(*piped, format, cut ? small : text, term, window, piece, peak);
                        auto again = Matcher(s.re);
                        ASSERT_TRUE(SameOutput(cut ? Whole<char>(*again, format, small, term) : want, got))
                            << s.re << " on " << name << ", format '" << format << "', pieces of " << piece;
                        if (follow && s.follows) {
                            // The searcher holds up to 16 windows of a long line before the match is
                            // followed; the block that held them is all it grew to.
                            EXPECT_LE(peak, 32 * window) << s.re << " on " << name << ", format '" << format
                                                         << "', pieces of " << piece;
                            if (peak >= 16 * window) ++(cut ? smallFollowed : followed);
                        }
                    }
                }
            }
        }
    }
    // The texts give matches reaching far back for most of the shapes that follow, in small pieces
    // too.
    EXPECT_GT(followed, 50);
    EXPECT_GE(smallFollowed, 12);
}

// Pieces of one byte, and inputs one after another through the same matcher: a match followed in
// one input leaves nothing behind for the next, which may be held or followed in turn.
TEST(PipeEndFollow, OneByteAtATimeAndInputAfterInput) {
    constexpr uint64_t kWindow = 1024;
    const std::string texts[] = {std::string(40000, 'a') + ";b", std::string(30000, 'c'), "x;y\n",
                                 std::string(50000, 'q') + "\n;"};
    for (const char* re : {"***:.+$", "***:[^;]*$", "***:\\S+\\s*$"}) {
        auto piped = Matcher(re);
        for (const std::string& text : texts) {
            for (const char* format : {"O:s", ""}) {
                auto whole = Matcher(re);
                uint64_t peak = 0;
                const std::string got =
                    FromPipe(*piped, format, text, vn::LineTerm<char>::Lf(), kWindow, 1, peak);
                EXPECT_TRUE(SameOutput(Whole<char>(*whole, format, text, vn::LineTerm<char>::Lf()), got))
                    << re << " on " << text.size() << " bytes, format '" << format << "'";
                EXPECT_LE(peak, 32 * kWindow) << re << " on " << text.size() << " bytes";
            }
        }
    }
}

} // namespace
