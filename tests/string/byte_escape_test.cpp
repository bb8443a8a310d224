// Escapes and expansion drivers of byte buffers, and the shared escape scanner's behaviour when a
// command raises. Random cases check the byte members against the 8-bit members on the same bytes.
#include <random>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "string/escape.h"
#include "string/expand.h"
#include "support/catch_exp.h"
#include "support/strings.h"

using namespace Zorv;
using ZorvTest::Raises;
using ZorvTest::ToStd;

namespace {

byteEx Bytes(const std::string& s) {
    return byteEx(reinterpret_cast<const uint8*>(s.data()), s.size());
}

// (LF, n), (~, t), terminator, as (replacement, key).
const BEscapePair kTable[] = {
    {Bytes("\n"), Bytes("n")},
    {Bytes("~"), Bytes("t")},
    {},
};

struct UnescapeCase {
    const char* text;
    bool removeUnknown;
    bool keepDouble;
    const char* expect;
};

TEST(ByteEscape, UnescapeTable) {
    // The remaining escape of a doubled one is not examined again ("~~n"), nor is an inserted
    // replacement ("~tn").
    const UnescapeCase cases[] = {
        {"a~nb", false, false, "a\nb"}, {"a~xb", false, false, "a~xb"}, {"a~xb", true, false, "axb"},
        {"a~", false, false, "a~"},     {"a~", true, false, "a"},       {"a~~b", false, false, "a~b"},
        {"a~~b", false, true, "a~~b"},  {"~~n", false, false, "~n"},    {"~tn", false, false, "~n"},
        {"", true, false, ""},
    };
    for (const UnescapeCase& c : cases) {
        byteEx b = Bytes(c.text);
        EXPECT_EQ(ToStd(b.Unescape('~', kTable, c.removeUnknown, c.keepDouble)), c.expect) << c.text;
    }
    // A key longer than the rest of the buffer does not match.
    const BEscapePair longKey[] = {{Bytes("L"), Bytes("long")}, {}};
    byteEx b = Bytes("x~lon");
    EXPECT_EQ(ToStd(b.Unescape('~', longKey, false, false)), "x~lon");
    b = Bytes("x~longer");
    EXPECT_EQ(ToStd(b.Unescape('~', longKey, false, false)), "xLer");
}

TEST(ByteEscape, EscapeLaterRowsSeeEarlierOutput) {
    // The second row sees the escape byte the first one wrote.
    byteEx b = Bytes("a\nb");
    EXPECT_EQ(ToStd(b.Escape('~', kTable, false)), "a~tnb");
    const BEscapePair lfOnly[] = {{Bytes("\n"), Bytes("n")}, {}};
    b = Bytes("a\nb");
    EXPECT_EQ(ToStd(b.Escape('~', lfOnly, false)), "a~nb");
    b = Bytes("a~b");
    EXPECT_EQ(ToStd(b.Escape('~', kTable, true)), "a~t~tb");
    b = Bytes("a~b");
    EXPECT_EQ(ToStd(b.Escape('~', kTable, false)), "a~tb");
    // A table row viewing the buffer itself reads the buffer as it was.
    byteEx own = Bytes("xy");
    const BEscapePair self[] = {{byteEx::SubRef(own, 0, 1), Bytes("X")}, {}};
    EXPECT_EQ(ToStd(own.Escape('~', self, false)), "~Xy");
}

// Knows the key 'Y' (replaced by 2024, one byte consumed) and 'L' (claims 99 bytes); '!' stops.
template <class T> class KeyCmd : public IStrMatchCmd<T> {
public:
    int32 Match(const T& text, T& result) override {
        if (text.Length() && text[0] == '!') return 2;
        if (text.Length() && text[0] == 'L') {
            length = 99;
            result = T();
            return 1;
        }
        if (Text(text) == "HOME") {
            result = Of("/home");
            return 1;
        }
        if (!text.Length() || text[0] != 'Y') return 0;
        length = 1;
        result = Of("2024");
        return 1;
    }
    uint64_t GetMatchLength() const override { return length; }
    uint64_t length = 1;

private:
    static T Of(const char* s) {
        return T(reinterpret_cast<const typename T::value_type*>(s), std::strlen(s));
    }
    static std::string Text(const T& t) {
        return std::string(reinterpret_cast<const char*>(t.CStr()), t.Length());
    }
};

TEST(ByteExpand, Drivers) {
    KeyCmd<byteEx> cmd;
    byteEx out = Bytes("old");
    byteEx::ExpandEscapes(Bytes("a%Yb%%c%"), out, '%', cmd, true, false);
    EXPECT_EQ(ToStd(out), "a2024b%c");
    byteEx::ExpandEscapes(Bytes("a%Yb%%c%"), out, '%', cmd, false, true);
    EXPECT_EQ(ToStd(out), "a2024b%%c%");
    byteEx::ExpandEscapes(Bytes("a%Qb%!x%Y"), out, '%', cmd, true, false);
    EXPECT_EQ(ToStd(out), "a%Qb%!x%Y"); // stop: the rest from the marker on as it is
    byteEx::ExpandEscapes(Bytes("a%L12"), out, '%', cmd, true, false);
    EXPECT_EQ(ToStd(out), "a"); // a match length beyond the text ends at the text's end
    // The output as its own source.
    byteEx self = Bytes("%Y%Y");
    byteEx::ExpandEscapes(self, self, '%', cmd, true, false);
    EXPECT_EQ(ToStd(self), "20242024");

    byteEx in = Bytes("x%Yz%");
    EXPECT_EQ(ToStd(in.ExpandEscapeChar('%', cmd, true, false)), "x2024z");
    in = Bytes("x%Yz%");
    EXPECT_EQ(ToStd(in.ExpandEscapeChar('%', cmd, false, false)), "x2024z%");

    byteEx d = Bytes("p=${HOME}/${X}$");
    EXPECT_EQ(ToStd(d.ExpandDelimited(Bytes("${"), Bytes("}"), cmd, false)), "p=/home/${X}$");
    byteEx::ExpandDelimitedTo(Bytes("p=${HOME}/${X}$"), out, Bytes("${"), Bytes("}"), cmd, false);
    EXPECT_EQ(ToStd(out), "p=/home/$"); // the unrecognised ${X} is left out of the copy
    byteEx::ExpandDelimitedTo(byteEx(), out, Bytes("${"), Bytes("}"), cmd, false);
    EXPECT_EQ(out.Length(), 0u);
    byteEx::ExpandDelimitedTo(Bytes("a${HOME}"), out, byteEx(), Bytes("}"), cmd, false);
    EXPECT_EQ(ToStd(out), "a${HOME}");
}

// Raises on the key 'E' after replacing what came before.
class RaisingCmd : public IStrMatchCmd<stringEx> {
public:
    int32 Match(const stringEx& text, stringEx& result) override {
        if (text[0] == 'E') throw std::runtime_error("bad key");
        result = "X";
        return 1;
    }
    uint64_t GetMatchLength() const override { return 1; }
};

TEST(EscapeScanner, RaisingCommandLeavesWorkDoneAndTheRest) {
    RaisingCmd cmd;
    stringEx s("a%xb%%c%Ed%y");
    EXPECT_THROW(s.ExpandEscapeChar('%', cmd, false, false), std::runtime_error);
    EXPECT_EQ(ToStd(s), "aXb%c%Ed%y");
    stringEx out;
    EXPECT_THROW(stringEx::ExpandEscapes(stringEx("a%xb%Ec"), out, '%', cmd, false, false),
                 std::runtime_error);
    EXPECT_EQ(ToStd(out), "aXb");
}

std::string RandomText(std::mt19937& rng, int maxLen, const char* alphabet) {
    const std::string a(alphabet);
    std::string s(rng() % (maxLen + 1), ' ');
    for (char& c : s)
        c = a[rng() % a.size()];
    return s;
}

TEST(ByteEscape, RandomAgreementWithText) {
    const EscapePair textTable[] = {{stringEx("\n"), stringEx("n")}, {stringEx("~"), stringEx("t")}, {}};
    KeyCmd<byteEx> bcmd;
    KeyCmd<stringEx> scmd;
    std::mt19937 rng(1125);
    for (int iter = 0; iter < 3000; ++iter) {
        const std::string t = RandomText(rng, 12, "~ntY!\nL{}$HOME");
        const bool f1 = rng() % 2, f2 = rng() % 2;
        SCOPED_TRACE(::testing::Message() << '"' << t << "\" " << f1 << f2);
        const stringEx st(t.data(), t.size());
        byteEx b = Bytes(t);
        stringEx s = st;
        EXPECT_EQ(ToStd(b.Unescape('~', kTable, f1, f2)), ToStd(s.Unescape('~', textTable, f1, f2)));
        b = Bytes(t);
        s = st;
        EXPECT_EQ(ToStd(b.Escape('~', kTable, f1)), ToStd(s.Escape('~', textTable, f1)));
        byteEx bo;
        stringEx so;
        byteEx::ExpandEscapes(Bytes(t), bo, '~', bcmd, f1, f2);
        stringEx::ExpandEscapes(st, so, '~', scmd, f1, f2);
        EXPECT_EQ(ToStd(bo), ToStd(so));
        b = Bytes(t);
        s = st;
        EXPECT_EQ(ToStd(b.ExpandEscapeChar('~', bcmd, f1, f2)), ToStd(s.ExpandEscapeChar('~', scmd, f1, f2)));
        // The in-place driver and the copying one agree.
        EXPECT_EQ(ToStd(s), ToStd(so));
        b = Bytes(t);
        s = st;
        EXPECT_EQ(ToStd(b.ExpandDelimited(Bytes("${"), Bytes("}"), bcmd, f2)),
                  ToStd(s.ExpandDelimited(stringEx("${"), stringEx("}"), scmd, f2)));
        byteEx::ExpandDelimitedTo(Bytes(t), bo, Bytes("${"), Bytes("}"), bcmd, f2);
        stringEx::ExpandDelimitedTo(st, so, stringEx("${"), stringEx("}"), scmd, f2);
        EXPECT_EQ(ToStd(bo), ToStd(so));
    }
}

} // namespace
