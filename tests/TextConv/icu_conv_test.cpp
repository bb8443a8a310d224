// The ICU converter through the real libicuuc: results against ICU's own one-shot conversion
// (ucnv_convert to and from UTF-32LE) and Python's codecs, surrogate handling, the name and
// code-page retries with their messages, the library's loading under several settings, and its
// lifetime.
#include <dlfcn.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TextConv/icu_conv.h"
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

// ICU's ucnv_convert, opened independently of the converter under test.
class IcuOracle {
public:
    IcuOracle() {
        // The file name and the function name both carry ICU's major version, 72, and have to
        // change together. If either lookup fails, convert_ stays null and ok() is false;
        // Convert() must not be called then.
        handle_ = dlopen("libicuuc.so.72", RTLD_LAZY);
        if (handle_) convert_ = reinterpret_cast<Fn>(dlsym(handle_, "ucnv_convert_72"));
    }
    ~IcuOracle() {
        // dlopen counts its handles, so this gives back the oracle's own reference and leaves a
        // library loaded by the converter in place.
        if (handle_) dlclose(handle_);
    }
    bool ok() const { return convert_ != nullptr; }
    std::string Convert(const char* to, const char* from, const std::string& in) const {
        int32_t err = 0;
        // The first call has no output buffer and gets just the needed length. It leaves an
        // overflow error in err, which has to be cleared, since ICU functions do nothing when they
        // are entered with an error set.
        const int32_t n = convert_(to, from, nullptr, 0, in.data(), static_cast<int32_t>(in.size()), &err);
        // The 4 spare bytes leave room for a terminator behind the text. For 'a' converted to
        // UTF-32LE, n is 4 and the buffer 8, and the resize below cuts it back to 4.
        std::string out(static_cast<size_t>(n) + 4, '\0');
        err = 0;
        convert_(to, from, out.data(), static_cast<int32_t>(out.size()), in.data(),
                 static_cast<int32_t>(in.size()), &err);
        out.resize(static_cast<size_t>(n));
        return out;
    }

private:
    using Fn = int32_t (*)(const char*, const char*, char*, int32_t, const char*, int32_t, int32_t*);
    void* handle_ = nullptr;
    Fn convert_ = nullptr;
};

} // namespace

TEST(IcuConv, AgreesWithIcusOwnConversion) {
    IcuOracle icu;
    ASSERT_TRUE(icu.ok()) << "libicuuc.so.72 is required";
    struct Case {
        const char* enc;
        std::u32string text;    // encoded by the oracle, then decoded and encoded by the converter
        std::string extraBytes; // invalid or unassigned bytes, decoded as ICU decodes them
    };
    // The first extra is split after \xff because "\xffb" would be read as one hex escape. The
    // UTF-16LE extra needs an explicit length for its zero byte; it is d800, a high surrogate with
    // no partner.
    const Case cases[] = {
        {"UTF-8", U"ascii \u00e9\u00df \u20ac \u4e2d \U0001F600 \U0010FFFD",
         "a\xff"
         "b\xc3(c\xe2\x82"},
        {"ISO-8859-1", U"caf\u00e9 \u00ff", "\x80\x9f"},
        {"windows-1252", U"\u201chi\u201d \u20ac", "\x81\x8d"},
        {"Shift_JIS", U"\u65e5\u672c\u8a9e \uff76 abc", "x\xa0\x81y"},
        {"EUC-KR", U"\ud55c\uad6d\uc5b4", "\xff\xc7"},
        {"GB18030", U"\u4e2d\u6587 \U0001F600", "\x81"},
        {"ISO-2022-JP", U"abc \u65e5\u672c def", "\x1b$Bxx"},
        {"UTF-16LE", U"a\U0001F600", std::string("\x00\xd8", 2)},
    };
    for (const Case& c : cases) {
        CTextLibIcu conv{stringEx(c.enc)};
        EXPECT_EQ(c.enc, ToStd(conv.GetEncName()));
        const std::string encoded = icu.Convert(c.enc, "UTF-32LE", ToUtf32(c.text));
        ASSERT_FALSE(encoded.empty()) << c.enc;
        EXPECT_EQ(c.text, U32(conv.MBtoWC(ToEx(encoded)))) << c.enc;
        EXPECT_EQ(tc::Hex(encoded), tc::Hex(ToStd(conv.WCtoMB(Wide(c.text))))) << c.enc;
        // The bad bytes follow valid text, so the good part has to survive them. The expected text
        // is taken from the oracle because how many replacement characters a bad run gives is
        // ICU's decision.
        const std::string mixed = encoded + c.extraBytes;
        EXPECT_EQ(FromUtf32(icu.Convert("UTF-32LE", c.enc, mixed)), U32(conv.MBtoWC(ToEx(mixed))))
            << c.enc << " " << tc::Hex(mixed);
        wstringEx w(L"stale");
        conv.MBtoWC(w, ToEx(encoded));
        EXPECT_EQ(c.text, U32(w));
        stringEx b("stale");
        conv.WCtoMB(b, Wide(c.text));
        EXPECT_EQ(tc::Hex(encoded), tc::Hex(ToStd(b)));
    }
}

TEST(IcuConv, SupplementaryCharactersAreOneWideUnit) {
    CTextLibIcu utf8{stringEx("UTF-8")};
    const wstringEx w = utf8.MBtoWC(ToEx("\xf0\x9f\x98\x80!"));
    // ICU works in UTF-16, where U+1F600 is the pair d83d de00. The pair has to be joined into one
    // wchar_t, so with the '!' there are 2 units and not 3.
    ASSERT_EQ(2u, w.Length());
    EXPECT_EQ(0x1F600, w[0]);
    EXPECT_EQ("\xf0\x9f\x98\x80!", ToStd(utf8.WCtoMB(w)));
    // A lone surrogate decoded from UTF-16 stays one unit; units beyond Unicode are '?'.
    CTextLibIcu utf16{stringEx("UTF-16LE")};
    // The bytes are 61 00 and 00 dc, that is 'a' and the low surrogate dc00. The checks settle the
    // number of units and the first one, and leave the value of the second open.
    const std::u32string lone = U32(utf16.MBtoWC(ToEx(std::string("a\0\x00\xdc", 4))));
    EXPECT_EQ(2u, lone.size());
    EXPECT_EQ(U'a', lone[0]);
    // 0x110000 is one past the last code point and -1 is below the first; both become a '?' of
    // their own.
    const wchar_t bad[] = {L'x', 0x110000, -1, L'y'};
    EXPECT_EQ("x??y", ToStd(utf8.WCtoMB(wstringEx(bad, 4))));
}

TEST(IcuConv, Iso8859FamilyAgreesWithPython) {
    if (!tc::HaveTool("python3")) GTEST_SKIP() << "python3 not available";
    std::vector<std::pair<int, std::vector<long>>> tables;
    // ICU's data on this machine has no ISO-8859-16.
    ASSERT_TRUE(tc::PyIso8859Tables("1,2,3,4,5,6,7,8,9,10,11,13,14,15", tables));
    int checked = 0;
    for (const auto& [n, row] : tables) {
        const std::string enc = "ISO-8859-" + std::to_string(n);
        CTextLibIcu conv{stringEx(enc.c_str())};
        std::string bytes;
        std::u32string text;
        // Undefined bytes are left out in both directions, so this test makes no statement about
        // how ICU decodes them.
        for (int b = 0; b < 256; ++b)
            if (row[b] >= 0) {
                bytes += static_cast<char>(b);
                text += static_cast<char32_t>(row[b]);
            }
        EXPECT_EQ(text, U32(conv.MBtoWC(ToEx(bytes)))) << enc;
        EXPECT_EQ(tc::Hex(bytes), tc::Hex(ToStd(conv.WCtoMB(Wide(text))))) << enc;
        ++checked;
    }
    EXPECT_EQ(14, checked);
}

TEST(IcuConv, NamesAndCodePagesAreRetried) {
    // A table name ICU does not know opens as "windows-" and its code page; a clone opens that.
    CTextLibIcu latin{stringEx("ANSI-LatinI")};
    EXPECT_EQ("windows-1252", ToStd(latin.GetEncName()));
    EXPECT_EQ("\x80", ToStd(latin.WCtoMB(Wide(U"\u20ac"))));
    TTextConv* clone = latin.Clone();
    EXPECT_EQ("windows-1252", ToStd(static_cast<CTextLibIcu*>(clone)->GetEncName()));
    delete clone;

    CTextLibIcu byCp{1251};
    EXPECT_EQ("windows-1251", ToStd(byCp.GetEncName()));
    EXPECT_EQ("\xc6", ToStd(byCp.WCtoMB(Wide(U"\u0416"))));
    // 28594 is ISO-8859-4 under either name: U+0157 is 0xB3 there.
    CTextLibIcu baltic{28594};
    EXPECT_EQ("\xb3", ToStd(baltic.WCtoMB(Wide(U"\u0157"))));

    TTextConv* made = latin.NewByEncName(stringEx("KOI8-R"));
    EXPECT_EQ("KOI8-R", ToStd(static_cast<CTextLibIcu*>(made)->GetEncName()));
    delete made;
    made = latin.NewByCodePage(65001);
    EXPECT_EQ("\xc3\xa9", ToStd(made->WCtoMB(Wide(U"\u00e9"))));
    delete made;
}

TEST(IcuConv, FailuresRaiseWithTheirMessages) {
    try {
        CTextLibIcu c{-1};
        FAIL() << "opened " << ToStd(c.GetEncName());
    } catch (const libicuExp& e) {
        EXPECT_EQ(3, e.GetCode());
        const std::string m = MessageOf(e);
        // Just the start is compared, because the error number after it is ICU's. The next check
        // asks for a description beginning with U_, the prefix of ICU's error names.
        EXPECT_EQ(0u, m.find("CTextLibIcu::CTextLibIcu - failed init encoding convertion\n"
                             "  code page     = 4294967295\n"
                             "  encoding name = CP4294967295\n"
                             "  error number  = "))
            << m;
        EXPECT_NE(std::string::npos, m.find("\n  error desc    = U_"));
    }
    try {
        // The table knows this name, with code page 10010, but ICU opens neither it nor
        // "windows-10010", so libicuExp is raised. A name missing from the table, as in the next
        // block, ends in tconvExp instead.
        CTextLibIcu c{stringEx("MacRomania")};
        FAIL() << "opened " << ToStd(c.GetEncName());
    } catch (const libicuExp& e) {
        EXPECT_EQ(0u, MessageOf(e).find("CTextLibIcu::CTextLibIcu - failed init encoding convertion\n"
                                        "  encoding name = MacRomania (windows-10010)\n"
                                        "  error number  = "))
            << MessageOf(e);
    }
    try {
        CTextLibIcu c{stringEx("no-such-encoding")};
        FAIL() << "opened";
    } catch (const libicuExp&) {
        FAIL() << "libicuExp instead of the table's tconvExp";
    } catch (const tconvExp& e) {
        EXPECT_EQ(1, e.GetCode());
    }
    // Failed constructions leave no reference behind.
    CTextLibIcu probe{stringEx("UTF-8")};
    EXPECT_EQ(2, *CTextLibIcu::__GetLib().Count);
}

TEST(IcuConv, EmptyInputEmptiesTheOutput) {
    CTextLibIcu conv{stringEx("UTF-8")};
    wstringEx w(L"old");
    conv.MBtoWC(w, stringEx());
    EXPECT_EQ(0u, w.Length());
    stringEx s("old");
    conv.WCtoMB(s, wstringEx());
    EXPECT_EQ(0u, s.Length());
    // Input that converts to nothing: an ISO-2022 escape alone.
    EXPECT_EQ(0u, CTextLibIcu(stringEx("ISO-2022-JP")).MBtoWC(ToEx("\x1b(B")).Length());
}

TEST(IcuConv, LibraryStaysOpenAfterTheLastConverter) {
    EXPECT_TRUE(CTextLibIcu::IsLibAvailable());
    {
        CTextLibIcu a{stringEx("UTF-8")};
        CTextLibIcu b{1252};
        // The library's own reference plus a and b. Once the block ends, 1 is left and the loader
        // must still be set.
        EXPECT_EQ(3, *CTextLibIcu::__GetLib().Count);
    }
    const CIcuLibHandle& h = CTextLibIcu::__GetLib();
    ASSERT_NE(nullptr, h.Lib);
    ASSERT_NE(nullptr, h.Lib->Loader);
    EXPECT_EQ(1, *h.Count);
    CDllLoader* loader = h.Lib->Loader;
    CTextLibIcu again{stringEx("UTF-8")};
    EXPECT_EQ(loader, CTextLibIcu::__GetLib().Lib->Loader);
}

TEST(IcuConv, LoadsUnderEverySetting) {
    struct Setting {
        const char* name;
        const char* version;
    };
    // The default (icuuc.so.38, absent here), the installed major version (entry points "_72"), no
    // version (the plain file and names), and a name that cannot be opened.
    const Setting settings[] = {
        {"", "38"}, {"", "72"}, {"", ""}, {"/nonexistent/myicu", "72"}, {"icuuc", "72"}};
    for (const Setting& s : settings) {
        // The settings count only until the first load, so each one needs a fresh process. The
        // return codes 1 to 3 tell which step failed.
        const int rc = tc::RunIsolated([&] {
            CTextLibIcu::SetLibName(stringEx(s.name));
            CTextLibIcu::SetLibVersion(stringEx(s.version));
            // The setters have to come before this call, which needs the library loaded. A setting
            // that names no usable library must still end in a loaded one, found under another
            // name.
            if (!CTextLibIcu::IsLibAvailable()) return 1;
            CTextLibIcu conv{stringEx("UTF-8")};
            if (ToStd(conv.WCtoMB(Wide(U"\u20ac"))) != "\xe2\x82\xac") return 2;
            // Settings made after the load change nothing.
            CTextLibIcu::SetLibVersion(stringEx("1"));
            CTextLibIcu other{stringEx("KOI8-R")};
            return ToStd(other.WCtoMB(Wide(U"\u0416"))) == "\xf6" ? 0 : 3;
        });
        EXPECT_EQ(0, rc) << "name '" << s.name << "' version '" << s.version << "'";
    }
}

TEST(IcuConv, OneConverterSharedByTwoThreadsServesOneCallAtATime) {
    CTextLibIcu conv{stringEx("Shift_JIS")};
    // In Shift_JIS a second byte can lie in the ASCII range, as in 83 65 for U+30C6, so a decoder
    // that lost its place between two calls would give different text.
    tc::ExpectOneCallAtATime(conv, U"\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8 and ascii");
}
