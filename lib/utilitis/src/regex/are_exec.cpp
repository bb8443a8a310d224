// The engine's matching code, made once per character width. Every other unit sees the explicit
// instantiation declarations at the end of regex/are_exec.h and calls these copies. A unit that
// made its own weak copy (the scanner, the streamed search and the public entry all call the
// engine) would compile it with the inlining that unit's other code left room for, and the link
// could keep that copy: a change in the scanner would move the engine's hot loops. This unit holds
// nothing else, and is compiled without GCC's cap on its growth by inlining (CMakeLists.txt), so
// its code changes only with the engine's own headers, and scripts/check-templates checks that no
// other unit makes a copy.
#include "regex/are_exec.h"

namespace Zorv::detail::regex {

template int AreExecT<AreNarrow>(const AreRegex*, const AreNarrow::Char*, uint64_t, AreDetails*, uint64_t,
                                 AreMatch*, int32_t, AreKeptLookahead*, int64_t);
template int AreExecStreamT<AreNarrow>(const AreRegex*, const AreNarrow::Char*, uint64_t, int64_t, bool,
                                       int32_t, AreMatch*, uint64_t*);

template int AreExecT<AreWide>(const AreRegex*, const AreWide::Char*, uint64_t, AreDetails*, uint64_t,
                               AreMatch*, int32_t, AreKeptLookahead*, int64_t);
template int AreExecStreamT<AreWide>(const AreRegex*, const AreWide::Char*, uint64_t, int64_t, bool, int32_t,
                                     AreMatch*, uint64_t*);

} // namespace Zorv::detail::regex
