// Patterns whose matches may cross line ends are searched window by window: the search is carried
// from one window into the next, and only the input from the leftmost place where a match may still
// begin is held. Every match, line number and offset must come out as from the whole input held at
// once, wherever the windows' cuts fall (inside a match that grows across them, inside the left
// context of the next one), while the block stays small.
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "input_window.h"
#include "regex/regex_compile.h"
#include "regex/regex_scan.h"
#include "searcher.h"
#include "string/split.h"
#include "vn_test_util.h"
#include "whole_vs_windows.h"

namespace {

using vntest::SameOutput;
using vntest::Streamed;
using vntest::Whole;

// The library's cached search over the whole text: an engine path of its own, the reference for the
// matches themselves.
std::vector<std::pair<uint64_t, uint64_t>> FindAll(const std::string& text, const std::string& pattern,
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

std::vector<std::pair<uint64_t, uint64_t>> MatcherAll(vn::IMatcher<char>& m, const std::string& text) {
    std::vector<std::pair<uint64_t, uint64_t>> out;
    uint64_t from = 0, off = 0, len = 0;
    while (from < text.size() && m.Next(text.data(), text.size(), from, vn::LineTerm<char>::Lf(), off, len)) {
        out.emplace_back(off, len);
        from = off + len + (len == 0);
    }
    return out;
}

// A random pattern from pieces that reach across line ends (white space, negated lists, the dot
// without the newline mode) and pieces that do not, with repeats that let a match run long.
std::string RandomPattern(std::mt19937& rng) {
    static const char* const kAtoms[] = {
        "a",       "b",   "\\s", "[^a]",        "[^ab]", ".",           "\\w",     "\\S", "[ab\\n]", "(a|b)",
        "(a|\\s)", "\\n", "x",   "[[:space:]]", "\\W",   "(ab|b\\s+a)", "[^x\\n]", "B",   "\\ya",    "b\\M"};
    // Shortest-preferring repeats and embedded options need the advanced syntax.
    static const char* const kRepeats[] = {"", "", "", "+", "*", "?", "{2,3}", "+?", "*?"};
    const bool advanced = rng() % 4 == 0;
    std::string p = advanced ? (rng() % 2 ? "***:(?i)" : "***:") : "";
    if (rng() % 8 == 0) p += "^";
    for (int n = 1 + int(rng() % 4); n > 0; --n) {
        p += kAtoms[rng() % (sizeof kAtoms / sizeof *kAtoms)];
        p += kRepeats[rng() % (sizeof kRepeats / sizeof *kRepeats - (advanced ? 0 : 2))];
    }
    if (rng() % 8 == 0) p += "$";
    if (rng() % 6 == 0) p = "(" + p + ")|q\\s*z";
    return p;
}

// Texts of short lines with runs that keep a match alive across many windows: long stretches of
// white space, of one letter, and of everything but a newline.
std::string RandomText(std::mt19937& rng, size_t n) {
    static const char kAlphabet[] = "aAbB \n\t\rqzx.";
    std::string s;
    while (s.size() < n) {
        switch (rng() % 12) {
        case 0:
            s += std::string(500 + rng() % 3000, " \n\t"[rng() % 3]);
            break;
        case 1:
            s += std::string(500 + rng() % 3000, "ab"[rng() % 2]);
            break;
        default:
            for (int i = int(rng() % 40); i > 0; --i)
                s += kAlphabet[rng() % (sizeof kAlphabet - 1)];
        }
    }
    return s;
}

TEST(RegexStream, MatchesAcrossLineEndsAgreeWithTheWholeInput) {
    std::mt19937 rng(35);
    vntest::TempDir t;
    int streamed = 0, compiled = 0;
    for (int round = 0; round < 160; ++round) {
        const std::string pattern = RandomPattern(rng);
        const bool icase = round % 3 == 0, newline = round % 2 == 0;
        const std::string text = RandomText(rng, 2000 + rng() % 9000);
        t.Write("in", text);
        int result = 0;
        const Zorv::RegexHandle h =
            Zorv::RegexCompileChecked(Zorv::stringEx(pattern.c_str()), icase, newline, true, true, result);
        if (!h) continue; // a combination the syntax refuses
        ++compiled;
        const auto term = vn::LineTerm<char>::Lf();
        if (!vn::MakeRegexMatcher<char>(h)->BeginInput(term) && !Zorv::RegexSplitsAtLineEnds(h, '\n'))
            ++streamed;
        auto whole = vn::MakeRegexMatcher<char>(h);
        ASSERT_EQ(FindAll(text, pattern, icase, newline), MatcherAll(*whole, text))
            << "round " << round << " pattern " << pattern;
        const char* format = round % 2 ? "l:o:O:X:[c]" : "B:s:S:[k]";
        for (uint64_t window : {64, 97, 1024}) {
            auto a = vn::MakeRegexMatcher<char>(h), b = vn::MakeRegexMatcher<char>(h);
            uint64_t peak = 0;
            ASSERT_EQ(Whole<char>(*a, format, text, term),
                      Streamed<char>(*b, format, t / "in", term, window, peak))
                << "round " << round << " window " << window << " pattern " << pattern << " newline "
                << newline;
        }
    }
    // Most of the patterns are of the kind that used to hold the whole input.
    EXPECT_GT(compiled, 120);
    EXPECT_GT(streamed, compiled / 2);
}

TEST(RegexStream, WideMatchesAcrossLineEndsAgreeWithTheWholeInput) {
    std::mt19937 rng(36);
    vntest::TempDir t;
    static const wchar_t* const kPatterns[] = {L"a\\s+b", L"[^a]{3,}", L"***:b.*?a", L"***:(?i)A[^x]*B",
                                               L"\\w+\\s+\\w+q"};
    for (int round = 0; round < 40; ++round) {
        const std::string narrow = RandomText(rng, 1000 + rng() % 3000);
        const std::wstring text(narrow.begin(), narrow.end());
        t.Write("w", std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t)));
        int result = 0;
        const Zorv::RegexHandle h = Zorv::RegexCompileChecked(Zorv::wstringEx(kPatterns[round % 5]), false,
                                                              false, true, true, result);
        ASSERT_TRUE(h) << round << " " << result;
        const auto term = vn::LineTerm<wchar_t>::Lf();
        for (uint64_t window : {64, 1024}) {
            auto a = vn::MakeRegexMatcher<wchar_t>(h), b = vn::MakeRegexMatcher<wchar_t>(h);
            uint64_t peak = 0;
            ASSERT_EQ(Whole<wchar_t>(*a, "l:o:O:[c]", text, term),
                      Streamed<wchar_t>(*b, "l:o:O:[c]", t / "w", term, window, peak))
                << "round " << round << " window " << window;
        }
    }
}

// Patterns that hold one of a few strings are searched around the strings' occurrences in each
// window, and a window without a decided match is held only from where a match may still begin,
// which a run backwards from its end finds. Strings and matches that straddle the cuts, matches
// still growing at a window's end, case folding and both preferences must give the whole input's
// matches.
TEST(RegexStream, PatternsWithRequiredStringsAgreeWithTheWholeInput) {
    std::mt19937 rng(3535);
    vntest::TempDir t;
    static const char* const kFixed[] = {"\\w+\\s+\\w+zq",     "foo.bar",       "***:(?i)a\\s*zq",
                                         "[^x]+(zq|qa)b",      "***:zq\\s*?b",  "***:a[^b]*?zq",
                                         "***:\\yb[^q]*zq\\M", "***:^a[^x]*zq$"};
    static const char* const kAtoms[] = {"a",   "b",   "\\s",     "[^a]",    ".",
                                         "\\w", "\\S", "[ab\\n]", "(a|\\s)", "\\W"};
    static const char* const kRepeats[] = {"", "+", "*", "?", "{1,3}", "+?", "*?"};
    static const char* const kStrings[] = {"zq", "(zq|qa)", "bar", "zq\\s*zq"};
    int around = 0;
    for (int round = 0; round < 120; ++round) {
        std::string pattern;
        if (round < int(std::size(kFixed))) {
            pattern = kFixed[round];
        } else {
            std::string pre, post;
            for (int n = int(rng() % 3); n > 0; --n)
                pre += std::string(kAtoms[rng() % std::size(kAtoms)]) + kRepeats[rng() % std::size(kRepeats)];
            for (int n = int(rng() % 3); n > 0; --n)
                post +=
                    std::string(kAtoms[rng() % std::size(kAtoms)]) + kRepeats[rng() % std::size(kRepeats)];
            pattern = "***:" + pre + kStrings[rng() % std::size(kStrings)] + post;
        }
        const bool icase = round % 3 == 1, newline = round >= int(std::size(kFixed)) && round % 4 == 0;
        std::string text = RandomText(rng, 3000 + rng() % 6000);
        // Occurrences of the strings, some with a way from a match's beginning into them.
        static const char* const kPieces[] = {"zq", "ZQ", " a zq", "a\n\nzq b", "foo\nbar", "qab", "b  zq"};
        for (int i = int(rng() % 40); i > 0; --i)
            text.insert(rng() % text.size(), kPieces[rng() % std::size(kPieces)]);
        t.Write("in", text);
        int result = 0;
        const Zorv::RegexHandle h =
            Zorv::RegexCompileChecked(Zorv::stringEx(pattern.c_str()), icase, newline, true, true, result);
        ASSERT_TRUE(h) << pattern;
        if (Zorv::RegexScanner(h).GetMode() == Zorv::RegexScanner::Mode::kAround)
            ++around;
        else
            ASSERT_GE(round, int(std::size(kFixed))) << pattern << " is not searched around its strings";
        auto whole = vn::MakeRegexMatcher<char>(h);
        ASSERT_EQ(FindAll(text, pattern, icase, newline), MatcherAll(*whole, text))
            << "round " << round << " pattern " << pattern;
        const auto term = vn::LineTerm<char>::Lf();
        for (uint64_t window : {64, 97, 1024}) {
            auto a = vn::MakeRegexMatcher<char>(h), b = vn::MakeRegexMatcher<char>(h);
            uint64_t peak = 0;
            ASSERT_EQ(Whole<char>(*a, "l:o:O:[c]", text, term),
                      Streamed<char>(*b, "l:o:O:[c]", t / "in", term, window, peak))
                << "round " << round << " window " << window << " pattern " << pattern << " icase " << icase
                << " newline " << newline;
        }
    }
    EXPECT_GT(around, 80);
}

// Text thick with occurrences goes to the engine's own search, a match in progress across many
// windows likewise; either way a window is held only from where a match still in progress may have
// begun, which the engine alone would place far further back.
TEST(RegexStream, WindowsHandedToTheEngineAreHeldOnlyFromALiveStart) {
    vntest::TempDir t;
    std::string thick;
    while (thick.size() < 2'000'000)
        thick += "zq zq zq zq zq zq zq zq\n";
    std::string plain;
    while (plain.size() < 2'000'000)
        plain += "ab ab y\n";
    struct Case {
        const char* pattern;
        std::string text;
        uint64_t maxPeak;
    } cases[] = {
        {"\\w+\\s+\\w+zq", thick + "ab cdzq\n", 16 << 10},
        {"zq[^y]*y", "zq" + std::string(200'000, ' ') + "y\n" + plain + "zq y", 512 << 10},
    };
    for (const Case& c : cases) {
        t.Write("thick", c.text);
        int result = 0;
        const Zorv::RegexHandle h =
            Zorv::RegexCompileChecked(Zorv::stringEx(c.pattern), false, false, true, true, result);
        ASSERT_TRUE(h) << c.pattern;
        ASSERT_EQ(Zorv::RegexScanner(h).GetMode(), Zorv::RegexScanner::Mode::kAround) << c.pattern;
        auto a = vn::MakeRegexMatcher<char>(h), b = vn::MakeRegexMatcher<char>(h);
        const auto term = vn::LineTerm<char>::Lf();
        uint64_t peak = 0;
        const std::string whole = Whole<char>(*a, "l:o:O", c.text, term);
        EXPECT_NE(whole, "") << c.pattern;
        EXPECT_EQ(whole, Streamed<char>(*b, "l:o:O", t / "thick", term, 1024, peak)) << c.pattern;
        EXPECT_LE(peak, c.maxPeak) << c.pattern;
    }
}

// A search resumed at a window's cut reads the character in front of the cut as the pattern reads
// any character there, not as the start of a text: no word boundary, line start or text end appears
// at a cut. Every residue of the period falls on some cut of the small windows.
TEST(RegexStream, AWindowCutIsNoBoundary) {
    vntest::TempDir t;
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += i % 500 == 0 ? "a b\n" : "ba b\n";
    t.Write("in", text);
    for (const char* pattern :
         {"***:\\ya\\s+b", "***:\\ma\\s+b", "(^|\\W)a\\s", "b\\s*$", "***:b\\s*\\Z", "***:\\Ab"}) {
        int result = 0;
        const Zorv::RegexHandle h =
            Zorv::RegexCompileChecked(Zorv::stringEx(pattern), false, false, true, true, result);
        ASSERT_TRUE(h) << pattern;
        const auto term = vn::LineTerm<char>::Lf();
        for (uint64_t window : {64, 67, 1024}) {
            auto a = vn::MakeRegexMatcher<char>(h), b = vn::MakeRegexMatcher<char>(h);
            uint64_t peak = 0;
            ASSERT_EQ(Whole<char>(*a, "l:o", text, term),
                      Streamed<char>(*b, "l:o", t / "in", term, window, peak))
                << pattern << " window " << window;
        }
    }
}

// The block holds what a match in progress needs, not the input: a few megabytes searched through a
// 1 KiB window keep it near its size when matches and the stretches they may start in are short,
// and let it grow to a long match's length (and no more) when one is in progress.
TEST(RegexStream, TheWindowHoldsOnlyWhatAMatchInProgressNeeds) {
    vntest::TempDir t;
    std::string text;
    for (int i = 0; text.size() < 4'000'000; ++i)
        text += "int f" + std::to_string(i) + "(void)\n{\n    return foo\n bar;\n}\n";
    const std::string longMatch = "foo" + std::string(300'000, '\n') + "bar";
    struct Case {
        std::string pattern;
        bool newline;
        std::string tail; // appended to the text
        uint64_t minPeak; // the block must have grown at least this far
        uint64_t maxPeak; // and no further
    };
    const Case cases[] = {
        {"foo.bar", false, "", 0, 16 << 10},
        {"\\w+\\s+\\w+zq", true, "", 0, 16 << 10},
        {"[^;]*;", true, "", 0, 16 << 10},
        {"foo\\s*bar", true, longMatch, 300'000, 1 << 20},
    };
    for (const Case& c : cases) {
        const std::string input = text + c.tail;
        t.Write("big", input);
        int result = 0;
        const Zorv::RegexHandle h = Zorv::RegexCompileChecked(Zorv::stringEx(c.pattern.c_str()), false,
                                                              c.newline, true, true, result);
        ASSERT_TRUE(h) << c.pattern;
        auto a = vn::MakeRegexMatcher<char>(h), b = vn::MakeRegexMatcher<char>(h);
        const auto term = vn::LineTerm<char>::Lf();
        uint64_t peak = 0;
        ASSERT_EQ(Whole<char>(*a, "l:o:O", input, term),
                  Streamed<char>(*b, "l:o:O", t / "big", term, 1024, peak))
            << c.pattern;
        EXPECT_GE(peak, c.minPeak) << c.pattern;
        EXPECT_LE(peak, c.maxPeak) << c.pattern;
    }
}

// A pattern whose every match is a run of a fixed number of bytes, each from a set, whatever stands
// around it (one byte out of a set, an alternation of single bytes, a short run of classes), is
// searched in a line longer than the window as the line arrives: the window stays at its size and
// every match comes out as from the whole input held at once, as the library's own search finds
// it, and, for one byte out of a set, at every offset that holds a byte of the set and no other.
// Matches stand at the first and last byte, at the windows' cuts, side by side, and far apart.
TEST(RegexStream, FixedRunsInLinesLongerThanTheWindowAreFoundAsTheyArrive) {
    std::mt19937 rng(5858);
    auto letters = [&](size_t n, const char* extra, size_t every) {
        std::string s;
        for (size_t i = 0; i < n; ++i)
            s += every && rng() % every == 0 ? extra[rng() % std::strlen(extra)] : char('a' + rng() % 10);
        return s;
    };
    std::vector<std::pair<const char*, std::string>> texts = {
        {"one long line, a match every 100 bytes", letters(12000, "YQ", 100)},
        {"dense", letters(3000, "YQZyq", 1) + "\n" + letters(3000, "YQ", 2)},
        {"sparse", letters(9000, "", 0)},
        {"short lines around a long one", "aY\nQ\n\n" + letters(8000, "YQy\n", 300) + "\nbQ"},
    };
    std::string& sparse = texts[2].second;
    for (size_t at : {size_t(0), size_t(63), size_t(64), size_t(96), size_t(97), size_t(1023), size_t(1024),
                      size_t(1025), size_t(2047), sparse.size() - 2, sparse.size() - 1})
        sparse[at] = at % 2 ? 'Y' : 'Q';
    const struct {
        const char* pattern;
        bool icase;
        const char* bytes; // the set of a pattern that is one byte out of a set
        bool fixed;        // a fixed run of classes
    } patterns[] = {
        {"[YQ]", false, "YQ", true},
        {"Y|Q", false, "YQ", true},
        {"(Q|Y|Z)", false, "QYZ", true},
        {"[yq]", true, "YQyq", true},
        {"[A-Z]", false, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", true},
        {"[^a-j]", false, nullptr, true},
        {"[YQ][a-j]", false, nullptr, true},
        {"[a-j]{2}[yQ]", true, nullptr, true},
        {"Y[a-j]Q|Q[a-j]Y", false, nullptr, false}, // strings, whose lines are held
    };
    vntest::TempDir t;
    const auto term = vn::LineTerm<char>::Lf();
    int cut = 0;
    for (const auto& [name, text] : texts) {
        t.Write("in", text);
        for (const auto& p : patterns)
            for (const bool newline : {true, false}) {
                SCOPED_TRACE(std::string(name) + ": " + p.pattern + (p.icase ? " (icase)" : "") +
                             (newline ? " (newline)" : ""));
                int result = 0;
                const Zorv::RegexHandle h = Zorv::RegexCompileChecked(Zorv::stringEx(p.pattern), p.icase,
                                                                      newline, true, true, result);
                ASSERT_TRUE(h);
                auto whole = vn::MakeRegexMatcher<char>(h);
                const auto found = FindAll(text, p.pattern, p.icase, newline);
                ASSERT_EQ(found, MatcherAll(*whole, text));
                if (p.bytes) {
                    std::vector<std::pair<uint64_t, uint64_t>> naive;
                    for (size_t i = 0; i < text.size(); ++i)
                        if (std::strchr(p.bytes, text[i]) && text[i] != '\0') naive.emplace_back(i, 1);
                    ASSERT_EQ(naive, found);
                }
                // (A pattern that may take a newline is searched across lines, in a way of its own.)
                const bool fixed = p.fixed && Zorv::RegexSplitsAtLineEnds(h, '\n');
                if (fixed) {
                    EXPECT_TRUE(Zorv::RegexScanner(h).FixedRunIsMatch());
                }
                cut += fixed;
                for (const char* format : {"B:S", "l:o:O:[c]"})
                    for (uint64_t window : {64, 97, 1024}) {
                        auto a = vn::MakeRegexMatcher<char>(h), b = vn::MakeRegexMatcher<char>(h);
                        uint64_t peak = 0;
                        ASSERT_EQ(Whole<char>(*a, format, text, term),
                                  Streamed<char>(*b, format, t / "in", term, window, peak))
                            << "window " << window << " format " << format;
                        // The line is not held whole where the output does not show it.
                        if (fixed && format[0] == 'B') {
                            EXPECT_LE(peak, 2 * window) << "window " << window;
                        }
                    }
            }
    }
    EXPECT_GT(cut, 20);
}

} // namespace

namespace {

// Words of up to a dozen characters: capitals, digits and underscores (runs of classes, names that
// end in a string), lower-case words, a ';' and a 'z' every few words (which end the matches that
// stay open longest), blanks, and seldom a newline: a match or a stretch where one may still begin
// is never longer than a few words, however long the line.
std::string ShortWordsText(std::mt19937& rng, size_t n, unsigned newlineEvery) {
    static const char* const kWords[] = {"PM_RESUME", "X_RESUME", "_RESUME", "RESUME", "AB12_C",
                                         "Q",         "foo",      "foobar",  "xx",     "a_z",
                                         "quux;",     "z",        "ZZZZ",    "x",      "abc9"};
    std::string s;
    while (s.size() < n) {
        if (rng() % 3 == 0) {
            s += kWords[rng() % std::size(kWords)];
        } else {
            for (int i = 1 + int(rng() % 8); i > 0; --i)
                s += "aAbBqxzZ_09;"[rng() % 12];
        }
        s += newlineEvery && rng() % newlineEvery == 0 ? '\n' : " \t;z"[rng() % 4];
    }
    return s;
}

} // namespace

// A line longer than the window is searched as it arrives wherever the pattern has no back
// reference: a match there is reported once nothing behind the window can move or lengthen it, and
// where the output shows no line text the window holds the line only from where a match may still
// begin, not the line whole. Patterns of every kind the scanner knows (a string at the end of a run
// of classes, runs of classes thick in the text, runs that are their own matches, empty matches at
// almost every character, word and line constraints, both preferences, case folding, a class that
// takes any character but one) must give the whole input's matches with the window's cuts anywhere
// (an empty match right at a cut, a match that an empty one precedes), while the block stays near
// its size. (The line's text is shown only for the sparse patterns: a line of 30,000 characters
// per match of the dense ones would be most of what the test does.)
TEST(RegexStream, LongLinesAreSearchedAsTheyArriveWhereTheOutputShowsNoLine) {
    std::mt19937 rng(6565);
    const struct {
        const char* pattern;
        bool icase;
        bool newline;
        bool sparse;
    } patterns[] = {
        {"[A-Z]+_RESUME", false, false, true},
        {"[A-Z][A-Z0-9_]{3,}", false, false, false},
        {"[a-z]+", false, false, false},
        {"x*", false, false, false},
        {"[A-Z]*", false, false, false},
        {"***:\\y\\w*?Q?", false, false, false},
        {"a?z?_?;?", true, false, false},
        {"***:^\\w*|x*$", false, true, false},
        {"***:\\y[A-Z]\\w*\\M", false, false, false},
        {"***:foo\\M", false, true, true},
        {"***:^\\w+|\\w*z$", false, true, true},
        {"***:^\\w+|\\w*z$", false, false, true},
        {"***:q[^\\n]*?z", false, false, false},
        {"q[^;\\n]*;", false, false, false},
        {"resume\\w*", true, false, true},
        {"(ab|b_)[0-9]", true, false, false},
    };
    struct Text {
        const char* name;
        std::string text;
    };
    const std::vector<Text> texts = {
        {"one line", ShortWordsText(rng, 30000, 0) + "\n"},
        {"one line without its end", ShortWordsText(rng, 30000, 0)},
        {"long lines among short ones", ShortWordsText(rng, 40000, 900)},
        {"capitals", std::string(5000, 'A') + "_RESUME " + ShortWordsText(rng, 8000, 0) + "\n"},
        // A line searched as it arrives from a match in progress at its start, then searched whole
        // once it has ended, then a long line that begins as it did: nothing the steps over the
        // first learnt of it holds for the second.
        {"capitals, then another long line",
         "\n" + std::string(3000, 'A') + "_RESUME\nab\nX_RESUME " + ShortWordsText(rng, 6000, 0) + "\n"},
    };
    vntest::TempDir t;
    const auto term = vn::LineTerm<char>::Lf();
    for (const Text& x : texts) {
        t.Write("in", x.text);
        for (const auto& p : patterns) {
            SCOPED_TRACE(std::string(x.name) + ": " + p.pattern + (p.icase ? " (icase)" : "") +
                         (p.newline ? " (newline)" : ""));
            int result = 0;
            const Zorv::RegexHandle h =
                Zorv::RegexCompileChecked(Zorv::stringEx(p.pattern), p.icase, p.newline, true, true, result);
            ASSERT_TRUE(h);
            ASSERT_TRUE(Zorv::RegexSplitsAtLineEnds(h, '\n'));
            auto whole = vn::MakeRegexMatcher<char>(h);
            ASSERT_EQ(FindAll(x.text, p.pattern, p.icase, p.newline), MatcherAll(*whole, x.text));
            for (const char* format : {"B:S:[k]", "l:o:O", "l:o:[c]"}) {
                if (format[4] == '[' && !p.sparse) continue;
                for (uint64_t window : {64, 97, 1024, 4096}) {
                    auto a = vn::MakeRegexMatcher<char>(h), b = vn::MakeRegexMatcher<char>(h);
                    uint64_t peak = 0;
                    ASSERT_TRUE(SameOutput(Whole<char>(*a, format, x.text, term),
                                           Streamed<char>(*b, format, t / "in", term, window, peak)))
                        << "window " << window << " format " << format;
                    // The run of 5,000 capitals is a match in progress: it alone may make the block
                    // grow, to about its length.
                    const uint64_t bound = x.name[0] == 'c' ? 4 * window + 16384 : 4 * window;
                    if (format[4] != '[') {
                        EXPECT_LE(peak, bound) << "window " << window << " format " << format;
                    }
                }
            }
        }
    }
    // Wide text takes the same way.
    const std::wstring wide(texts[0].text.begin(), texts[0].text.end());
    t.Write("w", std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(wchar_t)));
    for (const wchar_t* pattern : {L"[A-Z]+_RESUME", L"***:\\y[A-Z]\\w*\\M", L"(ab|b_)[0-9]", L"[A-Z]*"}) {
        int result = 0;
        const Zorv::RegexHandle h =
            Zorv::RegexCompileChecked(Zorv::wstringEx(pattern), false, false, true, true, result);
        ASSERT_TRUE(h);
        const auto wterm = vn::LineTerm<wchar_t>::Lf();
        for (uint64_t window : {388, 4096}) {
            auto a = vn::MakeRegexMatcher<wchar_t>(h), b = vn::MakeRegexMatcher<wchar_t>(h);
            uint64_t peak = 0;
            ASSERT_TRUE(SameOutput(Whole<wchar_t>(*a, "B:S:[k]", wide, wterm),
                                   Streamed<wchar_t>(*b, "B:S:[k]", t / "w", wterm, window, peak)))
                << "window " << window;
            EXPECT_LE(peak, 4 * window) << "window " << window;
        }
    }
}
