// 8-bit character classes over <ctype.h>, element-array primitives and the byte folder.
#include "string/chartraits.h"

#include <cctype>
#include <cstring>
#include <cwchar>

namespace Zorv {

namespace {
// <ctype.h> is defined for EOF, signed chars and unsigned chars only.
inline bool InCtypeRange(int c) noexcept {
    // A char holding 0xE9 may arrive as -23 or as 233; both pass, while 256 is stopped before it
    // can index past the C library's tables.
    return c >= -128 && c <= 255;
}
} // namespace

bool IsDigitChar(int c) noexcept {
    return c >= '0' && c <= '9';
}
bool IsAlphaChar(int c) noexcept {
    return InCtypeRange(c) && std::isalpha(c) != 0;
}
bool IsAlnumChar(int c) noexcept {
    return InCtypeRange(c) && std::isalnum(c) != 0;
}
bool IsXDigitChar(int c) noexcept {
    return InCtypeRange(c) && std::isxdigit(c) != 0;
}
bool IsLowerChar(int c) noexcept {
    return InCtypeRange(c) && std::islower(c) != 0;
}
bool IsUpperChar(int c) noexcept {
    return InCtypeRange(c) && std::isupper(c) != 0;
}
bool IsPunctChar(int c) noexcept {
    return InCtypeRange(c) && std::ispunct(c) != 0;
}
bool IsCntrlChar(int c) noexcept {
    return InCtypeRange(c) && std::iscntrl(c) != 0;
}
bool IsPrintChar(int c) noexcept {
    return InCtypeRange(c) && std::isprint(c) != 0;
}
bool IsGraphChar(int c) noexcept {
    return InCtypeRange(c) && std::isgraph(c) != 0;
}
bool IsAsciiChar(int c) noexcept {
    return c >= 0 && c < 128;
}
int ToLower(int c) noexcept {
    return InCtypeRange(c) ? std::tolower(c) : c;
}
int ToUpper(int c) noexcept {
    return InCtypeRange(c) ? std::toupper(c) : c;
}

size_t StrLen(const char* s) noexcept {
    return s ? std::strlen(s) : 0;
}
size_t WStrLen(const wchar_t* s) noexcept {
    return s ? std::wcslen(s) : 0;
}

char* MoveChars(char* dst, const char* src, size_t n) noexcept {
    // A null source with kAllChars ends up with n = 0, and the next test then keeps the null
    // pointer away from memmove. The terminator is not counted: "abc" moves three bytes and leaves
    // dst without a NUL.
    if (n == kAllChars) n = StrLen(src);
    if (n) std::memmove(dst, src, n);
    return dst;
}
wchar_t* WMoveChars(wchar_t* dst, const wchar_t* src, size_t n) noexcept {
    if (n == kAllChars) n = WStrLen(src);
    if (n) std::wmemmove(dst, src, n);
    return dst;
}
// Unlike MoveChars, the two ranges must not overlap, since memcpy does the work. No terminator is
// written here either.
char* CopyCString(char* dst, const char* src, size_t n) noexcept {
    if (n == kAllChars) n = StrLen(src);
    if (n) std::memcpy(dst, src, n);
    return dst;
}
wchar_t* WCopyChars(wchar_t* dst, const wchar_t* src, size_t n) noexcept {
    if (n == kAllChars) n = WStrLen(src);
    if (n) std::wmemcpy(dst, src, n);
    return dst;
}

int CompareChars(const char* a, const char* b, size_t n) noexcept {
    if (n == kAllChars) {
        size_t la = StrLen(a), lb = StrLen(b);
        // Only the common length is compared, so a prefix counts as equal: "abc" against "abcd"
        // gives 0.
        n = la < lb ? la : lb;
    }
    if (n == 0) return 0;
    int r = std::memcmp(a, b, n);
    // memcmp promises only the sign of its result, so it is reduced to the -1, 0 or 1 that callers
    // get.
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int WCompareChars(const wchar_t* a, const wchar_t* b, size_t n) noexcept {
    if (n == kAllChars) {
        size_t la = WStrLen(a), lb = WStrLen(b);
        n = la < lb ? la : lb;
    }
    for (size_t i = 0; i < n; ++i) {
        // Compared rather than subtracted, as a difference of two 32-bit values could overflow.
        int32_t x = a[i], y = b[i];
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

#if defined(__GLIBC__)
// glibc's tolower is this very lookup: (*__ctype_tolower_loc())[c] for c in -128..255, over the
// table of the thread's current locale.
ByteFolder::ByteFolder() noexcept : m_table(*__ctype_tolower_loc()) {}
#else
namespace {
// One slot for each value from -128 to 255, with c at index c + 128. Every folder made on a thread
// points into this same table.
thread_local int32_t t_foldTable[384];
}
ByteFolder::ByteFolder() noexcept : m_table(t_foldTable + 128) {
    // Refilled by each construction, so a folder made after a locale change also changes what
    // earlier folders of this thread return.
    for (int c = -128; c < 256; ++c)
        t_foldTable[c + 128] = std::tolower(c);
}
#endif

} // namespace Zorv
