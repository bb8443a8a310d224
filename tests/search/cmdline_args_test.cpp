// The command-line argument list: classification of switches, lookups, plain arguments and the
// splitting of command strings.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "process/cmdline_args.h"
#include "support/strings.h"

using Zorv::CCmdLineArgs;
using Zorv::stringEx;
using ZorvTest::ToStd;

namespace {

CCmdLineArgs FromArgv(std::vector<std::string> words) {
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    CCmdLineArgs args(stringEx("-"), stringEx(":="), 1);
    args.Parse(int(argv.size()), argv.data());
    return args;
}

std::vector<std::string> Texts(const CCmdLineArgs& a) {
    std::vector<std::string> t;
    for (uint32_t i = 0; i < a.GetEntryCount(); ++i)
        t.push_back(ToStd(a.GetEntry(i).text));
    return t;
}

TEST(CmdLineArgs, SplitsSwitchesIntoNameAndValue) {
    struct Case {
        const char* arg;
        bool isSwitch;
        const char* name;
        const char* value;
    } cases[] = {
        {"-f:something", true, "f", "something"},
        {"-l:15-20", true, "l", "15-20"},
        {"-f=", true, "f", ""},
        {"-f:", true, "f", ""},
        {"-s", true, "s", ""},
        {"-o:a:b=c", true, "o", "a:b=c"}, // only the first suffix ends the name
        {"-x=y:z", true, "x", "y:z"},
        {"/s", false, "", ""}, // only "-" starts a switch here
        {"-", false, "", ""},  // an empty name makes a plain argument
        {"-:v", false, "", ""},
        {"plain", false, "", ""},
    };
    for (const Case& c : cases) {
        CCmdLineArgs a = FromArgv({"vn", c.arg});
        SCOPED_TRACE(c.arg);
        EXPECT_EQ(c.isSwitch, a.IsOptionAt(1));
        EXPECT_EQ(!c.isSwitch, a.IsArgumentAt(1));
        EXPECT_EQ(c.isSwitch ? 1 : 0, a.GetSwitchCount());
        EXPECT_EQ(c.name, ToStd(a.GetNameAt(1)));
        EXPECT_EQ(c.value, ToStd(a.GetValueAt(1)));
        EXPECT_EQ(c.isSwitch ? "" : c.arg, ToStd(a.GetArgument(0)));
    }
}

TEST(CmdLineArgs, LookupsIgnoreCaseExceptTheExactForms) {
    CCmdLineArgs a = FromArgv({"vn", "-FIC:one", "x.txt", "-fic:two", "-?", "-Unicode", "y.txt"});
    EXPECT_EQ(1, a.FindOption(stringEx("fic")));
    EXPECT_EQ(3, a.FindOption(stringEx("fic"), 1));
    EXPECT_EQ(-1, a.FindOption(stringEx("fic"), 2));
    EXPECT_EQ(3, a.FindOptionExact(stringEx("fic")));
    EXPECT_EQ(2u, a.CountOption(stringEx("FiC")));
    EXPECT_EQ(1u, a.CountOptionExact(stringEx("fic")));
    EXPECT_EQ("one", ToStd(a.GetOptionValue(stringEx("fic"))));
    EXPECT_EQ("two", ToStd(a.GetOptionValueExact(stringEx("fic"))));
    EXPECT_EQ(4, a.FindOptionExact(stringEx("?")));
    EXPECT_EQ(5, a.FindOption(stringEx("unicode")));
    // An empty name finds nothing.
    EXPECT_EQ(-1, a.FindOption(stringEx("")));
    EXPECT_EQ(0u, a.CountOption(stringEx("")));
    EXPECT_EQ("", ToStd(a.GetOptionValue(stringEx(""))));
    EXPECT_EQ(4, a.GetSwitchCount());
    EXPECT_EQ("x.txt", ToStd(a.GetArgument(0)));
    EXPECT_EQ("y.txt", ToStd(a.GetArgument(1)));
    EXPECT_EQ("", ToStd(a.GetArgument(2)));
}

TEST(CmdLineArgs, EntriesBelowTheStartIndexAreNeverSwitches) {
    CCmdLineArgs a = FromArgv({"-prog", "-s"});
    EXPECT_FALSE(a.IsOptionAt(0));
    EXPECT_FALSE(a.IsArgumentAt(0));
    EXPECT_EQ("", ToStd(a.GetNameAt(0)));
    EXPECT_EQ(1, a.FindOption(stringEx("s")));
    EXPECT_EQ(-1, a.FindOption(stringEx("prog")));
    EXPECT_FALSE(a.IsOptionAt(2)); // past the end
    std::vector<Zorv::CCmdLineArgsEntry> entries;
    EXPECT_EQ(1u, a.GetEntries(entries));
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ("-s", ToStd(entries[0].text));
    // Moving the start index re-splits: now the program entry is a switch too.
    EXPECT_TRUE(a.SetStartIndex(0));
    EXPECT_EQ(0, a.FindOption(stringEx("prog")));
    EXPECT_EQ(2, a.GetSwitchCount());
    // An empty prefix set changes nothing.
    EXPECT_FALSE(a.SetAffixes(stringEx(""), stringEx(":")));
    EXPECT_EQ(2, a.GetSwitchCount());
    EXPECT_TRUE(a.SetAffixes(stringEx("/"), stringEx(":"), 1));
    EXPECT_EQ(0, a.GetSwitchCount());
    EXPECT_EQ("-s", ToStd(a.GetArgument(0)));
}

// Plain arguments asked for in order, out of order, and after the list changed under them.
TEST(CmdLineArgs, PlainArgumentsInAnyOrder) {
    CCmdLineArgs a = FromArgv({"prog", "a", "-x", "b", "-y:1", "c", "d"});
    const std::vector<std::string> want = {"a", "b", "c", "d", ""};
    for (uint32_t n = 0; n < want.size(); ++n)
        EXPECT_EQ(want[n], ToStd(a.GetArgument(n))) << n;
    for (uint32_t n : {3u, 1u, 2u, 0u, 3u})
        EXPECT_EQ(want[n], ToStd(a.GetArgument(n))) << n;
    std::vector<std::string> words = {"prog", "-z", "e", "f"};
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    a.Parse(int(argv.size()), argv.data());
    EXPECT_EQ("f", ToStd(a.GetArgument(1)));
    EXPECT_EQ("e", ToStd(a.GetArgument(0)));
    EXPECT_EQ("", ToStd(a.GetArgument(2)));
    // Moving the start index makes the program name an argument.
    EXPECT_TRUE(a.SetStartIndex(0));
    EXPECT_EQ("prog", ToStd(a.GetArgument(0)));
    EXPECT_EQ("e", ToStd(a.GetArgument(1)));
}

// The lookups by name (which walk the switch entries only) against a scan of every entry, through
// repeated and unknown names, case variants, moved start indices, changed prefix sets (an empty one
// keeps the names) and lists parsed anew.
TEST(CmdLineArgs, LookupsAgreeWithAScanOfEveryEntry) {
    const char* const queries[] = {"f", "F", "fic",  "s", "S", "zz", "z", "-",
                                   "",  "?", "prog", "x", "v", "1",  "q"};
    auto check = [&](const CCmdLineArgs& a, const char* state) {
        SCOPED_TRACE(state);
        for (const char* q : queries) {
            const stringEx name(q);
            uint32_t count = 0, countExact = 0;
            std::vector<int64_t> nocase, exact;
            for (uint32_t i = a.GetStartIndex(); i < a.GetEntryCount(); ++i) {
                const stringEx& en = a.GetEntry(i).name;
                if (en.IsEmpty() || name.IsEmpty()) continue;
                if (en.EqualsNoCase(name)) nocase.push_back(i);
                if (ToStd(en) == q) exact.push_back(i);
            }
            count = uint32_t(nocase.size());
            countExact = uint32_t(exact.size());
            EXPECT_EQ(count, a.CountOption(name)) << q;
            EXPECT_EQ(countExact, a.CountOptionExact(name)) << q;
            for (int n = 0; n < 4; ++n) {
                const int64_t want = size_t(n) < nocase.size() ? nocase[size_t(n)] : -1;
                const int64_t wantExact = size_t(n) < exact.size() ? exact[size_t(n)] : -1;
                EXPECT_EQ(want, a.FindOption(name, n)) << q << " " << n;
                EXPECT_EQ(wantExact, a.FindOptionExact(name, n)) << q << " " << n;
                EXPECT_EQ(want < 0 ? "" : ToStd(a.GetEntry(uint32_t(want)).value),
                          ToStd(a.GetOptionValue(name, n)));
                EXPECT_EQ(wantExact < 0 ? "" : ToStd(a.GetEntry(uint32_t(wantExact)).value),
                          ToStd(a.GetOptionValueExact(name, n)));
            }
            EXPECT_EQ(-1, a.FindOption(name, -1));
        }
    };
    std::vector<std::string> words = {"-prog:0", "-f:a", "x",  "-F:b", "-f",   "-",    "-:v", "y",
                                      "-zz",     "-s",   "/s", "-S:1", "-fic", "-f=c", "-?"};
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    CCmdLineArgs a(stringEx("-"), stringEx(":="), 1);
    a.Parse(int(argv.size()), argv.data());
    check(a, "parsed");
    a.SetStartIndex(0);
    check(a, "start 0");
    a.SetAffixes(stringEx("-/"), stringEx(":"), 2);
    check(a, "other affixes");
    EXPECT_FALSE(a.SetAffixes(stringEx(""), stringEx(":")));
    check(a, "empty prefix set");
    EXPECT_FALSE(a.SetStartIndex(9)); // nothing re-split, but the lookups start further on
    check(a, "start 9, names kept");
    a.SetAffixes(stringEx("-"), stringEx(":="), 1);
    CCmdLineArgs inPlace(stringEx("-"), stringEx(":="), 1);
    inPlace.ParseInPlace(int(argv.size()), argv.data());
    check(inPlace, "in place");
    std::vector<char*> fewer(argv.begin(), argv.begin() + 4);
    a.Parse(int(fewer.size()), fewer.data());
    check(a, "parsed anew, shorter");
    stringEx cmd("p -f:1 -s \"-f:2 x\" -F");
    a.ParseCommandString(cmd);
    check(a, "command string");
    CCmdLineArgs noPrefix(stringEx(""), stringEx(":"), 1);
    noPrefix.Parse(int(argv.size()), argv.data());
    check(noPrefix, "no prefixes: no switches");
}

// Parsing in place classifies exactly as parsing copies, with every text viewing its argument.
TEST(CmdLineArgs, ParsingInPlaceEqualsParsingCopies) {
    std::vector<std::string> words = {"vn", "", "-f:a b", "-", "-:x", "file.txt", "-S=1:2", "-", "-f"};
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    for (uint32_t start : {0u, 1u, 3u}) {
        CCmdLineArgs copied(stringEx("-"), stringEx(":="), start);
        CCmdLineArgs viewed(stringEx("-"), stringEx(":="), start);
        ASSERT_TRUE(copied.Parse(int(argv.size()), argv.data()));
        ASSERT_TRUE(viewed.ParseInPlace(int(argv.size()), argv.data()));
        ASSERT_EQ(copied.GetEntryCount(), viewed.GetEntryCount());
        EXPECT_EQ(copied.GetSwitchCount(), viewed.GetSwitchCount());
        for (uint32_t i = 0; i < copied.GetEntryCount(); ++i) {
            const auto& c = copied.GetEntry(i);
            const auto& v = viewed.GetEntry(i);
            EXPECT_EQ(ToStd(c.text), ToStd(v.text)) << i;
            EXPECT_EQ(ToStd(c.name), ToStd(v.name)) << i;
            EXPECT_EQ(ToStd(c.value), ToStd(v.value)) << i;
            if (!words[i].empty()) {
                EXPECT_EQ(static_cast<const void*>(argv[i]), static_cast<const void*>(v.text.CStr())) << i;
            }
        }
        for (uint32_t n = 0; n < 6; ++n)
            EXPECT_EQ(ToStd(copied.GetArgument(n)), ToStd(viewed.GetArgument(n))) << n;
    }
    CCmdLineArgs none(stringEx("-"), stringEx(":="), 1);
    EXPECT_FALSE(none.ParseInPlace(0, nullptr));
    EXPECT_EQ(0u, none.GetEntryCount());
}

TEST(CmdLineArgs, EmptyInputLeavesTheListAsItWas) {
    CCmdLineArgs a = FromArgv({"vn", "-s"});
    EXPECT_FALSE(a.Parse(0, static_cast<char**>(nullptr)));
    EXPECT_FALSE(a.Parse(std::vector<stringEx>{}));
    stringEx blanks(" \t\r\n ");
    EXPECT_FALSE(a.ParseCommandString(blanks));
    EXPECT_EQ(2u, a.GetEntryCount());
    EXPECT_EQ(1, a.FindOption(stringEx("s")));
}

TEST(CmdLineArgs, CommandStringsSplitAtBlanksAndGroupByQuotes) {
    struct Case {
        const char* command;
        std::vector<std::string> args;
    } cases[] = {
        {"prog a b", {"prog", "a", "b"}},
        {"  prog \t a\r\n\n b  ", {"prog", "a", "b"}},
        {"prog \"a b\" c", {"prog", "a b", "c"}},
        {"prog \"a\tb\nc\" d", {"prog", "a\tb\nc", "d"}},
        {"prog x\"a b\"y", {"prog", "xa by"}},           // quotes join the group to the word around it
        {"prog \"a  b", {"prog", "a  b"}},               // an unclosed quote runs to the end
        {"prog \" \"", {"prog", " "}},                   // a quoted blank is an argument
        {"prog \"\" b", {"prog", "b"}},                  // an empty pair between arguments vanishes
        {"\"\" prog", {"", "prog"}},                     // ... but stays at the start
        {"prog \"\"", {"prog", ""}},                     // ... and at the end
        {"\"\"", {""}},                                  // only an empty pair: one empty argument
        {"prog \"say \"\"hi\"\"\"", {"prog", "say hi"}}, // a quote cannot be escaped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        CCmdLineArgs a(stringEx(c.command), stringEx("-"), stringEx(":="), 1);
        EXPECT_EQ(c.args, Texts(a));
    }
}

TEST(CmdLineArgs, NulCharactersInCommandStrings) {
    // A NUL between quotes is kept; outside quotes it is the protecting escape character itself:
    // before a key it stands for that blank, before anything else it is dropped.
    CCmdLineArgs a(stringEx(std::string("p \"x\0y z\" a\0"
                                        "20b c\0d",
                                        19)
                                .c_str(),
                            19),
                   stringEx("-"), stringEx(":="), 1);
    EXPECT_EQ((std::vector<std::string>{"p", std::string("x\0y z", 5), "a b", "cd"}), Texts(a));
}

TEST(CmdLineArgs, CommandStringIsLeftTrimmedAndCollapsed) {
    CCmdLineArgs a(stringEx("-"), stringEx(":="), 1);
    stringEx cmd("  run   \"x  y\"  -f:z  ");
    EXPECT_TRUE(a.ParseCommandString(cmd));
    EXPECT_EQ(std::string("run x\0\x32\x30\0\x32\x30y -f:z", 17), ToStd(cmd));
    EXPECT_EQ("x  y", ToStd(a.GetArgument(0)));
    EXPECT_EQ("z", ToStd(a.GetOptionValue(stringEx("f"))));
    // The Parse form works on a copy.
    stringEx original("a   b");
    a.Parse(original);
    EXPECT_EQ("a   b", ToStd(original));
}

} // namespace
