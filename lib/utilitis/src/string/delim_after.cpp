// The text after the n-th occurrence of a delimiter, counted from the start or from the end, in
// every result form, for stringEx and wstringEx (rules in string/delim_impl.h).
#include "string/delim_impl.h"

namespace Zorv {
namespace {

using namespace delim;

// The finder only refers to s and d and lives for this call; the Sel returned holds plain offsets.
// In "a,b,c" with "," and n = 2, the walk finds 1 and 3 and selects from 4, giving "c"; n = 3
// selects nothing.
template <template <class> class F, class S> Sel AfterOf(const S& s, const S& d, int64_t n) {
    return After(F<S>{s, d}, s.Length(), d.Length(), n);
}
// Here n = 0 means the last occurrence. In "a,b,c" with ",", n = 0 selects "c", n = 1 "b,c", n = 2
// the whole source, and n = 3 nothing.
template <template <class> class F, class S> Sel AfterLastOf(const S& s, const S& d, int64_t n) {
    return AfterLast(F<S>{s, d}, s.Length(), d.Length(), n);
}

} // namespace

// ---- stringEx ----

stringEx stringEx::GetAfter(const stringEx& d, int64_t n) const {
    // Too few occurrences and a delimiter that ends the text both give the empty string, so the
    // result can't tell them apart.
    return Value(*this, AfterOf<ExactFinder>(*this, d, n));
}
void stringEx::GetAfter(stringEx& out, const stringEx& d, int64_t n) const {
    // The selection is worked out before out is written, so the search is finished even when out
    // is this string or d itself.
    Into(*this, out, AfterOf<ExactFinder>(*this, d, n));
}
stringEx stringEx::GetAfterNoCase(const stringEx& d, int64_t n) const {
    return Value(*this, AfterOf<NoCaseFinder>(*this, d, n));
}
void stringEx::GetAfterNoCase(stringEx& out, const stringEx& d, int64_t n) const {
    Into(*this, out, AfterOf<NoCaseFinder>(*this, d, n));
}
stringEx stringEx::GetAfterRef(const stringEx& d, int64_t n) const {
    // With false, an empty selection comes back as the empty string, except for a negative n,
    // whose rule asks for a view. With n = 0 the result is a copy of the source object, not a
    // borrowed view.
    return View(*this, AfterOf<ExactFinder>(*this, d, n), false);
}
stringEx stringEx::GetAfterRefNoCase(const stringEx& d, int64_t n) const {
    return View(*this, AfterOf<NoCaseFinder>(*this, d, n), false);
}
stringEx& stringEx::SetAfter(const stringEx& d, int64_t n, const stringEx& text) {
    // "a,b,c" with ",", n = 1 and text "X" becomes "a,X". Too few occurrences leave the string
    // alone, while n = 0 or a negative n replaces all of it. The delim:: prefix is needed because
    // a member function looks up names in its class first.
    return delim::Replace(*this, AfterOf<ExactFinder>(*this, d, n), text);
}
stringEx& stringEx::SetAfterNoCase(const stringEx& d, int64_t n, const stringEx& text) {
    return delim::Replace(*this, AfterOf<NoCaseFinder>(*this, d, n), text);
}

stringEx stringEx::GetAfterLast(const stringEx& d, int64_t n) const {
    // A text without the delimiter gives all of itself for n = 0, where GetAfter with n = 1 gives
    // the empty string.
    return Value(*this, AfterLastOf<ExactFinder>(*this, d, n));
}
void stringEx::GetAfterLast(stringEx& out, const stringEx& d, int64_t n) const {
    Into(*this, out, AfterLastOf<ExactFinder>(*this, d, n));
}
stringEx stringEx::GetAfterLastNoCase(const stringEx& d, int64_t n) const {
    // Results can differ from the exact form even when case plays no part. In "aaa" with "aa", the
    // exact walk finds overlapping occurrences at 1 and 0, so n = 1 gives "a"; this one finds only
    // the one at 1, so n = 1 gives "aaa".
    return Value(*this, AfterLastOf<NoCaseFinder>(*this, d, n));
}
void stringEx::GetAfterLastNoCase(stringEx& out, const stringEx& d, int64_t n) const {
    Into(*this, out, AfterLastOf<NoCaseFinder>(*this, d, n));
}
stringEx stringEx::GetAfterLastRef(const stringEx& d, int64_t n) const {
    return View(*this, AfterLastOf<ExactFinder>(*this, d, n), false);
}
stringEx stringEx::GetAfterLastRefNoCase(const stringEx& d, int64_t n) const {
    return View(*this, AfterLastOf<NoCaseFinder>(*this, d, n), false);
}
stringEx& stringEx::SetAfterLast(const stringEx& d, int64_t n, const stringEx& text) {
    // When n equals the number of occurrences the whole text is replaced, so with n = 0 a string
    // lacking the delimiter becomes just text. A negative n changes nothing.
    return delim::Replace(*this, AfterLastOf<ExactFinder>(*this, d, n), text);
}
stringEx& stringEx::SetAfterLastNoCase(const stringEx& d, int64_t n, const stringEx& text) {
    return delim::Replace(*this, AfterLastOf<NoCaseFinder>(*this, d, n), text);
}

// ---- wstringEx ----

void wstringEx::GetAfterInto(wstringEx& out, const wstringEx& d, int64_t n) const {
    Into(*this, out, AfterOf<ExactFinder>(*this, d, n));
}
void wstringEx::GetAfterIntoNoCase(wstringEx& out, const wstringEx& d, int64_t n) const {
    Into(*this, out, AfterOf<NoCaseFinder>(*this, d, n));
}
wstringEx wstringEx::GetAfter(const wstringEx& d, int64_t n) const {
    return Value(*this, AfterOf<ExactFinder>(*this, d, n));
}
wstringEx wstringEx::GetAfterNoCase(const wstringEx& d, int64_t n) const {
    return Value(*this, AfterOf<NoCaseFinder>(*this, d, n));
}
wstringEx wstringEx::GetAfterRef(const wstringEx& d, int64_t n) const {
    // With true, a delimiter that ends the text gives a zero-length view at the end of the source,
    // not a copy of the empty string as in stringEx. Too few occurrences still give the empty
    // string.
    return View(*this, AfterOf<ExactFinder>(*this, d, n), true);
}
wstringEx wstringEx::GetAfterRefNoCase(const wstringEx& d, int64_t n) const {
    return View(*this, AfterOf<NoCaseFinder>(*this, d, n), true);
}
wstringEx& wstringEx::ReplaceAfter(const wstringEx& d, int64_t n, const wstringEx& text) {
    return delim::Replace(*this, AfterOf<ExactFinder>(*this, d, n), text);
}
wstringEx& wstringEx::ReplaceAfterNoCase(const wstringEx& d, int64_t n, const wstringEx& text) {
    return delim::Replace(*this, AfterOf<NoCaseFinder>(*this, d, n), text);
}

void wstringEx::GetAfterLastInto(wstringEx& out, const wstringEx& d, int64_t n) const {
    // out is emptied when nothing is selected, so its earlier content does not survive a failed
    // search.
    Into(*this, out, AfterLastOf<ExactFinder>(*this, d, n));
}
void wstringEx::GetAfterLastIntoNoCase(wstringEx& out, const wstringEx& d, int64_t n) const {
    Into(*this, out, AfterLastOf<NoCaseFinder>(*this, d, n));
}
wstringEx wstringEx::GetAfterLast(const wstringEx& d, int64_t n) const {
    return Value(*this, AfterLastOf<ExactFinder>(*this, d, n));
}
wstringEx wstringEx::GetAfterLastNoCase(const wstringEx& d, int64_t n) const {
    return Value(*this, AfterLastOf<NoCaseFinder>(*this, d, n));
}
wstringEx wstringEx::GetAfterLastRef(const wstringEx& d, int64_t n) const {
    return View(*this, AfterLastOf<ExactFinder>(*this, d, n), true);
}
wstringEx wstringEx::GetAfterLastRefNoCase(const wstringEx& d, int64_t n) const {
    return View(*this, AfterLastOf<NoCaseFinder>(*this, d, n), true);
}
wstringEx& wstringEx::ReplaceAfterLast(const wstringEx& d, int64_t n, const wstringEx& text) {
    return delim::Replace(*this, AfterLastOf<ExactFinder>(*this, d, n), text);
}

wstringEx& wstringEx::SetAfterLastNoCase(const wstringEx& d, int64_t n, const wstringEx& text) {
    return delim::Replace(*this, AfterLastOf<NoCaseFinder>(*this, d, n), text);
}

} // namespace Zorv
