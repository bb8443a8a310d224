// The search for a set of byte strings finds what a position-by-position comparison finds, from
// every start, in its vector and its plain form: strings that share beginnings or overlap, stand at
// the edges of the vector blocks and the text's end, hold high bytes, fold, and texts thick with
// occurrences or nearly free of them.
#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "string/literal_automaton.h"
#include "string/multi_literal.h"

using Zorv::npos;
using Zorv::bytesearch::FoldTable;
using Zorv::bytesearch::LiteralAutomaton;
using Zorv::bytesearch::MultiLiteral;
using Zorv::bytesearch::SetString;

namespace {

const FoldTable& Fold() {
    static const FoldTable t = Zorv::bytesearch::MakeTolowerTable();
    return t;
}

// The first position p >= from at which some string occurs whole, compared a byte at a time.
uint64_t Naive(const std::vector<SetString>& set, const std::string& hay, uint64_t from) {
    for (uint64_t p = from; p < hay.size(); ++p)
        for (const SetString& s : set) {
            if (s.bytes.size() > hay.size() - p) continue;
            bool all = true;
            for (size_t k = 0; k < s.bytes.size() && all; ++k) {
                const auto h = static_cast<unsigned char>(hay[p + k]);
                const auto b = static_cast<unsigned char>(s.bytes[k]);
                all = s.folded ? Fold().map[h] == b : h == b;
            }
            if (all) return p;
        }
    return npos;
}

std::string Show(const std::vector<SetString>& set) {
    std::string out;
    for (const SetString& s : set) {
        out += s.folded ? " i:" : " ";
        for (unsigned char c : s.bytes)
            out += c >= 0x20 && c < 0x7f ? std::string(1, static_cast<char>(c)) : "\\x" + std::to_string(c);
    }
    return out;
}

// Every start position from 0 to the text's end, in both forms and by the automaton over the set,
// against the naive search (sets the vector search does not take: the automaton alone).
void ExpectLikeNaive(const std::vector<SetString>& set, const std::string& hay) {
    const LiteralAutomaton automaton(set, Fold());
    ASSERT_TRUE(automaton.Ready()) << Show(set);
    for (uint64_t from = 0; from <= hay.size(); ++from)
        ASSERT_EQ(automaton.Find(hay.data(), hay.size(), from), Naive(set, hay, from))
            << "set" << Show(set) << " from " << from << " automaton, text size " << hay.size();
    if (set.size() > MultiLiteral::kMaxStrings) return;
    for (const bool vector : {false, true}) {
        const MultiLiteral ml(set, Fold(), vector);
        ASSERT_TRUE(ml.Ready()) << Show(set);
        for (uint64_t from = 0; from <= hay.size(); ++from)
            ASSERT_EQ(ml.Find(hay.data(), hay.size(), from), Naive(set, hay, from))
                << "set" << Show(set) << " from " << from << " vector " << vector << " text size "
                << hay.size();
    }
}

// Folded strings name each position by the fold table's value.
SetString Folded(const std::string& s) {
    SetString out{s, true};
    for (char& c : out.bytes)
        c = static_cast<char>(Fold().map[static_cast<unsigned char>(c)]);
    return out;
}

TEST(MultiLiteral, RefusesSetsItCannotSearch) {
    EXPECT_FALSE(MultiLiteral({}, Fold()).Ready());
    EXPECT_FALSE(MultiLiteral({{"ab"}, {""}}, Fold()).Ready());
    std::vector<SetString> many;
    for (size_t i = 0; i <= MultiLiteral::kMaxStrings; ++i)
        many.push_back({"s" + std::to_string(i)});
    EXPECT_FALSE(MultiLiteral(many, Fold()).Ready());
    many.pop_back();
    EXPECT_TRUE(MultiLiteral(many, Fold()).Ready());
    // The fingerprint is as long as the shortest string, up to three bytes.
    EXPECT_EQ(MultiLiteral({{"a"}, {"bcdef"}}, Fold()).Fingerprint(), 1u);
    EXPECT_EQ(MultiLiteral({{"ab"}, {"bcdef"}}, Fold()).Fingerprint(), 2u);
    EXPECT_EQ(MultiLiteral({{"abcd"}, {"bcdef"}}, Fold()).Fingerprint(), 3u);
}

TEST(LiteralAutomaton, RefusesSetsItCannotSearch) {
    EXPECT_FALSE(LiteralAutomaton({}, Fold()).Ready());
    EXPECT_FALSE(LiteralAutomaton({{"ab"}, {""}}, Fold()).Ready());
    EXPECT_FALSE(
        LiteralAutomaton({{"ab"}, {std::string(LiteralAutomaton::kMaxLength + 1, 'a')}}, Fold()).Ready());
    EXPECT_TRUE(LiteralAutomaton({{"ab"}, {std::string(LiteralAutomaton::kMaxLength, 'a')}}, Fold()).Ready());
    // Every triple of 4 by 64 by 64 letters is as many strings as it takes; one more is too many.
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<SetString> many;
    for (size_t a = 0; a < 4; ++a)
        for (char b : letters)
            for (char c : letters)
                many.push_back({std::string{letters[a], b, c}});
    ASSERT_EQ(many.size(), LiteralAutomaton::kMaxStrings);
    EXPECT_TRUE(LiteralAutomaton(many, Fold()).Ready());
    many.push_back({"AAAA"});
    EXPECT_FALSE(LiteralAutomaton(many, Fold()).Ready());
    // Long strings that share little: more states than it takes (each string alone needs about
    // nine states of its own), or, over many bytes, more cells.
    std::mt19937 rng(60);
    for (const unsigned bytes : {4u, 200u}) {
        std::vector<SetString> wide;
        for (size_t i = 0; i < (bytes == 4 ? LiteralAutomaton::kMaxStrings : 4000); ++i) {
            std::string s;
            while (s.size() < LiteralAutomaton::kMaxLength)
                s += static_cast<char>(1 + rng() % bytes);
            wide.push_back({s});
        }
        EXPECT_FALSE(LiteralAutomaton(wide, Fold()).Ready()) << bytes;
        wide.resize(wide.size() / 16);
        EXPECT_TRUE(LiteralAutomaton(wide, Fold()).Ready()) << bytes;
    }
}

TEST(MultiLiteral, ChosenSetsAtBlockEdgesAndTheTextsEnd) {
    const std::vector<std::vector<SetString>> sets = {
        {{"abc"}, {"abd"}, {"ab"}, {"abcde"}},                  // shared beginnings
        {{"aa"}, {"aaa"}, {"aaaa"}},                            // overlapping
        {{"x"}, {"yz"}, {"zzzzzzzz"}},                          // one byte: fingerprint of one
        {{"\xff\xfe"}, {std::string("\x00\x80", 2)}, {"\x80"}}, // high bytes and NUL
        {Folded("Memcpy"), Folded("STRLEN"), {"exit"}},         // folded beside exact
        {Folded("ab"), {"AB"}, Folded("abc")},
        // More strings than buckets, so buckets hold several.
        {{"if"},
         {"else"},
         {"while"},
         {"for"},
         {"switch"},
         {"case"},
         {"break"},
         {"continue"},
         {"return"},
         {"goto"},
         {"do"},
         {"default"}},
    };
    for (const auto& set : sets) {
        // Each string alone at every offset around the 32-byte blocks and at the very end, in a
        // filler that holds none of them, and all of them in a row.
        for (const SetString& s : set) {
            std::string word = s.bytes;
            if (s.folded)
                for (size_t k = 0; k < word.size(); k += 2)
                    word[k] = static_cast<char>(toupper(static_cast<unsigned char>(word[k])));
            // (Past 64 too: the vector search tests two blocks at once, then one, then the rest.)
            for (size_t at : {0u,  1u,  15u, 29u,  30u,  31u,  32u,  33u,  62u,  63u,  64u,
                              95u, 96u, 97u, 126u, 127u, 128u, 129u, 159u, 160u, 191u, 192u}) {
                std::string hay(at, '.');
                hay += word;
                hay += std::string(70, '.');
                ExpectLikeNaive(set, hay);
                ExpectLikeNaive(set, hay.substr(0, at + word.size()));
                ExpectLikeNaive(set, hay.substr(0, at + word.size() - 1)); // cut short: none
            }
        }
        std::string all;
        for (const SetString& s : set)
            all += s.bytes;
        ExpectLikeNaive(set, all + all + all);
    }
}

// The set keeps its strings' bytes in a block of its own, which its copies share: a copy searches
// on after the set it was made from and the strings it was made of are gone.
TEST(MultiLiteral, ACopyFindsAfterItsSourceAndStringsAreGone) {
    std::vector<MultiLiteral> copies;
    {
        std::vector<SetString> set = {{"memcpy"}, Folded("StrLen"), {std::string(100, 'q')}, {"if"}};
        const MultiLiteral source(set, Fold());
        copies.push_back(source);
        copies.push_back(source);
        set.clear();
    }
    const std::string hay =
        std::string(300, '.') + "STRlen" + std::string(200, '.') + "memcpy" + std::string(100, 'q') + "..if";
    for (const MultiLiteral& ml : copies) {
        EXPECT_EQ(ml.Find(hay.data(), hay.size(), 0), 300u);
        EXPECT_EQ(ml.Find(hay.data(), hay.size(), 301), 506u);
        EXPECT_EQ(ml.Find(hay.data(), hay.size(), 507), 512u);
        EXPECT_EQ(ml.Find(hay.data(), hay.size(), 513), 614u);
        EXPECT_EQ(ml.Find(hay.data(), hay.size(), 615), npos);
    }
}

// Random sets over a few letters (so that strings share beginnings, overlap and turn up thick) and
// over every byte, some folded, against random texts of the same bytes with strings planted in them.
TEST(MultiLiteral, RandomSetsAndTextsFindWhatTheNaiveSearchFinds) {
    std::mt19937 rng(58);
    for (int round = 0; round < 400; ++round) {
        const bool fewLetters = round % 3 != 2;
        const std::string letters = round % 3 == 0 ? "abAB" : "abcxyzABCXYZ_ \n";
        auto randomByte = [&]() -> char {
            return fewLetters ? letters[rng() % letters.size()] : static_cast<char>(rng() % 256);
        };
        std::vector<SetString> set;
        // Now and then more strings than the vector search takes: the automaton alone.
        const size_t count = 1 + rng() % (round % 7 == 6   ? 400
                                          : round % 5 == 0 ? MultiLiteral::kMaxStrings
                                                           : 12);
        for (size_t i = 0; i < count; ++i) {
            std::string s;
            for (size_t len = 1 + rng() % (round % 4 == 0 ? 2 : 8); s.size() < len;)
                s += randomByte();
            set.push_back(rng() % 3 == 0 ? Folded(s) : SetString{s, false});
        }
        const bool sparse = round % 4 == 3;
        std::string hay;
        for (size_t len = rng() % (sparse ? 2000 : 300); hay.size() < len;) {
            if (rng() % (sparse ? 400 : 6) == 0)
                hay += set[rng() % set.size()].bytes;
            else
                hay += sparse ? static_cast<char>('0' + rng() % 10) : randomByte();
        }
        ExpectLikeNaive(set, hay);
    }
}

// Sets of thousands of strings (alternations of thousands of words cut to their beginnings), exact,
// folded or both, over a few letters so that they begin and overlap one another, and over words of every
// letter: the automaton takes them, and finds from every start what a search of each length of
// string at each position finds.
TEST(LiteralAutomaton, ThousandsOfStringsFindWhatTheNaiveSearchFinds) {
    std::mt19937 rng(65);
    for (int round = 0; round < 12; ++round) {
        const std::string letters =
            round % 2 ? "abcAB_" : "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_0";
        // As many as ten thousand words give (random strings share fewer beginnings than words).
        const size_t count = 1000 + rng() % 7000;
        std::set<std::string> exact, folded;
        std::vector<SetString> set;
        std::vector<size_t> lengths;
        while (set.size() < count) {
            std::string w;
            for (size_t len = 2 + rng() % (round % 4 == 3 ? LiteralAutomaton::kMaxLength - 1 : 7);
                 w.size() < len;)
                w += letters[rng() % letters.size()];
            // Exact, folded, or both (a folded string then stands for every mix of cases the exact
            // ones tell apart: kept short).
            const bool fold = round % 3 == 1 || (round % 3 == 2 && rng() % 4 == 0);
            if (fold && round % 3 == 2) w.resize(std::min<size_t>(w.size(), 5));
            const SetString s = fold ? Folded(w) : SetString{w, false};
            if (!(s.folded ? folded : exact).insert(s.bytes).second) continue;
            set.push_back(s);
            if (std::find(lengths.begin(), lengths.end(), w.size()) == lengths.end())
                lengths.push_back(w.size());
        }
        const LiteralAutomaton automaton(set, Fold());
        ASSERT_TRUE(automaton.Ready()) << set.size() << " strings";
        std::string hay;
        while (hay.size() < 3000) {
            if (rng() % 3 == 0) {
                std::string w = set[rng() % set.size()].bytes;
                hay += rng() % 2 ? w : w.substr(0, 1 + rng() % w.size()); // some cut short
            } else {
                hay += letters[rng() % letters.size()];
            }
        }
        auto occursAt = [&](uint64_t p) {
            for (size_t len : lengths) {
                if (len > hay.size() - p) continue;
                std::string piece = hay.substr(p, len);
                if (exact.count(piece)) return true;
                for (char& c : piece)
                    c = static_cast<char>(Fold().map[static_cast<unsigned char>(c)]);
                if (folded.count(piece)) return true;
            }
            return false;
        };
        std::vector<uint64_t> first(hay.size() + 1, npos);
        for (uint64_t p = hay.size(); p-- > 0;)
            first[p] = occursAt(p) ? p : first[p + 1];
        for (uint64_t from = 0; from <= hay.size(); ++from)
            ASSERT_EQ(automaton.Find(hay.data(), hay.size(), from), first[from])
                << set.size() << " strings, round " << round << ", from " << from;
    }
}

// Sets whose tables are of every size from a few hundred KiB to some MiB, most past a large page,
// which are mapped on their own: each string found alone, at the end of a text that holds nothing
// else (no string holds '-'), reads every state on its way, those made last too, whose rows stand
// at the table's end.
TEST(LiteralAutomaton, EveryRowOfTablesOfEverySizeIsRead) {
    std::mt19937 rng(66);
    const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
    for (const size_t count : {300u, 2500u, 6000u, 9000u, 16384u}) {
        std::set<std::string> seen;
        std::vector<SetString> set;
        while (set.size() < count) {
            std::string w;
            for (size_t len = 4 + rng() % 5; w.size() < len;)
                w += letters[rng() % letters.size()];
            if (seen.insert(w).second) set.push_back({w, false});
        }
        // (Past the bound the words are cut as the search's planner cuts them.)
        if (count == 16384)
            for (SetString& s : set)
                s.bytes.resize(std::min<size_t>(s.bytes.size(), 5));
        const LiteralAutomaton automaton(set, Fold());
        ASSERT_TRUE(automaton.Ready()) << count;
        for (const SetString& s : set) {
            std::string hay = "--";
            hay += s.bytes;
            ASSERT_EQ(automaton.Find(hay.data(), hay.size(), 0), 2u) << count << " strings: " << s.bytes;
        }
    }
}

} // namespace
