// WideVsnprintf: conversions, cut results, refused formats, and never a unit written past n.
#include <cfloat>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "string/format.h"

namespace {

// No format in these tests outputs a '#', so a unit past n that no longer holds it must have been
// written.
constexpr wchar_t kUntouched = L'#';

// With a negative rc other than -1 the text stays empty, so tests of refused formats compare rc
// alone.
struct Result {
    int rc;
    std::wstring text; // the units before the terminator (or all n units when rc is -1)
};

class WideFormat : public ::testing::Test {
protected:
    // Formats into a sentinel-filled buffer and checks that nothing past n was written.
    Result Run(std::size_t n, const wchar_t* format, ...) {
        // The buffer is refilled on each call, so one test can call Run many times without seeing
        // units left by the call before.
        for (wchar_t& unit : buffer_)
            unit = kUntouched;
        va_list args;
        va_start(args, format);
        const int rc = Zorv::WideVsnprintf(buffer_, n, format, args);
        va_end(args);
        // Checking starts at n itself, so Run(0, ...) covers the whole buffer and Run(kSize, ...)
        // has nothing left to check. n must not exceed kSize.
        for (std::size_t i = n; i < kSize; ++i)
            if (buffer_[i] != kUntouched) ADD_FAILURE() << "unit " << i << " written past n = " << n;
        Result result{rc, {}};
        if (rc >= 0) {
            EXPECT_EQ(buffer_[rc], L'\0');
            result.text.assign(buffer_, static_cast<std::size_t>(rc));
        } else if (rc == -1) {
            // A cut result has no terminator, so its length has to come from n.
            result.text.assign(buffer_, n);
        }
        return result;
    }

    // Going through signed char gives the same units whether plain char is signed or not. The
    // snprintf output passed in here is ASCII, so it keeps its values.
    static std::wstring Widen(const char* text) {
        std::wstring wide;
        for (; *text; ++text)
            wide += static_cast<wchar_t>(static_cast<signed char>(*text));
        return wide;
    }

    static constexpr std::size_t kSize = 1024;
    wchar_t buffer_[kSize];
};

TEST_F(WideFormat, PlainTextNeedsRoomForTheTerminator) {
    // Even an empty result needs one unit for the terminator, so n = 0 reports a cut.
    EXPECT_EQ(Run(0, L"").rc, -1);
    EXPECT_EQ(Run(0, L"abc").rc, -1);
    EXPECT_EQ(buffer_[0], kUntouched);

    Result cut = Run(3, L"abc");
    EXPECT_EQ(cut.rc, -1);
    EXPECT_EQ(cut.text, L"abc"); // the units that fitted, no terminator

    Result fits = Run(4, L"abc");
    EXPECT_EQ(fits.rc, 3);
    EXPECT_EQ(fits.text, L"abc");

    Result empty = Run(1, L"");
    EXPECT_EQ(empty.rc, 0);
    // A null format counts as an empty one.
    EXPECT_EQ(Run(1, nullptr).rc, 0);

    // U+1F600 takes one unit because wchar_t has 32 bits here; as a surrogate pair it would make
    // rc 4.
    Result wide = Run(16, L"\u00e9\u4e2d\U0001F600");
    EXPECT_EQ(wide.rc, 3);
    EXPECT_EQ(wide.text, L"\u00e9\u4e2d\U0001F600");
}

TEST_F(WideFormat, IntegerConversionsKeepFlagsWidthPrecision) {
    EXPECT_EQ(Run(64, L"%5d", 42).text, L"   42");
    EXPECT_EQ(Run(64, L"%-5d|", 42).text, L"42   |");
    // 4000000000 is above INT_MAX, so reading it as signed would print a negative number.
    EXPECT_EQ(Run(64, L"%x %X %o %u", 255, 255, 8u, 4000000000u).text, L"ff FF 10 4000000000");
    EXPECT_EQ(Run(64, L"%+d % d %#x %#o", 5, 5, 255, 8).text, L"+5  5 0xff 010");
    EXPECT_EQ(Run(64, L"%*d", 4, 7).text, L"   7");
    // A negative width from the argument list means the '-' flag with width 4.
    EXPECT_EQ(Run(64, L"%*d|", -4, 7).text, L"7   |");
    EXPECT_EQ(Run(64, L"%.*d", 3, 7).text, L"007");
    EXPECT_EQ(Run(64, L"%.*d", -3, 7).text, L"7"); // a negative precision counts as none
    // A precision switches off the 0 flag for integers: 5 becomes 005, then five spaces fill the
    // width of 8.
    EXPECT_EQ(Run(64, L"%08.3d", 5).text, L"     005");
    EXPECT_EQ(Run(64, L"%d %i", INT_MIN, -1).text, L"-2147483648 -1");
}

TEST_F(WideFormat, ArgumentsAreReadAsTheirLengthModifierSays) {
    // The lowest 64-bit value is built by subtraction because its magnitude does not fit a signed
    // 64-bit literal.
    EXPECT_EQ(Run(64, L"%ld", INT64_C(-9223372036854775807) - 1).text, L"-9223372036854775808");
    EXPECT_EQ(Run(64, L"%lu", UINT64_C(18446744073709551615)).text, L"18446744073709551615");
    EXPECT_EQ(Run(64, L"%lld %llx", -5LL, 0xABCDEF0123ULL).text, L"-5 abcdef0123");
    // The value is narrowed after it is read as an int: 70000 - 65536 = 4464, and for hh below 300
    // - 256 = 44.
    EXPECT_EQ(Run(64, L"%hd %hu", 70000, 70000).text, L"4464 4464");
    EXPECT_EQ(Run(64, L"%hhd %hhu", 300, 300).text, L"44 44");
    EXPECT_EQ(
        Run(64, L"%zu %jd %td", static_cast<size_t>(12), static_cast<intmax_t>(-3), static_cast<ptrdiff_t>(9))
            .text,
        L"12 -3 9");
    // Mixed widths in one list stay aligned.
    EXPECT_EQ(Run(64, L"%d|%ld|%d|%f|%d", 1, 2L, 3, 0.5, 4).text, L"1|2|3|0.500000|4");
}

TEST_F(WideFormat, FloatingConversions) {
    EXPECT_EQ(Run(64, L"%05.2f", 3.14159).text, L"03.14");
    EXPECT_EQ(Run(64, L"%lf", 2.5).text, L"2.500000");
    char expected[128];
    // The platform's snprintf supplies the expected text, so the test does not fix the platform's
    // own spelling of %a or the exponent.
    std::snprintf(expected, sizeof expected, "%e|%G|%a|%Lf", 12345.678, 0.0001, 1.0, 1.5L);
    EXPECT_EQ(Run(128, L"%e|%G|%a|%Lf", 12345.678, 0.0001, 1.0, 1.5L).text, Widen(expected));
}

TEST_F(WideFormat, CharStringPointerAndPercent) {
    // %c takes the whole unit; cut to a byte, 0x4e2d would come out as 0x2d, a '-'.
    EXPECT_EQ(Run(64, L"%c%c", 65, 0x4e2d).text, L"A\u4e2d");
    EXPECT_EQ(Run(64, L"[%s]", L"t\u00e9xt").text, L"[t\u00e9xt]");
    EXPECT_EQ(Run(64, L"[%s]", static_cast<const wchar_t*>(nullptr)).text, L"[(null)]");
    EXPECT_EQ(Run(64, L"[%10s][%-3c]", L"ab", 66).text, L"[ab][B]"); // width has no effect on %s and %c
    // Pointers print as upper-case hex without 0x, padded with zeros to eight digits; the next
    // case shows that longer values keep their upper digits.
    EXPECT_EQ(Run(64, L"%p", reinterpret_cast<void*>(255)).text, L"000000FF");
    EXPECT_EQ(Run(64, L"%p", reinterpret_cast<void*>(UINT64_C(0x123456789A))).text, L"123456789A");
    EXPECT_EQ(Run(64, L"%%%d%%", 5).text, L"%5%"); // %% reads no argument
}

TEST_F(WideFormat, UnknownAndUnfinishedConversionsAreCopied) {
    // The unknown conversion takes no argument, so the 5 is still there for the %d after it.
    EXPECT_EQ(Run(64, L"%k|%d", 5).text, L"%k|5");
    EXPECT_EQ(Run(64, L"abc%").text, L"abc%");
    EXPECT_EQ(Run(64, L"abc%-5").text, L"abc%-5");
    // A unit whose low byte is 'd' is not the d conversion.
    EXPECT_EQ(Run(64, L"%\u0164|%d", 5).text, L"%\u0164|5");
}

TEST_F(WideFormat, CutInsideAConversion) {
    // The cut falls inside the digits of one conversion, and no unit is held back for a
    // terminator: n = 3 keeps three digits.
    Result cut = Run(3, L"%d", 123456);
    EXPECT_EQ(cut.rc, -1);
    EXPECT_EQ(cut.text, L"123");
    // Six digits and the terminator need exactly 7 units, so n = 6 is one short.
    EXPECT_EQ(Run(7, L"%d", 123456).rc, 6);
    EXPECT_EQ(Run(6, L"%d", 123456).rc, -1);
    Result text = Run(4, L"x%s", L"abcdef");
    EXPECT_EQ(text.rc, -1);
    EXPECT_EQ(text.text, L"xabc");
}

TEST_F(WideFormat, ConversionsLongerThanTheLocalBuffer) {
    // 299 spaces, the digit and the '|' make 301 units.
    Result wide = Run(400, L"%300d|", 1);
    EXPECT_EQ(wide.rc, 301);
    EXPECT_EQ(wide.text, std::wstring(299, L' ') + L"1|");

    Result cut = Run(10, L"%300d", 1);
    EXPECT_EQ(cut.rc, -1);
    EXPECT_EQ(cut.text, std::wstring(10, L' '));

    // DBL_MAX has 309 digits before the point, so %f gives 316 characters, which fit both this
    // array and kSize.
    char expected[512];
    std::snprintf(expected, sizeof expected, "%f", DBL_MAX);
    Result big = Run(kSize, L"%f", DBL_MAX);
    EXPECT_EQ(big.text, Widen(expected));
    EXPECT_GT(big.text.size(), 300u);
}

TEST_F(WideFormat, RefusedFormats) {
    int target = 0;
    // A %n that was carried out would store 2, the count of units before it, so target staying 0
    // shows that nothing was stored.
    EXPECT_EQ(Run(64, L"ab%n", &target).rc, Zorv::kWideFormatError);
    EXPECT_EQ(target, 0);
    // The specification is 82 units long, and it is refused rather than shortened, even though its
    // repeated 0 flags would print just one digit.
    const std::wstring longSpec = L"%" + std::wstring(80, L'0') + L"d";
    EXPECT_EQ(Run(64, longSpec.c_str(), 1).rc, Zorv::kWideFormatError);
}

TEST(FormatText, EightBitForwardsToThePlatform) {
    char text[8];
    EXPECT_EQ(Zorv::FormatText(text, sizeof text, "%d-%s", 7, "x"), 3);
    EXPECT_STREQ(text, "7-x");
    // Unlike WideVsnprintf, which returns -1 and leaves a cut text unterminated, the 8-bit form
    // ends the cut text with a terminator inside the 4 bytes.
    EXPECT_EQ(Zorv::FormatText(text, 4, "%s", "abcdef"), 6); // the full length, text cut
    EXPECT_STREQ(text, "abc");

    wchar_t wide[8];
    // The size counts units, not bytes, so it is 8 here and not sizeof wide.
    EXPECT_EQ(Zorv::FormatText(wide, 8, L"%d-%s", 7, L"x"), 3);
    EXPECT_EQ(std::wstring(wide), L"7-x");
}

} // namespace
