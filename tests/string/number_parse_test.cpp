// Integer and decimal scanners: the rules on blanks, signs, radix prefixes, saturation and end
// offsets, checked by tables of cases and against the C library's strtoll/strtoull/strtod.
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "string/number_parse.h"

using namespace Zorv;
using namespace std::literals;

namespace {

// Preset for end offsets. No text here is anywhere near that long, so finding it after a call
// proves that the call did not write the end.
constexpr uint64_t kNoEnd = 0xDEADBEEF;
constexpr uint64_t kMax64 = UINT64_MAX;
// 2^63 serves twice: as the bit pattern of INT64_MIN, and, less one, as INT64_MAX. Those are the
// two values signed results saturate at.
constexpr uint64_t kMinMag = 0x8000000000000000ULL;

// The value is kept as 64 raw bits, so a signed result of -31 is written uint64_t(-31). The end
// counts from the start of the text and includes blanks, sign and radix prefix: "-0x1F" ends at 5.
struct IntCase {
    std::string_view text;
    int radix;
    bool isUnsigned;
    uint64_t value;
    uint64_t end;
    bool range;
};

// Text that runs out right after a prefix ends at 0 ("0x", and even "0"), but a bad character
// after a prefix ends behind the prefix: "08" and "b2" end at 1. Digits past the overflow point
// are still consumed, so the 23 nines end at 23. An unsigned minus negates modulo 2^64 after
// saturation, hence 1 for "-18446744073709551616". The row with a NUL needs the sv suffix, since a
// plain literal would be cut at its first character.
const IntCase kIntCases[] = {
    // automatic radix
    {"  42xyz", -1, false, 42, 4, false},
    {"-0x1F", -1, false, uint64_t(-31), 5, false},
    {"017", -1, false, 15, 3, false},
    {"0b101", -1, false, 5, 5, false},
    {"b101", -1, false, 5, 4, false},
    {"x1f", -1, false, 31, 3, false},
    {"X1F", -1, false, 31, 3, false},
    {"17", -1, false, 17, 2, false},
    {"b2", -1, false, 0, 1, false},
    {"08", -1, false, 0, 1, false},
    {"0", -1, false, 0, 0, false},
    {"0x", -1, false, 0, 0, false},
    {"x", -1, false, 0, 0, false},
    {"+", -1, false, 0, 0, false},
    {"-", -1, false, 0, 0, false},
    {"   ", -1, false, 0, 0, false},
    {"", -1, false, 0, 0, false},
    {"\f1", -1, false, 0, 0, false}, // FF is not a blank in 8-bit text
    {"\0\t\n\v\r 7"sv, -1, false, 7, 7, false},
    // explicit radix
    {"ff", 16, false, 255, 2, false},
    {"0x1F", 16, false, 0, 1, false},
    {"zz", 36, false, 1295, 2, false},
    {"ZZ", 36, false, 1295, 2, false},
    {"12a", 10, false, 12, 2, false},
    {"abc", 10, false, 0, 0, false},
    {" \t-42", 10, false, uint64_t(-42), 5, false},
    {"101", 1, false, 0, 0, false},
    {"101", 37, false, 0, 0, false},
    {"101", 0, false, 0, 0, false},
    {"1012", 2, false, 5, 3, false},
    // signed limits
    {"9223372036854775807", 10, false, kMinMag - 1, 19, false},
    {"9223372036854775808", 10, false, kMinMag - 1, 19, true},
    {"-9223372036854775808", 10, false, kMinMag, 20, false},
    {"-9223372036854775809", 10, false, kMinMag, 20, true},
    {"99999999999999999999999x", 10, false, kMinMag - 1, 23, true},
    {"-0x8000000000000000", -1, false, kMinMag, 19, false},
    {"0xFFFFFFFFFFFFFFFF", -1, false, kMinMag - 1, 18, true},
    // unsigned limits
    {"18446744073709551615", 10, true, kMax64, 20, false},
    {"18446744073709551616", 10, true, kMax64, 20, true},
    {"-1", 10, true, kMax64, 2, false},
    {"-18446744073709551616", 10, true, 1, 21, true},
    {"-18446744073709551615", 10, true, 1, 21, false},
    {"0xFFFFFFFFFFFFFFFF", -1, true, kMax64, 18, false},
    {"0x10000000000000000", -1, true, kMax64, 19, true},
    {"1111111111111111111111111111111111111111111111111111111111111111", 2, true, kMax64, 64, false},
    {"3w5e11264sgsf", 36, true, 18446744073709551615ULL, 13, false},
    {"3w5e11264sgsg", 36, true, kMax64, 13, true},
};

TEST(ParseInteger, TableOfCases) {
    for (const auto& c : kIntCases) {
        SCOPED_TRACE(testing::Message()
                     << '"' << std::string(c.text) << "\" radix " << c.radix << (c.isUnsigned ? " u" : " s"));
        uint64_t end = kNoEnd;
        // The parser sets errno but does not clear it, so a value left by the previous row would
        // break the rows that expect 0.
        errno = 0;
        const uint64_t v = ParseInteger(c.text.data(), c.text.size(), c.radix, c.isUnsigned, &end);
        EXPECT_EQ(c.value, v);
        EXPECT_EQ(c.end, end);
        EXPECT_EQ(c.range ? ERANGE : 0, errno);
    }
}

// The count is a hard limit even when more digits follow in memory: "1234" with count 2 is 12. A
// lone sign or an empty count reads as no number, with value 0 and end 0.
TEST(ParseInteger, CountLimitsTheText) {
    uint64_t end = kNoEnd;
    EXPECT_EQ(12u, ParseInteger("1234", 2, 10, false, &end));
    EXPECT_EQ(2u, end);
    // A prefix that uses up the count leaves nothing to read.
    EXPECT_EQ(0u, ParseInteger("0x12", 2, -1, false, &end));
    EXPECT_EQ(0u, end);
    EXPECT_EQ(0u, ParseInteger("-5", 1, 10, false, &end));
    EXPECT_EQ(0u, end);
    EXPECT_EQ(0u, ParseInteger("5", 0, 10, false, &end));
    EXPECT_EQ(0u, end);
    // No end pointer is fine too.
    EXPECT_EQ(77u, ParseInteger("77", 2, 10, true, nullptr));
}

// A successful parse must leave an earlier errno alone, as the C library does. Callers that want
// to detect a range error therefore clear errno themselves before the call.
TEST(ParseInteger, ErrnoIsOnlySetNeverCleared) {
    errno = EINVAL;
    EXPECT_EQ(5u, ParseInteger("5", 1, 10, false, nullptr));
    EXPECT_EQ(EINVAL, errno);
}

// Random decimal, octal and hex texts through base 0 of strtoll/strtoull: the same value, the
// same end and the same range report (blanks limited to what both skip).
TEST(ParseInteger, AgreesWithStrtollAndStrtoull) {
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    std::mt19937_64 rng(12345);
    const char* blanks[] = {"", " ", "\t", "  \n"};
    const char* signs[] = {"", "+", "-"};
    const char* prefixes[] = {"", "0", "0x", "0X"};
    // Whether a tail joins the number depends on the radix: "9" extends decimal and hex digits but
    // stops octal ones, while "g" sits just past the last hex digit. " 1" shows that a blank ends
    // the number.
    const char* tails[] = {"", "z", " 1", "g", "9"};
    for (int iter = 0; iter < 20000; ++iter) {
        std::string s = blanks[rng() % 4];
        const std::string sign = signs[rng() % 3];
        s += sign;
        const int kind = static_cast<int>(rng() % 4);
        s += prefixes[kind];
        // The alphabet must match the prefix picked by kind: 0 is decimal, 1 is octal behind "0",
        // and 2 and 3 are hex behind "0x" and "0X".
        const char* alphabet = kind == 0 ? "0123456789" : kind == 1 ? "01234567" : "0123456789abcdefABCDEF";
        const int alen = static_cast<int>(std::strlen(alphabet));
        // With 1 to 24 digits the texts fall on both sides of the 64-bit limit, which is reached
        // at 20 decimal, 22 octal or 16 hex digits. There is at least one digit, so the C
        // functions find a number each time.
        const int ndig = 1 + static_cast<int>(rng() % 24);
        std::string digits;
        for (int k = 0; k < ndig; ++k)
            digits += alphabet[rng() % alen];
        if (kind == 0 && digits[0] == '0') digits[0] = '1'; // no leading 0: that would be octal
        s += digits;
        s += tails[rng() % 5];
        SCOPED_TRACE(s);

        for (bool isUnsigned : {false, true}) {
            char* cend = nullptr;
            errno = 0;
            uint64_t expect;
            if (isUnsigned)
                expect = std::strtoull(s.c_str(), &cend, 0);
            else
                expect = static_cast<uint64_t>(std::strtoll(s.c_str(), &cend, 0));
            // Saved right away, because errno is cleared again before our own parser runs.
            const int expectErr = errno;
            // strtoull saturates negative overflow at 2^64-1; ours at its negation, 1.
            if (isUnsigned && expectErr == ERANGE && sign == "-") expect = 1;
            uint64_t end = kNoEnd;
            errno = 0;
            const uint64_t got = ParseInteger(s.data(), s.size(), -1, isUnsigned, &end);
            EXPECT_EQ(expect, got) << (isUnsigned ? "unsigned" : "signed");
            EXPECT_EQ(expectErr, errno);
            // strtoll reports a pointer and ParseInteger an offset, so the pointer is turned into
            // a distance from the start of the text.
            EXPECT_EQ(static_cast<uint64_t>(cend - s.c_str()), end);
        }
    }
}

// Wide text: the blanks are the Unicode space characters (no-break space, FF, line separator),
// but digits stay ASCII.
TEST(ParseInteger, WideBlanksAndDigits) {
    struct Case {
        std::wstring_view text;
        int radix;
        uint64_t value;
        uint64_t end;
    };
    // Ends count wide characters, not bytes. In the first row four blanks (no-break space, FF,
    // line separator, space) and two digits give 6. Where a non-ASCII digit comes first there is
    // no number and the end is 0, but after "7" it merely stops the scan at 1.
    const Case cases[] = {
        {L"\u00A0\f\u2028 42z", -1, 42, 6},
        {L"\u3000-0x1f", -1, uint64_t(-31), 6},
        {L"\u0660", 10, 0, 0}, // Arabic-Indic zero is no ASCII digit
        {L"7\u0661", 10, 7, 1},
        {L"\uFF11", 10, 0, 0},   // fullwidth one
        {L"\u0903 5", 10, 0, 0}, // a spacing mark is part of a letter, not a blank
        {L"\u200E5", 10, 0, 0},  // a format character is not a blank
        {L"Zz", 36, 35 * 36 + 35, 2},
    };
    for (const auto& c : cases) {
        // The trace shows the row's index, found by pointer difference, because the wide text
        // cannot be written to a narrow message.
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        uint64_t end = kNoEnd;
        EXPECT_EQ(c.value, ParseInteger(c.text.data(), c.text.size(), c.radix, false, &end));
        EXPECT_EQ(c.end, end);
    }
    // The 8-bit scanner does not skip FF.
    uint64_t end = kNoEnd;
    EXPECT_EQ(0u, ParseInteger("\f5", 2, 10, false, &end));
    EXPECT_EQ(0u, end);
    errno = 0;
    // This is 2^64, one above the largest value, so the wide scanner must saturate and report the
    // range just as the 8-bit one does.
    EXPECT_EQ(kMax64, ParseInteger(L"18446744073709551616", 20, 10, true, &end));
    EXPECT_EQ(ERANGE, errno);
}

// ---- decimal scanner ----

struct DecCase {
    // The consumed count goes further than strtod's end: an exponent marker and its sign count
    // even when no digit follows, so "1e+" consumes 3 where strtod would stop after 1. A point
    // that ends the text counts too ("." gives 1), yet ".x" gives 0.
    const char* text;
    double value;
    uint64_t consumed;
    bool range;
};

// On overflow the result is this value with the sign of the text; with IEEE doubles it is
// infinity.
const double kInf = HUGE_VAL;

// A zero mantissa is not a range error whatever the exponent: "0e99999999999999999999" is plain 0,
// while "1e-400" is 0 with ERANGE. Subnormal results such as 4.9406564584124654e-324 are in range;
// only a nonzero text that falls to 0, like "1e-330", reports underflow.
const DecCase kDecCases[] = {
    {"3.25", 3.25, 4, false},
    {"-.5e1", -5.0, 5, false},
    {"12.", 12.0, 3, false},
    {"12.x", 12.0, 3, false},
    {"12.e2", 1200.0, 5, false},
    {".x", 0.0, 0, false},
    {".", 0.0, 1, false},
    {"-.", -0.0, 2, false},
    {"x", 0.0, 0, false},
    {"-", 0.0, 0, false},
    {"  ", 0.0, 0, false},
    {"", 0.0, 0, false},
    {"1e", 1.0, 2, false},
    {"1ex", 1.0, 2, false},
    {"1e+", 1.0, 3, false},
    {"1e-x", 1.0, 3, false},
    {"2e3x", 2000.0, 3, false},
    {" \t+7.5E-1;", 0.75, 9, false},
    {"\f1", 0.0, 0, false},
    {"1e400", kInf, 5, true},
    {"-1e400", -kInf, 6, true},
    {"1e-400", 0.0, 6, true},
    {"0e-1", 0.0, 4, false},
    {"0.000e-99999", 0.0, 12, false},
    {"0e99999999999999999999", 0.0, 22, false},
    {"1e99999999999999999999", kInf, 22, true},
    {"1e-99999999999999999999", 0.0, 23, true},
    {"1.7976931348623157e308", DBL_MAX, 22, false},
    {"4.9406564584124654e-324", 4.9406564584124654e-324, 23, false},
    {"2.2250738585072014e-308", 2.2250738585072014e-308, 23, false},
    {"1e-330", 0.0, 6, true},
    {"0.1", 0.1, 3, false},
    {"123456789012345678901234567890", 123456789012345678901234567890.0, 30, false},
    {"0.000000000000000000000000000001234", 1.234e-30, 35, false},
};

TEST(ParseDecimal, TableOfCases) {
    for (const auto& c : kDecCases) {
        SCOPED_TRACE(c.text);
        uint64_t consumed = kNoEnd;
        errno = 0;
        const double v = ParseDecimal(c.text, std::strlen(c.text), &consumed);
        EXPECT_EQ(c.value, v);
        // 0.0 and -0.0 compare equal, so the sign needs its own check. Without it the "-." row
        // would also pass for a positive zero.
        EXPECT_EQ(std::signbit(c.value), std::signbit(v));
        EXPECT_EQ(c.consumed, consumed);
        EXPECT_EQ(c.range ? ERANGE : 0, errno);
    }
}

TEST(ParseDecimal, NegativeZeroKeepsItsSign) {
    uint64_t consumed = 0;
    EXPECT_TRUE(std::signbit(ParseDecimal("-0.0", 4, &consumed)));
    EXPECT_EQ(4u, consumed);
}

TEST(ParseDecimal, HugeExponentsEndQuickly) {
    // A billion-digit exponent loop would take seconds; saturation makes these immediate.
    std::string zeros = "0." + std::string(5000, '0') + "1e+2147483647";
    uint64_t consumed = 0;
    errno = 0;
    EXPECT_EQ(kInf, ParseDecimal(zeros.data(), zeros.size(), &consumed));
    EXPECT_EQ(zeros.size(), consumed);
    EXPECT_EQ(ERANGE, errno);
    // The digits alone are near 10^5000 and the exponent alone is 10^-5100, both outside a
    // double's range, but together they make about 10^-100. The parser has to combine the two
    // before it decides on overflow or underflow, and errno must stay 0.
    std::string digits = std::string(5000, '9') + "e-5100";
    errno = 0;
    EXPECT_EQ(std::strtod(digits.c_str(), nullptr), ParseDecimal(digits.data(), digits.size(), &consumed));
    EXPECT_EQ(0, errno);
}

TEST(ParseDecimal, CountLimitsTheText) {
    uint64_t consumed = kNoEnd;
    EXPECT_EQ(1.5, ParseDecimal("1.55", 3, &consumed));
    EXPECT_EQ(3u, consumed);
    // The count cuts the text to "2e". The value stays 2 and the marker without digits is still
    // counted, so 2 elements are consumed.
    EXPECT_EQ(2.0, ParseDecimal("2e5", 2, &consumed));
    EXPECT_EQ(2u, consumed);
    EXPECT_EQ(0.0, ParseDecimal("9", 0, &consumed));
    EXPECT_EQ(0u, consumed);
}

TEST(ParseDecimal, WideText) {
    uint64_t consumed = kNoEnd;
    // Two blanks and the six characters of "-1.5e2" make 8. The Arabic-Indic zero must stop the
    // scan; taken as a digit it would turn the exponent into 20.
    const std::wstring_view t = L"\u00A0\f-1.5e2\u0660";
    EXPECT_EQ(-150.0, ParseDecimal(t.data(), t.size(), &consumed));
    EXPECT_EQ(8u, consumed);
    EXPECT_EQ(0.0, ParseDecimal(L"\u0661", 1, &consumed));
    EXPECT_EQ(0u, consumed);
    errno = 0;
    EXPECT_EQ(0.0, ParseDecimal(L"0e-1", 4, &consumed));
    EXPECT_EQ(0, errno);
}

// Steps from a to the next double towards b: if that is b, no double lies between them. From 1,
// the value 1 + 2^-52 passes and 1 + 2^-51 fails. A NaN on either side fails, as it compares
// unequal to everything.
bool WithinOneUlp(double a, double b) {
    if (a == b) return true;
    return std::nextafter(a, b) == b;
}

// Random decimal texts (integer part, fraction, exponent in the normal range) against strtod.
TEST(ParseDecimal, WithinAnUlpOfStrtod) {
    std::mt19937_64 rng(777);
    int exact = 0;
    const int total = 50000;
    for (int iter = 0; iter < total; ++iter) {
        std::string s;
        if (rng() % 4 == 0) s += '-';
        const int intLen = static_cast<int>(rng() % 25);
        for (int k = 0; k < intLen; ++k)
            s += static_cast<char>('0' + rng() % 10);
        // An empty integer part forces a fraction, so each text has at least one digit and strtod
        // finds a number in it.
        const bool frac = intLen == 0 || rng() % 2;
        if (frac) {
            s += '.';
            const int fracLen = 1 + static_cast<int>(rng() % 30);
            for (int k = 0; k < fracLen; ++k)
                s += static_cast<char>('0' + rng() % 10);
        }
        if (rng() % 2) {
            s += (rng() % 2) ? 'e' : 'E';
            // The cast comes before the subtraction: in the generator's unsigned type, a remainder
            // below 300 would wrap round instead of going negative. The range is -300 to 299.
            const int e = static_cast<int>(rng() % 600) - 300;
            s += std::to_string(e);
        }
        SCOPED_TRACE(s);
        char* cend = nullptr;
        errno = 0;
        const double expect = std::strtod(s.c_str(), &cend);
        // True zeros stay in the comparison; only nonzero results below DBL_MIN are skipped.
        if (errno == ERANGE || std::fabs(expect) > 1e307 || (expect != 0 && std::fabs(expect) < DBL_MIN))
            continue; // the saturation rules differ from strtod's at the edges
        uint64_t consumed = 0;
        errno = 0;
        const double got = ParseDecimal(s.data(), s.size(), &consumed);
        EXPECT_TRUE(WithinOneUlp(expect, got)) << expect << " vs " << got;
        EXPECT_EQ(0, errno);
        EXPECT_EQ(static_cast<uint64_t>(cend - s.c_str()), consumed);
        exact += expect == got;
    }
    // Being within an ulp should almost always mean exact.
    EXPECT_GT(exact, total * 99 / 100);
}

} // namespace

// ---- the string members ----
#include "string/stringEx.h"

namespace {

TEST(ToInteger, MemberOffsetsAndCounts) {
    // Ends from the members are offsets into the whole string, not into the part that was read:
    // reading "12" from offset 3 ends at 5.
    const stringEx s("ab 12");
    uint64_t end = kNoEnd;
    EXPECT_EQ(12, s.ToInteger(3, npos, 10, &end));
    EXPECT_EQ(5u, end);
    // Set again because the call before stored 5. Only a fresh preset can show that an offset at
    // or past the length writes nothing.
    end = kNoEnd;
    EXPECT_EQ(0, s.ToInteger(5, npos, 10, &end)); // offset at the length: end untouched
    EXPECT_EQ(kNoEnd, end);
    EXPECT_EQ(0, s.ToInteger(99, npos, 10, &end));
    EXPECT_EQ(kNoEnd, end);
    EXPECT_EQ(1, s.ToInteger(2, 2, 10, &end)); // " 1"
    EXPECT_EQ(4u, end);
    EXPECT_EQ(0, s.ToInteger(0, npos, 10, &end)); // no digit: the end is the offset
    EXPECT_EQ(0u, end);
    const stringEx t("x=-0x1F;");
    EXPECT_EQ(-31, t.ToInteger(2, npos, -1, &end));
    EXPECT_EQ(7u, end);
    errno = 0;
    // Offset 2 plus twenty digits gives the end 22, so the end is right even when the value
    // saturates.
    EXPECT_EQ(UINT64_MAX, stringEx("n 18446744073709551616").ToUInteger(2, npos, 10, &end));
    EXPECT_EQ(ERANGE, errno);
    EXPECT_EQ(22u, end);
    EXPECT_EQ(UINT64_MAX, stringEx("-1").ToUInteger());
}

TEST(ToInteger, WideMembers) {
    // From offset 2 come a no-break space, FF and two digits, so the number ends at 6. The length
    // is 7, which makes offset 7 the first one that leaves the end untouched.
    const wstringEx w(L"k=\u00A0\f42;");
    uint64_t end = kNoEnd;
    EXPECT_EQ(42, w.ToInteger(2, npos, 10, &end));
    EXPECT_EQ(6u, end);
    EXPECT_EQ(42u, w.ToUInteger(2, npos, -1, &end));
    EXPECT_EQ(0, stringEx("k=\f42").ToInteger(2, npos, 10, &end)); // 8-bit: FF is no blank
    EXPECT_EQ(2u, end);
    end = kNoEnd;
    EXPECT_EQ(0, w.ToInteger(7, npos, 10, &end));
    EXPECT_EQ(kNoEnd, end);
}

TEST(ToDouble, MemberOffsetsAndCounts) {
    const stringEx s("v=3.25;");
    uint64_t end = kNoEnd;
    EXPECT_EQ(3.25, s.ToDouble(2, npos, &end));
    EXPECT_EQ(6u, end);
    // The count of 3 cuts the text to "3.2", and the end is 2 + 3 = 5.
    EXPECT_EQ(3.2, s.ToDouble(2, 3, &end));
    EXPECT_EQ(5u, end);
    EXPECT_EQ(0.0, s.ToDouble(0, npos, &end)); // no number: the end is the offset
    EXPECT_EQ(0u, end);
    end = kNoEnd;
    EXPECT_EQ(0.0, s.ToDouble(7, npos, &end)); // offset at the length: end untouched
    EXPECT_EQ(kNoEnd, end);
    // An empty count at a valid offset differs from an offset at the length: the end is written
    // here, and it equals the offset.
    EXPECT_EQ(0.0, s.ToDouble(2, 0, &end)); // count 0: end = offset
    EXPECT_EQ(2u, end);
    const wstringEx w(L"\u3000-.5e1x");
    EXPECT_EQ(-5.0, w.ToDouble(0, npos, &end));
    EXPECT_EQ(6u, end);
}

} // namespace
