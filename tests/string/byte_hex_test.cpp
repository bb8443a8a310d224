// Byte buffers as hex text (8-bit and wide) and back, and as a C array declaration. Expected hex
// texts with one-character separators are those of Python's bytes.hex(sep) (upper-cased where the
// case asks for upper-case digits).
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "string/stringEx.h"
#include "support/strings.h"

using namespace Zorv;
using ZorvTest::ToBytes;
using ZorvTest::ToStd;

namespace {

// Takes ints so that values such as 0xFF can be listed without a cast each; only the low eight
// bits are kept.
byteEx Bytes(std::initializer_list<int> v) {
    byteEx b;
    for (int x : v)
        b.PushBack(static_cast<uint8>(x));
    return b;
}

// The step through unsigned char keeps a char above 0x7F from being sign-extended, so 0xFF becomes
// 0x00FF as a wide character.
wstringEx Wide(const std::string& s) {
    wstringEx w;
    for (char c : s)
        w.PushBack(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return w;
}

// Converts each char directly, which suits the plain ASCII hex texts it is given.
std::wstring WideStd(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

struct HexCase {
    byteEx bytes;
    const char* sep;
    bool upper;
    const char* hex;
};

TEST(ByteHex, ToHexBothWidths) {
    // The separator goes between bytes only: seven bytes with a one-character separator give 14
    // digits and 6 separators, 20 characters. No bytes give an empty text whatever the separator.
    const HexCase cases[] = {
        {Bytes({0x0A, 0xFF}), ":", true, "0A:FF"},
        {Bytes({0x0A, 0xFF}), "", false, "0aff"},
        {Bytes({}), ":", true, ""},
        {Bytes({}), "", false, ""},
        {Bytes({0x01, 0x02}), "--", true, "01--02"}, // a long separator is not left behind the last byte
        {Bytes({0x7F}), "--", true, "7F"},
        {Bytes({0, 37, 74, 111, 148, 185, 222}), "", false, "00254a6f94b9de"},
        {Bytes({0, 37, 74, 111, 148, 185, 222}), " ", false, "00 25 4a 6f 94 b9 de"},
        {Bytes({0, 37, 74, 111, 148, 185, 222}), ":", true, "00:25:4A:6F:94:B9:DE"},
    };
    for (const HexCase& c : cases) {
        SCOPED_TRACE(c.hex);
        EXPECT_EQ(ToStd(c.bytes.ToHex(stringEx(c.sep), c.upper)), c.hex);
        EXPECT_EQ(ToStd(c.bytes.ToHex(Wide(c.sep), c.upper)), WideStd(c.hex));
        // The output forms start with old text, which must be gone afterwards, also for the rows
        // without bytes.
        stringEx out("old text");
        c.bytes.ToHex(out, stringEx(c.sep), c.upper);
        EXPECT_EQ(ToStd(out), c.hex);
        EXPECT_TRUE(out.IsTerminated());
        wstringEx wout(L"old");
        c.bytes.ToHex(wout, Wide(c.sep), c.upper);
        EXPECT_EQ(ToStd(wout), WideStd(c.hex));
    }
}

TEST(ByteHex, ToHexOutputSharingItsBlock) {
    // An output that shares its block with another string is detached first.
    stringEx other("keep me");
    stringEx out = other;
    // Writing into the shared block would change other as well, so out has to get a block of its
    // own first.
    Bytes({0xAB}).ToHex(out, stringEx(), true);
    EXPECT_EQ(ToStd(out), "AB");
    EXPECT_EQ(ToStd(other), "keep me");

    // The output viewing the same block as the bytes (a text over the buffer's block).
    byteEx bytes = ToBytes("hi");
    stringEx view = stringEx::ShareCopy(bytes);
    // Here the output's block holds the source bytes. Writing digits straight into it would
    // destroy 'i' before it is read, so the result has to go elsewhere and bytes must stay "hi".
    bytes.ToHex(view, stringEx("."), false);
    EXPECT_EQ(ToStd(view), "68.69");
    EXPECT_EQ(ToStd(bytes), "hi");

    // Bytes borrowed from the output's own block, and the output as its own separator: the result
    // is that of a separate output.
    stringEx text("AB");
    // inside only borrows text's memory, so it must not be used after the call, which may replace
    // that memory.
    const byteEx inside = byteEx::WrapMemory(reinterpret_cast<const uint8*>(text.CStr()), text.Length());
    inside.ToHex(text, text, true);
    EXPECT_EQ(ToStd(text), "41AB42");
}

// The expected bytes are a std::string because they can contain a zero byte, which would cut a C
// string short.
struct FromHexCase {
    const char* text;
    const char* sep;
    std::string bytes;
};

TEST(ByteHex, FromHexBothWidths) {
    // The text is read in fixed steps: two characters make a byte, then as many characters as the
    // separator has are skipped. A single digit left at the end forms its own byte, so "ABC" gives
    // AB and 0C, and "zz", which has no digits, gives 0.
    const FromHexCase cases[] = {
        {"0AFF", "", "\x0A\xFF"},
        {"0A FF", " ", "\x0A\xFF"},
        {"0A-FF", " ", "\x0A\xFF"}, // the separator's characters are never compared
        {"ABC", "", std::string("\xAB\x0C")},
        {"zz", "", std::string(1, '\0')},
        {"-1", "", "\xFF"}, // the number reader's sign
        {" F", "", "\x0F"}, // and its leading blank
        {"0a ff 7B", " ", "\x0A\xFF{"},
        {"", "", ""},
        {"", ":", ""},
    };
    for (const FromHexCase& c : cases) {
        SCOPED_TRACE(c.text);
        // The old bytes must be replaced, not appended to, also when the text is empty.
        byteEx b = Bytes({1, 2, 3});
        EXPECT_EQ(ToStd(b.FromHex(stringEx(c.text), stringEx(c.sep))), c.bytes);
        byteEx w = Bytes({1, 2, 3});
        EXPECT_EQ(ToStd(w.FromHex(Wide(c.text), Wide(c.sep))), c.bytes);
    }
}

TEST(ByteHex, FromHexOfTextInItsOwnBlock) {
    byteEx b = ToBytes("0AFF");
    const stringEx borrowed = stringEx::WrapMemory(reinterpret_cast<const char*>(b.CStr()), b.Length());
    // The hex digits lie in the memory being written to, so they must all be read before that
    // block is changed or released. The second half repeats this with a text that shares the
    // block.
    b.FromHex(borrowed, stringEx());
    EXPECT_EQ(ToStd(b), "\x0A\xFF");

    byteEx c = ToBytes("41 42");
    const stringEx shared = stringEx::ShareCopy(c);
    c.FromHex(shared, stringEx(" "));
    EXPECT_EQ(ToStd(c), "AB");
}

TEST(ByteHex, RoundTripRandom) {
    std::mt19937 rng(18);
    const char* seps[] = {"", ":", " ", "--", "\t|\t"};
    for (int iter = 0; iter < 300; ++iter) {
        byteEx b;
        const int n = static_cast<int>(rng() % 40);
        for (int i = 0; i < n; ++i)
            b.PushBack(static_cast<uint8>(rng()));
        // Five separators and two digit cases alternate with coprime periods, so ten consecutive
        // rounds cover each combination.
        const char* sep = seps[iter % 5];
        const bool upper = iter % 2;
        const stringEx hex = b.ToHex(stringEx(sep), upper);
        const uint64_t s = std::char_traits<char>::length(sep);
        // Two digits per byte plus a separator between neighbours: 3 bytes with "--" give 6 + 4 =
        // 10. The zero case is separate because n - 1 would be -1 and wrap in the unsigned
        // product.
        ASSERT_EQ(hex.Length(), n == 0 ? 0 : 2 * n + (n - 1) * s);
        byteEx back;
        EXPECT_EQ(ToStd(back.FromHex(hex, stringEx(sep))), ToStd(b));
        byteEx wback;
        EXPECT_EQ(ToStd(wback.FromHex(b.ToHex(Wide(sep), upper), Wide(sep))), ToStd(b));
    }
}

TEST(ByteHex, CArray) {
    byteEx b;
    for (int i = 0; i < 14; ++i)
        b.PushBack(static_cast<uint8>(i));
    // Rows hold twelve bytes, so fourteen split into twelve and two. A row followed by another
    // keeps its comma and blank before the line break, while the last byte has neither.
    EXPECT_EQ(ToStd(b.ToCArray(stringEx("tbl"), true)),
              "const unsigned char tbl[] = {\n"
              "\t0X00, 0X01, 0X02, 0X03, 0X04, 0X05, 0X06, 0X07, 0X08, 0X09, 0X0A, 0X0B, \n"
              "\t0X0C, 0X0D\n"
              "};\n");
    // Without a name there is no declaration at all, whereas an empty buffer with a name still
    // gets one, with no rows between the braces.
    EXPECT_EQ(ToStd(b.ToCArray(stringEx(), true)), "");
    EXPECT_EQ(ToStd(byteEx().ToCArray(stringEx("e"), false)), "unsigned char e[] = {\n};\n");

    // Exactly twelve bytes are the boundary: the full row must end without a comma and no empty
    // second row may follow. The thirteenth byte added below turns that row into one with a
    // trailing ", " and starts the next.
    byteEx twelve;
    for (int i = 0; i < 12; ++i)
        twelve.PushBack(0xF0);
    std::string line = "\t";
    for (int i = 0; i < 12; ++i)
        line += i < 11 ? "0XF0, " : "0XF0";
    EXPECT_EQ(ToStd(twelve.ToCArray(stringEx("t"), false)), "unsigned char t[] = {\n" + line + "\n};\n");

    twelve.PushBack(0x0F);
    line = "\t";
    for (int i = 0; i < 12; ++i)
        line += "0XF0, ";
    EXPECT_EQ(ToStd(twelve.ToCArray(stringEx("t"), false)),
              "unsigned char t[] = {\n" + line + "\n\t0X0F\n};\n");
}

} // namespace
