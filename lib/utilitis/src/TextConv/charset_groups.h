// Charset groups: 18 fixed groups of encoding names that say whether text in one encoding can be
// taken into another. A symmetric group admits a pair when both names are members; a one-way group
// admits it when the source name is in its sources (or they are empty) and the target name in its
// targets (or they are empty).
#pragma once

#include <set>
#include <vector>

#include "TextConv/enc_table.h"

namespace Zorv {

using TEncNameSet = std::set<stringEx, EncNameLess>;

struct TCharsetGroup {
    TEncNameSet SourceEncodings;
    TEncNameSet TargetEncodings;
    uint8 Symmetric = 0;
    stringEx Name;

    // Whether this group admits text going from one name to the other.
    bool Admits(const stringEx& from, const stringEx& to) const;
};

using TCharsetGroupList = std::vector<TCharsetGroup>;

} // namespace Zorv
