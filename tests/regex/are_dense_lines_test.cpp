// Where the lines holding the program's literal stand close together, the search scans them and the
// lines between them in one run instead of each line alone, and goes back to single lines where
// they thin out. Whichever it does, and wherever the first match stands in a joined run or against
// its ends, the result is the whole scan's (the same pattern compiled to want details) and the C
// library's.
#include <regex.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "regex/are.h"
#include "regex/are_exec.h"

using namespace Zorv;

namespace {

struct Found {
    int rc;
    int64_t start, end;
    bool operator==(const Found& o) const {
        return rc == o.rc && (rc != ARE_OK || (start == o.start && end == o.end));
    }
};

Found Search(const AreRegex& re, const std::string& text) {
    AreMatch m{-1, -1};
    AreDetails details{};
    const int rc = AreExec(&re, text.data(), text.size(), &details, 1, &m, 0);
    return {rc, m.start, m.end};
}

// Lines of program-like text; `thick` of them in a hundred hold the literal's byte.
std::string Filler(std::mt19937& rng, size_t size, int thick, char literal) {
    static const char* const words[] = {"int",  "x",    "ab", "return", "foo_bar", "q",  "7",
                                        "(a)",  "b, c", "12", "e",      "ok;",     "zz", "y = 3",
                                        "else", "{",    "}",  "name",   "e1",      "9e"};
    std::string s;
    while (s.size() < size) {
        std::string line;
        const int n = 1 + static_cast<int>(rng() % 8);
        for (int i = 0; i < n; i++) {
            line += words[rng() % std::size(words)];
            line += ' ';
        }
        if (static_cast<int>(rng() % 100) < thick) line.insert(rng() % line.size(), 1, literal);
        s += line;
        s += '\n';
    }
    return s;
}

TEST(AreDenseLines, StretchesAndLinesFindTheMatchOfTheWholeScan) {
    struct Case {
        const char* pattern;
        char literal;      // the byte the filler's lines hold
        const char* match; // a text the pattern matches
    };
    // A first set that most bytes keep (long runs pay) and one that letters leave (only short ones do).
    const Case cases[] = {
        {"[0-9]+\\.[0-9]+e[0-9]", '.', "31.5e7"},
        {"[a-z]+_[0-9]+q", 'q', "ab_12q"},
        {"static (int|void) [a-z_]+\\(", 's', "static int f_b("},
        {"(ab|cd)e\\.", '.', "cde."},
    };
    std::mt19937 rng(3505);
    for (const Case& c : cases) {
        AreRegex fast, whole;
        ASSERT_EQ(ARE_OK, AreCompile(&fast, c.pattern, std::strlen(c.pattern), ARE_EXTENDED)) << c.pattern;
        ASSERT_EQ(ARE_OK,
                  AreCompile(&whole, c.pattern, std::strlen(c.pattern), ARE_EXTENDED | ARE_WANT_DETAILS))
            << c.pattern;
        regex_t oracle;
        ASSERT_EQ(0, regcomp(&oracle, c.pattern, REG_EXTENDED));
        for (int round = 0; round < 24; round++) {
            // Thick, thin, and thick then thin then thick again.
            const int thick = round % 3 == 0 ? 60 : round % 3 == 1 ? 2 : 0;
            std::string text;
            if (thick > 0) {
                text = Filler(rng, 70000 + rng() % 80000, thick, c.literal);
            } else {
                text = Filler(rng, 40000, 70, c.literal) + Filler(rng, 30000, 0, c.literal) +
                       Filler(rng, 80000, 70, c.literal);
            }
            // The match on a line of its own or inside one: near the 64 KiB a joined run spans at
            // most, or anywhere; some rounds have none.
            if (round % 4 != 3) {
                size_t at = round % 2 ? 60000 + rng() % 12000 : rng() % text.size();
                if (round % 8 == 0) at = text.find('\n', at) + 1;
                if (at > text.size()) at = text.size();
                text.insert(at, std::string(" ") + c.match + " ");
            }
            // Twice in a row: the second search meets the DFA as the first one left it.
            for (int again = 0; again < 2; again++) {
                const Found got = Search(fast, text);
                ASSERT_EQ(got, Search(whole, text)) << c.pattern << " round " << round;
                regmatch_t pm[1];
                const Found want{regexec(&oracle, text.c_str(), 1, pm, 0) == 0 ? ARE_OK : ARE_NO_MATCH,
                                 pm[0].rm_so, pm[0].rm_eo};
                ASSERT_EQ(got, want) << c.pattern << " round " << round;
            }
        }
        regfree(&oracle);
        AreFree(&fast);
        AreFree(&whole);
    }
}

// Every match of a long line found one search after another, each from where the last match ended
// as a search command goes through its input: the line's end is looked for a stretch at a time and
// the scan goes on from where it last stood with nothing of a match begun, so a match that runs across
// the stretches' ends, one that ends just at them, and long stretches with the literal but no match
// are all the whole scan's, and the C library's.
TEST(AreDenseLines, MatchAfterMatchInALongLineIsTheWholeScans) {
    const char* const patterns[] = {
        "[YQ]", "Y|Q", "[a-j]Y[a-j]", "x[a-j]*Y", "Y[a-j]*Q", "[a-c]+Y", "Y[^Q\n]{200}", "(x|Q)[a-j]*Y",
    };
    std::mt19937 rng(58);
    // Random letters a-j with Y at gaps from one byte to a few thousand, x and Q here and there, and
    // now and then a newline; one text without a newline at all.
    std::vector<std::string> texts;
    for (int k = 0; k < 4; ++k) {
        std::string t;
        const size_t size = 60000 + rng() % 30000;
        while (t.size() < size) {
            const uint32_t gap = rng() % 4 == 0 ? rng() % 3000 : rng() % 120;
            for (uint32_t i = 0; i < gap; ++i)
                t += static_cast<char>('a' + rng() % 10);
            t += "YYYQx"[rng() % 5];
            if (k > 0 && rng() % 200 == 0) t += '\n';
        }
        texts.push_back(t);
    }
    for (const char* pattern : patterns) {
        AreRegex fast, whole;
        ASSERT_EQ(ARE_OK,
                  AreCompile(&fast, pattern, std::strlen(pattern), ARE_EXTENDED | ARE_NEWLINE_SENSITIVE))
            << pattern;
        ASSERT_EQ(ARE_OK, AreCompile(&whole, pattern, std::strlen(pattern),
                                     ARE_EXTENDED | ARE_NEWLINE_SENSITIVE | ARE_WANT_DETAILS))
            << pattern;
        regex_t oracle;
        ASSERT_EQ(0, regcomp(&oracle, pattern, REG_EXTENDED | REG_NEWLINE));
        for (const std::string& text : texts) {
            uint64_t matches = 0;
            for (uint64_t from = 0; from < text.size();) {
                const int flags = from > 0 ? ARE_NOT_BOL : 0;
                AreMatch got{-1, -1}, want{-1, -1};
                AreDetails details{};
                const int rc =
                    AreExec(&fast, text.data() + from, text.size() - from, nullptr, 1, &got, flags);
                ASSERT_EQ(rc,
                          AreExec(&whole, text.data() + from, text.size() - from, &details, 1, &want, flags))
                    << pattern << " from " << from;
                regmatch_t pm[1];
                pm[0].rm_so = regoff_t(from);
                pm[0].rm_eo = regoff_t(text.size());
                const bool found =
                    regexec(&oracle, text.c_str(), 1, pm, REG_STARTEND | (from > 0 ? REG_NOTBOL : 0)) == 0;
                ASSERT_EQ(found, rc == ARE_OK) << pattern << " from " << from;
                if (rc != ARE_OK) break;
                ASSERT_EQ(got.start, want.start) << pattern << " from " << from;
                ASSERT_EQ(got.end, want.end) << pattern << " from " << from;
                ASSERT_EQ(from + uint64_t(got.start), uint64_t(pm[0].rm_so)) << pattern;
                ASSERT_EQ(from + uint64_t(got.end), uint64_t(pm[0].rm_eo)) << pattern;
                ++matches;
                from += uint64_t(got.end > got.start ? got.end : got.start + 1);
            }
            EXPECT_GT(matches, 0u) << pattern;
        }
        regfree(&oracle);
        AreFree(&fast);
        AreFree(&whole);
    }
}

// Every match of a text, each searched for from where the last one ended, with the character in
// front handed in, as a search command goes through its input. `fast`: through the calls a search
// command makes, which keep their automata in one record; the record's count of the work of all
// the calls goes to *work. Otherwise through the whole scan (a pattern compiled to want details).
std::vector<std::pair<int64_t, int64_t>> EveryMatch(const AreRegex& re, const std::string& text, bool fast,
                                                    int64_t* work) {
    std::vector<std::pair<int64_t, int64_t>> out;
    detail::regex::AreKeptLookahead kept;
    for (uint64_t from = 0; from <= text.size();) {
        AreMatch m{-1, -1};
        AreDetails details{};
        const char* rest = text.data() + from;
        const uint64_t n = text.size() - from;
        const int rc = fast ? detail::regex::AreExecT<detail::regex::AreNarrow>(
                                  &re, rest, n, nullptr, 1, &m, 0, &kept,
                                  from > 0 ? int64_t{static_cast<unsigned char>(rest[-1])} : -1)
                            : AreExec(&re, rest, n, &details, 1, &m, 0, from > 0 ? rest - 1 : nullptr);
        if (rc != ARE_OK) {
            if (rc != ARE_NO_MATCH) out.emplace_back(-1, rc);
            break;
        }
        out.emplace_back(int64_t(from) + m.start, int64_t(from) + m.end);
        from += uint64_t(m.end > m.start ? m.end : m.start + 1);
    }
    if (work) *work = kept.work;
    return out;
}

// Short lines that each hold the literal and a match, found one match after another: a call pays
// about the text up to its match, not the lines ahead that the lines of its match would join (the
// characters looked at and scanned over all the calls stay a few times the text). The matches are
// the whole scan's there and on texts where joining runs pays: the literal in most lines and
// matches seldom, lines without the literal, long lines, matches at line ends, lines ending in CR LF.
TEST(AreDenseLines, MatchAfterMatchInShortLinesCostsAboutTheText) {
    const struct {
        const char* pattern;
        bool everyLine; // matches in nearly every line of the dense texts
    } patterns[] = {
        {"[ \t][a-z]+", true},       {"[ \t][a-z]", true},          {"[ \t][a-z]+\r?$", true},
        {"[a-z]+ = [0-9]+;", false}, {"(int|char) [a-z_]+", false},
    };
    std::mt19937 rng(6511);
    static const char* const words[] = {"int",  "x", "return", "foo_bar", "q",   "char", "b = 12;",
                                        "else", "{", "}",      "name",    "e1;", "7",    "(a)"};
    auto line = [&](int n, bool tabs) {
        std::string s;
        for (int i = 0; i < n; i++) {
            if (i > 0 || tabs) s += tabs && i == 0 ? '\t' : ' ';
            s += words[rng() % std::size(words)];
        }
        return s;
    };
    struct Text {
        std::string name, text;
        bool dense; // the literal and a match in nearly every line
    };
    std::vector<Text> texts;
    std::string dense, crlf, seldom, without, longLines, lineEnds;
    while (dense.size() < 60000)
        dense += line(2 + int(rng() % 4), rng() % 2) + "\n";
    while (crlf.size() < 60000)
        crlf += line(2 + int(rng() % 4), rng() % 2) + "\r\n";
    // The literal in every line, a match seldom: blanks before digits and signs only.
    while (seldom.size() < 60000)
        seldom += rng() % 300 ? " 12 + 3 ;\n" : " 12 + 3 int name\n";
    // Most lines without the literal at all.
    while (without.size() < 60000)
        without += rng() % 200 ? "ABC_DEF+12;\n" : line(3, false) + "\n";
    while (longLines.size() < 60000)
        longLines += (rng() % 2 ? std::string(3000 + rng() % 3000, 'Z') : line(400, false)) + "\n";
    while (lineEnds.size() < 60000)
        lineEnds += std::string("Z") + (rng() % 2 ? " abc" : "\tq") + (rng() % 3 ? "\n" : "\r\n");
    texts.push_back({"dense", dense, true});
    texts.push_back({"dense CR LF", crlf, true});
    texts.push_back({"seldom", seldom, false});
    texts.push_back({"without", without, false});
    texts.push_back({"long lines", longLines, false});
    texts.push_back({"line ends", lineEnds, true});
    for (const auto& [pattern, everyLine] : patterns) {
        AreRegex fast, whole;
        const int32_t flags = ARE_EXTENDED | ARE_NEWLINE_SENSITIVE;
        ASSERT_EQ(ARE_OK, AreCompile(&fast, pattern, std::strlen(pattern), flags)) << pattern;
        ASSERT_EQ(ARE_OK, AreCompile(&whole, pattern, std::strlen(pattern), flags | ARE_WANT_DETAILS))
            << pattern;
        // The search of the lines that hold the literal is what is looked at here.
        ASSERT_GT(static_cast<const detail::regex::AreProgram<detail::regex::AreNarrow>*>(fast.program)
                      ->literal.length,
                  0)
            << pattern;
        for (const Text& t : texts) {
            SCOPED_TRACE(std::string(pattern) + " on " + t.name);
            int64_t work = 0;
            const auto got = EveryMatch(fast, t.text, true, &work);
            ASSERT_EQ(got, EveryMatch(whole, t.text, false, nullptr));
            if (t.dense && everyLine) {
                EXPECT_GE(got.size(), t.text.size() / 40);
            }
            EXPECT_LE(work, 16 * int64_t(t.text.size())) << got.size() << " matches";
        }
        AreFree(&fast);
        AreFree(&whole);
    }
}

} // namespace
