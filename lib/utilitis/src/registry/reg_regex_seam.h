// The regular-expression test of the registry's searches. The searches call the installed matcher
// with the name as text, a scratch vector, the pattern, the first match from offset 0, and the flags
// ignore case, newline = true, extended, not-BOL = false, not-EOL = false, convert, context = true.
// The front end's stringEx::RegexFind is installed from the start; a caller may install another. With
// none installed the regular-expression searches refuse to run (regExp code 20) rather than report
// that nothing matched.
#pragma once

#include <atomic>
#include <vector>

#include "string/split.h"
#include "string/stringEx.h"

namespace Zorv {

using RegRegexFinder = bool (*)(const stringEx& text, std::vector<TextRange>& ranges, stringEx pattern,
                                uint32 nth, uint64_t start, bool ignoreCase, bool newline, bool extended,
                                bool notBol, bool notEol, bool convert, bool context);

// Installs finder (null removes it) and returns the one installed before.
RegRegexFinder SetRegRegexFinder(RegRegexFinder finder) noexcept;

} // namespace Zorv
