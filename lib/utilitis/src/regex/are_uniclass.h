// Members of the named character classes of the wide engine, from the Unicode categories of
// U+0000..U+FFFF: each class is a fixed list of inclusive ranges built once on first use.
#pragma once

#include <cstdint>

namespace Zorv::detail::regex {

struct AreRangeList {
    const int32_t* pairs = nullptr; // (first, last) pairs in ascending order
    int32_t count = 0;              // number of pairs
};

// The ranges of the class with this name; an empty list (pairs null, count 0) when the wide engine
// knows no such class, count -1 when the tables could not be built for want of memory. Names: alnum alpha
// ascii blank cntrl digit graph lower print punct space upper xdigit.
AreRangeList AreWideClass(const char* name);

} // namespace Zorv::detail::regex
