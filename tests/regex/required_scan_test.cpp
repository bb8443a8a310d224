// The scanner that looks for the strings every match holds before it runs any automaton finds
// exactly the matches of RegexSearchFirst over the whole text: the strings it picks, the mode it
// runs in, and random patterns over random texts, match after match as the search command asks.
#include <regex.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <utility>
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

std::string DescribeClasses(const std::vector<std::string>& sets) {
    return DescribeByteSets(sets);
}

TEST(RegexScanner, PicksTheRarestStringsEveryMatchHolds) {
    using Mode = RegexScanner::Mode;
    struct Case {
        const char* pattern;
        bool icase, newline;
        Mode mode;
        const char* required;     // the strings looked for, "/i" marking a folded one
        const char* classes = ""; // the run of byte classes looked for in their place
    } cases[] = {
        // Inside the match, not at its start: the rare last byte rather than the common "_".
        {"[a-z]+_[0-9]+q", false, true, Mode::kAround, "q"},
        // \s takes a newline: the automata run around "zq".
        {"\\w+\\s+\\w+zq", false, true, Mode::kAround, "zq"},
        {"\\w+\\s+\\w+zq", true, true, Mode::kAround, "zq/i"},
        // "." takes a newline outside the newline-sensitive mode.
        {"foo.bar", false, false, Mode::kAround, "bar"},
        {"foo.bar", false, true, Mode::kAround, "bar"},
        {"[0-9]+\\.[0-9]+e[0-9]", false, true, Mode::kAround, "."},
        {"[^x]+(zorp|quux)", false, false, Mode::kAround, "quux zorp"},
        {"[^x]+(zorp|quux)", false, true, Mode::kAround, "quux zorp"},
        {"(ab|cd)[^x]*yz", false, false, Mode::kAround, "yz"},
        // Nothing worth looking for: wide classes only (the forward automaton), or a match that may
        // be empty (the whole search).
        {"a*", false, true, Mode::kWhole, ""},
        {"***:\\s(a|b|c|d|e|f|g|h|i|j)\\M", false, true, Mode::kForward, ""},
        {"[a-z]+", false, true, Mode::kForward, ""},
        {"[a-z]{4}[_a-z]{8}", true, true, Mode::kForward, ""},
        {"[A-Z]{2}x?", false, true, Mode::kForward, ""},
        {"***:\\m[0-9]", false, true, Mode::kForward, ""},
        {"[YQ]a*", false, true, Mode::kForward, ""},
        {"[YQ]|ab", false, true, Mode::kForward, ""},
        // No string, but a rare run of classes: the digits, not the letters in front.
        {"***:\\m[A-Z]{4}[0-9]{4}", false, true, Mode::kAround, "", "[0-9][0-9][0-9][0-9]"},
        {"***:[a-z]{4}[0-9]{4}\\M", true, true, Mode::kAround, "", "[0-9][0-9][0-9][0-9]"},
        {"[[:alpha:]]+[0-9]{2}x?", false, false, Mode::kAround, "", "[0-9][0-9]"},
        {"[a-z]([0-9][a-z]){3}x?", true, true, Mode::kAround, "", "[A-Za-z][0-9][A-Za-z][0-9][A-Za-z][0-9]"},
        {"[A-Z]{10}", false, true, Mode::kAround, "", "[A-Z][A-Z][A-Z][A-Z][A-Z][A-Z][A-Z][A-Z]"},
        // A pattern that is a run of classes, whether or not single bytes in it are strings to look
        // for, and one byte out of a set (a class or an alternation of bytes): the whole run.
        {"[0-9]", false, true, Mode::kAround, "", "[0-9]"},
        {"[YQ]", false, true, Mode::kAround, "", "[QY]"},
        {"Y|Q", false, false, Mode::kAround, "", "[QY]"},
        {"(Q|[YQ])", true, true, Mode::kAround, "", "[QYqy]"},
        {"[A-Z]{2}", false, true, Mode::kAround, "", "[A-Z][A-Z]"},
        {"\\s(a|b|c|d|e|f|g|h|i|j)", false, true, Mode::kAround, "", "[\t-\r ][a-j]"},
        {"[A-Z]{4}[0-9]{4}", false, true, Mode::kAround, "", "[A-Z][A-Z][A-Z][A-Z][0-9][0-9][0-9][0-9]"},
        {"[a-z]{4}[0-9]{4}", true, true, Mode::kAround, "",
         "[A-Za-z][A-Za-z][A-Za-z][A-Za-z][0-9][0-9][0-9][0-9]"},
        {"[a-z]([0-9][a-z]){3}", true, true, Mode::kAround, "",
         "[A-Za-z][0-9][A-Za-z][0-9][A-Za-z][0-9][A-Za-z]"},
        {"[A-Z]{3}_[a-z]{3}", false, true, Mode::kAround, "", "[A-Z][A-Z][A-Z][_][a-z][a-z][a-z]"},
        {"x[a-f][0-9]y", false, true, Mode::kAround, "", "[x][a-f][0-9][y]"},
        {"xy[a-f]", false, true, Mode::kAround, "xy"},
        // Strings that are frequent words, one of which every match holds, against one rare byte
        // that every match holds: the byte.
        {"(unsigned )?(int|long|short|char) [a-z_]+\\[[0-9]+\\]", false, true, Mode::kAround, "["},
        // With a back reference, the lines that hold the run.
        {"***:([a-z])[0-9]{4}\\1", false, true, Mode::kLines, "", "[0-9][0-9][0-9][0-9]"},
        // Strings at the start of every match: looked for one by one where they are rare or few;
        // several pairs of common letters are the engine's, which reads the text once.
        {"(er|re)[a-z]*[0-9]", false, true, Mode::kAround, "er re"},
        {"(th|he|in|er|an|re)[a-z]*[0-9]", false, true, Mode::kWhole, ""},
        {"(th|he|in|er|an|re)_", false, true, Mode::kAround, "an_ er_ he_ in_ re_ th_"},
        // Two words with anything between them: the rarer one, on either side.
        {"static.*xdr_opaque_auth", false, true, Mode::kAround, "xdr_opaque_auth"},
        {"static.*xdr_opaque_auth", false, false, Mode::kAround, "xdr_opaque_auth"},
        {"static.*xdr_opaque_auth", true, true, Mode::kAround, "xdr_opaque_auth/i"},
        {"xdr_opaque_auth.*static", false, true, Mode::kAround, "xdr_opaque_auth"},
        {"int.*zq", false, true, Mode::kAround, "zq"},
        {"zq.*int", false, true, Mode::kAround, "zq"},
        // Back references and lookahead constraints are not read by the automata that run around an
        // occurrence; within a line the engine itself checks them.
        {"***:(zq)\\s\\1", false, true, Mode::kWhole, ""},
        {"***:(zq) \\1", false, true, Mode::kLines, "zq zq"},
        {"***:zq\\s(?=a)", false, true, Mode::kWhole, ""},
    };
    for (const Case& c : cases) {
        const RegexScanner scan(Compile(c.pattern, c.icase, c.newline));
        EXPECT_EQ(scan.GetMode(), c.mode) << c.pattern;
        EXPECT_EQ(Describe(scan.Required()), c.required) << c.pattern;
        EXPECT_EQ(DescribeClasses(scan.RequiredClasses()), c.classes) << c.pattern;
    }
    // Wide text is searched whole (here with an 8-bit pattern, which the engine refuses).
    const RegexHandle h = Compile("\\w+\\s+zq", false, true);
    RegexScanner wide(h);
    const wchar_t text[] = L"ab \n zq";
    AreMatch m{}, w{};
    EXPECT_EQ(wide.SearchFirst(text, 7, -1, false, m), RegexSearchFirst(h, text, 7, -1, false, w));
}

// A random pattern over a few letters, with classes that do and do not take a newline, word
// boundaries, case folding, alternations, repetitions and anchors; most hold a rare string
// somewhere, so that the scanner has something to look for.
std::string RandomPattern(std::mt19937& rng, int depth = 0) {
    static const char* const atoms[] = {"a", "b",     "z",   "q",   "zq",   "ab",         "_",
                                        "x", "\\s",   "\\w", "\\d", "[^a]", "[ab]",       "[^\\n]",
                                        ".", "[a-z]", "\\S", "A",   "Q",    "[[:alpha:]]"};
    static const char* const constraints[] = {"\\y", "\\m", "\\M"};
    static const char* const quants[] = {"", "", "", "*", "+", "?", "{1,2}", "*?", "+?"};
    std::vector<std::string> parts;
    const int count = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < count; ++i) {
        if (rng() % 8 == 0) {
            parts.push_back(constraints[rng() % std::size(constraints)]);
            continue;
        }
        std::string atom;
        if (depth < 2 && rng() % 6 == 0) {
            atom = "(" + RandomPattern(rng, depth + 1);
            if (rng() % 2) atom += "|" + RandomPattern(rng, depth + 1);
            atom += ")";
        } else {
            atom = atoms[rng() % std::size(atoms)];
        }
        parts.push_back(atom + quants[rng() % std::size(quants)]);
    }
    if (depth == 0 && rng() % 4 != 0)
        parts.insert(parts.begin() + static_cast<long>(rng() % (parts.size() + 1)),
                     rng() % 3 ? "zq" : "(zq|qa)");
    std::string p;
    for (const std::string& part : parts)
        p += part;
    if (depth == 0) {
        if (rng() % 8 == 0) p = "^" + p;
        if (rng() % 8 == 0) p += "$";
        if (rng() % 5 == 0) p = "(?i)" + p;
        // Advanced syntax: word boundaries and embedded options.
        p = "***:" + p;
    }
    return p;
}

// Classes only, so that no string is worth looking for; sometimes one that takes the empty string.
std::string ClassPattern(std::mt19937& rng) {
    static const char* const atoms[] = {"\\w", "\\s",         "\\d", "[^a]",   "[ab]", "[a-z]",
                                        "\\S", "[[:alpha:]]", ".",   "[^\\n]", "[zq]", "(\\s|[ab])"};
    static const char* const quants[] = {"", "", "+", "?", "*", "{1,2}", "+?", "{2}"};
    static const char* const constraints[] = {"", "", "", "\\y", "\\m", "\\M", "^", "$"};
    std::string p = "***:";
    const int count = 1 + static_cast<int>(rng() % 3);
    for (int i = 0; i < count; ++i) {
        if (rng() % 6 == 0) p += constraints[rng() % std::size(constraints)];
        p += std::string(atoms[rng() % std::size(atoms)]) + quants[rng() % std::size(quants)];
    }
    return p;
}

std::string RandomText(std::mt19937& rng, size_t n) {
    static const char alphabet[] = "aabbzzqxQAZ_ 0\n\n";
    static const char* const pieces[] = {"zq", "ZQ", "zQ", "ab zq", "a\nzq", " \n "};
    std::string t;
    while (t.size() < n) {
        if (rng() % 5 == 0)
            t += pieces[rng() % std::size(pieces)];
        else
            t += alphabet[rng() % (sizeof(alphabet) - 1)];
    }
    return t;
}

// Every match, each search starting where the previous match ended (one further after an empty
// one) and told the character in front of it, as the search command goes through its input.
std::string AllMatches(const std::string& text, bool notEol, bool atStart,
                       const std::function<int(const char*, uint64_t, int64_t, bool, AreMatch&)>& search) {
    std::string out;
    for (uint64_t from = 0; from <= text.size();) {
        AreMatch m{-1, -1};
        const int64_t before = from > 0 ? static_cast<unsigned char>(text[from - 1]) : (atStart ? -1 : 'x');
        const int rc = search(text.data() + from, text.size() - from, before, notEol, m);
        if (rc != ARE_OK || m.start < 0 || m.end < m.start) {
            out += "rc " + std::to_string(rc) + " at " + std::to_string(m.start);
            break;
        }
        const uint64_t s = from + uint64_t(m.start), e = from + uint64_t(m.end);
        out += std::to_string(s) + "-" + std::to_string(e) + " ";
        from = e > s ? e : s + 1;
    }
    return out;
}

// Every match of the whole search, one after the other.
std::string WholeSearchMatches(const RegexHandle& h, const std::string& text) {
    return AllMatches(text, false, true, [&](const char* t, uint64_t n, int64_t b, bool e, AreMatch& m) {
        return RegexSearchFirst(h, t, n, b, e, m);
    });
}

// The scanner's matches over text, by SearchFirst and by the searches of the rest of the text as the
// search command makes them (what the last one learnt serves again), against the whole search's,
// with and without not-EOL and the text's start; the fewest bytes the whole search's ones took.
size_t ExpectTheWholeSearchsMatches(const RegexHandle& h, RegexScanner& scan, const std::string& text) {
    size_t fewest = std::string::npos;
    for (const bool notEol : {false, true})
        for (const bool atStart : {false, true}) {
            const std::string want = AllMatches(
                text, notEol, atStart, [&](const char* t, uint64_t n, int64_t b, bool e, AreMatch& m) {
                    return RegexSearchFirst(h, t, n, b, e, m);
                });
            EXPECT_EQ(want, AllMatches(text, notEol, atStart,
                                       [&](const char* t, uint64_t n, int64_t b, bool e, AreMatch& m) {
                                           return scan.SearchFirst(t, n, b, e, m);
                                       }));
            EXPECT_EQ(want, AllMatches(text, notEol, atStart,
                                       [&](const char* t, uint64_t n, int64_t b, bool e, AreMatch& m) {
                                           return scan.SearchRest(t, n, b, e, m);
                                       }));
            fewest = std::min(fewest, want.size());
        }
    return fewest;
}

// The C library's extended syntax, for patterns it reads as the engine does.
int CompileOracle(regex_t* oracle, const char* pattern, bool icase, bool newline) {
    return regcomp(oracle, pattern, REG_EXTENDED | (icase ? REG_ICASE : 0) | (newline ? REG_NEWLINE : 0));
}

// The scanner's search of t, a part of `text`, with its match checked against the C library's
// leftmost-longest match from the same place (none checked without an oracle); counts the checks.
int ScanChecked(RegexScanner& scan, const std::string& text, regex_t* oracle, uint64_t& count, const char* t,
                uint64_t n, int64_t before, bool notEol, AreMatch& m) {
    const int rc = scan.SearchFirst(t, n, before, notEol, m);
    if (rc != ARE_OK || !oracle) return rc;
    const auto from = uint64_t(t - text.data());
    regmatch_t pm[1];
    pm[0].rm_so = regoff_t(from);
    pm[0].rm_eo = regoff_t(text.size());
    const int flags = REG_STARTEND | (from > 0 ? REG_NOTBOL : 0);
    EXPECT_EQ(0, regexec(oracle, text.c_str(), 1, pm, flags));
    EXPECT_EQ(uint64_t(pm[0].rm_so), from + uint64_t(m.start));
    EXPECT_EQ(uint64_t(pm[0].rm_eo), from + uint64_t(m.end));
    ++count;
    return rc;
}

TEST(RegexScanner, FindsTheMatchesOfTheWholeSearch) {
    std::mt19937 rng(3511);
    int modes[4] = {}, compiled = 0;
    for (int round = 0; round < 1500; ++round) {
        // First a few whose matches the preferences decide: the shortest from a beginning, or the
        // longest.
        static const char* const fixed[] = {"***:zq\\S*?q", "***:zq\\S*q", "***:(?i)a+?zq\\s+?b",
                                            "***:\\w+?zq[^b]+", "***:[^\\n]*?zq[ab]*?b"};
        std::string pattern = round < 5 * int(std::size(fixed)) ? fixed[round / 5] : RandomPattern(rng);
        // Every fourth with a back reference, which only the engine checks; every fourth of classes
        // alone, with no string to look for.
        if (round % 4 == 3) pattern = "***:(z|Q)\\1?" + pattern.substr(4);
        if (round % 4 == 1) pattern = ClassPattern(rng);
        const bool icase = rng() % 6 == 0, newline = rng() % 2 == 0;
        int rc = 0;
        const RegexHandle h = RegexCompileChecked(stringEx(pattern.c_str()), icase, newline, true, true, rc);
        if (!h) continue; // refusals are another matter
        ++compiled;
        RegexScanner scan(h);
        ++modes[static_cast<int>(scan.GetMode())];
        for (int t = 0; t < 4; ++t) {
            const std::string text = RandomText(rng, 1 + rng() % (t == 3 ? 400 : 40));
            const bool notEol = rng() % 4 == 0, atStart = rng() % 4 != 0;
            const std::string want = AllMatches(
                text, notEol, atStart, [&](const char* t, uint64_t n, int64_t b, bool e, AreMatch& m) {
                    return RegexSearchFirst(h, t, n, b, e, m);
                });
            const std::string got = AllMatches(text, notEol, atStart,
                                               [&](const char* t, uint64_t n, int64_t b, bool e,
                                                   AreMatch& m) { return scan.SearchFirst(t, n, b, e, m); });
            ASSERT_EQ(got, want) << "pattern " << pattern << (icase ? " (icase)" : "")
                                 << (newline ? " (newline)" : "") << " strings " << Describe(scan.Required())
                                 << " on \"" << text << "\"";
        }
    }
    // Each mode was met often enough to count.
    EXPECT_GT(compiled, 1400);
    for (int count : modes)
        EXPECT_GT(count, 100);
}

// Texts thick with matches: every line, two a line, every other character, long runs of lines that
// hold a string but no match, with the match at the end of as long a joined piece as there may be,
// and matches on both sides of the first kilobyte. The scanner finds the whole search's matches,
// each one the leftmost-longest match the C library finds from the same place, and the text it
// looks at stays a few times the input however many matches there are: a match costs no new look
// at text a search went past before it.
TEST(RegexScanner, DenseMatchesAreTheWholeSearchsAndCostAboutTheText) {
    std::mt19937 rng(4301);
    auto lines = [](int count, const std::function<std::string(int)>& line) {
        std::string s;
        for (int i = 0; i < count; ++i)
            s += line(i);
        return s;
    };
    char buf[64];
    const std::string everyLine = lines(4000, [&](int i) {
        std::snprintf(buf, sizeof buf, "abc 0x%08x def\n", i);
        return std::string(buf);
    });
    const std::string twoALine = lines(3000, [&](int) {
        std::snprintf(buf, sizeof buf, "\t0x%08x, 0x%08x,\n", unsigned(rng()), unsigned(rng()));
        return std::string(buf);
    });
    const std::string everyOther =
        lines(1000, [](int i) { return i % 3 ? "ab e cd\n" : "xexexexexexexe\n"; });
    // Lines with the strings but no match up to the end of a joined piece, then matches.
    std::string joinLimit = lines(70000 / 12, [](int) { return std::string("0x ef cd ab\n"); });
    for (size_t at : {size_t(65530), size_t(65536 + 5), size_t(1020), size_t(1030)})
        joinLimit.replace(at, 15, "\n0x1234abcd QZ\n");
    // One line of 64 KB full of matches: its end is not looked for again for each.
    std::string longLine = everyLine;
    std::replace(longLine.begin(), longLine.end() - 1, '\n', ' ');
    std::string c; // C-like text, a word frequent
    static const char* const words[] = {"int", "return",  "e",  "Return", "x1",  "(",      ")",  "abcd1234",
                                        "{",   "RETURN;", "ab", "cd",     "e\n", "static", "\n", "  "};
    while (c.size() < 60000)
        c += std::string(words[rng() % std::size(words)]) + (rng() % 3 ? " " : "");

    struct Case {
        const char* pattern;
        bool icase, newline;
        RegexScanner::Mode mode;
        bool ere; // also the C library's extended syntax, with the same matches
    } cases[] = {
        {"0x", false, true, RegexScanner::Mode::kAround, true},
        {"def", false, true, RegexScanner::Mode::kAround, true},
        {"0x[0-9a-f]{8}", false, true, RegexScanner::Mode::kAround, true},
        {"e", false, true, RegexScanner::Mode::kAround, true},
        {"(ab|cd)", false, true, RegexScanner::Mode::kAround, true},
        {"e|QZ", false, true, RegexScanner::Mode::kAround, true},
        {"return", true, true, RegexScanner::Mode::kAround, true},
        {"[a-z]+", false, true, RegexScanner::Mode::kForward, true},
        {"[a-z]{4}[0-9]{4}", true, true, RegexScanner::Mode::kAround, true},
        {"***:[a-z]*e\\M", false, true, RegexScanner::Mode::kAround, false},
        {"***:\\ye[a-z]*\\y", false, true, RegexScanner::Mode::kAround, false},
        // Matches that may cross a line end: the automata run around each occurrence.
        // Back references: the lines that hold a string are handed to the engine.
        {"***:(e)\\1?", false, true, RegexScanner::Mode::kLines, false},
        {"***:(0x)[0-9a-f]{8}\\1?", false, true, RegexScanner::Mode::kLines, false},
        {"***:(ab|cd)\\1?", false, true, RegexScanner::Mode::kLines, false},
        {"[[:space:]]e", false, false, RegexScanner::Mode::kAround, true},
        {"(e|QZ)[^0]?", false, false, RegexScanner::Mode::kAround, true},
        {"0x[^,]*,", false, false, RegexScanner::Mode::kAround, true},
    };
    const std::pair<const char*, const std::string*> texts[] = {
        {"every line", &everyLine}, {"two a line", &twoALine},    {"every other", &everyOther},
        {"join limit", &joinLimit}, {"one long line", &longLine}, {"C-like", &c}};
    for (const Case& k : cases) {
        const RegexHandle h = Compile(k.pattern, k.icase, k.newline);
        RegexScanner scan(h);
        ASSERT_EQ(scan.GetMode(), k.mode) << k.pattern;
        regex_t oracle;
        if (k.ere) {
            ASSERT_EQ(0, CompileOracle(&oracle, k.pattern, k.icase, k.newline)) << k.pattern;
        }
        uint64_t count = 0;
        for (const auto& [name, text] : texts) {
            SCOPED_TRACE(std::string(k.pattern) + " on " + name);
            const uint64_t examined = scan.Examined();
            const std::string got = AllMatches(
                *text, false, true,
                [&, &text = text](const char* t, uint64_t n, int64_t b, bool e, AreMatch& m) {
                    return ScanChecked(scan, *text, k.ere ? &oracle : nullptr, count, t, n, b, e, m);
                });
            const std::string want = WholeSearchMatches(h, *text);
            ASSERT_EQ(got, want);
            // A few looks at each character, and a short piece of lines for each match (a line
            // that holds several is looked through to its end for each: short here).
            const auto matches = uint64_t(std::count(want.begin(), want.end(), '-') - 1);
            EXPECT_LE(scan.Examined() - examined, 8 * text->size() + 48 * matches + 4096) << matches;
        }
        // Thick with matches somewhere, and every one checked.
        EXPECT_TRUE(!k.ere || count > 1000) << k.pattern << ": " << count;
        if (k.ere) regfree(&oracle);
    }
}

// A pattern that is just a string, or a choice of strings none of which begins another, reports
// each occurrence as its match without running the automata; one that looks at what stands around
// its strings, or may match more or less than them, does not. Either way the matches are the whole
// search's, in every context.
TEST(RegexScanner, AnOccurrenceIsTheMatchOnlyWherePatternIsJustTheString) {
    const struct {
        const char* pattern;
        bool icase, occurrenceIsMatch;
    } cases[] = {
        {"zq", false, true},         {"zq", true, true},           {"[z]q", false, true},
        {"z\\.q", false, true},      {"\xe9q", false, true},       {"***:(?:zq)", false, true},
        {"***:zq\\y", false, false}, {"***:\\mzq", false, false},  {"^zq", false, false},
        {"zq$", false, false},       {"(zq)+", false, false},      {"zqa?", false, false},
        {"zq|zqa", false, false},    {"***:zq+?", false, false},   {"[zZ]q", false, false},
        {"***:zq\\M", false, false}, {"zq|qz", false, true},       {"a*zq", false, false},
        {"(zq|qa)", false, true},    {"zq|q", false, false},       {"zq|ZQ|a", true, true},
        {"zq|xy", false, true},      {"xy|zQ|z\\.q", false, true}, {"z|zq", false, false},
        {"zq|z\\.q", false, true},   {"(zq|qa)b?", false, false},
    };
    std::mt19937 rng(77);
    std::string text;
    static const char* const pieces[] = {"zq",  "ZQ",   "zQ", "zqzq", "zqa", "\xe9q",
                                         "z.q", "azq ", "\n", " ",    "qz",  "zzq"};
    while (text.size() < 20000)
        text += pieces[rng() % std::size(pieces)];
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.pattern) + (k.icase ? " (icase)" : ""));
        const RegexHandle h = Compile(k.pattern, k.icase, true);
        ASSERT_TRUE(h);
        RegexScanner scan(h);
        ASSERT_EQ(RegexScanner::Mode::kAround, scan.GetMode());
        EXPECT_EQ(k.occurrenceIsMatch, scan.OccurrenceIsMatch());
        EXPECT_GT(ExpectTheWholeSearchsMatches(h, scan, text), 200u);
    }
}

// Alternations of a few names whose occurrences are the matches look for all the names at once.
// Names that begin alike (one vector test passes them all), folded names, and occurrences far apart,
// side by side, straddling the vector blocks and ending the text, in text thick with near misses
// (the names' beginnings without their ends) and in text without any: the whole search's matches.
TEST(RegexScanner, OccurrencesOfAFewNamesAreTheWholeSearchsMatches) {
    const struct {
        const char* pattern;
        bool icase;
    } cases[] = {
        {"ERR_SYS|PME_TURN_OFF|LINK_REQ_RST|CFG_BME_EVT", false},
        {"ERR_SYS|PME_TURN_OFF|LINK_REQ_RST|CFG_BME_EVT", true},
        {"ERR_SYS|ERR_SYT|ERR_XYZ|ERRA", false},
        {"zq|qz", false},
        {"abc|abd|abe|abf|abg|abh|abi|abj", true},
    };
    std::mt19937 rng(6504);
    static const char* const kNear[] = {"ERR_SY", "PME_TURN_OF", "LINK_REQ", "CFG_", "ERR_", "ab", "z", "q"};
    static const char* const kNames[] = {"ERR_SYS", "pme_turn_off", "LINK_REQ_RST", "CFG_BME_EVT", "ERR_SYT",
                                         "ERRA",    "zq",           "QZ",           "ABJ",         "abe"};
    auto text = [&](size_t n, unsigned nearEvery, unsigned nameEvery) {
        std::string s;
        while (s.size() < n) {
            if (nameEvery && rng() % nameEvery == 0)
                s += kNames[rng() % std::size(kNames)];
            else if (nearEvery && rng() % nearEvery == 0)
                s += kNear[rng() % std::size(kNear)];
            else
                s += "xy_ \n"[rng() % 5];
        }
        return s;
    };
    const std::string texts[] = {
        text(20000, 3, 40),
        text(60000, 0, 2000) + "CFG_BME_EVT",
        text(20000, 2, 0),
        std::string(31, 'x') + "ERR_SYS" + std::string(25, ' ') + "abjERRA" + "LINK_REQ_RSTzqqz",
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.pattern) + (k.icase ? " (icase)" : ""));
        const RegexHandle h = Compile(k.pattern, k.icase, false);
        ASSERT_TRUE(h);
        RegexScanner scan(h);
        ASSERT_TRUE(scan.OccurrenceIsMatch());
        size_t found = 0;
        for (const std::string& t : texts)
            found += ExpectTheWholeSearchsMatches(h, scan, t);
        EXPECT_GT(found, 20u);
    }
}

// A pattern whose matches are just whole runs of a set of bytes, each a match or not by the byte
// that follows it, is searched by a byte test for the run; any pattern for which that differs from
// the automaton in some context is not.
TEST(RegexScanner, ARunIsTheMatchOnlyWhereEveryMatchIsAWholeRun) {
    const struct {
        const char* pattern;
        bool icase, newline, runIsMatch;
    } cases[] = {
        {"[a-z]+", false, true, true},
        {"[a-z]+", true, true, true},
        {"\\w+", false, true, true},
        {"[^ \n]+", false, false, true},
        {"[^ ]+", false, true, true},
        {"[^ ]+", false, false, true},
        {"[0-9]+", false, true, true},
        {"[a-z][a-z]*", false, true, true},
        {"([a-z]|[0-9])+", false, true, true},
        {"[\xe9"
         "a-c]+",
         false, true, true},
        // A run is a match or not by what follows it, and nothing within one is.
        {"***:[a-z]+\\M", false, true, true},
        {"***:[a-z]+\\y", false, true, true},
        {"[a-z]+$", false, true, true},
        {"[a-z]+$", false, false, true},
        // Runs of frequent bytes that are matches only before a newline: found through the newlines.
        {"[[:blank:]]+$", false, true, true},
        {"[[:blank:]]+$", false, false, true},
        {"[ \t]+[\n\r]", false, false, false},
        {"***:[ \t]+(?:$|\r)", false, true, false},
        {"***:\\w+\\y", true, true, true},
        {"***:[a-z]+?", false, true, false},
        {"[a-z]{2,}", false, true, false},
        {"***:\\m[a-z]+", false, true, false},
        {"a+|b+", false, true, false},
        {"[a-z]+[0-9]?", false, true, false},
        {"^[a-z]+", false, true, false},
        {"[a-z]+[0-9]", false, true, false},
        {"[a-z]+ ?", false, true, false},
        {"[a-z]{1,3}", false, true, false},
        {"(a[b-z]|[c-z])+", false, true, false},
        {"***:[a-z]+\\Y", false, true, false},
    };
    // Runs at the text's ends, long ones, and gaps about the length looked at byte by byte.
    std::mt19937 rng(5);
    std::string text = "abc";
    static const char* const pieces[] = {"a",    "zz",  "Abc", "q1", "12", " ",     "\n",
                                         "\xe9", "b c", "..",  "_x", "\t", " \t\n", "\t \r"};
    while (text.size() < 30000) {
        if (rng() % 16 == 0) text += std::string(28 + rng() % 10, rng() % 2 ? ' ' : '#');
        if (rng() % 32 == 0) text += std::string(40 + rng() % 40, 'k');
        text += pieces[rng() % std::size(pieces)];
    }
    text += "xyz";
    std::vector<std::string> texts = {text, text.substr(1, text.size() - 2), "zzz", " "};
    // A gap before the run about the bytes looked at one by one before the vector search.
    for (const size_t gap : {0, 1, 30, 31, 32, 33, 34, 63, 64, 65, 100})
        for (const char* tail : {"", "a", "ab cd"})
            texts.push_back(std::string(gap, ' ') + tail);
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.pattern) + (k.icase ? " (icase)" : "") + (k.newline ? " (newline)" : ""));
        const RegexHandle h = Compile(k.pattern, k.icase, k.newline);
        ASSERT_TRUE(h);
        RegexScanner scan(h);
        ASSERT_EQ(RegexScanner::Mode::kForward, scan.GetMode());
        EXPECT_EQ(k.runIsMatch, scan.RunIsMatch());
        for (const std::string& t : texts)
            ExpectTheWholeSearchsMatches(h, scan, t);
    }
}

// Candidates whose forward checks run on to the text's end again and again: past a few passes over
// the text the scanner hands it to the whole search, and the answer stays the whole search's.
TEST(RegexScanner, CandidatesThatOverlapAgainAndAgainEndInTheWholeSearch) {
    const RegexHandle h = Compile("***:a[^y]*zq[^y]*y", false, false);
    RegexScanner scan(h);
    ASSERT_EQ(scan.GetMode(), RegexScanner::Mode::kAround);
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += "azq";
    for (const std::string& t : {text, "y" + text, text + "bay"}) {
        AreMatch got{}, want{};
        EXPECT_EQ(scan.SearchFirst(t.data(), t.size(), -1, false, got),
                  RegexSearchFirst(h, t.data(), t.size(), -1, false, want));
        EXPECT_EQ(got.start, want.start);
        EXPECT_EQ(got.end, want.end);
    }
}

// Long lines thick with a string but seldom with a match: checking each occurrence alone would read
// its line to the end again and again, for every match anew. Past a few passes over the text up to
// a candidate the lines are searched instead (or, where a match may cross lines, the whole text),
// and the text looked at stays a few times the input.
TEST(RegexScanner, CandidatesThatFailInLongLinesCostAFewPasses) {
    std::string seldom;
    for (int i = 0; i < 400; ++i)
        seldom += std::string(300, 'x') + (i % 5 == 4 ? "y\n" : "\n");
    for (const bool newline : {true, false}) {
        const RegexHandle h = Compile("x.*y", false, newline);
        RegexScanner scan(h);
        ASSERT_EQ(scan.GetMode(), RegexScanner::Mode::kAround);
        const std::string got =
            AllMatches(seldom, false, true, [&](const char* t, uint64_t n, int64_t b, bool e, AreMatch& m) {
                return scan.SearchFirst(t, n, b, e, m);
            });
        const std::string want =
            AllMatches(seldom, false, true, [&](const char* t, uint64_t n, int64_t b, bool e, AreMatch& m) {
                return RegexSearchFirst(h, t, n, b, e, m);
            });
        EXPECT_EQ(got, want) << newline;
        EXPECT_LE(scan.Examined(), 16 * seldom.size()) << newline;
    }
}

// One long line thick with matches, found one after another as the search command finds them: in
// every mode, and where a mode hands the text to the engine, the characters looked at (the
// scanner's and the engine's, byte and line-end searches included) stay a few times the line, not
// the rest of the line again for every match.
TEST(RegexScanner, MatchAfterMatchInALongLineCostsAboutTheLine) {
    using Mode = RegexScanner::Mode;
    std::mt19937 rng(99);
    std::string line;
    for (int i = 0; i < 2000; ++i) {
        for (int k = 0; k < 99; ++k)
            line += static_cast<char>('a' + rng() % 10);
        line += i % 7 == 3 ? "Q" : "Y";
    }
    const struct {
        const char* pattern;
        bool newline;
        Mode mode;
    } cases[] = {
        {"[YQ]", true, Mode::kAround},
        {"Y|Q", true, Mode::kAround},
        {"[YQ]", false, Mode::kAround},
        {"[A-Z]", true, Mode::kAround},
        {"[YQ]a*", true, Mode::kForward},
        {"[YQ]|ab", true, Mode::kForward},
        {"Y", true, Mode::kAround},
        {"Y[a-j]", true, Mode::kAround},
        {"[a-j]Y", true, Mode::kAround},
        {"[a-j]+Y", true, Mode::kAround},
        {"Y[a-j]*Q", true, Mode::kAround},
        {"[a-j]{4}[YQ]", true, Mode::kAround},
        {"***:(Y)\\1?", true, Mode::kLines},
        {"***:([YQ])\\1?", true, Mode::kWhole},
        {"***:Y(?=[a-j])", true, Mode::kWhole},
        {"***:a(?=Y)", true, Mode::kWhole},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.pattern) + (k.newline ? " (newline)" : ""));
        const RegexHandle h = Compile(k.pattern, false, k.newline);
        ASSERT_TRUE(h);
        RegexScanner scan(h);
        ASSERT_EQ(k.mode, scan.GetMode());
        const std::string got =
            AllMatches(line, false, true, [&](const char* t, uint64_t n, int64_t b, bool e, AreMatch& m) {
                return scan.SearchRest(t, n, b, e, m);
            });
        const auto matches = uint64_t(std::count(got.begin(), got.end(), '-'));
        EXPECT_GE(matches, 150u);
        EXPECT_LE(scan.Examined() + scan.WholeTextWork(), 16 * line.size()) << matches;
        EXPECT_EQ(got, WholeSearchMatches(h, line));
    }
}

// A required byte that most statements end with, behind long names that the pattern's classes also
// take: the run backwards from each occurrence starts from what may read the byte itself, so a
// statement that ends in a name is passed over at once rather than read back to its start.
TEST(RegexScanner, ARunBackwardsStartsWithTheOccurrence) {
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += i % 100 == 7 ? "    counter_of_things = 42;\n"
                             : "    return a_rather_long_name_of_something_here_and_there;\n";
    const RegexHandle h = Compile("[a-zA-Z_][a-zA-Z0-9_]*[[:blank:]]*=[[:blank:]]*[0-9]+;", false, true);
    RegexScanner scan(h);
    ASSERT_EQ(RegexScanner::Mode::kAround, scan.GetMode());
    ASSERT_EQ(";", Describe(scan.Required()));
    ExpectTheWholeSearchsMatches(h, scan, text);
    const uint64_t before = scan.Examined();
    const std::string got =
        AllMatches(text, false, true, [&](const char* t, uint64_t n, int64_t b, bool e, AreMatch& m) {
            return scan.SearchRest(t, n, b, e, m);
        });
    EXPECT_EQ(got, WholeSearchMatches(h, text));
    EXPECT_EQ(30, std::count(got.begin(), got.end(), '-') - 1); // and the closing "rc 1 at -1"
    EXPECT_LE(scan.Examined() - before, text.size() + text.size() / 4);
}

// Candidate lines close together are searched as one piece; the piece ends with a whole line, so a
// match at the end of its last line still sees the line end.
TEST(RegexScanner, CandidateLinesSearchedTogetherKeepTheirLineEnds) {
    struct Case {
        const char* pattern;
        const char* text;
        const char* matches;
    } cases[] = {
        {"(?n)zq$", "zqa\nzq\nzq\n", "4-6 7-9 "},
        {"(?n)zq$", "zqa\nzq\n", "4-6 "},
        {"(?n)^zq", "azq\nzq\nbzq\nzq\n", "4-6 11-13 "},
        {"zq\\M", "zqa\nxzq\n", "5-7 "},
        // The same with a back reference, which the automata cannot check: the line mode.
        {"(?n)(z)q\\1?$", "zqa\nzq\nzq\n", "4-6 7-9 "},
        {"(?n)(z)q\\1?$", "zqa\nzq\n", "4-6 "},
        {"(?n)^(z)q\\1?", "azq\nzq\nbzq\nzq\n", "4-6 11-13 "},
        {"(z)q\\1?\\M", "zqa\nxzq\n", "5-7 "},
    };
    // Far from the next candidate, so that the piece ends with the last line above.
    const std::string far = std::string(600, 'x') + "\n";
    for (const Case& c : cases) {
        const RegexHandle h = Compile(std::string("***:") + c.pattern, false, true);
        RegexScanner scan(h);
        ASSERT_NE(scan.GetMode(), RegexScanner::Mode::kWhole) << c.pattern;
        const std::string got = AllMatches(c.text + far, false, true,
                                           [&](const char* t, uint64_t n, int64_t b, bool e, AreMatch& m) {
                                               return scan.SearchFirst(t, n, b, e, m);
                                           });
        const std::string want = AllMatches(c.text + far, false, true,
                                            [&](const char* t, uint64_t n, int64_t b, bool e, AreMatch& m) {
                                                return RegexSearchFirst(h, t, n, b, e, m);
                                            });
        EXPECT_EQ(want, std::string(c.matches) + "rc 1 at -1") << c.pattern << " on " << c.text;
        EXPECT_EQ(got, want) << c.pattern << " on " << c.text;
    }
}

// Patterns without a string but with a rare run of classes: text thick with the run, where almost
// every candidate fails (digits without the letters in front, or letters in the wrong case);
// runs at every place against the 64-byte blocks of the run search and at the text's ends; and
// sparse text with one match far in. The scanner finds the whole search's matches, each the
// leftmost-longest match the C library finds from the same place.
TEST(RegexScanner, ClassRunCandidatesFindTheWholeSearchsMatches) {
    struct Case {
        const char* pattern;
        bool icase, newline;
        RegexScanner::Mode mode;
    } cases[] = {
        {"[a-z]{4}[0-9]{4}", true, true, RegexScanner::Mode::kAround},
        {"[A-Z]{4}[0-9]{4}", false, true, RegexScanner::Mode::kAround},
        {"[a-z]+[0-9]{3}", false, false, RegexScanner::Mode::kAround},
        {"[0-9]{2}[a-z]?[0-9]{2}", true, true, RegexScanner::Mode::kAround},
        {"[^0-9][0-9]{3}[^0-9]+[A-Z][0-9]", false, false, RegexScanner::Mode::kAround},
    };
    std::mt19937 rng(8821);
    std::vector<std::pair<std::string, std::string>> texts;
    // Dense: a candidate every few bytes, some of them matches, in both cases.
    std::string dense;
    static const char* const words[] = {"1234", "abcd5678", "ABcd9012", " 12 ",   "x99999",
                                        "Zq\n", "ab12cd",   "WXYZ1234", "a123 Q7"};
    while (dense.size() < 20000)
        dense += words[rng() % std::size(words)];
    texts.emplace_back("dense", dense);
    // Adversarial: runs of digits everywhere, the letters in front never four.
    std::string digits;
    while (digits.size() < 20000)
        digits +=
            std::string(1 + rng() % 3, 'a') + std::to_string(rng() % 100000000) + (rng() % 8 ? " " : "\n");
    texts.emplace_back("digits without letters", digits);
    // A match at each place against the blocks, and at the text's ends.
    for (size_t at = 0; at < 140; at += 1) {
        std::string t(200 + rng() % 3, '.');
        t.replace(at, 8, at % 2 ? "WxYz0123" : "ABCD4567");
        texts.emplace_back("at " + std::to_string(at), t);
    }
    texts.emplace_back("at the end", std::string(130, ' ') + "QRST9876");
    texts.emplace_back("at the start", "QRST9876" + std::string(130, ' '));
    texts.emplace_back("whole", "QRST9876");
    // Sparse: one match after a long stretch of letters and spaces.
    std::string sparse;
    while (sparse.size() < 100000)
        sparse += rng() % 5 ? "word " : "Word\n";
    texts.emplace_back("sparse", sparse + "LAST1234 x1 a22 Q33");
    for (const Case& k : cases) {
        const RegexHandle h = Compile(k.pattern, k.icase, k.newline);
        RegexScanner scan(h);
        ASSERT_EQ(scan.GetMode(), k.mode) << k.pattern;
        ASSERT_FALSE(scan.RequiredClasses().empty()) << k.pattern;
        regex_t oracle;
        ASSERT_EQ(0, CompileOracle(&oracle, k.pattern, k.icase, k.newline)) << k.pattern;
        uint64_t count = 0;
        for (const auto& [name, text] : texts) {
            SCOPED_TRACE(std::string(k.pattern) + " on " + name);
            const std::string got =
                AllMatches(text, false, true,
                           [&, &text = text](const char* t, uint64_t n, int64_t b, bool e, AreMatch& m) {
                               return ScanChecked(scan, text, &oracle, count, t, n, b, e, m);
                           });
            const std::string want = WholeSearchMatches(h, text);
            ASSERT_EQ(got, want);
        }
        EXPECT_GT(count, 100u) << k.pattern;
        regfree(&oracle);
    }
}

// A run of classes inside a longer run of its bytes turns up at every position of it; where the
// run is no match (`[A-Z_]{20,}` in names of 19 capitals) each occurrence would read the rest of it
// again. The texts: names of every length up to past the least a match takes, then names of 300
// bytes that never match, and runs of the bytes in other frames; the whole search's matches, each
// the C library's leftmost-longest match from the same place, and the characters the scanner and
// the engine looked at stay a few times the text.
TEST(RegexScanner, ClassRunsInsideLongerRunsOfTheirBytesAreReadOnce) {
    const struct {
        const char* pattern;
        bool newline;
    } cases[] = {
        {"[A-Z_]{20,}", true},         {"[A-Z_]{20,}", false},          {"[A-Z]{8,}[0-9]", true},
        {"[A-Z]{6}X", false},          {"[A-Z_]{10,}( |$)", true},      {"[a-c]{2}[A-Z]{9,}", true},
        {"[A-Z]{12}|[0-9]{12}", true}, {"([A-Z]_?){10,}[0-9]?", false},
    };
    std::mt19937 rng(6541);
    std::vector<std::pair<std::string, std::string>> texts;
    std::string lengths;
    for (size_t len = 1; len <= 40; ++len)
        for (const char* after : {" ", "\n", "9", "X", "ab", "_"})
            lengths += std::string(len, static_cast<char>('A' + len % 26)) + after;
    texts.emplace_back("names of every length", lengths);
    std::string longNames;
    for (int i = 0; i < 60; ++i) {
        for (int k = 0; k < 300; ++k)
            longNames += static_cast<char>(rng() % 5 ? 'A' + rng() % 26 : '_');
        longNames += "-; x\n"[rng() % 5];
    }
    texts.emplace_back("long names", longNames);
    std::string mixed;
    while (mixed.size() < 20000)
        mixed += std::string(1 + rng() % 25, static_cast<char>('A' + rng() % 26)) + " \n9Xab_c"[rng() % 8];
    texts.emplace_back("mixed", mixed);
    for (const auto& k : cases) {
        const RegexHandle h = Compile(k.pattern, false, k.newline);
        regex_t oracle;
        ASSERT_EQ(0, CompileOracle(&oracle, k.pattern, false, k.newline)) << k.pattern;
        uint64_t count = 0;
        for (const auto& [name, text] : texts) {
            SCOPED_TRACE(std::string(k.pattern) + (k.newline ? " (newline)" : "") + " on " + name);
            RegexScanner scan(h);
            const std::string got =
                AllMatches(text, false, true,
                           [&, &text = text](const char* t, uint64_t n, int64_t b, bool e, AreMatch& m) {
                               return ScanChecked(scan, text, &oracle, count, t, n, b, e, m);
                           });
            ASSERT_EQ(got, WholeSearchMatches(h, text));
            EXPECT_LE(scan.Examined() + scan.WholeTextWork(), 4 * text.size())
                << scan.Examined() << " " << scan.WholeTextWork() << " mode " << int(scan.GetMode());
        }
        EXPECT_GT(count, 10u) << k.pattern;
        regfree(&oracle);
    }
}

// A run of classes inside a longer run of its bytes whose first place is no match but a later one
// is (`[A-Z]{5}\y` in a name of 6 to 40 capitals before a blank): the match is the first place from
// which one ends, found from the run's forward read, not by finding and reading around each further
// place again. Names of every length before every kind of byte, whole and streamed in pieces, give
// the whole search's matches; over names of 30 to 40 capitals before a blank each character is read
// a few times only.
TEST(RegexScanner, ARunOneLongerThanTheMatchBeforeAWordEndIsMatchedAtTheNextPlace) {
    const struct {
        const char* pattern;
        bool newline;
    } cases[] = {
        {"***:(?n)[A-Z]{5}\\y", false}, {"***:[A-Z]{5}\\M", false},     {"[A-Z]{4}[^A-Za-z0-9_]", true},
        {"***:[A-Z]{5}\\y", false},     {"***:(?n)[0-9]{3}\\y", false}, {"***:[A-Z]{4}[a-z]?\\y", false},
    };
    std::mt19937 rng(8103);
    std::string lengths;
    for (size_t len = 1; len <= 20; ++len)
        for (const char* after : {" ", "\n", "_", "a", "9", "-", "Ab ", "7 "})
            lengths += std::string(len, static_cast<char>('A' + len % 26)) + after;
    std::string digits;
    for (size_t len = 1; len <= 12; ++len)
        for (const char* after : {" ", "a", "_", "\n"})
            digits += std::string(len, static_cast<char>('0' + len % 10)) + after;
    std::string mixed;
    while (mixed.size() < 20000)
        mixed += std::string(1 + rng() % 12, static_cast<char>('A' + rng() % 26)) + " \n9Xab_c-"[rng() % 9];
    std::string longNames;
    while (longNames.size() < 40000) {
        for (size_t k = 30 + rng() % 11; k > 0; --k)
            longNames += static_cast<char>('A' + rng() % 26);
        longNames += ' ';
    }
    const std::vector<std::pair<std::string, std::string>> texts = {
        {"names of every length", lengths}, {"digits", digits}, {"mixed", mixed}, {"long names", longNames}};
    for (const auto& k : cases) {
        const RegexHandle h = Compile(k.pattern, false, k.newline);
        ASSERT_TRUE(h) << k.pattern;
        for (const auto& [name, text] : texts) {
            SCOPED_TRACE(std::string(k.pattern) + " on " + name);
            RegexScanner scan(h);
            ASSERT_FALSE(scan.RequiredClasses().empty());
            ExpectTheWholeSearchsMatches(h, scan, text);
            for (const size_t piece : {size_t(7), size_t(97), size_t(4096)}) {
                const StreamedMatches streamed = StepThrough(h, text, piece);
                std::string got;
                for (const auto& [s, e] : streamed.matches)
                    got += std::to_string(s) + "-" + std::to_string(e) + " ";
                got += "rc 1 at -1";
                EXPECT_EQ(WholeSearchMatches(h, text), got) << "in pieces of " << piece;
            }
            if (name == "long names") {
                RegexScanner once(h);
                AllMatches(text, false, true, [&](const char* t, uint64_t n, int64_t b, bool e, AreMatch& m) {
                    return once.SearchFirst(t, n, b, e, m);
                });
                EXPECT_LE(once.Examined() + once.WholeTextWork(), 7 * text.size());
            }
        }
    }
}

// A pattern whose matches are runs of a fixed number of byte classes, with single bytes as the only
// strings to look for, is searched by the vector test of the whole run and each run found is the
// match; any pattern for which that differs from the automata in some context is not. Texts thick
// with runs that almost hold, runs at each place against the 64-byte blocks and at the text's
// ends: the whole search's matches, each the C library's leftmost-longest match from the same place.
TEST(RegexScanner, AFixedRunIsTheMatchOnlyWherePatternIsJustTheRun) {
    const struct {
        const char* pattern;
        bool icase, fixedRunIsMatch;
        const char* planted; // a match, for the texts that plant one
    } cases[] = {
        {"[A-Z]{3}_[a-z]{3}", false, true, "ABC_def"},
        {"x[a-f][0-9]y", false, true, "xa1y"},
        {"x[a-f][0-9]y", true, true, "XF9y"},
        {"[0-9]_[0-9]", false, true, "1_2"},
        {"_[a-z]", false, true, "_q"},
        // A longer string, more than eight positions, lengths that vary, anchors, word ends and
        // alternatives that part: the automata decide.
        {"xy[a-f]", false, false, "xya"},
        {"x[a-f]{8}", false, false, "xabcdefab"},
        {"x[a-f][0-9]?y", false, false, "xa1y"},
        {"x[a-f][0-9]+", false, false, "xa12"},
        {"^x[a-f]", false, false, "xa"},
        {"x[a-f]$", false, false, "xa"},
        {"***:x[a-f]\\y", false, false, "xa"},
        {"***:\\mx[a-f]", false, false, "xa"},
        {"x[a-f]|y[0-9]", false, false, "y1"},
        // Alternatives that are one run of classes after all.
        {"x[a-f]|x[0-9]", false, true, "x1"},
    };
    std::mt19937 rng(4242);
    std::vector<std::pair<std::string, std::string>> texts;
    static const char* const words[] = {"ABC_def", "AB_def", "ABCD_efg", "_ab",      "x1y",
                                        "xa1y",    "xf9y ",  "XA1Y",     "x_a",      "1_2_3",
                                        "\n",      "\xe9x5", "xy",       "xabcdefab"};
    std::string dense;
    while (dense.size() < 20000) {
        dense += words[rng() % std::size(words)];
    }
    texts.emplace_back("dense", dense);
    std::string almost; // the classes everywhere, the single bytes rarely in place
    static const char alphabet[] = "ABCdefxy0123_ \n";
    while (almost.size() < 20000)
        almost += alphabet[rng() % (sizeof alphabet - 1)];
    texts.emplace_back("almost", almost);
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.pattern) + (k.icase ? " (icase)" : ""));
        const RegexHandle h = Compile(k.pattern, k.icase, true);
        ASSERT_TRUE(h);
        RegexScanner scan(h);
        ASSERT_EQ(RegexScanner::Mode::kAround, scan.GetMode());
        EXPECT_EQ(k.fixedRunIsMatch, scan.FixedRunIsMatch());
        std::vector<std::pair<std::string, std::string>> all = texts;
        const std::string planted = k.planted;
        for (size_t at = 0; at < 140; ++at) {
            std::string t(200, '.');
            t.replace(at, planted.size(), planted);
            all.emplace_back("at " + std::to_string(at), t);
        }
        all.emplace_back("at the end", std::string(130, ' ') + planted);
        all.emplace_back("whole", planted);
        regex_t oracle;
        // (The C library reads neither the director nor the engine's word ends.)
        const bool checked = std::string(k.pattern).rfind("***", 0) != 0 &&
                             CompileOracle(&oracle, k.pattern, k.icase, true) == 0;
        uint64_t count = 0;
        for (const auto& [name, text] : all) {
            SCOPED_TRACE(name);
            ExpectTheWholeSearchsMatches(h, scan, text);
            const std::string got = AllMatches(
                text, false, true,
                [&, &text = text](const char* t, uint64_t n, int64_t b, bool e, AreMatch& m) {
                    return ScanChecked(scan, text, checked ? &oracle : nullptr, count, t, n, b, e, m);
                });
            ASSERT_EQ(got, WholeSearchMatches(h, text));
        }
        if (checked) {
            EXPECT_GT(count, 10u);
            regfree(&oracle);
        }
    }
}

} // namespace
