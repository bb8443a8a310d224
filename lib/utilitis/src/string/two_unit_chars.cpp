// Character positions in texts where one character may take two code units: UTF-16 held one unit
// per wide element (surrogate pairs) and 8-bit double-byte text. One walk serves both widths; only
// the lead and trail tests differ.
//
// A character of two units is a lead unit directly followed by a trail unit. For 8-bit text the
// two sets overlap (0x80-0xBF is both), so whether a unit starts a character depends on the units
// before it: the members that look at an index find its character by walking forward from a unit
// that is known to start one.
#include "string/stringEx.h"

namespace Zorv {
namespace {

struct NarrowUnits {
    static bool Lead(char c) noexcept { return static_cast<unsigned char>(c) >= 0x80; }
    static bool Trail(char c) noexcept { return static_cast<unsigned char>(c) <= 0xBF; }
};
struct WideUnits {
    static bool Lead(wchar_t c) noexcept { return (static_cast<uint32>(c) & 0xFC00) == 0xD800; }
    static bool Trail(wchar_t c) noexcept { return (static_cast<uint32>(c) & 0xFC00) == 0xDC00; }
};

template <class U, class C> class Walker {
public:
    Walker(const C* d, uint64_t n) noexcept : m_d(d), m_n(n) {}

    // Units of the character that starts at i (i < n).
    uint64_t Width(uint64_t i) const noexcept {
        return i + 1 < m_n && U::Lead(m_d[i]) && U::Trail(m_d[i + 1]) ? 2 : 1;
    }

    uint64_t Count() const noexcept {
        uint64_t k = 0;
        for (uint64_t i = 0; i < m_n; i += Width(i))
            ++k;
        return k;
    }

    uint64_t Index(uint64_t n) const noexcept {
        if (n >= m_n) return npos;
        uint64_t i = 0;
        for (uint64_t k = 0; k < n; ++k) {
            i += Width(i);
            if (i >= m_n) return npos;
        }
        return i;
    }

    // Start of the character holding i (i < n). A unit that is not a trail, or whose predecessor
    // is not a lead, cannot be the second unit of a pair and so starts a character; the walk goes
    // forward from the nearest such unit at or before i.
    uint64_t Start(uint64_t i) const noexcept {
        uint64_t j = i;
        while (j > 0 && U::Lead(m_d[j - 1]) && U::Trail(m_d[j]))
            --j;
        for (;;) {
            const uint64_t w = Width(j);
            if (i < j + w) return j;
            j += w;
        }
    }

private:
    const C* m_d;
    uint64_t m_n;
};

template <class U, class S> Walker<U, typename S::value_type> WalkerOf(const S& s) noexcept {
    return {s.CStr(), s.Length()};
}

template <class U, class S> uint64_t Next(const S& s, uint64_t i) noexcept {
    if (i >= s.Length()) return npos;
    const auto w = WalkerOf<U>(s);
    const uint64_t start = w.Start(i);
    const uint64_t next = start + w.Width(start);
    return next < s.Length() ? next : npos;
}
template <class U, class S> uint64_t Start(const S& s, uint64_t i) noexcept {
    return i < s.Length() ? WalkerOf<U>(s).Start(i) : npos;
}
template <class U, class S> int32 LengthAt(const S& s, uint64_t i) noexcept {
    if (i >= s.Length()) return -1;
    const auto w = WalkerOf<U>(s);
    return static_cast<int32>(w.Width(w.Start(i)));
}
template <class U, class S> int32 LengthOfNth(const S& s, uint64_t n) noexcept {
    const auto w = WalkerOf<U>(s);
    const uint64_t i = w.Index(n);
    return i == npos ? -1 : static_cast<int32>(w.Width(i));
}

} // namespace

uint64_t stringEx::CharCount() const noexcept {
    return WalkerOf<NarrowUnits>(*this).Count();
}
uint64_t stringEx::CharIndex(uint64_t n) const noexcept {
    return WalkerOf<NarrowUnits>(*this).Index(n);
}
uint64_t stringEx::NextCharIndex(uint64_t i) const noexcept {
    return Next<NarrowUnits>(*this, i);
}
uint64_t stringEx::CharStart(uint64_t i) const noexcept {
    return Start<NarrowUnits>(*this, i);
}
int32 stringEx::CharLength(uint64_t i) const noexcept {
    return LengthAt<NarrowUnits>(*this, i);
}
int32 stringEx::CharLengthOfNth(uint64_t n) const noexcept {
    return LengthOfNth<NarrowUnits>(*this, n);
}

uint64_t wstringEx::CharCount() const noexcept {
    return WalkerOf<WideUnits>(*this).Count();
}
uint64_t wstringEx::CharIndex(uint64_t n) const noexcept {
    return WalkerOf<WideUnits>(*this).Index(n);
}
uint64_t wstringEx::NextCharIndex(uint64_t i) const noexcept {
    return Next<WideUnits>(*this, i);
}
uint64_t wstringEx::CharStart(uint64_t i) const noexcept {
    return Start<WideUnits>(*this, i);
}
int32 wstringEx::CharLength(uint64_t i) const noexcept {
    return LengthAt<WideUnits>(*this, i);
}
int32 wstringEx::CharLengthOfNth(uint64_t n) const noexcept {
    return LengthOfNth<WideUnits>(*this, n);
}

} // namespace Zorv
