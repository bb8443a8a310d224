// The packed string set: the in-memory bytes of a registry value of type string set, and the
// conversions to and from the form a compiled registry file keeps.
//
// Packed form: no members are zero bytes; otherwise the member count (unsigned 32-bit,
// little-endian), then for each member its byte length (unsigned 32-bit, little-endian) and its
// bytes (system encoding, no terminator). Members may be empty and may repeat.
// Stored form: each member converted to UTF-8 and followed by one NUL byte.
#pragma once

#include <vector>

#include "string/stringEx.h"

namespace Zorv {

byteEx PackStringSet(const std::vector<stringEx>& members);
// Empties members first. Never reads past the bytes: a member cut short by the end of the data takes
// the bytes that are there, and the walk stops at the end; room is reserved only for as many members
// as the bytes can hold.
void UnpackStringSet(const byteEx& bytes, std::vector<stringEx>& members);
byteEx StringSetToStored(const byteEx& packed);
byteEx StoredToStringSet(const byteEx& stored);

} // namespace Zorv
