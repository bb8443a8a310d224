/*
 * Turns text into 64-bit integers and doubles by binding the width-independent scanners of
 * NumberScan to the blank rule of each element type. The ParseInteger and ParseDecimal overloads
 * take a counted run and report positions relative to its start. The string members go through two
 * templates that cut the requested range out of the string, call the overload for its width and
 * shift the end back to an index into the whole string. Range errors are reported through errno,
 * set by the scanners.
 */
#include "string/number_parse.h"

#include "string/chartraits.h"
#include "string/number_scan.h"
#include "string/stringEx.h"

namespace Zorv {
namespace {
template <class C> struct Blank {
    bool operator()(C c) const { return CharTraits<C>::IsBlank(c); }
};
} // namespace

uint64_t ParseInteger(const char* text, uint64_t count, int radix, bool isUnsigned, uint64_t* end) {
    return NumberScan::ScanInteger(text, count, radix, isUnsigned, end,
                                   NumberScan::AsciiDigits{Blank<char>{}});
}
uint64_t ParseInteger(const wchar_t* text, uint64_t count, int radix, bool isUnsigned, uint64_t* end) {
    return NumberScan::ScanInteger(text, count, radix, isUnsigned, end,
                                   NumberScan::AsciiDigits{Blank<wchar_t>{}});
}

double ParseDecimal(const char* text, uint64_t count, uint64_t* consumed) {
    return NumberScan::ScanDecimal(text, count, consumed, Blank<char>{});
}
double ParseDecimal(const wchar_t* text, uint64_t count, uint64_t* consumed) {
    return NumberScan::ScanDecimal(text, count, consumed, Blank<wchar_t>{});
}

// ---- the string members ----
namespace {
// Offset past the end: 0 and the end variable untouched. Otherwise the scanner runs on the text
// from offset, at most maxCount elements, and the end comes back as an index into the string.
template <class S>
uint64_t IntegerMember(const S& s, uint64_t offset, uint64_t maxCount, int radix, bool isUnsigned,
                       uint64_t* end) {
    const uint64_t len = s.Length();
    // This also covers the empty string, and it keeps len - offset below from wrapping.
    if (offset >= len) return 0;
    const uint64_t count = maxCount < len - offset ? maxCount : len - offset;
    const uint64_t v = ParseInteger(s.Data() + offset, count, radix, isUnsigned, end);
    // The scanner stores 0 in *end before anything else, so adding is valid on its early exits too
    // and then yields offset. For "ab12cd" from offset 2 the scanner reports 2, and the caller
    // gets 4.
    if (end) *end += offset;
    return v;
}

template <class S> double DecimalMember(const S& s, uint64_t offset, uint64_t maxCount, uint64_t* end) {
    const uint64_t len = s.Length();
    if (offset >= len) return 0.0;
    const uint64_t count = maxCount < len - offset ? maxCount : len - offset;
    // ScanDecimal writes through its pointer unconditionally, so a local stands in for the
    // optional end.
    uint64_t consumed = 0;
    const double v = ParseDecimal(s.Data() + offset, count, &consumed);
    if (end) *end = offset + consumed;
    return v;
}
} // namespace

int64_t stringEx::ToInteger(uint64_t offset, uint64_t maxCount, int radix, uint64_t* end) const {
    // The scanner returns a negative number as its two's complement bits: "-5" arrives as 2^64 - 5
    // and the cast makes it -5.
    return static_cast<int64_t>(IntegerMember(*this, offset, maxCount, radix, false, end));
}
uint64_t stringEx::ToUInteger(uint64_t offset, uint64_t maxCount, int radix, uint64_t* end) const {
    // A minus sign is accepted and wraps: "-1" gives UINT64_MAX without a range error.
    return IntegerMember(*this, offset, maxCount, radix, true, end);
}
double stringEx::ToDouble(uint64_t offset, uint64_t maxCount, uint64_t* end) const {
    return DecimalMember(*this, offset, maxCount, end);
}
int64_t wstringEx::ToInteger(uint64_t offset, uint64_t maxCount, int radix, uint64_t* end) const {
    return static_cast<int64_t>(IntegerMember(*this, offset, maxCount, radix, false, end));
}
uint64_t wstringEx::ToUInteger(uint64_t offset, uint64_t maxCount, int radix, uint64_t* end) const {
    return IntegerMember(*this, offset, maxCount, radix, true, end);
}
double wstringEx::ToDouble(uint64_t offset, uint64_t maxCount, uint64_t* end) const {
    return DecimalMember(*this, offset, maxCount, end);
}

} // namespace Zorv
