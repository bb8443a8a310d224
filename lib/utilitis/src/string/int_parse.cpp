#include "string/int_parse.h"

#include "string/chartraits.h"
#include "string/number_scan.h"

namespace Zorv {
namespace {

// Digit values through the traits: '0'-'9' by code, letters as their upper-case form minus 55.
// The 8-bit byte goes to the ctype functions as an unsigned char value.
struct NarrowDigits {
    bool blank(char c) const { return IsBlankChar(static_cast<unsigned char>(c)); }
    uint64_t digit(char c) const {
        const int u = static_cast<unsigned char>(c);
        if (u >= '0' && u <= '9') return static_cast<uint64_t>(u - '0');
        if (IsAlphaChar(u)) return static_cast<uint64_t>(static_cast<int64_t>(ToUpper(u)) - 55);
        return 99;
    }
};

// Wide: a Unicode decimal digit counts by its code minus '0' (so only '0'-'9' are below any
// radix), a Unicode letter by its upper-case mapping minus 55. Negative results wrap to huge
// values and so end the number like any other non-digit.
struct WideDigits {
    bool blank(wchar_t c) const { return WCharIsSpace(static_cast<uint32>(c)); }
    uint64_t digit(wchar_t c) const {
        const auto u = static_cast<uint32>(c);
        if (WCharIsDigit(u)) return static_cast<uint64_t>(static_cast<int64_t>(u) - '0');
        if (WCharIsAlpha(u)) return static_cast<uint64_t>(static_cast<int64_t>(WCharToUpper(u)) - 55);
        return 99;
    }
};

template <class S, class Policy>
uint64_t Engine(const S& s, uint64_t count, int radix, uint32 flags, uint64_t* end, const Policy& policy) {
    const uint64_t n = count < s.Length() ? count : s.Length();
    return NumberScan::ScanInteger(s.Data(), n, radix, (flags & kParseUnsigned) != 0, end, policy);
}

} // namespace

uint64_t ParseNumber(const stringEx& s, uint64_t count, int radix, uint32 flags, uint64_t* end) {
    return Engine(s, count, radix, flags, end, NarrowDigits{});
}
uint64_t ParseNumber(const wstringEx& s, uint64_t count, int radix, uint32 flags, uint64_t* end) {
    return Engine(s, count, radix, flags, end, WideDigits{});
}

void ParseNumber(int64_t& value, const stringEx& s, int radix, uint64_t* end) {
    value = static_cast<int64_t>(ParseNumber(s, s.Length(), radix, 0, end));
}
void ParseNumber(uint64_t& value, const stringEx& s, int radix, uint64_t* end) {
    value = ParseNumber(s, s.Length(), radix, kParseUnsigned, end);
}
void ParseNumber(int64_t& value, const wstringEx& s, int radix, uint64_t* end) {
    value = static_cast<int64_t>(ParseNumber(s, s.Length(), radix, 0, end));
}
void ParseNumber(uint64_t& value, const wstringEx& s, int radix, uint64_t* end) {
    value = ParseNumber(s, s.Length(), radix, kParseUnsigned, end);
}

} // namespace Zorv
