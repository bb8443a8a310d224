// The CSV parser's state machine and the line-end detection.
#include "csv/csv_parser.h"

#include <cstdio>

#include "error/zrExp.h"
#include "file/seekable.h"
#include "file/sysfile.h"

namespace Zorv {

namespace {

// O_RDONLY, no creation flags, a shared advisory lock, sequential access.
constexpr int32_t kReadOnly = 0;
// Passed by Open(path) together with kReadOnly and kSequential.
constexpr uint32_t kShareRead = 1;
constexpr uint32_t kSequential = 0x10000000;

[[noreturn]] void ThrowByteAfterQuote(unsigned char c, char delimiter, const stringEx& field) {
    stringEx message("CCsvParser::GetNextRow - delimiter or line end mark not follow by end of qouter\n"
                     "  char    = ");
    message.Append(reinterpret_cast<const char*>(&c), 1);
    char code[32];
    // The byte is shown as the signed 8-bit value widened to 32 bits.
    std::snprintf(code, sizeof code, " (%#x)\n",
                  static_cast<unsigned>(static_cast<int32_t>(static_cast<signed char>(c))));
    // Byte 0x41 gives " (0x41)", while 0xE9 is sign-extended first and gives " (0xffffffe9)".
    message.Append(code);
    message.Append("  expect  = ");
    message.Append(&delimiter, 1);
    message.Append("\n  content = ");
    message.Append(field);
    throw csvExp(message, 1);
}

[[noreturn]] void ThrowUnclosed(const stringEx& field) {
    stringEx message("CCsvParser::GetNextRow - the last qouted field is not closed correctly\n  content = ");
    message.Append(field);
    throw csvExp(message, 1);
}

[[noreturn]] void ThrowQuota(uint64_t quota) {
    stringEx message("CCsvParser::GetNextRow - out of row length quota\n  current quota = ");
    message.AppendUInt(quota);
    // Code 5 sets the quota error apart from malformed input, which is thrown with code 1.
    throw csvExp(message, 5);
}

} // namespace

CCsvParser::CCsvParser(uint64_t rowLengthQuota) : m_mark("\n"), m_quota(rowLengthQuota) {}

CCsvParser::~CCsvParser() noexcept(false) {}

// The pushed-back bytes and the end flag belong to the old input: if kept, they would be read
// before the new source's bytes or end it at once. The source itself is not rewound here.
void CCsvParser::Reset() {
    m_rowsReturned = 0;
    m_length = 0;
    m_position = 0;
    m_ended = false;
    m_pushedBack.clear();
}

void CCsvParser::Open(const DataSourceHandle& source, char delimiter, char quote, const stringEx& mark) {
    if (source.Get() != m_source.Get()) m_source = source;
    m_delimiter = delimiter;
    m_quote = quote;
    m_mark = mark;
    Reset();
    // The buffer is allocated at the first Open and reused by later ones; HasByte reads up to
    // kBufferSize bytes into it, so it must have this size before any row is read.
    if (m_buffer.size() != kBufferSize) m_buffer.assign(kBufferSize, 0);
}

void CCsvParser::Open(const stringEx& path, char delimiter, char quote, const stringEx& mark) {
    CSysFile file;
    file.Open(path, kReadOnly, 0, kShareRead, 0666, kSequential);
    DataSourceHandle handle(new CGenericSeekableSource<CSysFile>(file));
    Open(handle, delimiter, quote, mark);
}

// Delimiter, quote, mark and buffer stay; without a source IsEof gives true and GetNextRow gives
// false.
void CCsvParser::Close() {
    m_source.Reset();
    Reset();
}

// False does not promise another row: if only blank lines are left, the next GetNextRow still
// returns false.
bool CCsvParser::IsEof() {
    if (!m_source) return true;
    if (!m_pushedBack.empty() || m_position < m_length) return false;
    if (m_ended) return true;
    return m_source->IsEof();
}

// Must return true before each TakeByte, which checks no bounds itself. The buffer is refilled
// only once it is used up, so no unread byte is overwritten.
bool CCsvParser::HasByte() {
    if (!m_pushedBack.empty() || m_position < m_length) return true;
    if (m_ended || !m_source || m_source->IsEof()) return false;
    m_length = 0;
    m_position = 0;
    const uint64_t n = m_source->Read(m_buffer.data(), kBufferSize);
    if (n == 0) {
        m_ended = true;
        return false;
    }
    // The clamp keeps m_position inside the buffer even if the source reports more bytes than were
    // asked for.
    m_length = n < kBufferSize ? n : kBufferSize;
    return true;
}

unsigned char CCsvParser::TakeByte() {
    if (!m_pushedBack.empty()) {
        const unsigned char c = m_pushedBack.back();
        m_pushedBack.pop_back();
        return c;
    }
    return m_buffer[m_position++];
}

bool CCsvParser::TakeRestOfMark() {
    const uint64_t length = m_mark.Length();
    if (length < 2) return true;
    // The bytes are kept aside because a mark may span a refill, after which stepping m_position
    // back could not recover them. With mark "\r\r\n" and input "\r\r\r\n", the second and third
    // "\r" are looked at and given back; the first becomes field content and the mark then matches
    // from the second.
    std::vector<unsigned char> looked;
    for (uint64_t i = 1; i < length; ++i) {
        if (!HasByte()) break;
        looked.push_back(TakeByte());
        if (looked.back() != static_cast<unsigned char>(m_mark[i])) break;
        if (i + 1 == length) return true;
    }
    // Not the whole mark: the bytes are read again, the first of them next.
    m_pushedBack.insert(m_pushedBack.end(), looked.rbegin(), looked.rend());
    return false;
}

// If this throws, the bytes taken so far stay consumed and row keeps the fields already stored, so
// a further call goes on from the middle of the line.
bool CCsvParser::GetNextRow(std::vector<stringEx>& row) {
    row.clear();
    stringEx field;
    // 0 is the start of a field, 1 inside an unquoted field, 2 inside quotes, 3 just after a quote
    // that may have closed the field.
    int state = 0;
    uint64_t taken = 0;
    // With an empty mark only the end of the input ends a row.
    const bool hasMark = !m_mark.IsEmpty();
    // Compared as unsigned values, since a plain char of 0x80 or above may be negative and would
    // then never equal the byte read.
    const unsigned char quote = static_cast<unsigned char>(m_quote);
    const unsigned char delimiter = static_cast<unsigned char>(m_delimiter);
    const unsigned char markByte = hasMark ? static_cast<unsigned char>(m_mark[0]) : 0;
    bool rowEnded = false;
    while (!rowEnded && m_source && HasByte()) {
        // The count covers passes of this loop, so a whole mark counts once and skipped blank
        // lines count towards the row that follows them.
        if (taken > m_quota) ThrowQuota(m_quota);
        const unsigned char c = TakeByte();
        const bool isMark = hasMark && c == markByte;
        switch (state) {
        case 0:
            field.Clear();
            if (c == quote) {
                state = 2;
            } else if (c == delimiter) {
                row.emplace_back();
            } else if (isMark && TakeRestOfMark()) {
                // A blank line is skipped; a line ended right after a delimiter has a last empty field.
                if (!row.empty()) {
                    row.emplace_back();
                    rowEnded = true;
                }
            } else {
                field.Append(reinterpret_cast<const char*>(&c), 1);
                state = 1;
            }
            break;
        case 1:
            if (c == delimiter) {
                row.push_back(field);
                state = 0;
            } else if (isMark && TakeRestOfMark()) {
                row.push_back(field);
                rowEnded = true;
            } else {
                // A quote inside an unquoted field is ordinary content: a"b stays as it is.
                field.Append(reinterpret_cast<const char*>(&c), 1);
            }
            break;
        case 2:
            if (c == quote) {
                // Stored provisionally, as only the next byte tells a closing quote from a doubled
                // one. For "b""c" the row first gets b, state 3 takes it back on the second quote,
                // and the last quote stores b"c.
                row.push_back(field);
                state = 3;
            } else {
                field.Append(reinterpret_cast<const char*>(&c), 1);
            }
            break;
        default:
            if (c == delimiter) {
                state = 0;
            } else if (isMark && TakeRestOfMark()) {
                rowEnded = true;
            } else if (c == quote) {
                // A doubled quote is one quote of the field, which is not closed after all.
                row.pop_back();
                field.Append(reinterpret_cast<const char*>(&c), 1);
                state = 2;
            } else {
                ThrowByteAfterQuote(c, m_delimiter, field);
            }
            break;
        }
        ++taken;
    }
    // In state 3 the field is already in the row, so nothing is added.
    if (!rowEnded) {
        if (state == 1)
            row.push_back(field);
        else if (state == 2)
            ThrowUnclosed(field);
        else if (state == 0 && !row.empty())
            row.emplace_back(); // the input ended right after a delimiter
    }
    // A line holding just a pair of quotes is not blank: it gives a row with one empty field.
    if (row.empty()) return false;
    ++m_rowsReturned;
    return true;
}

stringEx DetectLineEnd(const stringEx& text) {
    const uint64_t n = text.Length() < 32768 ? text.Length() : 32768;
    const char* p = text.CStr();
    uint64_t crlf = 0, lf = 0, cr = 0;
    for (uint64_t i = 0; i < n; ++i) {
        if (p[i] == '\n') {
            ++lf;
        } else if (p[i] == '\r') {
            ++cr;
            // A pair is counted in all three totals, so crlf never exceeds lf or cr.
            if (i + 1 < n && p[i + 1] == '\n') ++crlf;
        }
    }
    // Holds only when no lone "\n" or "\r" was counted, and also for text without any line end (0,
    // 0, 0). For "a\r\nb\nc" the counts are crlf 1, lf 2, cr 1, so the result is "\n".
    if (crlf >= lf && crlf >= cr) return stringEx("\r\n");
    if (lf < cr && crlf < cr) return stringEx("\r");
    return stringEx("\n");
}

} // namespace Zorv
