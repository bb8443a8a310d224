// The search for a run of byte classes finds what a plain loop over every start finds, in both its
// vector form and its plain one, wherever the text begins against the vector blocks and however
// long it is: runs that straddle two blocks, that end at the text's last byte, that begin at its
// first, sets with bytes of the upper half, sets of one byte, and texts thick with runs that almost
// hold.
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
