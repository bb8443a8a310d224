// CRawMemIO: a read position over a block of caller memory, the source of an ISXF reader that parses
// such a block in place. A plain value built by its owner, usually on the stack; the block is not
// owned and must stay valid and unchanged while it is read. The reader fetches from it directly and
// never past its size.
#pragma once

#include <cstdint>

namespace Zorv {

struct CRawMemIO {
    CRawMemIO(const void* block, int64_t bytes) noexcept
        : data(static_cast<const uint8_t*>(block)), size(bytes < 0 ? 0 : bytes) {}

    const uint8_t* data;  // first byte of the block
    int64_t position = 0; // offset of the next byte
    int64_t size;         // bytes in the block
};

} // namespace Zorv
