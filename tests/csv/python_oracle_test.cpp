// Python's csv module as a black-box oracle: texts that it writes from random rows read back the
// same through CCsvParser and quote-as-needed CCsv, and what CCsvWriter writes it reads as the same
// rows. Skipped where no python3 is installed.
#include <cstdio>
#include <cstdlib>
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

// Rows travel as lines of hex-coded fields, each behind one space: bytes of every value, and no
// doubt about empty fields.
const char* const kScript = R"(import csv, io, sys
def load(path):
    rows = []
    for line in open(path, 'r').read().split('\n'):
        if line.startswith('R'):
            rows.append([bytes.fromhex(f).decode('latin-1') for f in line.split(' ')[1:]])
    return rows
def save(rows, path):
    with open(path, 'w') as f:
        for row in rows:
            f.write('R' + ''.join(' ' + x.encode('latin-1').hex() for x in row) + '\n')
mode, mark, src, dst = sys.argv[1], bytes.fromhex(sys.argv[2]).decode('latin-1'), sys.argv[3], sys.argv[4]
if mode == 'read':
    text = open(src, 'rb').read().decode('latin-1')
    save(list(csv.reader(io.StringIO(text, newline=''), delimiter=',', quotechar='"',
                         doublequote=True, strict=True)), dst)
else:
    out = io.StringIO(newline='')
    csv.writer(out, delimiter=',', quotechar='"', doublequote=True, lineterminator=mark,
               quoting=csv.QUOTE_MINIMAL).writerows(load(src))
    open(dst, 'wb').write(out.getvalue().encode('latin-1'))
)";

// Two lowercase digits per byte, high half first, so "a\n" becomes "610a" and an empty string
// stays empty. The loop variable is unsigned because a plain char may be negative for bytes such
// as 0xff, and the shifted value would then index outside the digits.
std::string Hex(const std::string& s) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Inverse of Hex, also used on what Python's bytes.hex() writes: "610a" gives back "a\n". The
// bound i + 1 < size skips a digit left without its partner and lets an empty string through as an
// empty field.
std::string FromHex(const std::string& h) {
    std::string out;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
    return out;
}

// Binary mode keeps "\r\n" and bytes above 0x7f as they are in the file. A file that can not be
// opened reads as an empty string, which then shows up as a mismatch in the comparisons.
std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes the format that load() in the script reads: the row {"a", ""} becomes "R 61 ", where the
// last space alone stands for the empty field. The leading R tells a row from a blank line.
void SaveRows(const Rows& rows, const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    for (const auto& row : rows) {
        out << 'R';
        for (const auto& f : row)
            out << ' ' << Hex(f);
        out << '\n';
    }
}

// Reads back what save() in the script wrote, the mirror of SaveRows.
Rows LoadRows(const std::string& path) {
    Rows rows;
    std::istringstream in(ReadWhole(path));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] != 'R') continue;
        Row row;
        size_t at = 1;
        // Here at stands on the space before a field. For "R 61 " the first turn takes "61"
        // between positions 1 and 4, and the second finds no further space and takes the empty
        // rest, so a trailing space still yields a field.
        while (at < line.size()) {
            const size_t next = line.find(' ', at + 1);
            row.push_back(
                FromHex(line.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1)));
            at = next == std::string::npos ? line.size() : next;
        }
        rows.push_back(row);
    }
    return rows;
}

// Holds the temporary folder with the script and exchange files, and the random generator.
// GoogleTest builds a new fixture for each test, so both tests start from the same seed whatever
// order they run in.
class PythonCsv : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so Run is not reached without an
        // interpreter.
        if (std::system("python3 -c 'import csv' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
        std::ofstream(m_dir / "oracle.py") << kScript;
    }
    // Runs the script; false when it failed.
    bool Run(const char* mode, const std::string& mark, const std::string& src, const std::string& dst) {
        // The mark travels hex-coded, "\r\n" as 0d0a, because raw line ends would break up the
        // shell command. The paths stand in single quotes and so must not contain one themselves.
        const std::string cmd = "python3 '" + (m_dir / "oracle.py") + "' " + mode + " " + Hex(mark) + " '" +
                                src + "' '" + dst + "'";
        // An uncaught Python exception, such as the csv.Error that strict=True raises on malformed
        // text, ends the interpreter with a nonzero status and so gives false here.
        return std::system(cmd.c_str()) == 0;
    }
    // Well-formed rows for the oracle: it ends a row at any "\r" or "\n" outside quotes, so those
    // appear only where the writer quotes them; every row has the same width for the table.
    Rows Generate(const std::string& mark, size_t width) {
        // Under "\r\n" the writer leaves a lone "\n" unquoted, and Python would end the row there,
        // so that alphabet has "\r" in its place.
        const std::string alphabet =
            mark == "\n" ? std::string("ab,\"' \n\x80\xff") : std::string("ab,\"' \r\x80\xff");
        Rows rows;
        for (int r = 0; r < 300; ++r) {
            // Width 0 asks for a random one to four fields per row, any other value fixes the
            // width.
            Row row(width ? width : 1 + m_rng() % 4);
            for (auto& f : row) {
                const int len = m_rng() % 5;
                for (int k = 0; k < len; ++k)
                    f += alphabet[m_rng() % alphabet.size()];
                // The alphabet for this mark has no "\n", so a complete mark inside a field has to
                // be put in by hand, here in about one field of eight.
                if (mark == "\r\n" && m_rng() % 8 == 0) f += "\r\n";
            }
            rows.push_back(row);
        }
        return rows;
    }

    ScopedTempDir m_dir{"csvpy"};
    std::mt19937 m_rng{2828};
};

TEST_F(PythonCsv, ReadsWhatTheWriterWrites) {
    // All passes draw from the same generator, so each mark and quote mode gets different rows.
    for (const std::string mark : {"\n", "\r\n"}) {
        for (int mode = 0; mode < 3; ++mode) {
            const Rows rows = Generate(mark, 0);
            // The temporary stream closes at the end of the statement, so the text is completely
            // on disk before Python opens it.
            std::ofstream(m_dir / "w.csv", std::ios::binary) << WriteAll(rows, mode, ',', '"', mark);
            ASSERT_TRUE(Run("read", mark, m_dir / "w.csv", m_dir / "w.rows"));
            EXPECT_EQ(LoadRows(m_dir / "w.rows"), rows) << "mode " << mode;
        }
    }
}

TEST_F(PythonCsv, ParserAndTableReadWhatItWrites) {
    for (const std::string mark : {"\n", "\r\n"}) {
        // Three fields in each row, because CCsv takes its column count from the first line and
        // would cut or pad rows of another width.
        const Rows rows = Generate(mark, 3);
        SaveRows(rows, m_dir / "p.rows");
        ASSERT_TRUE(Run("write", mark, m_dir / "p.rows", m_dir / "p.csv"));
        const std::string text = ReadWhole(m_dir / "p.csv");
        EXPECT_EQ(ParseAll(text, ',', '"', mark), rows);

        CCsv table;
        table.Open(ToEx(text), ToEx(","), ToEx("\""), true, ToEx(mark));
        // The shape is asserted first since the loop below reads columns 0 to 2 of each row.
        ASSERT_EQ(table.GetRowCount(), rows.size());
        ASSERT_EQ(table.GetColumnCount(), 3u);
        Rows cells;
        for (uint64_t r = 0; r < table.GetRowCount(); ++r) {
            Row row;
            for (uint64_t c = 0; c < 3; ++c)
                row.push_back(ToStd(table.Cell(r, c)));
            cells.push_back(row);
        }
        EXPECT_EQ(cells, rows);
    }
}

} // namespace
