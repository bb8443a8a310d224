// The search for a run of byte classes finds what a plain loop over every start finds, in both its
// vector form and its plain one, wherever the text begins against the vector blocks and however
// long it is: runs that straddle two blocks, that end at the text's last byte, that begin at its
// first, sets with bytes of the upper half, sets of one byte, texts thick with runs that almost
// hold, and runs whose sets come back in any order (a set met again after others, which the vector
// test reads from the tables of the set's first position).
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "regex/are_class_run.h"

namespace {

using Zorv::detail::regex::AreByteSet;
using Zorv::detail::regex::AreClassRun;

uint64_t PlainFind(const std::vector<AreByteSet>& sets, const char* hay, uint64_t n) {
    for (uint64_t p = 0; p + sets.size() <= n; ++p) {
        size_t i = 0;
        while (i < sets.size() && sets[i][static_cast<unsigned char>(hay[p + i])])
            ++i;
        if (i == sets.size()) return p;
    }
    return Zorv::npos;
}

AreByteSet SetOf(const std::string& bytes) {
    AreByteSet s;
    for (char c : bytes)
        s.set(static_cast<unsigned char>(c));
    return s;
}

struct VectorBits {
    explicit VectorBits(unsigned bits) { Zorv::detail::regex::AreLimitClassRunVectorBits(bits); }
    ~VectorBits() { Zorv::detail::regex::AreLimitClassRunVectorBits(256); }
};

TEST(AreClassRun, FindsTheFirstRunAsAPlainLoopDoes) {
    std::mt19937 rng(9127);
    const AreByteSet digits = SetOf("0123456789"), upper = SetOf("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    AreByteSet high; // every byte of the upper half, and one below it
    for (int b = 0x80; b < 256; ++b)
        high.set(static_cast<size_t>(b));
    high.set('~');
    AreByteSet odd; // scattered over both halves
    for (int b = 1; b < 256; b += 7)
        odd.set(static_cast<size_t>(b));
    const std::vector<std::vector<AreByteSet>> runs = {
        {digits},
        {digits, digits, digits, digits},
        {upper, digits},
        {digits, upper, digits, upper, digits, upper, digits, upper},
        {high, high},
        {odd, digits, high},
        {SetOf("a"), SetOf("b"), SetOf("c"), SetOf("d"), SetOf("e"), SetOf("f"), SetOf("g"), SetOf("h")},
        // Sets of one byte among wider ones, and a byte of the upper half alone.
        {SetOf("x"), SetOf("abcdef"), digits, SetOf("y")},
        {upper, upper, upper, SetOf("_"), SetOf("abcdefgh"), SetOf("abcdefgh"), SetOf("abcdefgh")},
        {SetOf("\xfe"), high},
        {digits, SetOf("_"), digits},
    };
    // Bytes that mostly fall in the sets, so that runs almost hold again and again.
    const std::string alphabet =
        std::string("0123A9Zabcdefgh~ \n_xy") + "\x80\xfe\xff\x81" + char(1) + char(8);
    for (const unsigned bits : {256u, 0u}) {
        const VectorBits limit(bits);
        for (const auto& sets : runs) {
            const AreClassRun run(sets);
            ASSERT_EQ(run.Length(), sets.size());
            for (int round = 0; round < 100; ++round) {
                std::string text(1 + rng() % 300, ' ');
                const unsigned dense = rng() % 4;
                for (char& c : text)
                    c = rng() % 4 < dense ? alphabet[rng() % alphabet.size()] : ' ';
                // Each start against the blocks; the rest of the text and a few shorter lengths.
                for (size_t start = 0; start < 64 && start < text.size(); ++start)
                    for (int k = 0; k < 9; ++k) {
                        const uint64_t rest = text.size() - start;
                        const uint64_t n = k == 0 ? rest : rng() % (rest + 1);
                        const char* hay = text.data() + start;
                        ASSERT_EQ(run.Find(hay, n), PlainFind(sets, hay, n))
                            << "bits " << bits << " start " << start << " length " << n << " in \"" << text
                            << "\"";
                    }
            }
        }
    }
}

AreByteSet Range(int lo, int hi) {
    AreByteSet s;
    for (int b = lo; b <= hi; ++b)
        s.set(static_cast<size_t>(b));
    return s;
}

// Every start, each search beginning where the run found last ends, as the scanner goes on.
std::vector<uint64_t> AllStarts(const AreClassRun& run, const std::string& text) {
    std::vector<uint64_t> starts;
    for (uint64_t from = 0;;) {
        const uint64_t p = run.Find(text.data() + from, text.size() - from);
        if (p == Zorv::npos) return starts;
        starts.push_back(from + p);
        from += p + run.Length();
    }
}

// Runs the vector test got wrong once the text reached its 64-byte blocks: sets that come back after
// others, where the test took another position's set, reporting runs that are none and missing real
// ones.
TEST(AreClassRun, RunsWhoseSetsComeBackAfterOthers) {
    const AreByteSet ab = SetOf("ab"), b = SetOf("b"), upper = Range('A', 'Z'), lower = Range('a', 'z'),
                     space = SetOf(" \t\n\v\f\r"), digits = Range('0', '9'), high = Range(0x80, 0xff),
                     low = ~high, all = ~AreByteSet();
    AreByteSet dotLine = all;
    dotLine.reset('\n');
    const AreByteSet aOrFf = SetOf("a\xff");
    const std::string lines = "bbabaaaa bab_a\naaabbaba a\nbaaaaaaa bb\naaaabbab aababb\nababbbbb bb\n"
                              "aababbab b_aba\naaaabbbb a__bbab\naabbabba _bba\n";
    const struct {
        const char* name;
        std::vector<AreByteSet> sets;
        std::string text;
        std::vector<uint64_t> starts;
    } cases[] = {
        {"lines of a and b", {ab, ab, b, dotLine, ab, ab, b, dotLine}, lines, {43, 55, 98}},
        {"no run after 62 bytes",
         {ab, ab, b, dotLine, ab, ab, b, dotLine},
         std::string(62, '-') + "aababaab\n",
         {}},
        {"bytes of the upper half",
         {digits, digits, aOrFf, SetOf("\xe9"), aOrFf},
         std::string(62, '\n') + "29a\xe9"
                                 "a\n",
         {62}},
        {"a set of one byte between spaces",
         {upper, upper, lower, space, SetOf("-"), space},
         std::string(15, 'x') + "ABc - " + std::string(64, 'y') + "\n",
         {15}},
        {"the upper half and the rest",
         {SetOf(" \t"), SetOf(" \t"), all, low, all, high},
         std::string(58, 'q') + "  ab\xe9\xe9",
         {58}},
    };
    for (const unsigned bits : {256u, 0u}) {
        const VectorBits limit(bits);
        for (const auto& c : cases) {
            const AreClassRun run(c.sets);
            EXPECT_EQ(AllStarts(run, c.text), c.starts) << c.name << " (vector bits " << bits << ")";
            // Longer texts the same, the run pushed across the next blocks.
            for (size_t pad = 1; pad <= 70; pad += 3) {
                const std::string text = std::string(pad, '\x01') + c.text;
                std::vector<uint64_t> starts;
                for (const uint64_t p : c.starts)
                    starts.push_back(p + pad);
                EXPECT_EQ(AllStarts(run, text), starts)
                    << c.name << " after " << pad << " (vector bits " << bits << ")";
            }
        }
    }
}

// A set of one of the shapes patterns give: one byte, a range, a negated set, the upper half or the
// rest, "." with or without the newline, a letter in both cases, a common class, or a set the run
// already holds (often: the sets of a run come back in every order).
AreByteSet RandomSet(std::mt19937& rng, const std::vector<AreByteSet>& before) {
    static const unsigned char bytes[] = {'a',  'b', 'A', 'z',  '-',  '_',  '0',  '9',  ' ',  '\t',
                                          '\n', 0,   1,   0x7f, 0x80, 0xa0, 0xc3, 0xe9, 0xfe, 0xff};
    auto any = [&] { return bytes[rng() % std::size(bytes)]; };
    if (!before.empty() && rng() % 3 == 0) return before[rng() % before.size()];
    switch (rng() % 8) {
    case 0: {
        AreByteSet s;
        s.set(any());
        return s;
    }
    case 1: {
        const int lo = any();
        return Range(lo, std::min(255, lo + static_cast<int>(rng() % 40)));
    }
    case 2: {
        const int lo = any();
        AreByteSet s = ~Range(lo, std::min(255, lo + static_cast<int>(rng() % 10)));
        if (rng() % 2) s.reset('\n');
        return s;
    }
    case 3:
        return rng() % 2 ? Range(0x80, 0xff) : Range(0, 0x7f);
    case 4: {
        AreByteSet s = ~AreByteSet();
        if (rng() % 2) s.reset('\n');
        return s;
    }
    case 5: {
        const char c = static_cast<char>('a' + rng() % 26);
        return SetOf(std::string{c, static_cast<char>(std::toupper(c))});
    }
    case 6: {
        static const char* const classes[] = {
            "0123456789", " \t\n\v\f\r", "ab", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz",
            "_\xe9"};
        return SetOf(classes[rng() % std::size(classes)]);
    }
    default: {
        AreByteSet s = SetOf(std::string(1, static_cast<char>(any())));
        s.set(any());
        s.set(any());
        return s;
    }
    }
}

// A byte of the set (`in`), or one outside it (the set must leave some out).
unsigned char Member(std::mt19937& rng, const AreByteSet& set, bool in) {
    for (;;) {
        const auto b = static_cast<unsigned char>(rng() % 256);
        if (set[b] == in) return b;
    }
}

// Random runs of 1 to 8 sets over texts made of their bytes, with runs and runs that fail at one
// position planted anywhere from the text's first byte to past its second block, read from every
// place against the blocks and at every length around their edges.
TEST(AreClassRun, RandomRunsOfEveryShapeAtEveryPlace) {
    std::mt19937 rng(6143);
    for (int round = 0; round < 1500; ++round) {
        std::vector<AreByteSet> sets;
        const size_t k = 1 + rng() % Zorv::detail::regex::kAreMaxClassRun;
        while (sets.size() < k)
            sets.push_back(RandomSet(rng, sets));
        const AreClassRun run(sets);
        ASSERT_EQ(run.Length(), k);
        for (int t = 0; t < 3; ++t) {
            // Bytes of the sets, thick or sparse, and a few others.
            std::string text(40 + rng() % 200, '\0');
            const unsigned dense = rng() % 5;
            for (char& c : text)
                c = static_cast<char>(rng() % 4 < dense ? Member(rng, sets[rng() % k], true) : rng() % 256);
            for (int planted = 0; planted < 3; ++planted) {
                const size_t at = rng() % 131;
                if (at + k > text.size()) continue;
                const size_t wrong = rng() % 2 ? rng() % k : k;
                for (size_t i = 0; i < k; ++i)
                    if (i != wrong || !sets[i].all())
                        text[at + i] = static_cast<char>(Member(rng, sets[i], i != wrong));
            }
            for (const unsigned bits : {256u, 0u}) {
                const VectorBits limit(bits);
                for (int s = 0; s < 6; ++s) {
                    const size_t start = s == 0 ? 0 : rng() % std::min<size_t>(64, text.size());
                    const uint64_t rest = text.size() - start;
                    static const uint64_t edges[] = {15, 16, 17, 31, 32,  33,  63,
                                                     64, 65, 71, 72, 127, 128, 129};
                    std::vector<uint64_t> lengths = {rest, rng() % (rest + 1)};
                    for (const uint64_t e : edges)
                        for (const uint64_t d : {uint64_t{0}, k - 1})
                            if (e + d <= rest) lengths.push_back(e + d);
                    const char* hay = text.data() + start;
                    for (const uint64_t n : lengths) {
                        const uint64_t want = PlainFind(sets, hay, n);
                        ASSERT_EQ(run.Find(hay, n), want)
                            << "round " << round << " bits " << bits << " start " << start << " length " << n;
                        // Read a byte at a time up to `near` first: runs before, across and after
                        // that place, and a place beyond the text.
                        for (const uint64_t near : {uint64_t{0}, uint64_t{1}, uint64_t{16}, rng() % (n + 8)})
                            ASSERT_EQ(run.FindNear(hay, n, near), want)
                                << "round " << round << " bits " << bits << " start " << start << " length "
                                << n << " near " << near;
                    }
                }
            }
        }
    }
}

// Runs planted across the block edges of a long text of bytes outside the sets, one at a time, and
// at its very end: the first one is found, never a start before the text.
TEST(AreClassRun, RunsAtBlockEdgesAndTextEnds) {
    const std::vector<AreByteSet> sets = {SetOf("0123456789"), SetOf("0123456789"), SetOf("xX"),
                                          SetOf("0123456789")};
    const AreClassRun run(sets);
    for (const unsigned bits : {256u, 0u}) {
        const VectorBits limit(bits);
        for (size_t at = 0; at + 4 <= 200; ++at) {
            std::string text(200, 'x');
            text.replace(at, 4, "12X3");
            // A run cut short in front of it, in the block before.
            if (at >= 3) text.replace(at - 3, 3, "4x5");
            EXPECT_EQ(run.Find(text.data(), text.size()), at) << at;
            EXPECT_EQ(run.Find(text.data(), at + 3), Zorv::npos) << at; // its last byte cut off
            EXPECT_EQ(run.Find(text.data() + at + 1, text.size() - at - 1), Zorv::npos) << at;
        }
    }
}

} // namespace
