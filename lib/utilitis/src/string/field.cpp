// Fields between delimiter occurrences, counted from the start or from the end, in every result
// form, for stringEx and wstringEx (rules in string/delim_impl.h).
#include "string/delim_impl.h"

namespace Zorv {
namespace {

using namespace delim;

// F chooses how delimiters are compared and is named by the caller, while S is deduced. Both
// strings have the same type, so swapping text and delimiter would compile without a warning: the
// text comes first. The Sel returned belongs to this s and must be used with the same, unchanged
// string.
template <template <class> class F, class S>
Sel FieldOf(const S& s, const S& d, int64_t n, bool lastField = false) {
    return Field(F<S>{s, d}, s.Length(), d.Length(), n, lastField);
}
// Has no lastField switch, so for the same d and n the reading, viewing and replacing forms that
// count from the end all work on the same selection.
template <template <class> class F, class S> Sel FieldFromEndOf(const S& s, const S& d, int64_t n) {
    return FieldFromEnd(F<S>{s, d}, s.Length(), d.Length(), n);
}

// The finder comes from F as in FieldOf, but the question is reversed: a position goes in, and the
// field's index and offset come back through i and o, in that order.
template <template <class> class F, class S>
bool FieldIndexT(const S& s, uint64_t pos, const S& d, uint64_t& i, uint64_t& o) {
    return FieldIndex(F<S>{s, d}, s.Length(), d.Length(), pos, i, o);
}

// Selects with FieldToReplace instead of Field, so the field to be written is chosen by a rule of
// its own. Both stringEx setters and the wide SetFieldNoCase come through here; the wide SetField
// does not.
template <template <class> class F, class S> S& SetFieldT(S& s, const S& d, int64_t n, const S& text) {
    return delim::Replace(s, FieldToReplace(F<S>{s, d}, s.Length(), d.Length(), n), text);
}

} // namespace

// ---- stringEx ----

stringEx stringEx::GetField(const stringEx& d, int64_t n) const {
    return Value(*this, FieldOf<ExactFinder>(*this, d, n));
}
// The selection is worked out from this string before Into is entered, so out is not touched
// during the search.
void stringEx::GetField(stringEx& out, const stringEx& d, int64_t n) const {
    Into(*this, out, FieldOf<ExactFinder>(*this, d, n));
}
stringEx stringEx::GetField(char d, int64_t n) const {
    // The delimiter is a view of this call's own parameter, so it must not be kept beyond the
    // call. It is passed on as a one-element string, which picks the overload above.
    return GetField(WrapMemory(&d, 1), n);
}
stringEx stringEx::GetFieldNoCase(const stringEx& d, int64_t n) const {
    return Value(*this, FieldOf<NoCaseFinder>(*this, d, n));
}
void stringEx::GetFieldNoCase(stringEx& out, const stringEx& d, int64_t n) const {
    Into(*this, out, FieldOf<NoCaseFinder>(*this, d, n));
}
stringEx stringEx::GetFieldRef(const stringEx& d, int64_t n) const {
    // The four stringEx Ref forms pass false to View and the four wide ones pass true. Keep that
    // difference when a form is carried over from one class to the other.
    return View(*this, FieldOf<ExactFinder>(*this, d, n), false);
}
stringEx stringEx::GetFieldRefNoCase(const stringEx& d, int64_t n) const {
    return View(*this, FieldOf<NoCaseFinder>(*this, d, n), false);
}
stringEx& stringEx::SetField(const stringEx& d, int64_t n, const stringEx& text) {
    return SetFieldT<ExactFinder>(*this, d, n, text);
}
stringEx& stringEx::SetFieldNoCase(const stringEx& d, int64_t n, const stringEx& text) {
    return SetFieldT<NoCaseFinder>(*this, d, n, text);
}
bool stringEx::GetFieldRange(const stringEx& d, int64_t n, uint64_t& offset, uint64_t& length) const {
    // Asks for the selection with lastField set, which the GetField forms leave off, so the two
    // need not agree on every n. All callers of Locate in this file set it.
    return Locate(*this, FieldOf<ExactFinder>(*this, d, n, true), offset, length);
}
bool stringEx::GetFieldRangeNoCase(const stringEx& d, int64_t n, uint64_t& offset, uint64_t& length) const {
    return Locate(*this, FieldOf<NoCaseFinder>(*this, d, n, true), offset, length);
}
// The parameters are ordered differently from the helper's type list: the position comes before
// the delimiter, and the two outputs come last.
bool stringEx::FieldIndexOf(uint64_t pos, const stringEx& d, uint64_t& index, uint64_t& offset) const {
    return FieldIndexT<ExactFinder>(*this, pos, d, index, offset);
}
bool stringEx::FieldIndexOfNoCase(uint64_t pos, const stringEx& d, uint64_t& index, uint64_t& offset) const {
    return FieldIndexT<NoCaseFinder>(*this, pos, d, index, offset);
}

stringEx stringEx::GetFieldFromEnd(const stringEx& d, int64_t n) const {
    return Value(*this, FieldFromEndOf<ExactFinder>(*this, d, n));
}
void stringEx::GetFieldFromEnd(stringEx& out, const stringEx& d, int64_t n) const {
    Into(*this, out, FieldFromEndOf<ExactFinder>(*this, d, n));
}
stringEx stringEx::GetFieldFromEndNoCase(const stringEx& d, int64_t n) const {
    return Value(*this, FieldFromEndOf<NoCaseFinder>(*this, d, n));
}
void stringEx::GetFieldFromEndNoCase(stringEx& out, const stringEx& d, int64_t n) const {
    Into(*this, out, FieldFromEndOf<NoCaseFinder>(*this, d, n));
}
stringEx stringEx::GetFieldFromEndRef(const stringEx& d, int64_t n) const {
    return View(*this, FieldFromEndOf<ExactFinder>(*this, d, n), false);
}
stringEx stringEx::GetFieldFromEndRefNoCase(const stringEx& d, int64_t n) const {
    return View(*this, FieldFromEndOf<NoCaseFinder>(*this, d, n), false);
}
stringEx& stringEx::SetFieldFromEnd(const stringEx& d, int64_t n, const stringEx& text) {
    // Uses the selection that GetFieldFromEnd uses, so the field read there with the same d and n
    // is the one replaced here. Inside a member function the name needs its delim qualifier, since
    // a plain Replace would find the class's own member first.
    return delim::Replace(*this, FieldFromEndOf<ExactFinder>(*this, d, n), text);
}
stringEx& stringEx::SetFieldFromEndNoCase(const stringEx& d, int64_t n, const stringEx& text) {
    return delim::Replace(*this, FieldFromEndOf<NoCaseFinder>(*this, d, n), text);
}

// ---- wstringEx ----

bool wstringEx::FindField(const wstringEx& d, int64_t n, uint64_t& offset, uint64_t& length) const {
    // The exact wide search for a range lives here, and GetFieldRange below only forwards to it,
    // so a change shows under both names.
    return Locate(*this, FieldOf<ExactFinder>(*this, d, n, true), offset, length);
}
void wstringEx::GetFieldInto(wstringEx& out, const wstringEx& d, int64_t n) const {
    Into(*this, out, FieldOf<ExactFinder>(*this, d, n));
}
void wstringEx::GetFieldIntoNoCase(wstringEx& out, const wstringEx& d, int64_t n) const {
    Into(*this, out, FieldOf<NoCaseFinder>(*this, d, n));
}
wstringEx wstringEx::GetField(const wstringEx& d, int64_t n) const {
    return Value(*this, FieldOf<ExactFinder>(*this, d, n));
}
wstringEx wstringEx::GetFieldNoCase(const wstringEx& d, int64_t n) const {
    return Value(*this, FieldOf<NoCaseFinder>(*this, d, n));
}
wstringEx wstringEx::GetFieldRef(const wstringEx& d, int64_t n) const {
    return View(*this, FieldOf<ExactFinder>(*this, d, n), true);
}
wstringEx wstringEx::GetFieldRefNoCase(const wstringEx& d, int64_t n) const {
    return View(*this, FieldOf<NoCaseFinder>(*this, d, n), true);
}
wstringEx& wstringEx::ReplaceField(const wstringEx& d, int64_t n, const wstringEx& text) {
    // Sets lastField as FindField does, so it replaces the very selection that FindField locates
    // for the same d and n.
    return delim::Replace(*this, FieldOf<ExactFinder>(*this, d, n, true), text);
}

void wstringEx::GetFieldFromEndInto(wstringEx& out, const wstringEx& d, int64_t n) const {
    // Counting from the end differs from GetFieldInto only in the helper that makes the selection;
    // Into handles the output in both.
    Into(*this, out, FieldFromEndOf<ExactFinder>(*this, d, n));
}
void wstringEx::GetFieldFromEndIntoNoCase(wstringEx& out, const wstringEx& d, int64_t n) const {
    Into(*this, out, FieldFromEndOf<NoCaseFinder>(*this, d, n));
}
wstringEx wstringEx::GetFieldFromEnd(const wstringEx& d, int64_t n) const {
    return Value(*this, FieldFromEndOf<ExactFinder>(*this, d, n));
}
wstringEx wstringEx::GetFieldFromEndNoCase(const wstringEx& d, int64_t n) const {
    return Value(*this, FieldFromEndOf<NoCaseFinder>(*this, d, n));
}
wstringEx wstringEx::GetFieldFromEndRef(const wstringEx& d, int64_t n) const {
    return View(*this, FieldFromEndOf<ExactFinder>(*this, d, n), true);
}
wstringEx wstringEx::GetFieldFromEndRefNoCase(const wstringEx& d, int64_t n) const {
    return View(*this, FieldFromEndOf<NoCaseFinder>(*this, d, n), true);
}
bool wstringEx::GetFieldRange(const wstringEx& d, int64_t n, uint64_t& offset, uint64_t& length) const {
    return FindField(d, n, offset, length);
}
bool wstringEx::GetFieldRangeNoCase(const wstringEx& d, int64_t n, uint64_t& offset, uint64_t& length) const {
    // Goes to Locate directly, since FindField is tied to the exact finder. The lastField argument
    // has to stay the same in both, or the two range forms would differ in more than letter case.
    return Locate(*this, FieldOf<NoCaseFinder>(*this, d, n, true), offset, length);
}
wstringEx& wstringEx::SetField(const wstringEx& d, int64_t n, const wstringEx& text) {
    // Takes its field from FieldOf through ReplaceField, whereas SetFieldNoCase below takes it
    // from FieldToReplace. A change to either selection therefore reaches only one of the two wide
    // setters.
    return ReplaceField(d, n, text);
}
wstringEx& wstringEx::SetFieldNoCase(const wstringEx& d, int64_t n, const wstringEx& text) {
    return SetFieldT<NoCaseFinder>(*this, d, n, text);
}
wstringEx& wstringEx::SetFieldFromEndNoCase(const wstringEx& d, int64_t n, const wstringEx& text) {
    // Needs no SetFieldT, because the selection from the end is used for replacing just as it is
    // for reading.
    return delim::Replace(*this, FieldFromEndOf<NoCaseFinder>(*this, d, n), text);
}
bool wstringEx::FieldIndexOf(uint64_t pos, const wstringEx& d, uint64_t& index, uint64_t& offset) const {
    // Only the finder separates this from the NoCase form below; both report through index and
    // offset and leave the string unchanged.
    return FieldIndexT<ExactFinder>(*this, pos, d, index, offset);
}
bool wstringEx::FieldIndexOfNoCase(uint64_t pos, const wstringEx& d, uint64_t& index,
                                   uint64_t& offset) const {
    return FieldIndexT<NoCaseFinder>(*this, pos, d, index, offset);
}
wstringEx& wstringEx::ReplaceFieldFromEnd(const wstringEx& d, int64_t n, const wstringEx& text) {
    // The exact counterpart of SetFieldFromEndNoCase under a different name, so the two should be
    // changed together.
    return delim::Replace(*this, FieldFromEndOf<ExactFinder>(*this, d, n), text);
}

} // namespace Zorv
