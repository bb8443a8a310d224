// Small text helpers of the time module: a view of a string trimmed of the library's blanks at
// both ends (without copying) and ASCII digits.
#pragma once

#include <cstddef>

#include "string/chartraits.h"

namespace Zorv::TimeText {

constexpr bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

struct Span {
    const char* p;
    size_t n;
};

inline Span TrimBlanks(const char* p, size_t n) {
    while (n > 0 && IsBlankChar(static_cast<unsigned char>(p[n - 1])))
        --n;
    while (n > 0 && IsBlankChar(static_cast<unsigned char>(*p))) {
        ++p;
        --n;
    }
    return {p, n};
}

} // namespace Zorv::TimeText
