// Whole-file reading.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
#include "time/time_module.h"
// clang-format on

#include "file/wholefile.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "file/sysfile.h"

namespace Zorv {

namespace detail::file {

ReadBlock::ReadBlock(uint64_t bytes)
    : m_data(static_cast<unsigned char*>(std::malloc(bytes ? bytes : 1))), m_size(bytes) {
    if (!m_data) throw std::bad_alloc();
}

ReadBlock::~ReadBlock() {
    std::free(m_data);
}

void ReadBlock::Grow(uint64_t bytes) {
    void* p = std::realloc(m_data, bytes);
    if (!p) throw std::bad_alloc();
    m_data = static_cast<unsigned char*>(p);
    m_size = bytes;
}

unsigned char* ReadBlock::Release() noexcept {
    unsigned char* p = m_data;
    m_data = nullptr;
    return p;
}

uint64_t ReadToEnd(CSysFile& file, ReadBlock& block, uint64_t expected, uint64_t reserve, uint64_t unit,
                   bool readOn) {
    // Every read runs until its count or the end of the file, so a short one means the end.
    uint64_t total = file.Read(block.Data(), expected);
    if (!readOn || total < expected) return total;
    // The expected size was a snapshot (or, for /proc files, 0): read on until a read comes back
    // short.
    unsigned char probe[4096];
    for (;;) {
        const uint64_t room = block.Size() - reserve - total;
        if (room != 0) {
            const uint64_t n = file.Read(block.Data() + total, room);
            total += n;
            if (n < room) break;
            continue;
        }
        // Most files end here: look ahead before growing the block.
        const uint64_t n = file.Read(probe, sizeof probe);
        if (n == 0) break;
        uint64_t want = total + n + reserve;
        const uint64_t grown = block.Size() + block.Size() / 2;
        if (grown > want) want = grown;
        want = (want + unit - 1) / unit * unit;
        block.Grow(want);
        std::memcpy(block.Data() + total, probe, n);
        total += n;
        if (n < sizeof probe) break;
    }
    return total;
}

} // namespace detail::file

void ReadWholeFile(stringEx& result, const stringEx& path) {
    result.Clear();
    CSysFile file;
    file.OpenRawPath(path, FILE_READ, FILE_OPEN_EXISTING, FILE_SHARE_NONE, 0666, 0);
    // The size the file reports is never asked: /proc files report 0 and still have content.
    detail::file::ReadBlock block(4096 + 1);
    const uint64_t total = detail::file::ReadToEnd(file, block, 0, 1, 1, true);
    file.Close();
    if (total == 0) return;
    block.Data()[total] = 0;
    result.Attach(block.Data(), total, block.Size());
    block.Release();
}

} // namespace Zorv
