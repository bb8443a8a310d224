// Byte buffer appends, text views of byte buffers, byte views of text, widening and narrowing.
#include <gtest/gtest.h>

#include "string/stringEx.h"
#include "support/strings.h"

using namespace Zorv;
using ZorvTest::ToBytes;
using ZorvTest::ToStd;

// Wide sources go in as their raw wchar_t bytes without a terminator, so the expected lengths
// assume a four-byte wchar_t: 2 + 3 * 4 = 14, then 18 after one more character.
TEST(ByteAppend, SourcesOfEveryKind) {
    byteEx b;
    b.Append("ab");
    EXPECT_EQ("ab", ToStd(b));
    b.Append(L"xyz");
    EXPECT_EQ(2u + 12u, b.Length());
    EXPECT_EQ(0, std::memcmp(b.CStr() + 2, L"xyz", 12));
    b.Append(wstringEx(L"q"));
    EXPECT_EQ(18u, b.Length());
    byteEx c = ToBytes("123");
    // The last call in the chain sees c after the first two appends, so it doubles "123456" rather
    // than the initial "123".
    c.Append(ToBytes("45")).Append("6").Append(c);
    EXPECT_EQ("123456123456", ToStd(c));

    byteEx e;
    e.Append("");
    e.Append(static_cast<const char*>(nullptr));
    e.Append(static_cast<const wchar_t*>(nullptr));
    EXPECT_EQ(nullptr, e.Data()); // nothing allocated
}

// Appending from memory the buffer itself holds: the source must be read correctly even though the
// destination grows during the same call.
TEST(ByteAppend, SourceInsideTheBuffer) {
    // A terminated text that starts inside the buffer and runs past its content is clipped at the
    // content's end (here the block holds more bytes than this holder's length).
    byteEx whole8 = byteEx(reinterpret_cast<const uint8*>("abcdefgh"), 9); // NUL included
    byteEx b;
    b.AssignSub(whole8, 0, 6);
    // The pointer starts at 'e'. Read as a plain terminated text it would give "efgh", but b holds
    // only six bytes, so just "ef" is appended.
    b.Append(reinterpret_cast<const char*>(b.CStr()) + 4);
    EXPECT_EQ("abcdefef", ToStd(b));
    // The length of 9 keeps the NUL in the comparison, which shows that the append through b left
    // the longer buffer untouched, terminator included.
    EXPECT_EQ(std::string("abcdefgh", 9), ToStd(whole8));
    byteEx self = ToBytes("xy");
    self.Append(self);
    EXPECT_EQ("xyxy", ToStd(self));
    // A holder sharing a longer block: its own bytes are appended whole.
    byteEx whole = ToBytes("hello");
    byteEx prefix;
    prefix.AssignSub(whole, 0, 2);
    prefix.Append(whole);
    EXPECT_EQ("hehello", ToStd(prefix));
    EXPECT_EQ("hello", ToStd(whole));
}

TEST(ByteViews, ShareCopy) {
    byteEx b = ToBytes("0123456789");
    {
        stringEx s = stringEx::ShareCopy(b);
        EXPECT_EQ(b.Data(), reinterpret_cast<const uint8*>(s.Data()));
        EXPECT_EQ(10u, s.Length());
        // The byte and char views count capacity in units of the same size, so the number carries
        // over unchanged.
        EXPECT_EQ(b.Capacity(), s.Capacity());
        EXPECT_EQ(2, b.UseCount());
        s.PushBack('!'); // writes copy first
        EXPECT_EQ("0123456789!", ToStd(s));
        EXPECT_EQ("0123456789", ToStd(b));
    }
    EXPECT_EQ(1, b.UseCount());

    wstringEx w = wstringEx::ShareCopy(b);
    // Ten bytes hold two whole four-byte characters; the two bytes left over are not part of the
    // view.
    EXPECT_EQ(2u, w.Length());
    EXPECT_EQ(2u, w.Capacity());
    EXPECT_EQ(reinterpret_cast<const wchar_t*>(b.Data()), w.Data());
    byteEx three = ToBytes("abc");
    wstringEx w3 = wstringEx::ShareCopy(three);
    EXPECT_EQ(0u, w3.Length());
    // Three bytes are too few for one wide character, yet the empty view still counts as a holder
    // of the block. The PushBack below must therefore leave the bytes of three alone.
    EXPECT_EQ(2, three.UseCount());
    w3.PushBack(L'x');
    EXPECT_EQ(L"x", ToStd(w3));
    EXPECT_EQ("abc", ToStd(three));

    stringEx none = stringEx::ShareCopy(EmptyBytes);
    EXPECT_EQ(nullptr, none.Data());
    EXPECT_EQ(0u, none.Capacity());

    // Borrowed bytes give borrowed views; unaligned ones are copied for the wide view.
    static const char raw[] = "xABCDEFGH";
    // Starting one byte in means that the address is not aligned for wchar_t whenever raw itself
    // is.
    byteEx view = byteEx::WrapMemory(reinterpret_cast<const uint8*>(raw + 1), 8);
    stringEx sv = stringEx::ShareCopy(view);
    EXPECT_TRUE(sv.IsBorrowed());
    EXPECT_EQ("ABCDEFGH", ToStd(sv));
    wstringEx wv = wstringEx::ShareCopy(view);
    EXPECT_EQ(2u, wv.Length());
    EXPECT_EQ(0, std::memcmp(wv.CStr(), raw + 1, 8));
}

TEST(ByteViews, AsByteEx) {
    stringEx s("abc");
    byteEx b = s.AsByteEx();
    EXPECT_EQ(3u, b.Length());
    // The byte view shares the text's block until one side writes; the PushBack on b then leaves s
    // as it was.
    EXPECT_EQ(2, s.UseCount());
    b.PushBack('d');
    EXPECT_EQ("abcd", ToStd(b));
    EXPECT_EQ("abc", ToStd(s));

    wstringEx w(L"AB");
    byteEx wb = w.AsByteEx();
    EXPECT_EQ(8u, wb.Length());
    // Capacity is converted to bytes and includes room for the terminator: (2 + 1) * 4 = 12.
    EXPECT_EQ(12u, wb.Capacity());
    // The expected bytes are those of a little-endian, four-byte wchar_t.
    const uint8 expect[] = {'A', 0, 0, 0, 'B', 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(expect, wb.CStr(), 8));

    stringEx lit = stringEx::WrapLiteral("lit");
    byteEx lb = lit.AsByteEx();
    EXPECT_TRUE(lb.IsBorrowed());
    EXPECT_EQ(3u, lb.Length());
}

TEST(WidenNarrow, RoundTripAndHighBytes) {
    // Bytes 0x80..0xFF widen to U+0080..U+00FF and narrow back to themselves.
    wstringEx w;
    w.AppendWiden(stringEx("\x41\xE9\xFF"));
    ASSERT_EQ(3u, w.Length());
    // The casts to uint32 expose sign extension: a signed char 0xE9 widened carelessly would show
    // up as 0xFFFFFFE9.
    EXPECT_EQ(0x41u, static_cast<uint32>(w.CStr()[0]));
    EXPECT_EQ(0xE9u, static_cast<uint32>(w.CStr()[1]));
    EXPECT_EQ(0xFFu, static_cast<uint32>(w.CStr()[2]));
    EXPECT_EQ("\x41\xE9\xFF", ToStd(wstringEx::Narrow(w)));

    std::string all;
    for (int c = 1; c < 256; ++c)
        all += char(c);
    wstringEx wide;
    wide.AppendWiden(all);
    EXPECT_EQ(all, ToStd(wide.Narrow()));

    // Narrowing keeps the low byte of a character above U+00FF: 0x20AC becomes 0xAC.
    EXPECT_EQ("\xAC", ToStd(wstringEx::Narrow(wstringEx(L"\x20AC"))));
}

TEST(WidenNarrow, Forms) {
    stringEx s("x=");
    s.AppendNarrow(wstringEx(L"ab"));
    s.AppendNarrow(L"cd");
    s.AppendNarrow(std::wstring(L"e"));
    // A null pointer appends nothing, the same as an empty text.
    s.AppendNarrow(static_cast<const wchar_t*>(nullptr));
    EXPECT_EQ("x=abcde", ToStd(s));
    s.AssignNarrow(wstringEx(L"new"));
    EXPECT_EQ("new", ToStd(s));

    wstringEx w(L"w:");
    w.AppendWiden("ab");
    w.AppendWiden(std::string("c"));
    w.AppendWiden(static_cast<const char*>(nullptr));
    // Offset 1 and length 1 of "xyz" select "y". The temporary text lives until the end of the
    // full expression, so the reference into it stays valid during the append.
    w.AppendWiden(stringEx::SubRef(stringEx("xyz"), 1, 1));
    EXPECT_EQ(L"w:abcy", ToStd(w));
    w.AssignWiden(stringEx("Q"));
    EXPECT_EQ(L"Q", ToStd(w));

    stringEx out("old");
    // The form with an output argument replaces what was there, so an empty source clears "old".
    wstringEx::Narrow(wstringEx(), out);
    EXPECT_EQ(0u, out.Length());
    EXPECT_EQ(nullptr, wstringEx::Narrow(EmptyWString).Data());
    stringEx narrowed = wstringEx::Narrow(wstringEx(L"abc"));
    // Three characters plus the terminator, with no spare room.
    EXPECT_EQ(4u, narrowed.Capacity());

    EXPECT_EQ(&w, &wstringEx::Self(w));
}

TEST(WidenNarrow, CapacitiesAsIfAppendedOneByOne) {
    // The element-wise appends leave the capacity that single PushBacks would.
    for (uint64_t start : {0u, 5u, 29u, 30u, 31u, 62u, 100u}) {
        for (uint64_t n : {1u, 2u, 30u, 31u, 64u, 200u, 1000u}) {
            std::string base(start, 'b'), add(n, 'a');
            stringEx viaPush(base.c_str());
            for (char c : add)
                viaPush.PushBack(c);
            stringEx viaNarrow(base.c_str());
            viaNarrow.AppendNarrow(std::wstring(add.begin(), add.end()));
            EXPECT_EQ(viaPush.Capacity(), viaNarrow.Capacity()) << start << "+" << n;
            EXPECT_EQ(ToStd(viaPush), ToStd(viaNarrow));
            // Shared and borrowed starts copy first.
            stringEx shared(base.c_str());
            // This second holder keeps the block shared. By the time shared is appended to,
            // sharedPush has already moved to its own copy, and without other the append would no
            // longer start from a shared block.
            stringEx other = shared;
            stringEx sharedPush = shared;
            for (char c : add)
                sharedPush.PushBack(c);
            shared.AppendNarrow(std::wstring(add.begin(), add.end()));
            EXPECT_EQ(sharedPush.Capacity(), shared.Capacity()) << "shared " << start << "+" << n;
            wstringEx wPush;
            for (char c : add)
                wPush.PushBack(wchar_t(c));
            wstringEx wWiden;
            wWiden.AppendWiden(add);
            EXPECT_EQ(wPush.Capacity(), wWiden.Capacity()) << "wide " << n;
        }
    }
}

TEST(WidenNarrow, ByteOrderMarks) {
    const stringEx bom = Utf8Bom();
    EXPECT_TRUE(bom.IsBorrowed());
    EXPECT_EQ("\xEF\xBB\xBF", ToStd(bom));
    const wstringEx wbom = WideBom();
    EXPECT_TRUE(wbom.IsBorrowed());
    ASSERT_EQ(1u, wbom.Length());
    // The mark is one wide character with the value U+FEFF, not the three UTF-8 bytes widened one
    // by one.
    EXPECT_EQ(0xFEFFu, static_cast<uint32>(wbom.CStr()[0]));
}
