// The parser of a process's /proc maps file: which files are mapped where.
#pragma once

#include <cstdint>
#include <vector>

#include "string/stringEx.h"

namespace Zorv {

// One mapping of a process: [start, end) and the path of the mapped file.
struct MapsEntry {
    int64_t start = 0;
    int64_t end = 0;
    stringEx path;
};

// Parses the text of a maps file into one entry per line that maps a file: its path begins with
// '/' and may contain blanks. Lines of anonymous mappings, of "[heap]"-style pseudo mappings and
// of files marked " (deleted)" give no entry. The vector is emptied first.
void ParseProcMaps(std::vector<MapsEntry>& result, const stringEx& text);

} // namespace Zorv
