// CCsv on any text: open in either style, change the shape, save in both styles and open again.
// Oracles: the shape operations do what a plain model of rows does to the same cells; a saved
// table opens as the same table in the style it was saved in, or the save refuses it; with one
// character each for delimiter and quote, distinct, and a mark that holds neither, quote-as-needed
// saves every table.
//
// Input: byte 0 picks the delimiter, quote, mark and the style of the first open; byte 1 a shape
// operation and whether cell (0, 0) takes raw bytes; byte 2 its arguments; the rest is the text.
#include "csv/csv_table.h"

#include <cstdint>
#include <string>
#include <vector>

#include "csv/csv_parser.h"
#include "csv_fuzz.h"

using namespace Zorv;
using namespace CsvFuzz;

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Strings of one and two characters; the empty quote turns quote-as-needed into all-quoted.
const char* const kDelimiters[4] = {",", ";", "::", "ab"};
const char* const kQuotes[4] = {"'", "\"", "", "''"};
// An empty mark is picked by line-end detection when the text is opened.
const char* const kMarks[4] = {"\n", "\r\n", "", "||"};

Rows Cells(const CCsv& t) {
    Rows rows(t.GetRowCount(), std::vector<std::string>(t.GetColumnCount()));
    for (uint64_t r = 0; r < t.GetRowCount(); ++r)
        for (uint64_t c = 0; c < t.GetColumnCount(); ++c)
            rows[r][c] = Std(t.Cell(r, c));
    return rows;
}

// The shape operation on the model; false when the table refuses it.
bool ModelOp(Rows& rows, uint64_t& columns, int op, uint64_t at, uint64_t n) {
    const uint64_t count = rows.size();
    switch (op) {
    case 1:
        if (at > count || n == 0 || columns == 0) return false;
        rows.insert(rows.begin() + at, n, std::vector<std::string>(columns));
        return true;
    case 2:
        if (at >= count || at + n > count || n == 0 || columns == 0) return false;
        rows.erase(rows.begin() + at, rows.begin() + at + n);
        return true;
    case 3:
        if (at > columns || n == 0 || count == 0) return false;
        for (auto& row : rows)
            row.insert(row.begin() + at, n, std::string());
        columns += n;
        return true;
    case 4:
        if (at >= columns || at + n > columns || n == 0 || count == 0) return false;
        for (auto& row : rows)
            row.erase(row.begin() + at, row.begin() + at + n);
        columns -= n;
        return true;
    case 5:
        rows.resize(at);
        for (auto& row : rows)
            row.resize(n);
        columns = n;
        return true;
    case 6:
        for (auto& row : rows)
            for (auto& cell : row)
                cell.clear();
        return true;
    }
    return true;
}

bool TableOp(CCsv& t, int op, uint64_t at, uint64_t n) {
    switch (op) {
    case 1:
        return t.InsertRows(at, n);
    case 2:
        return t.RemoveRows(at, n);
    case 3:
        return t.InsertColumns(at, n);
    case 4:
        return t.RemoveColumns(at, n);
    case 5:
        t.Resize(at, n);
        return true;
    case 6:
        t.ClearCells();
        return true;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const std::string delimiter = kDelimiters[data[0] & 3];
    const std::string quote = kQuotes[(data[0] >> 2) & 3];
    const std::string mark = kMarks[(data[0] >> 4) & 3];
    const bool openAsNeeded = (data[0] >> 6) & 1;
    const std::string text(reinterpret_cast<const char*>(data) + 3, size - 3);

    CCsv table;
    try {
        table.Open(Ex(text), Ex(delimiter), Ex(quote), openAsNeeded, Ex(mark));
    } catch (const csvExp& e) {
        if (e.GetCode() != 1 && !(e.GetCode() == 2 && text.empty())) Fail("Open raised " + Describe(e));
        if (table.GetRowCount() != 0 || table.GetColumnCount() != 0) Fail("a failed Open left cells");
        return 0;
    }
    if (table.GetRowCount() == 0 || table.GetColumnCount() == 0) Fail("Open made an empty table");

    Rows model = Cells(table);
    uint64_t columns = table.GetColumnCount();
    if (data[1] & 8) {
        // Raw bytes in a cell reach quoting cases that no parsed cell holds.
        model[0][0] = text.substr(0, data[2] & 15);
        table.Cell(0, 0) = Ex(model[0][0]);
    }
    const int op = data[1] & 7;
    const uint64_t at = data[2] % (op == 3 || op == 4 ? columns + 2 : model.size() + 2);
    const uint64_t n = op == 5 ? (data[2] >> 4) % 5 : (data[2] >> 4) % 4;
    const bool done = TableOp(table, op, at, n);
    if (done != ModelOp(model, columns, op, at, n))
        Fail("shape operation " + std::to_string(op) + " answered " + std::to_string(done));
    if (table.GetRowCount() != model.size() || table.GetColumnCount() != columns || Cells(table) != model)
        Fail("shape operation " + std::to_string(op) + " gave another table than the model");

    const std::string saveMark = mark.empty() ? Std(DetectLineEnd(Ex(text))) : mark;
    const bool simple = delimiter.size() == 1 && quote.size() == 1 &&
                        saveMark.find(delimiter) == std::string::npos &&
                        saveMark.find(quote) == std::string::npos;
    for (int asNeeded = 0; asNeeded < 2; ++asNeeded) {
        stringEx out;
        try {
            table.Save(out, Ex(delimiter), Ex(quote), asNeeded, Ex(saveMark));
        } catch (const csvExp& e) {
            if (e.GetCode() != 2) Fail("Save raised " + Describe(e));
            const bool empty = table.GetRowCount() == 0 || table.GetColumnCount() == 0;
            if (empty != (Std(e.GetMessage()) == "CCsv::Save - nothing to save"))
                Fail("Save of a " + std::to_string(table.GetRowCount()) + "x" +
                     std::to_string(table.GetColumnCount()) + " table raised " + Describe(e));
            if (!empty && asNeeded && simple) Fail("quote-as-needed refused " + ShowRows(model));
            if (!out.IsEmpty()) Fail("a refused Save left text");
            continue;
        }
        CCsv back;
        back.Open(out, Ex(delimiter), Ex(quote), asNeeded, Ex(saveMark));
        if (!(back == table))
            Fail("style " + std::to_string(asNeeded) + ": " + ShowRows(model) + " saved as " +
                 Show(Std(out)) + " opened as " + ShowRows(Cells(back)));
    }
    return 0;
}
