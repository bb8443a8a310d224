// Charset groups: the 18 groups in order, the compatibility of name and code-page pairs with the
// admitting group, and the language part of the locale.
#include <cstdlib>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "TextConv/text_conv.h"
#include "support/strings.h"
#include "tc_test_util.h"

using namespace Zorv;
using ZorvTest::ToStd;

// Exercises three services of TTextConv: the cursor walk over the charset groups, the test whether
// a source encoding may be paired with a target, and the language read from the locale variables.
// The walk is compared with the expected order and then with the encoding table. The pair tests
// check both the verdict and the name of the admitting group, once by encoding name and once by
// code page. The locale test runs in a child process, since it rewrites environment variables and
// ends with an answer that stays cached.
TEST(CharsetGroups, WalkGivesTheEighteenGroupsInOrder) {
    const char* names[] = {"Unicode Charset",
                           "Standard English",
                           "West European",
                           "Central and East European",
                           "South European",
                           "North European",
                           "Cyrillic",
                           "Greek",
                           "Arabic",
                           "Hebrew",
                           "Simplified Chinese",
                           "Traditional Chinese",
                           "Korean",
                           "Japanese",
                           "Thai",
                           "Vietnamese",
                           "GB Special",
                           "CJK Charset"};
    TEnumCursor cursor;
    TCharsetGroup g;
    std::set<std::string> listed;
    for (const char* name : names) {
        ASSERT_TRUE(TTextConv::NextCharsetGroup(cursor, g));
        EXPECT_EQ(name, ToStd(g.Name));
        for (const stringEx& s : g.SourceEncodings)
            listed.insert(ToStd(s));
        for (const stringEx& s : g.TargetEncodings)
            listed.insert(ToStd(s));
        // This group works one way: it is not symmetric, and its 21 sources and 3 targets are
        // separate lists.
        if (ToStd(g.Name) == "GB Special") {
            EXPECT_EQ(0, g.Symmetric);
            EXPECT_EQ(21u, g.SourceEncodings.size());
            EXPECT_EQ(3u, g.TargetEncodings.size());
        }
    }
    // The end of the walk returns false, empties the record and rewinds the cursor, so the next
    // call with the same cursor yields the first group again.
    EXPECT_FALSE(TTextConv::NextCharsetGroup(cursor, g));
    EXPECT_EQ(0u, g.Name.Length());
    EXPECT_TRUE(g.SourceEncodings.empty());
    EXPECT_TRUE(g.TargetEncodings.empty());
    ASSERT_TRUE(TTextConv::NextCharsetGroup(cursor, g));
    EXPECT_EQ("Unicode Charset", ToStd(g.Name));

    // Every member is a table name; three table names belong to no group.
    std::set<std::string> unlisted;
    // Each table name is struck from `listed`, so whatever remains there is a group member that
    // the table lacks.
    for (const auto& [name, info] : TTextConv::GetEncTable()) {
        if (!listed.count(ToStd(name))) unlisted.insert(ToStd(name));
        listed.erase(ToStd(name));
    }
    // The message is evaluated only when the check fails, so begin() is not dereferenced on an
    // empty set.
    EXPECT_TRUE(listed.empty()) << *listed.begin();
    EXPECT_EQ((std::set<std::string>{"ANSI-Cyrillic", "ISO-8859-11", "Macintosh"}), unlisted);
}

TEST(CharsetGroups, PairsOfNames) {
    struct Case {
        const char *from, *to, *group; // group null: not compatible
    };
    // Direction matters: ASCII to UTF-8 passes, UTF-8 to ASCII does not. The group depends on the
    // pair: EUC-KR goes to GB18030 under Unicode Charset but to GBK under CJK Charset. Equal names
    // are no guarantee: ANSI-Cyrillic is in no group and fails against itself, yet Unicode Charset
    // takes it, and even CP9999, as a source.
    const Case cases[] = {
        {"ISO-8859-1", "ANSI-LatinI", "West European"},
        {"ANSI-LatinI", "ISO-8859-1", "West European"},
        {"iso-8859-1", "ansi-latini", "West European"},
        {"ASCII", "UTF-8", "Unicode Charset"},
        {"ASCII", "ISO-8859-5", "Standard English"},
        {"UTF-8", "ASCII", nullptr},
        {"EUC-KR", "GB18030", "Unicode Charset"},
        {"EUC-KR", "GBK", "CJK Charset"},
        {"ISO-8859-1", "GBK", "GB Special"},
        {"ISO-8859-1", "ISO-8859-2", nullptr},
        {"ANSI-Cyrillic", "ANSI-Cyrillic", nullptr},
        {"ANSI-Cyrillic", "UTF-16", "Unicode Charset"},
        {"ISO-8859-9", "ARMSCII-8", "South European"},
        {"CP1252", "CP28591", "West European"},
        {"cp1252", "iso-8859-15", "West European"},
        {"CP9999", "UTF-8", "Unicode Charset"},
        {"CP9999", "CP9999", nullptr},
        {"not-a-name", "ASCII", nullptr},
    };
    for (const Case& c : cases) {
        // The preset text shows that a refused pair leaves the output string untouched.
        stringEx group("unchanged");
        const bool ok = TTextConv::IsCharsetCompatible(stringEx(c.from), stringEx(c.to), &group);
        EXPECT_EQ(c.group != nullptr, ok) << c.from << " -> " << c.to;
        EXPECT_EQ(c.group ? c.group : "unchanged", ToStd(group)) << c.from << " -> " << c.to;
        // The group argument is optional, and leaving it out must not change the verdict.
        EXPECT_EQ(ok, TTextConv::IsCharsetCompatible(stringEx(c.from), stringEx(c.to)));
        if (ok) {
            EXPECT_FALSE(group.IsBorrowed());
        }
    }
}

TEST(CharsetGroups, PairsOfCodePages) {
    struct Case {
        int32_t from, to;
        const char* group;
    };
    // Code page 1251 is ANSI-Cyrillic, which no group lists, so it fails against itself but passes
    // towards 65001.
    const Case cases[] = {{1252, 28591, "West European"},
                          {1251, 65001, "Unicode Charset"},
                          {28594, 28594, "North European"},
                          {9999, 9999, nullptr},
                          {1251, 1251, nullptr}};
    for (const Case& c : cases) {
        stringEx group("unchanged");
        EXPECT_EQ(c.group != nullptr, TTextConv::IsCharsetCompatible(c.from, c.to, &group)) << c.from;
        EXPECT_EQ(c.group ? c.group : "unchanged", ToStd(group));
    }
}

TEST(CharsetGroups, LocaleLanguageFromTheEnvironment) {
    EXPECT_EQ(0, tc::RunIsolated([] {
                  // Null removes a variable while "" sets it to empty. All three are written for
                  // each case, so nothing carries over from the case before or from the parent's
                  // environment.
                  auto set = [](const char* lang, const char* ctype, const char* all) {
                      auto put = [](const char* var, const char* v) {
                          if (v)
                              setenv(var, v, 1);
                          else
                              unsetenv(var);
                      };
                      put("LANG", lang);
                      put("LC_CTYPE", ctype);
                      put("LC_ALL", all);
                  };
                  struct Case {
                      const char *lang, *ctype, *all, *expect;
                  };
                  // LANG is tried first, then LC_CTYPE, then LC_ALL. A value is cut at '.' or '@'
                  // and trimmed of blanks; if nothing is left, the next variable is tried, and
                  // en_US is the last resort. So ".UTF-8" yields to "pt_BR", and " it_IT " becomes
                  // "it_IT".
                  const Case cases[] = {
                      {"de_DE.UTF-8@euro", nullptr, nullptr, "de_DE"},
                      {"C", nullptr, nullptr, "C"},
                      {nullptr, "fr_FR.ISO-8859-1", "de_DE", "fr_FR"},
                      {".UTF-8", "pt_BR", nullptr, "pt_BR"},
                      {"   ", nullptr, " it_IT ", "it_IT"},
                      {nullptr, nullptr, nullptr, "en_US"},
                      {"@only", "", nullptr, "en_US"},
                  };
                  int rc = 0;
                  for (const Case& c : cases) {
                      set(c.lang, c.ctype, c.all);
                      // Counted before the check, so a failing case returns its position from 1 to
                      // 7 and never the 0 that means success.
                      ++rc;
                      if (ToStd(TTextConv::QueryLocaleLanguage()) != c.expect) return rc;
                  }
                  // The cached answer is the first one.
                  set("ja_JP.UTF-8", nullptr, nullptr);
                  // This must be the first GetLocaleLanguage call in the process. The
                  // QueryLocaleLanguage calls above read the environment afresh and leave the
                  // cache unfilled; from here on ja_JP stays, even after LANG changes to ko_KR.
                  if (ToStd(TTextConv::GetLocaleLanguage()) != "ja_JP") return 20;
                  set("ko_KR", nullptr, nullptr);
                  return ToStd(TTextConv::GetLocaleLanguage()) == "ja_JP" ? 0 : 21;
              }));
}
