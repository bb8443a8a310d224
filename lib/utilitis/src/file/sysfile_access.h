// What the library's own files need of CSysFile beyond its public interface: files opened relative to
// a folder's descriptor (a save's temporary, its nameless copy, a target opened again beside its
// lock), which keep the path they really have and may give their failure messages the name of the
// file they are written for. Not for users: every public operation acts on the file opened.
#pragma once

#include <cstdint>

#include "file/sysfile.h"
#include "string/stringEx.h"

namespace Zorv::detail::file {

class SysFileAccess {
public:
    // Opens name relative to the folder descriptor folder as PosixOpenFile opens a path (access,
    // creation, share lock, mode, attributes, close-on-exec). file then holds it with the path path
    // (its real path; "" for a file without a name) and its failure messages name shown ("" for
    // path); so does the failure of this open. The descriptor held before is released only after
    // success.
    static void OpenAt(CSysFile& file, int folder, const stringEx& name, const stringEx& path,
                       const stringEx& shown, int32_t access, int32_t creation, uint32_t share, uint32_t mode,
                       uint32_t attributes);
    // The name file's failure messages give.
    static stringEx MessagePath(const CSysFile& file) { return file.MessagePath(); }
};

} // namespace Zorv::detail::file
