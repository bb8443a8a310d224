// Patterns whose every match a run of byte classes' search finds alone are searched many matches at
// a call, to the window's end (a line longer than the window as it arrives), and a format that
// only counts the matches takes them many at a time. Whatever the window's size and wherever its
// cuts fall (inside a match, inside a run, right behind one), the output must be what the engine's
// own searches one after another give over the whole text: counted (an empty template), with the
// offsets and lengths, with the line's number and offset, and with the line shown; on text where
// matches stand a byte or two apart, on adversarial mixes, on sparse text, with LF and CR LF, read
// from a file and through a pipe.
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "input_window.h"
#include "matchers.h"
#include "regex/regex_compile.h"
#include "regex/regex_scan.h"
#include "regex/regex_search.h"
#include "searcher.h"
#include "vn_test_util.h"
#include "whole_vs_windows.h"

namespace {

using vntest::SameOutput;
using vntest::Streamed;
using vntest::Whole;

// The engine's own search from each place the searcher asks (the plain path, no scanner).
class EngineMatcher final : public vn::IMatcher<char> {
public:
    explicit EngineMatcher(const Zorv::RegexHandle& h) : m_h(h) {}
    bool Next(const char* t, uint64_t len, uint64_t from, const vn::LineTerm<char>&, uint64_t& off,
              uint64_t& n) override {
        Zorv::AreMatch m{-1, -1};
        const int64_t before = from > 0 ? static_cast<unsigned char>(t[from - 1]) : -1;
        const int r = Zorv::RegexSearchFirst(m_h, t + from, len - from, before, false, m);
        EXPECT_TRUE(r == Zorv::ARE_OK || r == Zorv::ARE_NO_MATCH) << r;
        if (r != Zorv::ARE_OK) return false;
        off = from + uint64_t(m.start);
        n = uint64_t(m.end - m.start);
        return true;
    }

private:
    Zorv::RegexHandle m_h;
};

Zorv::RegexHandle Compile(const char* pattern, bool icase) {
    int result = 0;
    Zorv::RegexHandle h =
        Zorv::RegexCompileChecked(Zorv::stringEx(pattern), icase, false, true, true, result);
    EXPECT_TRUE(h) << pattern;
    return h;
}

std::string Repeat(const std::string& unit, size_t bytes) {
    std::string s;
    while (s.size() < bytes)
        s += unit;
    return s;
}

std::string Adversarial(std::mt19937& rng, size_t bytes, bool lines) {
    static const char* const kUnits[] = {"A1 ", "Ab", "a ",  "ab", "x_y ", "0x1F ",
                                         "\t",  "aA", "Z9_", "  ", "AB"};
    std::string s;
    while (s.size() < bytes) {
        const std::string unit = kUnits[rng() % std::size(kUnits)];
        for (unsigned i = rng() % 9 + 1; i > 0; --i)
            s += unit;
        if (lines && rng() % 4 == 0) s += '\n';
    }
    return s;
}

std::string Sparse(std::mt19937& rng, size_t bytes) {
    static const char* const kWords[] = {"int", "return", "x", "(void)", "for", "{",
                                         "}",   "i++;",   "n", "Ab",     "Q1",  "\tq"};
    std::string s;
    while (s.size() < bytes) {
        const size_t k = rng() % 60;
        s += k < std::size(kWords) ? kWords[k] : "value";
        s += " \n;,"[rng() % 4];
    }
    return s;
}

// The engine's matches of the whole text, one after another.
uint64_t EngineCount(const Zorv::RegexHandle& h, const std::string& text, std::string* offsets) {
    EngineMatcher e(h);
    uint64_t count = 0, off = 0, len = 0;
    for (uint64_t from = 0;
         from < text.size() && e.Next(text.data(), text.size(), from, vn::LineTerm<char>::Lf(), off, len);) {
        ++count;
        if (offsets) *offsets += std::to_string(off) + ":" + std::to_string(len) + "\n";
        from = off + len + (len == 0);
    }
    return count;
}

const char* const kPatterns[] = {"[A-Z][a-z]+",        "[ \t][a-z]+", "[A-Z][0-9]+",
                                 "[a-z][0-9]+[a-z_]*", "[A-Z]{2}",    "Y|Q"};

} // namespace

TEST(DenseMatches, EveryWindowGivesTheEngineMatchesCountedOrPrinted) {
    std::mt19937 rng(7213);
    struct Text {
        const char* name;
        std::string text;
        bool crlf = false;
    };
    const std::vector<Text> texts = {
        {"one dense line", Repeat("Ab", 12001) + "\n"},
        {"one dense line without its end", " " + Repeat(" a b c", 3001)},
        {"dense short lines", Repeat("A1 A1 A1\n", 6000)},
        {"adversarial line", Adversarial(rng, 12000, false)},
        {"adversarial lines, CR LF", vntest::CrLf(Adversarial(rng, 12000, true)), true},
        {"sparse", Sparse(rng, 12000)},
        {"a match that grows over many windows",
         "x Ab" + std::string(5000, 'a') + "9 Q1" + std::string(3000, '2')},
    };
    vntest::TempDir t;
    for (const Text& x : texts) {
        t.Write("in", x.text);
        const auto term = x.crlf ? vn::LineTerm<char>::CrLf() : vn::LineTerm<char>::Lf();
        for (const char* pattern : kPatterns) {
            SCOPED_TRACE(std::string(x.name) + ": " + pattern);
            const Zorv::RegexHandle h = Compile(pattern, false);
            ASSERT_TRUE(h);
            ASSERT_TRUE(Zorv::RegexScanner(h).FindsMatchesAhead()); // the path under test is taken
            for (const char* format : {"", "O:s", "l:o:k", "c"}) {
                EngineMatcher engine(h);
                const std::string want = Whole<char>(engine, format, x.text, term);
                for (uint64_t window : {64, 97, 1000, 4096, 1 << 18}) {
                    auto m = vn::MakeRegexMatcher<char>(h);
                    uint64_t peak = 0;
                    ASSERT_TRUE(SameOutput(want, Streamed<char>(*m, format, t / "in", term, window, peak)))
                        << "window " << window << " format \"" << format << "\"";
                    // Only the open match, and the line where the format shows it, is held.
                    if (*format == '\0' && std::string(x.name).rfind("a match", 0) != 0 &&
                        window < x.text.size()) {
                        EXPECT_LE(peak, 32 * window) << "window " << window;
                    }
                }
            }
        }
    }
    // The dense line is what the shape is for: its count is no empty check.
    std::string offsets;
    EXPECT_EQ(EngineCount(Compile("[A-Z][a-z]+", false), texts[0].text, &offsets), 6001u);
}

// A long line with a match every few bytes beside a branch that runs to the line's end
// (`.*[[:alpha:]]{2,}.{1,3}\y$|;`: each search of the rest of the line finds a `;`, while a run from
// each beginning stays alive to the line's end): the output through every window is the engine's
// over the whole text, with the line's end in a match and not, inner matches dense and sparse, lines
// short and long, LF and CR LF.
TEST(DenseMatches, InnerMatchesOfALongLineThroughEveryWindowAreTheEngines) {
    std::mt19937 rng(7217);
    auto random = [&](const char* bytes, size_t n) {
        std::string s;
        for (const size_t k = std::strlen(bytes); s.size() < n;)
            s += bytes[rng() % k];
        return s;
    };
    struct Text {
        const char* name;
        std::string text;
        bool crlf = false;
    };
    const std::string dense = random("abcd ;;", 6000);
    const std::vector<Text> texts = {
        {"dense line", dense + "\n"},
        {"dense line ending in a match", dense + "ab\n" + dense},
        {"sparse lines", random("abcd abcd abcd abcd abcd abcd abcd ;", 6000) + "\n" + Sparse(rng, 3000)},
        {"short and long lines, CR LF", vntest::CrLf(random("abcd ;;\n", 3000) + dense + "\nab;\n"), true},
        {"adversarial", Adversarial(rng, 3000, true) + ";" + dense + "Ab"},
    };
    vntest::TempDir t;
    size_t matches = 0;
    for (const Text& x : texts) {
        t.Write("in", x.text);
        const auto term = x.crlf ? vn::LineTerm<char>::CrLf() : vn::LineTerm<char>::Lf();
        for (const char* pattern :
             {"***:(?n).*[[:alpha:]]{2,}.{1,3}\\y$|;", "***:(?n).*[[:alpha:]]{2,}.?$|;",
              "***:(?n).*[[:alpha:]]{2,}.{1,3}$|;[a-d]*", "***:(?n)(.*?[a-z]{2}$|; ?)"}) {
            SCOPED_TRACE(std::string(x.name) + ": " + pattern);
            const Zorv::RegexHandle h = Compile(pattern, false);
            ASSERT_TRUE(h);
            for (const char* format : {"", "O:s", "l:o"}) {
                EngineMatcher engine(h);
                const std::string want = Whole<char>(engine, format, x.text, term);
                if (*format == 'O')
                    matches += static_cast<size_t>(std::count(want.begin(), want.end(), '\n'));
                for (uint64_t window : {64, 97, 4096, 1 << 18}) {
                    auto m = vn::MakeRegexMatcher<char>(h);
                    uint64_t peak = 0;
                    ASSERT_TRUE(SameOutput(want, Streamed<char>(*m, format, t / "in", term, window, peak)))
                        << "window " << window << " format \"" << format << "\"";
                }
            }
        }
    }
    EXPECT_GT(matches, 5000u); // a match every few bytes: no empty check
}

// vn itself over a file and through a pipe, with matches straddling its read windows: the count
// and the offsets are the engine's.
TEST(VnDenseMatches, FileAndPipeGiveTheEngineMatches) {
    std::mt19937 rng(7219);
    const std::vector<std::pair<std::string, std::string>> texts = {
        {"AbAb", "x" + Repeat("Ab", 600000) + "\n"},
        {"blank letters", Repeat(" a b c", 200000) + "\n"},
        {"A1", Repeat("A1 ", 400000)},
        {"adversarial", Adversarial(rng, 1200000, true)},
        {"sparse", Sparse(rng, 1200000)},
    };
    vntest::TempDir t;
    for (const auto& [name, text] : texts) {
        t.Write("in.txt", text);
        for (const char* pattern : {"[A-Z][a-z]+", "[ \t][a-z]+", "[A-Z][0-9]+"}) {
            SCOPED_TRACE(name + ": " + pattern);
            std::string offsets;
            const uint64_t count = EngineCount(Compile(pattern, false), text, &offsets);
            const std::string total = "## total find " + std::to_string(count) + " matchs in 1 files";
            const std::string pat = vntest::Quote(std::string("-r:") + pattern);
            for (const bool pipe : {false, true}) {
                SCOPED_TRACE(pipe ? "pipe" : "file");
                auto run = [&](const std::string& format) {
                    const std::string io = t / "out";
                    const std::string cmd =
                        pipe ? "cat " + vntest::Quote(t / "in.txt") + " | " + VN_BINARY + " -stdin " + pat
                             : std::string(VN_BINARY) + " " + vntest::Quote(t / "in.txt") + " " + pat;
                    return vntest::RunCommand(cmd + " -tmc " + vntest::Quote("-o:" + format) + " >" +
                                                  vntest::Quote(io) + " 2>" + vntest::Quote(io + ".err"),
                                              io, io + ".err");
                };
                const vntest::Result counted = run("");
                ASSERT_EQ(counted.code, count ? 0 : 1) << counted.err;
                EXPECT_EQ(counted.out.substr(0, count), std::string(count, '\n'));
                if (count) {
                    EXPECT_EQ(counted.out.find(total), count) << counted.out.substr(count, 200);
                }
                const vntest::Result printed = run("O:s");
                ASSERT_EQ(printed.out.substr(0, offsets.size()), offsets);
            }
        }
    }
}
