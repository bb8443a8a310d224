// The formatter primitives and the Format family of the string classes.
#include "string/format.h"

#include <cstdio>

namespace Zorv {

int FormatTextV(char* dest, std::size_t n, const char* format, va_list args) {
    return std::vsnprintf(dest, n, format, args);
}

int FormatText(char* dest, std::size_t n, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = std::vsnprintf(dest, n, format, args);
    va_end(args);
    return result;
}

int FormatTextV(wchar_t* dest, std::size_t n, const wchar_t* format, va_list args) {
    return WideVsnprintf(dest, n, format, args);
}

int FormatText(wchar_t* dest, std::size_t n, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    int result;
    try {
        result = WideVsnprintf(dest, n, format, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
    return result;
}

} // namespace Zorv
