// One search step over a window of a longer input: a match is final only when no input behind the
// window can move or lengthen it, and otherwise the step tells from where a match may still begin.
// Both widths give the same answers.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "regex/regex_compile.h"
#include "regex/regex_scan.h"
#include "regex/regex_search.h"
#include "regex/regex_stream.h"
#include "scan_test_util.h"
#include "support/strings.h"

namespace {

struct StepCase {
    const char* pattern;
    bool newline; // compiled newline-sensitive
    const char* text;
    int64_t before; // the character in front of the text (-1: the input's start)
    bool resumed;
    bool more; // the input goes on behind the text
    int result;
    int64_t start, end; // the match on ARE_OK
    uint64_t live;      // from where a match may still begin on ARE_NO_MATCH
};

const StepCase kCases[] = {
    // The whole input: the answer of the whole search, nothing held.
    {"a\\s+b", false, "xx a \n b", -1, false, false, Zorv::ARE_OK, 3, 8, 0},
    {"a\\s+b", false, "xx a \n ", -1, false, false, Zorv::ARE_NO_MATCH, 0, 0, 7},
    // A match that reaches the window's end may still grow; one followed by a character that ends it
    // is final.
    {"a\\s+", false, "xx a  ", -1, false, true, Zorv::ARE_NO_MATCH, 0, 0, 3},
    {"a\\s+", false, "xx a  yy", -1, false, true, Zorv::ARE_OK, 3, 6, 0},
    {"a\\s+", false, "xx a  y", -1, false, true, Zorv::ARE_OK, 3, 6, 0},
    {"a\\s+b", false, "xx a  b", -1, false, true, Zorv::ARE_NO_MATCH, 0, 0, 3},
    {"a\\s+b", false, "xx a  byy", -1, false, true, Zorv::ARE_OK, 3, 7, 0},
    // A later match inside the window does not win over an earlier one still in progress.
    {"a[^;]*;|b", false, "a b b", -1, false, true, Zorv::ARE_NO_MATCH, 0, 0, 0},
    {"a[^;]*;|b", false, "a b b;", -1, false, false, Zorv::ARE_OK, 0, 6, 0},
    // No match in progress: everything up to where one may begin is passed over.
    {"foo.bar", false, "zzzz\nfo", -1, false, true, Zorv::ARE_NO_MATCH, 0, 0, 5},
    {"foo.bar", false, "zzzz\nfx", -1, false, true, Zorv::ARE_NO_MATCH, 0, 0, 7},
    // No end of line or text at the window's end.
    {"b$", false, "ab", -1, false, true, Zorv::ARE_NO_MATCH, 0, 0, 1},
    {"b$", false, "ab", -1, false, false, Zorv::ARE_OK, 1, 2, 0},
    // A pattern tied to the input's start dies at once: nothing is held.
    {"^ab", false, "xab", -1, false, true, Zorv::ARE_NO_MATCH, 0, 0, 3},
    // Resumed, or starting behind a match, the character in front is read as any character there,
    // not as a text's start.
    {"***:\\ya\\s", false, "a b", 'b', true, false, Zorv::ARE_NO_MATCH, 0, 0, 3},
    {"***:\\ya\\s", false, "a b", 'b', false, false, Zorv::ARE_NO_MATCH, 0, 0, 3},
    {"***:\\ya\\s", false, "a b", -1, false, false, Zorv::ARE_OK, 0, 2, 0},
    {"^a", true, "ab", '\n', true, true, Zorv::ARE_OK, 0, 1, 0},
    {"^a", true, "ab", 'x', true, true, Zorv::ARE_NO_MATCH, 0, 0, 2},
    // Empty matches, and the shortest-preferring kind that is final at its first end.
    {"x*", false, "abc", -1, false, true, Zorv::ARE_OK, 0, 0, 0},
    {"***:a\\s+?", false, "a   ", -1, false, true, Zorv::ARE_OK, 0, 2, 0},
    {"***:a\\s+?b", false, "a   ", -1, false, true, Zorv::ARE_NO_MATCH, 0, 0, 0},
    // What the step cannot search: back references and lookahead constraints look past the window.
    {"***:(a)\\1", false, "aa", -1, false, true, Zorv::ARE_ERR_INVALID_ARGUMENT, 0, 0, 2},
    {"***:a(?=b)", false, "ab", -1, false, true, Zorv::ARE_ERR_INVALID_ARGUMENT, 0, 0, 2},
};

template <class Str, class Ch> void RunCase(const StepCase& c) {
    int compiled = 0;
    const std::string p8 = c.pattern, t8 = c.text;
    const Zorv::RegexHandle h = Zorv::RegexCompileChecked(
        Str(std::basic_string<Ch>(p8.begin(), p8.end()).c_str()), false, c.newline, true, true, compiled);
    ASSERT_TRUE(h) << c.pattern;
    const bool streams = c.result != Zorv::ARE_ERR_INVALID_ARGUMENT;
    EXPECT_EQ(streams, Zorv::RegexCanStream(h)) << c.pattern;
    const std::basic_string<Ch> text(t8.begin(), t8.end());
    Zorv::AreMatch m{-1, -1};
    uint64_t live = 12345;
    const int r = Zorv::RegexSearchStep(h, text.data(), text.size(), c.before, c.resumed, c.more, m, live);
    ASSERT_EQ(c.result, r) << c.pattern << " on " << c.text;
    if (r == Zorv::ARE_OK) {
        EXPECT_EQ(c.start, m.start) << c.pattern << " on " << c.text;
        EXPECT_EQ(c.end, m.end) << c.pattern << " on " << c.text;
    } else {
        EXPECT_EQ(c.live, live) << c.pattern << " on " << c.text;
    }
}

TEST(RegexStream, StepsTellFinalMatchesFromOnesTheInputMayChange) {
    for (const StepCase& c : kCases) {
        RunCase<Zorv::stringEx, char>(c);
        RunCase<Zorv::wstringEx, wchar_t>(c);
    }
}

// An input that arrives `piece` characters at a time, searched with a scanner's steps as the search
// command does: each step is handed the input from where the step before said a match may still
// begin (resumed there, or afresh where that was the step's own start). Stops early, with
// `bounded` false, once the live-start runs have read more than `lookLimit` characters.
struct Streamed {
    std::vector<std::pair<uint64_t, uint64_t>> matches;
    uint64_t looks = 0;
    bool bounded = true;
    // The most input held at once: from where a match may still begin to what has arrived.
    uint64_t held = 0;
};

Streamed StepsOver(const Zorv::RegexHandle& h, const std::string& text, size_t piece,
                   uint64_t lookLimit = ~uint64_t(0)) {
    Streamed out;
    Zorv::RegexScanner scan(h);
    uint64_t from = 0, resumeAt = ~uint64_t(0), fed = 0;
    for (;;) {
        fed = text.size() - fed < piece ? text.size() : fed + piece;
        const bool atEnd = fed == text.size();
        while (from < fed) {
            const bool resumed = from == resumeAt;
            const int64_t before = from > 0 ? int64_t(static_cast<unsigned char>(text[from - 1])) : -1;
            Zorv::AreMatch m{-1, -1};
            uint64_t live = 0;
            const int r = scan.SearchStep(text.data() + from, fed - from, before, resumed, !atEnd, m, live);
            if (r == Zorv::ARE_NO_MATCH) {
                const uint64_t p = from + live;
                resumeAt = atEnd || (p == from && !resumed) ? ~uint64_t(0) : p;
                from = p;
                break;
            }
            EXPECT_EQ(Zorv::ARE_OK, r);
            if (r != Zorv::ARE_OK) return out;
            resumeAt = ~uint64_t(0);
            out.matches.emplace_back(from + uint64_t(m.start), from + uint64_t(m.end));
            from += uint64_t(m.end) + (m.end == m.start ? 1 : 0);
        }
        out.looks = scan.LiveLooks();
        out.held = std::max<uint64_t>(out.held, fed - from);
        if (atEnd) return out;
        if (out.looks > lookLimit) {
            out.bounded = false;
            return out;
        }
    }
}

// Every match of the whole text, one search after the other.
std::vector<std::pair<uint64_t, uint64_t>> WholeMatches(const Zorv::RegexHandle& h, const std::string& text) {
    std::vector<std::pair<uint64_t, uint64_t>> out;
    for (uint64_t pos = 0; pos <= text.size();) {
        const int64_t before = pos > 0 ? int64_t(static_cast<unsigned char>(text[pos - 1])) : -1;
        Zorv::AreMatch m{-1, -1};
        const int r = Zorv::RegexSearchFirst(h, text.data() + pos, text.size() - pos, before, false, m);
        if (r != Zorv::ARE_OK) {
            EXPECT_EQ(Zorv::ARE_NO_MATCH, r);
            break;
        }
        out.emplace_back(pos + uint64_t(m.start), pos + uint64_t(m.end));
        pos += uint64_t(m.end) + (m.end == m.start ? 1 : 0);
    }
    return out;
}

Zorv::RegexHandle CompileAcrossLines(const char* pattern, bool ignoreCase = false) {
    int compiled = 0;
    return Zorv::RegexCompileChecked(Zorv::stringEx(pattern), ignoreCase, false, true, true, compiled);
}

// A match that stays open over many windows, that opens at the input's start or further on, that
// closes now and then or only at the very end, and text of a few letters at random: the steps find
// what one search after the other finds in the whole text, in pieces of every size.
TEST(RegexStream, StepsOverArrivingPiecesFindWhatTheWholeTextHolds) {
    const std::string open = ZorvTest::RepeatedTo("e abc\n", 12000);
    std::string closing = open;
    for (size_t i = 4999; i < closing.size(); i += 5003)
        closing[i] = 'Q';
    std::string random(40000, ' ');
    std::mt19937 rng(7);
    const std::string letters = "eQab ;\n";
    for (char& c : random)
        c = letters[rng() % letters.size()];
    // A match held open for a while, closed by one of a few bytes at distances about where a run
    // that stays in one set begins to pass over the text with a byte search, and about that
    // search's piece.
    std::string spaced;
    const std::string closers = "QZY;X";
    size_t k = 0;
    for (size_t gap : {1, 30, 31, 32, 33, 34, 63, 64, 65, 4094, 4095, 4096, 4097, 4100, 9000, 70000})
        spaced += "e" + std::string(gap, 'a') + closers[k++ % closers.size()] + "b\n";
    // Digits for the pattern that holds no string but a run of them.
    std::string digits(40000, ' ');
    const std::string withDigits = "12345eQR \n;";
    for (char& c : digits)
        c = withDigits[rng() % withDigits.size()];
    const std::vector<std::string> texts = {open,    "zz\n" + open, open + "Q", "zz\n" + open + "Q;",
                                            closing, random,        spaced,     digits};
    for (const char* pattern : {"e.*Q", "e[^Q]*Q", "b[^;]*;", "a.*Q|c;", "e[^QZ]*Z", "e[^QZY]*Y",
                                "e[^QZY;]*;", "e(a|b)*Q", "abc", "Q|bc\n", "[0-9]{3}[^0-9]*[QR]"}) {
        const Zorv::RegexHandle h = CompileAcrossLines(pattern);
        ASSERT_TRUE(h) << pattern;
        ASSERT_EQ(Zorv::RegexScanner::Mode::kAround, Zorv::RegexScanner(h).GetMode()) << pattern;
        for (const std::string& text : texts) {
            const auto whole = WholeMatches(h, text);
            for (size_t piece : {size_t(1), size_t(7), size_t(4096), size_t(65536)}) {
                // One character at a time only over a short text: the steps stay cheap in total.
                const std::string& t = piece == 1 ? text.substr(0, 3000) : text;
                const auto expect = piece == 1 ? WholeMatches(h, t) : whole;
                EXPECT_EQ(expect, StepsOver(h, t, piece).matches)
                    << pattern << ", " << t.size() << " characters in pieces of " << piece;
            }
        }
    }
}

// A match that opens and never closes, 16 MiB arriving in small pieces: the runs that find where a
// match may still begin read what is new, not everything held again at every step.
TEST(RegexStream, AnOpenMatchOverManyPiecesIsReadOnce) {
    const std::string open = ZorvTest::RepeatedTo("e abc\n", size_t(16) << 20);
    const Zorv::RegexHandle h = CompileAcrossLines("e.*Q");
    ASSERT_TRUE(h);
    for (const std::string& text : {open, "zz\n" + open, open + "Q"}) {
        const Streamed s = StepsOver(h, text, 16384, 4 * text.size());
        EXPECT_TRUE(s.bounded) << s.looks << " characters read for " << text.size();
        if (text.back() == 'Q')
            EXPECT_EQ((std::vector<std::pair<uint64_t, uint64_t>>{{0, text.size()}}), s.matches);
        else
            EXPECT_TRUE(s.matches.empty());
    }
}

// Matches that open and close again: once a match has closed, or died, the input before it is let
// go, however long the matches stay open and whichever of a few bytes closes them.
TEST(RegexStream, InputIsLetGoOnceTheOpenMatchesClose) {
    std::string text = ZorvTest::RepeatedTo("e abc\n", 200000);
    const std::string closers = "QZY";
    for (size_t i = 4999, k = 0; i < text.size(); i += 5003)
        text[i] = closers[k++ % closers.size()];
    // The most a match can stay open: to the next Q, or to the next of the bytes that close or end
    // it; what the steps hold beyond that is two pieces at most.
    const struct {
        const char* pattern;
        size_t open;
    } cases[] = {{"e[^Q]*Q", 3 * 5003},
                 {"e[^QZ]*Q", 5003},
                 {"e[^QZY]*Q", 5003},
                 {"e[^QZ]*[QZ]", 5003},
                 {"e[^QZYb]*Q", 6}};
    for (const auto& c : cases) {
        const Zorv::RegexHandle h = CompileAcrossLines(c.pattern);
        ASSERT_TRUE(h) << c.pattern;
        const Streamed s = StepsOver(h, text, 4096);
        EXPECT_EQ(WholeMatches(h, text), s.matches) << c.pattern;
        EXPECT_LE(s.held, c.open + 2 * 4096) << c.pattern;
    }
}

} // namespace

// Patterns with no string to look for are stepped through by the forward automaton, which the
// engine's step stands in for only where a match stays open far behind the window's end (a run of
// letters thousands long): dense, sparse and adversarial texts, both preferences, word constraints,
// empty-free and nearly empty matches, in pieces of every size, give what one search after the
// other finds in the whole text, and the text held stays near the piece's size where matches are
// short.
TEST(RegexStream, ForwardStepsFindWhatTheWholeTextHolds) {
    std::mt19937 rng(65);
    auto randomOf = [&](const std::string& alphabet, size_t n) {
        std::string s(n, ' ');
        for (char& c : s)
            c = alphabet[rng() % alphabet.size()];
        return s;
    };
    std::string sparse;
    while (sparse.size() < 60000)
        sparse += std::string(rng() % 900, ' ') + (rng() % 2 ? "PM_RESUME" : "ab9 Xy") + "\n\t";
    const struct {
        const char* name;
        std::string text;
        bool shortMatches;
    } texts[] = {
        {"dense", randomOf("AB_9az ;\n", 60000), true},
        {"sparse", sparse, true},
        {"capitals", randomOf("ABCDE_0", 3000) + " x " + randomOf("ABZab ", 20000), false},
        {"letters", std::string(9000, 'a') + "Q " + std::string(6000, 'b'), false},
    };
    int forward = 0;
    for (const char* pattern : {"[A-Z][A-Z0-9_]{3,}", "[a-z]+Q", "[a-z]+[0-9]", "***:\\y[A-Z]\\w*",
                                "***:[A-Z]+?_?", "(a|b)+;?", "[A-Z]_|9a", "***:\\w+\\M"}) {
        const Zorv::RegexHandle h = CompileAcrossLines(pattern);
        ASSERT_TRUE(h) << pattern;
        if (Zorv::RegexScanner(h).GetMode() != Zorv::RegexScanner::Mode::kForward) continue;
        ++forward;
        for (const auto& x : texts) {
            const auto whole = WholeMatches(h, x.text);
            for (size_t piece : {size_t(1), size_t(7), size_t(97), size_t(4096)}) {
                const std::string& t = piece == 1 ? x.text.substr(0, 3000) : x.text;
                const Streamed s = StepsOver(h, t, piece);
                EXPECT_EQ(piece == 1 ? WholeMatches(h, t) : whole, s.matches)
                    << pattern << ", " << x.name << " in pieces of " << piece;
                if (x.shortMatches) {
                    EXPECT_LE(s.held, piece + 64) << pattern << ", " << x.name << " in pieces of " << piece;
                }
            }
        }
    }
    EXPECT_GE(forward, 5);
}

// Where runs of the forward automaton stay alive over most of the text with no match ending (a
// class that takes a newline in C-like text, an anchor that lets no match begin after the start) the
// steps hand the text to the engine's step, and take it back where matches stand close again; where
// every run of a few sets begins a match a step reads on from the first run alone. Stretches thick
// with matches (one every two or three characters), stretches without one and both in turn, in
// pieces of every size, give what one search after the other finds in the whole text, and the steps
// hold little more than a piece where matches are short.
TEST(RegexStream, ForwardStepsThatHandOverFindWhatTheWholeTextHolds) {
    std::mt19937 rng(72);
    auto randomOf = [&](const std::string& alphabet, size_t n) {
        std::string s(n, ' ');
        for (char& c : s)
            c = alphabet[rng() % alphabet.size()];
        return s;
    };
    // C-like text: words, blanks, newlines, a few digits and operators.
    auto cLike = [&](size_t n) {
        static const char* const pieces[] = {"static", "int", "x_1", "return", " ", " ",  "\n", "\t",  "(",
                                             ")",      ";",   "42",  "+",      "*", "Ab", "a",  "0x1F"};
        std::string s;
        while (s.size() < n)
            s += pieces[rng() % std::size(pieces)];
        return s;
    };
    std::string turns;
    while (turns.size() < 60000)
        turns += cLike(3000 + rng() % 3000) + ZorvTest::RepeatedTo("A1 Ab a ", 500 + rng() % 2000);
    // Stretches of close matches with gaps between them that hold none, of lengths about those at
    // which a step hands over, doubles how far it reads first, or halves it again.
    std::string gapped;
    while (gapped.size() < 120000) {
        static const size_t gaps[] = {200,  255,  256,  257,  300,  511,   513,   1000, 2047,
                                      2049, 4095, 4097, 8191, 8193, 16383, 16385, 20000};
        gapped += ZorvTest::RepeatedTo("AB1 0xFF12\nQRSTU_V 7_ ", 20 + rng() % 600);
        gapped += randomOf("xyzqw \n", gaps[rng() % std::size(gaps)]);
    }
    const struct {
        const char* name;
        std::string text;
        bool shortMatches;
    } texts[] = {
        {"A1", ZorvTest::RepeatedTo("A1 ", 30000), true},
        {"Ab", ZorvTest::RepeatedTo("AbAb", 30000), true},
        {"blank letters", ZorvTest::RepeatedTo(" a b c", 30000), true},
        {"C-like", cLike(60000), false},
        {"in turns", turns, false},
        {"random", randomOf("Aa1 \n\t+_", 30000), false},
        {"gapped", gapped, false},
    };
    // `dies`: on the texts of short matches the runs begun die between the matches (where some run
    // stays alive, as `\w{5}` does over a text of letters or a run begun at every blank of ` a b c`
    // does, a match may still begin far behind the window's end).
    // `fold`: without regard to case.
    const struct {
        const char* pattern;
        bool dies;
        bool fold = false;
    } patterns[] = {
        {"\\w{5}\\s+\\w{5}\\s+\\w{5}", false},
        {"[[:digit:]]+[[:space:]]*[*/+-][[:space:]]*[[:digit:]]+", true},
        {"[A-Z][0-9]+", true},
        {"[A-Z][a-z]+", true},
        {"[ \t][a-z]+", true},
        {"[ \t][_a-zA-Z]+\\s{2,8}", false},
        {"***:^(ab|x9|st)?[^ ]{5}$", false},
        {"***:\\y[^ ]{1,4}[^ ]+[[:blank:]]?$", false},
        {"[A-Z]*[[:alpha:]]+", false},
        {"\\s[a-z]+\\s", true},
        {"***:\\y[^a-z]?[^a-z]{5}\\y", false},
        {"***:\\y[A-Z_]{2}[0-9a-f].{1,4}\\w{5}\\M", false, true},
    };
    int forward = 0;
    for (const auto& [pattern, dies, fold] : patterns) {
        const Zorv::RegexHandle h = CompileAcrossLines(pattern, fold);
        ASSERT_TRUE(h) << pattern;
        if (Zorv::RegexScanner(h).GetMode() != Zorv::RegexScanner::Mode::kForward) continue;
        ++forward;
        for (const auto& x : texts) {
            const auto whole = WholeMatches(h, x.text);
            for (size_t piece : {size_t(7), size_t(97), size_t(4096), size_t(65536)}) {
                const Streamed s = StepsOver(h, x.text, piece);
                EXPECT_EQ(whole, s.matches) << pattern << ", " << x.name << " in pieces of " << piece;
                if (x.shortMatches && dies) {
                    EXPECT_LE(s.held, piece + 64) << pattern << ", " << x.name << " in pieces of " << piece;
                }
            }
        }
    }
    EXPECT_GE(forward, 8);
}

// Steps of patterns that may begin a match at most bytes, whose forward run reads every character
// through its one table and goes on from the set begun behind a character where its step dies:
// a counted class framed by word ends, classes before the text's end in one branch of an
// alternation only, a class kept over long stretches, a run whose sets fill the table (capitals of
// the last 14 characters), a shortest-preferring one, a class before blanks up to a line's end (a
// match on few of long lines). On words with a block planted every 100 to 50,000 bytes, on the
// words alone, on text where the runs die at every byte or never, on long lines: the steps
// find what one search after the other finds in the whole text, in pieces of every size, and so do
// the scanner's searches of the whole text.
TEST(RegexStream, ForwardStepsThroughOneTableFindWhatTheWholeTextHolds) {
    std::mt19937 rng(79);
    std::vector<std::string> pool;
    for (int i = 0; i < 500; ++i) {
        std::string w(1 + rng() % 4, ' ');
        for (char& c : w)
            c = char('a' + rng() % 26);
        pool.push_back(w);
    }
    auto words = [&](size_t n) {
        std::string s;
        while (s.size() < n)
            s += pool[rng() % pool.size()] + " ";
        s.resize(n);
        return s;
    };
    const std::string block = " 12345 abcde fghij klmno pqrst uvwxy 3 * 4 zzqq ;\n";
    auto planted = [&](size_t gap, size_t n) {
        std::string s;
        while (s.size() < n)
            s += words(gap) + block;
        return s;
    };
    std::string sets(40000, ' ');
    for (char& c : sets)
        c = rng() % 40 == 0 ? ' ' : rng() % 2 ? 'A' : '0';
    const struct {
        const char* name;
        std::string text;
    } texts[] = {
        {"a block every 100", planted(100, 40000)},
        {"every 200", planted(200, 40000)},
        {"every 2,000", planted(2000, 60000)},
        {"every 20,000", planted(20000, 70000)},
        {"every 50,000", planted(50000, 110000)},
        {"words", words(40000)},
        {"no semicolon, no letters", ZorvTest::RepeatedTo("12 * 4 ", 30000)},
        {"semicolons", ZorvTest::RepeatedTo(";", 5000) + "zzqq;" + ZorvTest::RepeatedTo(";a", 5000)},
        {"capitals and digits", sets},
        {"long lines", words(20000) + "x  \n" + words(30000) + ";\n" + words(25000) + "\t\n"},
    };
    static const char* const patterns[] = {
        "***:\\y[^a-z]?[^a-z]{5}\\y", "***:[^;]$|zzqq",         "***:([^;]$|zzqq)",
        "***:[^;]$|PM_RESUME",        "***:[^;]$|z[^;a]q",      "[^;(]{50}",
        "***:[^ 0][^ ]{13}[0-9]",     "***:\\y[^a-z]{2,6}?\\y", "***:[^a-z]{3}",
        "***:(?n)[^;]\\s*$",
    };
    int forward = 0;
    for (const char* pattern : patterns) {
        const Zorv::RegexHandle h = CompileAcrossLines(pattern);
        ASSERT_TRUE(h) << pattern;
        if (Zorv::RegexScanner(h).GetMode() != Zorv::RegexScanner::Mode::kForward) continue;
        ++forward;
        for (const auto& x : texts) {
            const auto whole = WholeMatches(h, x.text);
            for (size_t piece :
                 {size_t(1), size_t(7), size_t(97), size_t(4096), size_t(65536), x.text.size()}) {
                // One character at a time only over the text's first stretch: the steps stay cheap.
                const std::string& t = piece == 1 ? x.text.substr(0, 3000) : x.text;
                EXPECT_EQ(piece == 1 ? WholeMatches(h, t) : whole, StepsOver(h, t, piece).matches)
                    << pattern << ", " << x.name << " in pieces of " << piece;
            }
            Zorv::RegexScanner scan(h);
            EXPECT_EQ(whole, ScanEveryMatch(scan, x.text)) << pattern << ", " << x.name;
        }
    }
    EXPECT_GE(forward, 7);
}

// Patterns with branches that end only at the text's end and no string or run to look for: where
// the other branches' matches are rare by the bytes they read, the streamed steps are the engine's
// from the start; where they stand close, or no branch ends only at the text's end, the forward
// run's.
TEST(RegexStream, StepsOfRareInnerMatchesAreTheEnginesFromTheStart) {
    const struct {
        const char* pattern;
        bool engine;
    } cases[] = {
        {"***:[^;]$|zzqq", true},
        {"***:([^;]$|zzqq)", true},
        {"***:[^;]$|PM_RESUME", true},
        {"***:[^;]{2}$|z[^;a]q", true},
        {"***:[^;]$|[A-Z][a-z]+", false},
        {"***:[^;]$|\\s", false},
        {"***:\\y[^a-z]?[^a-z]{5}\\y", false},
        {"[^;(]{50}", false},
        {"***:[^ 0][^ ]{13}[0-9]", false},
    };
    for (const auto& [pattern, engine] : cases) {
        const Zorv::RegexHandle h = CompileAcrossLines(pattern);
        ASSERT_TRUE(h) << pattern;
        const Zorv::RegexScanner scan(h);
        ASSERT_EQ(Zorv::RegexScanner::Mode::kForward, scan.GetMode()) << pattern;
        EXPECT_EQ(engine, scan.StepsAreTheEngines()) << pattern;
    }
}

// Steps whose forward automaton meets more sets than its table holds, so that it begins the table
// again now and then within a step (which capitals of the last 14 characters began a match that
// is still alive: thousands of sets): what a step keeps about its sets is let go with them, and the
// steps find what the whole search finds.
TEST(RegexStream, ForwardStepsOverATableBegunAgainFindWhatTheWholeTextHolds) {
    std::mt19937 rng(7214);
    std::string text(200000, ' ');
    for (char& c : text)
        c = "AAAA00000 "[rng() % 10];
    // (The last: a match may begin at most bytes, so that the run reads every character through one
    // table, whose rows are let go with the sets too.)
    for (const char* pattern :
         {"[A-Z][^ ]{13}[0-9]", "***:\\y[A-Z][^ ]{13}[0-9]", "***:[^ 0][^ ]{13}[0-9]"}) {
        const Zorv::RegexHandle h = CompileAcrossLines(pattern);
        ASSERT_TRUE(h) << pattern;
        ASSERT_EQ(Zorv::RegexScanner::Mode::kForward, Zorv::RegexScanner(h).GetMode()) << pattern;
        const auto whole = WholeMatches(h, text);
        EXPECT_FALSE(whole.empty()) << pattern;
        for (size_t piece : {size_t(97), size_t(4096), size_t(65536)})
            EXPECT_EQ(whole, StepsOver(h, text, piece).matches) << pattern << " in pieces of " << piece;
    }
}
