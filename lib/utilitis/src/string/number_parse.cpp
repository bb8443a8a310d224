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

std::uint64_t ParseInteger(const char* text, std::uint64_t count, int radix, bool isUnsigned,
                           std::uint64_t* end) {
    return NumberScan::ScanInteger(text, count, radix, isUnsigned, end,
                                   NumberScan::AsciiDigits{Blank<char>{}});
}
std::uint64_t ParseInteger(const wchar_t* text, std::uint64_t count, int radix, bool isUnsigned,
                           std::uint64_t* end) {
    return NumberScan::ScanInteger(text, count, radix, isUnsigned, end,
                                   NumberScan::AsciiDigits{Blank<wchar_t>{}});
}

double ParseDecimal(const char* text, std::uint64_t count, std::uint64_t* consumed) {
    return NumberScan::ScanDecimal(text, count, consumed, Blank<char>{});
}
double ParseDecimal(const wchar_t* text, std::uint64_t count, std::uint64_t* consumed) {
    return NumberScan::ScanDecimal(text, count, consumed, Blank<wchar_t>{});
}

// ---- the string members ----
namespace {
// Offset past the end: 0 and the end variable untouched. Otherwise the scanner runs on the text
// from offset, at most maxCount elements, and the end comes back as an index into the string.
template <class S>
std::uint64_t IntegerMember(const S& s, uint64 offset, uint64 maxCount, int radix, bool isUnsigned,
                            uint64* end) {
    const uint64 len = s.Length();
    if (offset >= len) return 0;
    const uint64 count = maxCount < len - offset ? maxCount : len - offset;
    const std::uint64_t v = ParseInteger(s.Data() + offset, count, radix, isUnsigned, end);
    if (end) *end += offset;
    return v;
}

template <class S> double DecimalMember(const S& s, uint64 offset, uint64 maxCount, uint64* end) {
    const uint64 len = s.Length();
    if (offset >= len) return 0.0;
    const uint64 count = maxCount < len - offset ? maxCount : len - offset;
    std::uint64_t consumed = 0;
    const double v = ParseDecimal(s.Data() + offset, count, &consumed);
    if (end) *end = offset + consumed;
    return v;
}
} // namespace

int64 stringEx::ToInteger(uint64 offset, uint64 maxCount, int radix, uint64* end) const {
    return static_cast<int64>(IntegerMember(*this, offset, maxCount, radix, false, end));
}
uint64 stringEx::ToUInteger(uint64 offset, uint64 maxCount, int radix, uint64* end) const {
    return IntegerMember(*this, offset, maxCount, radix, true, end);
}
double stringEx::ToDouble(uint64 offset, uint64 maxCount, uint64* end) const {
    return DecimalMember(*this, offset, maxCount, end);
}
int64 wstringEx::ToInteger(uint64 offset, uint64 maxCount, int radix, uint64* end) const {
    return static_cast<int64>(IntegerMember(*this, offset, maxCount, radix, false, end));
}
uint64 wstringEx::ToUInteger(uint64 offset, uint64 maxCount, int radix, uint64* end) const {
    return IntegerMember(*this, offset, maxCount, radix, true, end);
}
double wstringEx::ToDouble(uint64 offset, uint64 maxCount, uint64* end) const {
    return DecimalMember(*this, offset, maxCount, end);
}

} // namespace Zorv
