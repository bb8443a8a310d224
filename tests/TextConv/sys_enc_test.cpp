// The system encoding: read from the environment's locale without changing the process locale,
// cached once per process, its UTF-8 test and its code page. Each scenario runs in a child process,
// since the cached values are settled at their first use.
#include <clocale>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "TextConv/text_conv.h"
#include "support/strings.h"
#include "tc_test_util.h"

using namespace Zorv;
using ZorvTest::ToStd;

namespace {

void SetLocaleEnv(const char* lang, const char* lcCtype = nullptr, const char* lcAll = nullptr) {
    auto put = [](const char* var, const char* value) {
        if (value)
            setenv(var, value, 1);
        else
            unsetenv(var);
    };
    put("LANG", lang);
    put("LC_CTYPE", lcCtype);
    put("LC_ALL", lcAll);
}

} // namespace

TEST(SysEnc, Utf8LocaleFromTheEnvironment) {
    EXPECT_EQ(0, tc::RunIsolated([] {
                  SetLocaleEnv("C.UTF-8");
                  const std::string before = std::setlocale(LC_CTYPE, nullptr);
                  if (ToStd(TTextConv::GetSysEncName()) != "UTF-8") return 1;
                  if (!TTextConv::IsSysEncUtf8()) return 2;
                  if (TTextConv::GetSysCodePage() != 65001) return 3;
                  // The process locale was never touched.
                  if (before != std::setlocale(LC_CTYPE, nullptr)) return 4;
                  // Read once per process: a later change of the environment is not seen.
                  SetLocaleEnv(nullptr);
                  if (ToStd(TTextConv::GetSysEncName()) != "UTF-8" || !TTextConv::IsSysEncUtf8()) return 5;
                  // The query itself reads the environment now.
                  if (ToStd(TTextConv::QuerySysEncName()) != "ANSI_X3.4-1968") return 6;
                  return 0;
              }));
}

TEST(SysEnc, NoLocaleVariablesGiveTheDefaultLocale) {
    EXPECT_EQ(0, tc::RunIsolated([] {
                  SetLocaleEnv(nullptr);
                  if (ToStd(TTextConv::GetSysEncName()) != "ANSI_X3.4-1968") return 1;
                  if (TTextConv::IsSysEncUtf8()) return 2;
                  if (TTextConv::GetSysCodePage() != 20127) return 3;
                  return 0;
              }));
}

TEST(SysEnc, VariablesAreReadInTheLocaleOrder) {
    EXPECT_EQ(0, tc::RunIsolated([] {
                  // LC_ALL wins over LC_CTYPE, which wins over LANG.
                  SetLocaleEnv("C", nullptr, "C.UTF-8");
                  if (ToStd(TTextConv::QuerySysEncName()) != "UTF-8") return 1;
                  SetLocaleEnv("C", "C.UTF-8", nullptr);
                  if (ToStd(TTextConv::QuerySysEncName()) != "UTF-8") return 2;
                  SetLocaleEnv("C.UTF-8", "POSIX", nullptr);
                  if (ToStd(TTextConv::QuerySysEncName()) != "ANSI_X3.4-1968") return 3;
                  return 0;
              }));
}

TEST(SysEnc, UnknownLocaleGivesTheCurrentLocalesCodeset) {
    EXPECT_EQ(0, tc::RunIsolated([] {
                  SetLocaleEnv("xx_NOWHERE.UTF-8");
                  if (ToStd(TTextConv::QuerySysEncName()) != "ANSI_X3.4-1968") return 1;
                  // With the program's own locale made UTF-8, that codeset is the answer.
                  if (!std::setlocale(LC_CTYPE, "C.UTF-8")) return 2;
                  if (ToStd(TTextConv::QuerySysEncName()) != "UTF-8") return 3;
                  return 0;
              }));
}
