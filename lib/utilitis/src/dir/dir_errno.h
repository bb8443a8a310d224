// The fixed English phrases with which the directory layer's file and tree operations describe the
// errno values they expect. Any other value reads "unexpect system error: " followed by the
// system's own text.
#pragma once

#include "string/stringEx.h"

namespace Zorv::detail::dir {

enum class DirOp {
    RemoveFile,    // CDir::RemoveFile (unlink)
    SetAttributes, // CDir::SetAttributes (chmod)
    MoveLink,      // CDir::TransferFile (link, rename)
    HardLink,      // CDir::MakeHardLink
    SymLink,       // CDir::MakeSymbolicLink
    RemoveDir,     // CDir::RemoveDir (rmdir)
};

stringEx DirErrnoText(DirOp op, int err);

} // namespace Zorv::detail::dir
