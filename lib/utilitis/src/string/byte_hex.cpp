// Byte buffers as readable text: hex digits (8-bit or wide, with a separator between bytes), hex
// text read back into bytes, and a C array declaration of the bytes.
#include "string/output_alias.h"

namespace Zorv {
namespace {

template <class C> const C* HexDigits(bool upper) {
    if constexpr (sizeof(C) == 1)
        return reinterpret_cast<const C*>(upper ? "0123456789ABCDEF" : "0123456789abcdef");
    else
        return upper ? L"0123456789ABCDEF" : L"0123456789abcdef";
}

template <class S> void ToHexT(const byteEx& bytes, S& out, const S& separator, bool upper) {
    using C = typename S::value_type;
    const bool aliased = ReadsBlockOf(bytes, out) || ReadsBlockOf(separator, out);
    FillOutput(out, aliased, [&](S& o) {
        const C* digits = HexDigits<C>(upper);
        const uint64_t n = bytes.Length();
        const uint64_t s = separator.Length();
        // Every pair and separator lands in this one block: no append reallocates.
        o.ReserveLength((n + 1) * s + 2 * n + 1);
        const uint8* p = bytes.CStr();
        for (uint64_t i = 0; i < n; ++i) {
            o.PushBack(digits[p[i] >> 4]);
            o.PushBack(digits[p[i] & 15]);
            if (s != 0 && i + 1 < n) o.Append(separator);
        }
        o.SetLength(o.Length()); // terminated even when empty
    });
}

template <class S> void FromHexT(byteEx& bytes, const S& hex, const S& separator) {
    // Text that views this buffer's block is read from a copy: the block is about to be rewritten.
    const S text = ReadsBlockOf(hex, bytes) && hex.IsBorrowed() ? S(hex.CStr(), hex.Length()) : hex;
    bytes.Clear();
    const uint64_t len = text.Length();
    if (len == 0) return;
    const uint64_t step = separator.Length() + 2;
    bytes.ReserveExact(len / step + 1);
    for (uint64_t off = 0; off < len; off += step)
        bytes.PushBack(static_cast<uint8>(text.ToUInteger(off, 2, 16)));
}

} // namespace

void byteEx::ToHex(stringEx& out, const stringEx& sep, bool upper) const {
    ToHexT(*this, out, sep, upper);
}
stringEx byteEx::ToHex(const stringEx& sep, bool upper) const {
    stringEx out;
    ToHex(out, sep, upper);
    return out;
}
void byteEx::ToHex(wstringEx& out, const wstringEx& sep, bool upper) const {
    ToHexT(*this, out, sep, upper);
}
wstringEx byteEx::ToHex(const wstringEx& sep, bool upper) const {
    wstringEx out;
    ToHex(out, sep, upper);
    return out;
}

byteEx& byteEx::FromHex(const stringEx& hex, const stringEx& sep) {
    FromHexT(*this, hex, sep);
    return *this;
}
byteEx& byteEx::FromHex(const wstringEx& hex, const wstringEx& sep) {
    FromHexT(*this, hex, sep);
    return *this;
}

stringEx byteEx::ToCArray(const stringEx& name, bool isConst) const {
    if (name.IsEmpty()) return stringEx();
    static const char kDigits[] = "0123456789ABCDEF";
    const uint64_t n = Length();
    stringEx text;
    text.ReserveLength(6 * n + name.Length() + n / 6 + 32);
    if (isConst) text.Append("const ");
    text.Append("unsigned char ").Append(name).Append("[] = {\n");
    const uint8* p = CStr();
    for (uint64_t i = 0; i < n; ++i) {
        if (i % 12 == 0) text.PushBack('\t');
        const char item[4] = {'0', 'X', kDigits[p[i] >> 4], kDigits[p[i] & 15]};
        text.Append(item, 4);
        if (i + 1 < n) text.Append(", ", 2);
        if (i % 12 == 11 || i + 1 == n) text.PushBack('\n');
    }
    text.Append("};\n");
    return text;
}

} // namespace Zorv
