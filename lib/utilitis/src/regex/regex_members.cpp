// The regular-expression members of stringEx and wstringEx: each is one call of the member
// templates of regex/regex_members.h, which hold the logic once for both widths.
#include "regex/regex_members.h"

namespace Zorv {

using M8 = detail::regex::Members<stringEx>;
using MW = detail::regex::Members<wstringEx>;

// ---- stringEx ----

RegexHandle stringEx::RegexCompile(stringEx pattern, bool ignoreCase, bool newline, bool extended,
                                   bool convert) {
    // Makes the counted handle that RegexExec, RegexTest and the handle overloads of RegexReplace
    // and RegexReplaceAll take, so one compile can serve many texts.
    return M8::Compile(pattern, ignoreCase, newline, extended, convert);
}

bool stringEx::RegexFind(std::vector<TextRange>& out, stringEx pattern, uint64_t nth, uint64_t start,
                         bool ignoreCase, bool newline, bool extended, bool notBol, bool notEol, bool convert,
                         bool context) const {
    // *this goes in as the text and out receives the ranges; nth and start are both uint64_t, so
    // exchanging them would compile without complaint.
    return M8::Find(*this, out, pattern, nth, start, ignoreCase, newline, extended, notBol, notEol, convert,
                    context);
}

bool stringEx::RegexMatch(stringEx pattern, uint64_t nth, uint64_t start, bool ignoreCase, bool newline,
                          bool extended, bool notBol, bool notEol, bool convert, bool context) const {
    // Takes the arguments of RegexFind without out: the caller learns whether there is a match,
    // not where.
    return M8::Match(*this, pattern, nth, start, ignoreCase, newline, extended, notBol, notEol, convert,
                     context);
}

bool stringEx::RegexExec(std::vector<TextRange>& out, const RegexHandle& handle, uint64_t nth, uint64_t start,
                         bool notBol, bool notEol, bool context) const {
    // The case, newline and syntax options are absent because the handle carries them from its
    // compile; notBol and notEol describe this one search.
    return M8::Exec(*this, out, handle, nth, start, notBol, notEol, context);
}

bool stringEx::RegexTest(const RegexHandle& handle, bool notBol, bool notEol) const {
    // Passing nullptr in place of an AreMatch asks for a yes or no without the offsets.
    return M8::Test(*this, handle, nullptr, notBol, notEol);
}

bool stringEx::RegexTest(const RegexHandle& handle, int64_t& matchStart, int64_t& matchEnd, bool notBol,
                         bool notEol) const {
    // Both references are handed straight on, so what matchStart and matchEnd hold after a miss is
    // decided in TestRange.
    return M8::TestRange(*this, handle, matchStart, matchEnd, notBol, notEol);
}

void stringEx::RegexReleaseThreadCache() {
    // The type argument picks the cache of this width; the wide member names its own
    // instantiation. As the cache is per thread, a call reaches only that of the calling thread.
    detail::regex::ReleaseCachedRegex<stringEx>();
}

stringEx stringEx::RegexExpandTemplate(const std::vector<TextRange>& groups, stringEx tmpl) const {
    // The offsets in groups are read against *this, so it must still be the text that was
    // searched; expanding after an edit would cut out the wrong pieces.
    return detail::regex::ExpandTemplate(*this, groups, tmpl);
}

bool stringEx::RegexReplace(const RegexHandle& handle, stringEx tmpl, uint64_t nth, uint64_t start,
                            bool notBol, bool notEol, bool convert, bool context) {
    // convert can concern only the template here, since the pattern was already prepared when the
    // handle was compiled.
    return M8::ReplaceNth(*this, handle, tmpl, nth, start, notBol, notEol, convert, context);
}

bool stringEx::RegexReplace(const stringEx& pattern, stringEx tmpl, uint64_t nth, uint64_t start,
                            bool ignoreCase, bool newline, bool extended, bool notBol, bool notEol,
                            bool convert, bool context) {
    // With the pattern given as text, the compile options join the search options in one row of
    // seven bools; a swapped pair would still compile, so the declaration and this call must keep
    // the same order.
    return M8::ReplaceFound(*this, pattern, tmpl, nth, start, ignoreCase, newline, extended, notBol, notEol,
                            convert, context);
}

int64_t stringEx::RegexReplaceAll(const RegexHandle& handle, stringEx tmpl, bool notBol, bool notEol,
                                  bool convert) {
    return M8::ReplaceAllInPlace(*this, handle, tmpl, notBol, notEol, convert);
}

int64_t stringEx::RegexReplaceAll(stringEx& out, const RegexHandle& handle, stringEx tmpl, bool notBol,
                                  bool notEol, bool convert) const {
    // As a const member this leaves *this as the source and delivers the new text in out.
    return M8::ReplaceAllInto(*this, out, handle, tmpl, notBol, notEol, convert);
}

int64_t stringEx::RegexReplaceAll(const stringEx& pattern, stringEx tmpl, bool ignoreCase, bool newline,
                                  bool extended, bool notBol, bool notEol, bool convert) {
    // The handle is a temporary that lives to the end of the full expression, so it outlasts the
    // replacement and then drops its share. Each call compiles again; for many texts, compile once
    // and use the handle overload.
    return M8::ReplaceAllInPlace(*this, M8::Compile(pattern, ignoreCase, newline, extended, convert), tmpl,
                                 notBol, notEol, convert);
}

int64_t stringEx::RegexReplaceAll(stringEx& out, const stringEx& pattern, stringEx tmpl, bool ignoreCase,
                                  bool newline, bool extended, bool notBol, bool notEol, bool convert) const {
    // A pattern that does not compile yields a null handle, which is passed on untested; the
    // replacement then runs with a handle that finds nothing.
    return M8::ReplaceAllInto(*this, out, M8::Compile(pattern, ignoreCase, newline, extended, convert), tmpl,
                              notBol, notEol, convert);
}

// ---- wstringEx ----

RegexHandle wstringEx::RegexCompile(wstringEx pattern, bool ignoreCase, bool newline, bool extended,
                                    bool convert) {
    // The handle has the same type as a narrow one, so the compiler cannot stop it from being used
    // with stringEx text; such a search simply finds nothing.
    return MW::Compile(pattern, ignoreCase, newline, extended, convert);
}

bool wstringEx::RegexFind(std::vector<TextRange>& out, wstringEx pattern, uint64_t nth, uint64_t start,
                          bool ignoreCase, bool newline, bool extended, bool notBol, bool notEol,
                          bool convert, bool context) const {
    return MW::Find(*this, out, pattern, nth, start, ignoreCase, newline, extended, notBol, notEol, convert,
                    context);
}

bool wstringEx::RegexMatch(wstringEx pattern, uint64_t nth, uint64_t start, bool ignoreCase, bool newline,
                           bool extended, bool notBol, bool notEol, bool convert, bool context) const {
    return MW::Match(*this, pattern, nth, start, ignoreCase, newline, extended, notBol, notEol, convert,
                     context);
}

bool wstringEx::RegexExec(std::vector<TextRange>& out, const RegexHandle& handle, uint64_t nth,
                          uint64_t start, bool notBol, bool notEol, bool context) const {
    return MW::Exec(*this, out, handle, nth, start, notBol, notEol, context);
}

bool wstringEx::RegexTest(const RegexHandle& handle, bool notBol, bool notEol) const {
    return MW::Test(*this, handle, nullptr, notBol, notEol);
}

bool wstringEx::RegexTest(const RegexHandle& handle, int64_t& matchStart, int64_t& matchEnd, bool notBol,
                          bool notEol) const {
    return MW::TestRange(*this, handle, matchStart, matchEnd, notBol, notEol);
}

void wstringEx::RegexReleaseThreadCache() {
    detail::regex::ReleaseCachedRegex<wstringEx>();
}

wstringEx wstringEx::RegexExpandTemplate(const std::vector<TextRange>& groups, wstringEx tmpl) const {
    return detail::regex::ExpandTemplate(*this, groups, tmpl);
}

bool wstringEx::RegexReplace(const RegexHandle& handle, wstringEx tmpl, uint64_t nth, uint64_t start,
                             bool notBol, bool notEol, bool convert, bool context) {
    return MW::ReplaceNth(*this, handle, tmpl, nth, start, notBol, notEol, convert, context);
}

bool wstringEx::RegexReplace(const wstringEx& pattern, wstringEx tmpl, uint64_t nth, uint64_t start,
                             bool ignoreCase, bool newline, bool extended, bool notBol, bool notEol,
                             bool convert, bool context) {
    // One convert value is passed for the whole operation. A caller that wants the pattern
    // converted but not the template, or the reverse, compiles first and gives the handle overload
    // its own value.
    return MW::ReplaceFound(*this, pattern, tmpl, nth, start, ignoreCase, newline, extended, notBol, notEol,
                            convert, context);
}

int64_t wstringEx::RegexReplaceAll(const RegexHandle& handle, wstringEx tmpl, bool notBol, bool notEol,
                                   bool convert) {
    return MW::ReplaceAllInPlace(*this, handle, tmpl, notBol, notEol, convert);
}

int64_t wstringEx::RegexReplaceAll(wstringEx& out, const RegexHandle& handle, wstringEx tmpl, bool notBol,
                                   bool notEol, bool convert) const {
    return MW::ReplaceAllInto(*this, out, handle, tmpl, notBol, notEol, convert);
}

int64_t wstringEx::RegexReplaceAll(const wstringEx& pattern, wstringEx tmpl, bool ignoreCase, bool newline,
                                   bool extended, bool notBol, bool notEol, bool convert) {
    // Compile and replacement must both come from MW: a handle made through M8 would be accepted
    // here by type, yet would never match wide text.
    return MW::ReplaceAllInPlace(*this, MW::Compile(pattern, ignoreCase, newline, extended, convert), tmpl,
                                 notBol, notEol, convert);
}

int64_t wstringEx::RegexReplaceAll(wstringEx& out, const wstringEx& pattern, wstringEx tmpl, bool ignoreCase,
                                   bool newline, bool extended, bool notBol, bool notEol,
                                   bool convert) const {
    // The temporary handle is released when this statement ends, after the result has been
    // computed, so nothing is kept for the next call.
    return MW::ReplaceAllInto(*this, out, MW::Compile(pattern, ignoreCase, newline, extended, convert), tmpl,
                              notBol, notEol, convert);
}

} // namespace Zorv
