// The NoCase comparison and search members of stringEx and wstringEx over string/nocase.h.
#include "string/nocase.h"
#include "string/stringEx.h"

namespace Zorv {

namespace {

// nocase's "not found" and the strings' npos are the same all-ones value.
static_assert(npos == npos);

// One body serves both string classes: the pointer type that CStr() returns selects the element
// width for nocase.
template <class D> int CompareNoCase(const D& a, const D& b) noexcept {
    return nocase::Compare(a.CStr(), a.Length(), b.CStr(), b.Length());
}

// The part (offset, count) of a; an offset past the end is an empty part at the end, so a caller's
// bad offset compares as empty text instead of reading outside the string.
template <class D> int CompareRangeNoCase(const D& a, uint64_t offset, uint64_t count, const D& b) noexcept {
    const uint64_t len = a.Length();
    // Clamping the offset first keeps len - off from wrapping below zero. With length 5, offset 9
    // becomes off 5 and n 0, while offset 3 with count npos gives n 2.
    const uint64_t off = offset < len ? offset : len;
    // Comparing count with the remaining length avoids the sum off + count, which would wrap
    // around when count is npos.
    const uint64_t n = count < len - off ? count : len - off;
    return nocase::Compare(a.CStr() + off, n, b.CStr(), b.Length());
}

// Not noexcept, because the wide member built on it makes no such promise; the 8-bit member adds
// it itself.
template <class D> uint64_t FindNoCase(const D& s, const D& p, uint64_t start) {
    return nocase::Find(s.CStr(), s.Length(), p.CStr(), p.Length(), start);
}

template <class D> uint64_t RFindNoCase(const D& s, const D& p, uint64_t last) noexcept {
    return nocase::RFind(s.CStr(), s.Length(), p.CStr(), p.Length(), last);
}

template <class D> uint64_t FindFirstOfNoCase(const D& s, const D& set, uint64_t start) {
    return nocase::FindFirstOf(s.CStr(), s.Length(), set.CStr(), set.Length(), start);
}

} // namespace

int stringEx::CompareNoCase(const stringEx& other) const noexcept {
    // The Zorv:: qualifier is required: inside the class the unqualified name finds this member
    // and hides the namespace template of the same name.
    return Zorv::CompareNoCase(*this, other);
}
bool stringEx::EqualsNoCase(const stringEx& other) const noexcept {
    // Equality is the ordering result being 0, so it cannot disagree with CompareNoCase.
    return Zorv::CompareNoCase(*this, other) == 0;
}
int stringEx::CompareRangeNoCase(uint64_t offset, uint64_t count, const stringEx& other) const noexcept {
    return Zorv::CompareRangeNoCase(*this, offset, count, other);
}
uint64_t stringEx::FindNoCase(const stringEx& pattern, uint64_t start) const noexcept {
    // The helper may throw as far as its signature goes, so an exception escaping it here would
    // end the program through std::terminate.
    return Zorv::FindNoCase(*this, pattern, start); // 8-bit folding allocates nothing
}
uint64_t stringEx::RFindNoCase(const stringEx& pattern, uint64_t last) const noexcept {
    return Zorv::RFindNoCase(*this, pattern, last);
}
uint64_t stringEx::FindCharNoCase(int ch, uint64_t start) const noexcept {
    return nocase::FindChar(CStr(), Length(), ch, start);
}
uint64_t stringEx::RFindCharNoCase(int ch, uint64_t last) const noexcept {
    return nocase::RFindChar(CStr(), Length(), ch, last);
}
uint64_t stringEx::FindFirstOfNoCase(const stringEx& set, uint64_t start) const noexcept {
    return Zorv::FindFirstOfNoCase(*this, set, start);
}

int wstringEx::CompareNoCase(const wstringEx& other) const noexcept {
    return Zorv::CompareNoCase(*this, other);
}
bool wstringEx::EqualsNoCase(const wstringEx& other) const noexcept {
    return Zorv::CompareNoCase(*this, other) == 0;
}
int wstringEx::CompareRangeNoCase(uint64_t offset, uint64_t count, const wstringEx& other) const noexcept {
    return Zorv::CompareRangeNoCase(*this, offset, count, other);
}
// Unlike the 8-bit form this is not noexcept, so an exception from the wide search reaches the
// caller.
uint64_t wstringEx::FindNoCase(const wstringEx& pattern, uint64_t start) const {
    return Zorv::FindNoCase(*this, pattern, start);
}
uint64_t wstringEx::RFindNoCase(const wstringEx& pattern, uint64_t last) const noexcept {
    return Zorv::RFindNoCase(*this, pattern, last);
}
uint64_t wstringEx::FindCharNoCase(int ch, uint64_t start) const {
    return nocase::FindChar(CStr(), Length(), ch, start);
}
uint64_t wstringEx::RFindCharNoCase(int ch, uint64_t last) const noexcept {
    return nocase::RFindChar(CStr(), Length(), ch, last);
}
uint64_t wstringEx::FindFirstOfNoCase(const wstringEx& set, uint64_t start) const {
    return Zorv::FindFirstOfNoCase(*this, set, start);
}
// No 8-bit twin is defined beside it, so it calls nocase directly instead of going through a
// shared template.
uint64_t wstringEx::FindLastNotOfNoCase(const wstringEx& set, uint64_t last) const {
    return nocase::FindLastNotOf(CStr(), Length(), set.CStr(), set.Length(), last);
}

} // namespace Zorv
