// CCsv: an in-memory table of text cells (row count rows of column count cells each), read from a
// whole CSV text or file and written back as one, in one of two quoting styles:
//   all-quoted       every cell stands between quotes; rows split at the mark, cells at
//                    quote + delimiter + quote
//   quote-as-needed  a cell that begins with the quote runs to the next quote that is not doubled
//                    (a doubled quote is one quote) and may hold the delimiter and the mark
// The delimiter, the quote and the mark are strings and may be longer than one character. The
// column count comes from the first row: shorter rows read as padded with empty cells, longer ones
// are cut. Each row stores only the cells it was given (or that were written since), so memory
// follows the text's size, not rows x columns; a cell beyond its row's stored end reads as empty.
// Save reads its text back once and refuses a table that would not come back the same.
#pragma once

#include <cstdint>
#include <vector>

#include "string/stringEx.h"

namespace Zorv {

class CCsv {
public:
    CCsv() = default;

    // Replaces the table by the parsed text; an empty mark is picked by DetectLineEnd.
    void Open(const stringEx& text, const stringEx& delimiter, const stringEx& quote, bool quoteAsNeeded,
              const stringEx& mark);
    // As Open over the whole content of the file at path.
    void OpenFile(const stringEx& path, const stringEx& delimiter, const stringEx& quote, bool quoteAsNeeded,
                  const stringEx& mark);
    void Save(stringEx& out, const stringEx& delimiter, const stringEx& quote, bool quoteAsNeeded,
              const stringEx& mark) const;
    // Builds the text as Save and replaces the file at path with it (CDir::WriteFile: through a
    // temporary file, or in place where a new file cannot take the old one's place).
    void SaveFile(const stringEx& path, const stringEx& delimiter, const stringEx& quote, bool quoteAsNeeded,
                  const stringEx& mark) const;

    void Resize(uint64_t rows, uint64_t columns);
    // The shape operations change nothing and return false when their arguments do not fit.
    bool InsertRows(uint64_t at, uint64_t count);
    bool RemoveRows(uint64_t at, uint64_t count);
    bool InsertColumns(uint64_t at, uint64_t count);
    bool RemoveColumns(uint64_t at, uint64_t count);
    void ClearCells();

    uint64_t GetRowCount() const noexcept { return m_rowCount; }
    uint64_t GetColumnCount() const noexcept { return m_columnCount; }
    // Row and column must be below the counts. The writable form first stores the whole row when
    // it is stored short, so the references it gives stay valid until the next shape operation.
    stringEx& Cell(uint64_t row, uint64_t column);
    // The cell's text (shared, not copied); empty beyond the row's stored end.
    stringEx Cell(uint64_t row, uint64_t column) const;
    bool operator==(const CCsv& other) const;

    // The two parsers behind Open.
    void __StdParser(const stringEx& text, const stringEx& delimiter, const stringEx& quote,
                     const stringEx& mark);
    void __QidParser(const stringEx& text, const stringEx& delimiter, const stringEx& quote,
                     const stringEx& mark);

private:
    void Clear();
    void Build(std::vector<std::vector<stringEx>>& rows, uint64_t columns);

    // Rows hold at most column count cells; the missing ones at their ends are empty.
    std::vector<std::vector<stringEx>> m_rows;
    uint64_t m_rowCount = 0;
    uint64_t m_columnCount = 0;
};

} // namespace Zorv
