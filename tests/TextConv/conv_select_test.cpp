// The converter selection: which class serves the system encoding, UTF-8 and a requested code page
// or name, and the clones handed out. Each scenario runs in a child process with its own locale
// variables, since the system encoding and the prototypes are settled once per process.
#include <cstdlib>
#include <string>
#include <thread>
#include <typeinfo>

#include <gtest/gtest.h>

#include "TextConv/iconv_conv.h"
#include "TextConv/text_conv.h"
#include "support/strings.h"
#include "tc_test_util.h"

using namespace Zorv;
using tc::U32;
using tc::Wide;
using ZorvTest::ToEx;
using ZorvTest::ToStd;

namespace {

void SetLang(const char* lang) {
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    if (lang)
        setenv("LANG", lang, 1);
    else
        unsetenv("LANG");
}

const stringEx& EncOf(const CTextConvHandle& h) {
    return static_cast<CTextLibIConv*>(h.Get())->GetEncName();
}

bool IsIconv(const CTextConvHandle& h) {
    const auto* conv = h.Get();
    return conv && typeid(*conv) == typeid(CTextLibIConv);
}

} // namespace

TEST(ConvSelect, AsciiSystemUsesIconvAndClonesItsPrototype) {
    EXPECT_EQ(0, tc::RunIsolated([] {
                  SetLang(nullptr);
                  CTextConvHandle a = TTextConv::NewSysDefConv();
                  CTextConvHandle b = TTextConv::NewSysDefConv();
                  if (!IsIconv(a) || !IsIconv(b)) return 1;
                  if (a.Get() == b.Get() || ToStd(EncOf(a)) != "ANSI_X3.4-1968") return 2;
                  CTextConvHandle u = TTextConv::NewUtf8Conv();
                  if (!IsIconv(u) || ToStd(EncOf(u)) != "UTF-8") return 3;
                  if (ToStd(u->WCtoMB(Wide(U"\u20ac"))) != "\xe2\x82\xac") return 4;
                  // The system converter holds ASCII only: anything else is '?'.
                  if (ToStd(TTextConv::WideToSys(Wide(U"a\u00e9"))) != "a?") return 5;
                  if (U32(TTextConv::SysToWide(ToEx("a\xe9"))) != U"a?") return 6;
                  // Two-step conversions go through both converters.
                  if (ToStd(TTextConv::Utf8ToSys(ToEx("x\xc3\xa9y"))) != "x?y") return 7;
                  if (ToStd(TTextConv::SysToUtf8(ToEx("plain"))) != "plain") return 8;
                  TTextConv::ReleaseThreadConvs();
                  return 0;
              }));
}

TEST(ConvSelect, Utf8SystemConvertsThroughUtf8) {
    EXPECT_EQ(0, tc::RunIsolated([] {
                  SetLang("C.UTF-8");
                  CTextConvHandle s = TTextConv::NewSysDefConv();
                  if (!IsIconv(s) || ToStd(EncOf(s)) != "UTF-8") return 1;
                  if (U32(TTextConv::SysToWide(ToEx("\xe2\x82\xac \xf0\x9f\x98\x80"))) !=
                      U"\u20ac \U0001F600")
                      return 2;
                  if (ToStd(TTextConv::WideToSys(Wide(U"gr\u00fc\u00df"))) != "gr\xc3\xbc\xc3\x9f") return 3;
                  // Invalid bytes in the middle of system text: one '?' each.
                  if (U32(TTextConv::SysToWide(ToEx("a\xff"
                                                    "b"))) != U"a?b")
                      return 4;
                  TTextConv::ReleaseThreadConvs();
                  return 0;
              }));
}

TEST(ConvSelect, ConvertersForCodePagesAndNames) {
    EXPECT_EQ(0, tc::RunIsolated([] {
                  SetLang(nullptr);
                  // 65001 with a name other than the system encoding's: the UTF-8 converter.
                  CTextConvHandle u = TTextConv::NewConvByCodePage(65001, stringEx("KOI8-R"));
                  if (!IsIconv(u) || ToStd(EncOf(u)) != "UTF-8") return 1;
                  // The system encoding's name or code page: a system converter, whatever else is given.
                  CTextConvHandle s1 = TTextConv::NewConvByCodePage(1251, stringEx("ansi_x3.4-1968"));
                  if (!IsIconv(s1) || ToStd(EncOf(s1)) != "ANSI_X3.4-1968") return 2;
                  CTextConvHandle s2 = TTextConv::NewConvByCodePage(20127, stringEx("KOI8-R"));
                  if (!IsIconv(s2) || ToStd(EncOf(s2)) != "ANSI_X3.4-1968") return 3;
                  // Nothing given: the byte converter.
                  CTextConvHandle none = TTextConv::NewConvByCodePage(0, stringEx());
                  const auto* plain = none.Get();
                  if (!plain || typeid(*plain) != typeid(TTextConv)) return 4;
                  // A name first, else its code page.
                  CTextConvHandle koi = TTextConv::NewConvByCodePage(1251, stringEx("KOI8-R"));
                  if (!IsIconv(koi) || ToStd(EncOf(koi)) != "KOI8-R") return 5;
                  CTextConvHandle cp = TTextConv::NewConvByCodePage(1251, stringEx());
                  if (!IsIconv(cp) || ToStd(cp->WCtoMB(Wide(U"\u0416"))) != "\xc6") return 6;
                  return 0;
              }));
}

TEST(ConvSelect, ThreadsStartingTogetherGetDistinctClones) {
    EXPECT_EQ(0, tc::RunIsolated([] {
                  SetLang(nullptr);
                  CTextConvHandle got[2];
                  std::atomic<bool> go{false};
                  std::thread a([&] {
                      while (!go)
                          std::this_thread::yield();
                      got[0] = TTextConv::NewSysDefConv();
                  });
                  std::thread b([&] {
                      while (!go)
                          std::this_thread::yield();
                      got[1] = TTextConv::NewSysDefConv();
                  });
                  go = true;
                  a.join();
                  b.join();
                  if (!IsIconv(got[0]) || !IsIconv(got[1])) return 1;
                  return got[0].Get() != got[1].Get() ? 0 : 2;
              }));
}
