// The SplitRanges and CountParts members of stringEx and wstringEx over string/split.h.
#include "string/split.h"
#include "string/stringEx.h"

namespace Zorv {

namespace {

// A byte separator is compared byte for byte with the 8-bit text.
const char* AsChars(const byteEx& b) noexcept {
    // Both element types are one byte wide, so the buffer's Length() also serves as the char
    // count. A byteEx has no terminator, and none is needed because the split core goes by counts.
    return reinterpret_cast<const char*>(b.CStr());
}

} // namespace

// The ranges index this text and stay meaningful only while it is unchanged. Splitting "a,b," at
// "," gives (0,1), (2,1), (4,0) and returns true.
bool stringEx::SplitRanges(std::vector<TextRange>& out, const stringEx& sep) const {
    return split::Ranges(CStr(), Length(), sep.CStr(), sep.Length(), split::Match::kExact, out);
}
bool stringEx::SplitRanges(std::vector<TextRange>& out, const byteEx& sep) const {
    return split::Ranges(CStr(), Length(), AsChars(sep), sep.Length(), split::Match::kExact, out);
}
bool stringEx::SplitRangesNoCase(std::vector<TextRange>& out, const stringEx& sep) const {
    return split::Ranges(CStr(), Length(), sep.CStr(), sep.Length(), split::Match::kNoCase, out);
}
// Runs the same walk as SplitRanges but with a visitor that stores nothing, so no vector is
// needed. "a,,b" at "," counts 3, and an empty separator counts 1.
uint64_t stringEx::CountParts(const stringEx& sep) const noexcept {
    return split::Count(CStr(), Length(), sep.CStr(), sep.Length(), split::Match::kExact);
}
uint64_t stringEx::CountParts(const byteEx& sep) const noexcept {
    return split::Count(CStr(), Length(), AsChars(sep), sep.Length(), split::Match::kExact);
}
uint64_t stringEx::CountPartsNoCase(const stringEx& sep) const noexcept {
    return split::Count(CStr(), Length(), sep.CStr(), sep.Length(), split::Match::kNoCase);
}

bool wstringEx::SplitRangesNoCase(std::vector<TextRange>& out, const wstringEx& sep) const {
    return split::Ranges(CStr(), Length(), sep.CStr(), sep.Length(), split::Match::kNoCase, out);
}
uint64_t wstringEx::CountParts(const wstringEx& sep) const noexcept {
    return split::Count(CStr(), Length(), sep.CStr(), sep.Length(), split::Match::kExact);
}
// Not noexcept, unlike the exact count, so an exception from preparing the wide case-insensitive
// search can reach the caller.
uint64_t wstringEx::CountPartsNoCase(const wstringEx& sep) const {
    return split::Count(CStr(), Length(), sep.CStr(), sep.Length(), split::Match::kNoCase);
}

} // namespace Zorv
