// Alternations of random words, some of them the beginnings of others, of two to twelve bytes, with
// and without regard to case, from a few hundred words to more than the literal automaton holds
// whole (their beginnings then stand in, cut at once to the length that fits): every match the
// scanner finds is the leftmost-longest word a plain search of the words finds, and the engine's
// own search gives the same match and group. A root that spans the whole pattern takes its automaton
// from the search automaton: its matches and groups are checked here on every shape of list.
#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "are_both.h"
#include "are_walk.h"
#include "regex/are.h"
#include "regex/are_compact_order.h"
#include "regex/are_reverse.h"
#include "regex/are_starts.h"
#include "regex/regex_scan.h"
#include "scan_test_util.h"
#include "string/byte_search.h"
#include "word_list_util.h"

using namespace Zorv;

namespace {

using Matches = std::vector<std::pair<uint64_t, uint64_t>>;

using wordlist::Join;
using wordlist::kIdentifier;
using wordlist::Lower;

// Distinct random words of two to twelve bytes out of `letters`; about one in `prefixEvery` is the
// beginning of a word made before it, so that a match may end inside a longer word.
std::vector<std::string> Words(std::mt19937& rng, const std::string& letters, size_t count,
                               size_t prefixEvery, bool icase) {
    std::unordered_set<std::string> seen;
    std::vector<std::string> words;
    while (words.size() < count) {
        std::string w;
        if (!words.empty() && rng() % prefixEvery == 0) {
            const std::string& longer = words[rng() % words.size()];
            if (longer.size() < 3) continue;
            w = longer.substr(0, 2 + rng() % (longer.size() - 2));
        } else {
            for (size_t len = 2 + rng() % 11; w.size() < len;)
                w += letters[rng() % letters.size()];
        }
        // (Without regard to case, words that differ by case alone are one word.)
        if (seen.insert(icase ? Lower(w) : w).second) words.push_back(w);
    }
    return words;
}

// Words whole, cut short, with their case changed, and other bytes between them.
std::string TextOf(std::mt19937& rng, const std::vector<std::string>& words, const std::string& letters,
                   size_t size) {
    std::string text;
    while (text.size() < size) {
        std::string w = words[rng() % words.size()];
        switch (rng() % 6) {
        case 0:
        case 1:
            text += w;
            break;
        case 2:
            text += w.substr(0, 1 + rng() % w.size());
            break;
        case 3:
            for (char& c : w)
                if (rng() % 2) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            text += w;
            break;
        case 4:
            text += letters[rng() % letters.size()];
            break;
        default:
            text += " \n(-"[rng() % 4];
        }
    }
    return text;
}

TEST(WordListSetUp, RandomListsFindTheLeftmostLongestWords) {
    const struct {
        size_t words;
        const char* letters;
        size_t prefixEvery; // about one word in this many is the beginning of another
    } rows[] = {
        {300, "abcdefghijklmnopqrstuvwxyz", 4},
        {2500, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_", 3},
        {2500, "abAB", 2}, // few letters: the words' beginnings meet and end inside each other
        {12000, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_", 5},
        // More strings than the automaton takes; more states and cells than it has.
        {17000, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_", 1000000},
    };
    std::mt19937 rng(7272);
    for (const auto& row : rows)
        for (const bool icase : {false, true}) {
            const std::string what = std::to_string(row.words) + " words of " + row.letters +
                                     (icase ? " without regard to case" : "");
            const std::vector<std::string> words = Words(rng, row.letters, row.words, row.prefixEvery, icase);
            const std::string pattern = "(" + Join(words) + ")";
            const RegexHandle h = CompileForScan(pattern, icase, true);
            ASSERT_TRUE(h) << what;
            RegexScanner scan(h);
            // (The large lists are searched through the automaton over their beginnings.)
            if (row.words >= 12000) {
                EXPECT_FALSE(scan.StartStrings().empty()) << what;
            }
            for (const size_t size : {size_t{4000}, size_t{150000}}) {
                const std::string text = TextOf(rng, words, row.letters, size);
                const Matches want = wordlist::PlainSearch(words, text, icase);
                EXPECT_GT(want.size(), size / 40) << what;
                EXPECT_EQ(ScanEveryMatch(scan, text), want) << what << ", text of " << size;
                ASSERT_FALSE(HasFailure());
            }
        }
}

// The strings the scanner looks for: every word begins with one of them, each is the beginning of
// a word, and none begins with another of them (a folded one stands for every case of its letters).
// Words that differ by the case of a few letters lead to the same states after those letters, and
// the strings read off mix exact and folded ones.
TEST(WordListSetUp, StartStringsCoverEveryWordAndNoneBeginsAnother) {
    std::mt19937 rng(7474);
    for (int round = 0; round < 16; ++round) {
        const std::string letters = round % 2 ? "abcdefghijklmnopqrstuvwxyz" : "abcdAB";
        std::vector<std::string> words = Words(rng, letters, 70 + rng() % 3000, 4, false);
        // Case twins of some words, a letter or two changed.
        for (size_t i = 0, n = words.size(); i < n; i += 1 + rng() % 3) {
            std::string w = words[i];
            for (int k = 0; k < 2; ++k) {
                char& c = w[rng() % w.size()];
                c = static_cast<char>(std::isupper(static_cast<unsigned char>(c))
                                          ? std::tolower(static_cast<unsigned char>(c))
                                          : std::toupper(static_cast<unsigned char>(c)));
            }
            if (std::find(words.begin(), words.end(), w) == words.end()) words.push_back(w);
        }
        const std::string what = std::to_string(words.size()) + " words of " + letters;
        const RegexHandle h = CompileForScan("(" + Join(words) + ")", false, true);
        ASSERT_TRUE(h) << what;
        RegexScanner scan(h);
        const std::vector<RegexLiteral> starts = scan.StartStrings();
        if (starts.empty()) continue;
        // The strings as looked up: exact ones as they are, folded ones in lower case; and every
        // beginning of every word, both ways.
        std::unordered_set<std::string> exact, folded, wordBeginnings, foldedBeginnings;
        for (const RegexLiteral& s : starts)
            (s.folded ? folded : exact).insert(s.folded ? Lower(s.bytes) : s.bytes);
        for (const std::string& w : words)
            for (size_t k = 1; k <= w.size(); ++k) {
                wordBeginnings.insert(w.substr(0, k));
                foldedBeginnings.insert(Lower(w.substr(0, k)));
            }
        for (const std::string& w : words) {
            bool begun = false;
            for (size_t k = 1; k <= w.size() && !begun; ++k)
                begun = exact.count(w.substr(0, k)) || folded.count(Lower(w.substr(0, k)));
            EXPECT_TRUE(begun) << what << ": " << w;
        }
        for (const RegexLiteral& s : starts) {
            EXPECT_TRUE(s.folded ? foldedBeginnings.count(Lower(s.bytes)) : wordBeginnings.count(s.bytes))
                << what << ": " << s.bytes;
            for (size_t k = 1; k <= s.bytes.size(); ++k) {
                const std::string b = s.bytes.substr(0, k);
                const bool shorter = k < s.bytes.size();
                // An exact string is begun by a shorter exact one or a folded one of its letters; a
                // folded one by a shorter folded one.
                const bool begunByAnother = s.folded ? shorter && folded.count(Lower(b))
                                                     : (shorter && exact.count(b)) || folded.count(Lower(b));
                EXPECT_FALSE(begunByAnother) << what << ": " << b << " begins " << s.bytes;
            }
        }
        ASSERT_FALSE(HasFailure());
    }
}

// The engine's own search, through both instances: the first match and its group are the plain
// search's first word, after it and without any.
TEST(WordListSetUp, TheEnginesMatchAndGroupAreThePlainSearchsWord) {
    std::mt19937 rng(7373);
    for (int round = 0; round < 12; ++round) {
        const bool icase = round % 2 == 1;
        const std::string letters = round % 3 == 0 ? "abAB" : kIdentifier;
        const std::vector<std::string> words = Words(rng, letters, 50 + rng() % 400, 3, icase);
        const std::string pattern = "(" + Join(words) + ")";
        const int32_t flags = ARE_EXTENDED | (icase ? ARE_IGNORE_CASE : 0);
        for (int k = 0; k < 20; ++k) {
            const std::string text = "-" + TextOf(rng, words, letters, 1 + rng() % 60);
            const Matches want = wordlist::PlainSearch(words, text, icase);
            const are_test::Outcome o = are_test::RunBoth(pattern, flags, text, 2);
            ASSERT_EQ(o.compileRc, ARE_OK);
            if (want.empty()) {
                EXPECT_EQ(o.execRc, ARE_NO_MATCH) << pattern << " on " << text;
                continue;
            }
            ASSERT_EQ(o.execRc, ARE_OK) << pattern << " on " << text;
            const std::pair<int64_t, int64_t> first{int64_t(want[0].first), int64_t(want[0].second)};
            EXPECT_EQ(o.slots[0], first) << pattern << " on " << text;
            EXPECT_EQ(o.slots[1], first) << pattern << " on " << text;
        }
        ASSERT_FALSE(HasFailure());
    }
}

// A set of start strings as a line ("i:" before the folded ones), and whether two sets hold the
// same strings in the same order.
std::string Show(const std::vector<detail::regex::AreRequiredString>& set) {
    std::string out;
    for (const detail::regex::AreRequiredString& r : set)
        out += (r.folded ? " i:" : " ") + r.bytes;
    return out;
}

bool Same(const std::vector<detail::regex::AreRequiredString>& a,
          const std::vector<detail::regex::AreRequiredString>& b) {
    return std::equal(
        a.begin(), a.end(), b.begin(), b.end(),
        [](const detail::regex::AreRequiredString& x, const detail::regex::AreRequiredString& y) {
            return x.bytes == y.bytes && x.folded == y.folded;
        });
}

// A search asks for a few start strings first and, where they were cut, for more: read on from
// where the first ask stopped, each set is the one read afresh with its bound, strings and cut
// alike; with and without folding, for word lists (some words the beginnings of others, some case
// twins) and for patterns of classes, at bounds that cut at different depths.
TEST(WordListSetUp, StartStringsReadInStepsAreThoseReadAtOnce) {
    using detail::regex::AreRequiredString;
    const bytesearch::FoldTable fold = bytesearch::MakeTolowerTable();
    std::mt19937 rng(7676);
    std::vector<std::pair<std::string, bool>> patterns = {
        {"[a-c][a-z0-9]+x", false},     {"(ab|cd)[0-9]{2,}", false}, {"[A-Z][A-Z0-9_]+", false},
        {"(foo|bar)[a-f]{1,3}z", true}, {"x[0-9][0-9]?[a-b]", true},
    };
    for (int round = 0; round < 10; ++round) {
        const bool icase = round % 3 == 2;
        const std::string letters = round % 2 ? "abcAB" : kIdentifier;
        std::vector<std::string> words = Words(rng, letters, 20 + rng() % (round < 5 ? 300 : 5000), 4, icase);
        if (!icase)
            for (size_t i = 0, n = words.size(); i < n; i += 1 + rng() % 5) {
                std::string w = words[i];
                w[0] = static_cast<char>(std::isupper(static_cast<unsigned char>(w[0]))
                                             ? std::tolower(static_cast<unsigned char>(w[0]))
                                             : std::toupper(static_cast<unsigned char>(w[0])));
                if (std::find(words.begin(), words.end(), w) == words.end()) words.push_back(w);
            }
        patterns.emplace_back("(" + Join(words) + ")", icase);
    }
    for (const auto& [pattern, icase] : patterns) {
        const std::string what = pattern.substr(0, 60) + (icase ? " (icase)" : "");
        const RegexHandle h = CompileForScan(pattern, icase, false);
        ASSERT_TRUE(h) << what;
        const auto& prog = are_test::ProgramOf<char>(h);
        ASSERT_NE(prog.tree, nullptr) << what;
        const detail::regex::AreCompactNfa& c = prog.tree->compactNfa;
        for (const unsigned char* folds : {fold.map, static_cast<const unsigned char*>(nullptr)}) {
            detail::regex::AreStartStrings steps(c, prog.cmap.block, folds);
            bool anyCut = false;
            for (const size_t bound : {size_t{4}, size_t{64}, size_t{300}, size_t{2048}, size_t{16384}}) {
                bool cutInSteps = false, cutAtOnce = false;
                const std::vector<AreRequiredString> inSteps = steps.Find(bound, &cutInSteps);
                const std::vector<AreRequiredString> atOnce =
                    detail::regex::AreFindStartStrings(c, prog.cmap.block, folds, bound, &cutAtOnce);
                EXPECT_TRUE(Same(inSteps, atOnce))
                    << what << ", bound " << bound << ", fold " << (folds != nullptr)
                    << "\n in steps:" << Show(inSteps).substr(0, 300)
                    << "\n at once: " << Show(atOnce).substr(0, 300);
                EXPECT_EQ(cutInSteps, cutAtOnce) << what << ", bound " << bound;
                anyCut = anyCut || cutAtOnce;
            }
            // (Each list is cut at some bound: the steps read on.)
            if (pattern[0] == '(' && pattern.size() > 400) {
                EXPECT_TRUE(anyCut) << what;
            }
        }
        ASSERT_FALSE(HasFailure());
    }
}

// A plain list of words keeps its words with the compiled program, and the strings its matches
// begin with are read off them: they must be the automaton's, string for string in the same order,
// folded or exact, and cut at the same bounds, read in steps as a search reads them. The lists: of
// 3 bytes (thousands, most beginnings shared), of 2 to 12 bytes with beginnings of others, of one
// to nine bytes and more (past the strings' longest), repeats, words that differ in case alone
// (where only the automaton knows that `ab|aB` meet), exact and ignoring case.
TEST(WordListSetUp, StartStringsReadOffTheWordsAreTheAutomatons) {
    using detail::regex::AreRequiredString;
    const bytesearch::FoldTable fold = bytesearch::MakeTolowerTable();
    std::mt19937 rng(8211);
    // (pattern, whether the words are read where the case counts: 1 yes, 0 no, -1 either)
    std::vector<std::pair<std::string, int>> lists = {
        {"ab|aB", 0},
        {"ab|aB|AB|abc", 0},
        {"ab|aBc|Ab", 1},
        {"a|A|b|B", 0},
        {"x|x|xy|y_|Y_", 1},
        {"_1|_2|a_|A_|_1x", 1},
        {"abcdefghij|abcdefghik|abcdefgh|abcdefg|abcdefgz|abcdefghijkl", 1},
        {"abcdefghij|abcdefghik|abcdefghXY|b", 1},
        {"Qq|qQ|QQ9|q", 1},
        {"aaaaaaaaaa|aaaaaaaaab|aaaaaaaaa", 1},
    };
    const std::string w3first = "abcdefghijklmnopqrstuvwxyz_", w3rest = w3first + "0123456789";
    for (const size_t n : {300, 2000, 10000}) {
        std::unordered_set<std::string> seen;
        std::vector<std::string> words;
        while (words.size() < n) {
            std::string w(1, w3first[rng() % w3first.size()]);
            while (w.size() < 3)
                w += w3rest[rng() % w3rest.size()];
            if (seen.insert(w).second) words.push_back(w);
        }
        lists.emplace_back(Join(words), 1);
    }
    for (int round = 0; round < 8; ++round) {
        const std::string letters = round % 2 ? "abcAB_1" : kIdentifier;
        std::vector<std::string> words = Words(rng, letters, 10 + rng() % (round < 4 ? 200 : 4000), 3, false);
        // Lists of one to nine characters and more, and repeats.
        for (size_t i = 0, count = words.size(); i < count; i += 1 + rng() % 4)
            words.push_back(round % 4 == 3 ? words[i] : words[i].substr(0, 1 + rng() % words[i].size()));
        lists.emplace_back(Join(words), -1);
    }
    size_t readOff = 0;
    for (const auto& [pattern, exactReadOff] : lists)
        for (const bool icase : {false, true})
            for (const bool newline : {false, true}) {
                const std::string what =
                    pattern.substr(0, 60) + (icase ? " (icase)" : "") + (newline ? " (newline)" : "");
                const RegexHandle h = CompileForScan(pattern, icase, newline);
                ASSERT_TRUE(h) << what;
                const auto& prog = are_test::ProgramOf<char>(h);
                ASSERT_NE(prog.tree, nullptr) << what;
                ASSERT_EQ(prog.words, pattern) << what;
                const detail::regex::AreCompactNfa& c = prog.tree->compactNfa;
                detail::regex::AreStartStrings steps(c, prog.cmap.block, fold.map, prog.words, icase);
                if (icase || exactReadOff >= 0) {
                    EXPECT_EQ(steps.ReadsWords(), icase || exactReadOff == 1) << what;
                }
                readOff += steps.ReadsWords();
                for (const size_t bound : {size_t{1}, size_t{2}, size_t{4}, size_t{27}, size_t{64},
                                           size_t{300}, size_t{2048}, size_t{16384}, size_t{1} << 20}) {
                    bool cutInSteps = false, cutAtOnce = false;
                    const std::vector<AreRequiredString> inSteps = steps.Find(bound, &cutInSteps);
                    const std::vector<AreRequiredString> atOnce =
                        detail::regex::AreFindStartStrings(c, prog.cmap.block, fold.map, bound, &cutAtOnce);
                    EXPECT_TRUE(Same(inSteps, atOnce))
                        << what << ", bound " << bound << "\n off the words:" << Show(inSteps).substr(0, 300)
                        << "\n off the automaton: " << Show(atOnce).substr(0, 300);
                    EXPECT_EQ(cutInSteps, cutAtOnce) << what << ", bound " << bound;
                }
                ASSERT_FALSE(HasFailure());
            }
    EXPECT_GT(readOff, lists.size() * 3);
}

// A state of many arcs (the one that begins every word of a list) is sorted as numbers, a byte at a
// time, skipping what needs no sorting: the order is the one a sort by colour, then target, gives,
// whatever order the arcs come in (targets in order, against it, at random, all alike, up to the
// largest state number; colours one, a few, many, and past the real ones as lookahead arcs are),
// with the room for the numbers kept from a larger state to smaller ones and larger ones again.
TEST(WordListSetUp, ArcsSortedAsNumbersAreThoseSortedByComparison) {
    using detail::regex::AreColor;
    using detail::regex::AreCompactArc;
    std::mt19937 rng(7979);
    std::vector<uint64_t> keys;
    const char* orders[] = {"in order", "against the order", "at random",
                            "alike",    "at random, large",  "in order but one"};
    for (const size_t n : {30000, 2, 3, 63, 64, 65, 300, 4097, 70, 30000})
        for (int order = 0; order < 6; ++order)
            for (const uint32_t colors : {1u, 3u, 40u, 256u, 3000u, 32767u}) {
                std::vector<AreCompactArc> arcs(n);
                for (size_t i = 0; i < n; ++i) {
                    const uint32_t r = static_cast<uint32_t>(rng());
                    const int32_t to = order == 0   ? static_cast<int32_t>(i)
                                       : order == 1 ? static_cast<int32_t>(3 * (n - i))
                                       : order == 2 ? static_cast<int32_t>(r % 200000)
                                       : order == 3 ? 5
                                       : order == 4 ? static_cast<int32_t>(r & 0x7fffffff)
                                                    : static_cast<int32_t>(i == n / 2 ? 0 : i + 1);
                    arcs[i] = AreCompactArc{static_cast<AreColor>(rng() % colors), to};
                }
                std::vector<AreCompactArc> plain = arcs;
                std::sort(plain.begin(), plain.end(), [](const AreCompactArc& x, const AreCompactArc& y) {
                    return x.co != y.co ? x.co < y.co : x.to < y.to;
                });
                detail::regex::AreSortCompactArcs(arcs.data(), arcs.data() + n, keys);
                size_t differ = n;
                for (size_t i = 0; i < n && differ == n; ++i)
                    if (arcs[i].co != plain[i].co || arcs[i].to != plain[i].to) differ = i;
                ASSERT_EQ(differ, n) << n << " arcs, targets " << orders[order] << ", " << colors
                                     << " colours: (" << arcs[differ].co << ", " << arcs[differ].to
                                     << ") where a plain sort has (" << plain[differ].co << ", "
                                     << plain[differ].to << ")";
            }
}

// The sparse forward automaton of a large list takes the forward set automaton's lists of arcs in
// place of listing them again: they are what a listing of the same automaton holds, state by state
// (every state's arcs but the entry's, those into the exit apart), for exact and folded lists of
// many words and for patterns of classes.
TEST(WordListSetUp, TheForwardAutomatonsListsAreThoseListedAfresh) {
    using detail::regex::AreColor;
    using detail::regex::AreSetDfa;
    using detail::regex::AreStateLists;
    std::mt19937 rng(7980);
    std::vector<std::pair<std::string, bool>> patterns = {
        {"[a-c][a-z0-9]+x|y$", false}, {"(ab|cd)[0-9]{2,}", true}, {"^x[^a]b\\y", false}};
    for (const size_t count : {40, 3000, 20000})
        for (const bool icase : {false, true})
            patterns.emplace_back("(" + Join(Words(rng, kIdentifier, count, 4, icase)) + ")", icase);
    for (const auto& [pattern, icase] : patterns) {
        const std::string what = pattern.substr(0, 60) + (icase ? " (icase)" : "");
        const RegexHandle h = CompileForScan(pattern, icase, false);
        ASSERT_TRUE(h) << what;
        const auto& prog = are_test::ProgramOf<char>(h);
        ASSERT_NE(prog.tree, nullptr) << what;
        const detail::regex::AreCompactNfa* automata[] = {&prog.tree->compactNfa, &prog.search};
        for (const detail::regex::AreCompactNfa* c : automata) {
            const AreSetDfa forward(*c, false);
            AreStateLists<AreSetDfa::Arc> arcs;
            AreStateLists<AreColor> toExit;
            detail::regex::AreListArcs(
                *c, false, arcs, toExit, [](const detail::regex::AreCompactArc&) {},
                [](int32_t, const detail::regex::AreCompactArc&) {});
            EXPECT_FALSE(forward.Reverse());
            ASSERT_EQ(forward.Arcs().size(), static_cast<size_t>(c->nstates)) << what;
            ASSERT_EQ(forward.ToExit().size(), static_cast<size_t>(c->nstates)) << what;
            for (size_t s = 0; s < static_cast<size_t>(c->nstates); ++s) {
                const auto kept = forward.Arcs()[s], fresh = arcs[s];
                ASSERT_TRUE(std::equal(kept.begin(), kept.end(), fresh.begin(), fresh.end(),
                                       [](const AreSetDfa::Arc& x, const AreSetDfa::Arc& y) {
                                           return x.co == y.co && x.to == y.to;
                                       }))
                    << what << ", state " << s;
                const auto keptExit = forward.ToExit()[s], freshExit = toExit[s];
                ASSERT_TRUE(std::equal(keptExit.begin(), keptExit.end(), freshExit.begin(), freshExit.end()))
                    << what << ", state " << s;
            }
        }
    }
}

} // namespace
