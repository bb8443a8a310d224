// The wide instance: Unicode classes and case forms, characters above U+FFFF with colours of their
// own, and the two-level colour map checked against plain set membership.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "are_both.h"
#include "regex/are.h"
#include "regex/are_uniclass.h"

using namespace Zorv;
using Zorv::detail::regex::AreRangeList;

namespace {

// One row of the table below: the test compiles the pattern with the flags, runs it over the text
// and expects the whole match at [start, end), end exclusive. Offsets count characters of the
// text, so W({0x41, 0x10041}) with a match on its second character gives 1, 2.
struct WideCase {
    const wchar_t* pattern;
    int32_t flags;
    std::wstring text;
    int64_t start, end; // -1: no match
};

constexpr int32_t A = ARE_ADVANCED;
constexpr int32_t AI = ARE_ADVANCED | ARE_IGNORE_CASE;

// Each code point becomes one wchar_t, so the offsets in the table need a wchar_t of 32 bits; with
// 16 bits 0x10041 would be cut to 0x41. Where wchar_t is signed, values from 0x80000000 up turn
// negative.
std::wstring W(std::initializer_list<uint32_t> cps) {
    std::wstring s;
    for (uint32_t c : cps)
        s += static_cast<wchar_t>(c);
    return s;
}

const WideCase kCases[] = {
    // Above U+FFFF nothing folds onto the character with the same low 16 bits.
    {L"A", A, W({0x10041, 0x41}), 1, 2},
    {L"[A-Z]+", A, W({0x10041, 0x10042, 0x42}), 2, 3},
    {L"[^A]", A, W({0x41, 0x10041}), 1, 2},
    {L".", A, W({0x10041}), 0, 1},
    {L"\\U00010041", A, W({0x41, 0x10041}), 1, 2},
    {L"\\U0001F600", A, W({0xF600, 0x1F600}), 1, 2},
    {L"[\\U00010000-\\U0001FFFF]+", A, W({0xF600, 0x1F600, 0x10000, 0x20000}), 1, 3},
    {L"[\\uFFF0-\\U00010010]+", A, W({0xFFEF, 0x0005, 0xFFFF, 0x10005, 0x10011}), 2, 4},
    {L"[^\\u0000-\\uFFFF]", A, W({0x41, 0xFFFF, 0x10000}), 2, 3},
    {L"[\\u0000-\\uFFFF]+", A, W({0x10000, 0x0, 0x100, 0xFFFF, 0x10000}), 1, 4},
    // Characters beyond U+10FFFF and negative wchar_t values are characters too.
    {L"[^a]", A, W({0x61, 0xFFFFFFFF}), 1, 2},
    {L"\\xffffffff", A, W({0xFFFF, 0xFFFFFFFF}), 1, 2},
    {L"[\\x80000000-\\xffffffff]", A, W({0x7FFFFFFF, 0x80000001}), 1, 2},
    // Above U+FFFF there are no case forms.
    {L"\\U00010400", AI, W({0x10450, 0x10428, 0x10400}), 2, 3},
    // Unicode case forms: lower, upper and title.
    {L"\\u00e9", AI, W({0x45, 0xC9}), 1, 2},
    {L"\\u01c5+", AI, W({0x44, 0x1C4, 0x1C5, 0x1C6}), 1, 4},
    {L"\\u01c4", AI, W({0x1C6}), 0, 1},
    {L"\\u03a3\\u03c3", AI, W({0x3C3, 0x3A3}), 0, 2},
    {L"[\\u00e0-\\u00e6]+", AI, W({0xDF, 0xC0, 0xE1, 0xC6, 0xC7}), 1, 4},
    {L"[\\u0400-\\u040f]", AI, W({0x450}), 0, 1},
    {L"\\u0130", AI, W({0x69}), 0, 1},
    {L"(\\u03b1)\\1", AI, W({0x3B1, 0x391}), 0, 2},
    {L"(\\u03b1)\\1", A, W({0x3B1, 0x391}), -1, -1},
    {L"\\u00ff", AI, W({0x178}), 0, 1},
    // Classes over the Unicode categories.
    {L"[[:alpha:]]+", A, W({0x31, 0xE9, 0x4E2D, 0x3B1, 0x31}), 1, 4},
    {L"[[:digit:]]+", A, W({0x61, 0x663, 0x39, 0xFF10}), 1, 4},
    {L"[[:space:]]+", A, W({0x61, 0x3000, 0xA0, 0x2028, 0x200B, 0x61}), 1, 5},
    {L"[[:upper:]]", A, W({0x3B1, 0x391}), 1, 2},
    {L"[[:lower:]]", A, W({0x391, 0x3B1}), 1, 2},
    {L"[[:upper:]]", AI, W({0x3B1}), 0, 1},
    {L"[[:graph:]]+", A, W({0x20, 0x4E20, 0x4E21, 0x20}), 1, 3},
    {L"[[:print:]]+", A, W({0x7F, 0x21, 0x20, 0x7F}), 1, 3},
    {L"[[:ascii:]]+", A, W({0x80, 0x0, 0x7F, 0x80}), 1, 3},
    {L"[[:punct:]]+", A, W({0x24, 0x3001, 0x21, 0x24}), 1, 3},
    {L"[[:cntrl:]]", A, W({0xA0, 0x85}), 1, 2},
    {L"[[:xdigit:]]+", A, W({0xFF21, 0x61, 0x46, 0x67}), 1, 3},
    {L"[[:alpha:]]", A, W({0x1F600, 0x10041}), -1, -1},
    {L"\\w+", A, W({0x20, 0x4E2D, 0x5F, 0x663, 0x20}), 1, 4},
    {L"\\d", A, W({0x61, 0x663}), 1, 2},
    {L"\\s", A, W({0x61, 0x2028}), 1, 2},
    {L"\\y\\w+\\y", A, W({0x20, 0x4E2D, 0x4E2E, 0x20}), 1, 3},
};

TEST(AreWide, UnicodeCasesClassesAndCharactersAboveTheBasicPlane) {
    for (const auto& c : kCases) {
        std::wstring pattern(c.pattern);
        // The patterns spell their wide characters as escapes, so they hold ASCII only and
        // narrowing them for the trace loses nothing.
        SCOPED_TRACE(std::string(pattern.begin(), pattern.end()));
        are_test::Outcome o = are_test::RunIn<wchar_t>(pattern, c.flags, c.text, 1, 0);
        ASSERT_EQ(o.compileRc, ARE_OK);
        if (c.start < 0) {
            EXPECT_EQ(o.execRc, ARE_NO_MATCH);
        } else {
            // An assertion, because the slot read next means something only after a match.
            ASSERT_EQ(o.execRc, ARE_OK);
            EXPECT_EQ(o.slots[0], (std::pair<int64_t, int64_t>(c.start, c.end)));
        }
        // The smallest cache gives the same answer.
        are_test::Outcome small = are_test::RunIn<wchar_t>(pattern, c.flags, c.text, 1, ARE_SMALL_CACHE);
        // The outcomes are compared whole, so the rows that expect no match are held to the same
        // answer too.
        EXPECT_EQ(small, o);
    }
}

TEST(AreWide, ClassNamesAreTheThirteenUnicodeOnes) {
    for (const char* name : {"alnum", "alpha", "ascii", "blank", "cntrl", "digit", "graph", "lower", "print",
                             "punct", "space", "upper", "xdigit"})
        EXPECT_NE(detail::regex::AreWideClass(name).pairs, nullptr) << name;
    // Names are case-sensitive, and a name runs up to the first ":]": in the last pattern it is
    // "alpha]]x", not "alpha".
    for (const wchar_t* pattern : {L"[[:Alpha:]]", L"[[:foo:]]", L"[[:word:]]", L"[[:alpha]]x:]]"})
        EXPECT_EQ(are_test::RunIn<wchar_t>(pattern, A, L"a", 1, 0).compileRc, ARE_ERR_CLASS);
}

TEST(AreWide, LargeCaseInsensitiveRangesStaySmall) {
    // The whole code space without regard to case: compiled as ranges plus the forms that differ,
    // never character by character.
    are_test::Outcome o =
        are_test::RunIn<wchar_t>(L"(?i)[\\x0-\\x7fffffff]+", A, W({0x41, 0x10FFFF, 0x7FFFFFFF}), 1, 0);
    ASSERT_EQ(o.compileRc, ARE_OK);
    EXPECT_EQ(o.execRc, ARE_OK);
    EXPECT_EQ(o.slots[0], (std::pair<int64_t, int64_t>(0, 3)));
}

// Random bracket expressions over characters at block edges, the end of the basic plane and far
// above it, two per pattern so that the second splits the colours of the first: every character
// must match exactly when it is a member.
TEST(AreWide, ColourMapAgreesWithSetMembership) {
    // Each point is used with its two neighbours as well, so 0xFF also brings 0xFE and 0x100. The
    // last is 0xFFFFFFFE so that adding one stops at 0xFFFFFFFF and does not wrap to 0.
    const uint32_t kPoints[] = {0x30,     0x41,       0xFF,       0x100,     0x1FF,   0x200,
                                0x2FF,    0x4E00,     0xFEFF,     0xFF00,    0xFFFE,  0xFFFF,
                                0x10000,  0x10041,    0x100FF,    0x10100,   0x1F600, 0x10FFFF,
                                0x110000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE};
    const int kPointCount = sizeof(kPoints) / sizeof(kPoints[0]);
    // The fixed seed repeats the same number sequence on every run, so a failing round can be met
    // again.
    std::mt19937 rng(16);
    struct Set {
        bool negated = false;
        // Inclusive ranges in signed order, with a <= b; they may overlap or repeat.
        std::vector<std::pair<int32_t, int32_t>> items;
        // The plain answer the engine is held to. The items kept by randomSet have no negative
        // ends, so a character from 0x80000000 up, negative here, is in no item and belongs to
        // negated sets only.
        bool Has(uint32_t c) const {
            bool in = false;
            for (const auto& [a, b] : items)
                if (static_cast<int32_t>(c) >= a && static_cast<int32_t>(c) <= b) in = true;
            return in != negated;
        }
        std::wstring Text() const {
            std::wstring s = negated ? L"[^" : L"[";
            for (const auto& [a, b] : items) {
                s += static_cast<wchar_t>(a);
                if (a != b) {
                    s += L'-';
                    s += static_cast<wchar_t>(b);
                }
            }
            return s + L"]";
        }
    };
    auto randomSet = [&]() {
        Set s;
        s.negated = rng() % 4 == 0;
        int n = 1 + static_cast<int>(rng() % 3);
        for (int i = 0; i < n; i++) {
            // The point is moved by -1, 0 or 1. Results above 0x7FFFFFFF turn negative in the
            // cast, and the check on plain ends below drops them.
            auto a = static_cast<int32_t>(kPoints[rng() % kPointCount] + (rng() % 3) - 1);
            auto b = static_cast<int32_t>(kPoints[rng() % kPointCount] + (rng() % 3) - 1);
            if (a > b) std::swap(a, b);
            if (rng() % 3 == 0) b = a;
            // Keep the bracket syntax plain: no '-', ']', '^', '[' or '\\' as a member.
            auto plain = [](int32_t c) {
                return c > 0x60 || (c > 0x40 && c < 0x5B) || (c > 0x2F && c < 0x3A);
            };
            // Only the ends are written into the pattern, so only they must be plain: a range from
            // 0x41 to 0xFF still covers ']' (0x5D).
            if (!plain(a) || !plain(b)) continue;
            s.items.emplace_back(a, b);
        }
        // Without a member the text would be "[]", where bracket syntax takes the ']' as a member
        // and not as the end.
        if (s.items.empty()) s.items.emplace_back(0x4E00, 0x4E00);
        return s;
    };
    for (int round = 0; round < 200; round++) {
        Set first = randomSet();
        Set second = randomSet();
        // The character after the set tells which branch is tested: '!' can match through the
        // first set only, '#' through the second. The anchors make the whole two-character text
        // count.
        std::wstring pattern = L"^(" + first.Text() + L"!|" + second.Text() + L"#)$";
        AreRegex re;
        ASSERT_EQ(AreCompile(&re, pattern.data(), pattern.size(), ARE_EXTENDED), ARE_OK);
        for (int p = 0; p < kPointCount; p++)
            for (int d = -1; d <= 1; d++) {
                // For d = -1 the cast gives 0xFFFFFFFF, and the unsigned sum wraps to one less:
                // 0x30 becomes 0x2F.
                uint32_t c = kPoints[p] + static_cast<uint32_t>(d);
                for (wchar_t tail : {L'!', L'#'}) {
                    std::wstring text{static_cast<wchar_t>(c), tail};
                    bool want = tail == L'!' ? first.Has(c) : second.Has(c);
                    // No match slots are passed, since only whether the text matches is asked.
                    int rc = AreExec(&re, text.data(), text.size(), nullptr, 0, nullptr, 0);
                    EXPECT_EQ(rc, want ? ARE_OK : ARE_NO_MATCH)
                        << "round " << round << " character 0x" << std::hex << c << " tail " << char(tail);
                }
            }
        // The checks since the compile are EXPECTs, which do not leave the function, so a mismatch
        // still reaches this call before the next round compiles anew.
        AreFree(&re);
    }
}

} // namespace
