// Raw appends into byteEx and the text strings that view a byte buffer's block.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h" // this unit's start-up counters come first
#include "string/stringEx.h"
// clang-format on

#include <cstdint>

namespace Zorv {

byteEx& byteEx::Append(const char* s) {
    if (s) Base::Append(reinterpret_cast<const uint8*>(s), std::strlen(s));
    return *this;
}

byteEx& byteEx::Append(const wchar_t* s) {
    if (s) Base::Append(reinterpret_cast<const uint8*>(s), std::wcslen(s) * sizeof(wchar_t));
    return *this;
}

byteEx& byteEx::Append(const wstringEx& s) {
    return Base::Append(reinterpret_cast<const uint8*>(s.CStr()), s.Length() * sizeof(wchar_t));
}

stringEx stringEx::ShareCopy(const byteEx& bytes) {
    stringEx s;
    s.ShareForeign(bytes);
    return s;
}

wstringEx wstringEx::ShareCopy(const byteEx& bytes) {
    wstringEx w;
    if (reinterpret_cast<std::uintptr_t>(bytes.Data()) % alignof(wchar_t) != 0) {
        // Borrowed bytes at an odd address cannot be read as wide units in place: copy them.
        const uint64_t n = bytes.Length() / sizeof(wchar_t);
        w.ReserveExact(n + 1);
        std::memcpy(w.m_data, bytes.Data(), n * sizeof(wchar_t));
        w.m_len = n;
        w.WriteTerm();
        return w;
    }
    w.ShareForeign(bytes);
    return w;
}

} // namespace Zorv
