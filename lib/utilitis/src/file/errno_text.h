// The fixed English phrases with which the file layer describes the errno values each operation
// expects, and the report built from them. Any other value reads "unexpect system error: " followed by
// the system's own text.
#pragma once

#include <cstdint>

#include "string/stringEx.h"

namespace Zorv {

enum class FileOp {
    Open,       // PosixOpenFile, the open call
    Advice,     // PosixOpenFile, access advice (logged only)
    ShareMode,  // SetShareMode
    Close,      // CSysFile::__Close
    Duplicate,  // CSysFile::Duplicate
    Read,       // CSysFile::Read
    Write,      // CSysFile::Write
    Seek,       // every positioning operation
    Resize,     // CSysFile::ResizeToCurrentPos, the size step
    Flush,      // CSysFile::Flush
    GetTime,    // CSysFile::GetTime
    SetTime,    // CSysFile::SetTime
    Lock,       // PosixLockFile
    Unlock,     // CSysFile::Unlock
    MapView,    // SetupMapView
    Unmap,      // CFileMapping::CView::_Release
    MapFlush,   // CFileMapping::CView::Flush
    PipeCreate, // CPipe::CreatePair
    Poll,       // SystemPoll
};

// The operation's phrase for err, or null when its table does not list the value.
const char* FileErrnoPhrase(FileOp op, int err) noexcept;

// The phrase, or "unexpect system error: " and the system's description of err.
stringEx FileErrnoText(FileOp op, int err);

// Raises sysfileExp(code) with firstLine, then "file path", "error code" and "error desc" (the phrase
// of op for err): the report of most failing file operations.
[[noreturn]] void RaiseFileError(const char* firstLine, const stringEx& path, int err, FileOp op,
                                 int32_t code);

} // namespace Zorv
