// Printf-style formatter primitives of both widths: the 8-bit ones forward to the platform's
// vsnprintf/snprintf, the wide ones to WideVsnprintf, the library's own wide printf. The Format family
// of the string classes is built on them.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace Zorv {

// WideVsnprintf's result for a format it refuses (a %n conversion, a conversion the platform formatter
// rejects, an absurdly long conversion directive). The destination holds unspecified units.
inline constexpr int kWideFormatError = -2;

// Formats into dest, writing at most n units including the terminating NUL. Returns the number of units
// written before the terminator; -1 when the text with its terminator does not fit (dest then holds the
// first n units of the text and no terminator); kWideFormatError for a refused format.
//
// Conversions: %c stores its int argument as one unit and %s a NUL-terminated wide text ("(null)" for a
// null pointer), both ignoring flags, width and precision; %p writes the pointer as at least eight
// upper-case hex digits; integer conversions (d i o u x X) and floating ones (f F e E g G a A) go through
// the platform's 8-bit formatter with all their flags, width, precision and length modifier (hh h l ll j
// z t, L for long double), each argument read as the type its modifier names; the 8-bit result is stored
// one byte per unit, sign-extended like the library's byte widening. %% gives one percent sign. An unknown
// conversion, or one cut short by the end of the format, is copied as written and reads no argument.
int WideVsnprintf(wchar_t* dest, std::size_t n, const wchar_t* format, va_list args);

// The per-width formatter primitives: 8-bit returns what vsnprintf returns (the full length of the text,
// even when cut); wide returns what WideVsnprintf returns.
int FormatTextV(char* dest, std::size_t n, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));
int FormatText(char* dest, std::size_t n, const char* format, ...) __attribute__((format(printf, 3, 4)));
int FormatTextV(wchar_t* dest, std::size_t n, const wchar_t* format, va_list args);
int FormatText(wchar_t* dest, std::size_t n, const wchar_t* format, ...);

} // namespace Zorv
