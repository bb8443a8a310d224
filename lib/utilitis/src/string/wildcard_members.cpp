// The WildcardMatch* members of stringEx and wstringEx over string/wildcard.h.
#include "string/stringEx.h"
#include "string/wildcard.h"

namespace Zorv {

namespace {

// Text and pattern go over with their lengths, so neither has to be terminated. An offset at or
// past the text's length gives false, and so does an empty text, even against a lone
// many-wildcard.
template <class D>
bool Run(const D& text, const D& pattern, uint64_t offset, wildcard::Options opt,
         uint64_t* position) noexcept {
    return wildcard::Match(text.CStr(), text.Length(), offset, pattern.CStr(), pattern.Length(), opt,
                           position);
}

// 8-bit wildcard characters are compared as chars; wide ones as whole units.
wildcard::Options Opt(int32_t one, int32_t many, int32_t escape, bool useEscape, bool ignoreCase) {
    // A char with its high bit set may arrive here as a negative number. Match casts it back to
    // char before comparing, so such wildcards still work.
    return wildcard::Options{one, many, escape, useEscape, ignoreCase};
}

} // namespace

bool stringEx::WildcardMatch(const stringEx& pattern, uint64_t offset, char one, char many,
                             bool ignoreCase) const noexcept {
    // The escape value 0 is a filler that Match ignores while useEscape is false.
    return Run(*this, pattern, offset, Opt(one, many, 0, false, ignoreCase), nullptr);
}
bool stringEx::WildcardMatchEsc(const stringEx& pattern, uint64_t offset, char one, char many, char escape,
                                bool ignoreCase) const noexcept {
    // An escape takes the next pattern element literally. One at the very end of the pattern
    // matches nothing.
    return Run(*this, pattern, offset, Opt(one, many, escape, true, ignoreCase), nullptr);
}
bool stringEx::WildcardMatchPos(const stringEx& pattern, uint64_t& position, uint64_t offset, char one,
                                char many, bool ignoreCase) const noexcept {
    // position is written only on success. Text "abc" with pattern "a*" and '*' as many gives 1,
    // where the run began; pattern "abc" has no run and gives 2, the last element.
    return Run(*this, pattern, offset, Opt(one, many, 0, false, ignoreCase), &position);
}
bool stringEx::WildcardMatchEscPos(const stringEx& pattern, uint64_t& position, uint64_t offset, char one,
                                   char many, char escape, bool ignoreCase) const noexcept {
    return Run(*this, pattern, offset, Opt(one, many, escape, true, ignoreCase), &position);
}

// The wide members take their wildcards as int and compare them as whole units, so they are not
// limited to the 8-bit range.
bool wstringEx::WildcardMatch(const wstringEx& pattern, uint64_t offset, int one, int many,
                              bool ignoreCase) const noexcept {
    return Run(*this, pattern, offset, Opt(one, many, 0, false, ignoreCase), nullptr);
}
bool wstringEx::WildcardMatchEsc(const wstringEx& pattern, uint64_t offset, int one, int many, int escape,
                                 bool ignoreCase) const noexcept {
    return Run(*this, pattern, offset, Opt(one, many, escape, true, ignoreCase), nullptr);
}
bool wstringEx::WildcardMatchPos(const wstringEx& pattern, uint64_t& position, uint64_t offset, int one,
                                 int many, bool ignoreCase) const noexcept {
    // As in the 8-bit member, a failed match leaves position as the caller set it.
    return Run(*this, pattern, offset, Opt(one, many, 0, false, ignoreCase), &position);
}
bool wstringEx::WildcardMatchEscPos(const wstringEx& pattern, uint64_t& position, uint64_t offset, int one,
                                    int many, int escape, bool ignoreCase) const noexcept {
    return Run(*this, pattern, offset, Opt(one, many, escape, true, ignoreCase), &position);
}

} // namespace Zorv
