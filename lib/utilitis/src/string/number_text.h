// Number text in radix 2..36 (digits '0'-'9', then upper-case 'A'-'Z'), written straight into a
// string: the digits are appended least significant first and then reversed in place, so no
// temporary buffer is needed. Shared by the append members of stringEx and wstringEx and by
// IntToStr / UIntToStr.
#pragma once

#include <algorithm>
#include <cstdint>

namespace Zorv {
namespace NumberText {

template <class C> inline C Digit(unsigned d) {
    return static_cast<C>(d < 10 ? '0' + d : 'A' + d - 10);
}

inline bool ValidRadix(int radix) {
    return radix >= 2 && radix <= 36;
}

// S is a string class with Length(), PushBack(element) and mutable ElementAt(index).
template <class S> void ReverseFrom(S& s, uint64_t start) {
    const uint64_t end = s.Length();
    if (end - start > 1) std::reverse(s.ElementAt(start), s.ElementAt(end));
}

template <class C, class S> S& AppendUnsigned(S& s, uint64_t v, int radix) {
    if (!ValidRadix(radix) || v == 0) return s.PushBack(C('0'));
    const uint64_t start = s.Length();
    const auto r = static_cast<uint64_t>(radix);
    do {
        s.PushBack(Digit<C>(static_cast<unsigned>(v % r)));
        v /= r;
    } while (v != 0);
    ReverseFrom(s, start);
    return s;
}

// A negative value is never negated (INT64_MIN has no positive counterpart): each digit comes
// from the remainder of truncating division, which is 0 or negative. Only radix 10 gets a sign.
template <class C, class S> S& AppendSigned(S& s, int64_t v, int radix) {
    if (v >= 0) return AppendUnsigned<C>(s, static_cast<uint64_t>(v), radix);
    if (!ValidRadix(radix)) return s.PushBack(C('0'));
    const uint64_t start = s.Length();
    do {
        s.PushBack(Digit<C>(static_cast<unsigned>(-(v % radix))));
        v /= radix;
    } while (v != 0);
    if (radix == 10) s.PushBack(C('-'));
    ReverseFrom(s, start);
    return s;
}

} // namespace NumberText
} // namespace Zorv
