// Internal to the misc module: NUL-terminated text for the C interfaces. A string that owns its
// block and already holds a NUL right behind its text is used as it is; anything else (a borrowed
// view, a text sharing a byte buffer's block) is copied first. The string itself never changes.
#pragma once

#include "string/stringEx.h"

namespace Zorv::detail::misc {

// A pointer to s's text followed by a NUL, valid while s and copy live.
inline const char* TerminatedText(const stringEx& s, stringEx& copy) {
    // IsTerminated checks length < capacity before it reads the element behind the text.
    if (s.IsTerminated()) return s.CStr();
    copy = stringEx(s.CStr(), s.Length());
    return copy.CStr();
}

// A C interface would read such a text only up to its first NUL, i.e. a different text.
inline bool HasInnerNul(const stringEx& s) noexcept {
    return s.FindChar('\0') != npos;
}

} // namespace Zorv::detail::misc
