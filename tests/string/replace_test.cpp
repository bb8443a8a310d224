// The replace family of both widths and the byte widening: tables of cases, aliasing and
// copy-on-write fixtures, and random cases checked against Python's bytes.replace / re.subn.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "string/stringEx.h"
#include "support/strings.h"

using namespace Zorv;
using ZorvTest::ToEx;
using ZorvTest::ToStd;

namespace {

// Runs the same narrow test data through the 8-bit and wide replace members and compares both the
// returned count and the resulting text. The table and random tests pick a member by Op through
// Apply8 and ApplyW, and ask Has8 and HasW first because neither width has a member for all the
// ops. The sharing, aliasing, clipping and widening tests call the members directly. The random
// test writes its cases to a temporary file, lets a Python script answer them line by line, and
// reads the answers back in the same order.
wstringEx WStr(const std::string& s) {
    const std::wstring w(s.begin(), s.end());
    return wstringEx(w.data(), w.size());
}
// Builds the expected wide text as a std::wstring, so a wide result is compared with a value that
// did not pass through the class under test.
std::wstring Wide(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

// The order matters. The value indexes kOpNames, Has8 relies on the ops with an 8-bit member
// coming first up to kSpans, and the random test draws a value with rng() % 6.
enum Op { kReplace, kReplaceNoCase, kCharsNoCase, kSpans, kChars, kSpansNoCase };
// These names label failures and are also the op words written for the Python script, which
// branches on them, so a renamed entry must be renamed there too.
const char* const kOpNames[] = {"replace", "replace_nocase", "chars_nocase",
                                "spans",   "chars",          "spans_nocase"};

// One row for both widths. The fields are C strings, so a row cannot hold an embedded NUL.
struct Case {
    Op op;
    const char* text;
    const char* what; // target or set
    const char* repl;
    // Matches are looked for from this index on and the text before it stays as it is. It may lie
    // at or past the end: "abc" with 3 or 99 gives count 0 and no change.
    uint64_t start;
    // False replaces just the first match at or after start: "abcabc" with b to X from 2 becomes
    // "abcaXc".
    bool all;
    const char* result;
    // Counts replacements made, not characters removed. In the span forms a whole run is one: "  a
    // b  " with the spaces removed counts 3.
    int32 count;
};

// 8-bit and wide agree on every row (the ops without an 8-bit member run wide only).
const Case kCases[] = {
    {kReplace, "aaaa", "aa", "b", 0, true, "bb", 2},
    {kReplace, "aaa", "aa", "b", 0, true, "ba", 1},
    {kReplace, "aaa", "a", "aa", 0, true, "aaaaaa", 3},
    {kReplace, "abcabc", "b", "X", 0, false, "aXcabc", 1},
    {kReplace, "abcabc", "b", "X", 2, false, "abcaXc", 1},
    {kReplace, "abcabc", "d", "X", 0, false, "abcabc", 0},
    {kReplace, "abc", "a", "X", 3, true, "abc", 0},
    {kReplace, "abc", "a", "X", 99, true, "abc", 0},
    {kReplace, "abc", "", "X", 0, true, "abc", 0},
    {kReplace, "x[:tb:]y", "[:tb:]", "\t", 0, true, "x\ty", 1},
    {kReplace, "abab", "ab", "", 0, true, "", 2},
    {kReplace, "ab", "b", "", 0, true, "a", 1},
    {kReplace, "abc", "abcd", "X", 0, true, "abc", 0},
    {kReplace, "", "a", "X", 0, true, "", 0},
    {kReplaceNoCase, "abcABCaBc", "ABC", "-", 0, true, "---", 3},
    {kReplaceNoCase, "xAbx", "aB", "", 0, true, "xx", 1},
    {kReplaceNoCase, "aAa", "A", "aa", 1, true, "aaaaa", 2},
    {kCharsNoCase, "Hello World", "lo", "_", 0, true, "He___ W_r_d", 5},
    {kCharsNoCase, "Hello", "L", "", 0, false, "Helo", 1},
    {kCharsNoCase, "abc", "", "X", 0, true, "abc", 0},
    {kSpans, "a \t\t b", " \t", " ", 0, true, "a b", 1},
    {kSpans, "  a  b  ", " ", "", 0, true, "ab", 3},
    {kSpans, "  a  b  ", " ", "_", 1, false, " _a  b  ", 1},
    {kSpans, "aaa", "a", "aa", 0, true, "aa", 1},
    {kChars, "abcab", "ab", "-", 0, true, "--c--", 4},
    {kChars, "abcab", "ab", "-", 0, false, "-bcab", 1},
    {kChars, "abcab", "ab", "ab", 0, true, "ababcabab", 4},
    {kSpansNoCase, "xABbay", "ab", "-", 0, true, "x-y", 1},
    {kSpansNoCase, "AxbXa", "AB", "", 0, true, "xX", 3},
};

int32 Apply8(stringEx& s, Op op, const stringEx& what, const stringEx& repl, uint64_t start, bool all) {
    switch (op) {
    case kReplace:
        return s.Replace(what, repl, start, all);
    case kReplaceNoCase:
        return s.ReplaceNoCase(what, repl, start, all);
    case kCharsNoCase:
        return s.ReplaceCharsNoCase(what, repl, start, all);
    case kSpans:
        return s.ReplaceSpans(what, repl, start, all);
    // kChars and kSpansNoCase land here. No row expects -1, so a call that slips past Has8 fails
    // on the count.
    default:
        return -1;
    }
}
// A comparison on enumerator order, so a new op with an 8-bit member must be placed before kChars
// or this test must change.
bool Has8(Op op) {
    return op <= kSpans;
}

// The wide counterpart of Apply8. It lists the enumerators without a default and leaves the -1 for
// other values to the end of the function.
int32 ApplyW(wstringEx& s, Op op, const wstringEx& what, const wstringEx& repl, uint64_t start, bool all) {
    switch (op) {
    case kReplace:
        return s.Replace(what, repl, start, all);
    case kReplaceNoCase:
        return s.ReplaceNoCase(what, repl, start, all);
    case kCharsNoCase:
        return s.ReplaceCharsNoCase(what, repl, start, all);
    case kSpans:
        return -1; // the wide family has the case-insensitive run form only
    case kChars:
        return s.ReplaceChars(what, repl, start, all);
    case kSpansNoCase:
        return s.ReplaceSpansNoCase(what, repl, start, all);
    }
    return -1;
}
// Together with Has8 this leaves no op untested: kSpans runs in 8-bit, kChars and kSpansNoCase run
// wide, and the other three run in both.
bool HasW(Op op) {
    return op != kSpans;
}

TEST(Replace, TableOfCases) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << kOpNames[c.op] << " '" << c.text << "' '" << c.what << "' '"
                                        << c.repl << "' start " << c.start << (c.all ? " all" : " first"));
        if (Has8(c.op)) {
            // Replacing edits the string in place, so each width starts from a fresh copy of the
            // row's text.
            stringEx s(c.text);
            EXPECT_EQ(c.count, Apply8(s, c.op, stringEx(c.what), stringEx(c.repl), c.start, c.all));
            EXPECT_EQ(c.result, ToStd(s));
            // The terminator must sit at the new length after growing or shrinking. For "abab"
            // with "ab" removed the length is 0 and CStr() must still be readable at index 0.
            EXPECT_EQ('\0', s.CStr()[s.Length()]);
        }
        if (HasW(c.op)) {
            wstringEx w = WStr(c.text);
            EXPECT_EQ(c.count, ApplyW(w, c.op, WStr(c.what), WStr(c.repl), c.start, c.all));
            EXPECT_EQ(Wide(c.result), ToStd(w));
            EXPECT_EQ(L'\0', w.CStr()[w.Length()]);
        }
    }
}

// Unicode folding in the wide case-insensitive forms.
TEST(Replace, WideFoldsUnicode) {
    // The target is lower case while the text holds one word with a capital first letter and one
    // with a capital tail, so both matches need folding, including the non-ASCII letter.
    wstringEx w(L"der \u00C4rger \u00E4RGER");
    EXPECT_EQ(2, w.ReplaceNoCase(wstringEx(L"\u00E4rger"), wstringEx(L"x")));
    EXPECT_EQ(L"der x x", ToStd(w));
    wstringEx g(L"\u03A3\u03C3x");
    // The set holds small sigma alone, yet the capital one must match too, which gives 2
    // replacements and leaves x.
    EXPECT_EQ(2, g.ReplaceCharsNoCase(wstringEx(L"\u03C3"), wstringEx(L"s")));
    EXPECT_EQ(L"ssx", ToStd(g));
}

// A block shared with a copy, or a borrowed literal, is never written.
TEST(Replace, CopyOnWrite) {
    stringEx a("one two one");
    const stringEx copy(a);
    // The result is shorter than the old text and would fit in the old block, so a write in place
    // would show up in copy.
    EXPECT_EQ(2, a.Replace(stringEx("one"), stringEx("1")));
    EXPECT_EQ("1 two 1", ToStd(a));
    EXPECT_EQ("one two one", ToStd(copy));

    static const char lit[] = "a-b-c";
    stringEx b = stringEx::WrapLiteral(lit);
    // Target and replacement have the same length, so nothing but the borrowed state of the block
    // stands in the way of overwriting lit.
    EXPECT_EQ(2, b.Replace(stringEx("-"), stringEx("+")));
    EXPECT_EQ("a+b+c", ToStd(b));
    EXPECT_STREQ("a-b-c", lit);

    wstringEx w(L"x.y");
    const wstringEx wcopy(w);
    EXPECT_EQ(1, w.ReplaceChars(wstringEx(L"."), wstringEx(L"::")));
    EXPECT_EQ(L"x::y", ToStd(w));
    EXPECT_EQ(L"x.y", ToStd(wcopy));

    // Nothing found: the block stays shared.
    stringEx c("abc");
    const stringEx ccopy(c);
    EXPECT_EQ(0, c.Replace(stringEx("z"), stringEx("y")));
    // EXPECT_EQ on char pointers compares addresses, not text, so this proves the two strings
    // still use one block.
    EXPECT_EQ(c.CStr(), ccopy.CStr());
}

// The target, set or replacement may be the string itself or a view of its own text.
TEST(Replace, SourcesInsideTheString) {
    stringEx s("abcabc");
    // The target equals the whole text, so there is one match, and the target must stay readable
    // while s is rebuilt.
    EXPECT_EQ(1, s.Replace(s, stringEx("X")));
    EXPECT_EQ("X", ToStd(s));

    stringEx t("ab-ab");
    EXPECT_EQ(2, t.Replace(stringEx("ab"), t)); // replacement = the text before the call
    EXPECT_EQ("ab-ab-ab-ab", ToStd(t));

    stringEx u("xyz xyz xyz");
    const stringEx view = stringEx::SubRef(u, 0, 3); // "xyz" inside u's block
    // The text grows from 11 to 92 characters, while the target still points into the block that
    // held the old text.
    EXPECT_EQ(3, u.Replace(view, stringEx("a much longer replacement text")));
    EXPECT_EQ("a much longer replacement text a much longer replacement text a much longer replacement text",
              ToStd(u));

    stringEx v("aXbXc");
    // The set is the "X" at index 1, which is itself part of the first run to be replaced.
    const stringEx set = stringEx::SubRef(v, 1, 1);
    EXPECT_EQ(2, v.ReplaceSpans(set, stringEx("--------------------------------")));
    EXPECT_EQ(std::string("a") + std::string(32, '-') + "b" + std::string(32, '-') + "c", ToStd(v));

    wstringEx w(L"ab");
    // A count of 0 removes nothing, so this inserts the string's own text at the front.
    w.ReplaceRange(0, 0, w);
    EXPECT_EQ(L"abab", ToStd(w));
    // The source "ab" at 2 and 3 overlaps the replaced range at 1 and 2. The source has to be read
    // as it was before the call: "a" + "ab" + "b".
    w.ReplaceRange(1, 2, wstringEx::SubRef(w, 2, 2));
    EXPECT_EQ(L"aabb", ToStd(w));
    wstringEx big(L"0123456789");
    // Drops the digit at index 2 and puts the ten old characters there, so the source lies on both
    // sides of the gap.
    big.ReplaceRange(2, 1, big);
    EXPECT_EQ(L"01"
              L"0123456789"
              L"3456789",
              ToStd(big));
}

TEST(Replace, ReplaceRangeClips) {
    wstringEx w(L"hello");
    // A count of npos is cut to what remains: "lo" goes and "hel" + "p!" is left.
    w.ReplaceRange(3, npos, wstringEx(L"p!"));
    EXPECT_EQ(L"help!", ToStd(w));
    // An offset past the end is cut to the length, which turns the call into an append.
    w.ReplaceRange(99, 1, wstringEx(L"?"));
    EXPECT_EQ(L"help!?", ToStd(w));
    // An empty replacement makes this a plain deletion of the first four units.
    w.ReplaceRange(0, 4, wstringEx());
    EXPECT_EQ(L"!?", ToStd(w));
}

TEST(Widen, ZeroExtendsEveryByte) {
    const stringEx s("A\xE9\xFF\x80", 4);
    const wstringEx w = s.Widen();
    ASSERT_EQ(4u, w.Length());
    EXPECT_EQ(0x41, w.CStr()[0]);
    // Widening through a signed char would give a negative unit here instead of 0xE9.
    EXPECT_EQ(0xE9, w.CStr()[1]);
    EXPECT_EQ(0xFF, w.CStr()[2]);
    EXPECT_EQ(0x80, w.CStr()[3]);
    EXPECT_EQ(L'\0', w.CStr()[4]);
    EXPECT_EQ(5u, w.Capacity()); // exactly length + terminator
    const wstringEx e = stringEx().Widen();
    EXPECT_EQ(0u, e.Length());
    // An empty source yields a null Data(), not a block that holds just a terminator.
    EXPECT_EQ(nullptr, e.Data());
    // Embedded NULs are characters like any other.
    EXPECT_EQ(3u, stringEx("a\0b", 3).Widen().Length());
}

// ---- random cases against Python ----

std::string Hex(const std::string& s) {
    static const char* d = "0123456789abcdef";
    // An empty field is written as "-", because the script splits lines on whitespace and an empty
    // field would vanish, leaving too few values to unpack.
    std::string h = s.empty() ? "-" : "";
    // The unsigned type keeps c >> 4 within 0 to 15 for bytes of 0x80 and above; a negative char
    // would index outside the digits.
    for (unsigned char c : s) {
        h += d[c >> 4];
        h += d[c & 15];
    }
    return h;
}
std::string Unhex(const std::string& h) {
    std::string s;
    if (h == "-") return s;
    // Written as i + 1 < size so that an empty string does not underflow and an unpaired last
    // digit is ignored.
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        s += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
    return s;
}

// Prints one answer line per input line, in input order. The text is cut at start before
// searching, so no match can begin earlier. Replacements go through a lambda so that re does not
// interpret backslashes in them, and set characters are escaped so that "-" is not read as a
// range.
const char* const kOracle = R"PY(
import re, sys
def unhex(h): return b'' if h == '-' else bytes.fromhex(h)
out = []
for line in open(sys.argv[1]):
    op, text, what, repl, start, all_ = line.split()
    text, what, repl, start, all_ = unhex(text), unhex(what), unhex(repl), int(start), all_ == '1'
    head, tail = text[:start], text[start:]
    n = 0 if all_ else 1
    if op == 'replace':
        cnt = tail.count(what) if all_ else min(1, tail.count(what))
        tail = tail.replace(what, repl, -1 if all_ else 1)
    elif op == 'replace_nocase':
        tail, cnt = re.subn(re.escape(what), lambda m: repl, tail, count=n, flags=re.IGNORECASE)
    elif op in ('chars_nocase', 'chars'):
        cls = b'[' + b''.join(re.escape(bytes([c])) for c in what) + b']'
        tail, cnt = re.subn(cls, lambda m: repl, tail, count=n, flags=re.IGNORECASE if op == 'chars_nocase' else 0)
    else:
        cls = b'[' + b''.join(re.escape(bytes([c])) for c in what) + b']+'
        tail, cnt = re.subn(cls, lambda m: repl, tail, count=n, flags=re.IGNORECASE if op == 'spans_nocase' else 0)
    res = head + tail
    out.append((res.hex() or '-') + ' ' + str(cnt))
print('\n'.join(out))
)PY";

TEST(Replace, AgreesWithPython) {
    if (std::system("python3 -c 'import re' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 not available";
    struct R {
        Op op;
        std::string text, what, repl;
        uint64_t start;
        bool all;
    };
    // The fixed seed gives the same 3000 cases on each run, so a failure can be repeated.
    std::mt19937_64 rng(2024);
    // Takes the maximum length before the minimum, and both are inclusive: rand("aBb-", 3, 1)
    // gives 1 to 3 characters.
    auto rand = [&](const char* alphabet, int maxLen, int minLen) {
        std::string s;
        const int n = minLen + static_cast<int>(rng() % (maxLen - minLen + 1));
        const size_t a = std::char_traits<char>::length(alphabet);
        for (int i = 0; i < n; ++i)
            s += alphabet[rng() % a];
        return s;
    };
    std::vector<R> cases;
    for (int i = 0; i < 3000; ++i) {
        R r;
        r.op = static_cast<Op>(rng() % 6);
        r.text = rand("aAbB-", 16, 0);
        // At least one character is needed. Python's replace inserts around every character for an
        // empty target, while the table expects no change, and an empty set would not be a valid
        // regular expression.
        r.what = rand(r.op == kReplace || r.op == kReplaceNoCase ? "aAbB-" : "aBb-", 3, 1);
        // The replacement shares letters with the target, so rescanning text already replaced
        // would give a different result from Python.
        r.repl = rand("aAbBxy", 4, 0);
        // Reaches from 0 to one past the end, so searches that start at or beyond the end are
        // covered too.
        r.start = rng() % (r.text.size() + 2);
        r.all = rng() % 4 != 0;
        cases.push_back(r);
    }
    // A writable array, since mkstemp fills in the trailing X characters in place.
    char path[] = "/tmp/replace_oracle_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    {
        // The inner block closes the stream, so the cases are flushed to disk before Python opens
        // the file.
        std::ofstream in(path);
        for (const auto& r : cases)
            in << kOpNames[r.op] << ' ' << Hex(r.text) << ' ' << Hex(r.what) << ' ' << Hex(r.repl) << ' '
               << r.start << ' ' << (r.all ? 1 : 0) << '\n';
    }
    const std::string script = std::string(path) + ".py";
    // The temporary stream is destroyed at the end of this statement, which writes the script out
    // before it is run.
    std::ofstream(script) << kOracle;
    FILE* p = popen(("python3 " + script + " " + path).c_str(), "r");
    ASSERT_NE(nullptr, p);
    std::string output;
    char buf[4096];
    size_t got;
    // The pipe is drained to its end before pclose; waiting first could hang once the script's
    // output had filled the pipe.
    while ((got = fread(buf, 1, sizeof buf, p)) > 0)
        output.append(buf, got);
    // Also waits for the script to finish, so its files can be removed afterwards.
    EXPECT_EQ(0, pclose(p));
    std::remove(path);
    std::remove(script.c_str());
    close(fd);

    std::istringstream lines(output);
    for (const auto& r : cases) {
        std::string hex;
        int32 count = -1;
        // Answers are matched to cases by position alone, so a missing or malformed line ends the
        // test instead of checking later cases against the wrong answer.
        ASSERT_TRUE(static_cast<bool>(lines >> hex >> count));
        const std::string expect = Unhex(hex);
        SCOPED_TRACE(testing::Message() << kOpNames[r.op] << " '" << r.text << "' '" << r.what << "' '"
                                        << r.repl << "' start " << r.start << (r.all ? " all" : " first"));
        if (Has8(r.op)) {
            stringEx s = ToEx(r.text);
            EXPECT_EQ(count, Apply8(s, r.op, ToEx(r.what), ToEx(r.repl), r.start, r.all));
            EXPECT_EQ(expect, ToStd(s));
        }
        if (HasW(r.op)) {
            wstringEx w = WStr(r.text);
            EXPECT_EQ(count, ApplyW(w, r.op, WStr(r.what), WStr(r.repl), r.start, r.all));
            EXPECT_EQ(Wide(expect), ToStd(w));
        }
    }
}

} // namespace
