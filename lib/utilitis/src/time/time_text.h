// Small text helpers of the time module: the blank set of the library's trims, ASCII digits
// and a view of a string trimmed of blanks at both ends, without copying.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Zorv::TimeText {

// Blanks of the library's 8-bit trims: NUL, TAB, LF, VT, CR and space (not FF).
constexpr bool IsBlank(char c) {
    return c == 0 || c == '\t' || c == '\n' || c == '\v' || c == '\r' || c == ' ';
}
constexpr bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

struct Span {
    const char* p;
    size_t n;
};

constexpr Span TrimBlanks(const char* p, size_t n) {
    while (n > 0 && IsBlank(p[n - 1]))
        --n;
    while (n > 0 && IsBlank(*p)) {
        ++p;
        --n;
    }
    return {p, n};
}

// Reads an optional sign and decimal digits from the start of the text (which begins with no
// blank after TrimBlanks). False when no digit follows; the magnitude saturates at INT64_MAX,
// so a number too large for 64 bits never equals a small one.
constexpr bool ReadLeadingDecimal(const char* p, size_t n, int64_t& value) {
    size_t i = 0;
    bool negative = false;
    if (i < n && (p[i] == '+' || p[i] == '-')) negative = p[i++] == '-';
    if (i >= n || !IsDigit(p[i])) return false;
    int64_t v = 0;
    for (; i < n && IsDigit(p[i]); ++i) {
        int d = p[i] - '0';
        v = (v > (INT64_MAX - d) / 10) ? INT64_MAX : v * 10 + d;
    }
    value = negative ? -v : v;
    return true;
}

} // namespace Zorv::TimeText
