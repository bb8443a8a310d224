// The byte search engine against plain reference loops: exact and case-insensitive search of
// every length around the vector width, the same answers as the string classes' searches, periodic
// needles in periodic text (where the candidate checks hand over to the Two-Way scan), byte
// counting and the n-th byte.
#include <string.h>

#include <cctype>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "string/byte_search.h"
#include "string/stringEx.h"

namespace {

namespace bs = Zorv::bytesearch;
using Zorv::npos;

uint64_t NaiveFind(const std::string& h, const std::string& n, bool fold) {
    if (n.size() > h.size()) return npos;
    for (size_t k = 0; k + n.size() <= h.size(); ++k) {
        size_t i = 0;
        while (i < n.size() &&
               (fold ? std::tolower((unsigned char)h[k + i]) == std::tolower((unsigned char)n[i])
                     : h[k + i] == n[i]))
            ++i;
        if (i == n.size()) return k;
    }
    return npos;
}

uint64_t Memmem(const std::string& h, const std::string& n) {
    const void* p = memmem(h.data(), h.size(), n.data(), n.size());
    return p ? uint64_t(static_cast<const char*>(p) - h.data()) : npos;
}

std::string Lower(std::string s) {
    for (char& c : s)
        c = char(std::tolower((unsigned char)c));
    return s;
}

// Random text over a small alphabet, so that needles occur often and near misses are common.
std::string RandomText(std::mt19937& rng, size_t n, const std::string& alphabet) {
    std::string s(n, ' ');
    for (char& c : s)
        c = alphabet[rng() % alphabet.size()];
    return s;
}

// Every test runs with each vector width the searches may use on this machine (wider ones fall back
// to what the CPU offers): 512-bit, 256-bit and plain loops.
class ByteSearch : public testing::TestWithParam<unsigned> {
protected:
    void SetUp() override { Zorv::detail::string::LimitVectorBits(GetParam()); }
    void TearDown() override { Zorv::detail::string::LimitVectorBits(512); }
};

INSTANTIATE_TEST_SUITE_P(Widths, ByteSearch, testing::Values(512u, 256u, 0u));

TEST_P(ByteSearch, FindsTheFirstOccurrenceLikeAPlainLoop) {
    std::mt19937 rng(7);
    const bs::FoldTable table = bs::MakeTolowerTable();
    std::string everyByte;
    for (int c = 0; c < 256; ++c)
        everyByte += char(c);
    const std::string alphabets[] = {"ab", "abcAB\n", std::string("xX\0\xff\x80y", 6), everyByte};
    for (int round = 0; round < 3000; ++round) {
        // The long texts over every byte: mostly blocks without a candidate, the needle (when it is
        // there) behind many of them.
        const std::string& alpha = alphabets[round % 4 == 0 ? 3 : round % 3];
        // Lengths around the vector widths and their tails; every fourth text spans several blocks
        // of 64 starts.
        const std::string hay = RandomText(rng, rng() % (round % 4 == 0 ? 700 : 140), alpha);
        std::string needle = RandomText(rng, 1 + rng() % 6, alpha);
        if (round % 5 == 0 && hay.size() > 8) // a needle taken from the text itself, often at the end
            needle = hay.substr(hay.size() - 1 - rng() % 8);
        // The searches read exactly the text: a separate allocation per call lets ASan see over-reads.
        std::vector<char> exact(hay.begin(), hay.end());
        const uint64_t got = bs::FindBytes(exact.data(), exact.size(), needle.data(), needle.size());
        ASSERT_EQ(NaiveFind(hay, needle, false), got) << round;
        std::vector<unsigned char> folded(needle.size());
        for (size_t i = 0; i < needle.size(); ++i)
            folded[i] = table.map[(unsigned char)needle[i]];
        const uint64_t gotFolded =
            bs::FindBytesFolded(exact.data(), exact.size(), folded.data(), folded.size(), table);
        ASSERT_EQ(NaiveFind(hay, needle, true), gotFolded) << round;
        // The same answers as the library's searches, which the vector forms stand in for.
        const Zorv::stringEx text = Zorv::stringEx::WrapMemory(exact.data(), exact.size());
        const Zorv::stringEx pattern(needle.data(), needle.size());
        ASSERT_EQ(text.Find(pattern), got) << round;
        ASSERT_EQ(text.FindNoCase(pattern), gotFolded) << round;
    }
}

TEST_P(ByteSearch, FoldedSearchTreatsOnlyLettersAlike) {
    const bs::FoldTable table = bs::MakeTolowerTable();
    EXPECT_TRUE(table.asciiOnly); // the program sets no locale: the C locale's tolower
    // '@' (0x40) and '`' (0x60) differ by the case bit but are not letters.
    const std::string hay = std::string(40, '.') + "@B`b";
    const unsigned char folded[] = {'`', 'b'};
    EXPECT_EQ(42u, bs::FindBytesFolded(hay.data(), hay.size(), folded, 2, table));
    const unsigned char upper[] = {'a', 'b', 'c'};
    const std::string mixed = std::string(35, 'z') + "aBC";
    EXPECT_EQ(35u, bs::FindBytesFolded(mixed.data(), mixed.size(), upper, 3, table));
}

TEST_P(ByteSearch, CountBytePair) {
    std::mt19937 rng(12);
    for (int round = 0; round < 500; ++round) {
        const std::string s = RandomText(rng, rng() % 200, "\r\na");
        uint64_t want = 0;
        for (size_t i = 0; i + 1 < s.size(); ++i)
            want += s[i] == '\r' && s[i + 1] == '\n';
        std::vector<char> exact(s.begin(), s.end());
        ASSERT_EQ(want, bs::CountBytePair(exact.data(), exact.size(), '\r', '\n'));
    }
}

TEST_P(ByteSearch, CountAndNthByte) {
    std::mt19937 rng(11);
    for (int round = 0; round < 500; ++round) {
        const std::string s = RandomText(rng, rng() % 300, "\nab");
        std::vector<uint64_t> at;
        for (size_t i = 0; i < s.size(); ++i)
            if (s[i] == '\n') at.push_back(i);
        ASSERT_EQ(at.size(), bs::CountByte(s.data(), s.size(), '\n'));
        for (uint64_t k = 1; k <= at.size() + 1; ++k)
            ASSERT_EQ(k <= at.size() ? at[k - 1] : npos, bs::FindNthByte(s.data(), s.size(), '\n', k));
    }
}

// Periodic needles in periodic text: the candidate checks run over budget and the Two-Way scan
// finishes the search, with the same answers as a plain loop (and the wide and case-insensitive
// searches of the string classes likewise).
TEST_P(ByteSearch, PeriodicNeedlesInPeriodicText) {
    const bs::FoldTable table = bs::MakeTolowerTable();
    struct Case {
        std::string unit; // the text repeats it
        size_t textUnits; // how often
        std::string needle;
    };
    std::vector<Case> cases;
    std::string ab, aB;
    while (ab.size() < 4000)
        ab += "ab";
    while (aB.size() < 4000)
        aB += "aB";
    cases.push_back({"ab", 100000, ab + "a"});                    // found at once: periodic, occurs
    cases.push_back({"ab", 100000, ab + "aa"});                   // never occurs
    cases.push_back({"ab", 100000, aB + "AA"});                   // never occurs; case differs
    cases.push_back({"a", 200000, std::string(3000, 'a') + "b"}); // "aaa...ab"
    cases.push_back({"abc", 60000, "abcabcabcabd"});
    for (size_t c = 0; c < cases.size(); ++c) {
        std::string text;
        for (size_t i = 0; i < cases[c].textUnits; ++i)
            text += cases[c].unit;
        // Plant one occurrence near the end, so that the Two-Way scan has something to find.
        for (bool planted : {false, true}) {
            std::string t = text;
            if (planted)
                t.replace(t.size() - cases[c].needle.size() - 7, cases[c].needle.size(), cases[c].needle);
            const std::string& n = cases[c].needle;
            // The C library's memmem (linear) as the reference, over lower-cased copies for the
            // case-insensitive answers.
            const uint64_t want = Memmem(t, n);
            ASSERT_EQ(want, bs::FindBytes(t.data(), t.size(), n.data(), n.size())) << c << planted;
            std::vector<unsigned char> folded(n.size());
            for (size_t i = 0; i < n.size(); ++i)
                folded[i] = table.map[(unsigned char)n[i]];
            const uint64_t wantFolded = Memmem(Lower(t), Lower(n));
            ASSERT_EQ(wantFolded,
                      bs::FindBytesFolded(t.data(), t.size(), folded.data(), folded.size(), table))
                << c << planted;
            const Zorv::stringEx text8 = Zorv::stringEx::WrapMemory(t.data(), t.size());
            EXPECT_EQ(want, text8.Find(Zorv::stringEx(n.data(), n.size()))) << c << planted;
            EXPECT_EQ(wantFolded, text8.FindNoCase(Zorv::stringEx(n.data(), n.size()))) << c << planted;
            const std::wstring wt(t.begin(), t.end()), wn(n.begin(), n.end());
            const Zorv::wstringEx wide = Zorv::wstringEx::WrapMemory(wt.data(), wt.size());
            EXPECT_EQ(want, wide.Find(Zorv::wstringEx(wn.data(), wn.size()))) << c << planted;
            EXPECT_EQ(wantFolded, wide.FindNoCase(Zorv::wstringEx(wn.data(), wn.size()))) << c << planted;
        }
    }
}

} // namespace

namespace {

// The needle's bytes at the two filter positions, in needle order.
std::string FilterBytes(const std::string& needle) {
    const bs::NeedlePlan p =
        bs::PlanNeedle(reinterpret_cast<const unsigned char*>(needle.data()), needle.size());
    const uint64_t lo = p.a < p.b ? p.a : p.b, hi = p.a < p.b ? p.b : p.a;
    return std::string(1, needle[lo]) + needle[hi];
}

} // namespace

// The filter takes the needle's bytes that are rarest in prose and in program text alike: never an
// identifier's '_' (in C as common as 'r') while rarer bytes stand beside it, nor a letter common
// in either where a rarer one is there.
TEST(NeedlePlan, FiltersByTheBytesRarestInProseAndProgramText) {
    const struct {
        const char* needle;
        const char* filter;
    } cases[] = {
        {"xdr_opaque_auth", "xq"},
        {"foo_bar_baz", "bz"},
        {"PM_RESUME", "MU"},
        {"static", "sc"},
        {"mutex_lock", "xk"},
        {"a_b", "ab"},
        {"___x", "_x"},
        {"is\x01it", "s\x01"},
        {"q", "qq"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.filter, FilterBytes(c.needle)) << c.needle;
}

// A hex number's "0x" stands in program text far more often than its bytes' ranks tell: the two
// side by side are never the filter while the needle holds a third byte (exact and folded alike).
TEST(NeedlePlan, KeepsTheTwoBytesOfAHexPrefixApart) {
    const struct {
        const char* needle;
        const char* filter;
    } cases[] = {
        {"GL_CLIP0xRION", "Gx"}, {"gl_clip0xrion", "gx"}, {"0x00", "x0"},
        {"(0x", "(x"},           {"_0X", "_X"},           {"0x", "0x"},
        {"0x1F", "1F"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.filter, FilterBytes(c.needle)) << c.needle;
}

// Needles of identifiers in text of identifiers, whatever bytes filter them: the answers of a plain
// loop, found and not found, for every vector width.
TEST_P(ByteSearch, IdentifiersInProgramTextLikeAPlainLoop) {
    std::mt19937 rng(17);
    const std::string alphabet = "a_b_q_x_\n (";
    for (int round = 0; round < 2000; ++round) {
        const std::string hay = RandomText(rng, 1 + rng() % 600, alphabet);
        std::string needle = RandomText(rng, 2 + rng() % 14, alphabet);
        if (round % 3 == 0 && hay.size() > 16) needle = hay.substr(rng() % (hay.size() - 16), 2 + rng() % 14);
        std::vector<char> exact(hay.begin(), hay.end());
        ASSERT_EQ(NaiveFind(hay, needle, false),
                  bs::FindBytes(exact.data(), exact.size(), needle.data(), needle.size()))
            << round << " " << needle;
    }
}

namespace {

// Every start of `needle` in `hay`, by the plain loop.
std::vector<uint64_t> NaiveAll(const std::string& hay, const std::string& needle, bool fold) {
    std::vector<uint64_t> at;
    const auto low = [](char c) { return std::tolower((unsigned char)c); };
    for (size_t k = 0; k + needle.size() <= hay.size(); ++k) {
        size_t i = 0;
        while (i < needle.size() && (fold ? low(hay[k + i]) == low(needle[i]) : hay[k + i] == needle[i]))
            ++i;
        if (i == needle.size()) at.push_back(k);
    }
    return at;
}

// Every start, each search going on from the start after the last match with one plan, as the search
// command does.
std::vector<uint64_t> SearchAll(const std::string& hay, const std::string& needle, bool fold,
                                const bs::FoldTable& table, const bs::NeedlePlan& plan) {
    std::vector<unsigned char> folded(needle.size());
    for (size_t i = 0; i < needle.size(); ++i)
        folded[i] = table.map[(unsigned char)needle[i]];
    std::vector<uint64_t> at;
    for (uint64_t from = 0; from <= hay.size();) {
        const uint64_t k =
            fold ? bs::FindBytesFolded(hay.data() + from, hay.size() - from, folded.data(), folded.size(),
                                       table, plan)
                 : bs::FindBytes(hay.data() + from, hay.size() - from, needle.data(), needle.size(), plan);
        if (k == npos) break;
        at.push_back(from + k);
        from += k + 1;
    }
    return at;
}

bs::NeedlePlan PlanFor(const std::string& needle, bool fold, const bs::FoldTable& table) {
    std::vector<unsigned char> n(needle.begin(), needle.end());
    if (fold)
        for (unsigned char& c : n)
            c = table.map[c];
    return bs::PlanNeedle(n.data(), n.size());
}

// Plants the needle at starts around the vector blocks and the text's end.
void Plant(std::string& hay, const std::string& needle) {
    const uint64_t m = needle.size();
    for (uint64_t at :
         {uint64_t{0}, uint64_t{31}, uint64_t{63}, uint64_t{64}, uint64_t{65}, uint64_t{4095},
          uint64_t{32767}, uint64_t{65600}, uint64_t{131071}, hay.size() - m - 1, hay.size() - m})
        if (at + m <= hay.size()) hay.replace(at, m, needle);
}

} // namespace

// Text full of the filter's pair (the needle with another byte changed, over and over), where every
// block holds failed candidates, text over the needle's own bytes, and sparse text: every match found,
// by exact and folded searches, for needles up to past a vector.
TEST_P(ByteSearch, EveryMatchWhateverPairFiltersLikeAPlainLoop) {
    std::mt19937 rng(7621);
    const bs::FoldTable table = bs::MakeTolowerTable();
    std::string everyByte;
    for (int c = 1; c < 256; ++c)
        everyByte += char(c);
    for (const uint64_t m : {2, 3, 4, 5, 7, 8, 9, 16, 17, 33, 64, 65}) {
        std::string needle = RandomText(rng, m, "abcdefghijklmnopqrstuvwxyz_ ");
        needle[0] = 'x'; // a letter, so that the folded searches see both cases
        for (const bool fold : {false, true}) {
            const bs::NeedlePlan planned = PlanFor(needle, fold, table);
            // The adversarial text: near misses of the needle at every few bytes, the planned pair
            // standing in every one of them; the byte changed is never a filter byte.
            const uint64_t other = planned.a != 0 && planned.b != 0           ? 0
                                   : planned.a != m - 1 && planned.b != m - 1 ? m - 1
                                                                              : 1;
            std::string miss = needle;
            miss[other] = '#';
            std::string adversarial;
            while (adversarial.size() < 200000)
                adversarial += miss + RandomText(rng, rng() % 5, ".;");
            std::string dense = RandomText(rng, 150000, needle.substr(0, 3));
            std::string sparse = RandomText(rng, 150000, everyByte);
            // Matches after runs of failed candidates of every length: the needle again and again, a
            // few hundred to a few thousand bytes apart.
            for (uint64_t at = 100; at + m < adversarial.size() / 2; at += m + rng() % 3000)
                adversarial.replace(at, m, needle);
            for (std::string* hay : {&adversarial, &dense, &sparse}) {
                Plant(*hay, needle);
                if (fold)
                    for (size_t i = 0; i < hay->size(); i += 3)
                        (*hay)[i] = char(std::toupper((unsigned char)(*hay)[i]));
                const bs::NeedlePlan plan = PlanFor(needle, fold, table);
                ASSERT_EQ(NaiveAll(*hay, needle, fold), SearchAll(*hay, needle, fold, table, plan))
                    << needle << " fold " << fold << " text " << (hay - &adversarial);
                // A second round with the same plan.
                ASSERT_EQ(NaiveAll(*hay, needle, fold), SearchAll(*hay, needle, fold, table, plan))
                    << needle << " fold " << fold << " text " << (hay - &adversarial);
            }
        }
    }
}

// Every text length from a needle's length to past two blocks of 64 starts, with the needle at one
// end and its filter's pair everywhere, by a plan already used on a long text: no start is read past
// the text or passed over at a block's edge.
TEST_P(ByteSearch, EveryLengthWithTheFilterPairEverywhere) {
    const bs::FoldTable table = bs::MakeTolowerTable();
    const std::string needle = "__is ";
    std::string warm;
    while (warm.size() < 300000)
        warm += "this is ";
    const bs::NeedlePlan plan = PlanFor(needle, false, table);
    SearchAll(warm, needle, false, table, plan);
    for (uint64_t n = needle.size(); n < 200; ++n)
        for (const bool atEnd : {false, true}) {
            std::string hay = std::string(n, 's');
            for (uint64_t i = 0; i + 1 < n; i += 3)
                hay.replace(i, 2, "is");
            hay.replace(atEnd ? n - needle.size() : 0, needle.size(), needle);
            ASSERT_EQ(NaiveAll(hay, needle, false), SearchAll(hay, needle, false, table, plan)) << n;
        }
}

// One search through text where the filter's pair stands in every few bytes, with the needle at every
// distance from its start up to a few KiB: the match is found whatever the failed candidates before
// it cost.
TEST_P(ByteSearch, AMatchAfterManyFailedCandidatesIsFound) {
    const bs::FoldTable table = bs::MakeTolowerTable();
    const std::string needle = "__is ";
    std::string text;
    while (text.size() < 40000)
        text += "this_is";
    for (uint64_t at = 0; at < 4000; at += 3)
        for (const bool fold : {false, true}) {
            std::string hay = text;
            hay.replace(at, needle.size(), fold ? "__IS " : needle);
            const bs::NeedlePlan plan = PlanFor(needle, fold, table);
            ASSERT_EQ(NaiveAll(hay, needle, fold), SearchAll(hay, needle, fold, table, plan)) << at << fold;
        }
}

// Needles that hold a hex number's "0x" (filtered by other bytes) in text of hex numbers, where the
// pair stands every few bytes: dense (the needle's neighbours everywhere), steady (a match every few
// hundred bytes), sparse (one near the end) and text of every byte; exact and folded, as a plain
// loop finds them.
TEST_P(ByteSearch, NeedlesWithAHexPrefixInHexTextLikeAPlainLoop) {
    std::mt19937 rng(3109);
    const bs::FoldTable table = bs::MakeTolowerTable();
    std::string everyByte;
    for (int c = 1; c < 256; ++c)
        everyByte += char(c);
    for (const std::string needle : {"GL_CLIP0xRION", "(0x", "0x00", "_0X1F", "x0x0", "0xdead_beef"}) {
        std::string dense, steady, sparse = RandomText(rng, 120000, "0x1F, \n"),
                                   any = RandomText(rng, 120000, everyByte);
        while (dense.size() < 120000)
            dense += "0x" + needle.substr(rng() % needle.size()) + RandomText(rng, rng() % 4, "0xX, ");
        while (steady.size() < 120000)
            steady += RandomText(rng, 200 + rng() % 400, "0x1Fa,\n ") + needle;
        sparse.replace(sparse.size() - needle.size() - 7, needle.size(), needle);
        for (const bool fold : {false, true})
            for (std::string hay : {dense, steady, sparse, any}) {
                Plant(hay, needle);
                if (fold)
                    for (size_t i = 0; i < hay.size(); i += 2)
                        hay[i] = char(std::toupper((unsigned char)hay[i]));
                const bs::NeedlePlan plan = PlanFor(needle, fold, table);
                ASSERT_EQ(NaiveAll(hay, needle, fold), SearchAll(hay, needle, fold, table, plan))
                    << needle << " fold " << fold;
            }
    }
}
