// Searches on one small tree: every family, recursive and not, in the tree's order; the wildcard
// test against fnmatch; the regular-expression searches through a stand-in finder built on regcomp.
#include <fnmatch.h>
#include <regex.h>

#include "reg_test_util.h"
#include "registry/reg_regex_seam.h"
#include "support/catch_exp.h"
#include "support/strings.h"

using namespace Zorv;
using namespace regtest;

namespace {

//   key: v (dword), PortNumber (string), portnumber2 (dword)
//   alpha: w (string), Apex (bool)
//     Apex: deep (dword)
//       z: last (dword)
//     beta: (none)
//   Apple: (none)
//   beta: Port (dword)
CFakeRegistry Fixture() {
    CFakeRegistry key;
    key.WriteDwordValue("v", 1u);
    key.WriteStringValue("PortNumber", "x", false);
    key.WriteDwordValue("portnumber2", 2u);
    CFakeRegistry alpha = key.CreateSubkey("alpha");
    alpha.WriteStringValue("w", "y", false);
    alpha.WriteBoolValue("Apex", true);
    key.CreateSubkey("alpha\\Apex").WriteDwordValue("deep", 3u);
    key.CreateSubkey("alpha\\Apex\\z").WriteDwordValue("last", 4u);
    key.AddSubkey("alpha\\beta");
    key.AddSubkey("Apple");
    key.CreateSubkey("beta").WriteDwordValue("Port", 5u);
    return key;
}

using Pairs = std::vector<std::pair<std::string, std::string>>;
using ZorvTest::CatchExp;
using ZorvTest::Caught;
using ZorvTest::ToStd;

Pairs Text(const CFakeRegistry::ValueResults& r) {
    Pairs out;
    for (const auto& [path, name] : r)
        out.emplace_back(ToStd(path), ToStd(name));
    return out;
}

std::vector<std::string> Text(const std::vector<stringEx>& r) {
    std::vector<std::string> out;
    for (const auto& p : r)
        out.push_back(ToStd(p));
    return out;
}

TEST(RegSearch, ListingsInTreeOrder) {
    const CFakeRegistry key = Fixture();
    CFakeRegistry::ValueResults values = {{"kept", "front"}};
    EXPECT_TRUE(key.ListValues(values, true, ""));
    EXPECT_EQ(Text(values), (Pairs{{"kept", "front"},
                                   {"", "PortNumber"},
                                   {"", "portnumber2"},
                                   {"", "v"},
                                   {"alpha\\", "Apex"},
                                   {"alpha\\", "w"},
                                   {"alpha\\Apex\\", "deep"},
                                   {"alpha\\Apex\\z\\", "last"},
                                   {"beta\\", "Port"}}));
    values.clear();
    key.ListValues(values, false, "Root\\");
    EXPECT_EQ(Text(values), (Pairs{{"Root\\", "PortNumber"}, {"Root\\", "portnumber2"}, {"Root\\", "v"}}));

    std::vector<stringEx> subkeys;
    EXPECT_TRUE(key.ListSubkeys(subkeys, true, ""));
    EXPECT_EQ(Text(subkeys), (std::vector<std::string>{"alpha", "alpha\\Apex", "alpha\\Apex\\z",
                                                       "alpha\\beta", "Apple", "beta"}));
    subkeys.clear();
    key.ListSubkeys(subkeys, false, "Root"); // the prefix is used as given
    EXPECT_EQ(Text(subkeys), (std::vector<std::string>{"Rootalpha", "RootApple", "Rootbeta"}));

    CFakeRegistry empty;
    subkeys = {"kept"};
    values.clear();
    EXPECT_TRUE(empty.ListSubkeys(subkeys, true, ""));
    EXPECT_TRUE(empty.FindValuesText(values, "", -1, true, false, false, ""));
    EXPECT_EQ(Text(subkeys), std::vector<std::string>{"kept"});
    EXPECT_TRUE(values.empty());
}

TEST(RegSearch, TextTests) {
    const CFakeRegistry key = Fixture();
    const struct {
        const char* pattern;
        int type;
        bool recursive, ignoreCase, wholeName;
        Pairs found;
    } valueCases[] = {
        {"Port", -1, false, false, false, {{"", "PortNumber"}}},
        {"Port", -1, false, true, false, {{"", "PortNumber"}, {"", "portnumber2"}}},
        {"Port", 4, true, true, false, {{"", "portnumber2"}, {"beta\\", "Port"}}},
        {"port", -1, true, true, true, {{"beta\\", "Port"}}},
        {"port", -1, true, false, true, {}},
        {"", 8, true, false, false, {{"alpha\\", "Apex"}}},
        {"PortNumberX", -1, false, false, false, {}},
    };
    for (const auto& c : valueCases) {
        CFakeRegistry::ValueResults r;
        EXPECT_TRUE(key.FindValuesText(r, c.pattern, c.type, c.recursive, c.ignoreCase, c.wholeName, ""));
        EXPECT_EQ(Text(r), c.found) << c.pattern << " type " << c.type;
    }
    const struct {
        const char* pattern;
        bool recursive, ignoreCase, wholeName;
        std::vector<std::string> found;
    } subkeyCases[] = {
        {"ap", true, true, false, {"alpha\\Apex", "Apple"}},   {"ap", true, false, false, {}},
        {"BETA", true, true, true, {"alpha\\beta", "beta"}},   {"beta", false, false, true, {"beta"}},
        {"", false, false, false, {"alpha", "Apple", "beta"}},
    };
    for (const auto& c : subkeyCases) {
        std::vector<stringEx> r;
        EXPECT_TRUE(key.FindSubkeysText(r, c.pattern, c.recursive, c.ignoreCase, c.wholeName, ""));
        EXPECT_EQ(Text(r), c.found) << c.pattern;
    }

    // The empty name: an empty pattern passes it except without case.
    CFakeRegistry blank;
    blank.WriteDwordValue("", 1u);
    CFakeRegistry::ValueResults r;
    blank.FindValuesText(r, "", -1, false, false, false, "");
    EXPECT_EQ(r.size(), 1u);
    r.clear();
    blank.FindValuesText(r, "", -1, false, true, false, "");
    EXPECT_TRUE(r.empty());
}

TEST(RegSearch, WildcardAgainstFnmatch) {
    const CFakeRegistry key = Fixture();
    std::vector<stringEx> r;
    key.FindSubkeysWildcard(r, "A*", false, true, "");
    EXPECT_EQ(Text(r), (std::vector<std::string>{"alpha", "Apple"}));
    r.clear();
    key.FindSubkeysWildcard(r, "A*", true, true, "");
    EXPECT_EQ(Text(r), (std::vector<std::string>{"alpha", "alpha\\Apex", "Apple"}));

    // Every value name of the tree against a set of patterns, with and without case.
    const char* const patterns[] = {"*",  "?",   "P*",   "p*r*", "*2", "*o*e*",
                                    "??", "*a*", "A?ex", "*t",   "",   "v*"};
    CFakeRegistry::ValueResults all;
    key.ListValues(all, true, "");
    for (const char* pattern : patterns) {
        for (bool fold : {false, true}) {
            CFakeRegistry::ValueResults found;
            key.FindValuesWildcard(found, pattern, -1, true, fold, "");
            Pairs expect;
            for (const auto& [path, name] : all)
                if (fnmatch(pattern, name.CStr(), FNM_NOESCAPE | (fold ? FNM_CASEFOLD : 0)) == 0)
                    expect.emplace_back(ToStd(path), ToStd(name));
            EXPECT_EQ(Text(found), expect) << pattern << (fold ? " folded" : "");
        }
    }
}

// A stand-in for the regular-expression front end: POSIX regcomp with the flags the searches pass.
struct FinderCall {
    bool newline, notBol, notEol, convert, context;
    uint32 nth;
    uint64_t start;
};
FinderCall g_lastCall;
int g_calls = 0;

bool StandInFinder(const stringEx& text, std::vector<TextRange>& ranges, stringEx pattern, uint32 nth,
                   uint64_t start, bool ignoreCase, bool newline, bool extended, bool notBol, bool notEol,
                   bool convert, bool context) {
    ++g_calls;
    g_lastCall = {newline, notBol, notEol, convert, context, nth, start};
    if (pattern.IsEmpty() || start >= text.Length()) return false;
    regex_t re;
    const int flags =
        (extended ? REG_EXTENDED : 0) | (ignoreCase ? REG_ICASE : 0) | (newline ? REG_NEWLINE : 0);
    if (regcomp(&re, pattern.CStr(), flags) != 0) return false;
    regmatch_t m;
    const bool hit = regexec(&re, text.CStr(), 1, &m, 0) == 0;
    regfree(&re);
    if (hit) ranges.assign(1, TextRange{uint64_t(m.rm_so), uint64_t(m.rm_eo - m.rm_so)});
    return hit;
}

struct InstalledFinder {
    RegRegexFinder previous;
    InstalledFinder() : previous(SetRegRegexFinder(StandInFinder)) {}
    ~InstalledFinder() { SetRegRegexFinder(previous); }
};

TEST(RegSearch, RegexThroughTheFinder) {
    const CFakeRegistry key = Fixture();
    InstalledFinder installed;
    CFakeRegistry::ValueResults r;
    EXPECT_TRUE(key.FindValuesRegex(r, "^p.*[0-9]$", -1, true, true, true, true, "R\\"));
    EXPECT_EQ(Text(r), (Pairs{{"R\\", "portnumber2"}}));
    EXPECT_TRUE(g_lastCall.newline && g_lastCall.convert && g_lastCall.context);
    EXPECT_FALSE(g_lastCall.notBol || g_lastCall.notEol);
    EXPECT_EQ(g_lastCall.nth, 0u);
    EXPECT_EQ(g_lastCall.start, 0u);
    r.clear();
    key.FindValuesRegex(r, "^p", 4, true, false, true, false, "");
    EXPECT_EQ(Text(r), (Pairs{{"", "portnumber2"}}));
    EXPECT_FALSE(g_lastCall.convert);
    r.clear();
    key.FindValuesRegex(r, "", -1, true, true, true, false, "");
    EXPECT_TRUE(r.empty());

    std::vector<stringEx> s;
    EXPECT_TRUE(key.FindSubkeysRegex(s, "^a(lpha|pple)$", true, true, true, false, ""));
    EXPECT_EQ(Text(s), (std::vector<std::string>{"alpha", "Apple"}));
    s.clear();
    key.FindSubkeysRegex(s, "e", false, false, true, false, "");
    EXPECT_EQ(Text(s), (std::vector<std::string>{"Apple", "beta"}));
}

// The finder installed from the start is the front end's cached search, with its alias shortcuts.
TEST(RegSearch, RegexThroughTheFrontEndByDefault) {
    const CFakeRegistry key = Fixture();
    CFakeRegistry::ValueResults r;
    EXPECT_TRUE(key.FindValuesRegex(r, "^p.*\\d$", -1, true, true, true, true, "R\\"));
    EXPECT_EQ(Text(r), (Pairs{{"R\\", "portnumber2"}}));
    std::vector<stringEx> s;
    EXPECT_TRUE(key.FindSubkeysRegex(s, "^a(lpha|pple)$", true, true, true, false, ""));
    EXPECT_EQ(Text(s), (std::vector<std::string>{"alpha", "Apple"}));
}

TEST(RegSearch, RegexWithoutAFinderIsRefused) {
    const CFakeRegistry key = Fixture();
    const RegRegexFinder previous = SetRegRegexFinder(nullptr);
    CFakeRegistry::ValueResults r;
    std::vector<stringEx> s;
    const Caught fv =
        CatchExp<regExp>([&] { key.FindValuesRegex(r, "v", -1, true, false, true, false, ""); });
    EXPECT_EQ(fv.code, 20);
    EXPECT_EQ(fv.message, "CFakeRegistry::FindValuesRegex - no regular-expression matcher is installed");
    EXPECT_EQ(CatchExp<regExp>([&] { key.FindSubkeysRegex(s, "a", true, false, true, false, ""); }).code, 20);
    SetRegRegexFinder(previous);
}

} // namespace
