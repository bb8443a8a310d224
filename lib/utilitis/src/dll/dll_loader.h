// CDllLoader: one dynamic library opened at run time (dlopen, lazy binding) and the addresses of its
// symbols. The library is named without its platform decoration: a base name, an optional version
// and an optional extension make the file name "name.extension.version"; a relative name that is
// not found and does not begin with "lib" is tried once more with "lib" in front. An empty name
// opens the running program itself, whose lookups also reach the libraries already loaded into it.
#pragma once

#include "string/stringEx.h"

namespace Zorv {

class CDllLoader {
public:
    // Note the order: version before extension. Raises dlllExp code 1 when nothing can be opened.
    CDllLoader(const stringEx& name, const stringEx& version, const stringEx& extension);
    // The same with wide names: the path is built in wide text and narrowed to the system encoding.
    CDllLoader(const wstringEx& name, const wstringEx& version, const wstringEx& extension);
    // Closes the library; a failure raises dlllExp code 2 only when no other exception is in flight.
    ~CDllLoader() noexcept(false);
    CDllLoader(const CDllLoader&) = delete;
    CDllLoader& operator=(const CDllLoader&) = delete;

    // The address of a symbol; dlllExp code 3 when it has none. Valid while the loader lives.
    void* GetProc(const char* symbol);
    // The dlopen handle (never null).
    void* GetHandle() const noexcept { return Handle; }
    // The file the library was loaded from, as the dynamic linker reports it (empty for the program
    // itself).
    stringEx GetLoadedPath() const;

private:
    // Opens path (the program itself when self is set), retrying with "lib" in front. On failure the
    // message shows shownPath and shownHex when given, else the path last tried and its bytes.
    void Open(const stringEx& path, bool self, const stringEx* shownPath, const byteEx* shownHex);

    void* Handle = nullptr;
};

} // namespace Zorv
