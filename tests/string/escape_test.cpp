// Unescape and escape through (replacement, key) tables, 8-bit and wide, and the wide tables.
#include <gtest/gtest.h>

#include "delim_test_util.h"
#include "string/escape.h"

using namespace Zorv;
using delimtest::Make;
using delimtest::Str;

namespace {

struct UnescapeCase {
    const char* text;
    bool removeUnknown;
    bool keepDouble;
    const char* expected;
};

// Backslash and the escape table of replacement texts.
const UnescapeCase kEscapeTableCases[] = {
    {"a\\tb", false, true, "a\tb"},
    {"a\\\\t", false, true, "a\\\\t"}, // a doubled escape stays doubled and is skipped
    {"a\\q", false, true, "a\\q"},     // unknown escapes stay
    {"a\\", false, true, "a\\"},       // so does a trailing one
    {"a\\qb", true, false, "aqb"},
    {"a\\\\t", true, false, "a\\t"}, // one backslash removed, the other not examined again
    {"a\\", true, false, "a"},
    {"\\\\\\n", false, false, "\\\n"}, // three backslashes and n: one backslash, a line feed
    {"\\d", false, true, "\\d"},
    {"\\d", true, true, "d"},
    {"\\r\\n\\b\\t\\v\\\"\\'", false, true, "\r\n\b\t\v\"'"},
    {"x\\", true, true, "x"},
    {"no escapes", true, false, "no escapes"},
    {"", true, false, ""},
    {"\\n\\n", false, true, "\n\n"}, // the replacement is not examined again
};

template <class S, class Pair> void CheckUnescape(const Pair* table) {
    using C = typename S::value_type;
    for (const UnescapeCase& c : kEscapeTableCases) {
        SCOPED_TRACE(testing::Message()
                     << "'" << c.text << "' remove " << c.removeUnknown << " keep " << c.keepDouble);
        S s = Make<S>(c.text);
        s.Unescape(C('\\'), table, c.removeUnknown, c.keepDouble);
        EXPECT_EQ(c.expected, Str(s));
    }
}

TEST(Unescape, EscapeAliasTableNarrow) {
    CheckUnescape<stringEx>(EscapeAliasTable);
}

TEST(Unescape, EscapeAliasTableWide) {
    CheckUnescape<wstringEx>(WEscapeAliasTable);
}

TEST(Unescape, RegexAliasTables) {
    stringEx s("\\d+\\s\\W\\<\\>\\\\.\\.");
    s.Unescape('\\', RegexAliasTable, false, true);
    EXPECT_EQ("[[:digit:]]+[[:space:]][^[:alnum:]_][^[:alpha:]_][^[:alnum:]_]\\\\.\\.", Str(s));
    wstringEx w(L"\\d+\\D");
    w.Unescape(L'\\', WRegexAliasTable, false, true);
    EXPECT_EQ(L"[[:digit:]]+[^[:digit:]]", std::wstring(w.CStr()));
}

// Rows with longer keys, a key that does not fit, an empty key, the first matching row winning.
TEST(Unescape, OwnTables) {
    const EscapePair rows[] = {
        {stringEx("X"), stringEx("ab")},
        {stringEx("Y"), stringEx("a")},
        {stringEx("gone"), stringEx("zz")},
        {},
    };
    stringEx s("\\abc\\ac\\a");
    s.Unescape('\\', rows, false, false);
    EXPECT_EQ("XcYcY", Str(s));
    stringEx t("\\ab");
    const EscapePair longKey[] = {{stringEx("X"), stringEx("abc")}, {}};
    t.Unescape('\\', longKey, false, false); // the key does not fit: unrecognised
    EXPECT_EQ("\\ab", Str(t));
    t.Unescape('\\', longKey, true, false);
    EXPECT_EQ("ab", Str(t));
    const EscapePair anyEscape[] = {{stringEx("<>"), stringEx()}, {}};
    stringEx u("a~b~c");
    u.Unescape('~', anyEscape, false, false);
    EXPECT_EQ("a<>b<>c", Str(u));
    // A row may replace with an empty text.
    const EscapePair drop[] = {{stringEx(), stringEx("x")}, {}};
    stringEx v("1~x2");
    v.Unescape('~', drop, false, false);
    EXPECT_EQ("12", Str(v));
    // The zero byte as escape character, and a null table (no rows).
    stringEx z(std::string("a\0tb\0\0c", 7).c_str(), 7);
    const EscapePair tab[] = {{stringEx("\t"), stringEx("t")}, {}};
    z.Unescape('\0', tab, true, false);
    EXPECT_EQ(std::string("a\tb\0c", 5), Str(z));
    stringEx n("a\\b");
    n.Unescape('\\', static_cast<const EscapePair*>(nullptr), true, false);
    EXPECT_EQ("ab", Str(n));
}

TEST(Escape, Tables) {
    const EscapePair tab[] = {{stringEx("\t"), stringEx("09")}, {}};
    stringEx s("a~b\tc");
    s.Escape('~', tab, true);
    EXPECT_EQ("a~~b~09c", Str(s));
    stringEx e;
    e.Escape('~', tab, true);
    EXPECT_EQ(0u, e.Length());
    EXPECT_EQ(nullptr, e.Data());

    wstringEx w(L"a\t\\");
    w.Escape(L'\\', WEscapeAliasTable, true);
    EXPECT_EQ(L"a\\t\\\\", std::wstring(w.CStr()));
    wstringEx single(L"\\");
    single.Escape(L'\\', WEscapeAliasTable, false);
    EXPECT_EQ(L"\\", std::wstring(single.CStr()));
    // Later rows see what earlier rows inserted.
    const EscapePair chain[] = {{stringEx("a"), stringEx("b")}, {stringEx("b"), stringEx("c")}, {}};
    stringEx c("a");
    c.Escape('%', chain, false);
    EXPECT_EQ("%%c", Str(c));
}

// Escaping with doubling and unescaping with both flags cleared gives the text back.
TEST(Escape, RoundTrip) {
    const char* texts[] = {"a\t\\", "\\\\", "plain", "\r\n\"'\v\b", "\\t", ""};
    for (const char* t : texts) {
        SCOPED_TRACE(t);
        stringEx s(t);
        s.Escape('\\', EscapeAliasTable, true);
        s.Unescape('\\', EscapeAliasTable, false, false);
        EXPECT_EQ(t, Str(s));
        wstringEx w = Make<wstringEx>(t);
        w.Escape(L'\\', WEscapeAliasTable, true);
        w.Unescape(L'\\', WEscapeAliasTable, false, false);
        EXPECT_EQ(t, Str(w));
    }
}

// A table whose strings view the text being rewritten still reads what it held before the call.
TEST(Escape, TableViewingTheString) {
    stringEx s("ab~a");
    const EscapePair rows[] = {{stringEx::SubRef(s, 1, 1), stringEx::SubRef(s, 0, 1)}, {}}; // "b" for "~a"
    s.Unescape('~', rows, false, false);
    EXPECT_EQ("abb", Str(s));
}

TEST(WideTables, RowsAndDirector) {
    ASSERT_EQ(kRegexAliasRows, EscapeTableRows(WRegexAliasTable));
    ASSERT_EQ(kEscapeAliasRows, EscapeTableRows(WEscapeAliasTable));
    for (uint64_t i = 0; i < kRegexAliasRows; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Str(RegexAliasTable[i].key), Str(WRegexAliasTable[i].key));
        EXPECT_EQ(Str(RegexAliasTable[i].replacement), Str(WRegexAliasTable[i].replacement));
        EXPECT_TRUE(WRegexAliasTable[i].key.IsBorrowed());
        EXPECT_EQ(0, WRegexAliasTable[i].replacement.UseCount());
    }
    for (uint64_t i = 0; i < kEscapeAliasRows; ++i) {
        EXPECT_EQ(Str(EscapeAliasTable[i].key), Str(WEscapeAliasTable[i].key));
        EXPECT_EQ(Str(EscapeAliasTable[i].replacement), Str(WEscapeAliasTable[i].replacement));
    }
    EXPECT_EQ("***", Str(WRegexDirectorPrefix));
    EXPECT_EQ(wstringEx::kBorrowedMark, WRegexDirectorPrefix.Capacity());
}

} // namespace
