// The regular-expression members of the string classes, written once over the class: the members
// of stringEx and wstringEx (regex/regex_members.cpp) are one-line calls of these.
#pragma once

#include <utility>
#include <vector>

#include "regex/regex_compile.h"
#include "regex/regex_search.h"

namespace Zorv::detail::regex {

// Searches and replaces in a string class S, either by pattern text, which Find compiles through
// the thread's cache, or by a handle compiled beforehand. Find and Exec fill a vector of ranges,
// and the single replacements pass those ranges on to Replace, which rewrites the text. Replacing
// every match goes through ReplaceEvery instead and needs a handle. The struct holds no state of
// its own, and a search that fails gives the same false as one that finds nothing.
template <RegexString S> struct Members {
    static RegexHandle Compile(const S& pattern, bool ignoreCase, bool newline, bool extended, bool convert) {
        int result = 0;
        // The code written to result is dropped here, so the caller has only the handle to go by.
        return RegexCompileChecked(pattern, ignoreCase, newline, extended, convert, result);
    }
    // The search of a pattern text through the thread's cache; an empty pattern releases the cache.
    static bool Find(const S& text, std::vector<TextRange>& out, const S& pattern, uint64_t nth,
                     uint64_t start, bool ignoreCase, bool newline, bool extended, bool notBol, bool notEol,
                     bool convert, bool context) {
        // Cleared before any test, so that an early return never leaves the ranges of a former
        // search.
        out.clear();
        if (pattern.IsEmpty()) {
            ReleaseCachedRegex<S>();
            return false;
        }
        // An empty text ends here even for a pattern that matches the empty string: start 0 is not
        // below length 0.
        if (start >= text.Length()) return false;
        const int32_t flags = PatternFlags(pattern, ignoreCase, newline, extended, convert);
        const AreRegex* re = CachedRegex(pattern, flags, convert);
        if (!re) return false;
        // The newline mode is read from the flags the program was looked up with, so search and
        // program agree.
        return SearchNth(re, (flags & ARE_NEWLINE_SENSITIVE) != 0, text.CStr(), text.Length(), out, nth,
                         start, notBol, notEol, context) == ARE_OK;
    }
    static bool Match(const S& text, const S& pattern, uint64_t nth, uint64_t start, bool ignoreCase,
                      bool newline, bool extended, bool notBol, bool notEol, bool convert, bool context) {
        // The ranges are thrown away; going through Find means an empty pattern releases the cache
        // here too.
        std::vector<TextRange> out;
        return Find(text, out, pattern, nth, start, ignoreCase, newline, extended, notBol, notEol, convert,
                    context);
    }
    static bool Exec(const S& text, std::vector<TextRange>& out, const RegexHandle& handle, uint64_t nth,
                     uint64_t start, bool notBol, bool notEol, bool context) {
        out.clear();
        if (!handle) return false;
        // The handle carries its own newline mode, as no pattern flags are at hand.
        return SearchNth(&handle.Get()->regex, handle.NewlineMode(), text.CStr(), text.Length(), out, nth,
                         start, notBol, notEol, context) == ARE_OK;
    }
    static bool Test(const S& text, const RegexHandle& handle, AreMatch* match, bool notBol, bool notEol) {
        if (!handle) return false;
        const int32_t flags = (notBol ? ARE_NOT_BOL : 0) | (notEol ? ARE_NOT_EOL : 0);
        // A null match asks the engine for zero ranges, so only the yes or no is worked out.
        return AreExec(&handle.Get()->regex, text.CStr(), text.Length(), nullptr, match ? 1 : 0, match,
                       flags) == ARE_OK;
    }
    static bool TestRange(const S& text, const RegexHandle& handle, int64_t& matchStart, int64_t& matchEnd,
                          bool notBol, bool notEol) {
        AreMatch m{-1, -1};
        // On false the caller's matchStart and matchEnd keep their values.
        if (!Test(text, handle, &m, notBol, notEol)) return false;
        matchStart = m.start;
        matchEnd = m.end;
        return true;
    }
    static bool Replace(S& text, const std::vector<TextRange>& ranges, bool found, S& tmpl, bool convert) {
        // Leaves before the template is converted, so without a match both text and tmpl stay as
        // they were.
        if (!found) return false;
        ConvertTemplate(tmpl, convert);
        ReplaceMatch(text, ranges, tmpl);
        return true;
    }
    static bool ReplaceNth(S& text, const RegexHandle& handle, S& tmpl, uint64_t nth, uint64_t start,
                           bool notBol, bool notEol, bool convert, bool context) {
        std::vector<TextRange> ranges;
        const bool found = Exec(text, ranges, handle, nth, start, notBol, notEol, context);
        return Replace(text, ranges, found, tmpl, convert);
    }
    static bool ReplaceFound(S& text, const S& pattern, S& tmpl, uint64_t nth, uint64_t start,
                             bool ignoreCase, bool newline, bool extended, bool notBol, bool notEol,
                             bool convert, bool context) {
        std::vector<TextRange> ranges;
        const bool found = Find(text, ranges, pattern, nth, start, ignoreCase, newline, extended, notBol,
                                notEol, convert, context);
        return Replace(text, ranges, found, tmpl, convert);
    }
    static int64_t ReplaceAllInPlace(S& text, const RegexHandle& handle, S& tmpl, bool notBol, bool notEol,
                                     bool convert) {
        if (!handle) return 0;
        ConvertTemplate(tmpl, convert);
        S out;
        const int64_t n = ReplaceEvery(text, out, handle, tmpl, notBol, notEol, true);
        // The result is built apart from the text, which is replaced only when something matched;
        // otherwise out is dropped.
        if (n > 0) text = std::move(out);
        return n;
    }
    static int64_t ReplaceAllInto(const S& text, S& out, const RegexHandle& handle, S& tmpl, bool notBol,
                                  bool notEol, bool convert) {
        if (!handle) {
            // Without a handle the output is empty, not a copy of the text.
            out.Clear();
            return 0;
        }
        ConvertTemplate(tmpl, convert);
        if (&out == &text) {
            // The output is the text itself: read a copy that shares its block.
            const S source(text);
            return ReplaceEvery(source, out, handle, tmpl, notBol, notEol, false);
        }
        return ReplaceEvery(text, out, handle, tmpl, notBol, notEol, false);
    }
};

} // namespace Zorv::detail::regex
