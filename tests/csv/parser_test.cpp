/*
 * Checks CCsvParser through its public calls, together with DetectLineEnd. Tables drive the text
 * cases: valid texts go through ParseAll, which builds a new parser over a memory source for each
 * one, while the error cases call GetNextRow directly to inspect the row left behind by the
 * exception. Other tests hold on to the source or its handle to watch reads and reference counts,
 * and one opens a real file to observe its lock. Each test builds its own parsers and sources, so
 * their order does not matter.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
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

// One text with the rows expected from it. Only the line end mark varies; the delimiter is a comma
// and the quote an apostrophe throughout.
struct ParseCase {
    const char* name;
    std::string text;
    std::string mark;
    Rows rows;
};

TEST(CsvParser, RowsOfTexts) {
    // A mark that matches only in part falls back to data: in "aXXYbXY" the second X breaks the
    // first match and starts a new one, which leaves "aX". A blank line gives no row, but a quoted
    // empty field gives a row with one empty text.
    const std::vector<ParseCase> cases = {
        {"plain", "a,b,c\n", "\n", {{"a", "b", "c"}}},
        {"empty middle field", "a,,c\n", "\n", {{"a", "", "c"}}},
        {"delimiter before the line end", "a,b,\n", "\n", {{"a", "b", ""}}},
        {"delimiter at the end of the input", "a,b,", "\n", {{"a", "b", ""}}},
        {"lone delimiter", ",", "\n", {{"", ""}}},
        {"quoted delimiter", "'x,y',z\n", "\n", {{"x,y", "z"}}},
        {"quoted line end spans lines", "'a\nb',c\nd\n", "\n", {{"a\nb", "c"}, {"d"}}},
        {"doubled quote is one quote", "'a''b'\n", "\n", {{"a'b"}}},
        {"only doubled quotes", "'''''',x\n", "\n", {{"''", "x"}}},
        {"quote inside an unquoted field", "a'b\n", "\n", {{"a'b"}}},
        {"blank lines skipped", "\n\na\n\n", "\n", {{"a"}}},
        {"quoted empty field is a row", "''\n", "\n", {{""}}},
        {"last line without a line end", "a\nb", "\n", {{"a"}, {"b"}}},
        {"closing quote at the end of the input", "'a',b\n'c'", "\n", {{"a", "b"}, {"c"}}},
        {"crlf", "a,b\r\nc\r\n", "\r\n", {{"a", "b"}, {"c"}}},
        {"lone cr is data", "a\rbc,d\r\n", "\r\n", {{"a\rbc", "d"}}},
        {"cr before the mark", "a\r\r\nb\r\n", "\r\n", {{"a\r"}, {"b"}}},
        {"cr at the end of the input", "a\r", "\r\n", {{"a\r"}}},
        {"lone lf is data under crlf", "a\nb\r\n", "\r\n", {{"a\nb"}}},
        {"partial mark after a closing quote", "'a'\r\n", "\r\n", {{"a"}}},
        {"partial mark at field start", "\rx,\r\r\n", "\r\n", {{"\rx", "\r"}}},
        {"quoted crlf", "'a\r\n',b\r\n", "\r\n", {{"a\r\n", "b"}}},
        {"long mark", "aXYb,cXY", "XY", {{"a"}, {"b", "c"}}},
        {"long mark partly matched", "aXXYbXY", "XY", {{"aX"}, {"b"}}},
        {"empty mark: one row", "a\nb,c", "", {{"a\nb", "c"}}},
        {"nul bytes are data",
         std::string("a\0b,\0\n", 6),
         "\n",
         {{std::string("a\0b", 3), std::string(1, '\0')}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseAll(c.text, ',', '\'', c.mark), c.rows) << c.name;
}

// collected is what the row vector holds after the exception. A field whose closing quote was read
// is in it; an unclosed one appears only in the message.
struct ErrorCase {
    const char* name;
    std::string text;
    int32 code;
    std::string message;
    Row collected;
};

TEST(CsvParser, Errors) {
    // The byte 0x80 shows as 0xffffff80 because a signed char is sign-extended before it is
    // printed in hex. In 'ab'' the last two quotes form a doubled quote, so the field is still
    // open and its content is ab'.
    const std::vector<ErrorCase> cases = {
        {"byte after a closing quote",
         "'a'b\n",
         1,
         "CCsvParser::GetNextRow - delimiter or line end mark not follow by end of qouter\n"
         "  char    = b (0x62)\n  expect  = ,\n  content = a",
         {"a"}},
        {"high byte after a closing quote",
         "x,'a'\x80",
         1,
         "CCsvParser::GetNextRow - delimiter or line end mark not follow by end of qouter\n"
         "  char    = \x80 (0xffffff80)\n  expect  = ,\n  content = a",
         {"x", "a"}},
        {"unclosed quoted field",
         "x,'abc",
         1,
         "CCsvParser::GetNextRow - the last qouted field is not closed correctly\n  content = abc",
         {"x"}},
        {"unclosed after a doubled quote",
         "'ab''",
         1,
         "CCsvParser::GetNextRow - the last qouted field is not closed correctly\n  content = ab'",
         {}},
    };
    for (const auto& c : cases) {
        CCsvParser parser;
        parser.Open(DataSourceHandle(new TextSource(c.text)), ',', '\'', ToEx("\n"));
        std::vector<stringEx> row;
        try {
            parser.GetNextRow(row);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const csvExp& e) {
            EXPECT_EQ(e.GetCode(), c.code) << c.name;
            EXPECT_EQ(ToStd(e.GetMessage()), c.message) << c.name;
            EXPECT_EQ(StdRow(row), c.collected) << c.name;
        }
    }
}

TEST(CsvParser, RowLengthQuota) {
    // The quota counts the bytes one call acts on, blank lines and the first byte of each mark
    // included; a call may act on quota + 1 bytes.
    EXPECT_EQ(ParseAll("abc\n", ',', '\'', "\n", 3), Rows({{"abc"}}));
    // The parser acts on a, b and the carriage return, three bytes for a quota of 2; the line feed
    // that completes the mark is not counted.
    EXPECT_EQ(ParseAll("ab\r\n", ',', '\'', "\r\n", 2), Rows({{"ab"}}));
    // With a quota of 3 the fifth byte is too many. The second text gets there through its two
    // blank lines, the third because quotes count as well.
    for (const char* text : {"abcd\n", "\n\nab\n", "'abcd'"}) {
        try {
            ParseAll(text, ',', '\'', "\n", 3);
            ADD_FAILURE() << text;
        } catch (const csvExp& e) {
            EXPECT_EQ(e.GetCode(), 5);
            EXPECT_EQ(ToStd(e.GetMessage()),
                      "CCsvParser::GetNextRow - out of row length quota\n  current quota = 3");
        }
    }
    // The quota is per row, and the default is 16 MiB.
    EXPECT_EQ(ParseAll("abc\nabc\n", ',', '\'', "\n", 3).size(), 2u);
    EXPECT_EQ(CCsvParser().GetRowLengthQuota(), uint64_t(16) << 20);
}

TEST(CsvParser, MarksAndFieldsAcrossBufferRefills) {
    // The mark, a doubled quote and long fields straddle the 8192-byte reads.
    const std::string longField(20000, 'x');
    // With pad 8187 the doubled quote is split, its first half at offset 8191 and its second at
    // 8192, the start of the next read. With pad 8191 the same happens to the carriage return and
    // line feed.
    for (size_t pad = 8185; pad <= 8193; ++pad) {
        const std::string a(pad, 'a');
        const std::string text = a + "\r\n'q''r'\r\n'" + longField + "',z\r\n";
        EXPECT_EQ(ParseAll(text, ',', '\'', "\r\n"), Rows({{a}, {"q'r"}, {longField, "z"}})) << pad;
        // At pad 8191 the carriage return is the last byte of a read and b the first of the next,
        // so the half-matched mark has to survive the refill and then become data.
        const std::string cr = a + "\rb\r\n";
        EXPECT_EQ(ParseAll(cr, ',', '\'', "\r\n"), Rows({{a + "\rb"}})) << pad;
    }
}

TEST(CsvParser, StateAndLifecycle) {
    CCsvParser parser;
    std::vector<stringEx> row{stringEx("stale")};
    EXPECT_TRUE(parser.IsEof());
    EXPECT_FALSE(parser.GetNextRow(row));
    EXPECT_TRUE(row.empty());

    auto* source = new TextSource("a\nb\n");
    DataSourceHandle handle(source);
    parser.Open(handle, ',', '\'', ToEx("\n"));
    // One reference is held by this test and one by the parser. Close() below drops the parser's,
    // which brings the count back to 1.
    EXPECT_EQ(handle.UseCount(), 2);
    EXPECT_FALSE(parser.IsEof());
    ASSERT_TRUE(parser.GetNextRow(row));
    EXPECT_EQ(parser.GetRowsReturned(), 1u);
    ASSERT_TRUE(parser.GetNextRow(row));
    EXPECT_EQ(StdRow(row), Row{"b"});
    EXPECT_FALSE(parser.GetNextRow(row));
    EXPECT_TRUE(row.empty());
    EXPECT_TRUE(parser.IsEof());
    EXPECT_EQ(parser.GetRowsReturned(), 2u);
    // Opening the same source again keeps the handle and starts counting again.
    parser.Open(handle, ',', '\'', ToEx("\n"));
    EXPECT_EQ(handle.UseCount(), 2);
    EXPECT_EQ(parser.GetRowsReturned(), 0u);
    parser.Close();
    EXPECT_EQ(handle.UseCount(), 1);
    EXPECT_TRUE(parser.IsEof());
    EXPECT_FALSE(parser.GetNextRow(row));
}

TEST(CsvParser, ReadOfNothingEndsTheInput) {
    CCsvParser parser;
    auto* source = new StubbornSource("a,b");
    parser.Open(DataSourceHandle(source), ',', '\'', ToEx("\n"));
    std::vector<stringEx> row;
    ASSERT_TRUE(parser.GetNextRow(row));
    EXPECT_EQ(StdRow(row), Row({"a", "b"}));
    EXPECT_FALSE(parser.GetNextRow(row));
    EXPECT_TRUE(parser.IsEof());
    // The text has no line end, so the first row is complete only when the second read returns 0.
    // The later calls must not read again. The pointer is still valid because the parser has not
    // been closed and holds the source.
    EXPECT_EQ(source->m_reads, 2);
}

TEST(CsvParser, OpenOverPath) {
    ScopedTempDir dir("csvparse");
    const std::string path = dir / "in.csv";
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before the parser opens it.
    std::ofstream(path) << "a;'b;c'\nd\n";
    CCsvParser parser;
    parser.Open(ToEx(path), ';', '\'', ToEx("\n"));
    // The file is held under a shared lock while the parser reads it.
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // A flock belongs to the open file description, so this second open conflicts with the
    // parser's even within one process. LOCK_NB makes the call fail at once instead of waiting
    // forever.
    EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
    std::vector<stringEx> row;
    ASSERT_TRUE(parser.GetNextRow(row));
    EXPECT_EQ(StdRow(row), Row({"a", "b;c"}));
    ASSERT_TRUE(parser.GetNextRow(row));
    EXPECT_FALSE(parser.GetNextRow(row));
    parser.Close();
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
    EXPECT_THROW(parser.Open(ToEx(dir / "missing.csv"), ',', '\'', ToEx("\n")), sysfileExp);
}

TEST(CsvParser, DetectLineEnd) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"no line end", "\r\n"},
        {"a\r\nb\r\n", "\r\n"},
        {"a\nb\r\n", "\n"},
        {"a\rb\r", "\r"},
        {"a\rb\n", "\n"},
        {"a\r\nb\r", "\r"},
        {std::string(32768, 'x') + "\r\r", "\r\n"},
        {std::string(32767, 'x') + "\r\n", "\r"},
    };
    // The two long texts mark the limit of the search at 32768 bytes. Line ends after it are not
    // seen, which gives the default "\r\n"; a carriage return as the last byte inside it counts
    // alone, its line feed being out of view.
    for (const auto& [text, mark] : cases)
        EXPECT_EQ(ToStd(DetectLineEnd(ToEx(text))), mark) << text.substr(0, 20);
}

} // namespace
