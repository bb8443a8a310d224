// The regular-expression members of wstringEx and the wide entries of the scanners (the templates
// of regex/regex_members.h over the wide engine instance).
#include "regex/regex_members.h"
#include "regex/regex_scan.h"

namespace Zorv {

using MW = detail::regex::Members<wstringEx>;

// The options are passed by position and are all bool, so a swapped pair would still compile; the
// order here must match that of Members::Compile.
RegexHandle wstringEx::RegexCompile(wstringEx pattern, bool ignoreCase, bool newline, bool extended,
                                    bool convert) {
    return MW::Compile(pattern, ignoreCase, newline, extended, convert);
}

bool wstringEx::RegexFind(std::vector<TextRange>& out, wstringEx pattern, uint64_t nth, uint64_t start,
                          bool ignoreCase, bool newline, bool extended, bool notBol, bool notEol,
                          bool convert, bool context) const {
    // Of the members here that take the pattern as text, the searches and RegexReplace go through
    // CachedFind, while both RegexReplaceAll overloads compile a handle of their own.
    return detail::regex::CachedFind(*this, out, pattern, nth, start, ignoreCase, newline, extended, notBol,
                                     notEol, convert, context);
}

bool wstringEx::RegexMatch(wstringEx pattern, uint64_t nth, uint64_t start, bool ignoreCase, bool newline,
                           bool extended, bool notBol, bool notEol, bool convert, bool context) const {
    std::vector<TextRange> out;
    // The pattern came in by value and is not used again here, so it can be moved into RegexFind's
    // own by-value parameter.
    return RegexFind(out, std::move(pattern), nth, start, ignoreCase, newline, extended, notBol, notEol,
                     convert, context);
}

// No ignoreCase, newline or extended here: those were settled when the handle was compiled, while
// notBol and notEol belong to the single search.
bool wstringEx::RegexExec(std::vector<TextRange>& out, const RegexHandle& handle, uint64_t nth,
                          uint64_t start, bool notBol, bool notEol, bool context) const {
    return MW::Exec(*this, out, handle, nth, start, notBol, notEol, context);
}

bool wstringEx::RegexTest(const RegexHandle& handle, bool notBol, bool notEol) const {
    // The null pointer says that no match offsets are wanted; the overload below passes the
    // address of an AreMatch instead.
    return MW::Test(*this, handle, nullptr, notBol, notEol);
}

bool wstringEx::RegexTest(const RegexHandle& handle, int64_t& matchStart, int64_t& matchEnd, bool notBol,
                          bool notEol) const {
    AreMatch m{-1, -1};
    if (!MW::Test(*this, handle, &m, notBol, notEol)) return false;
    matchStart = m.start;
    matchEnd = m.end;
    return true;
}

void wstringEx::RegexReleaseThreadCache() {
    std::vector<TextRange> out;
    EmptyWString.RegexFind(out, wstringEx(), 0, 0, false, true, true, false, false, false, true);
}

// The groups must be offsets into this very text, unchanged since the search. With the text
// key=val, group 1 covering key and group 2 covering val, the template \2=\1 gives val=key.
wstringEx wstringEx::RegexExpandTemplate(const std::vector<TextRange>& groups, wstringEx tmpl) const {
    return detail::regex::ExpandTemplate(*this, groups, tmpl);
}

bool wstringEx::RegexReplace(const RegexHandle& handle, wstringEx tmpl, uint64_t nth, uint64_t start,
                             bool notBol, bool notEol, bool convert, bool context) {
    std::vector<TextRange> ranges;
    const bool found = RegexExec(ranges, handle, nth, start, notBol, notEol, context);
    return MW::Replace(*this, ranges, found, tmpl, convert);
}

bool wstringEx::RegexReplace(const wstringEx& pattern, wstringEx tmpl, uint64_t nth, uint64_t start,
                             bool ignoreCase, bool newline, bool extended, bool notBol, bool notEol,
                             bool convert, bool context) {
    std::vector<TextRange> ranges;
    const bool found = RegexFind(ranges, pattern, nth, start, ignoreCase, newline, extended, notBol, notEol,
                                 convert, context);
    return MW::Replace(*this, ranges, found, tmpl, convert);
}

int64_t wstringEx::RegexReplaceAll(const RegexHandle& handle, wstringEx tmpl, bool notBol, bool notEol,
                                   bool convert) {
    return MW::ReplaceAllInPlace(*this, handle, tmpl, notBol, notEol, convert);
}

// The source is const here and the result goes to out; the in-place overload above works on *this
// instead.
int64_t wstringEx::RegexReplaceAll(wstringEx& out, const RegexHandle& handle, wstringEx tmpl, bool notBol,
                                   bool notEol, bool convert) const {
    return MW::ReplaceAllInto(*this, out, handle, tmpl, notBol, notEol, convert);
}

int64_t wstringEx::RegexReplaceAll(const wstringEx& pattern, wstringEx tmpl, bool ignoreCase, bool newline,
                                   bool extended, bool notBol, bool notEol, bool convert) {
    // The local holds a share until the replacement has returned, which keeps the compiled program
    // alive while it is in use.
    const RegexHandle handle = RegexCompile(pattern, ignoreCase, newline, extended, convert);
    return MW::ReplaceAllInPlace(*this, handle, tmpl, notBol, notEol, convert);
}

int64_t wstringEx::RegexReplaceAll(wstringEx& out, const wstringEx& pattern, wstringEx tmpl, bool ignoreCase,
                                   bool newline, bool extended, bool notBol, bool notEol,
                                   bool convert) const {
    const RegexHandle handle = RegexCompile(pattern, ignoreCase, newline, extended, convert);
    return MW::ReplaceAllInto(*this, out, handle, tmpl, notBol, notEol, convert);
}

// The engine's number comes back beside the handle, so a caller can tell why the handle is null,
// which RegexCompile does not report.
RegexHandle RegexCompileChecked(const wstringEx& pattern, bool ignoreCase, bool newline, bool extended,
                                bool convert, int& result) {
    return detail::regex::CompileHandle(pattern, ignoreCase, newline, extended, convert, result);
}

// Works on a bare pointer and length, so the text need not be held in a wstringEx, and returns the
// engine's result number, not a bool.
int RegexSearchFirst(const RegexHandle& handle, const wchar_t* text, uint64_t length, int64_t before,
                     bool notEol, AreMatch& match) {
    return detail::regex::SearchFirst(handle, text, length, before, notEol, match);
}

} // namespace Zorv
