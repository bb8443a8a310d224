// Wildcard matching with backtracking to the last many-wildcard only: no recursion, no memory,
// at most (text length x pattern length) steps.
#include "string/wildcard.h"

#include "string/chartraits.h"

namespace Zorv::wildcard {

namespace {

// Length up to the first NUL within [from, n), or n.
template <class C> size_t EndAtNul(const C* s, size_t from, size_t n) {
    for (size_t i = from; i < n; ++i)
        if (s[i] == C()) return i;
    return n;
}

} // namespace

template <class C>
bool Match(const C* t, size_t n, size_t offset, const C* p, size_t pn, const Options& opt,
           uint64_t* runStart) {
    if (offset >= n) return false; // an empty text never matches, not even a lone many-wildcard
    const size_t te = EndAtNul(t, offset, n);
    const size_t pe = EndAtNul(p, 0, pn);
    const typename CharTraits<C>::Folder fold;
    auto same = [&](C a, C b) { return opt.ignoreCase ? fold(a) == fold(b) : a == b; };
    // Pattern elements compare with the wildcard and escape values exactly, as units.
    auto is = [](C c, int32_t v) {
        if constexpr (sizeof(C) == 1)
            return c == static_cast<C>(v);
        else
            return static_cast<int32_t>(c) == v;
    };

    size_t ti = offset, pi = 0;
    size_t backP = 0, backT = 0;
    bool haveBack = false;
    bool runOpen = false;
    size_t run = 0;
    for (;;) {
        const bool patEnd = pi >= pe;
        const C c = patEnd ? C() : p[pi];
        if (!patEnd && is(c, opt.many)) {
            ++pi;
            backP = pi;
            backT = ti;
            haveBack = true;
            if (!runOpen) {
                runOpen = true;
                run = ti;
            }
            continue;
        }
        if (ti >= te) {
            if (!patEnd) return false;
            if (runStart) *runStart = runOpen ? run : te - 1;
            return true;
        }
        bool ok = false;
        if (!patEnd) {
            if (opt.useEscape && is(c, opt.escape)) {
                if (pi + 1 < pe && same(p[pi + 1], t[ti])) {
                    pi += 2;
                    ++ti;
                    runOpen = false;
                    continue;
                }
            } else if (is(c, opt.one)) {
                if (!runOpen) {
                    runOpen = true;
                    run = ti;
                }
                ok = true;
            } else if (same(c, t[ti])) {
                runOpen = false;
                ok = true;
            }
        }
        if (ok) {
            ++pi;
            ++ti;
            continue;
        }
        if (!haveBack) return false;
        // The last many-wildcard absorbs one more text element.
        ti = ++backT;
        pi = backP;
    }
}

template bool Match<char>(const char*, size_t, size_t, const char*, size_t, const Options&, uint64_t*);
template bool Match<wchar_t>(const wchar_t*, size_t, size_t, const wchar_t*, size_t, const Options&,
                             uint64_t*);

} // namespace Zorv::wildcard
