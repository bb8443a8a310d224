// The expansion drivers through match commands, 8-bit and wide.
#include <gtest/gtest.h>

#include "delim_test_util.h"
#include "string/expand.h"

using namespace Zorv;
using delimtest::Make;
using delimtest::Str;

namespace {

// Knows the key "Y" (2024, one element consumed) at the start of the text after the escape; "!"
// stops the expansion. Without consumesKey it keeps the interface's GetMatchLength (0).
template <class S> class YearCmd : public IStrMatchCmd<S> {
public:
    explicit YearCmd(bool consumesKey = true) : m_consumes(consumesKey) {}
    int32 Match(const S& text, S& result) override {
        ++calls;
        seen.push_back(Str(text));
        if (text.Length() && text[0] == '!') return 2;
        if (!text.Length() || text[0] != 'Y') return 0;
        result = Make<S>("2024");
        return 1;
    }
    uint64_t GetMatchLength() const override { return m_consumes ? 1 : IStrMatchCmd<S>::GetMatchLength(); }
    int calls = 0;
    std::vector<std::string> seen;

private:
    bool m_consumes;
};

// Knows the name HOME between delimiters; STOP stops the expansion.
template <class S> class HomeCmd : public IStrMatchCmd<S> {
public:
    int32 Match(const S& text, S& result) override {
        seen.push_back(Str(text));
        if (Str(text) == "STOP") return -1;
        if (Str(text) != "HOME") return 0;
        result = Make<S>("/home/u");
        return 1;
    }
    std::vector<std::string> seen;
};

struct EscapeCase {
    const char* text;
    bool dropTrailing;
    bool keepDouble;
    const char* expected;
};

const EscapeCase kEscapeCases[] = {
    {"%Y-x", true, false, "2024-x"},
    {"x%Yz", true, false, "x2024z"},
    {"%Q", true, false, "%Q"},
    {"a%qb%Y", true, false, "a%qb2024"},
    {"100%%", true, false, "100%"},
    {"100%%", true, true, "100%%"},
    {"%%Y", true, false, "%Y"}, // the doubled marker is plain text, Y is not a key here
    {"ab%", false, false, "ab%"},
    {"ab%", true, false, "ab"},
    {"ab%!cd%Y", true, false, "ab%!cd%Y"}, // stop: the rest verbatim, marker included
    {"%Y%!%Y", true, false, "2024%!%Y"},
    {"", true, false, ""},
    {"plain", true, false, "plain"},
    {"%Y%Y%Y", true, false, "202420242024"},
};

template <class S> void CheckEscapes() {
    using C = typename S::value_type;
    for (const EscapeCase& c : kEscapeCases) {
        SCOPED_TRACE(testing::Message()
                     << "'" << c.text << "' drop " << c.dropTrailing << " keep " << c.keepDouble);
        YearCmd<S> cmd;
        S out = Make<S>("previous");
        S::ExpandEscapes(Make<S>(c.text), out, C('%'), cmd, c.dropTrailing, c.keepDouble);
        EXPECT_EQ(c.expected, Str(out));
        EXPECT_TRUE(out.Capacity() >= 1);

        // In place, the trailing flag is removeTrailing and the rest is the same.
        YearCmd<S> cmd2;
        S s = Make<S>(c.text);
        s.ExpandEscapeChar(C('%'), cmd2, c.dropTrailing, c.keepDouble);
        EXPECT_EQ(c.expected, Str(s));
    }
    // The interface's GetMatchLength consumes nothing: only the marker is replaced.
    YearCmd<S> keepKey(false);
    S out;
    S::ExpandEscapes(Make<S>("x%Yz"), out, C('%'), keepKey, true, false);
    EXPECT_EQ("x2024Yz", Str(out));
    S s = Make<S>("x%Yz");
    s.ExpandEscapeChar(C('%'), keepKey, true, false);
    EXPECT_EQ("x2024Yz", Str(s));
}

TEST(ExpandEscapes, Narrow) {
    CheckEscapes<stringEx>();
}

TEST(ExpandEscapes, Wide) {
    CheckEscapes<wstringEx>();
}

// What the command sees, output sizing and an output that is its own source.
TEST(ExpandEscapes, ContractDetails) {
    YearCmd<stringEx> cmd;
    stringEx out;
    stringEx::ExpandEscapes(stringEx("a%qb%Y!"), out, '%', cmd, true, false);
    ASSERT_EQ(2u, cmd.seen.size());
    EXPECT_EQ("qb%Y!", cmd.seen[0]); // everything after the marker
    EXPECT_EQ("Y!", cmd.seen[1]);

    stringEx sized;
    stringEx::ExpandEscapes(stringEx(std::string(100, 'x').c_str()), sized, '%', cmd, true, false);
    EXPECT_EQ(118u, sized.Capacity()); // floor(100 x 1.17) + 1
    stringEx empty;
    stringEx::ExpandEscapes(stringEx(), empty, '%', cmd, true, false);
    EXPECT_GE(empty.Capacity(), 1u);
    EXPECT_TRUE(empty.IsTerminated());

    stringEx self("%Y/%Y");
    stringEx::ExpandEscapes(self, self, '%', cmd, true, false);
    EXPECT_EQ("2024/2024", Str(self));
    stringEx viewed("--%Y--");
    stringEx::ExpandEscapes(stringEx::SubRef(viewed, 2, 2), viewed, '%', cmd, true, false);
    EXPECT_EQ("2024", Str(viewed));
}

// A command that claims to consume more than there is cannot move the scan past the text.
TEST(ExpandEscapes, OverlongMatchLength) {
    class Greedy : public IStrMatchCmd<stringEx> {
    public:
        int32 Match(const stringEx&, stringEx& result) override {
            result = stringEx("G");
            return 1;
        }
        uint64_t GetMatchLength() const override { return ~uint64_t(0); }
    } greedy;
    stringEx out;
    stringEx::ExpandEscapes(stringEx("ab%cd"), out, '%', greedy, true, false);
    EXPECT_EQ("abG", Str(out));
    stringEx s("ab%cd%ef");
    s.ExpandEscapeChar('%', greedy, true, false);
    EXPECT_EQ("abG", Str(s));
}

struct DelimitedCase {
    const char* text;
    bool keepDouble;
    const char* inPlace;
    const char* copied;
};

// Opening "${", closing "}", a command that knows only HOME.
const DelimitedCase kDelimitedCases[] = {
    {"${HOME}/x", true, "/home/u/x", "/home/u/x"},
    {"a${HOME}b${HOME}", true, "a/home/ub/home/u", nullptr},
    // An unrecognised reference stays in place but is left out of the copy.
    {"${NOPE}/x", true, "${NOPE}/x", "/x"},
    {"a${HOME}b${zz}c", true, "a/home/ub${zz}c", "a/home/ubc"},
    {"${HOME", true, "${HOME", "${HOME"},
    {"a$", true, "a$", "a$"}, // a lone marker at the end stays
    {"a$$b", false, "a$b", "a$b"},
    {"a$$b", true, "a$$b", "a$$b"},
    {"$$", false, "$", "$"},
    {"$x${HOME}", true, "$x/home/u", "$x/home/u"},
    {"${STOP}${HOME}", true, "${STOP}${HOME}", "${STOP}${HOME}"},
    {"${HOME}${STOP}${HOME}", true, "/home/u${STOP}${HOME}", "/home/u${STOP}${HOME}"},
    {"$}", true, "$}", "$}"},
    {"", true, "", ""},
    {"${}", true, "${}", ""},
};

template <class S> void CheckDelimited() {
    const S open = Make<S>("${"), close = Make<S>("}");
    for (const DelimitedCase& c : kDelimitedCases) {
        SCOPED_TRACE(testing::Message() << "'" << c.text << "' keep " << c.keepDouble);
        const char* copied = c.copied ? c.copied : c.inPlace;
        HomeCmd<S> cmd;
        S s = Make<S>(c.text);
        s.ExpandDelimited(open, close, cmd, c.keepDouble);
        EXPECT_EQ(c.inPlace, Str(s));
        S out = Make<S>("previous");
        if constexpr (std::is_same_v<S, stringEx>)
            S::ExpandDelimitedTo(Make<S>(c.text), out, open, close, cmd, c.keepDouble);
        else
            S::ExpandDelimitedInto(Make<S>(c.text), out, open, close, cmd, c.keepDouble);
        EXPECT_EQ(copied, Str(out));
    }
    // Empty delimiters: in place nothing changes, the copy is the source.
    HomeCmd<S> cmd;
    S s = Make<S>("${HOME}");
    s.ExpandDelimited(S(), close, cmd, true);
    EXPECT_EQ("${HOME}", Str(s));
    S out;
    if constexpr (std::is_same_v<S, stringEx>)
        S::ExpandDelimitedTo(s, out, open, S(), cmd, true);
    else
        S::ExpandDelimitedInto(s, out, open, S(), cmd, true);
    EXPECT_EQ("${HOME}", Str(out));
    EXPECT_TRUE(cmd.seen.empty());
}

TEST(ExpandDelimited, Narrow) {
    CheckDelimited<stringEx>();
}

TEST(ExpandDelimited, Wide) {
    CheckDelimited<wstringEx>();
}

TEST(ExpandDelimited, CommandSeesTheName) {
    HomeCmd<stringEx> cmd;
    stringEx s("<<A>><<HOME>>");
    s.ExpandDelimited(stringEx("<<"), stringEx(">>"), cmd, true);
    // "<<" starts with a doubled marker, so with keepDouble nothing opens a reference.
    EXPECT_EQ("<<A>><<HOME>>", Str(s));
    stringEx t("[A][HOME]");
    t.ExpandDelimited(stringEx("["), stringEx("]"), cmd, true);
    EXPECT_EQ("[A]/home/u", Str(t));
    ASSERT_EQ(2u, cmd.seen.size());
    EXPECT_EQ("A", cmd.seen[0]);
    EXPECT_EQ("HOME", cmd.seen[1]);
    // Delimiters that view the string being rewritten keep their text.
    stringEx u("{HOME}{HOME}");
    u.ExpandDelimited(stringEx::SubRef(u, 0, 1), stringEx::SubRef(u, 5, 1), cmd, true);
    EXPECT_EQ("/home/u/home/u", Str(u));
}

} // namespace
