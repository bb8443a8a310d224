/*
 * Checks the text that CCsvWriter produces and when that text reaches its destination, which is
 * either a sink owned by the caller or a file named by path. Rows are appended one at a time,
 * gather in a buffer, and go out when it fills, on a flush, on Close or when the writer is opened
 * again. A recording sink lets the tests see individual writes and flushes, while the path tests
 * look at the folder and the file's contents. Written text is also read back through the parser to
 * show that rows survive unchanged.
 */
#include <dirent.h>
#include <sys/stat.h>

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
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

// Binary mode, so line ends compare byte for byte. A file that can not be opened reads as empty.
std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The folder must exist. Names come in the order the system lists them, so the tests compare a
// count or a single name.
std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    while (dirent* e = ::readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    ::closedir(d);
    return names;
}

// The modes differ in what they quote: 0 quotes where needed, 1 also quotes empty fields, 2 quotes
// all fields.
struct WriteCase {
    const char* name;
    int mode;
    std::string mark;
    Rows rows;
    std::string text;
};

TEST(CsvWriter, TextOfRows) {
    // A row of one empty field is written as '' even in mode 0, since it would otherwise be a
    // blank line. Under "\r\n" a lone "\r" is quoted because it begins the mark, while a lone "\n"
    // is not. Without a mark all fields are quoted and nothing ends the row.
    const std::vector<WriteCase> cases = {
        {"plain", 0, "\n", {{"a", "b", "c"}}, "a,b,c\n"},
        {"delimiter quoted", 0, "\n", {{"x,y", "z"}}, "'x,y',z\n"},
        {"inner quote stays unquoted", 0, "\n", {{"a'b"}}, "a'b\n"},
        {"leading quote quoted and doubled", 0, "\n", {{"'a"}}, "'''a'\n"},
        {"quotes doubled in a quoted field", 0, "\n", {{"a'b,c"}}, "'a''b,c'\n"},
        {"empty field mode 0", 0, "\n", {{"", "z"}}, ",z\n"},
        {"empty field mode 1", 1, "\n", {{"", "z"}}, "'',z\n"},
        {"empty field mode 2", 2, "\n", {{"", "z"}}, "'','z'\n"},
        {"one empty field", 0, "\n", {{""}}, "''\n"},
        {"line end quoted", 0, "\n", {{"a\nb"}}, "'a\nb'\n"},
        {"lone lf under crlf unquoted", 0, "\r\n", {{"a\nb"}}, "a\nb\r\n"},
        {"lone cr under crlf quoted", 0, "\r\n", {{"a\rb"}}, "'a\rb'\r\n"},
        {"crlf quoted", 0, "\r\n", {{"a\r\nb", "c"}}, "'a\r\nb',c\r\n"},
        {"empty mark quotes all", 0, "", {{"a", "b"}}, "'a','b'"},
        {"several rows", 0, "\n", {{"a"}, {"b", ""}}, "a\nb,\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WriteAll(c.rows, c.mode, ',', '\'', c.mark), c.text) << c.name;
}

TEST(CsvWriter, RefusedRows) {
    struct Refusal {
        const char* name;
        char delimiter;
        char quote;
        std::string mark;
        Rows rows;
        std::string message;
    };
    // Each of these would be ambiguous to read. Without a mark nothing separates a second row from
    // the first, and a mark that begins with the delimiter or the quote looks like one of them
    // right after a field.
    const std::vector<Refusal> cases = {
        {"empty row", ',', '\'', "\n", {{}}, "CCsvWriter::AppendRow - nothing to append"},
        {"second row without a mark",
         ',',
         '\'',
         "",
         {{"a"}, {"b"}},
         "CCsvWriter::AppendRow - the row can not be written to read back the same"},
        {"delimiter is the quote",
         ',',
         ',',
         "\n",
         {{"a"}},
         "CCsvWriter::AppendRow - the row can not be written to read back the same"},
        {"mark begins with the delimiter",
         ',',
         '\'',
         ",\n",
         {{"a"}},
         "CCsvWriter::AppendRow - the row can not be written to read back the same"},
        {"mark begins with the quote",
         ',',
         '\'',
         "'",
         {{"a"}},
         "CCsvWriter::AppendRow - the row can not be written to read back the same"},
    };
    for (const auto& c : cases) {
        // The handle keeps the sink alive, and the plain pointer is there to look into the
        // recording after the writer has let go.
        auto* sink = new RecordingSink;
        DataSinkHandle handle(sink);
        CCsvWriter writer;
        writer.Open(handle, c.delimiter, c.quote, ToEx(c.mark));
        try {
            for (const auto& row : c.rows)
                writer.AppendRow(ExRow(row));
            ADD_FAILURE() << c.name;
        } catch (const csvExp& e) {
            EXPECT_EQ(e.GetCode(), 2) << c.name;
            EXPECT_EQ(ToStd(e.GetMessage()), c.message) << c.name;
        }
        // Only the rows before the refused one get out.
        writer.Close();
        // The one case with two rows has an empty mark, so its accepted first row appears quoted
        // and without a line end.
        EXPECT_EQ(sink->All(), c.rows.size() > 1 ? "'a'" : "") << c.name;
    }

    // A writer that was never opened refuses rows and does not count the attempt.
    CCsvWriter never;
    try {
        never.AppendRow(ExRow({"a"}));
        ADD_FAILURE();
    } catch (const csvExp& e) {
        EXPECT_EQ(e.GetCode(), 2);
        EXPECT_EQ(ToStd(e.GetMessage()), "CCsvWriter::AppendRow - no sink to write to");
    }
    EXPECT_EQ(never.GetRowsWritten(), 0u);
}

TEST(CsvWriter, BufferingAndWriteOuts) {
    auto* sink = new RecordingSink;
    DataSinkHandle handle(sink);
    CCsvWriter writer;
    writer.Open(handle, ',', '\'', ToEx("\n"));
    writer.AppendRow(ExRow({"a", "b"}));
    writer.AppendRow(ExRow({"c"}));
    // Both rows, six bytes together, are still in the buffer.
    EXPECT_TRUE(sink->m_writes.empty());
    // A long field goes out whole, in one write, when the line end follows it; the line end stays.
    const std::string big(10000, 'x');
    writer.AppendRow(ExRow({big}));
    // The waiting short rows have to go out before the long field, or the order of the text would
    // be lost. The size is asserted because the next lines index into the list.
    ASSERT_EQ(sink->m_writes.size(), 2u);
    EXPECT_EQ(sink->m_writes[0], "a,b\nc\n");
    EXPECT_EQ(sink->m_writes[1], big);
    // Empties the writer's buffer into the sink but does not flush the sink, whose flush count
    // stays 0.
    writer.FlushBuffer();
    ASSERT_EQ(sink->m_writes.size(), 3u);
    EXPECT_EQ(sink->m_writes[2], "\n");
    EXPECT_EQ(sink->m_flushes, 0);
    // Many short rows reach the sink in blocks of a little over 8191 bytes.
    for (int i = 0; i < 3000; ++i)
        writer.AppendRow(ExRow({"abcdef", "g"}));
    // Starts after the three writes checked above. The rows are 9 bytes each, "abcdef,g\n", 27,000
    // in all, so several blocks have gone out by now and the rest waits for Flush.
    for (size_t i = 3; i < sink->m_writes.size(); ++i) {
        EXPECT_GE(sink->m_writes[i].size(), 8180u);
        EXPECT_LE(sink->m_writes[i].size(), 8192u);
    }
    // Unlike FlushBuffer this also passes the flush on to the sink.
    writer.Flush();
    EXPECT_EQ(sink->m_flushes, 1);
    EXPECT_EQ(writer.GetRowsWritten(), 3003u);
    // The test's handle and the writer's share the sink. Close gives up the writer's share and
    // resets the row count without flushing the sink, and a later Flush has no sink to reach.
    EXPECT_EQ(handle.UseCount(), 2);
    writer.Close();
    EXPECT_EQ(writer.GetRowsWritten(), 0u);
    EXPECT_EQ(handle.UseCount(), 1);
    EXPECT_EQ(sink->m_flushes, 1);
    writer.Flush();
    EXPECT_EQ(sink->m_flushes, 1);
}

// A caller's sink whose write fails keeps the writer going: the text of the failed write-out stays
// and goes out whole at the next one. (A writer over a path stays failed instead: its text is then
// partly out, and Close fails, the old file whole.)
TEST(CsvWriter, CallersSinkGetsTheTextOfAFailedWriteOutAgain) {
    // Throws before recording anything, so the refused text appears in the result only if the
    // writer sends it again.
    struct RefusingOnce : RecordingSink {
        uint64_t Write(const void* data, uint64_t size) override {
            if (m_refuse) {
                m_refuse = false;
                throw csvExp(ToEx("refused"), 9);
            }
            return RecordingSink::Write(data, size);
        }
        bool m_refuse = true;
    };
    auto* sink = new RefusingOnce;
    DataSinkHandle handle(sink);
    CCsvWriter writer;
    writer.Open(handle, ',', '\'', ToEx("\n"));
    writer.AppendRow(ExRow({"a"}));
    EXPECT_THROW(writer.FlushBuffer(), csvExp);
    // The second row joins the text kept from the failed attempt, and Close sends both. The final
    // comparison would show a lost row as well as a doubled one.
    writer.AppendRow(ExRow({"b"}));
    writer.Close();
    EXPECT_EQ(sink->All(), "a\nb\n");
}

TEST(CsvWriter, ReopenWritesOutToTheOldSink) {
    auto* first = new RecordingSink;
    auto* second = new RecordingSink;
    DataSinkHandle a(first), b(second);
    CCsvWriter writer(2);
    writer.Open(a, ';', '"', ToEx("\r\n"));
    writer.AppendRow(ExRow({"1"}));
    // Opening again must first write the waiting row to the old sink with the old quote and mark,
    // then release that sink, before the new settings apply.
    writer.Open(b, ',', '\'', ToEx("\n"));
    EXPECT_EQ(first->All(), "\"1\"\r\n");
    EXPECT_EQ(a.UseCount(), 1);
    writer.AppendRow(ExRow({"2"}));
    writer.Close();
    EXPECT_EQ(second->All(), "'2'\n");
    // The quote mode belongs to the writer from its construction and outlasts both Open and Close.
    EXPECT_EQ(writer.GetQuoteMode(), 2);
}

// Random rows of bytes that matter to CSV come back the same through the parser, in every mode
// and under marks of one and two bytes.
TEST(CsvWriter, RoundTripThroughTheParser) {
    std::mt19937 rng(28);
    // The zero byte is appended separately because a literal would end there.
    const std::string alphabet = std::string("ab,'\r\n\"; ") + std::string(1, '\0') + "\x80\xff";
    // The mark "ab" consists of letters from the alphabet, so ordinary looking fields can contain
    // the line end or part of it and have to be protected.
    for (const std::string mark : {"\n", "\r\n", "\r", "\n\r", "ab"}) {
        for (int mode = 0; mode < 3; ++mode) {
            Rows rows;
            for (int r = 0; r < 200; ++r) {
                // At least one field, because AppendRow refuses an empty row.
                Row row(1 + rng() % 4);
                for (auto& f : row) {
                    const int len = rng() % 6;
                    for (int k = 0; k < len; ++k)
                        f += alphabet[rng() % alphabet.size()];
                }
                rows.push_back(row);
            }
            const std::string text = WriteAll(rows, mode, ',', '\'', mark);
            // The message gives the mark's length, since most of the marks would not be visible in
            // the output.
            EXPECT_EQ(ParseAll(text, ',', '\'', mark), rows) << "mode " << mode << " mark " << mark.size();
        }
    }
}

TEST(CsvWriter, PathKeepWritesInPlace) {
    ScopedTempDir dir("csvkeep");
    const std::string path = dir / "out.csv";
    std::ofstream(path) << "0123456789\n";
    CCsvWriter writer;
    // With true as the fourth argument the file is kept and written over from its start: "a,b\n"
    // replaces the four bytes 0123 and the rest stays.
    writer.Open(ToEx(path), ',', '\'', true, ToEx("\n"));
    writer.AppendRow(ExRow({"a", "b"}));
    writer.Close();
    EXPECT_EQ(ReadWhole(path), "a,b\n456789\n");
}

TEST(CsvWriter, PathReplacedAtClose) {
    ScopedTempDir dir("csvreplace");
    const std::string path = dir / "out.csv";
    std::ofstream(path) << "old\n";
    ::chmod(path.c_str(), 0640);
    {
        CCsvWriter writer;
        // With false the new text replaces the file as a whole, but not before Close.
        writer.Open(ToEx(path), ',', '\'', false, ToEx("\n"));
        writer.AppendRow(ExRow({"new", "x,y"}));
        writer.Flush();
        // Until Close the target keeps its old text; the new one waits beside it.
        EXPECT_EQ(ReadWhole(path), "old\n");
        // Two names, the target and the file that holds the new text. Even Flush does not bring
        // the text into the target.
        EXPECT_EQ(Names(dir.Path()).size(), 2u);
        writer.Close();
    }
    EXPECT_EQ(ReadWhole(path), "new,'x,y'\n");
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"out.csv"});
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The replacement takes over the permissions that the old file was given above.
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // A writer that goes out of scope normally finishes the replacement; a missing target is made.
    const std::string fresh = dir / "fresh.csv";
    {
        // No Close here: the destructor has to do its work.
        CCsvWriter writer;
        writer.Open(ToEx(fresh), ',', '\'', false, ToEx("\n"));
        writer.AppendRow(ExRow({"f"}));
    }
    EXPECT_EQ(ReadWhole(fresh), "f\n");
}

TEST(CsvWriter, PathKeptWhenUnwinding) {
    ScopedTempDir dir("csvunwind");
    const std::string path = dir / "out.csv";
    std::ofstream(path) << "old\n";
    try {
        CCsvWriter writer;
        writer.Open(ToEx(path), ',', '\'', false, ToEx("\n"));
        writer.AppendRow(ExRow({"half"}));
        // Pushes the row out of the buffer first, so that there is written text to discard when
        // the exception destroys the writer.
        writer.FlushBuffer();
        throw std::runtime_error("failure while writing");
    } catch (const std::runtime_error&) {
    }
    // The destructor tells unwinding from a normal end of scope: a half-written text must neither
    // replace the target nor leave its waiting file behind.
    EXPECT_EQ(ReadWhole(path), "old\n");
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"out.csv"});
    // A folder that does not exist fails at Open.
    CCsvWriter writer;
    // The failure comes before any row is taken, so a caller learns of a bad path at once and not
    // at Close.
    EXPECT_THROW(writer.Open(ToEx(dir / "no/such.csv"), ',', '\'', false, ToEx("\n")), sysfileExp);
}

} // namespace
