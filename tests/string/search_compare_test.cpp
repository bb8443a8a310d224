// Searching, comparing, hashing and copying out; the forward search is checked against
// std::string::find on random and adversarial texts (the linear-time fallback must give the same
// leftmost result).
#include <random>

#include <gtest/gtest.h>

#include "string/stringEx.h"
#include "support/strings.h"

using namespace Zorv;
using ZorvTest::ToBytes;
using ZorvTest::ToStd;

namespace {
// Checks the search, compare, hash and copy-out members against fixed answers and, for forward
// search, against the standard library. Most of the fixed searches run on this shared constant,
// where a is at 0 and 3, b at 1 and 4, and c at 2 and 5. The tables make their calls while the
// rows are being built, and a loop then compares got with expect. The random and adversarial tests
// translate the standard library's npos into the string class's own before comparing.
const stringEx kAbc("abcabc");
}

// For RFind the index is the last place where a match may begin: "bc" from 3 gives 1, because the
// match at 4 starts too late. An empty pattern matches at any index up to the length, so Find
// gives 6 at 6 but npos at 7, while RFind cuts 10 down to 6.
TEST(StringSearch, FindAndRFind) {
    struct Row {
        const char* what;
        // Holds the result of a call already made in the initializer, so a failing row does not
        // stop the later ones from being reported.
        uint64_t got, expect;
    };
    const Row rows[] = {
        {"Find bc 0", kAbc.Find("bc", 0), 1},
        {"Find bc 2", kAbc.Find("bc", 2), 4},
        {"Find empty 6", kAbc.Find("", 6), 6},
        {"Find empty 7", kAbc.Find("", 7), npos},
        {"Find abcd", kAbc.Find("abcd", 0), npos},
        {"Find whole", kAbc.Find(kAbc), 0},
        {"Find ptr count", kAbc.Find("cax", 0, 2), 2},
        {"Find past end", kAbc.Find("c", 6), npos},
        {"Find too long", kAbc.Find("abcabca"), npos},
        {"RFind bc npos", kAbc.RFind("bc", npos), 4},
        {"RFind bc 3", kAbc.RFind("bc", 3), 1},
        {"RFind empty 10", kAbc.RFind("", 10), 6},
        {"RFind too long", kAbc.RFind("abcabcx", npos), npos},
        {"RFind abc 0", kAbc.RFind("abc", 0), 0},
        {"RFind string", kAbc.RFind(stringEx("ca")), 2},
        {"FindChar a 6", kAbc.FindChar('a', 6), npos},
        {"FindChar c", kAbc.FindChar('c'), 2},
        {"FindChar c 3", kAbc.FindChar('c', 3), 5},
        {"RFindChar c 100", kAbc.RFindChar('c', 100), 5},
        {"RFindChar a 2", kAbc.RFindChar('a', 2), 0},
        {"RFindChar empty", stringEx().RFindChar('a'), npos},
        {"Find on empty", stringEx().Find("a"), npos},
        {"Find empty on empty", stringEx().Find(""), 0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.expect, r.got) << r.what;
}

// An empty set contains no character: the Of forms find nothing, and the NotOf forms accept the
// very index they start from, such as 1 going forward or 3 going backward. The Last forms walk
// down from their index, so "a" from 2 gives 0 and not 3.
TEST(StringSearch, CharacterSets) {
    struct Row {
        const char* what;
        uint64_t got, expect;
    };
    const Row rows[] = {
        {"FirstOf xc", kAbc.FindFirstOf("xc", 0), 2},
        {"FirstOf empty set", kAbc.FindFirstOf("", 0), npos},
        {"FirstOf past end", kAbc.FindFirstOf("a", 6), npos},
        {"FirstNotOf ab", kAbc.FindFirstNotOf("ab", 0), 2},
        {"FirstNotOf empty set", kAbc.FindFirstNotOf("", 1), 1},
        {"FirstNotOf all", kAbc.FindFirstNotOf("abc"), npos},
        {"FirstNotOf char", kAbc.FindFirstNotOf('a'), 1},
        {"LastNotOf c", kAbc.FindLastNotOf("c", npos), 4},
        {"LastNotOf char", kAbc.FindLastNotOf('c'), 4},
        {"LastNotOf empty set", kAbc.FindLastNotOf("", 3), 3},
        {"LastNotOf empty string", stringEx().FindLastNotOf("a"), npos},
        {"LastOf a 2", kAbc.FindLastOf("a", 2), 0},
        {"LastOf ab", kAbc.FindLastOf("ab"), 4},
        {"LastOf none", kAbc.FindLastOf("xyz"), npos},
        {"LastOf string set", kAbc.FindLastOf(stringEx("b")), 4},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.expect, r.got) << r.what;
}

TEST(StringSearch, ForwardSearchMatchesStdFind) {
    std::mt19937 rng(12345);
    for (int round = 0; round < 3000; ++round) {
        // One to four letters. With a single letter the text is one long run of a, where partial
        // matches are longest.
        const int alphabet = 1 + round % 4;
        const size_t n = rng() % 300;
        // Patterns have up to 6 characters, and up to 40 in every seventh round. They can be
        // longer than the text, in which case npos is expected.
        const size_t m = 1 + rng() % (round % 7 == 0 ? 40 : 6);
        std::string text, pat;
        for (size_t i = 0; i < n; ++i)
            text += char('a' + rng() % alphabet);
        for (size_t i = 0; i < m; ++i)
            pat += char('a' + rng() % alphabet);
        // The start may equal the text length, where a non-empty pattern can no longer match.
        const size_t start = n ? rng() % (n + 1) : 0;
        stringEx s(text.data(), text.size());
        const size_t expect = text.find(pat, start);
        EXPECT_EQ(expect == std::string::npos ? npos : expect, s.Find(pat.data(), start, pat.size()))
            << text << " / " << pat << " @" << start;
    }
}

TEST(StringSearch, WideScanAndTwoWayMatchStdFind) {
    // The wide search and its linear fallback on their own, on small alphabets where partial
    // matches and periodic patterns are frequent.
    std::mt19937 rng(4242);
    for (int round = 0; round < 3000; ++round) {
        const int alphabet = 1 + round % 3;
        const size_t n = rng() % 200;
        const size_t m = 1 + rng() % (round % 5 == 0 ? 30 : 6);
        std::wstring text, pat;
        for (size_t i = 0; i < n; ++i)
            text += wchar_t(L'a' + rng() % alphabet);
        for (size_t i = 0; i < m; ++i)
            pat += wchar_t(L'a' + rng() % alphabet);
        const size_t expect = text.find(pat);
        const uint64_t want = expect == std::wstring::npos ? npos : expect;
        // Called for all the sizes drawn, including an empty text and a pattern longer than the
        // text, which must give npos.
        EXPECT_EQ(want, detail::search<wchar_t>::twoWay(text.data(), int64_t(n), pat.data(), int64_t(m)));
        // scan is called directly just for patterns of at least two units that fit in the text.
        // The other sizes are covered by twoWay and by Find.
        if (m >= 2 && m <= n) {
            EXPECT_EQ(want, detail::search<wchar_t>::scan(text.data(), n, pat.data(), m));
        }
        // The public call must agree with both inner searches whichever of them it uses.
        EXPECT_EQ(want, wstringEx(text.data(), text.size()).Find(pat.data(), 0, m));
    }
}

TEST(StringSearch, AdversarialTextsStayCorrect) {
    // "aaa...a" against "aa...ab" and periodic needles push the scan into its linear fallback.
    struct Row {
        std::string text, pat;
    };
    std::vector<Row> rows;
    // No b in the text, so a naive search would compare about 1000 characters at nearly every
    // start, some 200 million in all, before giving npos.
    rows.push_back({std::string(200000, 'a'), std::string(1000, 'a') + "b"});
    // The same needle now matches once, at offset 199000, flush with the end of the text.
    rows.push_back({std::string(200000, 'a') + "b", std::string(1000, 'a') + "b"});
    // The match at 100000 is followed by more text, so a correct answer cannot come from looking
    // at the end alone.
    rows.push_back(
        {std::string(100000, 'a') + std::string(999, 'a') + "b" + "tail", std::string(999, 'a') + "b"});
    std::string periodic;
    for (int i = 0; i < 40000; ++i)
        periodic += "abaab";
    // The needle is three periods of "abaab" and an x. Its first 15 characters match at each
    // period, but the whole needle matches just at the end.
    rows.push_back({periodic + "abaabx", "abaababaababaabx"});
    // Without the x the needle matches at 0, so a search that skips ahead by periods must still
    // report the leftmost place.
    rows.push_back({periodic, "abaababaababaab"});
    std::string ab;
    for (int i = 0; i < 50000; ++i)
        ab += "ab";
    // A needle with period 2 whose last character appears once in the text, at its very end.
    rows.push_back({ab + "c", std::string("ab") + "ababababababababababababababababc"});
    for (const Row& r : rows) {
        stringEx s(r.text.data(), r.text.size());
        const size_t expect = r.text.find(r.pat);
        EXPECT_EQ(expect == std::string::npos ? npos : expect, s.Find(r.pat.data(), 0, r.pat.size()))
            << r.pat.substr(0, 20);
        // The same through the wide twin.
        std::wstring wt(r.text.begin(), r.text.end()), wp(r.pat.begin(), r.pat.end());
        wstringEx w(wt.data(), wt.size());
        EXPECT_EQ(expect == std::string::npos ? npos : expect, w.Find(wp.data(), 0, wp.size()));
    }
}

// Positions count wide units: each euro sign takes one index, so the second is at 4, where UTF-8
// offsets would have moved on by its three bytes.
TEST(StringSearch, WideSearchesUseUnits) {
    wstringEx w(L"x\x20AC y\x20AC");
    EXPECT_EQ(1u, w.Find(L"\x20AC"));
    EXPECT_EQ(4u, w.RFind(L"\x20AC"));
    EXPECT_EQ(2u, w.FindFirstOf(L" "));
    EXPECT_EQ(3u, w.FindLastNotOf(L"\x20AC"));
}

// The rows demand exactly -1, 0 or 1, not just a sign. When one text is a prefix of the other, the
// shorter orders first, and that holds even when both sides start at the same address, so equal
// pointers do not settle the result. Bytes compare unsigned: 0xE9 comes after "z", though as a
// signed char it would be negative.
TEST(StringCompare, ThreeWay) {
    struct Row {
        const char* what;
        int got, expect;
    };
    const stringEx abc("abc");
    const Row rows[] = {
        {"abc vs abd", abc.Compare("abd"), -1},
        {"abc vs ab", abc.Compare("ab"), 1},
        {"abc vs abc", abc.Compare("abc"), 0},
        {"empty vs ''", stringEx().Compare(""), 0},
        {"empty vs a", stringEx().Compare("a"), -1},
        {"a vs empty string", stringEx("a").Compare(stringEx()), 1},
        {"range bc", abc.CompareRange(1, 2, "bc"), 0},
        {"range clipped", abc.CompareRange(1, npos, "bc"), 0},
        {"range vs string part", abc.CompareRange(0, 1, stringEx("xay"), 1, 1), 0},
        {"range ptr len", abc.CompareRange(0, 3, "abd", 2), 1},
        {"range string", abc.CompareRange(2, 1, stringEx("d")), -1},
        {"same address, shorter", abc.CompareRange(0, 2, abc), -1},
        {"unsigned bytes", stringEx("\xE9").Compare("z"), 1},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.expect, r.got) << r.what;

    // Wide units compare signed: a unit above 0x7FFFFFFF orders before 'a'.
    const wchar_t big[] = {static_cast<wchar_t>(0x80000000u), 0};
    EXPECT_LT(wstringEx(big).Compare(L"a"), 0);
    EXPECT_GT(wstringEx(L"b").Compare(L"a"), 0);

    // The first differing byte decides before length does, so the longer "ab" still orders before
    // "b".
    EXPECT_EQ(-1, ToBytes("ab").Compare(ToBytes("b")));
    EXPECT_EQ(0, ToBytes("xab").CompareRange(1, 2, ToBytes("ab")));
}

TEST(StringHash, Fnv1a) {
    // With no bytes to mix in, the hash is the 64-bit FNV-1a offset basis unchanged.
    EXPECT_EQ(0xcbf29ce484222325ULL, stringEx().Hash());
    EXPECT_EQ(0xaf63dc4c8601ec8cULL, stringEx("a").Hash());
    EXPECT_EQ(0x85944171f73967e8ULL, stringEx("foobar").Hash());
    // Wide units hash as their 4 little-endian bytes.
    const char bytes[] = {'a', 0, 0, 0};
    // The explicit length of 4 keeps the three zero bytes, which a C string constructor would cut
    // off.
    EXPECT_EQ(stringEx(bytes, 4).Hash(), wstringEx(L"a").Hash());
    // The hash depends on the content, not on whether the string borrows a literal.
    EXPECT_EQ(stringEx("foobar").Hash(), stringEx::WrapLiteral("foobar").Hash());
}

TEST(StringCopyTo, ClipsAndTerminates) {
    const stringEx s("abcdef");
    char buf[8];
    // The filler makes untouched bytes visible, so a write beyond the given size can be noticed.
    std::memset(buf, 'Z', sizeof buf);
    // The size includes the terminator: 4 leaves room for three characters, taken from index 1.
    EXPECT_EQ(3u, s.CopyTo(buf, 4, 1));
    EXPECT_STREQ("bcd", buf);
    std::memset(buf, 'Z', sizeof buf);
    // A size of 1 has room for the terminator alone, so the count is 0 and buf[1] keeps its
    // filler.
    EXPECT_EQ(0u, s.CopyTo(buf, 1, 0));
    EXPECT_EQ('\0', buf[0]);
    EXPECT_EQ('Z', buf[1]);
    EXPECT_EQ(0u, s.CopyTo(buf, 0, 0));
    // Two characters remain from index 4, so the copy stops there although the buffer has room for
    // more.
    EXPECT_EQ(2u, s.CopyTo(buf, 8, 4));
    EXPECT_STREQ("ef", buf);
}
