// The searcher reads its input through a small sliding window: every match, line number, offset,
// line and block must come out exactly as from the whole input held at once, wherever the window's
// cuts fall (inside a match, a CR LF, a long line, a wide character), and for every search kind.
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "input_window.h"
#include "line_end.h"
#include "regex/regex_compile.h"
#include "searcher.h"
#include "string/split.h"
#include "vn_test_util.h"
#include "whole_vs_windows.h"

namespace {

// Standard output captured in a temporary file.
class Capture : public vntest::SinkCapture {
public:
    Capture() : SinkCapture(128) {}
};

const std::string kName = vntest::kWindowsName;

// The reference: the whole text held at once.
using vntest::Whole;

template <class Ch>
std::string Streamed(vn::IMatcher<Ch>& m, const std::string& format, const std::string& path,
                     vn::LineTerm<Ch> term, bool detect, uint64_t window) {
    Capture cap;
    const vn::OutputFormat fmt(format);
    vn::RunCounters counters;
    vn::Searcher<Ch> s(m, fmt, cap.Sink(), counters, 0, false);
    vn::InputWindow in(window);
    EXPECT_EQ(vn::ReadStatus::Ok, in.OpenFile(path, sizeof(Ch) != 1));
    const std::string name = kName;
    s.SearchInput(in, term, detect, vn::InputNames{&name, [] { return std::string("in.txt"); }});
    return cap.Text();
}

std::string RandomText(std::mt19937& rng, size_t n, const std::string& alphabet) {
    std::string s(n, ' ');
    for (char& c : s)
        c = alphabet[rng() % alphabet.size()];
    return s;
}

// Lines of random letters ending in `eol` (a mix of all three when empty).
std::string RandomLines(std::mt19937& rng, size_t n, const std::string& letters, const std::string& eol) {
    static const char* const kEnds[] = {"\n", "\r\n", "\r"};
    std::string s;
    while (s.size() < n) {
        s += RandomText(rng, rng() % 12, letters);
        s += eol.empty() ? kEnds[rng() % 3] : eol;
    }
    return s;
}

const char* const kFormats[] = {"l:o:O:x:X:b:B:s:S:[k]", "c", "l|c|k", "f", "C"};
// Line ends of the texts (a mix of all three for ""), and the terminators searched with.
const std::string kTextEnds[] = {"\n", "\r\n", "\r", ""};
const vn::LineTerm<char> kTerminators[] = {vn::LineTerm<char>::Lf(), vn::LineTerm<char>::CrLf(),
                                           vn::LineTerm<char>::Cr()};

TEST(Streaming, EightBitMatchesAgreeWithTheWholeInput) {
    std::mt19937 rng(5);
    vntest::TempDir t;
    for (int round = 0; round < 300; ++round) {
        const std::string alpha = round % 2 ? "ab" : "aAbB ";
        // Some texts hold one line longer than the window; every 25th is long enough for the
        // line-end detection to read past the first window.
        const bool detect = round % 25 == 0;
        std::string text =
            RandomLines(rng, detect ? 70000 : 50 + rng() % 900, alpha, kTextEnds[(round / 2) % 4]);
        if (round % 5 == 0) text.insert(rng() % text.size(), std::string(300 + rng() % 200, 'a'));
        std::string pattern = RandomText(rng, 1 + rng() % 4, alpha + "\r\n");
        if (round % 7 == 0) pattern = std::string(70, 'a'); // longer than the smallest window's tail
        t.Write("in", text);
        const bool nocase = round % 3 == 1, range = round % 11 == 10;
        const uint64_t first = rng() % 6, last = first + rng() % 5;
        auto make = [&]() {
            if (range) return vn::MakeLineRangeMatcher<char>(first, round % 2 ? ~uint64_t(0) : last);
            return nocase ? vn::MakeNoCaseMatcher<char>(pattern) : vn::MakePlainMatcher<char>(pattern);
        };
        const vn::LineTerm<char> term = kTerminators[rng() % 3];
        const char* format = kFormats[round % 5];
        for (uint64_t window : {64, 97, 4096}) {
            auto a = make(), b = make();
            const std::string want = Whole<char>(*a, format, text, term, detect);
            ASSERT_EQ(want, Streamed<char>(*b, format, t / "in", term, detect, window))
                << "round " << round << " window " << window << " format " << format;
        }
    }
}

// A line range's block that a format prints with k alone is written out piece by piece as the
// window passes over it; every other format holds it. Both give what the whole input gives, for
// blocks of many windows, lines longer than a window and every terminator.
TEST(Streaming, LineRangeBlocksAgreeWithTheWholeInput) {
    std::mt19937 rng(11);
    vntest::TempDir t;
    // Streamed: the first three; held: the rest (two k, the match's length, the line behind the k,
    // the whole input).
    const char* const formats[] = {"k",  "[f:F:l:o:O:b:B:x:X]k<f:F:l:x:r:t>", "l|c|k", "k:k", "k|s|S", "k|c",
                                   "C|k"};
    for (int round = 0; round < 140; ++round) {
        std::string text = RandomLines(rng, 2000 + rng() % 3000, "ab ", kTextEnds[round % 4]);
        for (int i = 0; i < 3; ++i)
            text.insert(rng() % text.size(), std::string(200 + rng() % 300, 'a'));
        t.Write("in", text);
        const uint64_t first = rng() % 40;
        const uint64_t last = round % 3 == 0 ? ~uint64_t(0) : first + rng() % 300;
        const vn::LineTerm<char> term = kTerminators[rng() % 3];
        const char* format = formats[round % 7];
        for (uint64_t window : {64, 97, 4096}) {
            auto a = vn::MakeLineRangeMatcher<char>(first, last),
                 b = vn::MakeLineRangeMatcher<char>(first, last);
            const std::string want = Whole<char>(*a, format, text, term, round % 5 == 0);
            ASSERT_EQ(want, Streamed<char>(*b, format, t / "in", term, round % 5 == 0, window))
                << "round " << round << " window " << window << " format " << format << " lines " << first
                << "-" << last;
        }
    }
}

TEST(Streaming, WideMatchesAgreeWithTheWholeInput) {
    std::mt19937 rng(6);
    vntest::TempDir t;
    for (int round = 0; round < 80; ++round) {
        const std::string narrow = RandomLines(rng, 40 + rng() % 400, "aB", round % 2 ? "\r\n" : "\n");
        std::wstring text(narrow.begin(), narrow.end());
        std::string bytes(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
        bytes += std::string(rng() % 4, 'z'); // 1 to 3 bytes of a character cut short: not part of it
        t.Write("w", bytes);
        const std::string pn = RandomText(rng, 1 + rng() % 3, "ab\n");
        const std::wstring pattern(pn.begin(), pn.end());
        const char* format = kFormats[round % 5];
        // Every third round a regular expression, searched a piece of whole lines at a time or whole.
        static const wchar_t* const kRegex[] = {L"a[bB]*", L"^B", L"a$", L"[^a]+", L"(aB|Ba)+"};
        int result = 0;
        const Zorv::RegexHandle regex = Zorv::RegexCompileChecked(
            Zorv::wstringEx(kRegex[round % 5]), round % 2, round % 4 != 2, true, true, result);
        auto make = [&]() {
            if (round % 3 == 2) return vn::MakeRegexMatcher<wchar_t>(regex);
            return round % 2 ? vn::MakeNoCaseMatcher<wchar_t>(pattern)
                             : vn::MakePlainMatcher<wchar_t>(pattern);
        };
        for (uint64_t window : {64, 100, 4096}) {
            auto a = make();
            auto b = make();
            const auto term = round % 2 ? vn::LineTerm<wchar_t>::CrLf() : vn::LineTerm<wchar_t>::Lf();
            const bool detect = round % 10 == 0;
            const std::string want = Whole<wchar_t>(*a, format, text, term, detect);
            ASSERT_EQ(want, Streamed<wchar_t>(*b, format, t / "w", term, detect, window))
                << "round " << round << " window " << window;
        }
    }
}

TEST(Streaming, FixedTerminatorsAndPatternsAcrossLineEnds) {
    vntest::TempDir t;
    // A pattern that holds a CR LF, split by every cut of a small window.
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "line " + std::to_string(i) + (i % 3 ? "\r\n" : "\n");
    t.Write("in", text);
    for (const auto& term : {vn::LineTerm<char>::CrLf(), vn::LineTerm<char>::Lf(), vn::LineTerm<char>::Cr()})
        for (const std::string pattern : {"1\r\nline", "\nline 1", "\r", "\n", "e"})
            for (uint64_t window : {64, 65, 66, 67}) {
                for (const char* format : {"l:o:O:c", "l:o:O:k"}) {
                    auto a = vn::MakePlainMatcher<char>(pattern), b = vn::MakePlainMatcher<char>(pattern);
                    ASSERT_EQ(Whole<char>(*a, format, text, term, false),
                              Streamed<char>(*b, format, t / "in", term, false, window))
                        << window << " " << format;
                }
            }
}

// An independent reference for the regular-expression search: the library's cached search
// from each next offset, as the search loop of one input asks for it.
std::vector<std::pair<uint64_t, uint64_t>> RegexFindAll(const std::string& text, const std::string& pattern,
                                                        bool icase, bool newline) {
    std::vector<std::pair<uint64_t, uint64_t>> out;
    const Zorv::stringEx t(text.data(), text.size()), p(pattern.data(), pattern.size());
    std::vector<Zorv::TextRange> r;
    for (uint64_t from = 0; from < text.size();) {
        if (!t.RegexFind(r, p, 0, from, icase, newline, true, false, false, true, true)) break;
        out.emplace_back(r[0].offset, r[0].length);
        from = r[0].offset + r[0].length + (r[0].length == 0);
    }
    return out;
}

// Regular expressions over a small window: the same lines as from the whole input, whether the
// program lets the search go a piece of whole lines at a time or makes it hold the whole input,
// and the same matches as the library's cached search.
TEST(Streaming, RegexMatchesAgreeWithTheWholeInputAndTheCachedSearch) {
    std::mt19937 rng(7);
    vntest::TempDir t;
    static const char* const kPatterns[] = {
        "a+",    "ab|ba",  "[ab]+b",  "^a",   "b$",       "^$",    "^[ab ]*$",     "[^a]+",
        "a.b",   "(a|b)b", "A[^b]*B", "a *b", "^b+ ",     "B{2,}", "[[:space:]]a", "(^| )a",
        "\\w+$", "a\\sb",  "x*",      "a|$",  "(aB|bA)+", "[^ab]", "b\\>",         "\\<a",
    };
    for (int round = 0; round < 240; ++round) {
        const std::string alpha = round % 2 ? "ab" : "aAbB ";
        std::string text = RandomLines(rng, 50 + rng() % 900, alpha, kTextEnds[(round / 2) % 4]);
        if (round % 5 == 0) text.insert(rng() % text.size(), std::string(300 + rng() % 200, 'a'));
        const std::string pattern = kPatterns[rng() % (sizeof kPatterns / sizeof *kPatterns)];
        const bool icase = round % 3 == 1, newline = round % 4 != 3;
        t.Write("in", text);
        int result = 0;
        const Zorv::RegexHandle h =
            Zorv::RegexCompileChecked(Zorv::stringEx(pattern.c_str()), icase, newline, true, true, result);
        ASSERT_TRUE(h) << pattern;
        const vn::LineTerm<char> term = kTerminators[rng() % 3];
        const char* format = kFormats[round % 5];
        {
            // The matcher over the whole input asks the library exactly what the cached search answers.
            auto m = vn::MakeRegexMatcher<char>(h);
            std::vector<std::pair<uint64_t, uint64_t>> got;
            uint64_t from = 0, off = 0, len = 0;
            while (from < text.size() && m->Next(text.data(), text.size(), from, term, off, len)) {
                got.emplace_back(off, len);
                from = off + len + (len == 0);
            }
            ASSERT_EQ(RegexFindAll(text, pattern, icase, newline), got)
                << "round " << round << " " << pattern;
        }
        for (uint64_t window : {64, 97, 4096}) {
            auto a = vn::MakeRegexMatcher<char>(h), b = vn::MakeRegexMatcher<char>(h);
            const std::string want = Whole<char>(*a, format, text, term, false);
            ASSERT_EQ(want, Streamed<char>(*b, format, t / "in", term, false, window))
                << "round " << round << " window " << window << " format " << format << " pattern " << pattern
                << " newline " << newline;
        }
    }
}

TEST(Streaming, AnEmptyInputIsNotSearched) {
    vntest::TempDir t;
    t.Write("e", "");
    t.Write("w", "abc"); // wide: no whole character
    for (const auto& [file, wide] : {std::pair{"e", false}, std::pair{"w", true}}) {
        Capture cap;
        const vn::OutputFormat fmt("k");
        vn::RunCounters counters;
        vn::InputWindow in(64);
        ASSERT_EQ(vn::ReadStatus::Ok, in.OpenFile(t / file, wide));
        const std::string name = "x";
        const vn::InputNames names{&name, [] { return std::string("x"); }};
        vn::SearchOutcome got;
        if (wide) {
            auto m = vn::MakePlainMatcher<wchar_t>(L"a");
            vn::Searcher<wchar_t> s(*m, fmt, cap.Sink(), counters, 0, false);
            vn::LineTerm<wchar_t> term;
            got = s.SearchInput(in, term, true, names);
        } else {
            auto m = vn::MakePlainMatcher<char>("a");
            vn::Searcher<char> s(*m, fmt, cap.Sink(), counters, 0, false);
            vn::LineTerm<char> term;
            got = s.SearchInput(in, term, true, names);
        }
        EXPECT_EQ(vn::SearchOutcome::Empty, got) << file;
        EXPECT_EQ(0u, counters.inputsSearched);
    }
}

} // namespace
