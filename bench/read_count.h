// The reading baseline the file benchmarks share: a file read through one reused block of `window`
// bytes, its line ends counted as it goes (the least any search of it does).
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "string/byte_search.h"

inline uint64_t CountLinesReading(int fd, char* block, size_t window) {
    uint64_t lines = 0;
    ssize_t r;
    while ((r = read(fd, block, window)) > 0)
        lines += Zorv::bytesearch::CountByte(block, size_t(r), '\n');
    return lines;
}
