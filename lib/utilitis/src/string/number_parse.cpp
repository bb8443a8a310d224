#include "string/number_parse.h"

#include "string/number_scan.h"

namespace Zorv {
namespace {
struct Blank8 {
    bool operator()(char c) const { return NumberScan::IsBlank8(static_cast<unsigned char>(c)); }
};
} // namespace

std::uint64_t ParseInteger(const char* text, std::uint64_t count, int radix, bool isUnsigned,
                           std::uint64_t* end) {
    return NumberScan::ScanInteger(text, count, radix, isUnsigned, end, NumberScan::AsciiDigits{Blank8{}});
}

double ParseDecimal(const char* text, std::uint64_t count, std::uint64_t* consumed) {
    return NumberScan::ScanDecimal(text, count, consumed, Blank8{});
}

} // namespace Zorv
