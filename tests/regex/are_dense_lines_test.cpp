// Where the lines holding the program's literal stand close together, the search scans them and the
// lines between them in one run instead of each line alone, and goes back to single lines where
// they thin out. Whichever it does, and wherever the first match stands in a joined run or against
// its ends, the result is the whole scan's (the same pattern compiled to want details) and the C
// library's.
#include <regex.h>

#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "regex/are.h"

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

} // namespace
