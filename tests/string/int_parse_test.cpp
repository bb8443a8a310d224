// ParseNumber: the engine's prefix, sign, radix, overflow and end rules in both widths, and the
// letter valuation through the character traits.
#include <cerrno>
#include <clocale>
#include <string>

#include <gtest/gtest.h>

#include "string/int_parse.h"

using namespace Zorv;

namespace {

constexpr uint64_t kUnset = 0xABCDEF;

struct Case {
    const char* text;
    int radix;
    uint32 flags;
    uint64_t value;
    uint64_t end;
    bool range;
};

const Case kCases[] = {
    {"0x1F", -1, 0, 31, 4, false},
    {"0b101", -1, 0, 5, 5, false},
    {"b101", -1, 0, 5, 4, false},
    {"017", -1, 0, 15, 3, false},
    {"x1f", -1, 0, 31, 3, false},
    {"17", -1, 0, 17, 2, false},
    {"0", -1, 0, 0, 0, false},
    {"0x", -1, 0, 0, 0, false},
    {"-", -1, 0, 0, 0, false},
    {" \t-42", 10, 0, uint64_t(-42), 5, false},
    {"12a", 10, 0, 12, 2, false},
    {"abc", 10, 0, 0, 0, false},
    {"zz", 36, 0, 1295, 2, false},
    {"0x1F", 16, 0, 0, 1, false},
    {"9223372036854775807", 10, 0, 0x7FFFFFFFFFFFFFFFULL, 19, false},
    {"9223372036854775808", 10, 0, 0x7FFFFFFFFFFFFFFFULL, 19, true},
    {"-9223372036854775808", 10, 0, 0x8000000000000000ULL, 20, false},
    {"-9223372036854775809", 10, 0, 0x8000000000000000ULL, 20, true},
    {"18446744073709551615", 10, kParseUnsigned, UINT64_MAX, 20, false},
    {"18446744073709551616", 10, kParseUnsigned, UINT64_MAX, 20, true},
    {"-18446744073709551616", 10, kParseUnsigned, 1, 21, true},
    {"-1", 10, kParseUnsigned, UINT64_MAX, 2, false},
    {"5", 1, 0, 0, 0, false},
    {"5", 37, 0, 0, 0, false},
    {"", 10, 0, 0, 0, false},
};

TEST(ParseNumber, EngineBothWidths) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << "\" radix " << c.radix);
        const stringEx s(c.text);
        uint64_t end = kUnset;
        errno = 0;
        EXPECT_EQ(c.value, ParseNumber(s, npos, c.radix, c.flags, &end));
        EXPECT_EQ(c.end, end);
        EXPECT_EQ(c.range ? ERANGE : 0, errno);

        const std::string t(c.text);
        const wstringEx w(std::wstring(t.begin(), t.end()).c_str());
        end = kUnset;
        errno = 0;
        EXPECT_EQ(c.value, ParseNumber(w, npos, c.radix, c.flags, &end));
        EXPECT_EQ(c.end, end);
        EXPECT_EQ(c.range ? ERANGE : 0, errno);
    }
}

TEST(ParseNumber, WholeStringForms) {
    int64_t sv = 1;
    uint64_t uv = 1;
    uint64_t end = kUnset;
    ParseNumber(sv, stringEx("-0x10"), -1, &end);
    EXPECT_EQ(-16, sv);
    EXPECT_EQ(5u, end);
    ParseNumber(uv, stringEx("-1"), 10);
    EXPECT_EQ(UINT64_MAX, uv);
    ParseNumber(sv, wstringEx(L"  777"), 8);
    EXPECT_EQ(511, sv);
    ParseNumber(uv, wstringEx(L"FFx"), 16, &end);
    EXPECT_EQ(255u, uv);
    EXPECT_EQ(2u, end);
    ParseNumber(sv, stringEx(), 10, &end);
    EXPECT_EQ(0, sv);
    EXPECT_EQ(0u, end);
}

TEST(ParseNumber, CountLimitsTheText) {
    uint64_t end = kUnset;
    EXPECT_EQ(12u, ParseNumber(stringEx("1234"), 2, 10, 0, &end));
    EXPECT_EQ(2u, end);
    EXPECT_EQ(0u, ParseNumber(stringEx("1234"), 0, 10, 0, &end));
    EXPECT_EQ(0u, end);
    EXPECT_EQ(12u, ParseNumber(wstringEx(L"1234"), 2, 10, 0, &end));
}

// Wide letters are valued by their Unicode upper-case form: dotless i upper-cases to 'I' (18),
// other letters land far above any radix and end the number; Arabic-Indic digits count as
// their code minus '0' and so end it too.
TEST(ParseNumber, WideLettersThroughTheTraits) {
    uint64_t end = kUnset;
    EXPECT_EQ(18u, ParseNumber(wstringEx(L"\u0131"), npos, 36, 0, &end));
    EXPECT_EQ(1u, end);
    EXPECT_EQ(10u, ParseNumber(wstringEx(L"a\u00E9"), npos, 36, 0, &end));
    EXPECT_EQ(1u, end);
    EXPECT_EQ(1u, ParseNumber(wstringEx(L"1\u0661"), npos, 10, 0, &end));
    EXPECT_EQ(1u, end);
    // Blanks are the Unicode spaces, FF and no-break space included.
    EXPECT_EQ(9u, ParseNumber(wstringEx(L"\f\u00A09"), npos, 10, 0, &end));
    EXPECT_EQ(3u, end);
}

TEST(ParseNumber, EightBitHighBytesAreNoDigits) {
    // Whatever the locale calls a letter, a byte above 0x7F upper-cases to a value beyond radix 36.
    uint64_t end = kUnset;
    EXPECT_EQ(35u, ParseNumber(stringEx("z\xE9"), npos, 36, 0, &end));
    EXPECT_EQ(1u, end);
    EXPECT_EQ(0u, ParseNumber(stringEx("\xFF"), npos, 36, 0, &end));
    EXPECT_EQ(0u, end);
}

} // namespace
