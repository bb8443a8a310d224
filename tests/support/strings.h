// Conversions between the library's strings and the standard ones, named by their direction:
// ToStd gives a standard string of a library string, ToEx (ToBytes for bytes) the other way.
// Both copy every unit, embedded zeros included. And long test texts made of one repeated piece.
#pragma once

#include <cstddef>
#include <random>
#include <string>
#include <string_view>

#include "string/stringEx.h"

namespace ZorvTest {

inline std::string ToStd(const Zorv::stringEx& s) {
    return std::string(s.CStr(), s.Length());
}
inline std::wstring ToStd(const Zorv::wstringEx& s) {
    return std::wstring(s.CStr(), s.Length());
}
inline std::string ToStd(const Zorv::byteEx& b) {
    return std::string(reinterpret_cast<const char*>(b.CStr()), b.Length());
}

inline Zorv::stringEx ToEx(std::string_view s) {
    return Zorv::stringEx(s.data(), s.size());
}
inline Zorv::wstringEx ToEx(std::wstring_view s) {
    return Zorv::wstringEx(s.data(), s.size());
}
inline Zorv::byteEx ToBytes(std::string_view s) {
    return Zorv::byteEx(reinterpret_cast<const Zorv::uint8*>(s.data()), s.size());
}

// unit, n times over.
inline std::string Repeated(const std::string& unit, size_t n) {
    std::string s;
    s.reserve(unit.size() * n);
    for (size_t i = 0; i < n; i++)
        s += unit;
    return s;
}
// unit repeated and cut to exactly `bytes` bytes.
inline std::string RepeatedTo(const std::string& unit, size_t bytes) {
    std::string s = Repeated(unit, unit.empty() ? 0 : bytes / unit.size() + 1);
    s.resize(bytes);
    return s;
}
// n characters drawn from alphabet (a character standing twice in it is drawn twice as often).
inline std::string RandomOf(std::mt19937& rng, const std::string& alphabet, size_t n) {
    std::string s(n, ' ');
    for (char& c : s)
        c = alphabet[rng() % alphabet.size()];
    return s;
}

} // namespace ZorvTest
