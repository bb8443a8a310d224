// The escape tables: exact rows, terminators, and that every string borrows a literal.
#include <string>

#include <gtest/gtest.h>

#include "string/alias_tables.h"
#include "string/escape.h"
#include "support/strings.h"

using namespace Zorv;
using ZorvTest::ToStd;

namespace {

// Row order matters: the tests below compare by index, and the last seven rows, from "r" at index
// 20 to "'" at index 26, must also be the rows of EscapeAliasTable in the same order.
const std::pair<const char*, const char*> kRegexRows[] = {
    {"a", "[[:alpha:]]"},   {"l", "[[:lower:]]"},   {"u", "[[:upper:]]"},
    {"s", "[[:space:]]"},   {"d", "[[:digit:]]"},   {"x", "[[:xdigit:]]"},
    {"p", "[[:print:]]"},   {"o", "[0-7]"},         {"O", "[^0-7]"},
    {"w", "[[:alnum:]_]"},  {"W", "[^[:alnum:]_]"}, {"A", "[^[:alpha:]]"},
    {"L", "[^[:lower:]]"},  {"U", "[^[:upper:]]"},  {"S", "[^[:space:]]"},
    {"D", "[^[:digit:]]"},  {"X", "[^[:xdigit:]]"}, {"P", "[^[:print:]]"},
    {"<", "[^[:alpha:]_]"}, {">", "[^[:alnum:]_]"}, {"r", "\x0D"},
    {"n", "\x0A"},          {"b", "\x08"},          {"t", "\x09"},
    {"v", "\x0B"},          {"\"", "\""},           {"'", "'"},
};

void ExpectBorrowed(const stringEx& s) {
    // An empty string passes whether or not it is borrowed; only one with text must point at
    // memory it does not own.
    EXPECT_TRUE(s.Length() == 0 || s.IsBorrowed());
    EXPECT_EQ(0, s.UseCount());
}

TEST(AliasTables, RegexAliasRows) {
    // Fatal on a mismatch, because the loop and the terminator check below index the table up to
    // row 27.
    ASSERT_EQ(27u, EscapeTableRows(RegexAliasTable));
    for (uint64_t i = 0; i < 27; ++i) {
        // The trace counts rows from 1, so a failure at index 20 is reported as 21.
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(kRegexRows[i].first, ToStd(RegexAliasTable[i].key));
        EXPECT_EQ(kRegexRows[i].second, ToStd(RegexAliasTable[i].replacement));
        EXPECT_EQ(1u, RegexAliasTable[i].key.Length());
        ExpectBorrowed(RegexAliasTable[i].key);
        ExpectBorrowed(RegexAliasTable[i].replacement);
    }
    // The row behind the last one is part of the array and has an empty key, which marks the
    // table's end.
    EXPECT_EQ(0u, RegexAliasTable[27].key.Length());
    EXPECT_EQ(0u, RegexAliasTable[27].replacement.Length());
}

TEST(AliasTables, EscapeAliasIsTheLastSevenRows) {
    ASSERT_EQ(7u, EscapeTableRows(EscapeAliasTable));
    for (uint64_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        // Row 0 here is row 20 of the larger table ("r") and row 6 is its row 26 ("'").
        EXPECT_EQ(ToStd(RegexAliasTable[20 + i].key), ToStd(EscapeAliasTable[i].key));
        EXPECT_EQ(ToStd(RegexAliasTable[20 + i].replacement), ToStd(EscapeAliasTable[i].replacement));
        ExpectBorrowed(EscapeAliasTable[i].key);
    }
}

TEST(AliasTables, DirectorMark) {
    EXPECT_EQ("***", ToStd(RegexDirectorMark));
    EXPECT_EQ(3u, RegexDirectorMark.Length());
    // A borrowed string's capacity holds a mark instead of a size.
    EXPECT_EQ(stringEx::kBorrowedMark, RegexDirectorMark.Capacity());
    EXPECT_TRUE(RegexDirectorMark.IsBorrowed());
    // Comparing addresses shows that both names refer to one object, not to two equal strings.
    EXPECT_EQ(&RegexDirectorMark, &RegexDirectorPrefix);
}

// The tables as the regular-expression front end uses them: backslash, unknown escapes kept,
// doubled escapes kept.
TEST(AliasTables, UnescapeThroughTheTables) {
    struct Case {
        // Passed on without a row count, so the end has to be found from the terminator row.
        const EscapePair* table;
        const char* in;
        const char* out;
    };
    // In "a\\.b\\\\d" the doubled backslash is consumed as a pair, so the d behind it is plain
    // text and does not become [[:digit:]]. "\\d" expands with the first table but stays as it is
    // with the second, which has no row for d.
    const Case cases[] = {
        {RegexAliasTable, "\\d+\\s\\W", "[[:digit:]]+[[:space:]][^[:alnum:]_]"},
        {RegexAliasTable, "\\<x\\>", "[^[:alpha:]_]x[^[:alnum:]_]"},
        {RegexAliasTable, "a\\.b\\\\d", "a\\.b\\\\d"},
        {RegexAliasTable, "\\\"q\\'", "\"q'"},
        {EscapeAliasTable, "a\\tb", "a\tb"},
        {EscapeAliasTable, "\\d", "\\d"},
        {EscapeAliasTable, "\\r\\n\\b\\v", "\r\n\b\v"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        stringEx s(c.in);
        // Rewrites s in place, so each case builds a fresh string.
        s.Unescape('\\', c.table, false, true);
        EXPECT_EQ(c.out, ToStd(s));
    }
}

} // namespace
