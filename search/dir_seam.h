// The directory listing of the search command until the library's listing (CDir::GetAllFiles) is in
// place; when it lands, the driver calls it and this file goes away.
#pragma once
#include <string>
#include <vector>

#include "string/stringEx.h"

namespace vn::dirseam {

// Replaced by CDir::GetAllFiles on a CDir opened on `dir` (include hidden true): appends the full
// paths of the non-directory entries whose names match the wildcard, this directory's first, then
// each subdirectory's in depth-first order, entries in the order the directory stream gives them.
void GetAllFiles(const Zorv::stringEx& dir, std::vector<std::string>& out, Zorv::stringEx& pattern,
                 bool recursive, bool skipFailing);

// stringEx::WildcardMatch(name, pattern, 0, '?', '*', false) over NUL-terminated texts.
bool WildcardMatch(const char* text, const char* pattern);

} // namespace vn::dirseam
