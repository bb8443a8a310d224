// Number parsing: ParseInteger, ParseNumber, ParseDecimal and the string members ToInteger,
// ToUInteger and ToDouble, 8-bit and wide, on any text. Oracles:
// - the C library's strtoll, strtoull and strtod wherever their rules and ours coincide: text
//   without FF or NUL (their blanks differ there), a given radix (or, for the automatic one, a
//   number starting with a digit 1-9, "0x" and a hex digit, or "0" and an octal digit), a number
//   with at least one digit; strtoull's saturation of negative overflow and strtod's ERANGE for
//   tiny results are not compared (ours give 1 and a subnormal there);
// - ParseNumber and ParseInteger read the same number (the C locale classifies only ASCII letters);
// - the members equal the scanner called on the text from their offset, with the end shifted;
// - on text of printable ASCII and the common blanks the 8-bit and wide forms agree exactly.
//
// Input: byte 0 chooses the radix, byte 1 the members' offset (mod 8), byte 2 their count (255:
// to the end); the rest is the text.
#include "string/number_parse.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "string/int_parse.h"
#include "string/stringEx.h"

using namespace Zorv;

namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& text) {
    std::string shown;
    for (unsigned char c : text)
        shown += c >= 0x20 && c < 0x7F ? std::string(1, char(c)) : "\\x" + std::to_string(c);
    std::fprintf(stderr, "\n*** number_parse oracle failed: %s (text \"%s\")\n", what.c_str(), shown.c_str());
    std::fflush(stderr);
    std::abort();
}

bool Digit(char c) {
    return c >= '0' && c <= '9';
}
bool HexDigit(char c) {
    return Digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Index of the first element behind the blanks and the sign, as both parsers see them.
size_t NumberStart(const std::string& t) {
    size_t i = 0;
    while (i < t.size() && std::strchr("\t\n\v\r ", t[i]) && t[i] != 0)
        ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    return i;
}

struct IntResult {
    uint64_t value;
    uint64_t end;
    bool range;
};

template <class F> IntResult Call(F f) {
    errno = 0;
    uint64_t end = 0;
    const uint64_t v = f(&end);
    return IntResult{v, end, errno == ERANGE};
}

void CheckIntegerAgainstC(const std::string& t, int radix) {
    if (t.find('\f') != std::string::npos || t.find('\0') != std::string::npos) return;
    if (radix != -1 && (radix < 2 || radix > 36)) return;
    const size_t s = NumberStart(t);
    if (s >= t.size()) return;
    const std::string rest = t.substr(s);
    if (radix == -1) {
        const bool decimal = rest[0] >= '1' && rest[0] <= '9';
        const bool hex =
            rest.size() > 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X') && HexDigit(rest[2]);
        const bool octal = rest.size() > 1 && rest[0] == '0' && rest[1] >= '0' && rest[1] <= '7';
        if (!decimal && !hex && !octal) return;
    } else if (radix == 16 && rest.size() > 1 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
        return; // strtoll takes the prefix in radix 16 as well; ours reads the 0 alone
    }
    const int cRadix = radix == -1 ? 0 : radix;
    for (bool isUnsigned : {false, true}) {
        const IntResult ours =
            Call([&](uint64_t* e) { return ParseInteger(t.data(), t.size(), radix, isUnsigned, e); });
        errno = 0;
        char* cEnd = nullptr;
        const uint64_t c = isUnsigned ? uint64_t(std::strtoull(t.c_str(), &cEnd, cRadix))
                                      : uint64_t(std::strtoll(t.c_str(), &cEnd, cRadix));
        const bool cRange = errno == ERANGE;
        const uint64_t cTaken = uint64_t(cEnd - t.c_str());
        if (cTaken == 0) {
            if (ours.value != 0) Fail("a value where the C library finds no number", t);
            continue;
        }
        if (isUnsigned && t[s - (s > 0)] == '-' && (cRange || ours.range)) continue;
        if (ours.value != c || ours.end != cTaken || ours.range != cRange)
            Fail(std::string(isUnsigned ? "strtoull" : "strtoll") + " gives " + std::to_string(c) + " end " +
                     std::to_string(cTaken) + (cRange ? " ERANGE" : "") + ", ParseInteger " +
                     std::to_string(ours.value) + " end " + std::to_string(ours.end) +
                     (ours.range ? " ERANGE" : ""),
                 t);
    }
}

void CheckDecimalAgainstC(const std::string& t) {
    if (t.find('\f') != std::string::npos || t.find('\0') != std::string::npos) return;
    // Only the plain form: digits, an optional fraction and an optional exponent with its digits
    // (strtod leaves a bare "e" or "e+" out; ours takes it in). No hex, no inf, no nan.
    const size_t s = NumberStart(t);
    if (s + 1 < t.size() && t[s] == '0' && (t[s + 1] == 'x' || t[s + 1] == 'X')) return;
    size_t i = s, digits = 0;
    while (i < t.size() && Digit(t[i]))
        ++i, ++digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && Digit(t[i]))
            ++i, ++digits;
    }
    if (digits == 0) return;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        size_t k = i + 1;
        if (k < t.size() && (t[k] == '+' || t[k] == '-')) ++k;
        size_t expDigits = 0;
        while (k < t.size() && Digit(t[k]))
            ++k, ++expDigits;
        if (expDigits == 0 || expDigits > 5) return;
    }
    errno = 0;
    uint64_t consumed = 0;
    const double ours = ParseDecimal(t.data(), t.size(), &consumed);
    const bool range = errno == ERANGE;
    errno = 0;
    char* cEnd = nullptr;
    const double c = std::strtod(t.c_str(), &cEnd);
    const bool cRange = errno == ERANGE;
    if (consumed != uint64_t(cEnd - t.c_str()))
        Fail("strtod ends at " + std::to_string(cEnd - t.c_str()) + ", ParseDecimal at " +
                 std::to_string(consumed),
             t);
    if (std::isinf(c)) {
        if (!std::isinf(ours) || !range || std::signbit(ours) != std::signbit(c))
            Fail("overflow not reported", t);
        return;
    }
    if (std::fabs(c) < 1e-300) return; // subnormal results: strtod reports ERANGE, ours not always
    if (std::fabs(c) > 1e308) return;  // one ulp from overflow
    if (range || std::fabs(ours - c) > std::fabs(c) * 4e-16)
        Fail("strtod gives " + std::to_string(c) + (cRange ? " ERANGE" : "") + ", ParseDecimal " +
                 std::to_string(ours) + (range ? " ERANGE" : ""),
             t);
}

// ParseNumber and ParseInteger are separate parsers that must read the same number in the C locale.
template <class S, class C>
void CheckParseNumber(const S& s, const C* p, uint64_t n, int radix, const std::string& t) {
    for (bool isUnsigned : {false, true}) {
        const IntResult a = Call([&](uint64_t* e) { return ParseInteger(p, n, radix, isUnsigned, e); });
        const IntResult b =
            Call([&](uint64_t* e) { return ParseNumber(s, n, radix, isUnsigned ? kParseUnsigned : 0, e); });
        if (a.value != b.value || a.end != b.end || a.range != b.range)
            Fail("ParseNumber and ParseInteger disagree: " + std::to_string(b.value) + " end " +
                     std::to_string(b.end) + " against " + std::to_string(a.value) + " end " +
                     std::to_string(a.end),
                 t);
    }
    if (n == s.Length()) {
        int64_t sv = 0;
        uint64_t uv = 0, se = 0, ue = 0;
        ParseNumber(sv, s, radix, &se);
        ParseNumber(uv, s, radix, &ue);
        if (uint64_t(sv) != ParseNumber(s, n, radix, 0) || uv != ParseNumber(s, n, radix, kParseUnsigned))
            Fail("a whole-string ParseNumber differs from the engine", t);
    }
}

// The members against the scanner on the text from the offset.
template <class S, class C>
void CheckMembers(const S& s, const C* p, uint64_t n, uint64_t offset, uint64_t maxCount, int radix,
                  const std::string& t) {
    const uint64_t untouched = 0xDEAD;
    uint64_t e1 = untouched, e2 = untouched, e3 = untouched;
    errno = 0;
    const int64_t si = s.ToInteger(offset, maxCount, radix, &e1);
    const uint64_t ui = s.ToUInteger(offset, maxCount, radix, &e2);
    const double d = s.ToDouble(offset, maxCount, &e3);
    if (offset >= n) {
        if (si != 0 || ui != 0 || d != 0.0 || e1 != untouched || e2 != untouched || e3 != untouched)
            Fail("a member past the end gave a value or wrote its end", t);
        return;
    }
    const uint64_t count = std::min(maxCount, n - offset);
    uint64_t w1 = 0, w2 = 0, w3 = 0;
    const uint64_t wsi = ParseInteger(p + offset, count, radix, false, &w1);
    const uint64_t wui = ParseInteger(p + offset, count, radix, true, &w2);
    const double wd = ParseDecimal(p + offset, count, &w3);
    if (uint64_t(si) != wsi || ui != wui || e1 != w1 + offset || e2 != w2 + offset)
        Fail("ToInteger or ToUInteger differs from the scanner on the text from the offset", t);
    if (std::memcmp(&d, &wd, sizeof d) != 0 || e3 != w3 + offset)
        Fail("ToDouble differs from the scanner on the text from the offset", t);
}

struct Outcome {
    uint64_t si, ui, send, uend, dend;
    double d;
    bool srange, urange, drange;
    bool operator==(const Outcome& o) const {
        return si == o.si && ui == o.ui && send == o.send && uend == o.uend && dend == o.dend &&
               std::memcmp(&d, &o.d, sizeof d) == 0 && srange == o.srange && urange == o.urange &&
               drange == o.drange;
    }
};

template <class C> Outcome Everything(const C* p, uint64_t n, int radix) {
    Outcome o{};
    errno = 0;
    o.si = ParseInteger(p, n, radix, false, &o.send);
    o.srange = errno == ERANGE;
    errno = 0;
    o.ui = ParseInteger(p, n, radix, true, &o.uend);
    o.urange = errno == ERANGE;
    errno = 0;
    o.d = ParseDecimal(p, n, &o.dend);
    o.drange = errno == ERANGE;
    return o;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > 256) return 0;
    static const int kRadixes[] = {-1, 10, 16, 8, 2, 36, -1, 10, 0, 1, 37, 3, 7, 20, 35, -2};
    const int radix = kRadixes[data[0] % 16];
    const uint64_t offset = data[1] % 8;
    const uint64_t maxCount = data[2] == 255 ? ~uint64_t(0) : data[2];
    const std::string t(reinterpret_cast<const char*>(data + 3), size - 3);

    CheckIntegerAgainstC(t, radix);
    CheckDecimalAgainstC(t);

    const stringEx s(t.data(), t.size());
    CheckParseNumber(s, t.data(), t.size(), radix, t);
    CheckMembers(s, t.data(), t.size(), offset, maxCount, radix, t);

    std::wstring wt;
    bool plain = true;
    for (unsigned char c : t) {
        wt += wchar_t(c);
        plain =
            plain && ((c >= 0x20 && c < 0x7F) || c == 0 || c == '\t' || c == '\n' || c == '\v' || c == '\r');
    }
    const wstringEx ws(wt.data(), wt.size());
    CheckMembers(ws, wt.data(), wt.size(), offset, maxCount, radix, t);
    if (plain) {
        CheckParseNumber(ws, wt.data(), wt.size(), radix, t);
        if (!(Everything(t.data(), t.size(), radix) == Everything(wt.data(), wt.size(), radix)))
            Fail("the 8-bit and wide scanners disagree", t);
    }
    return 0;
}
