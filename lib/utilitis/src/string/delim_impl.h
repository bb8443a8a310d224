// The one engine behind the delimiter families of stringEx and wstringEx (the text after the n-th
// occurrence, the n-th field, the text between an opening and a closing delimiter, each counted
// from the start or from the end): it works out which part of the source a call selects, and the
// result forms (value, borrowed view, output string, in-place replacement, offset and length)
// deliver that selection. Written once over the string class S and a finder policy (exact or
// without regard to case), so the 8-bit and the wide members share every rule.
//
// Occurrences counted from the start never overlap: each is searched from the end of the one
// before. Occurrences counted from the end are each searched with the previous start minus one as
// bound, and the walk ends once an occurrence starts at index 0. Lengths that unsigned arithmetic
// could wrap (a closing delimiter found inside the opening one, two overlapping exact occurrences)
// run to the end of the text instead, so no selection ever reaches beyond the text.
#pragma once

#include <vector>

#include "string/output_alias.h"
#include "string/split.h"
#include "string/stringEx.h"

namespace Zorv::delim {

// What a rule selects: nothing, a range of the source, or the source as a whole (delivered as a
// copy of the source object, sharing its block).
enum class Kind : uint8 { None, Range, Whole };

struct Sel {
    Kind kind = Kind::None;
    uint64_t off = npos;
    uint64_t len = npos;
    // The 8-bit views normally give an empty result as a copy of the empty string; a few rules
    // (negative indexes) hand out a view of the source even when it is empty.
    bool view = false;

    static Sel None() { return {}; }
    static Sel Whole() { return {Kind::Whole, 0, 0, false}; }
    static Sel Range(uint64_t off, uint64_t len, bool view = false) { return {Kind::Range, off, len, view}; }
};

// Finders: forward search from an index, backward search with a bound. The exact backward search
// finds an occurrence that starts at or before the bound, the case-insensitive one an occurrence
// that ends at or before it (so only the exact one can yield overlapping occurrences).
template <class S> struct ExactFinder {
    const S& text;
    const S& pattern;
    uint64_t Fwd(uint64_t from) const { return text.Find(pattern, from); }
    uint64_t Back(uint64_t bound) const { return text.RFind(pattern, bound); }
};

template <class S> struct NoCaseFinder {
    const S& text;
    const S& pattern;
    uint64_t Fwd(uint64_t from) const { return text.FindNoCase(pattern, from); }
    uint64_t Back(uint64_t bound) const { return text.RFindNoCase(pattern, bound); }
};

// ---- occurrence walks ---------------------------------------------------------------------------

// Forward occurrences 1..want: how many exist, the start and end of the last one found and the end
// of the one before it (0 when the last one found is the first).
struct FwdWalk {
    uint64_t found = 0;
    uint64_t start = npos;
    uint64_t end = 0;
    uint64_t prevEnd = 0;
};

template <class F> FwdWalk WalkForward(const F& f, uint64_t dlen, uint64_t want) {
    FwdWalk w;
    uint64_t e = 0;
    for (uint64_t k = 1; k <= want; ++k) {
        const uint64_t o = f.Fwd(e);
        if (o == npos) break;
        w.prevEnd = e;
        w.start = o;
        e = o + dlen;
        w.end = e;
        w.found = k;
        if (dlen == 0) {
            // An empty delimiter is found at the search start again and again: every further
            // occurrence is this one, so a huge index needs no loop.
            w.found = want;
            break;
        }
    }
    return w;
}

// Backward occurrences 0..want-1: how many exist, the start of the last one found and of the one
// before it (npos, standing for the end of the text, when the last one found is occurrence 0).
struct BackWalk {
    uint64_t found = 0;
    uint64_t start = npos;
    uint64_t prevStart = npos;
};

template <class F> BackWalk WalkBackward(const F& f, uint64_t want) {
    BackWalk w;
    uint64_t bound = npos;
    for (uint64_t k = 0; k < want; ++k) {
        if (k > 0) {
            if (w.start == 0) break; // nothing starts before index 0
            bound = w.start - 1;
        }
        const uint64_t p = f.Back(bound);
        if (p == npos) break;
        w.prevStart = w.start;
        w.start = p;
        w.found = k + 1;
    }
    return w;
}

// [from, to) clipped to the text of length len; a wrapped end (to < from) runs to the end.
inline Sel Clipped(uint64_t from, uint64_t to, uint64_t len) {
    if (from >= len) return Sel::Range(len, 0);
    if (to < from || to > len) to = len;
    return Sel::Range(from, to - from);
}

// ---- selection rules ----------------------------------------------------------------------------

// Text after forward occurrence n (counted from 1). n = 0 is the whole source; a negative n is a
// view of all of the text.
template <class F> Sel After(const F& f, uint64_t len, uint64_t dlen, int64_t n) {
    if (n < 0) return Sel::Range(0, len, true);
    if (n == 0) return Sel::Whole();
    const FwdWalk w = WalkForward(f, dlen, static_cast<uint64_t>(n));
    if (w.found != static_cast<uint64_t>(n)) return Sel::None();
    return Clipped(w.end, len, len);
}

// Text after backward occurrence n (the last is 0). With exactly n occurrences the start of the
// text acts as the occurrence before the first, so the whole source is selected.
template <class F> Sel AfterLast(const F& f, uint64_t len, uint64_t dlen, int64_t n) {
    if (n < 0) return Sel::None();
    const uint64_t want = static_cast<uint64_t>(n) + 1;
    const BackWalk w = WalkBackward(f, want);
    if (w.found == want) return Clipped(w.start + dlen, len, len);
    if (w.found == want - 1) return Sel::Whole();
    return Sel::None();
}

// Field n counted from the start (field 0 precedes the first occurrence). A negative n selects
// the whole text for a non-empty delimiter and the empty text at 0 for an empty one. With fewer
// than n occurrences nothing is selected, unless lastField asks for the last field instead (the
// replacing and range forms).
template <class F> Sel Field(const F& f, uint64_t len, uint64_t dlen, int64_t n, bool lastField) {
    if (n < 0) return Sel::Range(0, dlen ? len : 0, true);
    const uint64_t un = static_cast<uint64_t>(n);
    const FwdWalk w = WalkForward(f, dlen, un + 1);
    if (w.found == un + 1) return Clipped(w.prevEnd, w.start, len);
    if (w.found == un && un >= 1) return Clipped(w.end, len, len);
    if (w.found == 0) return un == 0 ? Sel::Whole() : Sel::None();
    if (lastField) return Clipped(w.end, len, len);
    return Sel::None();
}

// The field the replacing forms replace: as Field with lastField, except that an empty text has
// only field 0, whatever the delimiter (an empty delimiter would otherwise find field n anywhere).
template <class F> Sel FieldToReplace(const F& f, uint64_t len, uint64_t dlen, int64_t n) {
    if (len == 0 && n > 0) return Sel::None();
    return Field(f, len, dlen, n, true);
}

// Field n counted from the end (field 0 follows the last occurrence).
template <class F> Sel FieldFromEnd(const F& f, uint64_t len, uint64_t dlen, int64_t n) {
    if (n < 0) return Sel::None();
    const uint64_t want = static_cast<uint64_t>(n) + 1;
    const BackWalk w = WalkBackward(f, want);
    if (w.found == want) {
        const uint64_t from = w.start + dlen;
        if (from >= len) return Sel::Range(len, 0); // the delimiter ends the text
        const uint64_t to = w.prevStart == npos ? len : w.prevStart;
        return Clipped(from, to, len);
    }
    if (w.found == want - 1 && n >= 1) return Sel::Range(0, w.start < len ? w.start : len);
    if (w.found == 0 && n == 0) return Sel::Whole();
    return Sel::None();
}

// Pairs of an opening and a closing delimiter counted from the start. The closing delimiter is
// searched from the opening one's own start, and the next pair's opening delimiter from the end of
// this one, so an opening delimiter inside a pair opens the next pair. visit(k, open, close) sees
// pair k (the opening delimiter's start, the closing one's start) and returns false to stop.
// Returns the number of pairs visited. Empty or equal delimiters give no pairs.
//
// A closing delimiter found for one pair is also the first one at or after the next opening
// delimiter while it lies at or after it, so it is searched again only once it is passed: a run
// of opening delimiters before one closing delimiter costs one search each, not one scan each.
template <class F, class Visit> uint64_t WalkPairs(const F& open, const F& close, Visit&& visit) {
    const uint64_t olen = open.pattern.Length();
    if (olen == 0 || close.pattern.Length() == 0 || open.pattern == close.pattern) return 0;
    uint64_t from = 0;
    uint64_t b = npos;
    for (uint64_t k = 0;; ++k) {
        const uint64_t a = open.Fwd(from);
        if (a == npos) return k;
        if (b == npos || b < a) b = close.Fwd(a);
        if (b == npos) return k;
        if (!visit(k, a, b)) return k + 1;
        from = a + olen;
    }
}

// The enclosed text of a pair: from behind the opening delimiter up to the closing one, or to the
// end when the closing delimiter was found inside the opening one.
inline Sel PairText(uint64_t a, uint64_t b, uint64_t olen, uint64_t len) {
    return Clipped(a + olen, b, len);
}

// Pair n counted from the start. A negative n selects the empty text at 0.
template <class F> Sel Between(const F& open, const F& close, uint64_t len, int64_t n) {
    const uint64_t olen = open.pattern.Length();
    if (olen == 0 || close.pattern.Length() == 0 || open.pattern == close.pattern) return Sel::None();
    if (n < 0) return Sel::Range(0, 0, true);
    Sel found = Sel::None();
    WalkPairs(open, close, [&](uint64_t k, uint64_t a, uint64_t b) {
        if (k != static_cast<uint64_t>(n)) return true;
        found = PairText(a, b, olen, len);
        return false;
    });
    return found;
}

// The ranges of every pair's enclosed text, in order.
template <class F>
uint64_t PairRanges(const F& open, const F& close, uint64_t len, std::vector<TextRange>* out) {
    const uint64_t olen = open.pattern.Length();
    return WalkPairs(open, close, [&](uint64_t, uint64_t a, uint64_t b) {
        if (out) {
            const Sel s = PairText(a, b, olen, len);
            out->push_back(TextRange{s.off, s.len});
        }
        return true;
    });
}

// The field that holds index pos: its number as the forward walk of Field counts it, and pos's
// offset from the field's start. An index inside an occurrence, past the text, or an empty
// delimiter (whose fields never end) gives false with both outputs npos.
template <class F>
bool FieldIndex(const F& f, uint64_t len, uint64_t dlen, uint64_t pos, uint64_t& index, uint64_t& offset) {
    index = offset = npos;
    if (pos >= len || dlen == 0) return false;
    uint64_t start = 0;
    for (uint64_t k = 0;; ++k) {
        const uint64_t o = f.Fwd(start);
        if (o == npos || o > pos) {
            index = k;
            offset = pos - start;
            return true;
        }
        if (pos < o + dlen) return false;
        start = o + dlen;
    }
}

// Pair n counted from the end: a closing delimiter searched backward, then the opening one at or
// before it; the next pair lies before this pair's opening delimiter.
template <class F> Sel BetweenFromEnd(const F& open, const F& close, uint64_t len, int64_t n) {
    const uint64_t olen = open.pattern.Length();
    if (olen == 0 || close.pattern.Length() == 0 || open.pattern == close.pattern) return Sel::None();
    if (n < 0) return Sel::None();
    uint64_t bound = npos;
    for (uint64_t k = 0;; ++k) {
        const uint64_t b = close.Back(bound);
        if (b == npos) return Sel::None();
        const uint64_t a = open.Back(b);
        if (a == npos) return Sel::None();
        if (k == static_cast<uint64_t>(n)) return Clipped(a + olen, b, len);
        if (a == 0) return Sel::None();
        bound = a - 1;
    }
}

// ---- rewriting a string whose arguments may view it ----------------------------------------------

using Zorv::ReadsBlockOf;

// ---- result forms -------------------------------------------------------------------------------

template <class S> const S& EmptyOf() {
    if constexpr (std::is_same_v<S, stringEx>)
        return EmptyString;
    else if constexpr (std::is_same_v<S, wstringEx>)
        return EmptyWString;
    else
        return EmptyBytes;
}

// A new string holding the selection; the whole source is a copy of the source object.
template <class S> S Value(const S& src, const Sel& s) {
    if (s.kind == Kind::Whole) return src;
    if (s.kind == Kind::None || s.len == 0) return EmptyOf<S>();
    if (s.off == 0 && s.len == src.Length()) return src;
    return S(src.CStr() + s.off, s.len);
}

// A borrowed view of the selection, valid while the source is alive and unchanged. The whole
// source is a copy of the source object; an empty selection is a copy of the empty string unless
// emptyAsView (or the rule) asks for a view of length 0.
template <class S> S View(const S& src, const Sel& s, bool emptyAsView) {
    if (s.kind == Kind::Whole) return src;
    if (s.kind == Kind::None || (s.len == 0 && !emptyAsView && !s.view)) return EmptyOf<S>();
    return S::WrapMemory(src.CStr() + s.off, s.len);
}

// The selection written into out, which may be the source itself (then cut in place). Nothing
// selected, or an empty selection, empties out.
template <class S> void Into(const S& src, S& out, const Sel& s) {
    if (s.kind == Kind::Whole) {
        out.AssignSub(src, 0, npos);
        return;
    }
    if (s.kind == Kind::None || s.len == 0) {
        out.Clear();
        return;
    }
    out.AssignSub(src, s.off, s.len);
}

// The selection of src replaced by text (which may be src itself or a view of it). Nothing selected
// leaves src as it was, and so does an empty text put in place of an empty selection.
template <class S> S& Replace(S& src, const Sel& s, const S& text) {
    if (s.kind == Kind::None) return src;
    const uint64_t off = s.kind == Kind::Whole ? 0 : s.off;
    const uint64_t len = s.kind == Kind::Whole ? src.Length() : s.len;
    if (len == 0 && text.Length() == 0) return src;
    src.ReplaceRange(off, len, text);
    return src;
}

// Offset and length of the selection; false with both npos when nothing is selected.
template <class S> bool Locate(const S& src, const Sel& s, uint64_t& off, uint64_t& len) {
    if (s.kind == Kind::None) {
        off = len = npos;
        return false;
    }
    off = s.kind == Kind::Whole ? 0 : s.off;
    len = s.kind == Kind::Whole ? src.Length() : s.len;
    return true;
}

} // namespace Zorv::delim
