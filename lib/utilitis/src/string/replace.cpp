// The in-place replace family of stringEx and wstringEx (exact text, text without regard to case,
// single characters of a set, runs of characters of a set) and the byte widening stringEx::Widen. Each
// operation is one template over the string class.
#include <vector>

#include "string/chartraits.h"
#include "string/nocase.h"
#include "string/replace_impl.h"

namespace Zorv {
namespace {

using ReplaceImpl::Hit;
using ReplaceImpl::ReplaceLoop;
using ReplaceImpl::StableText;

template <class S>
using Elem = std::remove_cv_t<std::remove_pointer_t<decltype(std::declval<const S&>().CStr())>>;

inline Hit HitAt(uint64_t pos, uint64_t len) {
    return pos == npos ? Hit{npos, 0} : Hit{pos, len};
}
inline uint64_t FromNoCase(size_t pos) {
    return pos == nocase::kNoPos ? npos : static_cast<uint64_t>(pos);
}

template <class S> int32 ReplaceExact(S& s, const S& target, const S& repl, uint64_t start, bool all) {
    using C = Elem<S>;
    if (start >= s.Length() || target.Length() == 0) return 0;
    const StableText<C> t(target, s);
    const StableText<C> r(repl, s);
    return ReplaceLoop(s, start, all, r, [&](const S& text, uint64_t from) {
        return HitAt(text.Find(t.data(), from, t.size()), t.size());
    });
}

template <class S> int32 ReplaceFolded(S& s, const S& target, const S& repl, uint64_t start, bool all) {
    using C = Elem<S>;
    if (start >= s.Length() || target.Length() == 0) return 0;
    const StableText<C> t(target, s);
    const StableText<C> r(repl, s);
    const nocase::Searcher<C> searcher(t.data(), t.size());
    return ReplaceLoop(s, start, all, r, [&](const S& text, uint64_t from) {
        return HitAt(FromNoCase(searcher.Find(text.CStr(), text.Length(), from)), t.size());
    });
}

// First member of the set at or after `from`, exactly or without regard to case.
template <class S, class C>
uint64_t FindMember(const S& text, const StableText<C>& set, uint64_t from, bool fold) {
    if (fold)
        return FromNoCase(nocase::FindFirstOf(text.CStr(), text.Length(), set.data(), set.size(), from));
    return text.FindFirstOf(set.data(), from, set.size());
}

// Single characters of the set, each replaced on its own.
template <class S>
int32 ReplaceMembers(S& s, const S& set, const S& repl, uint64_t start, bool all, bool fold) {
    using C = Elem<S>;
    if (start >= s.Length() || set.Length() == 0) return 0;
    const StableText<C> x(set, s);
    const StableText<C> r(repl, s);
    return ReplaceLoop(s, start, all, r, [&](const S& text, uint64_t from) {
        return HitAt(FindMember(text, x, from, fold), 1);
    });
}

// Maximal runs of characters of the set, each run replaced as a whole. The case-insensitive form
// compares every folded character of the run with the folded set.
template <class S> int32 ReplaceRuns(S& s, const S& set, const S& repl, uint64_t start, bool all, bool fold) {
    using C = Elem<S>;
    using Traits = CharTraits<C>;
    if (start >= s.Length() || set.Length() == 0) return 0;
    const StableText<C> x(set, s);
    const StableText<C> r(repl, s);
    const typename Traits::Folder folder;
    std::vector<decltype(folder(C()))> folded;
    if (fold) {
        folded.reserve(x.size());
        for (uint64_t k = 0; k < x.size(); ++k)
            folded.push_back(folder(x.data()[k]));
    }
    auto inSet = [&](C c) {
        if (!fold) return Traits::Find(x.data(), c, x.size()) != nullptr;
        const auto f = folder(c);
        for (const auto& m : folded)
            if (m == f) return true;
        return false;
    };
    return ReplaceLoop(s, start, all, r, [&](const S& text, uint64_t from) {
        const uint64_t first = FindMember(text, x, from, fold);
        if (first == npos) return Hit{npos, 0};
        const C* d = text.CStr();
        uint64_t end = first + 1;
        while (end < text.Length() && inSet(d[end]))
            ++end;
        return Hit{first, end - first};
    });
}

} // namespace

// ---- stringEx ----
int32 stringEx::Replace(const stringEx& target, const stringEx& replacement, uint64_t start, bool all) {
    return ReplaceExact(*this, target, replacement, start, all);
}
int32 stringEx::ReplaceNoCase(const stringEx& target, const stringEx& replacement, uint64_t start, bool all) {
    return ReplaceFolded(*this, target, replacement, start, all);
}
int32 stringEx::ReplaceCharsNoCase(const stringEx& set, const stringEx& replacement, uint64_t start,
                                   bool all) {
    return ReplaceMembers(*this, set, replacement, start, all, true);
}
int32 stringEx::ReplaceSpans(const stringEx& set, const stringEx& replacement, uint64_t start, bool all) {
    return ReplaceRuns(*this, set, replacement, start, all, false);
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
    return ReplaceExact(*this, target, replacement, start, all);
}
int32 wstringEx::ReplaceNoCase(const wstringEx& target, const wstringEx& replacement, uint64_t start,
                               bool all) {
    return ReplaceFolded(*this, target, replacement, start, all);
}
int32 wstringEx::ReplaceChars(const wstringEx& set, const wstringEx& replacement, uint64_t start, bool all) {
    return ReplaceMembers(*this, set, replacement, start, all, false);
}
int32 wstringEx::ReplaceCharsNoCase(const wstringEx& set, const wstringEx& replacement, uint64_t start,
                                    bool all) {
    return ReplaceMembers(*this, set, replacement, start, all, true);
}
int32 wstringEx::ReplaceSpansNoCase(const wstringEx& set, const wstringEx& replacement, uint64_t start,
                                    bool all) {
    return ReplaceRuns(*this, set, replacement, start, all, true);
}
} // namespace Zorv
