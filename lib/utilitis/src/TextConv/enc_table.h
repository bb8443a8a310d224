// The encoding table: the 95 encoding names the library knows, each with its code page, a
// description and a right-to-left flag, ordered and looked up without regard to case; and
// TEnumCursor, the shared cursor with which the table and the charset groups are walked.
#pragma once

#include <atomic>
#include <map>

#include "string/stringEx.h"

namespace Zorv {

// Case-blind order of encoding names (stringEx::CompareNoCase): bytes compared after tolower as
// signed 8-bit values, a prefix before the longer name.
struct EncNameLess {
    bool operator()(const stringEx& a, const stringEx& b) const noexcept { return a.CompareNoCase(b) < 0; }
};

struct TEncInfo {
    int32 CodePage = 0;
    stringEx Description;
    uint8 RightToLeft = 0;
};

class TEncTable : public std::map<stringEx, TEncInfo, EncNameLess> {};

// Position of a walk over the encoding table or the charset groups.
struct TEnumPosition {
    enum Kind : uint8 { kEncodings, kGroups };
    Kind WalkKind = kEncodings;
    TEncTable::const_iterator EncPos{};
    uint64_t GroupPos = 0;
};

// A cursor shared by its copies: advancing one advances them all; the last copy frees the cell.
// The empty cursor starts a walk at the first entry.
struct TEnumCursor {
    TEnumPosition* Position = nullptr;
    std::atomic<int64_t>* RefCount = nullptr;

    TEnumCursor() noexcept = default;
    TEnumCursor(const TEnumCursor& o) noexcept;
    TEnumCursor& operator=(const TEnumCursor& o) noexcept;
    ~TEnumCursor();

    bool IsEmpty() const noexcept { return Position == nullptr; }
    // Drops this holder's reference and empties the cursor.
    void Reset() noexcept;
    // Replaces the cursor by a new cell of one reference.
    void Start(TEnumPosition::Kind kind);
};

} // namespace Zorv
