// Alternations of words at the bounds of the automaton that looks for their beginnings (as many
// strings as it takes, as many table cells, as many states) and one past each: the search answers
// within a bound however large the list (past a bound it must not fall to the engine's own state
// sets, which a large list of words makes again and again), and every match is the leftmost-longest
// word a plain search of the words finds. Words of eight bytes, so that the strings the scanner
// reads off are the words themselves and the test knows the automaton's size.
#include <ctime>
#include <random>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "regex/regex_scan.h"
#include "scan_test_util.h"
#include "string/literal_automaton.h"

using namespace Zorv;

namespace {

using Matches = std::vector<std::pair<uint64_t, uint64_t>>;

// Random words of `length` bytes out of `letters`, each new.
std::vector<std::string> Words(std::mt19937& rng, const std::string& letters, size_t count, size_t length) {
    std::unordered_set<std::string> seen;
    std::vector<std::string> words;
    while (words.size() < count) {
        std::string w;
        while (w.size() < length)
            w += letters[rng() % letters.size()];
        if (seen.insert(w).second) words.push_back(w);
    }
    return words;
}

// The states of the automaton over the first i words, for each i: its root and each distinct
// beginning.
std::vector<size_t> TrieStates(const std::vector<std::string>& words) {
    std::unordered_set<std::string> prefixes;
    std::vector<size_t> states{1};
    for (const std::string& w : words) {
        for (size_t k = 1; k <= w.size(); ++k)
            prefixes.insert(w.substr(0, k));
        states.push_back(1 + prefixes.size());
    }
    return states;
}

// A text of the words, their beginnings cut short, and other letters.
std::string TextOf(std::mt19937& rng, const std::vector<std::string>& words, const std::string& letters) {
    std::string text;
    while (text.size() < 1000000) {
        const std::string& w = words[rng() % words.size()];
        switch (rng() % 4) {
        case 0:
            text += w;
            break;
        case 1:
            text += w.substr(0, 1 + rng() % (w.size() - 1));
            break;
        case 2:
            text += letters[rng() % letters.size()];
            break;
        default:
            text += " \n("[rng() % 3];
        }
    }
    return text;
}

// The leftmost-longest word at each step, a position at a time (the words all have one length).
Matches Plain(const std::vector<std::string>& words, size_t count, const std::string& text, size_t length) {
    const std::unordered_set<std::string> set(words.begin(), words.begin() + static_cast<ptrdiff_t>(count));
    Matches out;
    for (uint64_t p = 0; p + length <= text.size();)
        if (set.count(text.substr(p, length))) {
            out.emplace_back(p, p + length);
            p += length;
        } else {
            ++p;
        }
    return out;
}

void ExpectAnswersInTime(const std::vector<std::string>& words, size_t count, const std::string& letters,
                         std::mt19937& rng, const std::string& what) {
    std::string alt;
    for (size_t i = 0; i < count; ++i)
        alt += (i ? "|" : "") + words[i];
    const std::string text =
        TextOf(rng, std::vector<std::string>(words.begin(), words.begin() + count), letters);
    // The processor time of the compilation and the search (not the wall clock: the machine may be
    // busy with other work).
    const std::clock_t begun = std::clock();
    const RegexHandle h = CompileForScan("(" + alt + ")", false, true);
    ASSERT_TRUE(h) << what;
    RegexScanner scan(h);
    const Matches got = ScanEveryMatch(scan, text);
    const double seconds = double(std::clock() - begun) / CLOCKS_PER_SEC;
    // (Generous: the sanitizer build takes a few seconds for such a list and a megabyte of text;
    // the engine's state sets, made again and again, took minutes.)
    EXPECT_LT(seconds, 60.0) << what;
    const Matches want = Plain(words, count, text, words[0].size());
    EXPECT_GT(want.size(), 1000u) << what;
    EXPECT_EQ(got, want) << what;
}

const std::string kIdentifier = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";

TEST(WordListBounds, AsManyWordsAsTheAutomatonTakesAndOneMore) {
    std::mt19937 rng(72);
    const size_t most = bytesearch::LiteralAutomaton::kMaxStrings;
    const std::vector<std::string> words = Words(rng, kIdentifier, most + 1, 8);
    // Random identifiers also need more cells than the automaton has: their beginnings stand in.
    ASSERT_GT(TrieStates(words)[most] * (kIdentifier.size() + 1), bytesearch::LiteralAutomaton::kMaxCells);
    for (const size_t count : {most, most + 1})
        ExpectAnswersInTime(words, count, kIdentifier, rng, std::to_string(count) + " words");
}

TEST(WordListBounds, AsManyCellsAsTheAutomatonHasAndOneWordMore) {
    std::mt19937 rng(73);
    // The table's columns: the identifier bytes and one for every other byte.
    const size_t classes = kIdentifier.size() + 1;
    const size_t cells = bytesearch::LiteralAutomaton::kMaxCells;
    const std::vector<std::string> words = Words(rng, kIdentifier, 16000, 8);
    // The largest count whose automaton fits; the next word passes the bound.
    const std::vector<size_t> states = TrieStates(words);
    size_t lo = 1;
    while (lo + 1 < states.size() && states[lo + 1] * classes <= cells)
        ++lo;
    ASSERT_LT(lo + 1, states.size());
    ASSERT_GT(states[lo + 1] * classes, cells);
    for (const size_t count : {lo, lo + 1})
        ExpectAnswersInTime(words, count, kIdentifier, rng, std::to_string(count) + " words");
}

// Through a search the strings are at most eight bytes, which keeps them below the bound of states;
// the automaton itself takes exactly as many states as it may and refuses one more.
TEST(WordListBounds, TheAutomatonTakesAsManyStatesAsItMayAndNoMore) {
    std::mt19937 rng(74);
    const std::string letters = "abcdefghij";
    const size_t most = bytesearch::LiteralAutomaton::kMaxStates;
    const size_t length = bytesearch::LiteralAutomaton::kMaxLength;
    std::set<std::string> prefixes;
    std::vector<bytesearch::SetString> set;
    // Each new string adds the bytes it does not share with those before it; the last one is cut so
    // that the states come to the bound exactly.
    while (1 + prefixes.size() < most) {
        std::string s;
        while (s.size() < length)
            s += letters[rng() % letters.size()];
        size_t shared = 0;
        while (shared < length && prefixes.count(s.substr(0, shared + 1)))
            ++shared;
        if (shared == length) continue;
        s.resize(std::min(length, shared + (most - 1 - prefixes.size())));
        for (size_t k = 1; k <= s.size(); ++k)
            prefixes.insert(s.substr(0, k));
        set.push_back({s});
    }
    ASSERT_EQ(1 + prefixes.size(), most);
    const bytesearch::FoldTable fold = bytesearch::MakeTolowerTable();
    const bytesearch::LiteralAutomaton at(set, fold);
    ASSERT_TRUE(at.Ready());
    EXPECT_EQ(at.States(), most);
    // One string that shares nothing: one state more.
    set.push_back({"z"});
    EXPECT_FALSE(bytesearch::LiteralAutomaton(set, fold).Ready());
    // And what the automaton finds at the bound is where the strings stand.
    set.pop_back();
    std::unordered_set<std::string> all;
    for (const bytesearch::SetString& s : set)
        all.insert(s.bytes);
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += std::string(1 + rng() % 5, 'z') + set[rng() % set.size()].bytes;
    auto beginsAt = [&](uint64_t q) {
        for (size_t k = 1; k <= length && q + k <= text.size(); ++k)
            if (all.count(text.substr(q, k))) return true;
        return false;
    };
    for (uint64_t from = 0; from < text.size(); from += 1 + rng() % 7) {
        const uint64_t p = at.Find(text.data(), text.size(), from);
        const uint64_t end = p == npos ? text.size() : p;
        if (p != npos) {
            EXPECT_TRUE(beginsAt(p)) << p;
        }
        // None begins between from and p.
        for (uint64_t q = from; q < end; ++q)
            ASSERT_FALSE(beginsAt(q)) << q;
    }
}

} // namespace
