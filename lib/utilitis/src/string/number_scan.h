// Width-independent scanners behind the number parsers: a 64-bit integer scanner with sign,
// radix prefixes and saturation, and a decimal scanner for doubles. They work on a counted run
// of 8-bit or wide elements (no terminator needed) and take the width-specific rules (what is a
// blank, what a digit is worth) as small policy objects, so both widths share one algorithm.
#pragma once

#include <cerrno>
#include <cfloat>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace Zorv {
namespace NumberScan {

// Digit value of '0'-'9', 'A'-'Z', 'a'-'z' (ASCII only); 99 for every other element.
template <class C> inline unsigned AsciiDigitValue(C c) {
    const auto u = static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<C>>(c));
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'A' && u <= 'Z') return u - 'A' + 10;
    if (u >= 'a' && u <= 'z') return u - 'a' + 10;
    return 99;
}

template <class C> inline bool IsAsciiDigit(C c) {
    return c >= C('0') && c <= C('9');
}

// The integer scanner. The policy gives `blank(c)` and `digit(c)` (value of c as a digit, any
// value >= 36 when c is none). Returns the 64-bit result (the caller reinterprets it as signed
// for the signed forms); overflow sets errno to ERANGE and saturates. The end offset, when
// asked for, is 0 for the early exits (nothing usable before the digits) and otherwise the
// index of the first element not taken into the number.
template <class C, class Policy>
uint64_t ScanInteger(const C* p, uint64_t count, int radix, bool isUnsigned, uint64_t* end,
                     const Policy& policy) {
    if (end) *end = 0;
    if (count == 0 || p == nullptr) return 0;
    uint64_t i = 0;
    while (i < count && policy.blank(p[i]))
        ++i;
    if (i == count) return 0;

    bool negative = false;
    if (p[i] == C('-') || p[i] == C('+')) {
        negative = p[i] == C('-');
        if (++i == count) return 0;
    }

    if (radix == -1) {
        const C c = p[i];
        if (c == C('0')) {
            const bool hasNext = i + 1 < count;
            if (hasNext && (p[i + 1] == C('x') || p[i + 1] == C('X'))) {
                radix = 16;
                i += 2;
            } else if (hasNext && (p[i + 1] == C('b') || p[i + 1] == C('B'))) {
                radix = 2;
                i += 2;
            } else {
                radix = 8;
                i += 1;
            }
        } else if (c == C('x') || c == C('X')) {
            radix = 16;
            ++i;
        } else if (c == C('b') || c == C('B')) {
            radix = 2;
            ++i;
        } else {
            radix = 10;
        }
        if (i >= count) return 0;
    } else if (radix < 2 || radix > 36) {
        return 0;
    }

    const auto r = static_cast<uint64_t>(radix);
    const uint64_t limit = UINT64_MAX / r;
    const uint64_t lastDigit = UINT64_MAX % r;
    uint64_t v = 0;
    bool digits = false;
    bool overflow = false;
    for (; i < count; ++i) {
        const uint64_t d = policy.digit(p[i]);
        if (d >= r) break;
        digits = true;
        if (v < limit || (v == limit && d <= lastDigit))
            v = v * r + d;
        else
            overflow = true;
    }
    if (end) *end = i;

    if (!digits) return 0;
    constexpr uint64_t kMinMagnitude = 0x8000000000000000ULL; // |INT64_MIN|
    if (overflow) {
        errno = ERANGE;
        if (isUnsigned) return negative ? 1 : UINT64_MAX;
        return negative ? kMinMagnitude : kMinMagnitude - 1;
    }
    if (isUnsigned) return negative ? (0 - v) : v;
    if (negative) {
        if (v > kMinMagnitude) {
            errno = ERANGE;
            return kMinMagnitude;
        }
        return 0 - v;
    }
    if (v >= kMinMagnitude) {
        errno = ERANGE;
        return kMinMagnitude - 1;
    }
    return v;
}

// Policy of the string members' scanner: ASCII digits and letters only.
template <class BlankFn> struct AsciiDigits {
    BlankFn blank;
    template <class C> unsigned digit(C c) const { return AsciiDigitValue(c); }
};
template <class BlankFn> AsciiDigits(BlankFn) -> AsciiDigits<BlankFn>;

namespace detail {
// 10^k in extended precision; exact up to 10^27, then at most a dozen roundings.
inline long double Pow10(unsigned k) {
    static constexpr long double kSmall[] = {
        1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,  1e10L, 1e11L, 1e12L, 1e13L,
        1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L, 1e20L, 1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};
    long double v = 1.0L;
    while (k > 27) {
        v *= kSmall[27];
        k -= 27;
    }
    return v * kSmall[k];
}
} // namespace detail

// The decimal scanner: [blanks] [sign] digits [. digits] [e|E [sign] digits]. Returns the value
// and stores in *consumed the number of elements that belong to the number, 0 when there is no
// number (the caller reports the start as the end then). Up to 19 significant digits are kept
// exactly and the rest only counted, and the power of ten is applied once, so the result is
// within an ulp of the correctly rounded value and the time spent does not depend on the size
// of the exponent. A zero mantissa gives zero whatever the exponent, without a range error;
// a non-zero value below 2^-1075 gives 0 and one above the largest double gives infinity, both
// with errno = ERANGE.
template <class C, class BlankFn>
double ScanDecimal(const C* p, uint64_t count, uint64_t* consumed, BlankFn blank) {
    *consumed = 0;
    if (count == 0 || p == nullptr) return 0.0;
    uint64_t i = 0;
    while (i < count && blank(p[i]))
        ++i;
    if (i == count) return 0.0;

    int sign = 1;
    if (p[i] == C('+') || p[i] == C('-')) {
        if (p[i] == C('-')) sign = -1;
        if (++i == count) return 0.0;
    }

    // Significant digits go into `mantissa` (at most 19, which always fit); `scale` counts the
    // decimal exponent that the kept digits need. It stays far inside int64_t because it moves by
    // one per element of the text at most.
    uint64_t mantissa = 0;
    int kept = 0;
    int64_t scale = 0;
    auto take = [&](unsigned d, bool fraction) {
        if (kept < 19) {
            if (mantissa != 0 || d != 0) {
                mantissa = mantissa * 10 + d;
                ++kept;
            }
            if (fraction) --scale;
        } else if (!fraction) {
            ++scale;
        }
    };

    bool intDigits = false;
    bool ended = false;
    while (i < count && IsAsciiDigit(p[i])) {
        take(static_cast<unsigned>(p[i] - C('0')), false);
        intDigits = true;
        ++i;
    }
    if (i == count) ended = true;
    if (!ended) {
        if (!intDigits && p[i] != C('.')) return 0.0;
        if (p[i] == C('.')) {
            ++i;
            if (i == count) {
                ended = true;
            } else if (!IsAsciiDigit(p[i])) {
                if (!intDigits) return 0.0;
            } else {
                while (i < count && IsAsciiDigit(p[i])) {
                    take(static_cast<unsigned>(p[i] - C('0')), true);
                    ++i;
                }
                if (i == count) ended = true;
            }
        }
    }

    // The exponent saturates: anything beyond a billion gives the same result.
    int64_t exponent = 0;
    if (!ended && (p[i] == C('e') || p[i] == C('E'))) {
        ++i;
        int expSign = 1;
        if (i < count && (p[i] == C('+') || p[i] == C('-'))) {
            if (p[i] == C('-')) expSign = -1;
            ++i;
        }
        while (i < count && IsAsciiDigit(p[i])) {
            if (exponent < 1000000000) exponent = exponent * 10 + (p[i] - C('0'));
            ++i;
        }
        exponent *= expSign;
    }
    *consumed = i;

    if (mantissa == 0) return sign * 0.0;
    // mantissa is in [1, 10^19): beyond these bounds the result is certainly out of range.
    const int64_t e = scale + exponent;
    long double v;
    if (e > 330) {
        v = LDBL_MAX;
    } else if (e < -350) {
        v = 0.0L;
    } else if (e >= 0) {
        v = static_cast<long double>(mantissa) * detail::Pow10(static_cast<unsigned>(e));
    } else {
        v = static_cast<long double>(mantissa) / detail::Pow10(static_cast<unsigned>(-e));
    }
    constexpr long double kTiny = 0x1p-1075L;
    if (v > static_cast<long double>(DBL_MAX)) {
        errno = ERANGE;
        return sign * std::numeric_limits<double>::infinity();
    }
    if (v < kTiny) {
        errno = ERANGE;
        return sign * 0.0;
    }
    return static_cast<double>(sign * v);
}

} // namespace NumberScan
} // namespace Zorv
