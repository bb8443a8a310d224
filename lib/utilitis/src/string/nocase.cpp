// Case-insensitive comparison and search. 8-bit forward searches go to the byte search engine
// (string/byte_search.h) through a table of the current locale's folding. Wide forward searches skip
// candidates quickly: every unit whose folded form equals the folded first (and last) pattern unit
// is known in advance (at most a handful), so 4 units are tested at once with SSE2 against those
// values at both ends of the window, and only the surviving positions are compared in full; once
// those comparisons cost more than the text passed, the rest goes through the Two-Way scan, so
// every search stays linear in text plus pattern.
#include "string/nocase.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "string/byte_search.h"
#include "string/chartraits.h"
#include "string/two_way.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Zorv::nocase {

namespace detail {
struct ByteFold {
    bytesearch::FoldTable table;
    std::unique_ptr<unsigned char[]> folded;
    bytesearch::NeedlePlan plan;
};
} // namespace detail

namespace {

// Below this many candidate positions the set-up of the fast scan costs more than it saves.
constexpr size_t kScalarWindow = 64;

using detail::FoldClass;

FoldClass<char> ByteClassOf(const ByteFolder& fold, int folded) {
    FoldClass<char> fc;
    for (int b = 0; b < 256; ++b)
        if (fold(static_cast<char>(b)) == folded) fc.Add(static_cast<char>(b));
    return fc;
}

// Every BMP unit whose lower case differs from itself, keyed by that lower case: the inverse of
// WCharToLower, built once.
const std::vector<std::pair<uint32_t, uint32_t>>& LowerInverse() {
    static const std::vector<std::pair<uint32_t, uint32_t>> table = [] {
        std::vector<std::pair<uint32_t, uint32_t>> v;
        for (uint32_t c = 0; c <= 0xFFFF; ++c) {
            uint32_t lo = WCharToLower(c);
            if (lo != c) v.emplace_back(lo, c);
        }
        std::sort(v.begin(), v.end());
        return v;
    }();
    return table;
}

FoldClass<wchar_t> WideClassOf(int32_t folded) {
    FoldClass<wchar_t> fc;
    uint32_t x = static_cast<uint32_t>(folded);
    if (WCharToLower(x) == x) fc.Add(static_cast<wchar_t>(x));
    const auto& inv = LowerInverse();
    auto it = std::lower_bound(inv.begin(), inv.end(), std::make_pair(x, uint32_t{0}));
    for (; it != inv.end() && it->first == x; ++it)
        fc.Add(static_cast<wchar_t>(it->second));
    return fc;
}

#if defined(__SSE2__)
// Lanes of v equal to one of the class's values.
template <class C> struct Lanes;

template <> struct Lanes<char> {
    static constexpr size_t kWidth = 16;
    __m128i v[FoldClass<char>::kMax];
    int n;
    explicit Lanes(const FoldClass<char>& fc) : n(fc.count) {
        for (int i = 0; i < n; ++i)
            v[i] = _mm_set1_epi8(fc.v[i]);
    }
    __m128i Match(const char* p) const {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i r = _mm_cmpeq_epi8(x, v[0]);
        for (int i = 1; i < n; ++i)
            r = _mm_or_si128(r, _mm_cmpeq_epi8(x, v[i]));
        return r;
    }
    static unsigned Mask(__m128i r) { return static_cast<unsigned>(_mm_movemask_epi8(r)); }
};

template <> struct Lanes<wchar_t> {
    static constexpr size_t kWidth = 4;
    __m128i v[FoldClass<wchar_t>::kMax];
    int n;
    explicit Lanes(const FoldClass<wchar_t>& fc) : n(fc.count) {
        for (int i = 0; i < n; ++i)
            v[i] = _mm_set1_epi32(fc.v[i]);
    }
    __m128i Match(const wchar_t* p) const {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i r = _mm_cmpeq_epi32(x, v[0]);
        for (int i = 1; i < n; ++i)
            r = _mm_or_si128(r, _mm_cmpeq_epi32(x, v[i]));
        return r;
    }
    static unsigned Mask(__m128i r) { return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(r))); }
};

// Positions i in [from, to] (to = n - m) where t[i] is in first and t[i + m - 1] in last; returns
// the first one for which full(i) holds, or npos. Never reads outside t[from .. to + m).
template <class C, class Full>
size_t ScanPairs(const C* t, size_t from, size_t to, size_t m, const FoldClass<C> first,
                 const FoldClass<C> last, Full full) {
    using L = Lanes<C>;
    const L lf(first), ll(last);
    constexpr size_t W = L::kWidth;
    size_t i = from;
    // Two vectors per step: one branch per 2W candidate positions in the common no-hit case.
    for (; i <= to && to - i >= 2 * W - 1; i += 2 * W) {
        const C* a = t + i;
        const C* b = t + i + m - 1;
        uint64_t mask = L::Mask(_mm_and_si128(lf.Match(a), ll.Match(b))) |
                        uint64_t{L::Mask(_mm_and_si128(lf.Match(a + W), ll.Match(b + W)))} << W;
        while (mask) {
            size_t k = static_cast<size_t>(__builtin_ctzll(mask));
            if (full(i + k)) return i + k;
            mask &= mask - 1;
        }
    }
    for (; i <= to && to - i >= W - 1; i += W) {
        unsigned mask = L::Mask(_mm_and_si128(lf.Match(t + i), ll.Match(t + i + m - 1)));
        while (mask) {
            size_t k = static_cast<size_t>(__builtin_ctz(mask));
            if (full(i + k)) return i + k;
            mask &= mask - 1;
        }
    }
    for (; i <= to; ++i) {
        bool f = false, l = false;
        for (int k = 0; k < first.count; ++k)
            f |= t[i] == first.v[k];
        for (int k = 0; k < last.count; ++k)
            l |= t[i + m - 1] == last.v[k];
        if (f && l && full(i)) return i;
    }
    return npos;
}
#endif

// Plain scan: every start position, folded comparison of the whole window.
template <class C, class Folder, class PatternKey>
size_t ScalarFind(const C* t, size_t from, size_t to, size_t m, const Folder& fold, PatternKey pk) {
    const auto first = pk(0);
    for (size_t i = from; i <= to; ++i) {
        if (fold(t[i]) != first) continue;
        size_t j = 1;
        while (j < m && fold(t[i + j]) == pk(j))
            ++j;
        if (j == m) return i;
    }
    return npos;
}

template <class C> using FolderOf = typename CharTraits<C>::Folder;

FoldClass<char> ClassOf(const ByteFolder& fold, int folded) {
    return ByteClassOf(fold, folded);
}
FoldClass<wchar_t> ClassOf(const WideFolder&, int32_t folded) {
    return WideClassOf(folded);
}

} // namespace

template <class C> Searcher<C>::Searcher(const C* p, size_t m) : m_pattern(p), m_len(m) {
    if constexpr (sizeof(C) == 4) {
        // Folding a wide unit is three dependent table reads: fold the pattern once.
        int32_t* d = m <= kInline ? m_inline : (m_heap = std::make_unique<int32_t[]>(m)).get();
        const WideFolder fold;
        for (size_t j = 0; j < m; ++j)
            d[j] = fold(p[j]);
        m_folded = d;
    }
}

template <class C> Searcher<C>::~Searcher() = default;

template <class C> size_t Searcher<C>::Find(const C* t, size_t n, size_t start) const {
    if (start >= n) return npos;
    const size_t m = m_len;
    if (m == 0) return start;
    if (n - start < m) return npos;
    const FolderOf<C> fold;
    // 8-bit: folding a byte is one table read, so the pattern folds on the fly.
    const C* const p = m_pattern;
    const int32_t* const folded = m_folded;
    auto pk = [&](size_t j) {
        if constexpr (sizeof(C) == 1)
            return fold(p[j]);
        else
            return folded[j];
    };
    const size_t to = n - m;
    if constexpr (sizeof(C) == 1) {
        if (to - start >= kScalarWindow) {
            if (!m_bytes) {
                auto b = std::make_unique<detail::ByteFold>();
                b->table = bytesearch::MakeTolowerTable();
                b->folded = std::make_unique<unsigned char[]>(m);
                for (size_t j = 0; j < m; ++j)
                    b->folded[j] = b->table.map[static_cast<unsigned char>(p[j])];
                b->plan = bytesearch::PlanNeedle(b->folded.get(), m);
                m_bytes = std::move(b);
            }
            const uint64_t r = bytesearch::FindBytesFolded(t + start, n - start, m_bytes->folded.get(), m,
                                                           m_bytes->table, m_bytes->plan);
            return r == npos ? npos : start + r;
        }
    }
#if defined(__SSE2__)
    if (sizeof(C) == 4 && to - start >= kScalarWindow) {
        if (m_classes == kUnknown) {
            m_first = ClassOf(fold, pk(0));
            m_last = m == 1 ? m_first : ClassOf(fold, pk(m - 1));
            m_classes = m_first.Usable() && m_last.Usable() ? kUsable : kUnusable;
        }
        if (m_classes == kUsable) {
            // Candidate checks are paid for by the text they pass; past that budget the rest of
            // the text goes to Two-Way.
            uint64_t work = 0;
            size_t bail = npos;
            const size_t r = ScanPairs(t, start, to, m, m_first, m_last, [&](size_t i) {
                for (size_t j = 1; j + 1 < m; ++j) {
                    if (fold(t[i + j]) == pk(j)) continue;
                    work += j;
                    if (work > 2 * (i - start) + 4 * m + 1024) {
                        bail = i;
                        return true;
                    }
                    return false;
                }
                return true;
            });
            if (bail == npos || r != bail) return r;
            const int64_t w = Zorv::detail::twoway::TwoWay(
                pk, static_cast<int64_t>(m), [&](int64_t i) { return fold(t[bail + size_t(i)]); },
                static_cast<int64_t>(n - bail));
            return w < 0 ? npos : bail + static_cast<size_t>(w);
        }
    }
#endif
    return ScalarFind(t, start, to, m, fold, pk);
}

template <class C> int Compare(const C* a, size_t na, const C* b, size_t nb) noexcept {
    if (a != b) {
        const FolderOf<C> fold;
        const size_t k = na < nb ? na : nb;
        for (size_t i = 0; i < k; ++i) {
            auto x = FolderOf<C>::Key(fold(a[i]));
            auto y = FolderOf<C>::Key(fold(b[i]));
            if (x != y) return x < y ? -1 : 1;
        }
    }
    return na == nb ? 0 : (na < nb ? -1 : 1);
}

template <class C> size_t Find(const C* t, size_t n, const C* p, size_t m, size_t start) {
    if (start >= n) return npos;
    return Searcher<C>(p, m).Find(t, n, start);
}

template <class C> size_t RFind(const C* t, size_t n, const C* p, size_t m, size_t last) noexcept {
    if (n == 0) return npos;
    const size_t q0 = last < n - 1 ? last : n - 1; // index of the candidate's last element
    if (m == 0) return q0;
    if (q0 + 1 < m) return npos;
    const FolderOf<C> fold;
    for (size_t q = q0;; --q) {
        const C* s = t + q + 1 - m; // candidate start
        size_t j = m;
        while (j > 0 && fold(s[j - 1]) == fold(p[j - 1]))
            --j;
        if (j == 0) return q + 1 - m;
        if (q + 1 == m) return npos;
    }
}

template <class C> size_t FindChar(const C* t, size_t n, int ch, size_t start) {
    const C c = static_cast<C>(ch);
    return Searcher<C>(&c, 1).Find(t, n, start);
}

template <class C> size_t RFindChar(const C* t, size_t n, int ch, size_t last) noexcept {
    if (n == 0) return npos;
    const FolderOf<C> fold;
    const auto f = fold(static_cast<C>(ch));
    for (size_t i = (last < n - 1 ? last : n - 1) + 1; i-- > 0;)
        if (fold(t[i]) == f) return i;
    return npos;
}

template <> size_t FindFirstOf<char>(const char* t, size_t n, const char* set, size_t ns, size_t start) {
    if (start >= n || ns == 0) return npos;
    // Membership by the low byte of the folded value, as a byte search in a folded copy of the set.
    const ByteFolder fold;
    bool folded[256] = {};
    for (size_t k = 0; k < ns; ++k)
        folded[static_cast<unsigned char>(fold(set[k]))] = true;
    bool member[256];
    for (int b = 0; b < 256; ++b)
        member[b] = folded[static_cast<unsigned char>(fold(static_cast<char>(b)))];
    for (size_t i = start; i < n; ++i)
        if (member[static_cast<unsigned char>(t[i])]) return i;
    return npos;
}

template <>
size_t FindFirstOf<wchar_t>(const wchar_t* t, size_t n, const wchar_t* set, size_t ns, size_t start) {
    if (start >= n || ns == 0) return npos;
    const WideFolder fold;
    std::vector<wchar_t> folded(set, set + ns);
    for (wchar_t& c : folded)
        c = static_cast<wchar_t>(fold(c));
    for (size_t i = start; i < n; ++i)
        if (std::wmemchr(folded.data(), static_cast<wchar_t>(fold(t[i])), ns)) return i;
    return npos;
}

size_t FindLastNotOf(const wchar_t* t, size_t n, const wchar_t* set, size_t ns, size_t last) {
    if (n == 0) return npos;
    const WideFolder fold;
    std::vector<wchar_t> folded(set, set + ns);
    for (wchar_t& c : folded)
        c = static_cast<wchar_t>(fold(c));
    for (size_t i = (last < n - 1 ? last : n - 1) + 1; i-- > 0;) {
        const wchar_t c = static_cast<wchar_t>(fold(t[i]));
        if (ns == 0 || !std::wmemchr(folded.data(), c, ns)) return i;
    }
    return npos;
}

template class Searcher<char>;
template class Searcher<wchar_t>;
template int Compare<char>(const char*, size_t, const char*, size_t) noexcept;
template int Compare<wchar_t>(const wchar_t*, size_t, const wchar_t*, size_t) noexcept;
template size_t Find<char>(const char*, size_t, const char*, size_t, size_t);
template size_t Find<wchar_t>(const wchar_t*, size_t, const wchar_t*, size_t, size_t);
template size_t RFind<char>(const char*, size_t, const char*, size_t, size_t) noexcept;
template size_t RFind<wchar_t>(const wchar_t*, size_t, const wchar_t*, size_t, size_t) noexcept;
template size_t FindChar<char>(const char*, size_t, int, size_t);
template size_t FindChar<wchar_t>(const wchar_t*, size_t, int, size_t);
template size_t RFindChar<char>(const char*, size_t, int, size_t) noexcept;
template size_t RFindChar<wchar_t>(const wchar_t*, size_t, int, size_t) noexcept;

} // namespace Zorv::nocase
