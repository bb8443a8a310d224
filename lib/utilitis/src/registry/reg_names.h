// Value types of the registry and the rule by which value and key names are told apart.
//
// Names are compared without regard to case through one folding that is fixed for the process: the
// ASCII letters A-Z fold to a-z and every other byte stands for itself. The folded bytes order as
// signed 8-bit values, so bytes 0x80-0xFF sort before every ASCII byte, and a name that is a prefix
// of another sorts first. The ordered maps of a key, every lookup and the key comparison use this one
// rule; it never follows the current locale, so a map's order cannot change under it.
//
// Key paths name a key below a given key by the names on the way, separated by RegPathSeparator
// ("\"), for example Software\Tools\Editor.
#pragma once

#include <cstdint>

#include "string/stringEx.h"

namespace Zorv {

// Type numbers of a stored value.
enum RegValueTypeNumber : int32 {
    kRegNone = 0,
    kRegString = 1,
    kRegExpString = 2,
    kRegBlob = 3,
    kRegDword = 4,
    kRegQword = 5,
    kRegStringSet = 6,
    kRegFloat8 = 7,
    kRegBool = 8,
};
using RegValueType = int32;

// "none", "string", "expandable string", "blob", "dword", "qword", "string set", "float8", "bool";
// any other number (negative ones included, taken as unsigned) gives "unknown".
const char* RegValueTypeName(unsigned type) noexcept;

// The separator of key-path components: one backslash.
extern const stringEx RegPathSeparator;

// The deepest key path CreateSubkey walks (components counted as the walk reads them).
inline constexpr uint32 kRegMaxPathDepth = 512;

// The fixed folding of one byte.
constexpr unsigned char RegFoldByte(unsigned char c) noexcept {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// -1, 0 or 1 by the rule above.
int RegNameCompare(const stringEx& a, const stringEx& b) noexcept;
bool RegNameEquals(const stringEx& a, const stringEx& b) noexcept;

struct RegNameLess {
    bool operator()(const stringEx& a, const stringEx& b) const noexcept { return RegNameCompare(a, b) < 0; }
};

} // namespace Zorv
