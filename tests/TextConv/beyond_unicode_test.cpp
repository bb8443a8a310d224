// Byte forms that the C library and iconv decode to values beyond the Unicode range (UTF-8 of up
// to 31 bits) are no characters: the UTF-8 converters give '?' for them, so decoded text never holds
// a unit above U+10FFFF and goes through encoding and decoding unchanged.
#include <clocale>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "TextConv/iconv_conv.h"
#include "TextConv/locale_conv.h"

using namespace Zorv;

namespace {

void ExpectOnlyCharacters(TTextConv& conv, const char* what) {
    static const char* const kInputs[] = {
        "a\xf4\x90\x80\x80z",         // U+110000 in four bytes
        "a\xf7\xbf\xbf\xbfz",         // 0x1FFFFF, the largest four-byte form
        "a\xf8\x88\x80\x80\x80z",     // five bytes
        "a\xfc\x84\x80\x80\x80\x80z", // six bytes
    };
    for (const char* in : kInputs) {
        const wstringEx w = conv.MBtoWC(stringEx(in));
        ASSERT_GE(w.Length(), 3u) << what;
        EXPECT_EQ(L'a', w.CStr()[0]) << what;
        EXPECT_EQ(L'z', w.CStr()[w.Length() - 1]) << what;
        bool question = false;
        for (uint64_t i = 0; i < w.Length(); ++i) {
            EXPECT_LE(static_cast<uint32_t>(w.CStr()[i]), 0x10FFFFu) << what << " unit " << i;
            question = question || w.CStr()[i] == L'?';
        }
        EXPECT_TRUE(question) << what;
        const wstringEx again = conv.MBtoWC(conv.WCtoMB(w));
        EXPECT_EQ(std::wstring(w.CStr(), w.Length()), std::wstring(again.CStr(), again.Length())) << what;
    }
}

} // namespace

TEST(BeyondUnicode, IconvUtf8DecodesNoUnitAboveTheRange) {
    CTextLibIConv conv{stringEx("UTF-8")};
    ExpectOnlyCharacters(conv, "iconv");
}

TEST(BeyondUnicode, LocaleUtf8DecodesNoUnitAboveTheRange) {
    const std::string old = std::setlocale(LC_CTYPE, nullptr);
    if (!std::setlocale(LC_CTYPE, "C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale";
    CIsoSysDefConv conv;
    ExpectOnlyCharacters(conv, "locale");
    std::setlocale(LC_CTYPE, old.c_str());
}
