// CDir::GetAllFiles (also of regular files alone) and CDir::GetAllSubDirs: the whole listings by
// wildcard ("?" one character, "*" any run, every other character itself, case-sensitive) over the
// walks of listing_walk.cpp.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
// clang-format on

#include "dir/cdir.h"
#include "dir/listing_impl.h"
#include "error/throw_spec.h"
#include "error/zrExp.h"

namespace Zorv {

using namespace detail::dir;

namespace {

// Empty means "*", in the caller's string too. A directory part other than "./" (resolved against
// this directory) names the CDir to list; the rest selects. Returns false when the listing goes to
// that other directory.
bool PrepareListing(const CDir& self, stringEx& pattern, stringEx& namePart, CDir& other) {
    if (pattern.Length() == 0) pattern = stringEx::WrapLiteral("*");
    stringEx dirPart;
    SplitPattern(self, pattern, dirPart, namePart);
    if (!(dirPart == "./")) {
        other = OpenPatternDir(self, dirPart);
        return false;
    }
    // "./x" selects by its name part; "." and "./" list everything here.
    if (namePart.Length() == 0) namePart = stringEx::WrapLiteral("*");
    return true;
}

bool WildcardSelects(const stringEx& pattern, const char* name, uint64_t length) noexcept {
    return stringEx::WrapMemory(name, length).WildcardMatch(pattern, 0, '?', '*', false);
}

uint32 ListFiles(const CDir& self, std::vector<stringEx>& files, stringEx& pattern, bool recursive,
                 bool includeHidden, bool skipFailingSubDirs, bool regularOnly) {
    stringEx name;
    CDir other;
    if (!PrepareListing(self, pattern, name, other))
        return ListFiles(other, files, name, recursive, includeHidden, skipFailingSubDirs, regularOnly);
    const auto select = [&name](const char* n, uint64_t len) { return WildcardSelects(name, n, len); };
    WalkFiles(self, files, SelectBy(select), recursive, includeHidden, skipFailingSubDirs, regularOnly);
    return static_cast<uint32>(files.size());
}

} // namespace

uint32 CDir::GetAllFiles(std::vector<stringEx>& files, stringEx& pattern, bool recursive, bool includeHidden,
                         bool skipFailingSubDirs) const {
    return ThrowOnly<dirExp>([&] {
        return ListFiles(*this, files, pattern, recursive, includeHidden, skipFailingSubDirs, false);
    });
}

uint32 CDir::GetAllRegularFiles(std::vector<stringEx>& files, stringEx& pattern, bool recursive,
                                bool includeHidden, bool skipFailingSubDirs) const {
    return ThrowOnly<dirExp>(
        [&] { return ListFiles(*this, files, pattern, recursive, includeHidden, skipFailingSubDirs, true); });
}

uint32 CDir::GetAllSubDirs(std::vector<stringEx>& dirs, stringEx& pattern, bool recursive, bool includeHidden,
                           bool includeDots, bool skipFailingSubDirs) const {
    return ThrowOnly<dirExp>([&]() -> uint32 {
        stringEx name;
        CDir other;
        if (!PrepareListing(*this, pattern, name, other))
            return other.GetAllSubDirs(dirs, name, recursive, includeHidden, includeDots, skipFailingSubDirs);
        const auto select = [&name](const char* n, uint64_t len) { return WildcardSelects(name, n, len); };
        WalkSubDirs(*this, dirs, SelectBy(select), recursive, includeHidden, includeDots, skipFailingSubDirs);
        return static_cast<uint32>(dirs.size());
    });
}

} // namespace Zorv
