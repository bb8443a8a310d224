// The listings by regular expression: CDir::GetAllFilesRegEx, CDir::_GetAllSubDirsRegEx and
// CDir::GetAllSubDirsRegEx, over the selecting walks of listing_walk.cpp.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
#include "time/time_module.h"
// clang-format on

#include <vector>

#include "dir/cdir.h"
#include "dir/listing_impl.h"
#include "error/errmsg.h"
#include "error/throw_spec.h"
#include "error/zrExp.h"
#include "string/split.h"

namespace Zorv {

using namespace detail::dir;

namespace {

// A handle that tests false raises dirExp 2 before a directory is opened, so the caller's list is
// still untouched.
void NeedHandle(const RegexHandle& regex, const char* method) {
    if (!regex) ErrMsg(method, "invalid regex handle").Throw<dirExp>(2);
}

// An empty pattern is refused with dirExp 2, unlike in the wildcard listings, where it stands for
// "*".
void NeedPattern(const stringEx& pattern, const char* method) {
    if (pattern.IsEmpty()) ErrMsg(method, "nothing to find").Throw<dirExp>(2);
}

// A name is selected when the compiled pattern finds a match anywhere in it.
struct HandleTest {
    // Held by reference, so the caller's handle must stay valid until the walk returns.
    const RegexHandle& regex;
    bool operator()(const char* name, uint64_t length) const {
        return stringEx::WrapMemory(name, length).RegexTest(regex, false, false);
    }
};

// The same through the calling thread's cached compile of the pattern text.
struct PatternTest {
    // Also a reference: the pattern text is read again for each name tested.
    const stringEx& pattern;
    bool convert;
    bool caseSensitive;
    bool operator()(const char* name, uint64_t length) const {
        // RegexFind needs somewhere to put its matches; they are dropped, and only its result
        // decides.
        std::vector<TextRange> ranges;
        // The walks pass the bare entry name, never a path, so a pattern that requires a "/"
        // selects nothing. caseSensitive goes in negated.
        return stringEx::WrapMemory(name, length)
            .RegexFind(ranges, pattern, 0, 0, !caseSensitive, true, true, false, false, convert, true);
    }
};

} // namespace

// The pattern filters file names only: with recursive set, subdirectories are entered whether or
// not their names match. Files appended before a failure stay in the list, as nothing is rolled
// back here.
uint32 CDir::GetAllFilesRegEx(std::vector<stringEx>& files, const RegexHandle& regex, bool recursive,
                              bool includeHidden, bool skipFailingSubDirs) const {
    return ThrowOnly<dirExp>([&]() -> uint32 {
        NeedHandle(regex, "CDir::GetAllFilesRegEx");
        const HandleTest test{regex};
        // SelectBy keeps only the address of test, which therefore has to be a local that outlives
        // this call. A directory that cannot be opened at the top gives 0, not an exception.
        return SelectFiles(*this, files, SelectBy(test), recursive, includeHidden, skipFailingSubDirs);
    });
}

uint32 CDir::GetAllFilesRegEx(std::vector<stringEx>& files, const stringEx& pattern, bool recursive,
                              bool includeHidden, bool convert, bool skipFailingSubDirs,
                              bool caseSensitive) const {
    return ThrowOnly<dirExp>([&]() -> uint32 {
        NeedPattern(pattern, "CDir::GetAllFilesRegEx");
        const PatternTest test{pattern, convert, caseSensitive};
        return SelectFiles(*this, files, SelectBy(test), recursive, includeHidden, skipFailingSubDirs);
    });
}

// The suffixes matter only with both recursive and includeDots: a path ending in one of them can
// be listed but is not entered. Entering ".." would lead the walk out of the tree into the parent
// directory.
uint32 CDir::_GetAllSubDirsRegEx(std::vector<stringEx>& dirs, const stringEx& pattern, bool recursive,
                                 bool includeHidden, bool includeDots, bool convert, bool skipFailingSubDirs,
                                 bool caseSensitive, const stringEx& dotSuffix,
                                 const stringEx& dotDotSuffix) const {
    return ThrowOnly<dirExp>([&]() -> uint32 {
        NeedPattern(pattern, "CDir::_GetAllSubDirsRegEx");
        const PatternTest test{pattern, convert, caseSensitive};
        return SelectSubDirs(*this, dirs, SelectBy(test), recursive, includeHidden, includeDots,
                             skipFailingSubDirs, dotSuffix, dotDotSuffix);
    });
}

uint32 CDir::_GetAllSubDirsRegEx(std::vector<stringEx>& dirs, const RegexHandle& regex, bool recursive,
                                 bool includeHidden, bool includeDots, bool skipFailingSubDirs,
                                 const stringEx& dotSuffix, const stringEx& dotDotSuffix) const {
    return ThrowOnly<dirExp>([&]() -> uint32 {
        NeedHandle(regex, "CDir::_GetAllSubDirsRegEx");
        const HandleTest test{regex};
        // Unselected subdirectories are still entered when recursive, so a match below a
        // non-matching parent is found.
        return SelectSubDirs(*this, dirs, SelectBy(test), recursive, includeHidden, includeDots,
                             skipFailingSubDirs, dotSuffix, dotDotSuffix);
    });
}

uint32 CDir::GetAllSubDirsRegEx(std::vector<stringEx>& dirs, const stringEx& pattern, bool recursive,
                                bool includeHidden, bool includeDots, bool convert, bool skipFailingSubDirs,
                                bool caseSensitive) const {
    // The leading slash keeps ordinary names apart: "/a/." ends in "/." and is not entered, while
    // "/a/b." does not and is.
    return _GetAllSubDirsRegEx(dirs, pattern, recursive, includeHidden, includeDots, convert,
                               skipFailingSubDirs, caseSensitive, stringEx::WrapLiteral("/."),
                               stringEx::WrapLiteral("/.."));
}

// The handle is checked in the called overload, so an error message names _GetAllSubDirsRegEx.
uint32 CDir::GetAllSubDirsRegEx(std::vector<stringEx>& dirs, const RegexHandle& regex, bool recursive,
                                bool includeHidden, bool includeDots, bool skipFailingSubDirs) const {
    return _GetAllSubDirsRegEx(dirs, regex, recursive, includeHidden, includeDots, skipFailingSubDirs,
                               stringEx::WrapLiteral("/."), stringEx::WrapLiteral("/.."));
}

} // namespace Zorv
