// Widening (one unit per byte, zero-extended), narrowing (the low byte of each unit) and byte
// views of the text strings. Conversions go element by element into the target's block, with the
// capacity that appending one element at a time leaves.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h" // this unit's start-up counters come first
#include "string/stringEx.h"
// clang-format on

namespace Zorv {

namespace {

// Appends n converted elements of src to dst (a private block with room is made first).
template <class Dst, class Src, class Conv>
void AppendConverted(Dst& dst, const Src* src, uint64_t n, Conv conv) {
    if (!n) return;
    dst.ReserveForAppends(n);
    auto* out = dst.ElementAt(dst.Length());
    for (uint64_t i = 0; i < n; ++i)
        out[i] = conv(src[i]);
    dst.SetLengthInPlace(dst.Length() + n);
}

inline char NarrowUnit(wchar_t c) {
    return static_cast<char>(static_cast<uint32>(c) & 0xFF);
}
inline wchar_t WidenByte(char c) {
    return static_cast<wchar_t>(static_cast<unsigned char>(c));
}

} // namespace

// ---- narrowing ----

stringEx wstringEx::Narrow(const wstringEx& src) {
    if (src.IsEmpty()) return EmptyString;
    stringEx out;
    out.ReserveExact(src.Length() + 1);
    AppendConverted(out, src.CStr(), src.Length(), NarrowUnit);
    return out;
}

stringEx& wstringEx::Narrow(const wstringEx& src, stringEx& out) {
    out = Narrow(src);
    return out;
}

stringEx& stringEx::AssignNarrow(const wstringEx& src) {
    Clear();
    ReserveExact(src.Length() + 1);
    AppendConverted(*this, src.CStr(), src.Length(), NarrowUnit);
    return *this;
}

stringEx& stringEx::AppendNarrow(const wstringEx& src) {
    AppendConverted(*this, src.CStr(), src.Length(), NarrowUnit);
    return *this;
}

stringEx& stringEx::AppendNarrow(const wchar_t* src) {
    if (src) AppendConverted(*this, src, std::wcslen(src), NarrowUnit);
    return *this;
}

stringEx& stringEx::AppendNarrow(const std::wstring& src) {
    AppendConverted(*this, src.data(), src.size(), NarrowUnit);
    return *this;
}

// ---- widening ----

wstringEx& wstringEx::AppendWiden(const stringEx& src) {
    AppendConverted(*this, src.CStr(), src.Length(), WidenByte);
    return *this;
}

wstringEx& wstringEx::AppendWiden(const char* src) {
    if (src) AppendConverted(*this, src, std::strlen(src), WidenByte);
    return *this;
}

wstringEx& wstringEx::AppendWiden(const std::string& src) {
    AppendConverted(*this, src.data(), src.size(), WidenByte);
    return *this;
}

wstringEx& wstringEx::AssignWiden(const stringEx& src) {
    Clear();
    ReserveExact(src.Length() + 1);
    AppendConverted(*this, src.CStr(), src.Length(), WidenByte);
    return *this;
}

// ---- byte views and byte-order marks ----

byteEx stringEx::AsByteEx() const {
    byteEx b;
    b.ShareForeign(*this);
    return b;
}

byteEx wstringEx::AsByteEx() const {
    byteEx b;
    b.ShareForeign(*this);
    return b;
}

namespace {
const char kUtf8Bom[] = "\xEF\xBB\xBF";
const wchar_t kWideBom[] = {0xFEFF, 0};
} // namespace

stringEx stringEx::Utf8Bom() noexcept {
    return WrapMemory(kUtf8Bom, 3);
}
wstringEx wstringEx::WideBom() noexcept {
    return WrapMemory(kWideBom, 1);
}
stringEx Utf8Bom() noexcept {
    return stringEx::Utf8Bom();
}
wstringEx WideBom() noexcept {
    return wstringEx::WideBom();
}

} // namespace Zorv
