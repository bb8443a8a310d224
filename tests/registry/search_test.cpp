// Searches on one small tree: every family, recursive and not, in the tree's order; the wildcard
// test against fnmatch; the regular-expression searches through the front end.
#include <fnmatch.h>

#include "reg_test_util.h"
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
    // Builds a new tree on each call, so no test sees what another one did to its key.
    CFakeRegistry key;
    key.WriteDwordValue("v", 1u);
    key.WriteStringValue("PortNumber", "x", false);
    key.WriteDwordValue("portnumber2", 2u);
    // CreateSubkey hands back a handle on the key inside the tree, so what is written through
    // alpha shows up in searches that start at key.
    CFakeRegistry alpha = key.CreateSubkey("alpha");
    alpha.WriteStringValue("w", "y", false);
    alpha.WriteBoolValue("Apex", true);
    // alpha now has both a value and a subkey named Apex. The two kinds of name do not collide:
    // the value searches find one, the subkey searches the other.
    key.CreateSubkey("alpha\\Apex").WriteDwordValue("deep", 3u);
    key.CreateSubkey("alpha\\Apex\\z").WriteDwordValue("last", 4u);
    // This beta holds no values, so it appears in subkey listings but adds nothing to value
    // listings. It shares its name with the top-level beta, so a recursive search for that name
    // has two hits.
    key.AddSubkey("alpha\\beta");
    key.AddSubkey("Apple");
    key.CreateSubkey("beta").WriteDwordValue("Port", 5u);
    return key;
}

using Pairs = std::vector<std::pair<std::string, std::string>>;
using ZorvTest::ToStd;

// Turns the results into standard strings and keeps their order, so that comparing with a literal
// list checks the order as well as the content.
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
    // The entry put in beforehand must survive: a listing appends to the caller's list. That is
    // why the lists are cleared between calls below.
    CFakeRegistry::ValueResults values = {{"kept", "front"}};
    EXPECT_TRUE(key.ListValues(values, true, ""));
    // A key's own values come before those of its subkeys. The path is empty for the starting key
    // and otherwise ends in a separator. Apple and alpha\beta hold no values and so are absent.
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
    // Each subkey is followed by its whole subtree before the next sibling. Siblings are ordered
    // without case: by bytes Apple would come before alpha, but here "l" before "p" decides.
    EXPECT_EQ(Text(subkeys), (std::vector<std::string>{"alpha", "alpha\\Apex", "alpha\\Apex\\z",
                                                       "alpha\\beta", "Apple", "beta"}));
    subkeys.clear();
    key.ListSubkeys(subkeys, false, "Root"); // the prefix is used as given
    EXPECT_EQ(Text(subkeys), (std::vector<std::string>{"Rootalpha", "RootApple", "Rootbeta"}));

    CFakeRegistry empty;
    subkeys = {"kept"};
    values.clear();
    // Finding nothing is no failure: both calls return true on a key with no content and leave the
    // lists as they were.
    EXPECT_TRUE(empty.ListSubkeys(subkeys, true, ""));
    EXPECT_TRUE(empty.FindValuesText(values, "", -1, true, false, false, ""));
    EXPECT_EQ(Text(subkeys), std::vector<std::string>{"kept"});
    EXPECT_TRUE(values.empty());
}

TEST(RegSearch, TextTests) {
    const CFakeRegistry key = Fixture();
    // Type -1 takes values of any type, 4 keeps the dwords and 8 the bool. Without wholeName a
    // name longer than the pattern passes too. In the third case PortNumber fits the text but is
    // dropped as a string, which leaves portnumber2 and beta's Port.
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
        // A fresh list for each case, because results are appended.
        CFakeRegistry::ValueResults r;
        EXPECT_TRUE(key.FindValuesText(r, c.pattern, c.type, c.recursive, c.ignoreCase, c.wholeName, ""));
        EXPECT_EQ(Text(r), c.found) << c.pattern << " type " << c.type;
    }
    // The text is tested against the subkey's own name, not its path: "BETA" as a whole name finds
    // alpha\beta as well as the top-level beta.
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
    // Going deeper adds alpha\Apex but not alpha\beta, though the path of the latter also starts
    // with "a": the pattern has to fit the last component.
    key.FindSubkeysWildcard(r, "A*", true, true, "");
    EXPECT_EQ(Text(r), (std::vector<std::string>{"alpha", "alpha\\Apex", "Apple"}));

    // Every value name of the tree against a set of patterns, with and without case.
    const char* const patterns[] = {"*",  "?",   "P*",   "p*r*", "*2", "*o*e*",
                                    "??", "*a*", "A?ex", "*t",   "",   "v*"};
    // The expected result is filtered from this listing in its own order, so the comparison below
    // also checks that the search keeps the tree's order.
    CFakeRegistry::ValueResults all;
    key.ListValues(all, true, "");
    for (const char* pattern : patterns) {
        // Folding matters for "P*", for example: with case it fits PortNumber and Port, without
        // case portnumber2 as well.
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

// The regular-expression searches use the front end's search: case, type and the prefix as for the
// other families; names are matched in newline mode, an empty or broken pattern passes no name.
TEST(RegSearch, RegexFindsNamesThroughTheFrontEnd) {
    const CFakeRegistry key = Fixture();
    CFakeRegistry::ValueResults r;
    // The "^" anchors at the value's name and not at the prefix, or "R\" would keep "^p" from
    // matching. PortNumber fits the start without case but has no digit at its end.
    EXPECT_TRUE(key.FindValuesRegex(r, "^p.*[0-9]$", -1, true, true, true, true, "R\\"));
    EXPECT_EQ(Text(r), (Pairs{{"R\\", "portnumber2"}}));
    r.clear();
    key.FindValuesRegex(r, "^p.*\\d$", -1, true, true, true, true, "R\\"); // an alias shortcut, converted
    EXPECT_EQ(Text(r), (Pairs{{"R\\", "portnumber2"}}));
    r.clear();
    // Two dwords have a name starting with this letter, but beta's Port has a capital and case
    // counts here.
    key.FindValuesRegex(r, "^p", 4, true, false, true, false, "");
    EXPECT_EQ(Text(r), (Pairs{{"", "portnumber2"}}));
    r.clear();
    key.FindValuesRegex(r, "^P", -1, true, false, true, false, "");
    EXPECT_EQ(Text(r), (Pairs{{"", "PortNumber"}, {"beta\\", "Port"}}));
    // An empty pattern, an open group and an open bracket. The call still returns true, so the
    // return value does not tell a broken pattern from one that matched nothing.
    for (const char* nothing : {"", "(", "[a"}) {
        r.clear();
        EXPECT_TRUE(key.FindValuesRegex(r, nothing, -1, true, true, true, false, ""));
        EXPECT_TRUE(r.empty()) << nothing;
    }

    std::vector<stringEx> s;
    EXPECT_TRUE(key.FindSubkeysRegex(s, "^a(lpha|pple)$", true, true, true, false, ""));
    EXPECT_EQ(Text(s), (std::vector<std::string>{"alpha", "Apple"}));
    s.clear();
    // Not recursive, so alpha\Apex is not reached although its name has an "e".
    key.FindSubkeysRegex(s, "e", false, false, true, false, "");
    EXPECT_EQ(Text(s), (std::vector<std::string>{"Apple", "beta"}));
}

// Extended and basic syntax differ, and "^" also matches after a line feed inside a name.
TEST(RegSearch, RegexSyntaxAndNewlineMode) {
    CFakeRegistry key;
    key.WriteDwordValue("a(b", 1u);
    key.WriteDwordValue("ab", 2u);
    key.WriteDwordValue("one\ntwo", 3u);
    CFakeRegistry::ValueResults r;
    // In basic syntax "(" is a plain character, so the pattern finds the name that contains it.
    key.FindValuesRegex(r, "a(b", -1, false, false, false, false, "");
    EXPECT_EQ(Text(r), (Pairs{{"", "a(b"}}));
    r.clear();
    // In extended syntax the parentheses only group, so the pattern means "ab" and does not fit
    // "a(b".
    key.FindValuesRegex(r, "^a(b)$", -1, false, false, true, false, "");
    EXPECT_EQ(Text(r), (Pairs{{"", "ab"}}));
    r.clear();
    key.FindValuesRegex(r, "^two$", -1, false, false, true, false, "");
    EXPECT_EQ(Text(r), (Pairs{{"", "one\ntwo"}}));
}

} // namespace
