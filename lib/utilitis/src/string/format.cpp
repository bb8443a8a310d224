// The formatter primitives, and the Format family and case mapping of stringEx and wstringEx (one
// template for both widths).
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
// clang-format on

#include "string/format.h"

#include <cstdio>
#include <exception>

#include "string/chartraits.h"
#include "string/stringEx.h"
#include "unicode/unicode_props.h"

namespace Zorv {

namespace {

// Runs body and hands back what it threw, so that a variadic caller can end its argument list (va_end
// belongs in the function that called va_start) before the exception passes on.
template <class Body> std::exception_ptr Caught(Body body) noexcept {
    try {
        body();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

} // namespace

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
    int result = 0;
    const std::exception_ptr failure = Caught([&] { result = WideVsnprintf(dest, n, format, args); });
    va_end(args);
    if (failure) std::rethrow_exception(failure);
    return result;
}

namespace {

constexpr uint64_t kFixedLimit = 256;

// Runs the formatter of the width with limit n >= 1 and returns the number of elements that now stand
// before the cut (at most n - 1), or -1 when the formatter refused the format or failed.
int64_t Produce(char* dest, uint64_t n, const char* format, va_list args) {
    const int count = std::vsnprintf(dest, n, format, args);
    if (count < 0) return -1;
    return static_cast<uint64_t>(count) >= n ? static_cast<int64_t>(n - 1) : count;
}

int64_t Produce(wchar_t* dest, uint64_t n, const wchar_t* format, va_list args) {
    const int count = WideVsnprintf(dest, n, format, args);
    if (count == -1) return static_cast<int64_t>(n - 1); // filled to the limit
    if (count < 0) return -1;
    return count;
}

// Room for `start` kept elements plus n formatted ones and the terminator, checked for overflow.
template <class S> void ReserveForFormat(S& s, uint64_t start, uint64_t n) {
    if (n > S::kBorrowedMark - 1 - start) throw std::bad_alloc();
    s.ReserveExact(start + n + 1);
}

// Writes formatted text of at most n - 1 elements (n >= 1) at element `start`, replacing what stood
// there; a refused format writes nothing.
template <class S, class Ch> S& FormatAt(S& s, uint64_t start, uint64_t n, const Ch* format, va_list args) {
    ReserveForFormat(s, start, n);
    Ch* text = s.ElementAt(start);
    int64_t length = Produce(text, n, format, args);
    if (length < 0) length = 0;
    text[n - 1] = Ch();
    s.SetLengthInPlace(start + static_cast<uint64_t>(length));
    return s;
}

// Content := formatted text of at most n - 1 elements. A limit of 0 gives the empty string without
// calling the formatter; a refused format gives the empty string too.
template <class S, class Ch> S& FormatInto(S& s, uint64_t n, const Ch* format, va_list args) {
    if (n == 0) {
        s.Clear();
        return s;
    }
    return FormatAt(s, 0, n, format, args);
}

// Appends formatted text of at most n - 1 elements; a limit of 0 or a refused format appends nothing.
template <class S, class Ch> S& AppendFormatInto(S& s, uint64_t n, const Ch* format, va_list args) {
    if (n == 0) return s;
    return FormatAt(s, s.Length(), n, format, args);
}

// Maps the range [offset, offset + count) (clipped to the text) element by element, in place.
template <class S, class Map> S& MapRange(S& s, uint64_t offset, uint64_t count, Map map) {
    s.MakeWritable();
    const uint64_t length = s.Length();
    if (offset >= length) return s;
    const uint64_t end = count >= length - offset ? length : offset + count;
    auto* text = s.ElementAt(0);
    for (uint64_t i = offset; i < end; ++i)
        text[i] = map(text[i]);
    return s;
}

char LowerChar(char c) noexcept {
    return static_cast<char>(ToLower(static_cast<signed char>(c)));
}
char UpperChar(char c) noexcept {
    return static_cast<char>(ToUpper(static_cast<signed char>(c)));
}
wchar_t LowerUnit(wchar_t c) noexcept {
    return static_cast<wchar_t>(WCharToLower(static_cast<uint32_t>(c)));
}
wchar_t UpperUnit(wchar_t c) noexcept {
    return static_cast<wchar_t>(WCharToUpper(static_cast<uint32_t>(c)));
}

} // namespace

// ---- stringEx ----

stringEx& stringEx::FormatV(uint64_t n, const char* format, va_list args) {
    return FormatInto(*this, n, format, args);
}

stringEx& stringEx::FormatV(const char* format, va_list args) {
    return FormatInto(*this, kFixedLimit, format, args);
}

stringEx& stringEx::Format(uint64_t n, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::exception_ptr failure = Caught([&] { FormatInto(*this, n, format, args); });
    va_end(args);
    if (failure) std::rethrow_exception(failure);
    return *this;
}

stringEx& stringEx::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::exception_ptr failure = Caught([&] { FormatInto(*this, kFixedLimit, format, args); });
    va_end(args);
    if (failure) std::rethrow_exception(failure);
    return *this;
}

stringEx& stringEx::AppendFormatV(uint64_t n, const char* format, va_list args) {
    return AppendFormatInto(*this, n, format, args);
}

stringEx& stringEx::AppendFormatV(const char* format, va_list args) {
    return AppendFormatInto(*this, kFixedLimit, format, args);
}

stringEx& stringEx::AppendFormat(uint64_t n, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::exception_ptr failure = Caught([&] { AppendFormatInto(*this, n, format, args); });
    va_end(args);
    if (failure) std::rethrow_exception(failure);
    return *this;
}

stringEx& stringEx::AppendFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::exception_ptr failure = Caught([&] { AppendFormatInto(*this, kFixedLimit, format, args); });
    va_end(args);
    if (failure) std::rethrow_exception(failure);
    return *this;
}

stringEx& stringEx::MakeLower(uint64_t offset, uint64_t count) {
    return MapRange(*this, offset, count, LowerChar);
}

stringEx& stringEx::MakeUpper(uint64_t offset, uint64_t count) {
    return MapRange(*this, offset, count, UpperChar);
}

// ---- wstringEx ----

wstringEx& wstringEx::FormatV(uint64_t n, const wchar_t* format, va_list args) {
    return FormatInto(*this, n, format, args);
}

wstringEx& wstringEx::FormatV(const wchar_t* format, va_list args) {
    return FormatInto(*this, kFixedLimit, format, args);
}

wstringEx& wstringEx::Format(uint64_t n, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    const std::exception_ptr failure = Caught([&] { FormatInto(*this, n, format, args); });
    va_end(args);
    if (failure) std::rethrow_exception(failure);
    return *this;
}

wstringEx& wstringEx::Format(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    const std::exception_ptr failure = Caught([&] { FormatInto(*this, kFixedLimit, format, args); });
    va_end(args);
    if (failure) std::rethrow_exception(failure);
    return *this;
}

wstringEx& wstringEx::AppendFormatV(uint64_t n, const wchar_t* format, va_list args) {
    return AppendFormatInto(*this, n, format, args);
}

wstringEx& wstringEx::AppendFormatV(const wchar_t* format, va_list args) {
    return AppendFormatInto(*this, kFixedLimit, format, args);
}

wstringEx& wstringEx::AppendFormat(uint64_t n, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    const std::exception_ptr failure = Caught([&] { AppendFormatInto(*this, n, format, args); });
    va_end(args);
    if (failure) std::rethrow_exception(failure);
    return *this;
}

wstringEx& wstringEx::AppendFormat(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    const std::exception_ptr failure = Caught([&] { AppendFormatInto(*this, kFixedLimit, format, args); });
    va_end(args);
    if (failure) std::rethrow_exception(failure);
    return *this;
}

wstringEx& wstringEx::MakeLower(uint64_t offset, uint64_t count) {
    return MapRange(*this, offset, count, LowerUnit);
}

wstringEx& wstringEx::MakeUpper(uint64_t offset, uint64_t count) {
    return MapRange(*this, offset, count, UpperUnit);
}

wstringEx& wstringEx::SwapBytes() {
    MakeWritable();
    wchar_t* text = ElementAt(0);
    for (uint64_t i = 0, length = Length(); i < length; ++i)
        text[i] = static_cast<wchar_t>(__builtin_bswap32(static_cast<uint32_t>(text[i])));
    return *this;
}

} // namespace Zorv
