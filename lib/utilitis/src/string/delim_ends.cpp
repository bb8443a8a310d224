// End tests, trimmed views and the case-insensitive last-of search of stringEx, written over the
// element type so that they follow the same steps as their wide twins.
#include "string/chartraits.h"
#include "string/stringEx.h"

namespace Zorv {
namespace {

template <class C> bool SameText(const C* a, const C* b, uint64_t n) noexcept {
    return a == b || detail::elem<C>::compare(a, b, n) == 0;
}

template <class C> bool SameTextNoCase(const C* a, const C* b, uint64_t n) noexcept {
    if (a == b) return true;
    const typename CharTraits<C>::Folder fold;
    for (uint64_t i = 0; i < n; ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

template <bool NoCase, class S> bool EndsWithT(const S& s, const S& suffix) noexcept {
    const uint64_t n = suffix.Length();
    if (n == 0) return true;
    if (n > s.Length()) return false;
    const auto* tail = s.CStr() + s.Length() - n;
    if constexpr (NoCase)
        return SameTextNoCase(tail, suffix.CStr(), n);
    else
        return SameText(tail, suffix.CStr(), n);
}

template <class S> S TrimRightRefT(const S& s) noexcept {
    using C = typename S::value_type;
    const C* d = s.CStr();
    uint64_t n = s.Length();
    while (n != 0 && CharTraits<C>::IsBlank(d[n - 1]))
        --n;
    return S::WrapMemory(d, n);
}

template <class S> S TrimLeftRefT(const S& s, const S& empty) noexcept {
    using C = typename S::value_type;
    const C* d = s.CStr();
    const uint64_t len = s.Length();
    uint64_t i = 0;
    while (i < len && CharTraits<C>::IsBlank(d[i]))
        ++i;
    if (i == len) return empty;
    return S::WrapMemory(d + i, len - i);
}

} // namespace

bool stringEx::EndsWith(const stringEx& suffix) const noexcept {
    return EndsWithT<false>(*this, suffix);
}

bool byteEx::EndsWith(const byteEx& suffix) const noexcept {
    return EndsWithT<false>(*this, suffix);
}

bool stringEx::EndsWithNoCase(const stringEx& suffix) const noexcept {
    return EndsWithT<true>(*this, suffix);
}

bool stringEx::StartsWithNoCase(const stringEx& prefix) const noexcept {
    const uint64_t n = prefix.Length();
    if (n == 0) return true;
    if (n > Length()) return false;
    return SameTextNoCase(CStr(), prefix.CStr(), n);
}

stringEx stringEx::TrimRightRef() const noexcept {
    return TrimRightRefT(*this);
}

stringEx stringEx::TrimLeftRef() const noexcept {
    return TrimLeftRefT(*this, EmptyString);
}

uint64_t stringEx::FindLastOfNoCase(const stringEx& set, uint64_t last) const noexcept {
    if (IsEmpty() || set.IsEmpty()) return npos;
    // The folded set as a table of folded byte values: a byte is a member when the low byte of its
    // folded form is the low byte of some member's folded form.
    const ByteFolder fold;
    bool member[256] = {};
    for (uint64_t i = 0; i < set.Length(); ++i)
        member[static_cast<unsigned char>(fold(set.CStr()[i]))] = true;
    const char* d = CStr();
    for (uint64_t i = last < Length() - 1 ? last : Length() - 1;; --i) {
        if (member[static_cast<unsigned char>(fold(d[i]))]) return i;
        if (i == 0) return npos;
    }
}

} // namespace Zorv
