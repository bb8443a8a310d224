// Replacing into a separate output (8-bit and wide text, byte buffers), the byte buffer's in-place
// replace and set tests, and the in-place character and run replacements. Exact expected texts
// agree with Python's bytes.replace (non-overlapping, left to right). Random cases check that the
// byte members, the 8-bit members and the into-output forms agree on the same bytes.
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "delim_test_util.h"
#include "string/stringEx.h"
#include "support/strings.h"

using namespace Zorv;
using delimtest::Make;
using delimtest::Str;
using ZorvTest::ToBytes;
using ZorvTest::ToStd;

namespace {

// Takes the length from the string, so zero bytes inside it are kept; bytes from 0x80 up pass
// through unchanged.
byteEx Bytes(const std::string& s) {
    return byteEx(reinterpret_cast<const uint8*>(s.data()), s.size());
}

// ---- byte buffers in place ------------------------------------------------------------------

struct ByteReplaceCase {
    const char* text;
    const char* pattern;
    const char* repl;
    uint64_t start;
    bool all;
    bool chars; // ReplaceChars: the pattern is a set of bytes
    const char* expect;
    int64_t count;
};

TEST(ByteReplace, InPlaceTable) {
    // Matches are looked for from the start offset on, and what lies before it is kept: "abab"
    // from 1 misses the "ab" at 0 and gives "ab-". An empty pattern or set, or a start at or past
    // the length, changes nothing and returns 0.
    const ByteReplaceCase cases[] = {
        {"aa", "a", "bb", 0, true, false, "bbbb", 2},
        {"aa", "a", "bb", 0, false, false, "bba", 1},
        {"xax", "x", "", 0, true, false, "a", 2},
        {"aa", "a", "ba", 0, true, false, "baba", 2}, // the replacement is not searched again
        {"abc", "", "x", 0, true, false, "abc", 0},
        {"abc", "b", "x", 3, true, false, "abc", 0}, // start at the length
        {"abc", "b", "x", 9, true, false, "abc", 0},
        {"abab", "ab", "-", 1, true, false, "ab-", 1},
        {"a-b-c", "-", "+-+", 0, true, false, "a+-+b+-+c", 2},
        {"a.b;c", ".;", "::", 0, true, true, "a::b::c", 2},
        {"a.b;c", ".;", "::", 0, false, true, "a::b;c", 1},
        {"a.b;c", "", "x", 0, true, true, "a.b;c", 0},
        {"a.b;c", ".;", "", 2, true, true, "a.bc", 1},
    };
    for (const ByteReplaceCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.text << " " << c.pattern << " " << c.start);
        byteEx b = ToBytes(c.text);
        const int64_t n = c.chars ? b.ReplaceChars(ToBytes(c.pattern), ToBytes(c.repl), c.start, c.all)
                                  : b.Replace(ToBytes(c.pattern), ToBytes(c.repl), c.start, c.all);
        EXPECT_EQ(ToStd(b), c.expect);
        EXPECT_EQ(n, c.count);
        // Rows that start at 0 run again through the overload without a start, which must give the
        // same text and count. A fresh buffer is needed, as the first one is already changed.
        if (c.start == 0) {
            byteEx f = ToBytes(c.text);
            const int64_t m = c.chars ? f.ReplaceChars(ToBytes(c.pattern), ToBytes(c.repl), c.all)
                                      : f.Replace(ToBytes(c.pattern), ToBytes(c.repl), c.all);
            EXPECT_EQ(ToStd(f), c.expect);
            EXPECT_EQ(m, c.count);
        }
    }
}

TEST(ByteReplace, ZeroAndHighBytesAndSelfReplacement) {
    // The literal is split because a hex escape takes in each hex digit that follows: "\x00a"
    // would be the single character 0x0A. The explicit length 6 keeps the zero bytes.
    byteEx b = Bytes(std::string("\x00"
                                 "a\xFF"
                                 "b\x00\xFF",
                                 6));
    EXPECT_EQ(b.ReplaceChars(Bytes(std::string("\x00\xFF", 2)), byteEx(), true), 4);
    EXPECT_EQ(ToStd(b), "ab");

    // The buffer as its own replacement: its content from before the call is inserted.
    byteEx s = ToBytes("ab");
    EXPECT_EQ(s.Replace(ToBytes("b"), s, false), 1);
    EXPECT_EQ(ToStd(s), "aab");
    byteEx t = ToBytes("xyx");
    // Each "x" becomes the old "xyx", giving xyx, y, xyx. If the replacement were read from the
    // buffer while it changed, the second insertion would differ from the first.
    EXPECT_EQ(t.Replace(ToBytes("x"), t, true), 2);
    EXPECT_EQ(ToStd(t), "xyxyxyx");
    // A pattern viewing the buffer's own bytes.
    byteEx u = ToBytes("abcabc");
    // The pattern looks into the buffer being rewritten, so both matches must be found with its
    // original bytes "abc".
    EXPECT_EQ(u.Replace(byteEx::SubRef(u, 0, 3), ToBytes("-"), true), 2);
    EXPECT_EQ(ToStd(u), "--");
}

// Empty operands go opposite ways: an empty set has no first or last character in it, so those
// tests are false, while an empty prefix or suffix fits each buffer, even an empty one.
TEST(ByteReplace, SetAndEndTests) {
    const byteEx b = ToBytes("abc");
    EXPECT_TRUE(b.IsFirstCharOneOf(ToBytes("xa")));
    EXPECT_FALSE(b.IsFirstCharOneOf(ToBytes("bc")));
    EXPECT_TRUE(b.IsLastCharOneOf(ToBytes("c")));
    EXPECT_FALSE(b.IsLastCharOneOf(byteEx()));
    EXPECT_FALSE(byteEx().IsFirstCharOneOf(ToBytes("a")));
    EXPECT_TRUE(b.StartsWith(ToBytes("ab")));
    EXPECT_TRUE(b.StartsWith(byteEx()));
    EXPECT_TRUE(b.StartsWith(b));
    EXPECT_FALSE(b.StartsWith(ToBytes("abcd")));
    EXPECT_FALSE(b.StartsWith(ToBytes("b")));
    EXPECT_TRUE(b.EndsWith(ToBytes("bc")));
    EXPECT_TRUE(b.EndsWith(byteEx()));
    EXPECT_TRUE(byteEx().EndsWith(byteEx()));
    EXPECT_FALSE(ToBytes("c").EndsWith(ToBytes("bc")));
    EXPECT_FALSE(b.EndsWith(ToBytes("b")));
    const byteEx high = Bytes("\xFF\x80");
    EXPECT_TRUE(high.IsFirstCharOneOf(Bytes("\xFF")));
    EXPECT_TRUE(high.EndsWith(Bytes("\x80")));
}

TEST(ByteReplace, IntoOutput) {
    const byteEx src = ToBytes("a-b-c");
    byteEx out = ToBytes("old");
    EXPECT_EQ(src.ReplaceTo(out, ToBytes("-"), ToBytes("+-+")), 2);
    EXPECT_EQ(ToStd(out), "a+-+b+-+c");
    EXPECT_EQ(ToStd(src), "a-b-c");
    EXPECT_EQ(src.ReplaceCharsTo(out, ToBytes("-b"), ToBytes("")), 3);
    EXPECT_EQ(ToStd(out), "ac");
    // Nothing to scan empties the output; nothing found copies the source.
    EXPECT_EQ(src.ReplaceTo(out, byteEx(), ToBytes("x")), 0);
    EXPECT_EQ(out.Length(), 0u);
    out = ToBytes("old");
    EXPECT_EQ(byteEx().ReplaceCharsTo(out, ToBytes("x"), ToBytes("y")), 0);
    EXPECT_EQ(out.Length(), 0u);
    EXPECT_EQ(src.ReplaceTo(out, ToBytes("z"), ToBytes("y")), 0);
    EXPECT_EQ(ToStd(out), "a-b-c");
}

// ---- text into an output --------------------------------------------------------------------

enum ToOp { kTo, kNoCaseTo, kCharsTo, kCharsNoCaseTo, kSpansTo, kSpansNoCaseTo };

// Maps an operation to its member so that one table can drive all six forms for both widths. Each
// enumerator returns inside the switch; the -1 after it matches no expected count.
template <class S> int64_t RunTo(ToOp op, const S& src, S& out, const S& p, const S& r, uint64_t off) {
    switch (op) {
    case kTo:
        return src.ReplaceTo(out, p, r, off);
    case kNoCaseTo:
        return src.ReplaceNoCaseTo(out, p, r, off);
    case kCharsTo:
        return src.ReplaceCharsTo(out, p, r, off);
    case kCharsNoCaseTo:
        return src.ReplaceCharsNoCaseTo(out, p, r, off);
    case kSpansTo:
        return src.ReplaceSpansTo(out, p, r, off);
    case kSpansNoCaseTo:
        return src.ReplaceSpansNoCaseTo(out, p, r, off);
    }
    return -1;
}

struct ToCase {
    ToOp op;
    const char* text;
    const char* pattern;
    const char* repl;
    uint64_t off;
    const char* expect;
    int64_t count;
};

// The output holds the whole text, including the part before the offset: "a-b-c" from 2 gives
// "a-b+-+c". An empty pattern, an offset at or past the length or an empty source gives an empty
// output, but a pattern that is merely not found gives a copy. A span is one replacement however
// long it is, so "  a  b  " counts 3, where single characters would count 6.
const ToCase kToCases[] = {
    {kTo, "a-b-c", "-", "+-+", 0, "a+-+b+-+c", 2},
    {kTo, "a-b-c", "-", "+-+", 2, "a-b+-+c", 1},
    {kTo, "aaa", "aa", "b", 0, "ba", 1},
    {kTo, "abc", "x", "y", 0, "abc", 0},
    {kTo, "abc", "", "y", 0, "", 0},
    {kTo, "abc", "b", "y", 3, "", 0},
    {kTo, "", "b", "y", 0, "", 0},
    {kNoCaseTo, "Cat cAT", "cat", "dog", 0, "dog dog", 2},
    {kNoCaseTo, "Cat cAT", "CAT", "", 1, "Cat ", 1},
    {kCharsTo, "a, b;c", ",;", "|", 0, "a| b|c", 2},
    {kCharsTo, "a,,b", ",", "", 0, "ab", 2},
    {kCharsTo, "abc", "", "|", 0, "", 0},
    {kCharsNoCaseTo, "aAbB", "ab", "-", 0, "----", 4},
    {kCharsNoCaseTo, "aAbB", "B", "-", 1, "aA--", 2},
    {kSpansTo, "a  \t b", " \t", "_", 0, "a_b", 1},
    {kSpansTo, "  a  b  ", " ", "", 0, "ab", 3},
    {kSpansTo, "  a  b", " ", ".", 1, " .a.b", 2}, // the run starts at the offset
    {kSpansTo, "ab", "x", ".", 9, "", 0},
    {kSpansNoCaseTo, "xAAaBy", "a", "-", 0, "x-By", 1},
    {kSpansNoCaseTo, "xAAaBy", "ab", "", 0, "xy", 1},
};

template <class S> void CheckToTable() {
    for (const ToCase& c : kToCases) {
        SCOPED_TRACE(::testing::Message() << c.op << " " << c.text << " " << c.pattern << " " << c.off);
        const S src = Make<S>(c.text);
        // The old content must be gone afterwards, also in the rows whose result is empty.
        S out = Make<S>("previous");
        EXPECT_EQ(RunTo(c.op, src, out, Make<S>(c.pattern), Make<S>(c.repl), c.off), c.count);
        EXPECT_EQ(Str(out), c.expect);
        EXPECT_EQ(Str(src), c.text);
        // The terminator is required only for a result that has text.
        if (out.Length() != 0) {
            EXPECT_TRUE(out.IsTerminated());
        }
    }
}

TEST(ReplaceInto, TableNarrow) {
    CheckToTable<stringEx>();
}
TEST(ReplaceInto, TableWide) {
    CheckToTable<wstringEx>();
}

template <class S> void CheckAliasing() {
    // The output is the source itself.
    S s = Make<S>("a-b-c");
    // Source and output are one object, so the result must not overwrite text that is still to be
    // read.
    EXPECT_EQ(s.ReplaceTo(s, Make<S>("-"), Make<S>("--")), 2);
    EXPECT_EQ(Str(s), "a--b--c");
    // The output shares the source's block; the other holder keeps its text.
    S src = Make<S>("x.y");
    // The copy may share the block of src. Writing the result through out must leave src reading
    // "x.y".
    S out = src;
    EXPECT_EQ(src.ReplaceCharsTo(out, Make<S>("."), Make<S>("::")), 1);
    EXPECT_EQ(Str(out), "x::y");
    EXPECT_EQ(Str(src), "x.y");
    // Pattern and replacement viewing the output's own text.
    S o = Make<S>("ab");
    const S t = Make<S>("abab");
    // Pattern "a" and replacement "ab" both live in o, which also takes the result. Clearing or
    // overwriting o too early would lose them; done right, "abab" becomes ab, b, ab, b.
    EXPECT_EQ(t.ReplaceTo(o, S::SubRef(o, 0, 1), o), 2);
    EXPECT_EQ(Str(o), "abbabb");
    // The source a view into the output's block.
    S w = Make<S>("p q");
    // The view reads from the block of w, which is then given the result, so that text has to
    // survive until the scan is done.
    const S view = S::SubRef(w, 0, 3);
    EXPECT_EQ(view.ReplaceSpansTo(w, Make<S>(" "), Make<S>("__")), 1);
    EXPECT_EQ(Str(w), "p__q");
}

TEST(ReplaceInto, OutputAliasingNarrow) {
    CheckAliasing<stringEx>();
}
TEST(ReplaceInto, OutputAliasingWide) {
    CheckAliasing<wstringEx>();
}

TEST(ReplaceInto, ReservationIsBounded) {
    // One long replacement in a long text: the 1/70 estimate would reserve about 140 million
    // elements; the output is held to twice the source plus the replacement.
    std::string text(100000, 'a');
    text[500] = '|';
    const stringEx src(text.data(), text.size());
    const stringEx repl(100000, 'r');
    stringEx out;
    EXPECT_EQ(src.ReplaceCharsTo(out, stringEx("|"), repl), 1);
    // One of the 100,000 characters is replaced by 100,000 others: 99,999 + 100,000.
    EXPECT_EQ(out.Length(), 199999u);
    // Twice the source is 200,000 and the replacement adds 100,000; the check allows one element
    // more.
    EXPECT_LE(out.Capacity(), 300001u);
    wstringEx wout;
    EXPECT_EQ(src.Widen().ReplaceTo(wout, wstringEx(L"|"), repl.Widen()), 1);
    EXPECT_LE(wout.Capacity(), 300001u);
}

// ---- in place: characters and runs ----------------------------------------------------------

TEST(ReplaceInPlace, CharsAndSpans) {
    stringEx a("a.b.c");
    // With the last argument false only the first match is replaced, and the second point stays.
    EXPECT_EQ(a.ReplaceChars(stringEx("."), stringEx("::"), 0, false), 1);
    EXPECT_EQ(Str(a), "a::b.c");
    stringEx b("a.b.c");
    EXPECT_EQ(b.ReplaceChars(stringEx("."), stringEx(".."), 0, true), 2); // not replaced again
    EXPECT_EQ(Str(b), "a..b..c");
    stringEx c("xAAaBy");
    EXPECT_EQ(c.ReplaceSpansNoCase(stringEx("a"), stringEx("-"), 0, true), 1);
    EXPECT_EQ(Str(c), "x-By");
    stringEx d("aXbxxc");
    // The scan starts at offset 2, so the "X" at 1 is kept although it matches without regard to
    // case. The run "xx" is removed and counted once.
    EXPECT_EQ(d.ReplaceSpansNoCase(stringEx("X"), stringEx(""), 2, true), 1);
    EXPECT_EQ(Str(d), "aXbc");
    wstringEx w(L"a  b \t c");
    EXPECT_EQ(w.ReplaceSpans(wstringEx(L" \t"), wstringEx(L"_"), 0, true), 2);
    EXPECT_EQ(Str(w), "a_b_c");
    wstringEx v(L"a  b  c");
    EXPECT_EQ(v.ReplaceSpans(wstringEx(L" "), wstringEx(L"_"), 0, false), 1);
    EXPECT_EQ(Str(v), "a_b  c");
    // An empty set and an offset past the end are both accepted: they count 0 and do not fail.
    EXPECT_EQ(v.ReplaceSpans(wstringEx(), wstringEx(L"_"), 0, true), 0);
    EXPECT_EQ(v.ReplaceSpans(wstringEx(L" "), wstringEx(L"_"), 99, true), 0);
}

// ---- random agreement -------------------------------------------------------------------------

std::string RandomText(std::mt19937& rng, int maxLen, const char* alphabet) {
    const std::string a(alphabet);
    std::string s(rng() % (maxLen + 1), ' ');
    for (char& c : s)
        c = a[rng() % a.size()];
    return s;
}

TEST(ReplaceInto, RandomAgreementOfByteTextAndOutputForms) {
    std::mt19937 rng(1218);
    for (int iter = 0; iter < 2000; ++iter) {
        const std::string text = RandomText(rng, 24, "ab|\xFF");
        const std::string pat = RandomText(rng, 3, "ab|\xFF");
        // Shares letters with the pattern, so a form that searched its own replacement again would
        // give a different result.
        const std::string repl = RandomText(rng, 4, "ab|xy");
        // Three in four rounds start at 0. The others draw 0 to 29, which can lie beyond a text of
        // at most 24 characters.
        const uint64_t off = rng() % 4 == 0 ? rng() % 30 : 0;
        const bool all = rng() % 4 != 0;
        SCOPED_TRACE(::testing::Message()
                     << '"' << text << "\" \"" << pat << "\" \"" << repl << "\" " << off);

        // Exact text: bytes in place, text in place, text into an output.
        byteEx b = Bytes(text);
        stringEx s(text.data(), text.size());
        const int64_t nb = b.Replace(Bytes(pat), Bytes(repl), off, all);
        const int64_t ns =
            s.Replace(stringEx(pat.data(), pat.size()), stringEx(repl.data(), repl.size()), off, all);
        EXPECT_EQ(ToStd(b), Str(s));
        EXPECT_EQ(nb, ns);
        const stringEx src(text.data(), text.size());
        stringEx out;
        const int64_t nt =
            src.ReplaceTo(out, stringEx(pat.data(), pat.size()), stringEx(repl.data(), repl.size()), off);
        // With something to scan, the output form must equal an in-place replacement of all
        // matches, whatever "all" was drawn. Otherwise the two differ by rule: the output is empty
        // and the count 0.
        if (off < text.size() && !pat.empty()) {
            stringEx whole = src;
            EXPECT_EQ(nt, whole.Replace(stringEx(pat.data(), pat.size()), stringEx(repl.data(), repl.size()),
                                        off, true));
            EXPECT_EQ(Str(out), Str(whole));
        } else {
            EXPECT_EQ(nt, 0);
            EXPECT_EQ(out.Length(), 0u);
        }
        // The byte buffer's output form is called without an offset, so it can be compared only
        // when the text forms started at 0.
        if (off == 0) {
            byteEx bo;
            EXPECT_EQ(Bytes(text).ReplaceTo(bo, Bytes(pat), Bytes(repl)), nt);
            EXPECT_EQ(ToStd(bo), Str(out));
        }

        // Characters of a set: bytes, text, and the output forms of both.
        byteEx bc = Bytes(text);
        stringEx sc(text.data(), text.size());
        stringEx wc(text.data(), text.size());
        EXPECT_EQ(
            bc.ReplaceChars(Bytes(pat), Bytes(repl), off, all),
            sc.ReplaceChars(stringEx(pat.data(), pat.size()), stringEx(repl.data(), repl.size()), off, all));
        EXPECT_EQ(ToStd(bc), Str(sc));
        if (off == 0) {
            byteEx bco;
            stringEx sco;
            EXPECT_EQ(Bytes(text).ReplaceCharsTo(bco, Bytes(pat), Bytes(repl)),
                      src.ReplaceCharsTo(sco, stringEx(pat.data(), pat.size()),
                                         stringEx(repl.data(), repl.size())));
            EXPECT_EQ(ToStd(bco), Str(sco));
        }

        // Runs, wide against 8-bit.
        stringEx sr(text.data(), text.size());
        // Taken before the 8-bit string is changed, so both widths start from the same text.
        wstringEx wr = sr.Widen();
        EXPECT_EQ(
            sr.ReplaceSpans(stringEx(pat.data(), pat.size()), stringEx(repl.data(), repl.size()), off, all),
            wr.ReplaceSpans(stringEx(pat.data(), pat.size()).Widen(),
                            stringEx(repl.data(), repl.size()).Widen(), off, all));
        // Widening keeps one element per byte, so the lengths can be compared directly. The next
        // check widens the 8-bit result and compares the content.
        EXPECT_EQ(Str(sr).size(), wr.Length());
        EXPECT_TRUE(sr.Widen() == wr);
    }
}

} // namespace
