// The NoCase comparison and search members of stringEx and wstringEx over string/nocase.h.
#include "string/nocase.h"
#include "string/stringEx.h"

namespace Zorv {

namespace {

// nocase's "not found" and the strings' npos are the same all-ones value.
static_assert(nocase::kNoPos == npos);

template <class D> int CompareNoCase(const D& a, const D& b) noexcept {
    return nocase::Compare(a.CStr(), a.Length(), b.CStr(), b.Length());
}

// The part (offset, count) of a; an offset past the end is an empty part at the end, so a caller's
// bad offset compares as empty text instead of reading outside the string.
template <class D> int CompareRangeNoCase(const D& a, uint64 offset, uint64 count, const D& b) noexcept {
    const uint64 len = a.Length();
    const uint64 off = offset < len ? offset : len;
    const uint64 n = count < len - off ? count : len - off;
    return nocase::Compare(a.CStr() + off, n, b.CStr(), b.Length());
}

template <class D> uint64 FindNoCase(const D& s, const D& p, uint64 start) {
    return nocase::Find(s.CStr(), s.Length(), p.CStr(), p.Length(), start);
}

template <class D> uint64 RFindNoCase(const D& s, const D& p, uint64 last) noexcept {
    return nocase::RFind(s.CStr(), s.Length(), p.CStr(), p.Length(), last);
}

template <class D> uint64 FindFirstOfNoCase(const D& s, const D& set, uint64 start) {
    return nocase::FindFirstOf(s.CStr(), s.Length(), set.CStr(), set.Length(), start);
}

} // namespace

int stringEx::CompareNoCase(const stringEx& other) const noexcept {
    return Zorv::CompareNoCase(*this, other);
}
bool stringEx::EqualsNoCase(const stringEx& other) const noexcept {
    return Zorv::CompareNoCase(*this, other) == 0;
}
int stringEx::CompareRangeNoCase(uint64 offset, uint64 count, const stringEx& other) const noexcept {
    return Zorv::CompareRangeNoCase(*this, offset, count, other);
}
uint64 stringEx::FindNoCase(const stringEx& pattern, uint64 start) const noexcept {
    return Zorv::FindNoCase(*this, pattern, start); // 8-bit folding allocates nothing
}
uint64 stringEx::RFindNoCase(const stringEx& pattern, uint64 last) const noexcept {
    return Zorv::RFindNoCase(*this, pattern, last);
}
uint64 stringEx::FindCharNoCase(int ch, uint64 start) const noexcept {
    return nocase::FindChar(CStr(), Length(), ch, start);
}
uint64 stringEx::RFindCharNoCase(int ch, uint64 last) const noexcept {
    return nocase::RFindChar(CStr(), Length(), ch, last);
}
uint64 stringEx::FindFirstOfNoCase(const stringEx& set, uint64 start) const noexcept {
    return Zorv::FindFirstOfNoCase(*this, set, start);
}

int wstringEx::CompareNoCase(const wstringEx& other) const noexcept {
    return Zorv::CompareNoCase(*this, other);
}
bool wstringEx::EqualsNoCase(const wstringEx& other) const noexcept {
    return Zorv::CompareNoCase(*this, other) == 0;
}
int wstringEx::CompareRangeNoCase(uint64 offset, uint64 count, const wstringEx& other) const noexcept {
    return Zorv::CompareRangeNoCase(*this, offset, count, other);
}
uint64 wstringEx::FindNoCase(const wstringEx& pattern, uint64 start) const {
    return Zorv::FindNoCase(*this, pattern, start);
}
uint64 wstringEx::RFindNoCase(const wstringEx& pattern, uint64 last) const noexcept {
    return Zorv::RFindNoCase(*this, pattern, last);
}
uint64 wstringEx::FindCharNoCase(int ch, uint64 start) const {
    return nocase::FindChar(CStr(), Length(), ch, start);
}
uint64 wstringEx::RFindCharNoCase(int ch, uint64 last) const noexcept {
    return nocase::RFindChar(CStr(), Length(), ch, last);
}
uint64 wstringEx::FindFirstOfNoCase(const wstringEx& set, uint64 start) const {
    return Zorv::FindFirstOfNoCase(*this, set, start);
}
uint64 wstringEx::FindLastNotOfNoCase(const wstringEx& set, uint64 last) const {
    return nocase::FindLastNotOf(CStr(), Length(), set.CStr(), set.Length(), last);
}

} // namespace Zorv
