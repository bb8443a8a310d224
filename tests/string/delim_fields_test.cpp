// Fields and the text after the n-th delimiter occurrence, 8-bit and wide, against a table computed
// from Python's str.split (gen_delim_cases.py), in every result form; then the cases that the
// table cannot express (overlapping and empty delimiters, views, in-place outputs, aliasing).
#include <gtest/gtest.h>

#include "delim_test_util.h"
#include "string/stringEx.h"

using namespace Zorv;
using delimtest::Make;
using delimtest::PointsInto;
using delimtest::Str;

namespace {

// Each table row pairs a text, a delimiter and a number n with the results expected from it.
// CheckAllCases walks the table and hands a row to CheckCase, which is written once and reaches
// the string members through Family<S>, so both widths are held to the same expectations. Getters
// are tried in four forms, setters on a fresh copy of the text. An adapter in Family that returns
// false tells CheckCase to skip that comparison, so a combination without an adapter call does not
// fail the row.
struct DelimCase {
    const char* text;
    const char* delim;
    int64_t n;
    bool nocase;
    const char* field;
    const char* fieldFromEnd;
    const char* after;
    const char* afterLast;
    // The four set columns hold the whole text after the edit, with "R" as the replacement that
    // CheckCase passes in.
    const char* setAfter;
    const char* setAfterLast;
    const char* setField;
    const char* setFieldFromEnd;
    // A negative offset marks a row where FindField must report nothing. It is still compared
    // after a cast to uint64_t, so -1 would demand an offset of 0xFFFFFFFFFFFFFFFF.
    int64_t findOffset;
    int64_t findLength;
};

const DelimCase kCases[] = {
#include "delim_cases.inc"
};

// The members of each width under one set of names; nc picks the NoCase member.
template <class S> struct Family;

// In the 8-bit class the output forms are overloads of the getter names with the output string as
// first argument, so swapping o and d here would still compile and test something else.
template <> struct Family<stringEx> {
    using S = stringEx;
    static S Field(const S& s, const S& d, int64_t n, bool nc) {
        return nc ? s.GetFieldNoCase(d, n) : s.GetField(d, n);
    }
    static S FieldRef(const S& s, const S& d, int64_t n, bool nc) {
        return nc ? s.GetFieldRefNoCase(d, n) : s.GetFieldRef(d, n);
    }
    static void FieldOut(const S& s, S& o, const S& d, int64_t n, bool nc) {
        nc ? s.GetFieldNoCase(o, d, n) : s.GetField(o, d, n);
    }
    static S FromEnd(const S& s, const S& d, int64_t n, bool nc) {
        return nc ? s.GetFieldFromEndNoCase(d, n) : s.GetFieldFromEnd(d, n);
    }
    static S FromEndRef(const S& s, const S& d, int64_t n, bool nc) {
        return nc ? s.GetFieldFromEndRefNoCase(d, n) : s.GetFieldFromEndRef(d, n);
    }
    static void FromEndOut(const S& s, S& o, const S& d, int64_t n, bool nc) {
        nc ? s.GetFieldFromEndNoCase(o, d, n) : s.GetFieldFromEnd(o, d, n);
    }
    static S After(const S& s, const S& d, int64_t n, bool nc) {
        return nc ? s.GetAfterNoCase(d, n) : s.GetAfter(d, n);
    }
    static S AfterRef(const S& s, const S& d, int64_t n, bool nc) {
        return nc ? s.GetAfterRefNoCase(d, n) : s.GetAfterRef(d, n);
    }
    static void AfterOut(const S& s, S& o, const S& d, int64_t n, bool nc) {
        nc ? s.GetAfterNoCase(o, d, n) : s.GetAfter(o, d, n);
    }
    static S AfterLast(const S& s, const S& d, int64_t n, bool nc) {
        return nc ? s.GetAfterLastNoCase(d, n) : s.GetAfterLast(d, n);
    }
    static S AfterLastRef(const S& s, const S& d, int64_t n, bool nc) {
        return nc ? s.GetAfterLastRefNoCase(d, n) : s.GetAfterLastRef(d, n);
    }
    static void AfterLastOut(const S& s, S& o, const S& d, int64_t n, bool nc) {
        nc ? s.GetAfterLastNoCase(o, d, n) : s.GetAfterLast(o, d, n);
    }
    // Both comparisons have a member here, so the result is true whatever nc is and CheckCase
    // checks the edited text.
    static bool SetAfter(S& s, const S& d, int64_t n, const S& r, bool nc) {
        nc ? s.SetAfterNoCase(d, n, r) : s.SetAfter(d, n, r);
        return true;
    }
    static bool SetAfterLast(S& s, const S& d, int64_t n, const S& r, bool nc) {
        nc ? s.SetAfterLastNoCase(d, n, r) : s.SetAfterLast(d, n, r);
        return true;
    }
    // Only the case-insensitive form counted from the start belongs to this family.
    static bool SetField(S& s, const S& d, int64_t n, const S& r, bool nc) {
        // Returning before s is touched makes CheckCase ignore the setField column for exact 8-bit
        // rows.
        if (!nc) return false;
        s.SetFieldNoCase(d, n, r);
        return true;
    }
    static bool SetFieldFromEnd(S& s, const S& d, int64_t n, const S& r, bool nc) {
        nc ? s.SetFieldFromEndNoCase(d, n, r) : s.SetFieldFromEnd(d, n, r);
        return true;
    }
    // Returning false leaves the three outputs alone, and CheckCase then skips its offset, length
    // and found checks for 8-bit strings.
    static bool FindField(const S&, const S&, int64_t, bool, uint64_t&, uint64_t&, bool&) { return false; }
};

// The wide class spells the same operations differently: output forms carry Into in their names
// and the setters are Replace members. Rows with nocase set exercise just ReplaceAfterNoCase among
// the setters, while exact rows run all four setters and FindField.
template <> struct Family<wstringEx> {
    using S = wstringEx;
    static S Field(const S& s, const S& d, int64_t n, bool nc) {
        return nc ? s.GetFieldNoCase(d, n) : s.GetField(d, n);
    }
    static S FieldRef(const S& s, const S& d, int64_t n, bool nc) {
        return nc ? s.GetFieldRefNoCase(d, n) : s.GetFieldRef(d, n);
    }
    static void FieldOut(const S& s, S& o, const S& d, int64_t n, bool nc) {
        nc ? s.GetFieldIntoNoCase(o, d, n) : s.GetFieldInto(o, d, n);
    }
    static S FromEnd(const S& s, const S& d, int64_t n, bool nc) {
        return nc ? s.GetFieldFromEndNoCase(d, n) : s.GetFieldFromEnd(d, n);
    }
    static S FromEndRef(const S& s, const S& d, int64_t n, bool nc) {
        return nc ? s.GetFieldFromEndRefNoCase(d, n) : s.GetFieldFromEndRef(d, n);
    }
    static void FromEndOut(const S& s, S& o, const S& d, int64_t n, bool nc) {
        nc ? s.GetFieldFromEndIntoNoCase(o, d, n) : s.GetFieldFromEndInto(o, d, n);
    }
    static S After(const S& s, const S& d, int64_t n, bool nc) {
        return nc ? s.GetAfterNoCase(d, n) : s.GetAfter(d, n);
    }
    static S AfterRef(const S& s, const S& d, int64_t n, bool nc) {
        return nc ? s.GetAfterRefNoCase(d, n) : s.GetAfterRef(d, n);
    }
    static void AfterOut(const S& s, S& o, const S& d, int64_t n, bool nc) {
        nc ? s.GetAfterIntoNoCase(o, d, n) : s.GetAfterInto(o, d, n);
    }
    static S AfterLast(const S& s, const S& d, int64_t n, bool nc) {
        return nc ? s.GetAfterLastNoCase(d, n) : s.GetAfterLast(d, n);
    }
    static S AfterLastRef(const S& s, const S& d, int64_t n, bool nc) {
        return nc ? s.GetAfterLastRefNoCase(d, n) : s.GetAfterLastRef(d, n);
    }
    static void AfterLastOut(const S& s, S& o, const S& d, int64_t n, bool nc) {
        nc ? s.GetAfterLastIntoNoCase(o, d, n) : s.GetAfterLastInto(o, d, n);
    }
    static bool SetAfter(S& s, const S& d, int64_t n, const S& r, bool nc) {
        nc ? s.ReplaceAfterNoCase(d, n, r) : s.ReplaceAfter(d, n, r);
        return true;
    }
    static bool SetAfterLast(S& s, const S& d, int64_t n, const S& r, bool nc) {
        // Case-insensitive rows stop here, so their setAfterLast column is checked through the
        // 8-bit family alone.
        if (nc) return false;
        s.ReplaceAfterLast(d, n, r);
        return true;
    }
    static bool SetField(S& s, const S& d, int64_t n, const S& r, bool nc) {
        if (nc) return false;
        s.ReplaceField(d, n, r);
        return true;
    }
    static bool SetFieldFromEnd(S& s, const S& d, int64_t n, const S& r, bool nc) {
        if (nc) return false;
        s.ReplaceFieldFromEnd(d, n, r);
        return true;
    }
    // The return value says whether the search was run at all; whether it found a field comes back
    // separately in found. Mixing the two up would turn a legitimate miss into a skipped check.
    static bool FindField(const S& s, const S& d, int64_t n, bool nc, uint64_t& off, uint64_t& len,
                          bool& found) {
        if (nc) return false;
        found = s.FindField(d, n, off, len);
        return true;
    }
};

template <class S> void CheckCase(const DelimCase& c) {
    using F = Family<S>;
    const S src = Make<S>(c.text);
    const S d = Make<S>(c.delim);
    // The set columns are compared with edits made from this text, so changing it means
    // regenerating the table.
    const S r = Make<S>("R");
    const int64_t n = c.n;
    const bool nc = c.nocase;

    // Every getter in every form: value, view, output into another string and into the source.
    struct Get {
        const char* name;
        const char* expected;
        // Plain function pointers, so the adapters must be static and keep exactly these
        // signatures in both specializations.
        S (*value)(const S&, const S&, int64_t, bool);
        S (*ref)(const S&, const S&, int64_t, bool);
        void (*out)(const S&, S&, const S&, int64_t, bool);
    };
    // A new getter needs one row here, its column in DelimCase and its three adapters in both
    // families.
    const Get gets[] = {
        {"field", c.field, F::Field, F::FieldRef, F::FieldOut},
        {"fieldFromEnd", c.fieldFromEnd, F::FromEnd, F::FromEndRef, F::FromEndOut},
        {"after", c.after, F::After, F::AfterRef, F::AfterOut},
        {"afterLast", c.afterLast, F::AfterLast, F::AfterLastRef, F::AfterLastOut},
    };
    for (const Get& g : gets) {
        SCOPED_TRACE(g.name);
        EXPECT_EQ(g.expected, Str(g.value(src, d, n, nc)));
        // The view may borrow the text of src, which therefore has to stay alive and unmodified
        // until the checks on view are done.
        const S view = g.ref(src, d, n, nc);
        EXPECT_EQ(g.expected, Str(view));
        // Equal text alone would also pass for a copy, so this checks where the characters live.
        // PointsInto accepts an empty view without looking at its pointer.
        EXPECT_TRUE(PointsInto(view, src));
        // Starting from unrelated text shows whether the output is replaced as a whole; a getter
        // that appended, or returned early on a missing field, would leave some of it behind.
        S out = Make<S>("previous content");
        g.out(src, out, d, n, nc);
        EXPECT_EQ(g.expected, Str(out));
        // Source and output are the same object here, so a getter that cleared its output before
        // reading the source would lose the field. A separate copy is needed because src is shared
        // by the remaining getters.
        S self = Make<S>(c.text);
        g.out(self, self, d, n, nc);
        EXPECT_EQ(g.expected, Str(self));
    }

    // In-place forms that the family has for this width and comparison.
    struct Set {
        const char* name;
        const char* expected;
        bool (*set)(S&, const S&, int64_t, const S&, bool);
    };
    const Set sets[] = {
        {"setAfter", c.setAfter, F::SetAfter},
        {"setAfterLast", c.setAfterLast, F::SetAfterLast},
        {"setField", c.setField, F::SetField},
        {"setFieldFromEnd", c.setFieldFromEnd, F::SetFieldFromEnd},
    };
    for (const Set& st : sets) {
        SCOPED_TRACE(st.name);
        // Built anew for each setter, since these edit in place and the expected texts all start
        // from the unedited one.
        S s = Make<S>(c.text);
        // False means the family has no such call for this width and comparison, and s is then
        // unchanged and must not be compared.
        if (st.set(s, d, n, r, nc)) {
            EXPECT_EQ(st.expected, Str(s));
        }
    }

    uint64_t off = 0, len = 0;
    bool found = false;
    // In practice this runs for wide, exact rows. The offset and length are checked even on a
    // miss, so the table also fixes what FindField leaves in them when it finds nothing.
    if (F::FindField(src, d, n, nc, off, len, found)) {
        EXPECT_EQ(c.findOffset >= 0, found);
        EXPECT_EQ(static_cast<uint64_t>(c.findOffset), off);
        EXPECT_EQ(static_cast<uint64_t>(c.findLength), len);
    }
}

template <class S> void CheckAllCases() {
    for (const DelimCase& c : kCases) {
        // EXPECT failures do not stop the loop, so the trace is what ties a failure to its row.
        SCOPED_TRACE(testing::Message() << "text '" << c.text << "' delim '" << c.delim << "' n " << c.n
                                        << (c.nocase ? " nocase" : " exact"));
        CheckCase<S>(c);
    }
}

TEST(DelimFields, TableNarrow) {
    CheckAllCases<stringEx>();
}

TEST(DelimFields, TableWide) {
    CheckAllCases<wstringEx>();
}

} // namespace
