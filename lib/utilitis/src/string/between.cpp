// The text between pair n of an opening and a closing delimiter, counted from the start or from
// the end, in every result form, for stringEx and wstringEx (rules in string/delim_impl.h).
#include "string/delim_impl.h"

namespace Zorv {
namespace {

using namespace delim;

// Search and result are kept apart: this helper turns a string and two delimiters into a Sel, and
// each public method hands that Sel to Value, View, Into, Locate or delim::Replace. F can't be
// deduced, so callers name the finder, while S follows from the arguments. Since s, open and close
// share S, mixing stringEx with wstringEx does not compile.
template <template <class> class F, class S>
Sel BetweenOf(const S& s, const S& open, const S& close, int64_t n) {
    // Both finders are built over the same s and with the same F, so the opening and closing
    // delimiters are matched under one case rule. The opening finder has to come first, as its
    // position is all that tells the two apart. n is passed on as given, with no range check at
    // this level.
    return Between(F<S>{s, open}, F<S>{s, close}, s.Length(), n);
}
// Takes the same arguments as BetweenOf and yields the same Sel type, so every result form works
// with either counting direction. A caller changes direction by changing the helper and nothing
// else.
template <template <class> class F, class S>
Sel BetweenFromEndOf(const S& s, const S& open, const S& close, int64_t n) {
    return BetweenFromEnd(F<S>{s, open}, F<S>{s, close}, s.Length(), n);
}

// Passing nullptr as the sink asks PairRanges for its count alone, so no vector is needed. SplitOf
// relies on the same walk, which keeps the two in step: when PairRanges returns 2, this gives 2
// and SplitOf gives true; when it returns 0, they give 0 and false.
template <template <class> class F, class S> uint64_t CountOf(const S& s, const S& open, const S& close) {
    return PairRanges(F<S>{s, open}, F<S>{s, close}, s.Length(), nullptr);
}
template <template <class> class F, class S>
bool SplitOf(const S& s, std::vector<TextRange>& out, const S& open, const S& close) {
    // Ranges left from an earlier call must go first, otherwise a reused vector would still hold
    // them after a search that finds no pair and returns false. Clearing a std::vector keeps its
    // capacity, so reusing one across calls can save allocations.
    out.clear();
    return PairRanges(F<S>{s, open}, F<S>{s, close}, s.Length(), &out) != 0;
}

} // namespace

// ---- stringEx ----

stringEx stringEx::GetBetween(const stringEx& open, const stringEx& close, int64_t n) const {
    // The plain name goes through Value here, whereas wstringEx::GetBetween goes through View.
    // Code moved between the two classes therefore can't assume the same kind of result from the
    // same method name.
    return Value(*this, BetweenOf<ExactFinder>(*this, open, close, n));
}
stringEx stringEx::GetBetweenNoCase(const stringEx& open, const stringEx& close, int64_t n) const {
    // Ignoring case is purely a matter of the finder used for the search. Value still receives
    // *this itself, not a case-folded copy.
    return Value(*this, BetweenOf<NoCaseFinder>(*this, open, close, n));
}
stringEx stringEx::GetBetweenRef(const stringEx& open, const stringEx& close, int64_t n) const {
    // All Ref forms of stringEx pass false as View's last argument, while the wstringEx calls to
    // View pass true. Keep that difference when adding a form to either class.
    return View(*this, BetweenOf<ExactFinder>(*this, open, close, n), false);
}
stringEx stringEx::GetBetweenRefNoCase(const stringEx& open, const stringEx& close, int64_t n) const {
    return View(*this, BetweenOf<NoCaseFinder>(*this, open, close, n), false);
}
stringEx& stringEx::SetBetween(const stringEx& open, const stringEx& close, const stringEx& text, int64_t n) {
    // The selection is worked out as an argument, so the search ends before Replace changes the
    // string. Each call searches afresh: if text itself contains the delimiters, a second call
    // sees them and may select a different pair. The delim:: qualifier is needed wherever the
    // class has a member called Replace, since unqualified lookup would stop at that member.
    return delim::Replace(*this, BetweenOf<ExactFinder>(*this, open, close, n), text);
}
stringEx& stringEx::SetBetweenNoCase(const stringEx& open, const stringEx& close, const stringEx& text,
                                     int64_t n) {
    return delim::Replace(*this, BetweenOf<NoCaseFinder>(*this, open, close, n), text);
}
stringEx stringEx::GetBetweenFromEnd(const stringEx& open, const stringEx& close, int64_t n) const {
    return Value(*this, BetweenFromEndOf<ExactFinder>(*this, open, close, n));
}
stringEx stringEx::GetBetweenFromEndNoCase(const stringEx& open, const stringEx& close, int64_t n) const {
    return Value(*this, BetweenFromEndOf<NoCaseFinder>(*this, open, close, n));
}
stringEx stringEx::GetBetweenFromEndRef(const stringEx& open, const stringEx& close, int64_t n) const {
    return View(*this, BetweenFromEndOf<ExactFinder>(*this, open, close, n), false);
}
stringEx stringEx::GetBetweenFromEndRefNoCase(const stringEx& open, const stringEx& close, int64_t n) const {
    return View(*this, BetweenFromEndOf<NoCaseFinder>(*this, open, close, n), false);
}
stringEx& stringEx::SetBetweenFromEndNoCase(const stringEx& open, const stringEx& close, const stringEx& text,
                                            int64_t n) {
    return delim::Replace(*this, BetweenFromEndOf<NoCaseFinder>(*this, open, close, n), text);
}

stringEx& stringEx::SetBetweenFromEnd(const stringEx& open, const stringEx& close, const stringEx& text,
                                      int64_t n) {
    return delim::Replace(*this, BetweenFromEndOf<ExactFinder>(*this, open, close, n), text);
}
void stringEx::GetBetween(stringEx& out, const stringEx& open, const stringEx& close, int64_t n) const {
    // Matching is complete before Into runs, so writing to out can't disturb the search, even if
    // out is the same object as open or close.
    Into(*this, out, BetweenOf<ExactFinder>(*this, open, close, n));
}
void stringEx::GetBetweenNoCase(stringEx& out, const stringEx& open, const stringEx& close, int64_t n) const {
    Into(*this, out, BetweenOf<NoCaseFinder>(*this, open, close, n));
}
void stringEx::GetBetweenFromEnd(stringEx& out, const stringEx& open, const stringEx& close,
                                 int64_t n) const {
    Into(*this, out, BetweenFromEndOf<ExactFinder>(*this, open, close, n));
}
void stringEx::GetBetweenFromEndNoCase(stringEx& out, const stringEx& open, const stringEx& close,
                                       int64_t n) const {
    Into(*this, out, BetweenFromEndOf<NoCaseFinder>(*this, open, close, n));
}
bool stringEx::GetBetweenRange(const stringEx& open, const stringEx& close, uint64_t& offset,
                               uint64_t& length, int64_t n) const {
    // Locate reports success through the bool and the place through offset and length, so a caller
    // can tell a missing pair from a pair with nothing between its delimiters. Test the result
    // before using the two outputs.
    return Locate(*this, BetweenOf<ExactFinder>(*this, open, close, n), offset, length);
}
bool stringEx::GetBetweenRangeNoCase(const stringEx& open, const stringEx& close, uint64_t& offset,
                                     uint64_t& length, int64_t n) const {
    return Locate(*this, BetweenOf<NoCaseFinder>(*this, open, close, n), offset, length);
}
uint64_t stringEx::CountBetween(const stringEx& open, const stringEx& close) const {
    return CountOf<ExactFinder>(*this, open, close);
}
uint64_t stringEx::CountBetweenNoCase(const stringEx& open, const stringEx& close) const {
    return CountOf<NoCaseFinder>(*this, open, close);
}
bool stringEx::SplitBetween(std::vector<TextRange>& out, const stringEx& open, const stringEx& close) const {
    // Old contents of out are dropped on every call, including one that returns false, so results
    // from several strings can't be gathered by passing the same vector repeatedly.
    return SplitOf<ExactFinder>(*this, out, open, close);
}
bool stringEx::SplitBetweenNoCase(std::vector<TextRange>& out, const stringEx& open,
                                  const stringEx& close) const {
    return SplitOf<NoCaseFinder>(*this, out, open, close);
}

// ---- wstringEx ----

bool wstringEx::FindBetween(const wstringEx& open, const wstringEx& close, uint64_t& offset, uint64_t& length,
                            int64_t n) const {
    // This is the exact-case search behind GetBetweenRange as well, so a change here alters both
    // methods.
    return Locate(*this, BetweenOf<ExactFinder>(*this, open, close, n), offset, length);
}
void wstringEx::GetBetweenInto(wstringEx& out, const wstringEx& open, const wstringEx& close,
                               int64_t n) const {
    // The exact-case filling form has its own name in this class; its siblings that ignore case or
    // count from the end are overloads of the GetBetween names, told apart by the leading
    // non-const out.
    Into(*this, out, BetweenOf<ExactFinder>(*this, open, close, n));
}
wstringEx wstringEx::GetBetween(const wstringEx& open, const wstringEx& close, int64_t n) const {
    // Goes through View, with GetBetweenCopy as the counterpart that goes through Value. Choose
    // the Copy form where the stringEx behaviour of GetBetween is wanted.
    return View(*this, BetweenOf<ExactFinder>(*this, open, close, n), true);
}
wstringEx wstringEx::GetBetweenNoCase(const wstringEx& open, const wstringEx& close, int64_t n) const {
    return View(*this, BetweenOf<NoCaseFinder>(*this, open, close, n), true);
}
wstringEx wstringEx::GetBetweenCopy(const wstringEx& open, const wstringEx& close, int64_t n) const {
    return Value(*this, BetweenOf<ExactFinder>(*this, open, close, n));
}
wstringEx wstringEx::GetBetweenCopyNoCase(const wstringEx& open, const wstringEx& close, int64_t n) const {
    return Value(*this, BetweenOf<NoCaseFinder>(*this, open, close, n));
}
wstringEx& wstringEx::ReplaceBetween(const wstringEx& open, const wstringEx& close, const wstringEx& text,
                                     int64_t n) {
    // Returns a reference to a wstringEx, so calls can be chained; each link then searches the
    // text left by the one before it, and n is counted anew in that text.
    return delim::Replace(*this, BetweenOf<ExactFinder>(*this, open, close, n), text);
}
wstringEx& wstringEx::ReplaceBetweenNoCase(const wstringEx& open, const wstringEx& close,
                                           const wstringEx& text, int64_t n) {
    return delim::Replace(*this, BetweenOf<NoCaseFinder>(*this, open, close, n), text);
}
wstringEx wstringEx::GetBetweenFromEnd(const wstringEx& open, const wstringEx& close, int64_t n) const {
    return View(*this, BetweenFromEndOf<ExactFinder>(*this, open, close, n), true);
}
wstringEx wstringEx::GetBetweenFromEndNoCase(const wstringEx& open, const wstringEx& close, int64_t n) const {
    return View(*this, BetweenFromEndOf<NoCaseFinder>(*this, open, close, n), true);
}
wstringEx wstringEx::GetBetweenFromEndCopy(const wstringEx& open, const wstringEx& close, int64_t n) const {
    return Value(*this, BetweenFromEndOf<ExactFinder>(*this, open, close, n));
}
wstringEx wstringEx::GetBetweenFromEndCopyNoCase(const wstringEx& open, const wstringEx& close,
                                                 int64_t n) const {
    return Value(*this, BetweenFromEndOf<NoCaseFinder>(*this, open, close, n));
}
wstringEx& wstringEx::ReplaceBetweenFromEnd(const wstringEx& open, const wstringEx& close,
                                            const wstringEx& text, int64_t n) {
    return delim::Replace(*this, BetweenFromEndOf<ExactFinder>(*this, open, close, n), text);
}
wstringEx& wstringEx::ReplaceBetweenFromEndNoCase(const wstringEx& open, const wstringEx& close,
                                                  const wstringEx& text, int64_t n) {
    return delim::Replace(*this, BetweenFromEndOf<NoCaseFinder>(*this, open, close, n), text);
}

void wstringEx::GetBetweenNoCase(wstringEx& out, const wstringEx& open, const wstringEx& close,
                                 int64_t n) const {
    Into(*this, out, BetweenOf<NoCaseFinder>(*this, open, close, n));
}
void wstringEx::GetBetweenFromEnd(wstringEx& out, const wstringEx& open, const wstringEx& close,
                                  int64_t n) const {
    Into(*this, out, BetweenFromEndOf<ExactFinder>(*this, open, close, n));
}
void wstringEx::GetBetweenFromEndNoCase(wstringEx& out, const wstringEx& open, const wstringEx& close,
                                        int64_t n) const {
    Into(*this, out, BetweenFromEndOf<NoCaseFinder>(*this, open, close, n));
}
bool wstringEx::GetBetweenRange(const wstringEx& open, const wstringEx& close, uint64_t& offset,
                                uint64_t& length, int64_t n) const {
    // Forwards to FindBetween instead of repeating the search, so both names give the same answer.
    // The NoCase variant below has no such twin and calls Locate directly.
    return FindBetween(open, close, offset, length, n);
}
bool wstringEx::GetBetweenRangeNoCase(const wstringEx& open, const wstringEx& close, uint64_t& offset,
                                      uint64_t& length, int64_t n) const {
    return Locate(*this, BetweenOf<NoCaseFinder>(*this, open, close, n), offset, length);
}
uint64_t wstringEx::CountBetween(const wstringEx& open, const wstringEx& close) const {
    return CountOf<ExactFinder>(*this, open, close);
}
uint64_t wstringEx::CountBetweenNoCase(const wstringEx& open, const wstringEx& close) const {
    return CountOf<NoCaseFinder>(*this, open, close);
}
bool wstringEx::SplitBetween(std::vector<TextRange>& out, const wstringEx& open,
                             const wstringEx& close) const {
    // The vector holds the same TextRange type as for stringEx, so code that walks the ranges can
    // serve both classes.
    return SplitOf<ExactFinder>(*this, out, open, close);
}
bool wstringEx::SplitBetweenNoCase(std::vector<TextRange>& out, const wstringEx& open,
                                   const wstringEx& close) const {
    return SplitOf<NoCaseFinder>(*this, out, open, close);
}

} // namespace Zorv
