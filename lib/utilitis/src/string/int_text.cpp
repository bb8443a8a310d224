/*
 * Writes 64-bit integers as text through the NumberText append templates, and turns them into raw
 * bytes and back with plain memory copies. The forms that return a string start from a new one,
 * while those given an output string clear it before appending, so its old text is lost.
 */
#include "string/int_text.h"

#include <cstring>

#include "string/number_text.h"

namespace Zorv {

stringEx UIntToStr(const uint64_t& value, int radix) {
    stringEx s;
    NumberText::AppendUnsigned<char>(s, value, radix);
    return s;
}
stringEx& UIntToStr(const uint64_t& value, stringEx& out, int radix) {
    out.Clear();
    return NumberText::AppendUnsigned<char>(out, value, radix);
}
wstringEx& UIntToStr(const uint64_t& value, wstringEx& out, int radix) {
    out.Clear();
    return NumberText::AppendUnsigned<wchar_t>(out, value, radix);
}
stringEx IntToStr(const int64_t& value, int radix) {
    stringEx s;
    NumberText::AppendSigned<char>(s, value, radix);
    return s;
}
stringEx& IntToStr(const int64_t& value, stringEx& out, int radix) {
    out.Clear();
    return NumberText::AppendSigned<char>(out, value, radix);
}
wstringEx& IntToStr(const int64_t& value, wstringEx& out, int radix) {
    out.Clear();
    return NumberText::AppendSigned<wchar_t>(out, value, radix);
}

byteEx ToRawBytes(const int64_t& value) {
    uint8 raw[sizeof value];
    std::memcpy(raw, &value, sizeof value);
    return byteEx(raw, sizeof raw);
}
int64_t FromRawBytes(const byteEx& bytes) {
    int64_t v = 0;
    // Bytes past the eighth are ignored; on a little-endian machine the two bytes 01 02 give
    // 0x0201, which is 513.
    const uint64_t n = bytes.Length() < sizeof v ? bytes.Length() : sizeof v;
    // memcpy requires valid pointers even for a size of zero, so an empty buffer skips the call
    // and the result stays 0.
    if (n != 0) std::memcpy(&v, bytes.Data(), n);
    return v;
}
int64_t& CopyRaw(int64_t& destination, const int64_t& source) {
    destination = source;
    return destination;
}
void CopyRaw(const int64_t& source, int64_t* destination) {
    // A null destination turns the call into a no-op.
    if (destination) *destination = source;
}

} // namespace Zorv
