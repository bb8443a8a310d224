// The iconv converter against the platform's iconv(1) and Python's codecs: valid text in several
// encodings, invalid bytes and unmappable characters in the middle, the name and code-page retries
// with their messages, stateful encodings, and the library's lifetime.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TextConv/iconv_conv.h"
#include "dll/dll_loader.h"
#include "support/catch_exp.h"
#include "support/strings.h"
#include "tc_test_util.h"

using namespace Zorv;
using tc::FromUtf32;
using tc::ToUtf32;
using tc::U32;
using tc::Wide;
using ZorvTest::MessageOf;
using ZorvTest::ToEx;
using ZorvTest::ToStd;

namespace {

// iconv(1) converting bytes between two encodings; false when it reports an error.
bool IconvTool(const std::string& bytes, const std::string& from, const std::string& to, std::string& out) {
    tc::TempFile f(bytes);
    return tc::Capture("iconv -f " + from + " -t " + to + " " + f.path + " 2>/dev/null", out);
}

// Valid text of each encoding, given as code points the encoding can hold.
struct Sample {
    // Doubles as the tool's encoding name, and the test expects GetEncName() to return it
    // unchanged. A new row therefore needs a name that opens at the first try, not one that is
    // retried.
    const char* enc;
    std::u32string text;
};
const Sample kSamples[] = {
    {"UTF-8", U"ascii \u00e9\u00df \u20ac \u4e2d\u6587 \U0001F600 end"},
    {"ISO-8859-1", U"caf\u00e9 \u00a9 \u00ff\u00a0x"},
    {"ISO-8859-15", U"\u20ac \u0160\u0161 \u017d"},
    {"CP1252", U"\u201chi\u201d \u2013 \u20ac"},
    {"KOI8-R", U"\u041f\u0440\u0438\u0432\u0435\u0442"},
    {"SHIFT_JIS", U"\u65e5\u672c\u8a9e \uff76\uff85 abc"},
    {"EUC-JP", U"\u65e5\u672c\u8a9e abc"},
    {"GB18030", U"\u4e2d\u6587 \U0001F600 \u00e9"},
    {"BIG5", U"\u7e41\u9ad4 abc"},
    {"EUC-KR", U"\ud55c\uad6d\uc5b4"},
    {"UTF-16LE", U"a\u00e9\U0001F600"},
    {"ISO-2022-JP", U"abc \u65e5\u672c def"},
};

} // namespace

TEST(IconvConv, ValidTextAgreesWithTheIconvTool) {
    if (!tc::HaveTool("iconv")) GTEST_SKIP() << "iconv(1) not available";
    for (const Sample& s : kSamples) {
        std::string encoded;
        ASSERT_TRUE(IconvTool(ToUtf32(s.text), "UTF-32LE", s.enc, encoded)) << s.enc;
        CTextLibIConv conv{stringEx(s.enc)};
        EXPECT_EQ(s.enc, ToStd(conv.GetEncName()));
        EXPECT_EQ(s.text, U32(conv.MBtoWC(ToEx(encoded)))) << s.enc;
        EXPECT_EQ(tc::Hex(encoded), tc::Hex(ToStd(conv.WCtoMB(Wide(s.text))))) << s.enc;
        // The out forms replace what the output held.
        wstringEx w(L"stale text");
        conv.MBtoWC(w, ToEx(encoded));
        EXPECT_EQ(s.text, U32(w));
        stringEx b("stale text");
        conv.WCtoMB(b, Wide(s.text));
        EXPECT_EQ(tc::Hex(encoded), tc::Hex(ToStd(b)));
    }
}

TEST(IconvConv, LongTextCrossesScratchBuffers) {
    if (!tc::HaveTool("iconv")) GTEST_SKIP() << "iconv(1) not available";
    std::u32string text;
    // U+4E2D lands at i = 0, 7, 14 and so on, 429 times in 3000 characters, which makes 3858 bytes
    // of UTF-8. In ISO-2022-JP it needs an escape before and after it, 8 bytes instead of 2, so
    // multibyte characters and state changes fall at many different offsets.
    for (int i = 0; i < 3000; ++i)
        text += (i % 7 == 0) ? U'\u4e2d' : static_cast<char32_t>('a' + i % 26);
    for (const char* enc : {"UTF-8", "GB18030", "ISO-2022-JP"}) {
        std::string encoded;
        ASSERT_TRUE(IconvTool(ToUtf32(text), "UTF-32LE", enc, encoded)) << enc;
        CTextLibIConv conv{stringEx(enc)};
        EXPECT_EQ(text, U32(conv.MBtoWC(ToEx(encoded)))) << enc;
        EXPECT_EQ(encoded, ToStd(conv.WCtoMB(Wide(text)))) << enc;
    }
}

TEST(IconvConv, InvalidBytesInTheMiddleBecomeQuestionMarks) {
    if (!tc::HaveTool("iconv")) GTEST_SKIP() << "iconv(1) not available";
    // Valid pieces joined by single bytes that the encoding rejects there: each rejected byte is one
    // '?' and the rest converts as iconv(1) converts the pieces.
    struct Case {
        const char* enc;
        // bad[i] is inserted right after pieces[i]. bad is one shorter than pieces, or of the same
        // size when the input ends in a rejected byte.
        std::vector<std::string> pieces;
        std::vector<std::string> bad;
    };
    // In the first row the input is "ab" ff "cd" c3 "(ef", a space, e2 82 ac and 80. The lead byte
    // c3 is rejected because "(" cannot continue it, and "(" itself must survive as a character.
    const Case cases[] = {
        {"UTF-8", {"ab", "cd", "(ef \xe2\x82\xac", ""}, {"\xff", "\xc3", "\x80"}},
        {"EUC-JP", {"x", "\xc6\xfc y"}, {"\xff"}},
        {"SHIFT_JIS", {"\x93\xfa", "z"}, {"\xa0"}},
        {"UTF-8", {"cut at the end "}, {"\xe2"}},
    };
    for (const Case& c : cases) {
        std::string input;
        std::u32string expect;
        for (size_t i = 0; i < c.pieces.size(); ++i) {
            std::string utf32;
            if (!c.pieces[i].empty()) {
                ASSERT_TRUE(IconvTool(c.pieces[i], c.enc, "UTF-32LE", utf32)) << c.enc;
            }
            input += c.pieces[i];
            expect += FromUtf32(utf32);
            if (i < c.bad.size()) {
                input += c.bad[i];
                expect += U'?';
            }
        }
        std::string dummy;
        // Checks the case itself: if the tool took the whole input, the bytes listed as bad would
        // be valid there and the expected question marks wrong.
        EXPECT_FALSE(IconvTool(input, c.enc, "UTF-32LE", dummy)) << "the tool must reject " << tc::Hex(input);
        CTextLibIConv conv{stringEx(c.enc)};
        EXPECT_EQ(expect, U32(conv.MBtoWC(ToEx(input)))) << c.enc << " " << tc::Hex(input);
    }
    // A sequence cut off by the end: one '?' for each of its bytes.
    CTextLibIConv utf8{stringEx("UTF-8")};
    EXPECT_EQ(U"x??", U32(utf8.MBtoWC(ToEx("x\xe2\x82"))));
}

TEST(IconvConv, UnmappableCharactersBecomeQuestionMarks) {
    if (!tc::HaveTool("iconv")) GTEST_SKIP() << "iconv(1) not available";
    struct Case {
        const char* enc;
        std::u32string text;
        std::string expect;
    };
    // In the first row U+20AC has no ISO-8859-1 byte and turns into '?', while U+00E9 becomes e9.
    // The last row holds a surrogate and a value one past U+10FFFF, neither of which UTF-8 can
    // encode.
    const Case cases[] = {
        {"ISO-8859-1", U"a\u20acb\u00e9", "a?b\xe9"},
        {"ANSI_X3.4-1968", U"na\u00efve \u263a", "na?ve ?"},
        {"KOI8-R", U"\u00e9\u0416", "?\xf6"},
        {"UTF-8", std::u32string(U"a") + char32_t(0xD800) + U"b" + char32_t(0x110000), "a?b?"},
    };
    for (const Case& c : cases) {
        CTextLibIConv conv{stringEx(c.enc)};
        EXPECT_EQ(tc::Hex(c.expect), tc::Hex(ToStd(conv.WCtoMB(Wide(c.text))))) << c.enc;
    }
    // A negative unit is no character either.
    CTextLibIConv latin1{stringEx("ISO-8859-1")};
    // -23 has the low byte e9, a valid ISO-8859-1 character. Cutting the unit down to a byte would
    // give that letter, so the value tells a range check from a plain cast.
    const wchar_t units[] = {L'x', -23, L'y'};
    EXPECT_EQ("x?y", ToStd(latin1.WCtoMB(wstringEx(units, 3))));
}

TEST(IconvConv, Iso8859FamilyAgreesWithPython) {
    if (!tc::HaveTool("python3")) GTEST_SKIP() << "python3 not available";
    std::vector<std::pair<int, std::vector<long>>> tables;
    ASSERT_TRUE(tc::PyIso8859Tables("1,2,3,4,5,6,7,8,9,10,11,13,14,15,16", tables));
    int checked = 0;
    for (const auto& [n, row] : tables) {
        const std::string enc = "ISO-8859-" + std::to_string(n);
        CTextLibIConv conv{stringEx(enc.c_str())};
        std::string all;
        std::u32string expect, defined;
        std::string definedBytes;
        // Decoding gets the 256 bytes, with '?' expected at the undefined ones. Encoding gets the
        // defined characters alone, because a '?' would come back as 3f and not as the undefined
        // byte it stood for.
        for (int b = 0; b < 256; ++b) {
            all += static_cast<char>(b);
            expect += row[b] < 0 ? U'?' : static_cast<char32_t>(row[b]);
            if (row[b] >= 0) {
                defined += static_cast<char32_t>(row[b]);
                definedBytes += static_cast<char>(b);
            }
        }
        EXPECT_EQ(expect, U32(conv.MBtoWC(ToEx(all)))) << enc;
        EXPECT_EQ(tc::Hex(definedBytes), tc::Hex(ToStd(conv.WCtoMB(Wide(defined))))) << enc;
        ++checked;
    }
    EXPECT_EQ(15, checked);
}

TEST(IconvConv, StatefulEncodingEndsInTheInitialState) {
    CTextLibIConv jis{stringEx("ISO-2022-JP")};
    const stringEx kanji = jis.WCtoMB(Wide(U"\u65e5\u672c"));
    // The text switches back to ASCII at its end, so joined texts decode right.
    ASSERT_GE(kanji.Length(), 3u);
    // The length check above matters here: Length() - 3 is unsigned and would wrap around for a
    // shorter text. The expected tail, ESC ( B, is the sequence that selects ASCII.
    EXPECT_EQ("\x1b(B", ToStd(kanji).substr(kanji.Length() - 3));
    stringEx joined(kanji);
    // Without that closing escape the decoder would still be in two-byte mode here and take the
    // letters of "abc" as halves of kanji codes.
    joined.Append(jis.WCtoMB(Wide(U"abc")));
    EXPECT_EQ(U"\u65e5\u672cabc", U32(jis.MBtoWC(joined)));
}

TEST(IconvConv, EmptyInputEmptiesTheOutput) {
    CTextLibIConv conv{stringEx("UTF-8")};
    wstringEx w(L"old");
    conv.MBtoWC(w, stringEx());
    EXPECT_EQ(0u, w.Length());
    stringEx s("old");
    conv.WCtoMB(s, wstringEx());
    EXPECT_EQ(0u, s.Length());
    EXPECT_EQ(0u, conv.MBtoWC(stringEx()).Length());
    EXPECT_EQ(nullptr, conv.WCtoMB(wstringEx()).Data());
}

TEST(IconvConv, NamesAndCodePagesAreRetried) {
    // A table name the implementation rejects opens under its code page.
    CTextLibIConv latin{stringEx("ANSI-LatinI")};
    EXPECT_EQ("CP1252", ToStd(latin.GetEncName()));
    // The byte 80 shows which table is in use: CP1252 has the euro sign there, while ISO-8859-1
    // has no euro sign.
    EXPECT_EQ("\x80", ToStd(latin.WCtoMB(Wide(U"\u20ac"))));
    // The factories return a base pointer that the caller owns, so the results in this test are
    // deleted by hand. The downcast holds because a CTextLibIConv makes converters of its own
    // type.
    TTextConv* clone = latin.Clone();
    EXPECT_EQ("CP1252", ToStd(static_cast<CTextLibIConv*>(clone)->GetEncName()));
    delete clone;

    // A code page whose "CP" name is rejected opens under the table's name.
    CTextLibIConv utf8{65001};
    EXPECT_EQ("UTF-8", ToStd(utf8.GetEncName()));
    EXPECT_EQ("\xe2\x82\xac", ToStd(utf8.WCtoMB(Wide(U"\u20ac"))));
    CTextLibIConv cp1251{1251};
    EXPECT_EQ("CP1251", ToStd(cp1251.GetEncName()));
    // 28594 is ISO-8859-4 (U+0100 is 0xC0 there; ISO-8859-10 has it too, but U+0157 only in -4).
    CTextLibIConv baltic{28594};
    EXPECT_EQ("ISO-8859-4", ToStd(baltic.GetEncName()));
    EXPECT_EQ("\xb3", ToStd(baltic.WCtoMB(Wide(U"\u0157"))));

    TTextConv* byCp = utf8.NewByCodePage(1252);
    EXPECT_EQ("CP1252", ToStd(static_cast<CTextLibIConv*>(byCp)->GetEncName()));
    delete byCp;
    TTextConv* byName = utf8.NewByEncName(stringEx("KOI8-R"));
    EXPECT_EQ("KOI8-R", ToStd(static_cast<CTextLibIConv*>(byName)->GetEncName()));
    delete byName;
}

TEST(IconvConv, FailuresRaiseWithTheirMessages) {
    try {
        // The name belongs to code page 10006, so two names are tried, and the message shows the
        // given one with the retried one in brackets. FAIL() returns from the test, so a
        // constructor that succeeds ends it here.
        CTextLibIConv c{stringEx("MacGreek")};
        FAIL() << "opened as " << ToStd(c.GetEncName());
    } catch (const libiconvExp& e) {
        EXPECT_EQ(3, e.GetCode());
        EXPECT_EQ("CTextLibIConv::CTextLibIConv - failed init encoding convertion\n"
                  "  encoding name = MacGreek (CP10006)",
                  MessageOf(e));
    }
    try {
        // -1 is printed as an unsigned 32-bit number, 2^32 - 1 = 4294967295, both in the code page
        // line and in the name built from it.
        CTextLibIConv c{-1};
        FAIL() << "opened";
    } catch (const libiconvExp& e) {
        EXPECT_EQ(3, e.GetCode());
        EXPECT_EQ("CTextLibIConv::CTextLibIConv - failed init encoding convertion\n"
                  "  code page     = 4294967295\n"
                  "  encoding name = CP4294967295",
                  MessageOf(e));
    }
    // A name without a code page ends with the encoding table's exception.
    try {
        // The libiconvExp handler stands first so that this type is reported as wrong even if a
        // tconvExp handler could catch it too.
        CTextLibIConv c{stringEx("no-such-encoding")};
        FAIL() << "opened";
    } catch (const libiconvExp&) {
        FAIL() << "libiconvExp instead of the table's tconvExp";
    } catch (const tconvExp& e) {
        EXPECT_EQ(1, e.GetCode());
    }
    // Failed constructions leave no reference behind.
    CTextLibIConv probe{stringEx("UTF-8")};
    // One reference is held for the library itself and one by probe. A constructor that threw
    // without giving its reference back would push the count above 2.
    EXPECT_EQ(2, *CTextLibIConv::__GetLib().Count);
}

TEST(IconvConv, LibraryIsLoadedOnceAndStays) {
    EXPECT_TRUE(CTextLibIConv::IsLibAvailable());
    {
        CTextLibIConv a{stringEx("UTF-8")};
        CTextLibIConv b{stringEx("ISO-8859-1")};
        // The library's own reference plus a and b. After the block the count is back to 1, and
        // the loader must still be there.
        EXPECT_EQ(3, *CTextLibIConv::__GetLib().Count);
    }
    const CIConvLibHandle& h = CTextLibIConv::__GetLib();
    ASSERT_NE(nullptr, h.Lib);
    EXPECT_NE(nullptr, h.Lib->Loader);
    EXPECT_EQ(1, *h.Count);
    CDllLoader* loader = h.Lib->Loader;
    CTextLibIConv again{stringEx("UTF-8")};
    EXPECT_EQ(loader, CTextLibIConv::__GetLib().Lib->Loader);
}

TEST(IconvConv, ConfiguredLibraryThatCannotOpenIsSkipped) {
    // The library name counts only until the first load, and other tests may already have loaded
    // the library in this process, so the scenario runs in a child. The nonzero return codes tell
    // which step failed.
    EXPECT_EQ(0, tc::RunIsolated([] {
                  CTextLibIConv::SetLibName(stringEx("/nonexistent/libiconv-nowhere.so"));
                  if (!CTextLibIConv::IsLibAvailable()) return 1;
                  CTextLibIConv conv{stringEx("UTF-8")};
                  if (ToStd(conv.WCtoMB(Wide(U"\u00e9"))) != "\xc3\xa9") return 2;
                  // Set after the load: nothing changes.
                  CTextLibIConv::SetLibName(stringEx("libc.so.6"));
                  CTextLibIConv other{stringEx("KOI8-R")};
                  return ToStd(other.WCtoMB(Wide(U"\u0416"))) == "\xf6" ? 0 : 3;
              }));
}

TEST(IconvConv, OneConverterSharedByTwoThreadsServesOneCallAtATime) {
    CTextLibIConv conv{stringEx("EUC-JP")};
    // The helper gets a single object, because it is calls on the same converter that have to take
    // turns. The text is 33 bytes in EUC-JP: eight two-byte characters and 17 of ASCII.
    tc::ExpectOneCallAtATime(conv, U"\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8 mixed with ascii");
}
