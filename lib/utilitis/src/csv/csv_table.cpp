// The CSV table: its two parsers, its two writing styles and its shape operations.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
#include "time/time_module.h"
#include "registry/registry_init.h"
// clang-format on

#include "csv/csv_table.h"

#include <algorithm>

#include "csv/csv_parser.h"
#include "dir/cdir.h"
#include "error/errmsg.h"
#include "error/zrExp.h"

namespace Zorv {

namespace {

[[maybe_unused]] RegistryInit zorvCsvRegistryInit;

bool StartsWithAt(const stringEx& text, uint64_t pos, const stringEx& what) {
    return !what.IsEmpty() && text.Length() - pos >= what.Length() &&
           text.CompareRange(pos, what.Length(), what) == 0;
}

// The pieces of text between occurrences of mark (left to right, without overlap); a final mark
// ends the last line instead of starting an empty one.
std::vector<stringEx> SplitLines(const stringEx& text, const stringEx& mark) {
    std::vector<stringEx> lines;
    uint64_t start = 0;
    for (;;) {
        const uint64_t at = text.Find(mark, start);
        if (at == npos) break;
        lines.push_back(stringEx(text, start, at - start));
        start = at + mark.Length();
    }
    if (start < text.Length() || lines.empty()) lines.push_back(stringEx(text, start, npos));
    return lines;
}

std::vector<stringEx> SplitAt(const stringEx& line, const stringEx& separator) {
    std::vector<stringEx> parts;
    uint64_t start = 0;
    for (;;) {
        const uint64_t at = line.Find(separator, start);
        if (at == npos) break;
        parts.push_back(stringEx(line, start, at - start));
        start = at + separator.Length();
    }
    parts.push_back(stringEx(line, start, npos));
    return parts;
}

// Where the next delimiter or mark starts at or after pos (npos for none), kept between calls so
// that the scan stays linear.
class NextStop {
public:
    NextStop(const stringEx& text, const stringEx& what) : m_text(text), m_what(what) {}
    uint64_t From(uint64_t pos) {
        if (m_at == npos && m_done) return npos;
        if (m_valid && m_at >= pos) return m_at;
        m_at = m_text.Find(m_what, pos);
        m_valid = true;
        m_done = m_at == npos;
        return m_at;
    }

private:
    const stringEx& m_text;
    const stringEx& m_what;
    uint64_t m_at = npos;
    bool m_valid = false;
    bool m_done = false;
};

} // namespace

void CCsv::Clear() {
    m_rows.clear();
    m_rowCount = 0;
    m_columnCount = 0;
}

namespace {

const stringEx& CellOf(const std::vector<stringEx>& row, uint64_t column) {
    static const stringEx kEmpty;
    return column < row.size() ? row[column] : kEmpty;
}

// Equal as padded rows: cells one row stores beyond the other's end must be empty.
bool SameRow(const std::vector<stringEx>& a, const std::vector<stringEx>& b) {
    const std::vector<stringEx>& shorter = a.size() <= b.size() ? a : b;
    const std::vector<stringEx>& longer = a.size() <= b.size() ? b : a;
    for (size_t c = 0; c < longer.size(); ++c)
        if (c < shorter.size() ? !(shorter[c] == longer[c]) : !longer[c].IsEmpty()) return false;
    return true;
}

} // namespace

stringEx& CCsv::Cell(uint64_t row, uint64_t column) {
    std::vector<stringEx>& cells = m_rows[row];
    if (cells.size() < m_columnCount) cells.resize(m_columnCount);
    return cells[column];
}

stringEx CCsv::Cell(uint64_t row, uint64_t column) const {
    return CellOf(m_rows[row], column);
}

bool CCsv::operator==(const CCsv& other) const {
    if (m_rowCount != other.m_rowCount || m_columnCount != other.m_columnCount) return false;
    for (size_t r = 0; r < m_rows.size(); ++r)
        if (!SameRow(m_rows[r], other.m_rows[r])) return false;
    return true;
}

void CCsv::Open(const stringEx& text, const stringEx& delimiter, const stringEx& quote, bool quoteAsNeeded,
                const stringEx& mark) {
    Clear();
    if (text.IsEmpty() || delimiter.IsEmpty()) ErrMsg("CCsv::Open", "nothing to open").Throw<csvExp>(2);
    const stringEx lineEnd = mark.IsEmpty() ? DetectLineEnd(text) : mark;
    if (quoteAsNeeded)
        __QidParser(text, delimiter, quote, lineEnd);
    else
        __StdParser(text, delimiter, quote, lineEnd);
}

void CCsv::OpenFile(const stringEx& path, const stringEx& delimiter, const stringEx& quote,
                    bool quoteAsNeeded, const stringEx& mark) {
    stringEx text;
    CDir::ReadFile(path, text);
    Open(text, delimiter, quote, quoteAsNeeded, mark);
}

// Cuts every row to the column count and takes the rows over; shorter rows stay as read.
void CCsv::Build(std::vector<std::vector<stringEx>>& rows, uint64_t columns) {
    for (auto& row : rows)
        if (row.size() > columns) row.resize(columns);
    m_rows.swap(rows);
    m_rowCount = m_rows.size();
    m_columnCount = columns;
}

void CCsv::__StdParser(const stringEx& text, const stringEx& delimiter, const stringEx& quote,
                       const stringEx& mark) {
    Clear();
    stringEx separator(quote);
    separator.Append(delimiter);
    separator.Append(quote);
    const std::vector<stringEx> lines = SplitLines(text, mark);
    if (lines.empty()) ErrMsg("CCsv::__StdParser", "error parsing rows").Throw<csvExp>(1);
    // A line that begins with the quote is read as the all-quoted style writes it: the quotes at
    // its ends go and the cells stand between quote + delimiter + quote. Any other line is split
    // at the delimiter alone.
    auto isQuoted = [&](const stringEx& line) { return StartsWithAt(line, 0, quote); };
    const stringEx& first = lines.front();
    const uint64_t columns = SplitAt(first, isQuoted(first) ? separator : delimiter).size();
    if (columns == 0) ErrMsg("CCsv::__StdParser", "error parsing columns").Throw<csvExp>(1);

    std::vector<std::vector<stringEx>> rows(lines.size());
    for (size_t r = 0; r < lines.size(); ++r) {
        const stringEx& line = lines[r];
        if (!isQuoted(line)) {
            rows[r] = SplitAt(line, delimiter);
        } else if (line.Length() > 2 * quote.Length()) {
            const stringEx inner = stringEx(line, quote.Length(), line.Length() - 2 * quote.Length());
            rows[r] = SplitAt(inner, separator);
        }
    }
    Build(rows, columns);
}

void CCsv::__QidParser(const stringEx& text, const stringEx& delimiter, const stringEx& quote,
                       const stringEx& mark) {
    if (quote.IsEmpty()) {
        __StdParser(text, delimiter, quote, mark);
        return;
    }
    Clear();
    std::vector<std::vector<stringEx>> rows;
    std::vector<stringEx> row;
    NextStop nextDelimiter(text, delimiter);
    NextStop nextMark(text, mark);
    NextStop nextQuote(text, quote);
    const uint64_t length = text.Length();
    uint64_t pos = 0;
    while (pos < length) {
        stringEx cell;
        if (StartsWithAt(text, pos, quote)) {
            pos += quote.Length();
            for (;;) {
                const uint64_t close = nextQuote.From(pos);
                if (close == npos) {
                    // Never closed: the cell runs to the end of the text.
                    cell.Append(text, pos, npos);
                    pos = length;
                    break;
                }
                cell.Append(text, pos, close - pos);
                pos = close + quote.Length();
                if (!StartsWithAt(text, pos, quote)) break;
                cell.Append(quote);
                pos += quote.Length();
            }
        }
        // Unquoted text, and text after a closing quote, runs to the next delimiter or mark.
        const uint64_t d = nextDelimiter.From(pos);
        const uint64_t m = nextMark.From(pos);
        if (m != npos && (d == npos || m <= d)) {
            cell.Append(text, pos, m - pos);
            row.push_back(std::move(cell));
            rows.push_back(std::move(row));
            row.clear();
            pos = m + mark.Length();
        } else if (d != npos) {
            cell.Append(text, pos, d - pos);
            row.push_back(std::move(cell));
            pos = d + delimiter.Length();
            // A delimiter at the very end leaves a last empty cell.
            if (pos >= length) {
                row.emplace_back();
                rows.push_back(std::move(row));
                row.clear();
            }
        } else {
            if (pos < length) cell.Append(text, pos, npos);
            pos = length;
            row.push_back(std::move(cell));
            rows.push_back(std::move(row));
            row.clear();
        }
    }
    if (rows.empty()) ErrMsg("CCsv::__QidParser", "error parsing rows").Throw<csvExp>(1);
    if (rows.front().empty()) ErrMsg("CCsv::__QidParser", "error parsing columns").Throw<csvExp>(1);
    Build(rows, rows.front().size());
}

void CCsv::Save(stringEx& out, const stringEx& delimiter, const stringEx& quote, bool quoteAsNeeded,
                const stringEx& mark) const {
    out.Clear();
    if (delimiter.IsEmpty() || mark.IsEmpty() || m_rowCount == 0 || m_columnCount == 0)
        ErrMsg("CCsv::Save", "nothing to save").Throw<csvExp>(2);
    // A cell read unquoted must not let a delimiter or the mark start inside it, whatever follows.
    auto stopsInside = [&](const stringEx& cell, const stringEx& follow, const stringEx& stop) {
        stringEx joined(cell);
        joined.Append(follow);
        const uint64_t at = joined.Find(stop);
        return at != npos && at < cell.Length();
    };
    stringEx text;
    for (const auto& row : m_rows) {
        for (uint64_t c = 0; c < m_columnCount; ++c) {
            const stringEx& cell = CellOf(row, c);
            if (!quoteAsNeeded) {
                text.Append(quote);
                text.Append(cell);
                text.Append(quote);
            } else {
                const bool quoted =
                    !quote.IsEmpty() &&
                    (cell.Find(delimiter) != npos || cell.Find(mark) != npos ||
                     StartsWithAt(cell, 0, quote) || stopsInside(cell, delimiter, delimiter) ||
                     stopsInside(cell, delimiter, mark) || stopsInside(cell, mark, delimiter) ||
                     stopsInside(cell, mark, mark));
                if (quoted) {
                    stringEx doubled(cell);
                    uint64_t at = 0;
                    while ((at = doubled.Find(quote, at)) != npos) {
                        doubled.Insert(at, quote);
                        at += 2 * quote.Length();
                    }
                    text.Append(quote);
                    text.Append(doubled);
                    text.Append(quote);
                } else {
                    text.Append(cell);
                }
            }
            text.Append(c + 1 < m_columnCount ? delimiter : mark);
        }
    }
    // Refuse, before anything is written, a table that would not come back the same.
    CCsv check;
    try {
        check.Open(text, delimiter, quote, quoteAsNeeded, mark);
    } catch (csvExp&) {
        check.Clear();
    }
    if (!(check == *this)) ErrMsg("CCsv::Save", "the table can not be saved in this style").Throw<csvExp>(2);
    out = text;
}

void CCsv::SaveFile(const stringEx& path, const stringEx& delimiter, const stringEx& quote,
                    bool quoteAsNeeded, const stringEx& mark) const {
    stringEx text;
    Save(text, delimiter, quote, quoteAsNeeded, mark);
    CDir::WriteFile(path, text, false, false);
}

void CCsv::Resize(uint64_t rows, uint64_t columns) {
    if (rows == m_rowCount && columns == m_columnCount) return;
    m_rows.resize(rows);
    if (columns < m_columnCount)
        for (auto& row : m_rows)
            if (row.size() > columns) row.resize(columns);
    m_rowCount = rows;
    m_columnCount = columns;
}

bool CCsv::InsertRows(uint64_t at, uint64_t count) {
    if (at > m_rowCount || count == 0 || m_columnCount == 0) return false;
    m_rows.insert(m_rows.begin() + static_cast<std::ptrdiff_t>(at), count, std::vector<stringEx>());
    m_rowCount += count;
    return true;
}

bool CCsv::RemoveRows(uint64_t at, uint64_t count) {
    if (at >= m_rowCount || count == 0 || count > m_rowCount - at || m_columnCount == 0) return false;
    m_rows.erase(m_rows.begin() + static_cast<std::ptrdiff_t>(at),
                 m_rows.begin() + static_cast<std::ptrdiff_t>(at + count));
    m_rowCount -= count;
    return true;
}

bool CCsv::InsertColumns(uint64_t at, uint64_t count) {
    if (at > m_columnCount || count == 0 || m_rowCount == 0) return false;
    // A row stored short of column at gets its new cells beyond its end, where they read as empty.
    for (auto& row : m_rows)
        if (row.size() > at) row.insert(row.begin() + static_cast<std::ptrdiff_t>(at), count, stringEx());
    m_columnCount += count;
    return true;
}

bool CCsv::RemoveColumns(uint64_t at, uint64_t count) {
    if (at >= m_columnCount || count == 0 || count > m_columnCount - at || m_rowCount == 0) return false;
    for (auto& row : m_rows)
        if (row.size() > at)
            row.erase(row.begin() + static_cast<std::ptrdiff_t>(at),
                      row.begin() + static_cast<std::ptrdiff_t>(std::min<uint64_t>(at + count, row.size())));
    m_columnCount -= count;
    return true;
}

void CCsv::ClearCells() {
    for (auto& row : m_rows)
        for (auto& cell : row)
            cell.Clear();
}

} // namespace Zorv
