// Decimal number text for stringEx (the forms with the value alone). The text is built in a small
// local buffer and appended in one step, so the string grows by one reservation.
#include "string/stringEx.h"

namespace Zorv {

namespace {

// Writes the decimal digits of v backwards ending at end; returns the first character.
char* DecimalDigits(uint64 v, char* end) {
    do {
        *--end = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    return end;
}

} // namespace

stringEx& stringEx::AppendInt(int64 value) {
    char buf[24];
    char* end = buf + sizeof buf;
    // The magnitude of INT64_MIN does not fit in int64; take it in unsigned arithmetic.
    const uint64 mag = value < 0 ? uint64(0) - static_cast<uint64>(value) : static_cast<uint64>(value);
    char* p = DecimalDigits(mag, end);
    if (value < 0) *--p = '-';
    return Append(p, static_cast<uint64>(end - p));
}

stringEx& stringEx::AppendUInt(uint64 value) {
    char buf[24];
    char* end = buf + sizeof buf;
    char* p = DecimalDigits(value, end);
    return Append(p, static_cast<uint64>(end - p));
}

} // namespace Zorv
