// Failure messages of the synchronisation and thread-local modules: the error number of a failed system
// call becomes "  error code = N" and a description, a fixed phrase for the numbers the operation expects
// and the system's own text for the others.
#pragma once
#include <cstddef>
#include "string/stringEx.h"

namespace Zorv::SyncDetail {

// One anticipated error number and the phrase reported for it.
struct ErrPhrase {
    int err;
    const char* text;
};

// The phrase for err from the table; any other number gives "unexpect system error: " and the system's
// description of it (strerror_r, so other threads' calls cannot overwrite it).
stringEx ErrorDesc(int err, const ErrPhrase* table, std::size_t count);

template <std::size_t N>
stringEx ErrorDesc(int err, const ErrPhrase (&table)[N]) {
    return ErrorDesc(err, table, N);
}

// The system's description of err with one trailing LF and then one trailing CR removed.
stringEx SysErrorText(int err);

// firstLine (which ends in "\n"), then "  error code = <err>\n  error desc = <desc>".
stringEx ErrorMessage(const char* firstLine, int err, const stringEx& desc);

// firstLine, then "  semaphore name = <name>\n  error code     = <err>\n  error desc     = <desc>": the
// keys padded to the width of the longest one.
stringEx NamedErrorMessage(const char* firstLine, const stringEx& name, int err, const stringEx& desc);

} // namespace Zorv::SyncDetail
