// Environment-reference expansion: both reference forms, "$$", unset and empty variables, nested
// values, the pass limit, and the bounds that stop cycles and self-doubling values; 8-bit and wide.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TextConv/text_conv.h"
#include "misc/env_expand.h"
#include "misc_test_util.h"
#include "support/strings.h"

using namespace Zorv;
using namespace misctest;
using ZorvTest::ToEx;
using ZorvTest::ToStd;

namespace {

std::wstring Widen(const std::string& s) {
    std::wstring w;
    for (unsigned char c : s)
        w.push_back(static_cast<wchar_t>(c));
    return w;
}

// The variables of the table below, set for the life of the fixture.
class EnvExpand : public testing::Test {
protected:
    void SetUp() override {
        const std::pair<const char*, std::optional<std::string>> vars[] = {
            {"ZV_HOME", "/home/u"},  {"ZV_HOMEx", "other"}, {"ZV_A", "$ZV_B"},          {"ZV_B", "x"},
            {"ZV_BR", "${ZV_HOME}"}, {"ZV_CYC", "$ZV_CYC"}, {"ZV_DD", "a$$b"},          {"ZV_EMPTY", ""},
            {"ZV_END", "5$"},        {"A B", "spaced"},     {"ZV_UNSET", std::nullopt}, {"1x", std::nullopt},
        };
        for (const auto& [name, value] : vars)
            m_guards.push_back(std::make_unique<EnvGuard>(name, value));
    }
    std::vector<std::unique_ptr<EnvGuard>> m_guards;
};

struct Case {
    std::string text, want;
};

const Case kCases[] = {
    {"$ZV_HOME/x", "/home/u/x"},
    {"${ZV_HOME}x", "/home/ux"},
    {"$ZV_HOMEx", "other"}, // the longest name
    {"$ZV_HOME\xe4", "/home/u\xe4"},
    {"pre${ZV_HOME}mid$ZV_HOME", "pre/home/umid/home/u"},
    {"$ZV_HOME$ZV_HOME", "/home/u/home/u"},
    // Unset, empty and unnamed references stay as they are.
    {"$ZV_UNSET and ${ZV_UNSET}", "$ZV_UNSET and ${ZV_UNSET}"},
    {"$ZV_EMPTY|${ZV_EMPTY}", "$ZV_EMPTY|${ZV_EMPTY}"},
    {"$-x", "$-x"},
    {"$1x", "$1x"},
    {"${}", "${}"},
    {"${ZV_HOME", "${ZV_HOME"},
    // "$$" is one literal '$' and starts no reference.
    {"$$ZV_HOME", "$ZV_HOME"},
    {"a$$b", "a$b"},
    {"$$$ZV_HOME", "$/home/u"},
    {"$$$$", "$$"},
    // The long form takes any name up to the '}'.
    {"${A B}", "spaced"},
    // Values are expanded again, "$$" in a value included.
    {"$ZV_A", "x"},
    {"$ZV_BR", "/home/u"},
    {"$ZV_DD", "a$b"},
    // A lone '$' at the end is kept (no reference, nothing to drop).
    {"cost 5$", "cost 5$"},
    {"$ZV_END", "5$"},
    {"$", "$"},
    {"", ""},
    // A cycle stops after the last pass with the text as it stands.
    {"$ZV_CYC", "$ZV_CYC"},
};

} // namespace

TEST_F(EnvExpand, NarrowTable) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ToStd(ExpandEnvString(ToEx(c.text))), c.want);
    }
}

TEST_F(EnvExpand, WideTable) {
    for (const Case& c : kCases) {
        if (c.text.find('\xe4') != std::string::npos) continue; // a wide unit of its own below
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ToStd(ExpandEnvString(ToEx(Widen(c.text)))), Widen(c.want));
    }
    // Units beyond ASCII end a name and pass through unchanged.
    EXPECT_EQ(ToStd(ExpandEnvString(wstringEx(L"\u00e4$ZV_HOME\u00e4\u4e2d"))), L"\u00e4/home/u\u00e4\u4e2d");
    // The value comes through the system converter.
    EnvGuard utf("ZV_UTF", "caf\xc3\xa9");
    EXPECT_EQ(ToStd(ExpandEnvString(wstringEx(L"<$ZV_UTF>"))),
              L"<" + ToStd(TTextConv::SysToWide(stringEx("caf\xc3\xa9"))) + L">");
}

TEST_F(EnvExpand, ArgumentStaysAndResultSharesTheText) {
    const stringEx arg("$ZV_HOME");
    const stringEx sharer = arg;
    EXPECT_EQ(ToStd(ExpandEnvString(arg)), "/home/u");
    EXPECT_EQ(ToStd(arg), "$ZV_HOME");
    EXPECT_EQ(ToStd(sharer), "$ZV_HOME");
    EXPECT_EQ(arg.Data(), sharer.Data());

    stringEx text("${ZV_HOME}/$$");
    stringEx result;
    ExpandEnvRefs(result, text, 0);
    EXPECT_EQ(ToStd(result), "/home/u/$");
    EXPECT_EQ(result.Data(), text.Data());

    wstringEx wtext(L"$ZV_HOME"), wresult;
    ExpandEnvRefs(wresult, wtext, 0);
    EXPECT_EQ(ToStd(wresult), L"/home/u");
    EXPECT_EQ(wresult.Data(), wtext.Data());
}

TEST_F(EnvExpand, AtMost64Passes) {
    // A chain ZV_N0 -> ZV_N1 -> ... -> ZV_N69 = "end": each pass follows one link.
    std::vector<std::unique_ptr<EnvGuard>> chain;
    for (int i = 0; i < 70; ++i) {
        const std::string value = i == 69 ? "end" : "$ZV_N" + std::to_string(i + 1);
        chain.push_back(std::make_unique<EnvGuard>(("ZV_N" + std::to_string(i)).c_str(), value));
    }
    EXPECT_EQ(ToStd(ExpandEnvString(stringEx("$ZV_N0"))), "$ZV_N64");
    EXPECT_EQ(ToStd(ExpandEnvString(stringEx("$ZV_N10"))), "end");
    // A later start leaves fewer passes.
    stringEx text("$ZV_N0"), result;
    ExpandEnvRefs(result, text, 60);
    EXPECT_EQ(ToStd(result), "$ZV_N4");
    stringEx late("$ZV_N0");
    ExpandEnvRefs(result, late, 1000);
    EXPECT_EQ(ToStd(result), "$ZV_N1");
    stringEx early("$ZV_N0");
    ExpandEnvRefs(result, early, -5);
    EXPECT_EQ(ToStd(result), "$ZV_N64");
}

TEST_F(EnvExpand, SelfDoublingValueStops) {
    // Unbounded, 64 passes would double the text 64 times.
    EnvGuard dbl("ZV_DBL", "$ZV_DBL$ZV_DBL");
    const std::string unit = "$ZV_DBL";
    for (const std::string& text : {std::string("$ZV_DBL"), std::string("${ZV_DBL}")}) {
        SCOPED_TRACE(text);
        const std::string got = ToStd(ExpandEnvString(ToEx(text)));
        EXPECT_GT(got.size(), 1000u);
        EXPECT_LE(got.size(), text.size() + (1u << 20));
        // Each replacement was made whole: the text is still a run of references.
        ASSERT_EQ(got.size() % unit.size(), 0u);
        for (size_t i = 0; i < got.size(); i += unit.size())
            ASSERT_EQ(got.compare(i, unit.size(), unit), 0) << "at " << i;
    }
    const std::wstring wgot = ToStd(ExpandEnvString(wstringEx(L"$ZV_DBL")));
    EXPECT_GT(wgot.size(), 1000u);
    EXPECT_LE(wgot.size(), 7u + (1u << 20));
}

TEST_F(EnvExpand, GrowthStopsAtTheSizeBound) {
    // Four references of 300000 characters each: the fourth would pass 1 Mi of growth. The short
    // references go first (their own pass), so the long one is the one left standing.
    EnvGuard big("ZV_BIG", std::string(300000, 'y'));
    const std::string got = ToStd(ExpandEnvString(stringEx("$ZV_BIG$ZV_BIG${ZV_BIG}$ZV_BIG.")));
    EXPECT_EQ(got, std::string(600000, 'y') + "${ZV_BIG}" + std::string(300000, 'y') + ".");
}

TEST(GetEnvRefDelimiters, Both) {
    stringEx open, close;
    GetEnvRefDelimiters(open, close);
    EXPECT_EQ(ToStd(open), "${");
    EXPECT_EQ(ToStd(close), "}");
    wstringEx wopen, wclose;
    GetEnvRefDelimiters(wopen, wclose);
    EXPECT_EQ(ToStd(wopen), L"${");
    EXPECT_EQ(ToStd(wclose), L"}");
}
