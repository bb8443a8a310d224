// The byte converter, the locale converter over mbrtowc/wcrtomb and the converter handle.
#include <clocale>
#include <string>
#include <typeinfo>

#include <gtest/gtest.h>

#include "TextConv/locale_conv.h"
#include "TextConv/text_conv.h"
#include "support/strings.h"
#include "tc_test_util.h"

using namespace Zorv;
using tc::U32;
using tc::Wide;
using ZorvTest::ToEx;
using ZorvTest::ToStd;

namespace {

// Makes a locale current for LC_CTYPE for the life of the object.
class CtypeLocale {
public:
    explicit CtypeLocale(const char* name) {
        old_ = std::setlocale(LC_CTYPE, nullptr);
        ok_ = std::setlocale(LC_CTYPE, name) != nullptr;
    }
    ~CtypeLocale() { std::setlocale(LC_CTYPE, old_.c_str()); }
    bool ok() const { return ok_; }

private:
    std::string old_;
    bool ok_;
};

template <class Conv> void ExpectEmptyInEmptyOut(Conv& c) {
    EXPECT_EQ(0u, c.MBtoWC(stringEx()).Length());
    EXPECT_EQ(0u, c.WCtoMB(wstringEx()).Length());
    wstringEx w(L"old");
    c.MBtoWC(w, stringEx());
    EXPECT_EQ(0u, w.Length());
    stringEx s("old");
    c.WCtoMB(s, wstringEx());
    EXPECT_EQ(0u, s.Length());
}

} // namespace

TEST(ByteConverter, WidensZeroExtendedAndNarrowsWithQuestionMark) {
    TTextConv c;
    ExpectEmptyInEmptyOut(c);
    EXPECT_EQ(U"A\u00e9\u00ff", U32(c.MBtoWC(ToEx("A\xe9\xff"))));
    wstringEx out(L"previous text");
    c.MBtoWC(out, ToEx(std::string("\x80\0z", 3)));
    EXPECT_EQ(std::u32string(U"\u0080\0z", 3), U32(out));

    // Units that a byte can hold give that byte; any other unit is '?', never its low byte.
    wstringEx w = Wide(U"A\u263a\u00ff\U0001F600");
    EXPECT_EQ("A?\xff?", ToStd(c.WCtoMB(w)));
    const wchar_t neg[] = {-23, 0x41};
    stringEx s("previous");
    c.WCtoMB(s, wstringEx(neg, 2));
    EXPECT_EQ("?A", ToStd(s));
}

TEST(ByteConverter, FactoriesGivePlainConverters) {
    TTextConv c;
    for (TTextConv* made : {c.Clone(), c.NewByCodePage(1252), c.NewByEncName(stringEx("UTF-8"))}) {
        EXPECT_EQ(typeid(TTextConv), typeid(*made));
        delete made;
    }
    CIsoSysDefConv iso;
    TTextConv* clone = iso.Clone();
    EXPECT_EQ(typeid(CIsoSysDefConv), typeid(*clone));
    delete clone;
    // The locale converter keeps the byte converter's factories.
    TTextConv* byCp = iso.NewByCodePage(65001);
    EXPECT_EQ(typeid(TTextConv), typeid(*byCp));
    delete byCp;
}

TEST(LocaleConverter, Utf8LocaleDecodesAndEncodes) {
    CtypeLocale loc("C.UTF-8");
    ASSERT_TRUE(loc.ok());
    CIsoSysDefConv c;
    ExpectEmptyInEmptyOut(c);

    struct Case {
        std::string bytes;
        std::u32string chars;
    };
    const Case cases[] = {
        {"plain ascii", U"plain ascii"},
        {"gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x98\x80", U"gr\u00fc\u00df \u20ac \U0001F600"},
        // An embedded NUL is a character like any other: decoding goes on behind it.
        {std::string("ab\0cd", 5), std::u32string(U"ab\0cd", 5)},
        // Invalid bytes in the middle become '?', one per byte, and decoding goes on.
        {"a\xff"
         "b\xc3(c",
         U"a?b?(c"},
        // A sequence cut off by the end of the text: one '?' per byte.
        {"x\xe2\x82", U"x??"},
        // The bytes of a cut-off sequence are not read twice: f0 9f 98 at the end must not combine
        // with its own tail into a character.
        {"\xf0\x9f\x98", U"???"},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(k.chars, U32(c.MBtoWC(ToEx(k.bytes)))) << tc::Hex(k.bytes);
        wstringEx out(L"stale");
        c.MBtoWC(out, ToEx(k.bytes));
        EXPECT_EQ(k.chars, U32(out));
    }

    // Encoding: NUL characters are encoded and encoding goes on; units without a UTF-8 form are '?'.
    EXPECT_EQ(std::string("a\0b", 3), ToStd(c.WCtoMB(Wide(std::u32string(U"a\0b", 3)))));
    EXPECT_EQ("\xe2\x98\xba\xf0\x9f\x98\x80", ToStd(c.WCtoMB(Wide(U"\u263a\U0001F600"))));
    const wchar_t bad[] = {0x41, 0xD800, 0x110000, -1, 0x42};
    stringEx s("stale");
    c.WCtoMB(s, wstringEx(bad, 5));
    EXPECT_EQ("A???B", ToStd(s));
}

TEST(LocaleConverter, AgreesWithPythonOnUtf8) {
    if (!tc::HaveTool("python3")) GTEST_SKIP() << "python3 not available";
    CtypeLocale loc("C.UTF-8");
    ASSERT_TRUE(loc.ok());
    // Every plane's edges and a few scripts.
    const std::u32string text =
        U"\u007f\u0080\u07ff\u0800\uffff\U00010000\U0010FFFF \u0416\u05d0\u4e2d\uac00";
    std::string utf8;
    ASSERT_TRUE(tc::PyEncode(text, "utf-8", utf8));
    CIsoSysDefConv c;
    EXPECT_EQ(text, U32(c.MBtoWC(ToEx(utf8))));
    EXPECT_EQ(tc::Hex(utf8), tc::Hex(ToStd(c.WCtoMB(Wide(text)))));
}

TEST(LocaleConverter, CLocaleHoldsOnlyAscii) {
    CtypeLocale loc("C");
    ASSERT_TRUE(loc.ok());
    CIsoSysDefConv c;
    EXPECT_EQ(U"az?!", U32(c.MBtoWC(ToEx("az\xe9!"))));
    EXPECT_EQ("a??", ToStd(c.WCtoMB(Wide(U"a\u263a\u00e9"))));
}

namespace {

// Counts its own destructions, to see when a handle frees its converter.
class CountingConv : public TTextConv {
public:
    explicit CountingConv(int& deaths) : deaths_(deaths) {}
    ~CountingConv() override { ++deaths_; }

private:
    int& deaths_;
};

} // namespace

TEST(ConverterHandle, SharesAndFreesAtLastRelease) {
    CTextConvHandle empty(nullptr);
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(0, empty.UseCount());
    empty.Release();
    EXPECT_TRUE(empty.IsEmpty());

    int deaths = 0;
    {
        CTextConvHandle a(new CountingConv(deaths));
        CTextConvHandle b(a);
        EXPECT_EQ(2, a.UseCount());
        EXPECT_EQ(a.Get(), b.Get());
        a.Release();
        EXPECT_EQ(0, deaths);
        EXPECT_TRUE(a.IsEmpty());
        // Assigning the same converter changes nothing.
        CTextConvHandle c(b);
        c = b;
        EXPECT_EQ(2, b.UseCount());
        c = CTextConvHandle(new CountingConv(deaths));
        EXPECT_EQ(1, b.UseCount());
        EXPECT_EQ(0, deaths);
        c = b; // the other converter goes
        EXPECT_EQ(1, deaths);
        b.Release();
        EXPECT_EQ(1, deaths);
    }
    EXPECT_EQ(2, deaths);
}
