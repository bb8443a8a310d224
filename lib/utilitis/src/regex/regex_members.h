// The regular-expression members of the string classes, written once: the unit of each width
// includes this after naming its class, and the members forward to these templates.
#pragma once

#include "regex/regex_front_impl.h"

namespace Zorv::detail::regex {

template <class S> struct Members {
    static RegexHandle Compile(const S& pattern, bool ignoreCase, bool newline, bool extended, bool convert) {
        int result = 0;
        return CompileHandle(pattern, ignoreCase, newline, extended, convert, result);
    }
    static bool Exec(const S& text, std::vector<TextRange>& out, const RegexHandle& handle, uint64_t nth,
                     uint64_t start, bool notBol, bool notEol, bool context) {
        out.clear();
        if (!handle) return false;
        return SearchNth(&handle.Get()->regex, handle.NewlineMode(), text.CStr(), text.Length(), out, nth,
                         start, notBol, notEol, context) == ARE_OK;
    }
    static bool Test(const S& text, const RegexHandle& handle, AreMatch* match, bool notBol, bool notEol) {
        if (!handle) return false;
        const int32_t flags = (notBol ? ARE_NOT_BOL : 0) | (notEol ? ARE_NOT_EOL : 0);
        return AreExec(&handle.Get()->regex, text.CStr(), text.Length(), nullptr, match ? 1 : 0, match,
                       flags) == ARE_OK;
    }
    static bool Replace(S& text, const std::vector<TextRange>& ranges, bool found, S& tmpl, bool convert) {
        if (!found) return false;
        ConvertTemplate(tmpl, convert);
        ReplaceMatch(text, ranges, tmpl);
        return true;
    }
    static int64_t ReplaceAllInPlace(S& text, const RegexHandle& handle, S& tmpl, bool notBol, bool notEol,
                                     bool convert) {
        if (!handle) return 0;
        ConvertTemplate(tmpl, convert);
        S out;
        const int64_t n = ReplaceEvery(text, out, handle, tmpl, notBol, notEol, true);
        if (n > 0) text = std::move(out);
        return n;
    }
    static int64_t ReplaceAllInto(const S& text, S& out, const RegexHandle& handle, S& tmpl, bool notBol,
                                  bool notEol, bool convert) {
        if (!handle) {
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
