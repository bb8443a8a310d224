// A line the output shows whole (c) that is too long to hold is held, in a file that can be read
// again, only from where the search needs it: its text is read again from the file for each line of
// output, and a match that waits for the line's end has it looked up ahead. The output must be what
// the whole input held at once gives, wherever the window's cuts fall (inside the line, inside a
// CR LF, right behind a match), for every kind of matcher, while the block stays small.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "input_window.h"
#include "matchers.h"
#include "regex/regex_compile.h"
#include "searcher.h"
#include "vn_test_util.h"
#include "whole_vs_windows.h"

namespace {

using vntest::SameOutput;
using vntest::Streamed;
using vntest::Whole;

// Words, some of them matches (`rare` of them), blanks and, every `lineEvery` words (0: never),
// a newline.
std::string Words(std::mt19937& rng, size_t n, unsigned rare, unsigned lineEvery) {
    static const char* const kPlain[] = {"foo", "ab", "Q", "xx", "a_z", "quux;", "z", "b9", "resumed"};
    static const char* const kMatches[] = {"PM_RESUME", "X_RESUME", "pm_resume", "q;", "foo_RESUME"};
    std::string s;
    while (s.size() < n) {
        s += rng() % rare == 0 ? kMatches[rng() % std::size(kMatches)] : kPlain[rng() % std::size(kPlain)];
        s += lineEvery && rng() % lineEvery == 0 ? '\n' : " ;\t"[rng() % 3];
    }
    return s;
}

} // namespace

TEST(LongLineText, ShownLinesAreReadAgainAndAgreeWithTheWholeInput) {
    std::mt19937 rng(653);
    struct Text {
        const char* name;
        std::string text;
        bool crlf = false;
    };
    const std::string sparse = Words(rng, 20000, 100, 0);
    const std::vector<Text> texts = {
        {"one sparse line", sparse + "\n"},
        {"one sparse line without its end", sparse},
        {"one sparse line, CR LF", vntest::CrLf("x\n" + sparse + "\nab PM_RESUME\n"), true},
        {"dense lines among short ones",
         Words(rng, 3000, 4, 0) + "\n" + Words(rng, 2000, 6, 20) + "\n" + Words(rng, 5000, 3, 0)},
        // A match opened at the line's start that stays open thousands of characters, a match on
        // the line's last character, and one that starts at the terminator.
        {"adversarial", "q" + std::string(6000, 'a') + "; " + Words(rng, 8000, 100, 0) +
                            " X_RESUME\n PM_RESUME" + std::string(3000, ' ') + "\nfoo"},
    };
    const struct {
        char kind; // r regular expression, f plain, i without case
        const char* pattern;
        bool icase = false;
    } matchers[] = {
        {'r', "[A-Z]+_RESUME"},    {'r', "***:\\yfoo\\M"}, {'r', "resume\\w*", true},
        {'r', "q[^;\\n]*;"},       {'r', "\\s+PM_RESUME"}, {'r', "***:(X)_RESUME|\\1Q"},
        {'r', "***:^\\w+|\\w*z$"}, {'f', "PM_RESUME"},     {'i', "x_resume"},
    };
    vntest::TempDir t;
    int held = 0;
    for (const Text& x : texts) {
        t.Write("in", x.text);
        const auto term = x.crlf ? vn::LineTerm<char>::CrLf() : vn::LineTerm<char>::Lf();
        for (const auto& m : matchers) {
            SCOPED_TRACE(std::string(x.name) + ": " + m.kind + " " + m.pattern);
            Zorv::RegexHandle h;
            if (m.kind == 'r') {
                int result = 0;
                h = Zorv::RegexCompileChecked(Zorv::stringEx(m.pattern), m.icase, false, true, true, result);
                ASSERT_TRUE(h);
            }
            auto make = [&] {
                return m.kind == 'r'   ? vn::MakeRegexMatcher<char>(h)
                       : m.kind == 'f' ? vn::MakePlainMatcher<char>(m.pattern)
                                       : vn::MakeNoCaseMatcher<char>(m.pattern);
            };
            // (A back reference holds the line for its own search.)
            const bool searchHolds = std::strchr(m.pattern, '\\') && std::strstr(m.pattern, "\\1");
            for (const char* format : {"l:o:[c]", "O:s:[c]:[k]"})
                for (uint64_t window : {64, 97, 1024}) {
                    auto a = make(), b = make();
                    uint64_t peak = 0;
                    ASSERT_TRUE(SameOutput(Whole<char>(*a, format, x.text, term),
                                           Streamed<char>(*b, format, t / "in", term, window, peak)))
                        << "window " << window << " format " << format;
                    // Held whole up to 16 windows (the block grows to 32); the open match of 6,000
                    // characters may be held.
                    const uint64_t bound = 32 * window + (x.name[0] == 'a' ? 16384 : 0);
                    if (searchHolds)
                        held += peak > bound;
                    else
                        EXPECT_LE(peak, bound) << "window " << window << " format " << format;
                }
        }
    }
    EXPECT_GT(held, 0); // the back reference's line is held: the bound is no empty check
    // Wide characters are read again four bytes to one.
    const std::string& eight = texts[2].text;
    const std::wstring wide(eight.begin(), eight.end());
    t.Write("w", std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(wchar_t)));
    int result = 0;
    const Zorv::RegexHandle h =
        Zorv::RegexCompileChecked(Zorv::wstringEx(L"[A-Z]+_RESUME"), false, false, true, true, result);
    ASSERT_TRUE(h);
    for (uint64_t window : {388, 4096}) {
        auto a = vn::MakeRegexMatcher<wchar_t>(h), b = vn::MakeRegexMatcher<wchar_t>(h);
        uint64_t peak = 0;
        const auto wterm = vn::LineTerm<wchar_t>::CrLf();
        ASSERT_TRUE(SameOutput(Whole<wchar_t>(*a, "l:B:[c]", wide, wterm),
                               Streamed<wchar_t>(*b, "l:B:[c]", t / "w", wterm, window, peak)))
            << "window " << window;
        EXPECT_LE(peak, 32 * window) << "window " << window;
    }
}

// A line range's block that grows long in the window (a long line or many lines) is let go once its
// start's line is settled, and what the format shows of it (the block, the start's line) is read
// again when it is printed; an input too long to hold is read again for every whole-input text (C)
// printed. The outputs are what the whole input held at once gives, for starts on a long line, on an
// empty line in front of one, on a CR of a CR LF text, and blocks that run to the input's end.
TEST(LongLineText, LineRangeBlocksAndTheWholeInputAreReadAgainAndAgreeWithTheWholeInput) {
    std::mt19937 rng(659);
    const std::string longLine = Words(rng, 6000, 100, 0);
    const std::vector<std::string> texts = {
        "first\n" + longLine + "\nshort\n",
        "a\n\n" + longLine + "\nb\n" + Words(rng, 3000, 50, 9),
        Words(rng, 4000, 4, 8) + "\n" + Words(rng, 3000, 6, 0),
        "x\r\n\r" + longLine + "\r\r\n\n\r\nq\r",
        "a\nb\n" + longLine, // the long line without its end
    };
    const struct {
        uint64_t first, last;
    } ranges[] = {{0, 0}, {1, 1}, {1, 2}, {2, ~uint64_t(0)}, {0, ~uint64_t(0)}, {3, 5}, {1000, 1000}};
    // The block with its size, the start's line (with the block behind it: a format that could be
    // written as it is read), the whole input, the block written as it is read.
    const char* const rangeFormats[] = {"l:o:[c]", "O:s:[k]", "x|c|k", "[C]:l", "k"};
    const char* const matchFormats[] = {"O:[C]", "l:[c]:C"};
    vntest::TempDir t;
    for (size_t i = 0; i < texts.size(); ++i)
        for (bool crlf : {false, true}) {
            const std::string text = crlf ? vntest::CrLf(texts[i]) : texts[i];
            t.Write("in", text);
            const auto term = crlf ? vn::LineTerm<char>::CrLf() : vn::LineTerm<char>::Lf();
            for (uint64_t window : {64, 97, 1024}) {
                auto check = [&](auto make, const char* format) {
                    auto a = make(), b = make();
                    uint64_t peak = 0;
                    ASSERT_TRUE(SameOutput(Whole<char>(*a, format, text, term),
                                           Streamed<char>(*b, format, t / "in", term, window, peak)));
                    EXPECT_LE(peak, 32 * window);
                };
                for (const auto& r : ranges)
                    for (const char* format : rangeFormats) {
                        SCOPED_TRACE("text " + std::to_string(i) + (crlf ? " CR LF" : "") + " window " +
                                     std::to_string(window) + " lines " + std::to_string(r.first) + "-" +
                                     std::to_string(r.last) + " format " + format);
                        check([&] { return vn::MakeLineRangeMatcher<char>(r.first, r.last); }, format);
                    }
                for (const char* format : matchFormats) {
                    SCOPED_TRACE("text " + std::to_string(i) + (crlf ? " CR LF" : "") + " window " +
                                 std::to_string(window) + " format " + format);
                    check([] { return vn::MakePlainMatcher<char>("PM_RESUME"); }, format);
                }
            }
        }
    // Wide characters are read again four bytes to one.
    const std::wstring wide(texts[3].begin(), texts[3].end());
    t.Write("w", std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(wchar_t)));
    const auto wterm = vn::LineTerm<wchar_t>::CrLf();
    for (uint64_t window : {388, 4096})
        for (const char* format : {"l:o:[c]", "O:s:[k]", "[C]:l"}) {
            SCOPED_TRACE(std::string("wide, window ") + std::to_string(window) + " format " + format);
            auto a = vn::MakeLineRangeMatcher<wchar_t>(1, 1), b = vn::MakeLineRangeMatcher<wchar_t>(1, 1);
            uint64_t peak = 0;
            ASSERT_TRUE(SameOutput(Whole<wchar_t>(*a, format, wide, wterm),
                                   Streamed<wchar_t>(*b, format, t / "w", wterm, window, peak)));
            EXPECT_LE(peak, 32 * window);
            auto c = vn::MakePlainMatcher<wchar_t>(L"PM_RESUME"),
                 d = vn::MakePlainMatcher<wchar_t>(L"PM_RESUME");
            ASSERT_TRUE(SameOutput(Whole<wchar_t>(*c, "O:[C]", wide, wterm),
                                   Streamed<wchar_t>(*d, "O:[C]", t / "w", wterm, window, peak)));
            EXPECT_LE(peak, 32 * window);
        }
}
