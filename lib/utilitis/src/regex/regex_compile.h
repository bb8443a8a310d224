// Compiling a pattern for the front end: how the caller's flags and the pattern's own director and
// option letters become the engine's compile flags, the compile into a shared handle, and the
// per-thread cache of the most recent compile of each width that the searches given a pattern text
// (stringEx::RegexFind and its family) use.
#pragma once

#include <concepts>
#include <cstdint>

#include "regex/are.h"
#include "regex/regex_handle.h"
#include "string/escape.h"
#include "string/stringEx.h"

namespace Zorv {

// The string classes the front end serves.
template <class S>
concept RegexString = std::same_as<S, stringEx> || std::same_as<S, wstringEx>;

// stringEx::RegexCompile (wstringEx::RegexCompile) that also gives the engine's result number:
// ARE_OK with a handle, else the null handle (an empty pattern: ARE_ERR_INVALID_ARGUMENT).
template <RegexString S>
RegexHandle RegexCompileChecked(const S& pattern, bool ignoreCase, bool newline, bool extended, bool convert,
                                int& result);

namespace detail::regex {

// The texts of one width.
template <class S> struct FrontText;
template <> struct FrontText<stringEx> {
    using Ch = char;
    static const stringEx& Director() { return RegexDirectorPrefix; }
    static const EscapePair* Aliases() { return RegexAliasTable; }
    static const EscapePair* Escapes() { return EscapeAliasTable; }
    static stringEx OptionsOpen() { return stringEx::WrapLiteral("***:(?"); }
    static stringEx OptionsClose() { return stringEx::WrapLiteral(")"); }
};
template <> struct FrontText<wstringEx> {
    using Ch = wchar_t;
    static const wstringEx& Director() { return WRegexDirectorPrefix; }
    static const WEscapePair* Aliases() { return WRegexAliasTable; }
    static const WEscapePair* Escapes() { return WEscapeAliasTable; }
    static wstringEx OptionsOpen() { return wstringEx::WrapLiteral(L"***:(?"); }
    static wstringEx OptionsClose() { return wstringEx::WrapLiteral(L")"); }
};

// Whether a pattern is compiled newline-sensitive: its "***:(?...)" option letters decide when they
// hold n, m or w (on) or else p or s (off); any other director turns it off; otherwise the caller's
// flag holds.
template <class S> bool RegexNewlineMode(const S& pattern, bool newline) {
    using Text = FrontText<S>;
    if (pattern.StartsWith(Text::OptionsOpen())) {
        const S letters = pattern.GetBetween(Text::OptionsOpen(), Text::OptionsClose(), 0);
        auto has = [&](char c) { return letters.FindChar(static_cast<typename Text::Ch>(c), 0) != npos; };
        if (has('n') || has('m') || has('w')) return true;
        if (has('p') || has('s')) return false;
        return newline;
    }
    if (pattern.StartsWith(Text::Director())) return false;
    return newline;
}

// The compile flags of a pattern and whether its aliases are converted; the pattern is the caller's,
// before conversion.
template <class S>
int32_t PatternFlags(const S& pattern, bool ignoreCase, bool newline, bool extended, bool& convert) {
    if (pattern.StartsWith(FrontText<S>::Director())) convert = false;
    int32_t flags = extended ? ARE_EXTENDED : ARE_BASIC;
    if (ignoreCase) flags |= ARE_IGNORE_CASE;
    if (RegexNewlineMode(pattern, newline)) flags |= ARE_NEWLINE_SENSITIVE;
    return flags;
}

// The calling thread's compile of a non-empty pattern with the flags and conversion that
// PatternFlags gave: the one held when the thread's last compile of this width was of the same
// pattern, flags and conversion, else a new one that replaces it. Null when the pattern does not
// compile. The compile stays the thread's until its next one of this width.
template <RegexString S> const AreRegex* CachedRegex(const S& pattern, int32_t flags, bool convert);

// Releases the calling thread's held compile of this width, if any.
template <RegexString S> void ReleaseCachedRegex();

} // namespace detail::regex
} // namespace Zorv
