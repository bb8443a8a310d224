// The regular-expression front end, written once over the string class (stringEx or wstringEx):
// preparing a pattern (newline mode, alias conversion) and compiling it, the search loop of the n-th
// match with its line-start rule, the per-thread compiled-pattern cache, and replacement. The
// members of stringEx and wstringEx forward here.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "regex/are.h"
#include "regex/regex_handle.h"
#include "string/escape.h"
#include "string/split.h"
#include "string/stringEx.h"

namespace Zorv::detail::regex {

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

// Slots asked of the engine by a search that reports groups: the whole match and groups 1 to 9.
inline constexpr uint64_t kFrontSlots = 10;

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

// Alias conversion of a pattern (its own copy): the table's shortcuts become their bracket
// expressions, a doubled backslash stays doubled, any other escape is left for the engine.
template <class S> void ConvertAliases(S& pattern) {
    pattern.Unescape(static_cast<typename FrontText<S>::Ch>('\\'), FrontText<S>::Aliases(), false, true);
}

// Compiles into re; the engine's result number (re is released by the engine on failure).
template <class S> int CompileInto(AreRegex* re, S pattern, int32_t flags, bool convert) {
    if (convert) ConvertAliases(pattern);
    return AreCompile(re, pattern.CStr(), pattern.Length(), flags);
}

// The full compile of stringEx::RegexCompile; `result` receives the engine's number (the empty
// pattern gives ARE_ERR_INVALID_ARGUMENT).
template <class S>
RegexHandle CompileHandle(const S& pattern, bool ignoreCase, bool newline, bool extended, bool convert,
                          int& result);

// The exec flags of one search from window start w > 0 (w = 0 takes the caller's not-BOL): the
// character before w decides under the newline mode, else a later window never starts a line.
inline int32_t StepFlags(bool notBol, bool notEol, bool judged, bool modeOn, bool newlineBefore) {
    if (judged) notBol = modeOn ? !newlineBefore : true;
    return (notBol ? ARE_NOT_BOL : 0) | (notEol ? ARE_NOT_EOL : 0);
}

// The n-th successive match from start (each search beginning where the previous match ended, one
// character further after an empty one). On ARE_OK `out` holds the whole match and the groups the
// pattern has (at most 9), offsets relative to the whole text; otherwise it stays empty.
template <class Ch>
int SearchNth(const AreRegex* re, bool modeOn, const Ch* text, uint64_t length, std::vector<TextRange>& out,
              uint64_t nth, uint64_t start, bool notBol, bool notEol, bool context);

// The engine's result of one search of text[0, length) with the line-start rule applied: `before` is
// the character in front of the text, or -1 when the text starts the input (not-BOL off then).
template <class Ch>
int SearchFirst(const RegexHandle& handle, const Ch* text, uint64_t length, int64_t before, bool notEol,
                AreMatch& match);

// Template expansion: \0 to \9 insert the whole match and the groups, any other escaped character
// stands for itself, a final backslash disappears; inserted text is never scanned again.
template <class S> S ExpandTemplate(const S& text, const std::vector<TextRange>& groups, const S& tmpl);

} // namespace Zorv::detail::regex
