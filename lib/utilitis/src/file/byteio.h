// CByteIO: a position over a byte buffer owned by someone else. Reads stop at the buffer's
// length; writes grow the buffer to exactly what they need and zero-fill any gap they open
// behind its old end. The buffered sources and sinks use it as their cursor, and the memory
// flavour of the generic source and sink exposes it directly.
#pragma once

#include <cstdint>

#include "string/stringEx.h"

namespace Zorv {

class CByteIO {
public:
    CByteIO() noexcept = default;
    explicit CByteIO(byteEx* buffer, int64_t position = 0) : m_buffer(buffer) { SetPosition(position); }

    byteEx* GetBuffer() const noexcept { return m_buffer; }
    void SetBuffer(byteEx* buffer) noexcept { m_buffer = buffer; }
    int64_t GetPosition() const noexcept { return m_position; }
    // A position before the start is refused with sysfileExp 13, as a file refuses it; any
    // position beyond the length is kept as it is.
    void SetPosition(int64_t position);

    uint64_t Length() const noexcept { return m_buffer->Length(); }
    bool IsEof() const noexcept { return static_cast<uint64_t>(m_position) >= m_buffer->Length(); }
    // Copies up to size bytes from the position and advances it; 0 at or past the end.
    uint64_t Read(void* out, uint64_t size) noexcept;
    // Writes size bytes at the position, growing the buffer exactly; returns size.
    uint64_t Write(const void* data, uint64_t size);
    // Writes the low byte of value at the position.
    void PutByte(int32_t value);

    void SeekSet(const int64_t& offset) { SetPosition(offset); }
    void SeekCur(const int64_t& offset);
    void SeekEnd(const int64_t& offset);

private:
    // Makes room for the bytes [0, end), private to this buffer, zero-filling from the old length.
    unsigned char* Prepare(uint64_t end);

    byteEx* m_buffer = nullptr;
    int64_t m_position = 0;
};

} // namespace Zorv
