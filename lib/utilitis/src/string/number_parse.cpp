#include "string/number_parse.h"

#include "string/chartraits.h"
#include "string/number_scan.h"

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

} // namespace Zorv
