// In-place trims, first/last character set tests, the prefix test and wstringEx::AppendBytes,
// written once over the element type.
#include "string/trim.h"

#include <cstring>
#include <functional>

#include "string/nocase.h"

namespace Zorv {

namespace {

// Element type of a string class, deduced from what its CStr() returns with the pointer and const
// removed, so one template body serves stringEx, wstringEx and byteEx.
template <class D>
using ElemOf = std::remove_cv_t<std::remove_pointer_t<decltype(std::declval<const D&>().CStr())>>;

// Leading blanks go; nothing changes (no reservation, a shared block stays shared) when there are none.
template <class D> D& TrimLeft(D& s) {
    using C = ElemOf<D>;
    const C* t = s.CStr();
    const uint64_t len = s.Length();
    uint64_t k = 0;
    while (k < len && CharTraits<C>::IsBlank(t[k]))
        ++k;
    if (k == 0) return s;
    // An all-blank text gives rest 0: the move is skipped and the length becomes 0.
    const uint64_t rest = len - k;
    s.Reserve(rest + 1); // growth rule; makes the block private (a shared one is copied whole)
    // Fetched after Reserve, since t may point into a block this string no longer uses.
    C* d = s.ElementAt(0);
    // Source and target can overlap, hence memmove: for two blanks and "abc", k is 2 and elements
    // 2 to 4 move to 0 to 2.
    if (rest) std::memmove(d, d + k, rest * sizeof(C));
    s.SetLengthInPlace(rest);
    return s;
}

// Scans back from the end and moves no elements, only shortening the length: "ab" plus two blanks
// goes from 4 to 2.
template <class D> D& TrimRight(D& s) {
    using C = ElemOf<D>;
    const C* t = s.CStr();
    uint64_t n = s.Length();
    while (n > 0 && CharTraits<C>::IsBlank(t[n - 1]))
        --n;
    if (n == s.Length()) return s;
    // Must come before the length changes, so that a block shared with another string is not
    // altered.
    s.Reserve(n + 1);
    s.SetLengthInPlace(n);
    return s;
}

template <class D> bool OneOf(const D& s, const D& set, bool last) noexcept {
    using C = ElemOf<D>;
    // Also keeps Length() - 1 below from wrapping around on an empty text.
    if (s.IsEmpty() || set.IsEmpty()) return false;
    const C c = last ? s.CStr()[s.Length() - 1] : s.CStr()[0];
    return detail::elem<C>::find(set.CStr(), c, set.Length()) != nullptr;
}

template <class D> bool OneOfNoCase(const D& s, const D& set, bool last) noexcept {
    using C = ElemOf<D>;
    if (s.IsEmpty() || set.IsEmpty()) return false;
    const typename CharTraits<C>::Folder fold;
    // The tested character is folded once; the loop folds each set element the same way, so case
    // differences on either side vanish.
    const auto f = fold(last ? s.CStr()[s.Length() - 1] : s.CStr()[0]);
    const C* p = set.CStr();
    for (uint64_t i = 0; i < set.Length(); ++i)
        if (fold(p[i]) == f) return true;
    return false;
}

template <class D> bool StartsWith(const D& s, const D& prefix) noexcept {
    using C = ElemOf<D>;
    const uint64_t n = prefix.Length();
    if (n == 0) return true;
    // Must precede the compare, which is given n elements of both texts.
    if (n > s.Length()) return false;
    // The same start address and n within the text mean the leading n elements are the same
    // memory.
    if (prefix.CStr() == s.CStr()) return true;
    return detail::elem<C>::compare(s.CStr(), prefix.CStr(), n) == 0;
}

} // namespace

stringEx& stringEx::TrimLeftInPlace() {
    return TrimLeft(*this);
}
stringEx& stringEx::TrimRightInPlace() {
    return TrimRight(*this);
}
bool stringEx::IsFirstCharOneOf(const stringEx& set) const noexcept {
    return OneOf(*this, set, false);
}
bool stringEx::IsLastCharOneOf(const stringEx& set) const noexcept {
    return OneOf(*this, set, true);
}
bool stringEx::IsFirstCharOneOfNoCase(const stringEx& set) const noexcept {
    return OneOfNoCase(*this, set, false);
}
bool stringEx::IsLastCharOneOfNoCase(const stringEx& set) const noexcept {
    return OneOfNoCase(*this, set, true);
}
bool stringEx::StartsWith(const stringEx& prefix) const noexcept {
    // Qualified because the plain name would find this member and hide the template.
    return Zorv::StartsWith(*this, prefix);
}

wstringEx& wstringEx::TrimLeftInPlace() {
    return TrimLeft(*this);
}
wstringEx& wstringEx::TrimRightInPlace() {
    return TrimRight(*this);
}
bool wstringEx::IsFirstCharOneOf(const wstringEx& set) const noexcept {
    return OneOf(*this, set, false);
}
bool wstringEx::IsLastCharOneOf(const wstringEx& set) const noexcept {
    return OneOf(*this, set, true);
}
bool wstringEx::IsFirstCharOneOfNoCase(const wstringEx& set) const noexcept {
    return OneOfNoCase(*this, set, false);
}
bool wstringEx::IsLastCharOneOfNoCase(const wstringEx& set) const noexcept {
    return OneOfNoCase(*this, set, true);
}
bool wstringEx::StartsWith(const wstringEx& prefix) const noexcept {
    return Zorv::StartsWith(*this, prefix);
}

bool byteEx::IsFirstCharOneOf(const byteEx& set) const noexcept {
    return OneOf(*this, set, false);
}
bool byteEx::IsLastCharOneOf(const byteEx& set) const noexcept {
    return OneOf(*this, set, true);
}
bool byteEx::StartsWith(const byteEx& prefix) const noexcept {
    return Zorv::StartsWith(*this, prefix);
}

// Takes the bytes as wchar_t elements in memory order and drops a remainder too short for one:
// with a 2-byte wchar_t, 7 bytes append 3 elements.
wstringEx& wstringEx::AppendBytes(const byteEx& bytes) {
    uint64_t k = bytes.Length() / sizeof(wchar_t);
    if (k == 0) return *this;
    const unsigned char* src = bytes.CStr();
    const unsigned char* own = reinterpret_cast<const unsigned char*>(CStr());
    const uint64_t len = Length();
    const uint64_t ownBytes = len * sizeof(wchar_t);
    // Bytes that lie in this string's own text (a byte view of it) may move with the reservation:
    // remember where they were and take them from the text as it was before the append.
    const bool inside = Data() && std::less_equal<const unsigned char*>()(own, src) &&
                        std::less<const unsigned char*>()(src, own + ownBytes);
    const uint64_t at = inside ? static_cast<uint64_t>(src - own) : 0;
    // Limits the copy to whole elements left in the old text, so source and target cannot overlap.
    // With 2-byte elements, length 5 and at 4, k is at most (10 - 4) / 2 = 3; at 9 it drops to 0,
    // hence the second zero test.
    if (inside && k > (ownBytes - at) / sizeof(wchar_t)) k = (ownBytes - at) / sizeof(wchar_t);
    if (k == 0) return *this;
    Reserve(len + k + 1);
    // Reserve may have replaced the block, so the source is found again from its saved byte
    // offset.
    if (inside) src = reinterpret_cast<const unsigned char*>(CStr()) + at;
    // memcpy: the bytes need not be aligned for wchar_t.
    std::memcpy(ElementAt(len), src, k * sizeof(wchar_t));
    SetLengthInPlace(len + k);
    return *this;
}

} // namespace Zorv
