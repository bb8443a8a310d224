// Wide search and test members: the exact split into ranges, end and start tests with and without
// regard to case, case-insensitive set searches, trimmed views and Concat.
#include <cwchar>
#include <vector>

#include "string/chartraits.h"
#include "string/split.h"
#include "string/stringEx.h"

namespace Zorv {
namespace {

// Both sides must hold at least n units; the callers compare lengths first. Each unit is folded
// alone, so texts of different lengths never count as equal.
bool EqualFolded(const wchar_t* a, const wchar_t* b, uint64_t n) noexcept {
    const WideFolder fold;
    for (uint64_t i = 0; i < n; ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

// The set folded once; membership is a scan of the folded units.
class FoldedSet {
public:
    // Keeps folded copies, so the set itself is not needed afterwards. Duplicates are kept and
    // only lengthen the scan.
    explicit FoldedSet(const wstringEx& set) {
        m_units.reserve(set.Length());
        for (uint64_t i = 0; i < set.Length(); ++i)
            m_units.push_back(m_fold(set.CStr()[i]));
    }
    bool Empty() const { return m_units.empty(); }
    bool Has(wchar_t c) const {
        // The unit must go through the same folder as the set, or the comparison would miss
        // letters of the other case.
        const int32 f = m_fold(c);
        for (int32 u : m_units)
            if (u == f) return true;
        return false;
    }

private:
    WideFolder m_fold;
    std::vector<int32> m_units;
};

} // namespace

bool wstringEx::SplitRanges(std::vector<TextRange>& out, const wstringEx& delimiter) const {
    return split::Ranges(CStr(), Length(), delimiter.CStr(), delimiter.Length(), split::Match::kExact, out);
}

bool wstringEx::EndsWith(const wstringEx& suffix) const noexcept {
    const uint64_t n = suffix.Length();
    // Every text ends with the empty suffix, an empty text included.
    if (n == 0) return true;
    if (n > Length()) return false;
    // The length check above keeps this from pointing before the start of the text.
    const wchar_t* tail = CStr() + Length() - n;
    // When both point at the same units, the comparison can be skipped.
    return tail == suffix.CStr() || std::wmemcmp(tail, suffix.CStr(), n) == 0;
}

bool wstringEx::StartsWithNoCase(const wstringEx& prefix) const noexcept {
    const uint64_t n = prefix.Length();
    if (n == 0) return true;
    if (n > Length()) return false;
    return CStr() == prefix.CStr() || EqualFolded(CStr(), prefix.CStr(), n);
}

bool wstringEx::EndsWithNoCase(const wstringEx& suffix) const noexcept {
    const uint64_t n = suffix.Length();
    if (n == 0) return true;
    if (n > Length()) return false;
    const wchar_t* tail = CStr() + Length() - n;
    return tail == suffix.CStr() || EqualFolded(tail, suffix.CStr(), n);
}

uint64_t wstringEx::FindLastOfNoCase(const wstringEx& set, uint64_t last) const {
    if (Length() == 0 || set.Length() == 0) return npos;
    const FoldedSet folded(set);
    const wchar_t* d = CStr();
    // last is cut to the final index: in a text of 5 units, 9 starts at 4. The loop has no
    // condition because an unsigned i is never below zero; the test for 0 inside ends it. Length()
    // - 1 relies on the early return for empty text.
    for (uint64_t i = last < Length() - 1 ? last : Length() - 1;; --i) {
        if (folded.Has(d[i])) return i;
        if (i == 0) return npos;
    }
}

uint64_t wstringEx::FindFirstNotOfNoCase(const wstringEx& set, uint64_t start) const {
    if (start >= Length()) return npos;
    // An empty set excludes nothing, so the first unit looked at is the answer.
    if (set.Length() == 0) return start;
    const FoldedSet folded(set);
    const wchar_t* d = CStr();
    for (uint64_t i = start; i < Length(); ++i)
        if (!folded.Has(d[i])) return i;
    return npos;
}

wstringEx wstringEx::TrimRightRef() const {
    const wchar_t* d = CStr();
    uint64_t n = Length();
    while (n != 0 && WCharIsSpace(static_cast<uint32>(d[n - 1])))
        --n;
    // For two spaces, "ab" and two spaces, n falls from 6 to 4 and the leading spaces stay. The
    // unit after the range is then a space, not a terminator, so the result has to be used with
    // its length.
    return WrapMemory(d, n);
}

wstringEx wstringEx::TrimLeftRef() const {
    const wchar_t* d = CStr();
    const uint64_t len = Length();
    uint64_t i = 0;
    while (i < len && WCharIsSpace(static_cast<uint32>(d[i])))
        ++i;
    // A text of nothing but white space gives the shared empty string instead of a range at the
    // very end of the block.
    if (i == len) return EmptyWString;
    return WrapMemory(d + i, len - i);
}

wstringEx wstringEx::Concat(const wchar_t* head, const wstringEx& tail) {
    // A null head counts as empty, so the result is then just the tail.
    wstringEx s(head ? head : L"");
    s.Append(tail);
    return s;
}

} // namespace Zorv
