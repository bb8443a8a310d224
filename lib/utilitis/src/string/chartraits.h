// Character classes and character traits: the per-width primitives (classification, case mapping,
// blank test, element-array length/move/copy/compare) that the library's generic text code is
// written against. The 8-bit set follows the platform's <ctype.h> in the current LC_CTYPE; the wide
// set classifies by Unicode general category (unicode/unicode_props.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>

#include "unicode/unicode_props.h"

namespace Zorv {

// ---- 8-bit classification (int argument as for <ctype.h>: a byte value or a signed char) ----
// Values outside -128..255 are no character: every test is false and the case maps return them.
bool IsDigitChar(int c) noexcept; // '0'..'9' only, whatever the locale
bool IsAlphaChar(int c) noexcept;
bool IsAlnumChar(int c) noexcept;
bool IsXDigitChar(int c) noexcept;
bool IsLowerChar(int c) noexcept;
bool IsUpperChar(int c) noexcept;
bool IsPunctChar(int c) noexcept;
bool IsCntrlChar(int c) noexcept;
bool IsPrintChar(int c) noexcept;
bool IsGraphChar(int c) noexcept;
bool IsAsciiChar(int c) noexcept; // below 128
int ToLower(int c) noexcept;
int ToUpper(int c) noexcept;

// Blank: NUL, TAB, LF, VT, CR and space (not FF, not 0x80-0xFF). Trims and number parsing skip these.
constexpr bool IsBlankChar(int c) noexcept {
    return c >= 0 && c <= 32 && ((uint64_t{1} << c) & 0x100002E01ull) != 0;
}

// ---- wide classification (a 32-bit unit; only U+0000..U+FFFF carry properties) ----
namespace detail {
inline bool CatIn(uint32_t c, uint32_t mask) noexcept {
    return (mask >> WCharCategory(c)) & 1u;
}
constexpr uint32_t CatBit(int cat) noexcept {
    return 1u << cat;
}
} // namespace detail

inline bool WCharIsDigit(uint32_t c) noexcept {
    return WCharCategory(c) == kCatNd;
}
inline bool WCharIsAlpha(uint32_t c) noexcept {
    using namespace detail;
    return CatIn(c, CatBit(kCatLu) | CatBit(kCatLl) | CatBit(kCatLt) | CatBit(kCatLm) | CatBit(kCatLo) |
                        CatBit(kCatNl));
}
inline bool WCharIsAlnum(uint32_t c) noexcept {
    using namespace detail;
    return CatIn(c, CatBit(kCatLu) | CatBit(kCatLl) | CatBit(kCatLt) | CatBit(kCatLm) | CatBit(kCatLo) |
                        CatBit(kCatNd) | CatBit(kCatNl) | CatBit(kCatNo));
}
inline bool WCharIsXDigit(uint32_t c) noexcept {
    return WCharIsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
inline bool WCharIsLower(uint32_t c) noexcept {
    return WCharCategory(c) == kCatLl;
}
inline bool WCharIsUpper(uint32_t c) noexcept {
    return WCharCategory(c) == kCatLu;
}
inline bool WCharIsPunct(uint32_t c) noexcept {
    int cat = WCharCategory(c);
    return cat >= kCatPc && cat <= kCatSo;
}
inline bool WCharIsCntrl(uint32_t c) noexcept {
    using namespace detail;
    return CatIn(c, CatBit(kCatCc) | CatBit(kCatCf));
}
inline bool WCharIsPrint(uint32_t c) noexcept {
    int cat = WCharCategory(c);
    return cat != kCatCn && cat != kCatCf;
}
inline bool WCharIsGraph(uint32_t c) noexcept {
    using namespace detail;
    return !CatIn(c, CatBit(kCatCn) | CatBit(kCatMc) | CatBit(kCatZs) | CatBit(kCatZl) | CatBit(kCatZp) |
                         CatBit(kCatCc) | CatBit(kCatCf));
}
// Wide blank: space, line and paragraph separators and every control. Spacing combining marks
// (category 8) are not blank: they are parts of letters (U+093E, U+0903) and must survive trims.
inline bool WCharIsSpace(uint32_t c) noexcept {
    using namespace detail;
    return CatIn(c, CatBit(kCatZs) | CatBit(kCatZl) | CatBit(kCatZp) | CatBit(kCatCc));
}
inline bool WCharIsAssigned(uint32_t c) noexcept {
    return WCharCategory(c) != kCatCn;
}
// CJK radicals to Yi, Hangul syllables, compatibility ideographs and forms, and the two
// supplementary ideograph blocks; tested on the full unit value.
constexpr bool IsCJKChar(uint32_t c) noexcept {
    return (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0x20000 && c <= 0x2A6DF) || (c >= 0x2F800 && c <= 0x2FA1F);
}

// ---- element arrays; n = kAllChars means up to the terminating NUL ----
inline constexpr size_t kAllChars = ~size_t(0);

// Lengths of NUL-terminated arrays; a null pointer has length 0.
size_t StrLen(const char* s) noexcept;
size_t WStrLen(const wchar_t* s) noexcept;
// n = kAllChars: the source's length. Return the destination.
char* MoveChars(char* dst, const char* src, size_t n) noexcept;
wchar_t* WMoveChars(wchar_t* dst, const wchar_t* src, size_t n) noexcept;
char* CopyCString(char* dst, const char* src, size_t n) noexcept;
wchar_t* WCopyChars(wchar_t* dst, const wchar_t* src, size_t n) noexcept;
// -1, 0 or 1: bytes as unsigned values, wide units as signed 32-bit values. n = kAllChars compares
// the shorter of the two lengths.
int CompareChars(const char* a, const char* b, size_t n) noexcept;
int WCompareChars(const wchar_t* a, const wchar_t* b, size_t n) noexcept;

// ---- case folding of the NoCase operations ----
// 8-bit: tolower of the byte taken as a signed char, in the calling thread's current LC_CTYPE.
// A folder reads the C library's own lower-case table of that locale (fetched when the folder is
// made, so make one per operation), which gives exactly tolower's results without a call per byte.
class ByteFolder {
public:
    ByteFolder() noexcept;
    int operator()(char c) const noexcept { return m_table[static_cast<signed char>(c)]; }
    // The ordering key of a folded value: the low byte taken as signed char.
    static int Key(int folded) noexcept { return static_cast<signed char>(folded); }

private:
    const int32_t* m_table; // indexable from -128 to 255
};

// Wide: the Unicode simple lower-case mapping.
class WideFolder {
public:
    int32_t operator()(wchar_t c) const noexcept {
        return static_cast<int32_t>(WCharToLower(static_cast<uint32_t>(c)));
    }
    static int32_t Key(int32_t folded) noexcept { return folded; }
};

// ---- traits: what generic code needs of one element width ----
template <class C> struct CharTraits;

template <> struct CharTraits<char> {
    using Folder = ByteFolder;
    static bool IsBlank(char c) noexcept { return IsBlankChar(static_cast<unsigned char>(c)); }
    static const char* Find(const char* p, char c, size_t n) noexcept {
        return n ? static_cast<const char*>(std::memchr(p, static_cast<unsigned char>(c), n)) : nullptr;
    }
    static bool Equal(const char* a, const char* b, size_t n) noexcept {
        return n == 0 || !std::memcmp(a, b, n);
    }
};

template <> struct CharTraits<wchar_t> {
    using Folder = WideFolder;
    static bool IsBlank(wchar_t c) noexcept { return WCharIsSpace(static_cast<uint32_t>(c)); }
    static const wchar_t* Find(const wchar_t* p, wchar_t c, size_t n) noexcept {
        return n ? std::wmemchr(p, c, n) : nullptr;
    }
    static bool Equal(const wchar_t* a, const wchar_t* b, size_t n) noexcept {
        return n == 0 || !std::wmemcmp(a, b, n);
    }
};

} // namespace Zorv
