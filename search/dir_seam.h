// Directory services of the search command until the library's directory layer is in place.
// Each function has the contract of the CDir operation named beside it; when that operation lands,
// the call sites switch to it and this file goes away.
#pragma once
#include <string>
#include <vector>

namespace vn {

// Stands in for the library's exception tree (Zorv::dirExp): carries the library message that the
// command prints after "[FATAL ERROR] Zorv runtime lib error: ".
struct LibError {
    std::string message;
};

namespace dirseam {

// Replaced by CDir::IsDirExist: the path (normalised) names a directory, following links.
bool IsDirExist(const std::string& path);
// Replaced by CDir::ConvToFullPath (in place): absolute, canonical, "~/" expanded.
void ConvToFullPath(std::string& path);
// Replaced by CDir::GetPathDir (in place).
void GetPathDir(std::string& path);
// Replaced by CDir::GetPathFilename (in place).
void GetPathFilename(std::string& path);
// Replaced by CDir::Open(path, false, false): returns the opened directory's full path ending in "/".
std::string OpenDir(const std::string& path);
// Replaced by CDir::GetCommonPath.
std::string GetCommonPath(const std::string& a, const std::string& b);
// Replaced by CDir::OpenCommonDir: the opened directory's path.
std::string OpenCommonDir(const std::string& a, const std::string& b);
// Replaced by CDir::ConvToRelativePath (in place on path).
void ConvToRelativePath(const std::string& base, std::string& path);
// Replaced by CDir::GetAllFiles on a CDir opened on `dir` (include hidden true): appends the full
// paths of the non-directory entries whose names match the wildcard, this directory's first, then
// each subdirectory's in depth-first order, entries in the order the directory stream gives them.
void GetAllFiles(const std::string& dir, std::vector<std::string>& out, std::string& pattern, bool recursive,
                 bool skipFailing);
// Replaced by stringEx::WildcardMatch(name, pattern, 0, '?', '*', false).
bool WildcardMatch(const char* text, const char* pattern);

} // namespace dirseam
} // namespace vn
