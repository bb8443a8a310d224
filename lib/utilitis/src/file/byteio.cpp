// CByteIO: reading and writing a byte buffer at a position.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
#include "file/byteio.h"
// clang-format on

#include <algorithm>
#include <cstring>
#include <new>

#include "error/errmsg.h"
#include "error/zrExp.h"
#include "file/file_codes.h"

namespace Zorv {

void CByteIO::SetPosition(int64_t position) {
    if (position < 0) {
        ErrMsg("CByteIO::SetPosition - the position would be negative")
            .Add("position", position)
            .Throw<sysfileExp>(FileErr::Seek);
    }
    m_position = position;
}

void CByteIO::SeekCur(const int64_t& offset) {
    int64_t target;
    if (__builtin_add_overflow(m_position, offset, &target)) target = offset < 0 ? -1 : INT64_MAX;
    SetPosition(target);
}

void CByteIO::SeekEnd(const int64_t& offset) {
    int64_t target;
    if (__builtin_add_overflow(static_cast<int64_t>(m_buffer->Length()), offset, &target))
        target = offset < 0 ? -1 : INT64_MAX;
    SetPosition(target);
}

uint64_t CByteIO::Read(void* out, uint64_t size) noexcept {
    const uint64_t length = m_buffer->Length();
    const auto pos = static_cast<uint64_t>(m_position);
    if (pos >= length || size == 0) return 0;
    const uint64_t k = std::min(size, length - pos);
    std::memcpy(out, m_buffer->CStr() + pos, k);
    m_position += static_cast<int64_t>(k);
    return k;
}

unsigned char* CByteIO::Prepare(uint64_t end) {
    // A buffer shared with copies or borrowing its storage gets a private copy first: writing in
    // place would change text that others see.
    byteEx& buf = *m_buffer;
    const uint64_t length = buf.Length();
    buf.ReserveExact(std::max(end, length));
    unsigned char* data = buf.ElementAt(0);
    const auto pos = static_cast<uint64_t>(m_position);
    if (pos > length) std::memset(data + length, 0, pos - length);
    return data;
}

uint64_t CByteIO::Write(const void* data, uint64_t size) {
    if (size == 0) return 0;
    if (size > static_cast<uint64_t>(INT64_MAX - m_position)) throw std::bad_alloc();
    const uint64_t end = static_cast<uint64_t>(m_position) + size;
    unsigned char* dst = Prepare(end);
    std::memcpy(dst + m_position, data, size);
    m_position = static_cast<int64_t>(end);
    if (end > m_buffer->Length()) m_buffer->SetLength(end); // the room is there: no allocation
    return size;
}

void CByteIO::PutByte(int32_t value) {
    const auto b = static_cast<unsigned char>(value);
    Write(&b, 1);
}

} // namespace Zorv
