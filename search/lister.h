// The input listing of a run: the plain arguments of the command line turned into the list of files
// to search, in order, and the common base directory of everything listed (against which names
// are printed relative).
//
// An argument is a file pattern: a directory part and a name part that may hold wildcards, listed
// through the directory layer (with -r below every subdirectory). Without -r, an argument whose name
// part has no wildcards names at most one entry and is looked up directly rather than listed; a
// shell-expanded list of many such names in one directory opens that directory, and works out the
// base, once.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "dir/cdir.h"
#include "dir_entry_types.h"
#include "file_list.h"
#include "process/cmdline_args.h"
#include "string/stringEx.h"

namespace vn {

class InputLister {
public:
    // recursive: -r; stopOnReadErrors: -errstop, with which an unreadable directory ends the run
    // before anything is searched, so every name is looked at while listing.
    InputLister(bool recursive, bool stopOnReadErrors)
        : m_recursive(recursive), m_stopOnReadErrors(stopOnReadErrors) {}

    // Lists the files that the plain arguments of args name (raises dirExp for a directory that can
    // not be opened).
    FileList List(const Zorv::CCmdLineArgs& args);
    // The common base directory of every directory listed so far (empty before anything was).
    const Zorv::stringEx& BaseDir() const { return m_base; }
    // Whether entry i of the last list was named by an argument itself, not met in a listing of a
    // directory or found by a pattern: only such a name is read when it is not a regular file.
    bool Named(uint64_t i) const { return i < m_named.size() && m_named[i]; }

private:
    // An argument that may name one file directly: a name part without wildcards, split at the last
    // '/' (the directory part is the text in front of it, as GetPathDir gives it when the whole does
    // not name a directory; "./" without a '/').
    struct DirectName {
        const char* text; // the whole argument, NUL-terminated
        std::string_view dir, name;
    };
    static bool SplitDirectName(const Zorv::stringEx& arg, DirectName& out);

    // Adds args[n] when it names a file directly; false when it is to be listed as a pattern.
    bool AddDirect(const std::vector<const Zorv::stringEx*>& args, uint64_t n);
    // Adds the files that a pattern argument selects.
    void AddPattern(const Zorv::stringEx& arg);
    // Moves the base directory up to one that also holds dir.
    void TakeIntoBase(const Zorv::CDir& dir);
    // Marks the entries added since the last mark as named or not.
    // (Appended one by one: resizing a vector<bool> costs far more per call, and most calls add one.)
    void MarkAdded(bool named) {
        while (m_named.size() < m_files.Size())
            m_named.push_back(named);
    }

    const bool m_recursive;
    const bool m_stopOnReadErrors;
    FileList m_files;
    std::vector<bool> m_named;
    Zorv::stringEx m_base;
    // The directory of the previous argument when it named a file directly, open.
    std::string m_lastDirText;
    Zorv::CDir m_lastDir;
    // The directory of the current run of direct names, and the types of its entries when it was
    // worth reading for them.
    std::string m_runDir;
    bool m_inRun = false;
    DirEntryTypes m_entryTypes;
};

} // namespace vn
