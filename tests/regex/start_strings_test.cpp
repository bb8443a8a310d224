// Patterns whose matches all begin with one of a few strings (alternations of many words) are
// searched from the occurrences of those strings: the strings the scanner picks, and the matches it
// finds against the whole search's, match after match, in every context, on texts thick with
// occurrences that begin no match, nearly free of them, and in between; each match it reports is
// also the C library's leftmost-longest match from the same place.
#include <regex.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "regex/regex_compile.h"
#include "regex/regex_scan.h"
#include "regex/regex_search.h"
#include "scan_test_util.h"
#include "string/stringEx.h"

using namespace Zorv;

namespace {

RegexHandle Compile(const std::string& pattern, bool icase, bool newline) {
    return CompileForScan(pattern, icase, newline);
}

std::string Describe(const std::vector<RegexLiteral>& set) {
    return DescribeLiterals(set);
}

const char kKeywords[] = "if|else|while|for|switch|case|break|continue|return|goto|do|default";

TEST(RegexScannerStarts, PicksTheStringsEveryMatchBeginsWith) {
    const struct {
        const char* pattern;
        bool icase;
        const char* starts; // "" where the strings are not looked for
    } cases[] = {
        {kKeywords, false, "break case continue default do else for goto if return switch while"},
        {kKeywords, true,
         "break/i case/i continue/i default/i do/i else/i for/i goto/i if/i return/i switch/i while/i"},
        {"***:(?i)(if|else|while|for|switch|case|break|continue|return)", false,
         "break/i case/i continue/i else/i for/i if/i return/i switch/i while/i"},
        // A string that begins another stands for both; strings are cut at eight bytes.
        {"ab|abc|cd|cde|ef|gh|ij|kl|mn|op|qr", false, "ab cd ef gh ij kl mn op qr"},
        {"***:(abcdefghijk|bcdefghijkl|c1|d1|e1|f1|g1|h1|i1)\\w*", false,
         "abcdefgh bcdefghi c1 d1 e1 f1 g1 h1 i1"},
        // Classes of two cases fold; other classes make a string per byte.
        {"([Ee]rr|[Ww]arn|[Ii]nfo|[Dd]ebug|[Tt]race|[Ff]atal|[Nn]ote|[Hh]int|[Cc]rit)", false,
         "crit/i debug/i err/i fatal/i hint/i info/i note/i trace/i warn/i"},
        {"(Q[12]|X[12]|qq|xx|zz|jj|kk|vv|ww)", false, "Q1 Q2 X1 X2 jj kk qq vv ww xx zz"},
        // Where a string every match holds is looked for already, or the first bytes are too
        // common or too many, or a match may begin with one byte: not looked for.
        // Strings the around mode looks for that stand at the start of every match: the start
        // strings, read on as far as they stay few, serve in their place.
        {"(ERROR|WARN|INFO|DEBUG)[: ]", false, "DEBUG  DEBUG: ERROR  ERROR: INFO  INFO: WARN  WARN:"},
        {"(ERROR|WARN|INFO|DEBUG)[: ]", true,
         "debug /i debug:/i error /i error:/i info /i info:/i warn /i warn:/i"},
        // ... but not where one of them stands later in a match, nor where an occurrence is the
        // match, nor where there is one string.
        {"(ERROR|WARN|INFO|DEBUG)\\w*zq", false, ""},
        {"ERROR|WARN|INFO|DEBUG", false, ""},
        {"ERROR[: ]", false, ""},
        {"***:\\s(a|b|c|d|e|f|g|h|i|j)", false, ""},
        {"[a-z]+", false, ""},
        {"if|else|while|for|switch|case|break|continue|return|goto|do|default|x", false, ""},
        {"(e|t|a|o|i|n|s|r|h)(e|t|a|o|i|n|s|r|h)", false, ""},
        {"***:(if|else|while|for|switch|case|break|continue|return)(?=x)", false, ""},
        // Many strings whose first bytes are rare, or not rare enough: the engine passes over the
        // bytes that begin no match, which costs less than reading every byte.
        {"***:[0-9]+(UL|ULL|U|L)\\y", false, ""},
        {"[0-9]+[a-z]+", false, ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.pattern) + (k.icase ? " (icase)" : ""));
        const RegexHandle h = Compile(k.pattern, k.icase, true);
        ASSERT_TRUE(h);
        RegexScanner scan(h);
        EXPECT_EQ(Describe(scan.StartStrings()), k.starts);
        if (*k.starts && scan.Required().empty()) {
            EXPECT_EQ(scan.GetMode(), RegexScanner::Mode::kForward);
        }
    }
}

// Where every match begins with a run of a few sets of bytes, and every such run is a match whatever
// stands around it, the run is looked for with its vector test and the first one found begins the
// match, however thick the runs. Not where a run may begin no match (the engine's skip passes over
// those for less), where a match may be one byte long, where the byte in front or behind decides,
// nor where the run is the whole match (the around mode's).
TEST(RegexScannerStarts, RunsOfSetsThatAreMatchesAreLookedFor) {
    const struct {
        const char* pattern;
        bool icase;
        const char* run; // "" where no run is looked for
    } cases[] = {
        {"[A-Z][A-Z0-9_]+", false, "[A-Z][0-9A-Z_]"},
        {"[a-z][0-9]+[a-z_]*", false, "[a-z][0-9]"},
        {"[a-z][0-9]+", true, "[A-Za-z][0-9]"},
        {"[A-Z][A-Z0-9_]{3,}", false, "[A-Z][0-9A-Z_][0-9A-Z_][0-9A-Z_]"},
        {"[ \\t][a-z]+", false, "[\t ][a-z]"},
        {"[0-9][0-9a-fx]+", false, "[0-9][0-9a-fx]"},
        {"[A-Z][a-z]+", false, "[A-Z][a-z]"},
        {"[a-z][a-z]+", false, "[a-z][a-z]"},
        {"[a-z]{3,}", true, "[A-Za-z][A-Za-z][A-Za-z]"},
        {"***:[0-9]+(UL|ULL|U|L)\\y", false, ""},
        {"[A-Z][a-z]+[A-Z]", false, ""},
        {"(ab|cd)x*", false, ""},
        {"[A-Z]+", false, ""},
        {"***:\\y[A-Z][a-z]+", false, ""},
        {"***:[A-Z][a-z]+\\M", false, ""},
        {"***:[A-Z][a-z]+(?=x)", false, ""},
        {"[A-Z][0-9]", false, ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.pattern) + (k.icase ? " (icase)" : ""));
        const RegexHandle h = Compile(k.pattern, k.icase, true);
        ASSERT_TRUE(h);
        RegexScanner scan(h);
        EXPECT_EQ(scan.StartRunIsMatch() ? DescribeByteSets(scan.StartClasses()) : "", k.run);
        if (*k.run) {
            EXPECT_EQ(scan.GetMode(), RegexScanner::Mode::kForward);
        }
    }
}

// A text of `words` of one kind: 0 dense (words back to back), 1 adversarial (their beginnings cut
// short, line ends), 2 sparse (long stretches of digits with a word now and then); some words in
// upper case. `cuts` picks of 8 cut a word short in the adversarial kind; `after` adds what follows
// each piece.
template <class After>
std::string TextOf(std::mt19937& rng, const std::vector<std::string>& words, int kind, unsigned cuts,
                   After after) {
    std::string text;
    const size_t length = kind == 2 ? 3000 : 1 + rng() % 200;
    while (text.size() < length) {
        const std::string& w = words[rng() % words.size()];
        const unsigned pick = rng() % 8;
        if (kind == 2 && rng() % 40 != 0)
            text += static_cast<char>('0' + rng() % 10);
        else if (kind == 1 && pick < cuts)
            text += w.substr(0, 1 + rng() % w.size());
        else if (kind == 1 && pick == cuts)
            text += "\n";
        else if (pick == cuts + 1) {
            std::string up = w;
            for (char& c : up)
                c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
            text += up;
        } else
            text += w;
        after(text);
    }
    return text;
}

// Checks every match the scanner finds in `text` (SearchFirst and SearchRest, each context) against
// the whole search's, and, where the C library reads the pattern (`oracle`), each against its
// leftmost-longest match from the same place. Returns the matches the C library checked.
int CheckAllMatches(const RegexHandle& h, RegexScanner& scan, const std::string& pattern, bool icase,
                    bool newline, const std::string& text, const regex_t* oracle) {
    int checked = 0;
    for (const bool notEol : {false, true})
        for (const bool atStart : {false, true}) {
            const auto want = SearchEveryMatch(
                text, notEol, atStart, [&](const char* t, uint64_t n, int64_t b, bool e, AreMatch& m) {
                    return RegexSearchFirst(h, t, n, b, e, m);
                });
            const auto got = SearchEveryMatch(text, notEol, atStart,
                                              [&](const char* t, uint64_t n, int64_t b, bool e, AreMatch& m) {
                                                  return scan.SearchFirst(t, n, b, e, m);
                                              });
            const auto rest = SearchEveryMatch(text, notEol, atStart,
                                               [&](const char* t, uint64_t n, int64_t b, bool e,
                                                   AreMatch& m) { return scan.SearchRest(t, n, b, e, m); });
            EXPECT_EQ(got, want) << pattern << (icase ? " (icase)" : "") << (newline ? " (newline)" : "")
                                 << " on \"" << text << "\"";
            EXPECT_EQ(rest, want) << pattern;
            if (got != want || !oracle || notEol || !atStart) continue;
            for (const auto& [s, e] : got) {
                regmatch_t pm[1];
                pm[0].rm_so = regoff_t(s);
                pm[0].rm_eo = regoff_t(text.size());
                EXPECT_EQ(0, regexec(oracle, text.c_str(), 1, pm, REG_STARTEND | (s > 0 ? REG_NOTBOL : 0)))
                    << pattern << " at " << s;
                // From the match's own start: the C library's match begins and ends there.
                EXPECT_EQ(uint64_t(pm[0].rm_so), s) << pattern;
                EXPECT_EQ(uint64_t(pm[0].rm_eo), e) << pattern;
                ++checked;
            }
        }
    return checked;
}

// Random alternations of minWords to maxWords words over a few letters (so that they share
// beginnings, overlap and begin one another), in the frames that look at what stands around a match
// or let it run on, against texts of the same letters. Counts the rounds, those in which the scanner
// took the strings' path (`taken`), those with more strings than the vector search takes (`many`),
// and the matches the C library confirmed.
struct Tally {
    int rounds = 0, taken = 0, many = 0, checked = 0;
};

void ExpectWholeSearchMatches(uint32_t seed, int rounds, size_t minWords, size_t maxWords, Tally& tally,
                              const std::string& few = "abcdxyz") {
    std::mt19937 rng(seed);
    static const char* const frames[][2] = {
        {"(", ")"},     {"***:\\m(", ")\\M"},   {"^(", ")"},       {"(", ")$"},       {"(", ")[0-9]*"},
        {"(", ")\\w*"}, {"***:(", ")[a-z]*?x"}, {"***:\\y(", ")"}, {"***:(?:", ")+"}, {"(", ")(ab|c)?"},
        {"(", ")."},    {"***:(", ")[^x]*?y"},
    };
    for (int round = 0; round < rounds; ++round) {
        const std::string letters = round % 2 ? few : "abcdefghijklmnopqrstuvwxyz";
        std::vector<std::string> words;
        for (size_t count = minWords + rng() % (maxWords - minWords + 1); words.size() < count;) {
            std::string w;
            for (size_t len = 2 + rng() % 5; w.size() < len;)
                w += letters[rng() % letters.size()];
            words.push_back(w);
        }
        std::string alt;
        for (const std::string& w : words)
            alt += (alt.empty() ? "" : "|") + w;
        const auto& frame = frames[rng() % std::size(frames)];
        const std::string pattern = frame[0] + alt + frame[1];
        const bool icase = rng() % 4 == 0, newline = rng() % 2 == 0;
        const RegexHandle h = Compile(pattern, icase, newline);
        ASSERT_TRUE(h) << pattern;
        RegexScanner scan(h);
        ++tally.rounds;
        if (!scan.StartStrings().empty()) ++tally.taken;
        if (scan.StartStrings().size() > 64) ++tally.many;
        // The C library judges the frames it reads as the engine does.
        regex_t oracle;
        const bool haveOracle =
            pattern.rfind("***:", 0) != 0 && pattern.find("*?") == std::string::npos &&
            regcomp(&oracle, pattern.c_str(),
                    REG_EXTENDED | (icase ? REG_ICASE : 0) | (newline ? REG_NEWLINE : 0)) == 0;
        // Dense: words back to back; adversarial: their beginnings cut short, in upper case, at
        // line starts; sparse: long stretches of digits with a word now and then.
        for (int kind = 0; kind < 3; ++kind) {
            const std::string text = TextOf(rng, words, kind, 3, [&](std::string& t) {
                if (rng() % 5 == 0) t += " \nxy0"[rng() % 4];
            });
            tally.checked +=
                CheckAllMatches(h, scan, pattern, icase, newline, text, haveOracle ? &oracle : nullptr);
            ASSERT_FALSE(::testing::Test::HasFailure());
        }
        if (haveOracle) regfree(&oracle);
    }
}

// Alternations of 2 to 40 words: the vector search's sets; the scanner must take the strings' path
// for most.
TEST(RegexScannerStarts, FindsTheMatchesOfTheWholeSearch) {
    Tally tally;
    ExpectWholeSearchMatches(5802, 600, 2, 40, tally);
    EXPECT_GT(tally.taken, tally.rounds * 2 / 3);
    EXPECT_GT(tally.checked, 10000);
}

// Alternations of 65 to 400 words: more strings than the vector search takes, searched for by the
// automaton over them where their first bytes are frequent enough in program text and their
// strings rare enough (words of few letters are of sixteen here: of rare letters they are the
// engine's, whose search passes over the bytes that begin no match).
TEST(RegexScannerStarts, LargeAlternationsFindTheMatchesOfTheWholeSearch) {
    Tally tally;
    ExpectWholeSearchMatches(6002, 180, 65, 400, tally, "abcdefghijklmnop");
    EXPECT_GT(tally.many, tally.rounds / 3);
    EXPECT_GT(tally.checked, 5000);
}

// Where the one string or the few strings the around mode looks for stand at the start of every
// match (`0x[0-9a-f]{8}`, `e\M`), the forward automaton runs from each occurrence alone. Random
// strings of a few letters (so that occurrences overlap and begin one another) before tails that
// look at what follows, run on or stop short, on texts thick with matches, thick with occurrences
// that begin none (cut short, followed by the wrong bytes, in the other case, at line ends) and
// nearly free of them.
TEST(RegexScannerStarts, StringsAtTheStartOfEveryMatchFindTheWholeSearchsMatches) {
    // The shapes of the benchmark's rows; several strings that the search for a set of strings
    // serves (s); and the occurrences' path not taken where a match may begin before the string
    // or the string stands later (-).
    const struct {
        const char* pattern;
        char path; // o: from the occurrences alone, s: the start strings' search, -: neither
    } fixed[] = {
        {"0x[0-9a-f]{8}", 'o'}, {"***:e\\M", 'o'},
        {"0x[0-9a-f]+", 'o'},   {"(ab|cd)[0-9]+", 's'},
        {"(ab|e)[a-z]", 'o'},   {"[a-z]*0x[0-9a-f]+", '-'},
        {"x?0x[0-9]", '-'},     {"[0-9]+\\.[0-9]+e[0-9]", '-'},
    };
    for (const auto& k : fixed) {
        const RegexHandle h = Compile(k.pattern, false, true);
        ASSERT_TRUE(h) << k.pattern;
        RegexScanner scan(h);
        const char path = scan.StringsStartMatches() ? 'o' : !scan.StartStrings().empty() ? 's' : '-';
        EXPECT_EQ(path, k.path) << k.pattern << ": " << Describe(scan.Required());
        std::string text;
        for (int i = 0; i < 300; ++i)
            text += i % 3 ? "0x1f ab7 e.5e3 cd_x\n" : "x0x0x0xg abe 0xfffffffffff ";
        CheckAllMatches(h, scan, k.pattern, false, true, text, nullptr);
    }
    std::mt19937 rng(6003);
    static const char* const tails[][2] = {
        {"", "[0-9a-f]{3}"}, {"***:", "\\M"},       {"", "[a-z]*"},      {"", "(c|d)+e"},
        {"***:", ".*?y"},    {"", "[^x]*x"},        {"***:", "\\w+\\y"}, {"", "$"},
        {"", "(b|cc)?d"},    {"***:\\m", "[0-9]*"}, {"^", "[a-d]"},      {"", "[[:digit:]]"},
    };
    int taken = 0, rounds = 0, checked = 0;
    for (int round = 0; round < 400; ++round) {
        const std::string letters = "abcxy0";
        std::vector<std::string> strings(1 + (rng() % 4 == 0 ? rng() % 3 : 0));
        for (std::string& w : strings)
            for (size_t len = 1 + rng() % 3; w.size() < len;)
                w += letters[rng() % letters.size()];
        std::string alt;
        for (const std::string& w : strings)
            alt += (alt.empty() ? "" : "|") + w;
        const auto& tail = tails[rng() % std::size(tails)];
        const std::string pattern = std::string(tail[0]) + "(" + alt + ")" + tail[1];
        const bool icase = rng() % 4 == 0, newline = rng() % 2 == 0;
        const RegexHandle h = Compile(pattern, icase, newline);
        ASSERT_TRUE(h) << pattern;
        RegexScanner scan(h);
        ++rounds;
        if (scan.StringsStartMatches()) ++taken;
        regex_t oracle;
        const bool haveOracle =
            pattern.rfind("***:", 0) != 0 &&
            regcomp(&oracle, pattern.c_str(),
                    REG_EXTENDED | (icase ? REG_ICASE : 0) | (newline ? REG_NEWLINE : 0)) == 0;
        for (int kind = 0; kind < 3; ++kind) {
            // What the tails read: hex digits, letters, the ends they look for.
            const std::string text = TextOf(rng, strings, kind, 2, [&](std::string& t) {
                for (size_t more = rng() % (kind == 1 ? 2 : 5); more > 0; --more)
                    t += "0123abcdefxy \n"[rng() % 14];
            });
            checked +=
                CheckAllMatches(h, scan, pattern, icase, newline, text, haveOracle ? &oracle : nullptr);
            ASSERT_FALSE(HasFailure());
        }
        if (haveOracle) regfree(&oracle);
    }
    EXPECT_GT(taken, rounds / 2);
    EXPECT_GT(checked, 5000);
}

// Where runs of the sets every match begins with may begin no match, the forward run passes over
// what stands between them itself where the first set's bytes are frequent (blanks, capitals),
// and leaves rare ones (digits) and the commonest (lower-case letters) to the engine.
TEST(RegexScannerStarts, RunsThatMayBeginNoMatchAreSkippedToWhereFirstBytesAreFrequent) {
    const struct {
        const char* pattern;
        const char* run; // "" where the forward run does not look for one
    } cases[] = {
        {"[[:blank:]][a-z]+[[:blank:]]", "[\t ][a-z][\t a-z]"},
        {"[A-Z][a-z]+[A-Z]", "[A-Z][a-z][A-Za-z]"},
        {"[ \\t]+[a-z]+", "[\t ][\t a-z]"},
        {"***:[0-9]+(UL|ULL|U|L)\\y", ""},
        {"[a-z][a-z]+[A-Z]", ""},
        {"***:\\y[A-Z][a-z]+[A-Z]\\w*", ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.pattern);
        RegexScanner scan(Compile(k.pattern, false, true));
        EXPECT_FALSE(scan.StartRunIsMatch());
        EXPECT_EQ(DescribeByteSets(scan.StartClasses()), k.run);
        std::string text;
        for (int i = 0; i < 200; ++i)
            text += i % 3 ? "\tab Cd eF  gh\nIj kLm 12UL x9U " : "A Bc Dee\t \tq \n";
        CheckAllMatches(Compile(k.pattern, false, true), scan, k.pattern, false, true, text, nullptr);
    }
}

// Runs of two or three sets of a few bytes, run on by a repetition or a class or stopped short, in
// frames that look at what stands around a match, ignoring case or not, on texts of those bytes:
// thick with runs, thick with their first bytes and runs cut short, and nearly free of them. Every
// match is the whole search's (and the C library's, where it reads the pattern); many patterns take
// the runs' search, and some the forward run's skip to the runs.
TEST(RegexScannerStarts, RunsOfSetsFindTheWholeSearchsMatches) {
    std::mt19937 rng(6601);
    static const char* const sets[] = {"[A-Z]", "[a-z]", "[0-9]",     "[ \\t]", "[A-Z0-9_]",   "[a-f]",
                                       "[xy]",  "[ab]",  "[^a-z\\n]", "Q",      "[[:alpha:]]", "[ \\n]"};
    static const char* const tails[] = {"+", "*",       "{2,}",  "[a-z]*", "[0-9a-f]*", "x?",
                                        "",  "(ab|c)*", "[^ ]*", "+[xy]",  "*[0-9]",    "[a-z]*Q"};
    static const char* const frames[][2] = {{"", ""},        {"^", ""},       {"", "$"},
                                            {"***:\\m", ""}, {"***:", "\\M"}, {"(", ")+"}};
    int rounds = 0, taken = 0, skipped = 0, checked = 0;
    for (int round = 0; round < 600; ++round) {
        std::string run;
        for (size_t k = 2 + rng() % 2; k > 0; --k)
            run += sets[rng() % std::size(sets)];
        const auto& frame = round % 3 ? frames[0] : frames[rng() % std::size(frames)];
        const std::string pattern = frame[0] + run + tails[rng() % std::size(tails)] + frame[1];
        const bool icase = rng() % 4 == 0, newline = rng() % 2 == 0;
        const RegexHandle h = Compile(pattern, icase, newline);
        ASSERT_TRUE(h) << pattern;
        RegexScanner scan(h);
        ++rounds;
        if (scan.StartRunIsMatch()) ++taken;
        if (!scan.StartClasses().empty() && !scan.StartRunIsMatch()) ++skipped;
        regex_t oracle;
        // (The C library reads a backslash in a bracket as itself.)
        const bool haveOracle =
            pattern.rfind("***:", 0) != 0 && pattern.find('\\') == std::string::npos &&
            regcomp(&oracle, pattern.c_str(),
                    REG_EXTENDED | (icase ? REG_ICASE : 0) | (newline ? REG_NEWLINE : 0)) == 0;
        static const char kBytes[] = "AZQaxbfz09_ \t\n-";
        for (int kind = 0; kind < 3; ++kind) {
            std::string text;
            for (size_t length = kind == 2 ? 3000 : 1 + rng() % 300; text.size() < length;) {
                if (kind == 2 && rng() % 50 != 0)
                    text += '-';
                else if (kind == 1 && rng() % 3 == 0)
                    text += std::string(1 + rng() % 6, kBytes[rng() % 3]); // first bytes, cut short
                else
                    text += kBytes[rng() % (sizeof kBytes - 1)];
            }
            checked +=
                CheckAllMatches(h, scan, pattern, icase, newline, text, haveOracle ? &oracle : nullptr);
            ASSERT_FALSE(HasFailure());
        }
        if (haveOracle) regfree(&oracle);
    }
    EXPECT_GT(taken, rounds / 5);
    EXPECT_GT(skipped, rounds / 20);
    EXPECT_GT(checked, 1000);
}

// A pattern that lets a match run on far from its first string, on a long line full of those
// strings and without a match: the automaton's runs from each would read the line again and again;
// the search hands over to the engine and still finds what it finds.
TEST(RegexScannerStarts, RunsThatGoFarHandTheTextToTheEngine) {
    const std::string pattern = "(while|switch|continue|return|default|break|goto|case|else)[a-z ]*[0-9]";
    const RegexHandle h = Compile(pattern, false, true);
    ASSERT_TRUE(h);
    RegexScanner scan(h);
    ASSERT_FALSE(scan.StartStrings().empty()) << int(scan.GetMode());
    std::string text;
    while (text.size() < 200000)
        text += "for while do if else case goto ";
    for (const std::string& tail : {std::string(), std::string("7"), std::string("\nbreak7")}) {
        const std::string t = text + tail;
        AreMatch want{-1, -1}, got{-1, -1};
        EXPECT_EQ(RegexSearchFirst(h, t.data(), t.size(), -1, false, want),
                  scan.SearchFirst(t.data(), t.size(), -1, false, got));
        EXPECT_EQ(want.start, got.start);
        EXPECT_EQ(want.end, got.end);
    }
    // Each search read about the text, not the text once per string.
    EXPECT_LT(scan.Examined(), 20 * text.size());
}

// Alternations of thousands of words, exact and ignoring case: their start strings are looked for
// whatever their number, and every match is the whole search's (the runs from the occurrences keep
// their sets as lists of states). Words of four to fourteen letters, none the beginning of another,
// in frames that look around a match or let it run on; texts thick with the words, with their
// beginnings cut short, and nearly free of them.
TEST(RegexScannerStarts, ThousandsOfWordsFindTheMatchesOfTheWholeSearch) {
    std::mt19937 rng(6502);
    static const char* const frames[][2] = {
        {"(", ")"}, {"***:\\m(", ")\\M"}, {"(", ")[0-9]*"}, {"***:(", ")\\w*?x"}};
    for (int round = 0; round < 4; ++round) {
        std::set<std::string> taken;
        std::vector<std::string> words;
        for (size_t count = 1200 + rng() % 2000; words.size() < count;) {
            std::string w;
            for (size_t len = 4 + rng() % 11; w.size() < len;)
                w += static_cast<char>("abcdefghijklmnopqrstuvwxyz_"[rng() % 27]);
            // None the beginning of another (as the words of a program's identifiers picked).
            const auto after = taken.lower_bound(w);
            if ((after != taken.end() && after->rfind(w, 0) == 0) ||
                (after != taken.begin() && w.rfind(*std::prev(after), 0) == 0))
                continue;
            taken.insert(w);
            words.push_back(w);
        }
        std::string alt;
        for (const std::string& w : words)
            alt += (alt.empty() ? "" : "|") + w;
        const auto& frame = frames[round % std::size(frames)];
        const std::string pattern = frame[0] + alt + frame[1];
        const bool icase = round % 2 == 1;
        const RegexHandle h = Compile(pattern, icase, true);
        ASSERT_TRUE(h) << words.size() << " words";
        RegexScanner scan(h);
        EXPECT_GT(scan.StartStrings().size(), words.size() / 2) << words.size() << " words";
        for (int kind = 0; kind < 3; ++kind) {
            const std::string text = TextOf(rng, words, kind, 3, [&](std::string& t) {
                if (rng() % 3 == 0) t += " \n(x0"[rng() % 5];
            });
            CheckAllMatches(h, scan, pattern, icase, true, text, nullptr);
            ASSERT_FALSE(HasFailure());
        }
    }
}

} // namespace
