// CRawMemIO: a read position over a block of caller memory, the source of an ISXF reader that parses
// such a block in place. A plain value built by its owner, usually on the stack; the block is not
// owned and must stay valid and unchanged while it is read. The reader fetches from it directly and
// never past its size.
#pragma once

#include <cstdint>

namespace Zorv {

class CRawMemIO {
public:
    // A negative size is taken as an empty block.
    CRawMemIO(const void* block, int64_t size) noexcept
        : m_data(static_cast<const uint8_t*>(block)), m_size(size < 0 ? 0 : size) {}

    const uint8_t* GetData() const noexcept { return m_data; }
    int64_t GetSize() const noexcept { return m_size; }
    // Offset of the next byte from the block's start; 0 at construction.
    int64_t GetPosition() const noexcept { return m_position; }
    void SetPosition(int64_t position) noexcept { m_position = position; }

    // Bytes from the position to the end of the block (0 when the position stands outside it).
    uint64_t Available() const noexcept {
        return m_position >= 0 && m_position < m_size ? static_cast<uint64_t>(m_size - m_position) : 0;
    }

private:
    const uint8_t* m_data;
    int64_t m_position = 0;
    int64_t m_size;
};

} // namespace Zorv
