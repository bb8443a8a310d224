// Whole-file reading: the one reader of the library. ReadWholeFile reads a file named by a raw path
// (the /proc files above all); the directory layer's CDir::ReadFile opens and locks its file itself
// and reads it through ReadToEnd.
#pragma once

#include <cstdint>

#include "string/stringEx.h"

namespace Zorv {

class CSysFile;

// Empties result, then reads the file at path (used unchanged, no full-path resolution) to its
// end, whatever size it reports: /proc files report 0. NUL bytes are kept.
void ReadWholeFile(stringEx& result, const stringEx& path);

namespace detail::file {

// A malloc'ed block that is freed unless handed over (to a string's Attach, for instance).
class ReadBlock {
public:
    explicit ReadBlock(uint64_t bytes);
    ReadBlock(const ReadBlock&) = delete;
    ReadBlock& operator=(const ReadBlock&) = delete;
    ~ReadBlock();

    unsigned char* Data() const noexcept { return m_data; }
    uint64_t Size() const noexcept { return m_size; }
    void Grow(uint64_t bytes);
    unsigned char* Release() noexcept;

private:
    unsigned char* m_data;
    uint64_t m_size;
};

// Reads `expected` bytes from the file's position into the start of block, which must hold at
// least expected + reserve bytes. With readOn, a read that filled them goes on to the file's end,
// growing the block (by half at least, in whole units of `unit` bytes) and always keeping `reserve`
// bytes free behind the data, for a terminator. Returns the number of bytes read.
uint64_t ReadToEnd(CSysFile& file, ReadBlock& block, uint64_t expected, uint64_t reserve, uint64_t unit,
                   bool readOn);

} // namespace detail::file

} // namespace Zorv
