// CCsvParser on any text, then CCsvWriter in each quote mode and the parser again. Oracles: the
// rows do not depend on how the source cuts its reads; no row takes more than the quota allows;
// every row that came out, written in each quote mode with the same settings, reads back the same,
// and the writer refuses only under settings that no text could carry (one character in two roles,
// or several rows without a mark).
//
// Input: byte 0 picks the delimiter, quote and mark from the tables below (or, with its top bit,
// takes the delimiter and quote from bytes 1 and 2), byte 3 the read pattern, byte 4 the quota;
// the rest is the text.
#include "csv/csv_parser.h"

#include <cstdint>
#include <string>
#include <vector>

#include "csv/csv_writer.h"
#include "csv_fuzz.h"

using namespace Zorv;
using namespace CsvFuzz;

namespace {

using Rows = std::vector<std::vector<std::string>>;

const char kDelimiters[4] = {',', ';', '\t', '|'};
const char kQuotes[2] = {'"', '\''};
// Marks of one and two bytes, marks whose first byte repeats, and none at all.
const char* const kMarks[8] = {"\n", "\r\n", "\r", "::", "\n\r", "ab", "aab", ""};

struct Parsed {
    Rows rows;
    std::string failure; // empty when the text was read to its end
};

Parsed Parse(const std::string& text, char delimiter, char quote, const std::string& mark, unsigned pattern,
             uint64_t quota) {
    Parsed out;
    CCsvParser parser(quota);
    parser.Open(DataSourceHandle(new MemorySource(text, pattern)), delimiter, quote, Ex(mark));
    std::vector<stringEx> row;
    try {
        while (parser.GetNextRow(row)) {
            uint64_t bytes = 0;
            std::vector<std::string> fields;
            for (const stringEx& f : row) {
                bytes += f.Length() + 1;
                fields.push_back(Std(f));
            }
            // Each field byte and each delimiter is a byte taken; a call takes at most quota + 1 bytes,
            // and a last empty field may follow the final delimiter.
            if (bytes > quota + 2)
                Fail("a row of " + std::to_string(bytes) + " bytes passed the quota " +
                     std::to_string(quota));
            if (row.empty()) Fail("an empty row was returned");
            out.rows.push_back(std::move(fields));
        }
        if (!parser.IsEof()) Fail("no row is left, yet the parser is not at the end");
    } catch (const csvExp& e) {
        if (e.GetCode() != 1 && e.GetCode() != 5) Fail("parser raised " + Describe(e));
        out.failure = Describe(e);
    }
    if (parser.GetRowsReturned() != out.rows.size()) Fail("rows-returned count differs from the rows");
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    const uint8_t pick = data[0];
    char delimiter = kDelimiters[pick & 3];
    char quote = kQuotes[(pick >> 2) & 1];
    const std::string mark = kMarks[(pick >> 3) & 7];
    if (pick & 0x80) {
        delimiter = static_cast<char>(data[1]);
        quote = static_cast<char>(data[2]);
    }
    // Never 0: the cut reads always differ from the whole ones.
    const unsigned pattern = (data[3] * 0x01010101u) | 1;
    // Small quotas reach the quota failure; 255 stands for the default.
    const uint64_t quota = data[4] == 255 ? CCsvParser::kDefaultQuota : data[4];
    const std::string text(reinterpret_cast<const char*>(data) + 5, size - 5);

    const Parsed cut = Parse(text, delimiter, quote, mark, pattern, quota);
    const Parsed whole = Parse(text, delimiter, quote, mark, 0, quota);
    if (cut.rows != whole.rows || cut.failure != whole.failure)
        Fail("short reads gave " + ShowRows(cut.rows) + " / " + cut.failure + ", whole reads " +
             ShowRows(whole.rows) + " / " + whole.failure);

    const stringEx detected = DetectLineEnd(Ex(text));
    if (Std(detected) != "\n" && Std(detected) != "\r\n" && Std(detected) != "\r")
        Fail("DetectLineEnd gave " + Show(Std(detected)));

    if (whole.rows.empty()) return 0;
    const bool clash = delimiter == quote || (!mark.empty() && (mark[0] == delimiter || mark[0] == quote));
    for (int mode = 0; mode < 3; ++mode) {
        auto* sink = new MemorySink;
        DataSinkHandle handle(sink);
        CCsvWriter writer(mode);
        writer.Open(handle, delimiter, quote, Ex(mark));
        try {
            for (const auto& fields : whole.rows) {
                std::vector<stringEx> row;
                for (const std::string& f : fields)
                    row.push_back(Ex(f));
                writer.AppendRow(row);
            }
            writer.Close();
        } catch (const csvExp& e) {
            const bool expected = e.GetCode() == 2 && (clash || (mark.empty() && whole.rows.size() > 1));
            if (!expected)
                Fail("mode " + std::to_string(mode) + " refused " + ShowRows(whole.rows) + ": " +
                     Describe(e));
            continue;
        }
        const Parsed back = Parse(sink->m_text, delimiter, quote, mark, pattern, CCsvParser::kDefaultQuota);
        if (back.rows != whole.rows || !back.failure.empty())
            Fail("mode " + std::to_string(mode) + ": rows " + ShowRows(whole.rows) + " written as " +
                 Show(sink->m_text) + " read back as " + ShowRows(back.rows) + " / " + back.failure);
    }
    return 0;
}
