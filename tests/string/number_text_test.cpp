// Number text: the append/assign members of both widths and IntToStr/UIntToStr, checked by tables
// of cases and, for every radix 2..36, by reading the text back with strtoull.
#include <climits>
#include <cstdlib>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "string/int_text.h"
#include "string/stringEx.h"
#include "support/strings.h"

using namespace Zorv;
using ZorvTest::ToStd;

namespace {

// Turns each char into one wchar_t with no decoding, which is enough for the ASCII digits, letters
// and signs in these tables.
std::wstring Widened(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

struct UCase {
    uint64_t value;
    int radix;
    const char* text;
};
// A radix outside 2 to 36 is not an error: the text is "0" whatever the value, including for 0, 1
// and negative radices.
const UCase kUnsigned[] = {
    {255, 16, "FF"},
    {255, 2, "11111111"},
    {35, 36, "Z"},
    {36, 36, "10"},
    {0, 10, "0"},
    {0, 2, "0"},
    {12345, 1, "0"},
    {12345, 37, "0"},
    {12345, 0, "0"},
    {12345, -10, "0"},
    {UINT64_MAX, 10, "18446744073709551615"},
    {UINT64_MAX, 16, "FFFFFFFFFFFFFFFF"},
    {UINT64_MAX, 36, "3W5E11264SGSF"},
    {UINT64_MAX, 2, "1111111111111111111111111111111111111111111111111111111111111111"},
    {7, 8, "7"},
    {8, 8, "10"},
};

struct SCase {
    int64_t value;
    int radix;
    const char* text;
};
// Outside radix 10 the magnitude is written, not the two's complement bits, so -1 in radix 36 is
// "1". INT64_MIN has the magnitude 2^63, which no int64_t can hold, yet it must still come out in
// full in each radix.
const SCase kSigned[] = {
    {-42, 10, "-42"},
    {-255, 10, "-255"},
    {-255, 16, "FF"}, // only radix 10 has a sign
    {-255, 2, "11111111"},
    {INT64_MIN, 10, "-9223372036854775808"},
    {INT64_MIN, 16, "8000000000000000"},
    {INT64_MIN, 2, "1000000000000000000000000000000000000000000000000000000000000000"},
    {INT64_MAX, 10, "9223372036854775807"},
    {INT64_MAX, 36, "1Y2P0IJ32E8E7"},
    {-1, 10, "-1"},
    {-1, 36, "1"},
    {0, 10, "0"},
    {-5, 1, "0"},
    {-5, 37, "0"},
    {-35, 36, "Z"},
};

TEST(NumberText, UnsignedTable) {
    for (const auto& c : kUnsigned) {
        SCOPED_TRACE(testing::Message() << c.value << " radix " << c.radix);
        // The "x=" in front shows that appending keeps the text already there; the output form
        // further down must instead drop "old text".
        stringEx s("x=");
        s.AppendUInt(c.value, c.radix);
        EXPECT_EQ(std::string("x=") + c.text, ToStd(s));
        EXPECT_EQ(c.text, ToStd(UIntToStr(c.value, c.radix)));
        wstringEx w(L"x=");
        w.AppendNumber(c.value, c.radix);
        EXPECT_EQ(L"x=" + Widened(c.text), ToStd(w));
        wstringEx wo(L"old text");
        // The overload with an output is checked twice, through what it returns and through the
        // string it was given.
        EXPECT_EQ(Widened(c.text), ToStd(UIntToStr(c.value, wo, c.radix)));
        EXPECT_EQ(Widened(c.text), ToStd(wo));
    }
}

TEST(NumberText, SignedTable) {
    for (const auto& c : kSigned) {
        SCOPED_TRACE(testing::Message() << c.value << " radix " << c.radix);
        stringEx s("x=");
        s.AppendInt(c.value, c.radix);
        EXPECT_EQ(std::string("x=") + c.text, ToStd(s));
        EXPECT_EQ(c.text, ToStd(IntToStr(c.value, c.radix)));
        stringEx so("abc");
        EXPECT_EQ(c.text, ToStd(IntToStr(c.value, so, c.radix)));
        EXPECT_EQ(c.text, ToStd(so));
        wstringEx w;
        w.AppendNumber(c.value, c.radix);
        EXPECT_EQ(Widened(c.text), ToStd(w));
    }
}

// Every radix: the text reads back as the value (strtoull accepts bases 2..36), uses only
// upper-case digits below the radix, and has no leading zero.
TEST(NumberText, EveryRadixReadsBack) {
    std::mt19937_64 rng(99);
    for (int radix = 2; radix <= 36; ++radix) {
        for (int i = 0; i < 300; ++i) {
            // The first three values are 0, 1 and 2. The others are shifted right by 0 to 63 bits,
            // so short numbers turn up as often as long ones; unshifted values would nearly all
            // have full length.
            const uint64_t v = i < 3 ? uint64_t(i) : rng() >> (rng() % 64);
            const std::string text = ToStd(UIntToStr(v, radix));
            SCOPED_TRACE(testing::Message() << v << " radix " << radix << " " << text);
            errno = 0;
            EXPECT_EQ(v, std::strtoull(text.c_str(), nullptr, radix));
            EXPECT_EQ(0, errno);
            EXPECT_TRUE(text == "0" || text[0] != '0');
            for (char ch : text) {
                // Maps a character back to its digit value: '7' is 7 and 'F' is 70 - 65 + 10 = 15.
                // The range check that follows rules out other characters.
                const int d = ch <= '9' ? ch - '0' : ch - 'A' + 10;
                EXPECT_TRUE((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z'));
                EXPECT_LT(d, radix);
            }
            // A negative value is its magnitude, with '-' in radix 10 only.
            const auto sv = static_cast<int64_t>(v | 0x8000000000000000ULL);
            const std::string neg = ToStd(IntToStr(sv, radix));
            // Negated as unsigned, because negating INT64_MIN as a signed value overflows. For
            // INT64_MIN this gives 2^63.
            const uint64_t mag = 0 - static_cast<uint64_t>(sv);
            if (radix == 10) {
                EXPECT_EQ(std::to_string(sv), neg);
            } else {
                EXPECT_EQ(ToStd(UIntToStr(mag, radix)), neg);
            }
        }
    }
}

TEST(NumberText, AssignReplacesTheText) {
    stringEx s("abc");
    s.AssignUInt(7);
    EXPECT_EQ("7", ToStd(s));
    s.AssignInt(-12, 10);
    EXPECT_EQ("-12", ToStd(s));
    stringEx out("abc");
    UIntToStr(12, out);
    EXPECT_EQ("12", ToStd(out));
    wstringEx w(L"abc");
    w.AssignNumber(uint64_t(255), 16);
    EXPECT_EQ(L"FF", ToStd(w));
    w.AssignNumber(-3); // an int goes to the signed form
    EXPECT_EQ(L"-3", ToStd(w));
    // Appends the digit to the "-3" left by the call before, so these steps depend on their order.
    w.AppendNumber(4u);
    EXPECT_EQ(L"-34", ToStd(w));
}

// Writing into a string whose block is shared or borrowed leaves the other holder's text alone.
TEST(NumberText, CopyOnWrite) {
    stringEx a("n=");
    // The copy may share its block with a, so appending to b has to detach it first or a would
    // change too.
    stringEx b(a);
    b.AppendUInt(5);
    EXPECT_EQ("n=", ToStd(a));
    EXPECT_EQ("n=5", ToStd(b));

    static const char lit[] = "lit:";
    // The string points at the array itself. Appending must move the text to a block of its own,
    // after which it is no longer borrowed.
    stringEx borrowed = stringEx::WrapLiteral(lit);
    borrowed.AppendInt(-9);
    EXPECT_EQ("lit:-9", ToStd(borrowed));
    EXPECT_STREQ("lit:", lit);
    EXPECT_FALSE(borrowed.IsBorrowed());

    stringEx c("keep");
    stringEx d(c);
    // Assigning replaces the whole text, but it too must not write into a block that another
    // string still holds.
    d.AssignInt(1);
    EXPECT_EQ("keep", ToStd(c));
    EXPECT_EQ("1", ToStd(d));
}

TEST(NumberText, StaysTerminated) {
    stringEx s;
    // UINT64_MAX in radix 2 has 64 digits, the longest text a 64-bit value can give, so it tests
    // the room for the terminator.
    s.AppendUInt(UINT64_MAX, 2);
    EXPECT_EQ(64u, s.Length());
    EXPECT_EQ('\0', s.CStr()[64]);
    wstringEx w;
    w.AppendNumber(INT64_MIN);
    // A minus sign and 19 digits, the longest signed decimal text.
    EXPECT_EQ(20u, w.Length());
    EXPECT_EQ(L'\0', w.CStr()[20]);
}

TEST(RawBytes, RoundTripAndShortBuffers) {
    const int64_t v = 0x0102030405060708LL;
    const byteEx b = ToRawBytes(v);
    ASSERT_EQ(8u, b.Length());
    EXPECT_EQ(0x08, b.Data()[0]); // the machine's own order (little-endian here)
    EXPECT_EQ(v, FromRawBytes(b));
    EXPECT_EQ(0, FromRawBytes(byteEx()));
    // Fewer than eight bytes fill the low end and the rest counts as zero: 0x34, 0x12 reads as
    // 0x1234, and an empty buffer as 0.
    const uint8 two[] = {0x34, 0x12};
    EXPECT_EQ(0x1234, FromRawBytes(byteEx(two, 2)));
    int64_t d = 0;
    // Comparing addresses shows that the destination itself is returned, not a copy. The pointer
    // form below takes its arguments the other way round, source first.
    EXPECT_EQ(&d, &CopyRaw(d, v));
    EXPECT_EQ(v, d);
    int64_t e = 0;
    CopyRaw(v, &e);
    EXPECT_EQ(v, e);
}

} // namespace
