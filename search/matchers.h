// The search kinds of vn, one matcher each, over 8-bit (char) or wide (wchar_t) text: plain,
// without regard to case, regular expression and line range. The searcher asks a matcher for the
// next match at or after an offset and knows nothing else about it, so a kind is added or changed
// here without touching the others.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "text_lines.h"

namespace vn {

template <class Ch> class IMatcher {
public:
    virtual ~IMatcher() = default;
    // The first match at or after `from` (< len) in text[0, len): sets its offset and length.
    // False when there is none.
    virtual bool Next(const Ch* text, uint64_t len, uint64_t from, const LineTerm<Ch>& term, uint64_t& offset,
                      uint64_t& length) = 0;
    // True when an input yields at most one match (the line range).
    virtual bool SingleMatch() const { return false; }
    // The longest match this matcher can find (a text searched in pieces keeps that much of each
    // piece's end for the next).
    virtual uint64_t Span() const { return 1; }
    // For the line range: its first and last line index (the last not below the first).
    virtual bool LineRange(uint64_t& first, uint64_t& last) const {
        (void)first;
        (void)last;
        return false;
    }
};

// Byte for byte (character for character in wide text).
template <class Ch> std::unique_ptr<IMatcher<Ch>> MakePlainMatcher(std::basic_string<Ch> pattern);

// Without regard to case: 8-bit text compares bytes after the C library's tolower, wide text
// characters after Unicode-aware lower-casing.
template <class Ch> std::unique_ptr<IMatcher<Ch>> MakeNoCaseMatcher(std::basic_string<Ch> pattern);

// The block from line index `first` to line index `last` (counted from 0; lines split at the
// current terminator). A `last` below `first` selects line `first` alone.
template <class Ch> std::unique_ptr<IMatcher<Ch>> MakeLineRangeMatcher(uint64_t first, uint64_t last);

// Regular expressions: `pattern` has its aliases expanded already.
struct RegexOptions {
    bool ignoreCase = false;
    bool newlineSensitive = false;
};
// Raises FatalError while this build has no regular-expression engine.
template <class Ch>
std::unique_ptr<IMatcher<Ch>> MakeRegexMatcher(std::basic_string<Ch> pattern, const RegexOptions& options);

// A condition that ends the run with "[FATAL ERROR] " + text and the return code -1.
struct FatalError {
    std::string text;
};

} // namespace vn
