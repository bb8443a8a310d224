// Lists of plain words (letters, digits and '_' joined by '|') are built straight into the automaton
// the general path ends with. The compiled pattern must be exactly the general path's: the colour
// map, the search automaton state for state and arc for arc, the tree, the information bits, in
// every syntax and case mode that takes the short way, in both widths, for lists of one to
// thousands of words with shared beginnings and ends, words that begin others, repeats and words of
// one character; the patterns beside them that the short way must leave to the parser compile as
// they did. The matches found through the scanner, on dense, sparse and adversarial texts, are those
// of the general path and each is a word of the list.
#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "are_both.h"
#include "are_compiled_shape.h"
#include "regex/are.h"
#include "regex/are_compile.h"
#include "regex/are_word_list.h"
#include "regex/regex_scan.h"
#include "scan_test_util.h"
#include "word_list_util.h"

using namespace Zorv;
using namespace Zorv::detail::regex;
using are_test::Compiled;
using are_test::SwitchScope;

namespace {

using wordlist::Join;
using wordlist::kIdentifier;
using wordlist::PlainSearch;

// Random words of one to `longest` characters out of `letters`: some the beginning of a word made
// before, some another word's end on a new beginning, some repeats of one, some one character long.
std::vector<std::string> Words(std::mt19937& rng, const std::string& letters, size_t count, size_t longest) {
    std::vector<std::string> words;
    while (words.size() < count) {
        std::string w;
        const uint32_t kind = words.empty() ? 0 : rng() % 10;
        const std::string& other = words.empty() ? w : words[rng() % words.size()];
        if (kind == 1 && other.size() > 1) {
            w = other.substr(0, 1 + rng() % (other.size() - 1));
        } else if (kind == 2 && other.size() > 1) {
            w = std::string(1, letters[rng() % letters.size()]) +
                other.substr(1 + rng() % (other.size() - 1));
        } else if (kind == 3) {
            w = other;
        } else if (kind == 4) {
            w = std::string(1, letters[rng() % letters.size()]);
        } else {
            for (size_t len = 1 + rng() % longest; w.size() < len;)
                w += letters[rng() % letters.size()];
        }
        if (!w.empty()) words.push_back(w);
    }
    return words;
}

constexpr int32_t kFlagSets[] = {
    ARE_EXTENDED,
    ARE_EXTENDED | ARE_IGNORE_CASE,
    ARE_EXTENDED | ARE_NEWLINE_SENSITIVE,
    ARE_EXTENDED | ARE_IGNORE_CASE | ARE_NEWLINE_SENSITIVE,
    ARE_ADVANCED,
    ARE_ADVANCED | ARE_IGNORE_CASE,
    ARE_ADVANCED | ARE_NO_SUBMATCH,
    ARE_ADVANCED | ARE_NEWLINE_STOP,
    // The short way is not taken here: '|' is a character, the text a literal, blanks are skipped.
    ARE_BASIC,
    ARE_LITERAL,
    ARE_ADVANCED | ARE_EXPANDED,
};

// The pattern compiled both ways, in both widths, must leave the same program.
void ExpectSameBothWays(const std::string& pattern, int32_t flags) {
    SCOPED_TRACE("flags " + std::to_string(flags) + " pattern " + pattern.substr(0, 200));
    std::string general, direct;
    {
        const SwitchScope parsed(gAreWordListsDirect, false);
        general = Compiled<AreNarrow>(pattern, flags);
    }
    direct = Compiled<AreNarrow>(pattern, flags);
    ASSERT_EQ(direct, general);
    const std::wstring wide = are_test::Widen(pattern);
    {
        const SwitchScope parsed(gAreWordListsDirect, false);
        general = Compiled<AreWide>(wide, flags);
    }
    ASSERT_EQ(Compiled<AreWide>(wide, flags), general);
}

TEST(WordLists, TheDirectBuildLeavesThePatternTheGeneralPathLeaves) {
    std::mt19937 rng(8101);
    const struct {
        size_t words;
        const char* letters;
        size_t longest;
    } rows[] = {
        {2, "ab", 3},        {3, "abc", 1},
        {5, "aA", 4},        {10, "abcAB_09", 6},
        {50, "xyzXYZ", 8},   {300, "ab", 6},
        {300, "a1_", 3},     {1000, kIdentifier.c_str(), 8},
        {2500, "abcdef", 5}, {4000, "abcdefghijklmnopqrstuvwxyz0123456789_", 3},
    };
    for (const auto& row : rows) {
        const std::string pattern = Join(Words(rng, row.letters, row.words, row.longest));
        for (int32_t flags : kFlagSets) {
            ExpectSameBothWays(pattern, flags);
            if (HasFailure()) return;
        }
    }
}

TEST(WordLists, PatternsBesideAPlainListCompileAsTheyDid) {
    const char* const patterns[] = {
        "ab|cd",
        "a|b",
        "a|a|a",
        "ab|ab",
        "a|ab|abc",
        "abc|bc|c",
        "aB|Ab|AB|ab",
        "k|s|K|S",
        "_|0|9|z|Z",
        "ab",
        "a",
        "a||b",
        "|ab|cd",
        "ab|cd|",
        "|",
        "||",
        "ab|c.d",
        "ab|c\\d",
        "ab|c d",
        "ab|(cd)",
        "ab|cd*",
        "ab|[cd]",
        "^ab|cd",
        "ab|cd$",
        "***:ab|cd",
        "***:(?i)ab|Cd",
        "***:(?x)a b|c d",
        "***:(?b)ab|cd",
        "***:(?q)ab|cd",
        "***=ab|cd",
        "***:(?n)ab|cd",
        "ab|c\\yd",
        "\\yab|cd\\y",
        "ab|cd{2}",
        "ab|c\xe9",
        "ab|c-d",
    };
    for (const char* pattern : patterns)
        for (int32_t flags : kFlagSets) {
            ExpectSameBothWays(pattern, flags);
            if (HasFailure()) return;
        }
}

// The short way is taken for the lists it can build alone, and only for them.
TEST(WordLists, OnlyPlainListsOfTwoWordsOrMoreInTheExtendedSyntaxesAreBuiltDirectly) {
    const struct {
        const char* text;
        int32_t flags;
        bool direct;
    } rows[] = {
        {"ab|cd", ARE_EXTENDED, true},
        {"ab|cd", ARE_ADVANCED | ARE_IGNORE_CASE | ARE_NEWLINE_SENSITIVE, true},
        {"a|_|9|Z", ARE_EXTENDED, true},
        {"ab", ARE_EXTENDED, false},
        {"ab|", ARE_EXTENDED, false},
        {"|ab", ARE_EXTENDED, false},
        {"a||b", ARE_EXTENDED, false},
        {"ab|c.", ARE_EXTENDED, false},
        {"ab|c\\d", ARE_ADVANCED, false},
        {"ab|c-d", ARE_EXTENDED, false},
        {"ab|cd", ARE_BASIC, false},
        {"ab|cd", ARE_LITERAL, false},
        {"ab|cd", ARE_ADVANCED | ARE_EXPANDED, false},
        {"ab|cd", ARE_EXTENDED | ARE_TRACE, false},
    };
    for (const auto& row : rows) {
        AreParser<AreNarrow> parser;
        parser.now = row.text;
        parser.stop = row.text + std::char_traits<char>::length(row.text);
        parser.flags = row.flags;
        EXPECT_EQ(AreIsPlainWordList(&parser), row.direct) << row.text << " flags " << row.flags;
    }
}

// Whether a search may go a piece of whole lines at a time is answered for a plain list without
// walking its automaton where the line end is no byte of any word: the answer must be the general
// path's for every line end, those that are word bytes or their case's other forms included.
TEST(WordLists, WhetherAListSplitsAtALineEndIsTheGeneralPathsAnswer) {
    std::mt19937 rng(8213);
    const std::vector<std::string> lists = {
        "ab|cd",
        "a|A|b",
        "k|s|i",
        "_x|x_|1",
        Join(Words(rng, kIdentifier, 300, 6)),
        Join(Words(rng, "abcdefghijklmnopqrstuvwxyz0123456789_", 3000, 3)),
    };
    const uint32_t ends[] = {'\n', '\r', 0, ' ', '|', 'a', 'A', 'k', 'K', 's', '_', '5', 0x7F, 0x85, 0xFF};
    for (const std::string& pattern : lists)
        for (const bool icase : {false, true})
            for (const bool newline : {false, true})
                for (const uint32_t end : ends) {
                    RegexHandle general;
                    {
                        const SwitchScope parsed(gAreWordListsDirect, false);
                        general = CompileForScan(pattern, icase, newline);
                    }
                    const RegexHandle direct = CompileForScan(pattern, icase, newline);
                    ASSERT_TRUE(general && direct);
                    EXPECT_EQ(RegexSplitsAtLineEnds(direct, end), RegexSplitsAtLineEnds(general, end))
                        << pattern.substr(0, 60) << (icase ? " /i" : "") << (newline ? " newline" : "")
                        << " line end " << end;
                }
}

// Dense: words and their beginnings back to back. Sparse: a word now and then among bytes no word
// holds. Adversarial: the words' beginnings cut one short, over and over, so that nearly every
// position begins a word that fails at its last character.
std::string Text(std::mt19937& rng, const std::vector<std::string>& words, int kind, size_t size) {
    std::string text;
    while (text.size() < size) {
        std::string w = words[rng() % words.size()];
        if (kind == 0) {
            if (rng() % 3 == 0) w = w.substr(0, 1 + rng() % w.size());
            if (rng() % 4 == 0)
                for (char& c : w)
                    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            text += w;
            if (rng() % 2) text += " \n(-"[rng() % 4];
        } else if (kind == 1) {
            text += std::string(200 + rng() % 2000, rng() % 2 ? '.' : '\n');
            text += w;
        } else {
            text += w.size() > 1 ? w.substr(0, w.size() - 1) : std::string("#");
        }
    }
    return text;
}

TEST(WordLists, TheScannerFindsTheGeneralPathsMatchesAndEachIsAWord) {
    std::mt19937 rng(8102);
    const struct {
        size_t words;
        const char* letters;
        size_t longest;
    } rows[] = {
        {2, "ab", 3},
        {40, "abcAB_9", 5},
        {2000, "abcdefghijklmnopqrstuvwxyz0123456789_", 3},
        {3000, kIdentifier.c_str(), 8},
    };
    for (const auto& row : rows) {
        const std::vector<std::string> words = Words(rng, row.letters, row.words, row.longest);
        const std::string pattern = Join(words);
        for (const bool icase : {false, true}) {
            const std::string what =
                std::to_string(row.words) + " words of " + row.letters + (icase ? " /i" : "");
            RegexHandle general;
            {
                const SwitchScope parsed(gAreWordListsDirect, false);
                general = CompileForScan(pattern, icase, true);
            }
            const RegexHandle direct = CompileForScan(pattern, icase, true);
            ASSERT_TRUE(general && direct) << what;
            RegexScanner generalScan(general), directScan(direct);
            for (int kind = 0; kind < 3; kind++) {
                const std::string text = Text(rng, words, kind, kind == 1 ? 60000 : 20000);
                const auto want = PlainSearch(words, text, icase);
                const auto got = ScanEveryMatch(directScan, text);
                EXPECT_EQ(got, ScanEveryMatch(generalScan, text)) << what << ", text kind " << kind;
                EXPECT_EQ(got, want) << what << ", text kind " << kind;
                if (kind != 2) {
                    EXPECT_FALSE(want.empty()) << what << ", text kind " << kind;
                }
                ASSERT_FALSE(HasFailure());
            }
        }
    }
}

} // namespace
