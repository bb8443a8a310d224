/*
 * Compares CCsv tables with expected cells and texts in both of its styles, all-quoted and
 * quote-as-needed. Most tests go through two helpers: one fills a table from plain rows, the other
 * reads all cells back for comparison. Opening and saving are checked first with fixed texts and
 * refusals, then with random tables that must survive a save and reopen, and with random texts
 * read both by the table and by a simple model of the all-quoted style. The last test covers
 * inserting, removing, resizing and clearing. Random generators have fixed seeds, so a failing
 * round can be repeated.
 */
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "csv/csv_test_util.h"
#include "support/strings.h"
#include "support/temp_dir.h"

using namespace Zorv;
using namespace csvtest;
using ZorvTest::ScopedTempDir;
using ZorvTest::ToEx;
using ZorvTest::ToStd;

namespace {

// Reads through a const table, so the comparison can not change it. A table with rows but no
// columns gives that many empty rows.
Rows Cells(const CCsv& t) {
    Rows rows;
    for (uint64_t r = 0; r < t.GetRowCount(); ++r) {
        Row row;
        for (uint64_t c = 0; c < t.GetColumnCount(); ++c)
            row.push_back(ToStd(t.Cell(r, c)));
        rows.push_back(row);
    }
    return rows;
}

// The first row sets the width, so no later row may be longer. Shorter rows leave their remaining
// cells empty, as Resize made them, and an empty list gives a table of 0 by 0.
CCsv Table(const Rows& rows) {
    CCsv t;
    t.Resize(rows.size(), rows.empty() ? 0 : rows[0].size());
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].size(); ++c)
            t.Cell(r, c) = ToEx(rows[r][c]);
    return t;
}

// One text and the cells it must give. An empty mark leaves it to Open to find the line end in the
// text.
struct OpenCase {
    const char* name;
    std::string text;
    bool quoteAsNeeded;
    std::string mark;
    Rows rows;
};

// The delimiter and quote are not part of a case: they are "," and "'" except for two cases picked
// out by name in the loop.
TEST(CsvTable, OpenTexts) {
    // In the all-quoted style inner quotes are plain data: 'x'y','z' loses its outer quotes,
    // leaving x'y','z, and splits at ',' into x'y and z. The first line fixes the columns, so
    // after a line of two cells a third is dropped and a missing one reads as empty. In the
    // as-needed style a quote counts at the start of a cell, so a'b stays as it is, and a quoted
    // cell that is never closed runs to the end of the text.
    const std::vector<OpenCase> cases = {
        {"all-quoted", "'a','b'\n'c','d'\n", false, "\n", {{"a", "b"}, {"c", "d"}}},
        {"all-quoted, no final mark", "'a','b'\n'c','d'", false, "\n", {{"a", "b"}, {"c", "d"}}},
        {"empty line is a row", "'a','b'\n\n'c','d'\n", false, "\n", {{"a", "b"}, {"", ""}, {"c", "d"}}},
        {"columns from the first line",
         "'a','b'\n'c','d','e'\n'f'\n",
         false,
         "\n",
         {{"a", "b"}, {"c", "d"}, {"f", ""}}},
        {"all-quoted keeps inner quotes", "'x'y','z'\n", false, "\n", {{"x'y", "z"}}},
        {"all-quoted short line", "''\n'a'\n", false, "\n", {{""}, {"a"}}},
        {"unquoted line split at the delimiter", "x,y\n", false, "\n", {{"x", "y"}}},
        {"detected crlf", "'a','b'\r\n'c','d'\r\n", false, "", {{"a", "b"}, {"c", "d"}}},
        {"as needed", "a,'b,c',d\n", true, "\n", {{"a", "b,c", "d"}}},
        {"as needed doubled quote", "'x''y'\n", true, "\n", {{"x'y"}}},
        {"as needed never closed", "a,'b,c\nd\n", true, "\n", {{"a", "b,c\nd\n"}}},
        {"as needed mark in quotes", "'a\nb',c\nd,e\n", true, "\n", {{"a\nb", "c"}, {"d", "e"}}},
        {"as needed text after the closing quote", "'a'b,c\n", true, "\n", {{"ab", "c"}}},
        {"as needed quotes inside are data", "a'b,c'\n", true, "\n", {{"a'b", "c'"}}},
        {"as needed final delimiter", "a,", true, "\n", {{"a", ""}}},
        {"as needed empty lines", "\na\n\n", true, "\n", {{""}, {"a"}, {""}}},
        {"as needed nul is data",
         std::string("a\0\0b,c\n", 7),
         true,
         "\n",
         {{std::string("a\0\0b", 4), "c"}}},
        {"as needed long delimiter", "a::'b::c'::d\n", true, "\n", {{"a", "b::c", "d"}}},
        {"as needed empty quote", "a,b\n", true, "\n", {{"a", "b"}}},
    };
    for (const auto& c : cases) {
        CCsv t;
        // These comparisons tie two settings to case names: renaming either case would quietly
        // open its text with the ordinary delimiter or quote.
        const bool emptyQuote = std::string(c.name) == "as needed empty quote";
        const char* delimiter = std::string(c.name) == "as needed long delimiter" ? "::" : ",";
        t.Open(ToEx(c.text), ToEx(delimiter), ToEx(emptyQuote ? "" : "'"), c.quoteAsNeeded, ToEx(c.mark));
        EXPECT_EQ(Cells(t), c.rows) << c.name;
    }
}

TEST(CsvTable, OpenFailures) {
    // The table starts with a cell in it, so that the row count of 0 checked after each failure
    // shows that a failed Open also drops the earlier contents.
    CCsv t = Table({{"keep"}});
    // An empty text and an empty delimiter are both refused with the same code and message.
    for (const auto& [text, delimiter] :
         std::vector<std::pair<std::string, std::string>>{{"", ","}, {"a", ""}}) {
        try {
            t.Open(ToEx(text), ToEx(delimiter), ToEx("'"), true, ToEx("\n"));
            ADD_FAILURE();
        } catch (const csvExp& e) {
            EXPECT_EQ(e.GetCode(), 2);
            EXPECT_EQ(ToStd(e.GetMessage()), "CCsv::Open - nothing to open");
        }
        EXPECT_EQ(t.GetRowCount(), 0u);
    }
    ScopedTempDir dir("csvtableopen");
    // A file that can not be read is reported by zrExp or a type derived from it, so callers of
    // OpenFile have more to catch than the refusal above.
    EXPECT_THROW(t.OpenFile(ToEx(dir / "missing"), ToEx(","), ToEx("'"), true, ToEx("\n")), zrExp);
}

// Each table is compared as text and then opened again with the same settings, so a wrong expected
// text can not pass unnoticed.
TEST(CsvTable, SaveTexts) {
    struct SaveCase {
        const char* name;
        Rows rows;
        bool quoteAsNeeded;
        std::string delimiter;
        std::string text;
    };
    // The cell "a:" needs quotes although it holds no whole "::": written bare, the line would be
    // a:::b, which splits at the first "::" into a and :b. A quote inside a cell forces nothing by
    // itself, but once the cell is quoted each of its quotes is doubled. The all-quoted style
    // doubles none.
    const std::vector<SaveCase> cases = {
        {"all-quoted", {{"a", "b"}}, false, ",", "'a','b'\n"},
        {"as needed", {{"a", "b"}}, true, ",", "a,b\n"},
        {"delimiter quoted", {{"b,c", "x'y"}}, true, ",", "'b,c',x'y\n"},
        {"leading quote quoted and doubled", {{"'a'b"}}, true, ",", "'''a''b'\n"},
        {"mark quoted", {{"a\nb", ""}}, true, ",", "'a\nb',\n"},
        {"cell ending in half a delimiter", {{"a:", "b"}}, true, "::", "'a:'::b\n"},
        {"all-quoted inner quote", {{"x'y"}}, false, ",", "'x'y'\n"},
    };
    for (const auto& c : cases) {
        stringEx out;
        const CCsv t = Table(c.rows);
        t.Save(out, ToEx(c.delimiter), ToEx("'"), c.quoteAsNeeded, ToEx("\n"));
        EXPECT_EQ(ToStd(out), c.text) << c.name;
        CCsv back;
        back.Open(out, ToEx(c.delimiter), ToEx("'"), c.quoteAsNeeded, ToEx("\n"));
        EXPECT_EQ(Cells(back), c.rows) << c.name;
    }
}

// A refusal must raise csvExp with code 2 and leave the output empty, not with its earlier text.
TEST(CsvTable, SaveRefusals) {
    struct Refusal {
        const char* name;
        Rows rows;
        bool quoteAsNeeded;
        std::string quote;
        std::string delimiter;
        std::string mark;
        std::string message;
    };
    const std::string nothing = "CCsv::Save - nothing to save";
    const std::string style = "CCsv::Save - the table can not be saved in this style";
    // In the all-quoted style nothing is escaped, so a','b would come back as two cells and a cell
    // holding the mark as two lines. The cell "," counts as holding the separator because with its
    // quotes around it it is exactly ','. In the as-needed style a,b can not be protected when
    // there is no quote to put around it.
    const std::vector<Refusal> cases = {
        {"no rows", {}, true, "'", ",", "\n", nothing},
        {"empty delimiter", {{"a"}}, true, "'", "", "\n", nothing},
        {"empty mark", {{"a"}}, true, "'", ",", "", nothing},
        {"all-quoted mark in a cell", {{"a\nb"}}, false, "'", ",", "\n", style},
        {"all-quoted separator in a cell", {{"a','b"}}, false, "'", ",", "\n", style},
        {"all-quoted separator with its quotes", {{","}}, false, "'", ",", "\n", style},
        {"empty quote, cell needing quotes", {{"a,b"}}, true, "", ",", "\n", style},
    };
    for (const auto& c : cases) {
        // Filled beforehand, so the emptiness check below proves that Save cleared it.
        stringEx out("stale");
        CCsv t = Table(c.rows);
        try {
            t.Save(out, ToEx(c.delimiter), ToEx(c.quote), c.quoteAsNeeded, ToEx(c.mark));
            ADD_FAILURE() << c.name;
        } catch (const csvExp& e) {
            EXPECT_EQ(e.GetCode(), 2) << c.name;
            EXPECT_EQ(ToStd(e.GetMessage()), c.message) << c.name;
        }
        EXPECT_TRUE(out.IsEmpty()) << c.name;
    }
    // A refused table leaves an existing file alone.
    ScopedTempDir dir("csvtablesave");
    std::ofstream(dir / "t.csv") << "old\n";
    // The cell holds the mark, which the all-quoted style refuses. SaveFile has to find that out
    // before it touches the target.
    EXPECT_THROW(Table({{"a\nb"}}).SaveFile(ToEx(dir / "t.csv"), ToEx(","), ToEx("'"), false, ToEx("\n")),
                 csvExp);
    std::ifstream in(dir / "t.csv");
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "old");
}

TEST(CsvTable, FileRoundTrip) {
    ScopedTempDir dir("csvtablefile");
    const Rows rows = {{"a", "b,c"}, {"", "x'y"}};
    Table(rows).SaveFile(ToEx(dir / "t.csv"), ToEx(","), ToEx("'"), true, ToEx("\r\n"));
    CCsv t;
    // Opened with an empty mark, so the "\r\n" used for saving has to be detected from the text.
    t.OpenFile(ToEx(dir / "t.csv"), ToEx(","), ToEx("'"), true, ToEx(""));
    EXPECT_EQ(Cells(t), rows);
}

// Random tables of awkward cells: saved and opened again they come back the same in both styles,
// unless Save refuses them.
TEST(CsvTable, RoundTripOrRefusal) {
    // With a fixed seed the same tables come up on each run, so the counts compared at the end do
    // not vary by chance.
    std::mt19937 rng(1128);
    // The zero byte is added as a separate string because construction from a literal stops at the
    // first one.
    const std::string alphabet = std::string("ab,:'\"\r\n ") + std::string(1, '\0');
    struct Settings {
        std::string delimiter, quote, mark;
    };
    // Besides the plain case these cover a mark, a delimiter and a quote of two characters, and a
    // style without any quote.
    const std::vector<Settings> settings = {
        {",", "'", "\n"}, {",", "'", "\r\n"}, {"::", "'", "\n"}, {",", "\"\"", "\n"}, {";", "", "\n"}};
    // Index 0 counts the all-quoted style, index 1 quote-as-needed.
    int saved[2] = {0, 0}, refused[2] = {0, 0};
    for (int round = 0; round < 400; ++round) {
        // Taken in turn, 400 rounds give each of the five settings 80 tables.
        const Settings& s = settings[round % settings.size()];
        const size_t nrows = 1 + rng() % 4, ncols = 1 + rng() % 3;
        Rows rows(nrows, Row(ncols));
        for (auto& row : rows)
            for (auto& cell : row) {
                const int len = rng() % 5;
                for (int k = 0; k < len; ++k)
                    cell += alphabet[rng() % alphabet.size()];
            }
        const CCsv table = Table(rows);
        for (int asNeeded = 0; asNeeded < 2; ++asNeeded) {
            stringEx out;
            try {
                table.Save(out, ToEx(s.delimiter), ToEx(s.quote), asNeeded, ToEx(s.mark));
            } catch (const csvExp& e) {
                // A refusal is an accepted outcome as long as it carries code 2. A table that is
                // saved has to come back exactly.
                EXPECT_EQ(e.GetCode(), 2);
                ++refused[asNeeded];
                continue;
            }
            ++saved[asNeeded];
            CCsv back;
            back.Open(out, ToEx(s.delimiter), ToEx(s.quote), asNeeded, ToEx(s.mark));
            EXPECT_EQ(Cells(back), rows) << ToStd(out);
        }
    }
    // Quote-as-needed with a quote saves every such table; the all-quoted style refuses some.
    EXPECT_GT(saved[0], 50);
    // Without this bound and the one before it, a Save that refused everything or nothing would
    // still pass the loop.
    EXPECT_GT(refused[0], 50);
    // Four of the five settings have a quote, which makes 320 tables, so 250 is passed even if all
    // 80 without a quote were refused.
    EXPECT_GT(saved[1], 250);
}

// The all-quoted reading written out plainly: lines at every mark (a final one ends the last line),
// a line that begins with the quote loses one quote at each end and splits at quote + delimiter +
// quote, any other line splits at the delimiter; the first line gives the column count.
std::vector<std::string> SplitModel(const std::string& s, const std::string& at) {
    // One more part than there are hits, so "a,,b" gives a, an empty part and b, and an empty
    // string gives one empty part. The separator must not be empty, or the search would never move
    // on.
    std::vector<std::string> parts;
    size_t from = 0;
    for (size_t hit; (hit = s.find(at, from)) != std::string::npos; from = hit + at.size())
        parts.push_back(s.substr(from, hit - from));
    parts.push_back(s.substr(from));
    return parts;
}

// For the text 'a','b' and a second line 'f' the first line sets two columns, and the second gives
// f and an empty cell.
Rows AllQuotedModel(const std::string& text, const std::string& delimiter, const std::string& quote,
                    const std::string& mark) {
    std::vector<std::string> lines = SplitModel(text, mark);
    // A mark that ends the text ends the last line; with a mark like "||" the text "|||" ends in "|".
    if (lines.size() > 1 && lines.back().empty()) lines.pop_back();
    const std::string separator = quote + delimiter + quote;
    // With an empty quote this holds for every line, but the separator is then just the delimiter
    // and nothing is cut from the ends, so the line is split as an unquoted one.
    auto quoted = [&](const std::string& line) { return line.compare(0, quote.size(), quote) == 0; };
    // Counted on the line with its outer quotes still on. This matters for the line ',' alone: it
    // counts as two columns, while its content without the outer quotes is a single comma, so the
    // row becomes a comma and an empty cell.
    const size_t columns = SplitModel(lines[0], quoted(lines[0]) ? separator : delimiter).size();
    Rows rows;
    for (const std::string& line : lines) {
        // Stays empty for a quoted line no longer than its two quotes, such as '' or a lone ',
        // which then becomes a row of empty cells.
        Row row;
        if (!quoted(line))
            row = SplitModel(line, delimiter);
        else if (line.size() > 2 * quote.size())
            row = SplitModel(line.substr(quote.size(), line.size() - 2 * quote.size()), separator);
        // Drops cells beyond the first line's count and fills missing ones with empty text.
        row.resize(columns);
        rows.push_back(row);
    }
    return rows;
}

// Random texts over the characters that matter, with one- and two-character settings and no quote.
TEST(CsvTable, AllQuotedAgreesWithPlainModel) {
    std::mt19937 rng(2213);
    struct Settings {
        std::string delimiter, quote, mark, alphabet;
    };
    // Each alphabet holds little more than the characters of its own delimiter, quote and mark, so
    // that short texts often contain whole and partial ones. The last delimiter has quotes of its
    // own, which makes the separator '',''.
    const std::vector<Settings> settings = {
        {",", "'", "\n", "ab,'\n"},  {",", "'", "\r\n", "a,'\r\n"}, {"::", "'", "\n", "a:'\n"},
        {",", "''", "\n", "a,'\n"},  {";", "", "\n", "ab;\n"},      {",", "'", "||", "a,'|"},
        {"','", "'", "\n", "a,'\n"},
    };
    // 1400 rounds over seven settings give 200 texts for each.
    for (int round = 0; round < 1400; ++round) {
        const Settings& s = settings[round % settings.size()];
        std::string text;
        // At least one character, because Open refuses an empty text.
        const int length = 1 + rng() % 14;
        for (int k = 0; k < length; ++k)
            text += s.alphabet[rng() % s.alphabet.size()];
        CCsv t;
        t.Open(ToEx(text), ToEx(s.delimiter), ToEx(s.quote), false, ToEx(s.mark));
        const Rows model = AllQuotedModel(text, s.delimiter, s.quote, s.mark);
        EXPECT_EQ(Cells(t), model) << "text \"" << text << "\" delimiter " << s.delimiter << " quote "
                                   << s.quote;
        EXPECT_EQ(t.GetRowCount(), model.size());
    }
}

// The four shape operations share one signature, position then count, so a member pointer can
// select the one to run.
struct ShapeCase {
    const char* name;
    bool (CCsv::*op)(uint64_t, uint64_t);
    uint64_t at, count;
    bool result;
    Rows after;
};

// An operation that returns false must leave the table as it was, which is why the refused cases
// expect the base rows.
TEST(CsvTable, ShapeOperations) {
    const Rows base = {{"a", "b"}, {"c", "d"}};
    // Inserting may start right at the end, position 2 of two rows, but no further, and a count of
    // 0 is refused. Removing must fit completely: from row 1 of two, one row can go but not two.
    // The huge count guards the range check against overflow, since 1 + (2^64 - 1) wraps to 0 and
    // would look in range if the sum were compared.
    const std::vector<ShapeCase> cases = {
        {"insert rows", &CCsv::InsertRows, 1, 1, true, {{"a", "b"}, {"", ""}, {"c", "d"}}},
        {"append a row", &CCsv::InsertRows, 2, 1, true, {{"a", "b"}, {"c", "d"}, {"", ""}}},
        {"insert rows past the end", &CCsv::InsertRows, 3, 1, false, base},
        {"insert no rows", &CCsv::InsertRows, 0, 0, false, base},
        {"remove rows", &CCsv::RemoveRows, 0, 1, true, {{"c", "d"}}},
        {"remove too many rows", &CCsv::RemoveRows, 1, 2, false, base},
        {"remove rows at the end", &CCsv::RemoveRows, 2, 1, false, base},
        {"insert columns", &CCsv::InsertColumns, 1, 2, true, {{"a", "", "", "b"}, {"c", "", "", "d"}}},
        {"append a column", &CCsv::InsertColumns, 2, 1, true, {{"a", "b", ""}, {"c", "d", ""}}},
        {"insert columns past the end", &CCsv::InsertColumns, 3, 1, false, base},
        {"remove columns", &CCsv::RemoveColumns, 0, 1, true, {{"b"}, {"d"}}},
        {"remove too many columns", &CCsv::RemoveColumns, 1, 2, false, base},
        {"remove huge count", &CCsv::RemoveColumns, 1, ~uint64_t(0), false, base},
    };
    for (const auto& c : cases) {
        CCsv t = Table(base);
        EXPECT_EQ((t.*c.op)(c.at, c.count), c.result) << c.name;
        EXPECT_EQ(Cells(t), c.after) << c.name;
        EXPECT_EQ(t.GetRowCount(), c.after.size()) << c.name;
    }

    // Growing keeps the old cell in its place and adds empty ones, and ClearCells empties the
    // cells without changing the shape.
    CCsv t = Table({{"x"}});
    t.Resize(2, 3);
    EXPECT_EQ(Cells(t), Rows({{"x", "", ""}, {"", "", ""}}));
    t.Cell(1, 2) = ToEx("y");
    t.ClearCells();
    EXPECT_EQ(Cells(t), Rows({{"", "", ""}, {"", "", ""}}));
    // With no columns left, rows can no longer be inserted or removed.
    EXPECT_TRUE(t.RemoveColumns(0, 3));
    // Removing the last column leaves the row count at 2, so a row count above 0 does not mean
    // that there are cells to read.
    EXPECT_EQ(t.GetColumnCount(), 0u);
    EXPECT_EQ(t.GetRowCount(), 2u);
    EXPECT_FALSE(t.InsertRows(0, 1));
    EXPECT_FALSE(t.RemoveRows(0, 1));
    // A table without rows refuses new columns even at position 0; Resize is what gives an empty
    // table its first shape in these tests.
    CCsv empty;
    EXPECT_FALSE(empty.InsertColumns(0, 1));
}

} // namespace
