// CPeriodFile: a system file with further bookkeeping members. Copies share the descriptor like
// CSysFile and copy everything else; the buffered sink uses only its CSysFile part.
#pragma once

#include <cstdint>

#include "file/sysfile.h"

namespace Zorv {

class CPeriodFile : public CSysFile {
public:
    CPeriodFile() = default;
    CPeriodFile(const CPeriodFile&) = default;
    CPeriodFile& operator=(const CPeriodFile&) = default;
    ~CPeriodFile() noexcept(false) = default;

    stringEx m_name;
    int32_t m_period = 0;
    int32_t m_flags = 0;
    uint8_t m_state = 0;
    int64_t m_started = 0;
    stringEx m_directory;
    stringEx m_pattern;
    int32_t m_values[5] = {};
};

} // namespace Zorv
