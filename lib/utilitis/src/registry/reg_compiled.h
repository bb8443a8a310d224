// The compiled form of a key: the bytes a registry file holds.
//
// An image is the tag "FR" (46 52) followed by ISXF items:
//   value block   size item: the number of values; int64 item: the last-change time (void for 0);
//                 for each value in map order: string item: the name (UTF-8, void when empty),
//                 small-enum item: the type (0-8), and the data item of the type:
//                   none: nothing; string, expandable string: string item (UTF-8); blob: blob item;
//                   dword: int32 item; qword: int64 item; string set: blob item of the members,
//                   each in UTF-8 followed by NUL; float8: double item; bool: the true item.
//                   Zero, false and empty data are the void item.
//   subkey block  size item: the number of subkeys; for each subkey in map order: its name (string
//                 item) and its own complete image as a blob item.
// Nothing follows: no length, checksum or end mark.
//
// Budgets: writing is bounded by the key's compiled-size limit, charged for every item but not for
// the tag; a nested image is made with the subkey's own limit and its blob item (5 bytes and the
// image) is charged to the parent. Reading is bounded by the bytes available, tag included
// (kIsxfUnbounded for a data source that ends by itself); a nested image is read within its blob.
//
// Nesting: images nest at most kRegMaxPathDepth levels below the top key. Deeper images are refused
// on reading ("RegParse - nesting too deep", code 3) before they can exhaust the stack, and deeper
// trees on writing ("RegCompile - nesting too deep", code 3) before a byte is written, so nothing is
// written that cannot be read back.
//
// Failures (all regExp): code 3 for an invalid tag, an invalid value type or too deep a nesting;
// code 5 for a failed write ("RegCompile - io failed when trying compile fake registry@ " and the
// stream's message) and code 4 for a failed read ("RegParse - io failed when trying parsing fake
// registry\n@ " and the stream's message). A failure inside a nested image passes up unchanged.
//
// The functions take no lock: their callers (Compile, Open, Save) hold the key's.
#pragma once

#include "file/byteio.h"
#include "file/dataobj.h"
#include "file/seekable.h"
#include "file/sysfile.h"
#include "isxf/raw_mem_io.h"
#include "registry/fake_registry.h"

namespace Zorv {

// Destinations: TDataSink (file sinks included) and CByteIO. depth is the nesting level of the
// image being written (0 for a top key).
template <class Dest>
void RegCompile(Dest& dest, const RegValueMap& values, const RegSubkeyMap& subkeys, const CTime& time,
                int64_t budget, uint32 depth = 0);
template <class Dest>
int64_t RegCompileValues(Dest& dest, const RegValueMap& values, const CTime& time, int64_t budget);
template <class Dest>
int64_t RegCompileSubkeys(Dest& dest, const RegSubkeyMap& subkeys, int64_t budget, uint32 depth = 0);

// Sources: TDataSource, CBufferedSeekableSource<CSysFile>, CByteIO and CRawMemIO.
template <class Source>
void RegParse(Source& source, int64_t budget, RegValueMap& values, RegSubkeyMap& subkeys, CTime& time,
              uint32 depth = 0);
template <class Source>
int64_t RegParseValues(Source& source, int64_t budget, RegValueMap& values, CTime& time);
template <class Source>
int64_t RegParseSubkeys(Source& source, int64_t budget, RegSubkeyMap& subkeys, uint32 depth = 0);

// The deepest nesting of the tree below handle, counted in levels and given up as soon as it
// exceeds limit (limit + 1 is then returned).
uint32 RegTreeDepth(const CFakeRegistry& handle, uint32 limit);

} // namespace Zorv
