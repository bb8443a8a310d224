// Splits and part counts. The exact search takes memchr/wmemchr to the separator's first element
// and confirms with a block comparison, so splitting a file into lines is one linear pass; the
// case-insensitive one is string/nocase.h's prepared search.
#include "string/split.h"

#include <cstring>
#include <cwchar>

#include "string/chartraits.h"
#include "string/nocase.h"

namespace Zorv::split {

namespace {

// Exact search for a non-empty separator: the first start >= from whose occurrence ends within t.
// The separator's first element is located with memchr/wmemchr and the rest confirmed with a block
// comparison; short separators such as line ends cost one library call per occurrence.
template <class C> class ExactFinder {
public:
    ExactFinder(const C* s, size_t m) : m_sep(s), m_len(m) {}
    size_t Find(const C* t, size_t n, size_t from) const {
        if (from >= n || n - from < m_len) return npos;
        const size_t last = n - m_len; // greatest start whose occurrence still fits
        size_t i = from;
        while (i <= last) {
            const C* hit = CharTraits<C>::Find(t + i, m_sep[0], last - i + 1);
            if (!hit) return npos;
            i = static_cast<size_t>(hit - t);
            if (CharTraits<C>::Equal(hit + 1, m_sep + 1, m_len - 1)) return i;
            ++i;
        }
        return npos;
    }

private:
    const C* m_sep;
    size_t m_len;
};

// Calls visit(offset, length) for each part; returns the number of parts.
template <class C, class Finder, class Visit>
uint64_t Walk(const Finder& finder, const C* t, size_t n, size_t m, Visit visit) {
    uint64_t parts = 0;
    size_t start = 0;
    for (;;) {
        const size_t p = finder.Find(t, n, start);
        if (p == npos) {
            visit(start, n - start);
            return parts + 1;
        }
        visit(start, p - start);
        ++parts;
        start = p + m;
        if (start >= n) {
            visit(n, 0);
            return parts + 1;
        }
    }
}

template <class C, class Visit>
uint64_t Dispatch(const C* t, size_t n, const C* sep, size_t m, Match how, Visit visit) {
    if (m == 0) {
        // No separator to look for: the whole text is the one part.
        visit(0, n);
        return 1;
    }
    if (how == Match::kNoCase) return Walk<C>(nocase::Searcher<C>(sep, m), t, n, m, visit);
    return Walk<C>(ExactFinder<C>(sep, m), t, n, m, visit);
}

} // namespace

template <class C>
bool Ranges(const C* t, size_t n, const C* sep, size_t m, Match how, std::vector<TextRange>& out) {
    out.clear();
    Dispatch(t, n, sep, m, how, [&](size_t off, size_t len) { out.push_back(TextRange{off, len}); });
    return out.size() > 1;
}

template <class C> uint64_t Count(const C* t, size_t n, const C* sep, size_t m, Match how) {
    return Dispatch(t, n, sep, m, how, [](size_t, size_t) {});
}

template bool Ranges<char>(const char*, size_t, const char*, size_t, Match, std::vector<TextRange>&);
template bool Ranges<wchar_t>(const wchar_t*, size_t, const wchar_t*, size_t, Match, std::vector<TextRange>&);
template uint64_t Count<char>(const char*, size_t, const char*, size_t, Match);
template uint64_t Count<wchar_t>(const wchar_t*, size_t, const wchar_t*, size_t, Match);

} // namespace Zorv::split
