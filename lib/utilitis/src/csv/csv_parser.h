// CCsvParser: reads CSV text row by row from a data source, through an 8192-byte input buffer, by
// a small state machine over single bytes (one quote character, one delimiter character and a
// line-end mark string). Inside a quoted field a doubled quote stands for one quote; a line ends
// only where the whole mark stands outside quotes; blank lines are skipped.
//
// DetectLineEnd picks the line-end mark of a text by counting the candidates in its first 32768
// bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "file/dataobj_handle.h"
#include "string/stringEx.h"

namespace Zorv {

class CCsvParser {
public:
    static constexpr uint64_t kDefaultQuota = uint64_t(16) << 20;
    static constexpr uint64_t kBufferSize = 8192;

    explicit CCsvParser(uint64_t rowLengthQuota = kDefaultQuota);
    ~CCsvParser() noexcept(false);
    CCsvParser(const CCsvParser&) = delete;
    CCsvParser& operator=(const CCsvParser&) = delete;

    void Open(const DataSourceHandle& source, char delimiter, char quote, const stringEx& mark);
    // Opens the file read-only under a shared advisory lock; the parser holds the only reference.
    void Open(const stringEx& path, char delimiter, char quote, const stringEx& mark);
    // Fills row with the next non-empty row; false (and an empty row) when none is left.
    bool GetNextRow(std::vector<stringEx>& row);
    bool IsEof();
    void Close();

    uint32_t GetRowsReturned() const noexcept { return m_rowsReturned; }
    uint64_t GetRowLengthQuota() const noexcept { return m_quota; }

private:
    void Reset();
    // The next byte, from the pushed-back bytes first, then the buffer (refilled when empty).
    // False at the end of the input.
    bool HasByte();
    unsigned char TakeByte();
    // Called after the mark's first byte was taken: consumes the rest of the mark when it follows
    // whole and returns true; otherwise gives the looked-at bytes back and returns false.
    bool TakeRestOfMark();

    char m_quote = '"';
    char m_delimiter = ',';
    stringEx m_mark;
    DataSourceHandle m_source;
    uint64_t m_quota;
    uint32_t m_rowsReturned = 0;
    std::vector<unsigned char> m_buffer;
    uint64_t m_length = 0;
    uint64_t m_position = 0;
    // A read of 0 bytes ends the input, whatever the source's IsEof says.
    bool m_ended = false;
    // Bytes looked at while matching a mark that did not follow whole; taken again last first.
    std::vector<unsigned char> m_pushedBack;
};

stringEx DetectLineEnd(const stringEx& text);

} // namespace Zorv
