// The replace family of stringEx, wstringEx and byteEx: every occurrence (or the first) of a text,
// each character of a set, or each maximal run of set characters replaced by a replacement, exactly
// or without regard to case, either in place or into a separate output. One matcher per kind of
// match serves both ways of replacing; stringEx::Widen lives here too.
#include <functional>
#include <optional>
#include <type_traits>
#include <vector>

#include "string/chartraits.h"
#include "string/nocase.h"
#include "string/output_alias.h"
#include "string/replace_impl.h"

namespace Zorv {
namespace {

using detail::string::Hit;
using detail::string::ReplaceLoop;
using detail::string::StableText;

template <class S> using Elem = typename S::value_type;

inline Hit HitAt(uint64_t pos, uint64_t len) {
    return pos == npos ? Hit{npos, 0} : Hit{pos, len};
}
inline uint64_t FromNoCase(size_t pos) {
    return pos == npos ? npos : static_cast<uint64_t>(pos);
}

// What one replacement replaces: an occurrence of a text, one character of a set, or a maximal run
// of characters of a set.
enum class What { Text, Chars, Spans };

struct NoSearcher {};

// The folded members of a set, kept only by the matchers of runs without regard to case.
template <class C, bool Keep> struct FoldedSetOf {
    using type = NoSearcher;
};
template <class C> struct FoldedSetOf<C, true> {
    using type = std::vector<decltype(typename CharTraits<C>::Folder()(C()))>;
};

// Finds the next match at or after `from` in a text; the pattern or set (p, n) must outlive it.
// Fold compares through the case folding of the element type (8-bit and wide text only).
template <class S, What W, bool Fold> class Matcher {
    using C = Elem<S>;

public:
    Matcher(const C* p, uint64_t n) : m_p(p), m_n(n) {
        if constexpr (W == What::Text && Fold) m_searcher.emplace(p, n);
        if constexpr (W == What::Spans && Fold) {
            const typename CharTraits<C>::Folder folder;
            m_folded.reserve(n);
            for (uint64_t k = 0; k < n; ++k)
                m_folded.push_back(folder(p[k]));
        }
    }

    Hit operator()(const S& text, uint64_t from) const {
        if constexpr (W == What::Text) {
            if constexpr (Fold)
                return HitAt(FromNoCase(m_searcher->Find(text.CStr(), text.Length(), from)), m_n);
            else
                return HitAt(text.Find(m_p, from, m_n), m_n);
        } else {
            const uint64_t first = FirstMember(text, from);
            if constexpr (W == What::Chars) {
                return HitAt(first, 1);
            } else {
                if (first == npos) return Hit{npos, 0};
                const C* d = text.CStr();
                uint64_t end = first + 1;
                while (end < text.Length() && InSet(d[end]))
                    ++end;
                return Hit{first, end - first};
            }
        }
    }

private:
    uint64_t FirstMember(const S& text, uint64_t from) const {
        if constexpr (Fold)
            return FromNoCase(nocase::FindFirstOf(text.CStr(), text.Length(), m_p, m_n, from));
        else
            return text.FindFirstOf(m_p, from, m_n);
    }
    bool InSet(C c) const {
        if constexpr (Fold) {
            const auto f = typename CharTraits<C>::Folder()(c);
            for (const auto& m : m_folded)
                if (m == f) return true;
            return false;
        } else {
            return detail::elem<C>::find(m_p, c, m_n) != nullptr;
        }
    }

    using FoldedSet = typename FoldedSetOf<C, W == What::Spans && Fold>::type;
    using Searcher =
        std::conditional_t<W == What::Text && Fold, std::optional<nocase::Searcher<C>>, NoSearcher>;

    const C* m_p;
    uint64_t m_n;
    Searcher m_searcher;
    FoldedSet m_folded;
};

// In place from `start`; the pattern and the replacement may view s.
template <What W, bool Fold, class S>
int32 InPlace(S& s, const S& pattern, const S& repl, uint64_t start, bool all) {
    if (start >= s.Length() || pattern.Length() == 0) return 0;
    const StableText<Elem<S>> t(pattern, s);
    const StableText<Elem<S>> r(repl, s);
    const Matcher<S, W, Fold> match(t.data(), t.size());
    return ReplaceLoop(s, start, all, r, std::cref(match));
}

// Room an output is given up front: the source length plus about one replacement in 70 elements
// of its growth, but never more than twice the source plus the replacement (a long replacement in
// a long text would otherwise ask for terabytes). Growth beyond follows the growth rule.
inline uint64_t OutputRoom(What w, uint64_t len, uint64_t p, uint64_t r) {
    double grown = static_cast<double>(len);
    if (w == What::Text && r > p)
        grown += static_cast<double>(r) / static_cast<double>(p) * static_cast<double>(len) / 70.0;
    else if (w != What::Text && r > 1)
        grown += static_cast<double>(len) * static_cast<double>(r) / 70.0;
    const double cap = 2.0 * static_cast<double>(len) + static_cast<double>(r);
    return static_cast<uint64_t>(grown < cap ? grown : cap);
}

// The source with every match from `offset` on replaced, written into out; the source stays as
// it is. out may be the source, share its block or be viewed by any argument: the result is that
// of a separate output. Nothing to scan (offset at or past the end, empty pattern or set, empty
// source) leaves out empty.
template <What W, bool Fold, class S>
int64_t IntoOutput(const S& src, S& out, const S& pattern, const S& repl, uint64_t offset) {
    const bool aliased = ReadsBlockOf(src, out) || ReadsBlockOf(pattern, out) || ReadsBlockOf(repl, out);
    uint64_t count = 0;
    FillOutput(out, aliased, [&](S& o) {
        const uint64_t len = src.Length();
        if (offset >= len || pattern.Length() == 0) return;
        o.ReserveLength(OutputRoom(W, len, pattern.Length(), repl.Length()));
        const Matcher<S, W, Fold> match(pattern.CStr(), pattern.Length());
        const auto* d = src.CStr();
        uint64_t copied = 0;
        uint64_t start = offset;
        while (start < len) {
            const Hit hit = match(src, start);
            if (hit.pos == npos) break;
            o.Append(d + copied, hit.pos - copied);
            o.Append(repl);
            ++count;
            copied = start = hit.pos + hit.len;
        }
        o.Append(d + copied, len - copied);
    });
    return count > INT32_MAX ? INT32_MAX : static_cast<int64_t>(count);
}

} // namespace

// ---- stringEx ----
int32 stringEx::Replace(const stringEx& target, const stringEx& replacement, uint64_t start, bool all) {
    return InPlace<What::Text, false>(*this, target, replacement, start, all);
}
int32 stringEx::ReplaceNoCase(const stringEx& target, const stringEx& replacement, uint64_t start, bool all) {
    return InPlace<What::Text, true>(*this, target, replacement, start, all);
}
int32 stringEx::ReplaceChars(const stringEx& set, const stringEx& replacement, uint64_t start, bool all) {
    return InPlace<What::Chars, false>(*this, set, replacement, start, all);
}
int32 stringEx::ReplaceCharsNoCase(const stringEx& set, const stringEx& replacement, uint64_t start,
                                   bool all) {
    return InPlace<What::Chars, true>(*this, set, replacement, start, all);
}
int32 stringEx::ReplaceSpans(const stringEx& set, const stringEx& replacement, uint64_t start, bool all) {
    return InPlace<What::Spans, false>(*this, set, replacement, start, all);
}
int32 stringEx::ReplaceSpansNoCase(const stringEx& set, const stringEx& replacement, uint64_t start,
                                   bool all) {
    return InPlace<What::Spans, true>(*this, set, replacement, start, all);
}
int64_t stringEx::ReplaceTo(stringEx& out, const stringEx& target, const stringEx& replacement,
                            uint64_t start) const {
    return IntoOutput<What::Text, false>(*this, out, target, replacement, start);
}
int64_t stringEx::ReplaceNoCaseTo(stringEx& out, const stringEx& target, const stringEx& replacement,
                                  uint64_t start) const {
    return IntoOutput<What::Text, true>(*this, out, target, replacement, start);
}
int64_t stringEx::ReplaceCharsTo(stringEx& out, const stringEx& set, const stringEx& replacement,
                                 uint64_t start) const {
    return IntoOutput<What::Chars, false>(*this, out, set, replacement, start);
}
int64_t stringEx::ReplaceCharsNoCaseTo(stringEx& out, const stringEx& set, const stringEx& replacement,
                                       uint64_t start) const {
    return IntoOutput<What::Chars, true>(*this, out, set, replacement, start);
}
int64_t stringEx::ReplaceSpansTo(stringEx& out, const stringEx& set, const stringEx& replacement,
                                 uint64_t start) const {
    return IntoOutput<What::Spans, false>(*this, out, set, replacement, start);
}
int64_t stringEx::ReplaceSpansNoCaseTo(stringEx& out, const stringEx& set, const stringEx& replacement,
                                       uint64_t start) const {
    return IntoOutput<What::Spans, true>(*this, out, set, replacement, start);
}

// One unit per byte, zero-extended: bytes 0x80-0xFF become U+0080-U+00FF (Latin-1), never the
// negative units a sign extension would give.
wstringEx stringEx::Widen() const {
    const uint64_t n = Length();
    if (n == 0) return EmptyWString;
    wstringEx w;
    w.SetLength(n);
    wchar_t* d = w.ElementAt(0);
    const char* s = CStr();
    for (uint64_t i = 0; i < n; ++i)
        d[i] = static_cast<wchar_t>(static_cast<unsigned char>(s[i]));
    return w;
}

// ---- wstringEx ----
int32 wstringEx::Replace(const wstringEx& target, const wstringEx& replacement, uint64_t start, bool all) {
    return InPlace<What::Text, false>(*this, target, replacement, start, all);
}
int32 wstringEx::ReplaceNoCase(const wstringEx& target, const wstringEx& replacement, uint64_t start,
                               bool all) {
    return InPlace<What::Text, true>(*this, target, replacement, start, all);
}
int32 wstringEx::ReplaceChars(const wstringEx& set, const wstringEx& replacement, uint64_t start, bool all) {
    return InPlace<What::Chars, false>(*this, set, replacement, start, all);
}
int32 wstringEx::ReplaceCharsNoCase(const wstringEx& set, const wstringEx& replacement, uint64_t start,
                                    bool all) {
    return InPlace<What::Chars, true>(*this, set, replacement, start, all);
}
int32 wstringEx::ReplaceSpans(const wstringEx& set, const wstringEx& replacement, uint64_t start, bool all) {
    return InPlace<What::Spans, false>(*this, set, replacement, start, all);
}
int32 wstringEx::ReplaceSpansNoCase(const wstringEx& set, const wstringEx& replacement, uint64_t start,
                                    bool all) {
    return InPlace<What::Spans, true>(*this, set, replacement, start, all);
}
int64_t wstringEx::ReplaceTo(wstringEx& out, const wstringEx& target, const wstringEx& replacement,
                             uint64_t start) const {
    return IntoOutput<What::Text, false>(*this, out, target, replacement, start);
}
int64_t wstringEx::ReplaceNoCaseTo(wstringEx& out, const wstringEx& target, const wstringEx& replacement,
                                   uint64_t start) const {
    return IntoOutput<What::Text, true>(*this, out, target, replacement, start);
}
int64_t wstringEx::ReplaceCharsTo(wstringEx& out, const wstringEx& set, const wstringEx& replacement,
                                  uint64_t start) const {
    return IntoOutput<What::Chars, false>(*this, out, set, replacement, start);
}
int64_t wstringEx::ReplaceCharsNoCaseTo(wstringEx& out, const wstringEx& set, const wstringEx& replacement,
                                        uint64_t start) const {
    return IntoOutput<What::Chars, true>(*this, out, set, replacement, start);
}
int64_t wstringEx::ReplaceSpansTo(wstringEx& out, const wstringEx& set, const wstringEx& replacement,
                                  uint64_t start) const {
    return IntoOutput<What::Spans, false>(*this, out, set, replacement, start);
}
int64_t wstringEx::ReplaceSpansNoCaseTo(wstringEx& out, const wstringEx& set, const wstringEx& replacement,
                                        uint64_t start) const {
    return IntoOutput<What::Spans, true>(*this, out, set, replacement, start);
}

// ---- byteEx ----
int64_t byteEx::Replace(const byteEx& pattern, const byteEx& replacement, uint64_t start, bool all) {
    return InPlace<What::Text, false>(*this, pattern, replacement, start, all);
}
int64_t byteEx::Replace(const byteEx& pattern, const byteEx& replacement, bool all) {
    return InPlace<What::Text, false>(*this, pattern, replacement, 0, all);
}
int64_t byteEx::ReplaceChars(const byteEx& set, const byteEx& replacement, uint64_t start, bool all) {
    return InPlace<What::Chars, false>(*this, set, replacement, start, all);
}
int64_t byteEx::ReplaceChars(const byteEx& set, const byteEx& replacement, bool all) {
    return InPlace<What::Chars, false>(*this, set, replacement, 0, all);
}
int64_t byteEx::ReplaceTo(byteEx& out, const byteEx& pattern, const byteEx& replacement) const {
    return IntoOutput<What::Text, false>(*this, out, pattern, replacement, 0);
}
int64_t byteEx::ReplaceCharsTo(byteEx& out, const byteEx& set, const byteEx& replacement) const {
    return IntoOutput<What::Chars, false>(*this, out, set, replacement, 0);
}

} // namespace Zorv
