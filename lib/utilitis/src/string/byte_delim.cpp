// The delimiter families of byteEx: the bytes after occurrence n, field n, and the bytes between
// pair n of two delimiters, counted from the start or from the end, in every result form. The
// selections are those of the text strings (string/delim_impl.h), with bytes compared exactly.
#include "string/delim_impl.h"

namespace Zorv {
namespace {

using namespace delim;
using Finder = ExactFinder<byteEx>;

// The copying, borrowing and replacing forms below all take their range from this one helper, so
// for the same d and n they agree on the bytes meant. A change here reaches all four.
Sel AfterOf(const byteEx& s, const byteEx& d, int64_t n) {
    return After(Finder{s, d}, s.Length(), d.Length(), n);
}
Sel AfterLastOf(const byteEx& s, const byteEx& d, int64_t n) {
    return AfterLast(Finder{s, d}, s.Length(), d.Length(), n);
}
// GetFieldRange passes lastField as true, while the copying and borrowing forms leave it false.
// SetField does not come through here at all.
Sel FieldOf(const byteEx& s, const byteEx& d, int64_t n, bool lastField = false) {
    return Field(Finder{s, d}, s.Length(), d.Length(), n, lastField);
}
Sel FieldFromEndOf(const byteEx& s, const byteEx& d, int64_t n) {
    return FieldFromEnd(Finder{s, d}, s.Length(), d.Length(), n);
}
// Two finders run over the same buffer, one for each delimiter, so open and close may differ in
// length.
Sel BetweenOf(const byteEx& s, const byteEx& open, const byteEx& close, int64_t n) {
    return Between(Finder{s, open}, Finder{s, close}, s.Length(), n);
}
Sel BetweenFromEndOf(const byteEx& s, const byteEx& open, const byteEx& close, int64_t n) {
    return BetweenFromEnd(Finder{s, open}, Finder{s, close}, s.Length(), n);
}

// A borrowed view of the selection; an empty selection at the end of the buffer (a delimiter
// ending it) and nothing selected give a copy of EmptyBytes, an empty one inside it an empty view.
byteEx RefOf(const byteEx& s, const Sel& sel) {
    // The kind is tested first, so off counts only for a real range. In the 4 bytes "a,b," the
    // text after the last comma starts at 4, and 4 < 4 fails, giving the EmptyBytes copy. In
    // "a,,b" the empty field starts at 2, which passes and gives an empty view.
    return View(s, sel, sel.kind == Kind::Range && sel.off < s.Length());
}

} // namespace

// The selection is worked out in full before Into writes to out.
void byteEx::GetAfter(byteEx& out, const byteEx& d, int64_t n) const {
    Into(*this, out, AfterOf(*this, d, n));
}
byteEx byteEx::GetAfter(const byteEx& d, int64_t n) const {
    return Value(*this, AfterOf(*this, d, n));
}
// The result can be a view into this buffer, so callers must mind the buffer's lifetime and later
// changes to it.
byteEx byteEx::GetAfterRef(const byteEx& d, int64_t n) const {
    return RefOf(*this, AfterOf(*this, d, n));
}
// The range is found on the old contents, before any byte moves. The delim:: prefix names the
// namespace function outright, since a member called Replace would hide it here.
byteEx& byteEx::SetAfter(const byteEx& d, int64_t n, const byteEx& replacement) {
    return delim::Replace(*this, AfterOf(*this, d, n), replacement);
}

void byteEx::GetAfterLast(byteEx& out, const byteEx& d, int64_t n) const {
    Into(*this, out, AfterLastOf(*this, d, n));
}
byteEx byteEx::GetAfterLast(const byteEx& d, int64_t n) const {
    return Value(*this, AfterLastOf(*this, d, n));
}
byteEx byteEx::GetAfterLastRef(const byteEx& d, int64_t n) const {
    return RefOf(*this, AfterLastOf(*this, d, n));
}
byteEx& byteEx::SetAfterLast(const byteEx& d, int64_t n, const byteEx& replacement) {
    return delim::Replace(*this, AfterLastOf(*this, d, n), replacement);
}

void byteEx::GetField(byteEx& out, const byteEx& d, int64_t n) const {
    Into(*this, out, FieldOf(*this, d, n));
}
byteEx byteEx::GetField(const byteEx& d, int64_t n) const {
    return Value(*this, FieldOf(*this, d, n));
}
byteEx byteEx::GetFieldRef(const byteEx& d, int64_t n) const {
    return RefOf(*this, FieldOf(*this, d, n));
}
// The range comes from FieldToReplace, not from FieldOf as in the getters, so a change to FieldOf
// does not reach this setter.
byteEx& byteEx::SetField(const byteEx& d, int64_t n, const byteEx& replacement) {
    return delim::Replace(*this, FieldToReplace(Finder{*this, d}, Length(), d.Length(), n), replacement);
}
// Passing true for lastField sets this apart from GetField, so don't assume both treat every n
// alike.
bool byteEx::GetFieldRange(const byteEx& d, int64_t n, uint64_t& offset, uint64_t& length) const {
    return Locate(*this, FieldOf(*this, d, n, true), offset, length);
}
// Works from a byte position towards a field, so no Sel is built and the answer comes back through
// index and offset.
bool byteEx::FieldIndexOf(uint64_t pos, const byteEx& d, uint64_t& index, uint64_t& offset) const {
    return FieldIndex(Finder{*this, d}, Length(), d.Length(), pos, index, offset);
}

void byteEx::GetFieldFromEnd(byteEx& out, const byteEx& d, int64_t n) const {
    Into(*this, out, FieldFromEndOf(*this, d, n));
}
byteEx byteEx::GetFieldFromEnd(const byteEx& d, int64_t n) const {
    return Value(*this, FieldFromEndOf(*this, d, n));
}
byteEx byteEx::GetFieldFromEndRef(const byteEx& d, int64_t n) const {
    return RefOf(*this, FieldFromEndOf(*this, d, n));
}
// Unlike SetField, this replaces the same selection that the getters read.
byteEx& byteEx::SetFieldFromEnd(const byteEx& d, int64_t n, const byteEx& replacement) {
    return delim::Replace(*this, FieldFromEndOf(*this, d, n), replacement);
}

void byteEx::GetBetween(byteEx& out, const byteEx& open, const byteEx& close, int64_t n) const {
    Into(*this, out, BetweenOf(*this, open, close, n));
}
byteEx byteEx::GetBetween(const byteEx& open, const byteEx& close, int64_t n) const {
    return Value(*this, BetweenOf(*this, open, close, n));
}
// The flag is true whatever was selected, without the offset test of RefOf, so View itself has to
// deal with a selection that holds no range.
byteEx byteEx::GetBetweenRef(const byteEx& open, const byteEx& close, int64_t n) const {
    return View(*this, BetweenOf(*this, open, close, n), true);
}
// Here n comes last, after the replacement, whereas SetAfter and SetField take it before.
byteEx& byteEx::SetBetween(const byteEx& open, const byteEx& close, const byteEx& replacement, int64_t n) {
    return delim::Replace(*this, BetweenOf(*this, open, close, n), replacement);
}
bool byteEx::GetBetweenRange(const byteEx& open, const byteEx& close, uint64_t& offset, uint64_t& length,
                             int64_t n) const {
    return Locate(*this, BetweenOf(*this, open, close, n), offset, length);
}
// Runs the same scan as SplitBetween, but the null list means that just the number of pairs is
// returned.
uint64_t byteEx::CountBetween(const byteEx& open, const byteEx& close) const {
    return PairRanges(Finder{*this, open}, Finder{*this, close}, Length(), nullptr);
}
// Clearing first means that ranges from an earlier call never survive, even when no pair is found
// and the result is false.
bool byteEx::SplitBetween(std::vector<TextRange>& out, const byteEx& open, const byteEx& close) const {
    out.clear();
    return PairRanges(Finder{*this, open}, Finder{*this, close}, Length(), &out) != 0;
}

void byteEx::GetBetweenFromEnd(byteEx& out, const byteEx& open, const byteEx& close, int64_t n) const {
    Into(*this, out, BetweenFromEndOf(*this, open, close, n));
}
byteEx byteEx::GetBetweenFromEnd(const byteEx& open, const byteEx& close, int64_t n) const {
    return Value(*this, BetweenFromEndOf(*this, open, close, n));
}
// As in GetBetweenRef, the flag is fixed at true and RefOf is not used.
byteEx byteEx::GetBetweenFromEndRef(const byteEx& open, const byteEx& close, int64_t n) const {
    return View(*this, BetweenFromEndOf(*this, open, close, n), true);
}
byteEx& byteEx::SetBetweenFromEnd(const byteEx& open, const byteEx& close, const byteEx& replacement,
                                  int64_t n) {
    return delim::Replace(*this, BetweenFromEndOf(*this, open, close, n), replacement);
}

} // namespace Zorv
