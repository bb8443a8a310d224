// The Format family, case mapping and byte swap of stringEx and wstringEx.
#include <clocale>
#include <cstdarg>
#include <cstring>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "zorv.h"

using Zorv::npos;
using Zorv::stringEx;
using Zorv::wstringEx;

namespace {

// Checks that the printf-style writers, the case mappers and the byte swap produce the right text,
// length and terminator, and that they change only the string they are called on. The typed tests
// run each formatting case once per string class: Lit turns an ASCII literal into the class's
// element type, and Text reads the result back as a standard string to compare. The plain tests
// hold cases tied to one width, such as wide Unicode mappings. Tests whose result depends on
// LC_CTYPE, which is process-wide, switch it to "C" and put the saved name back at the end.
template <class S>
using CharOf = std::remove_cv_t<std::remove_pointer_t<decltype(std::declval<const S&>().CStr())>>;

// ASCII text in the element type of S.
template <class S> std::basic_string<CharOf<S>> Lit(const char* text) {
    std::basic_string<CharOf<S>> out;
    for (; *text; ++text)
        out += static_cast<CharOf<S>>(*text);
    return out;
}

// Built from the counted length, not up to the first zero, so a wrong Length() or a stray
// terminator inside the text makes the comparison fail.
template <class S> std::basic_string<CharOf<S>> Text(const S& s) {
    return std::basic_string<CharOf<S>>(s.CStr(), s.Length());
}

template <class S> class FormatFamily : public ::testing::Test {};
using StringTypes = ::testing::Types<stringEx, wstringEx>;
TYPED_TEST_SUITE(FormatFamily, StringTypes);

TYPED_TEST(FormatFamily, ReplaceAndAppendWithinTheLimit) {
    using S = TypeParam;
    const auto fmt = Lit<S>("%d-%s");
    const auto x = Lit<S>("x");
    const auto abcdef = Lit<S>("abcdef");
    // In the wide run the argument is a wchar_t string, so %s is expected to take text of the
    // format's own element type.
    const auto pct = Lit<S>("%s");

    S s;
    s.Format(fmt.c_str(), 7, x.c_str());
    EXPECT_EQ(Text(s), Lit<S>("7-x"));
    EXPECT_EQ(s.Length(), 3u);
    EXPECT_EQ(s.Capacity(), 257u); // the fixed forms reserve exactly 256 + 1
    EXPECT_EQ(s.CStr()[3], 0);

    // The limit counts the terminator: 4 leaves room for three elements, so abcdef is cut to abc
    // instead of being refused.
    s.Format(4, pct.c_str(), abcdef.c_str());
    EXPECT_EQ(Text(s), Lit<S>("abc"));
    EXPECT_EQ(s.CStr()[3], 0);

    S hello(Lit<S>("hello").c_str());
    // An empty result still has to replace the old text, both in the length and in the terminator
    // at the front.
    hello.Format(pct.c_str(), Lit<S>("").c_str());
    EXPECT_EQ(hello.Length(), 0u);
    EXPECT_EQ(hello.CStr()[0], 0);

    S xy(Lit<S>("xy").c_str());
    // Here the limit covers the added piece alone: 4 adds abc to the two elements already there,
    // giving length 5.
    xy.AppendFormat(4, pct.c_str(), abcdef.c_str());
    EXPECT_EQ(Text(xy), Lit<S>("xyabc"));
    EXPECT_EQ(xy.Length(), 5u);
    xy.AppendFormat(fmt.c_str(), 1, x.c_str());
    EXPECT_EQ(Text(xy), Lit<S>("xyabc1-x"));
    EXPECT_EQ(xy.CStr()[xy.Length()], 0);
}

TYPED_TEST(FormatFamily, FixedLimitKeeps255Elements) {
    using S = TypeParam;
    const auto pct = Lit<S>("%s");
    // With 256 elements reserved including the terminator, 255 is the longest text that fits and
    // 256 is the first that loses an element.
    const std::basic_string<CharOf<S>> fits(255, 'a'), over(256, 'b');
    S s;
    s.Format(pct.c_str(), fits.c_str());
    EXPECT_EQ(Text(s), fits);
    s.Format(pct.c_str(), over.c_str());
    EXPECT_EQ(Text(s), over.substr(0, 255));

    S t(Lit<S>("12").c_str());
    // The existing two elements do not use up the fixed limit, so the full 255 are added and the
    // length reaches 257.
    t.AppendFormat(pct.c_str(), over.c_str());
    EXPECT_EQ(t.Length(), 2u + 255u);
    EXPECT_EQ(Text(t), Lit<S>("12") + over.substr(0, 255));
}

TYPED_TEST(FormatFamily, ZeroLimitWritesNothing) {
    using S = TypeParam;
    const auto pct = Lit<S>("%s");
    const auto abc = Lit<S>("abc");
    S s(Lit<S>("hello").c_str());
    // Format replaces, so a limit of zero empties the string; the append below keeps its old text
    // under the same limit.
    s.Format(0, pct.c_str(), abc.c_str());
    EXPECT_EQ(s.Length(), 0u);
    EXPECT_EQ(s.CStr()[0], 0);

    S t(Lit<S>("hello").c_str());
    t.AppendFormat(0, pct.c_str(), abc.c_str());
    EXPECT_EQ(Text(t), Lit<S>("hello"));
    t.AppendFormat(1, pct.c_str(), abc.c_str()); // room for the terminator only
    EXPECT_EQ(Text(t), Lit<S>("hello"));
}

TYPED_TEST(FormatFamily, WritersLeaveSharedAndBorrowedTextAlone) {
    using S = TypeParam;
    const auto literal = Lit<S>("literal");
    const auto fmt = Lit<S>("%d");
    S original(Lit<S>("shared text").c_str());
    S copy = original;
    copy.Format(fmt.c_str(), 42);
    EXPECT_EQ(Text(original), Lit<S>("shared text"));
    EXPECT_EQ(Text(copy), Lit<S>("42"));

    // The wrapper refers to the characters of literal, which must outlive it; the append has to
    // move to a buffer of its own before writing.
    S borrowed = S::WrapLiteral(literal.c_str());
    borrowed.AppendFormat(fmt.c_str(), 5);
    EXPECT_EQ(Text(borrowed), Lit<S>("literal5"));
    EXPECT_EQ(literal, Lit<S>("literal"));
    EXPECT_FALSE(borrowed.IsBorrowed());
}

TYPED_TEST(FormatFamily, LimitsBeyondMemoryRaiseOutOfMemory) {
    using S = TypeParam;
    const auto fmt = Lit<S>("%d");
    S s(Lit<S>("keep").c_str());
    EXPECT_THROW(s.Format(npos, fmt.c_str(), 1), std::bad_alloc);
    // Four elements are already held, so adding npos - 2 to them goes past npos; the size
    // computation must not wrap round to a small allocation.
    EXPECT_THROW(s.AppendFormat(npos - 2, fmt.c_str(), 1), std::bad_alloc);
    // Both throws must come before the old text is touched.
    EXPECT_EQ(Text(s), Lit<S>("keep"));
}

// The va_list forms, through a variadic wrapper as real callers use them.
stringEx& AppendV(stringEx& s, uint64_t n, const char* format, ...) {
    va_list args;
    va_start(args, format);
    s.AppendFormatV(n, format, args);
    // The list is spent after one formatting call; another pass would need a fresh va_start.
    va_end(args);
    return s;
}

wstringEx& FormatWV(wstringEx& s, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    s.FormatV(format, args);
    va_end(args);
    return s;
}

TEST(FormatV, ArgumentListForms) {
    stringEx s("n=");
    // The full output would be 123456789012|tail; a limit of 8 keeps its first seven characters
    // after the existing n=.
    EXPECT_STREQ(AppendV(s, 8, "%ld|%s", 123456789012L, "tail").CStr(), "n=1234567");
    wstringEx w(L"old");
    EXPECT_EQ(std::wstring(FormatWV(w, L"%x:%ls", 255, L"\u00e9").CStr()), L"ff:\u00e9");
}

TEST(FormatRefused, RefusedFormatsGiveEmptyOrAppendNothing) {
    wstringEx w(L"before");
    int target = 0;
    // The ab ahead of the refused %n is dropped as well, so no partial output remains.
    w.Format(L"ab%n", &target);
    EXPECT_EQ(w.Length(), 0u);
    wstringEx v(L"keep");
    v.AppendFormat(L"ab%n", &target);
    EXPECT_EQ(std::wstring(v.CStr()), L"keep");
    // Still zero, which shows that neither call stored a count through the pointer.
    EXPECT_EQ(target, 0);

    // The platform refuses a wide character that the C locale cannot encode.
    const std::string saved = std::setlocale(LC_CTYPE, nullptr);
    std::setlocale(LC_CTYPE, "C");
    stringEx s("before");
    s.Format("%ls", L"\u20ac");
    EXPECT_EQ(s.Length(), 0u);
    stringEx t("keep");
    t.AppendFormat("%ls", L"\u20ac");
    EXPECT_STREQ(t.CStr(), "keep");
    std::setlocale(LC_CTYPE, saved.c_str());
}

// ---- case mapping ----

TEST(CaseMapping, RangesOfEightBitText) {
    struct Case {
        const char* text;
        bool upper;
        uint64_t offset, count;
        const char* expected;
    };
    // Offset 2 with count 3 maps elements 2 to 4. An offset at or past the length changes nothing,
    // and a count reaching past the end is clipped.
    const Case cases[] = {
        {"Mixed Case 1", true, 0, npos, "MIXED CASE 1"},
        {"Mixed Case 1", false, 0, npos, "mixed case 1"},
        {"abcdefg", true, 2, 3, "abCDEfg"},
        {"abcdefg", true, 5, npos, "abcdeFG"},
        {"abcdefg", true, 5, npos - 2, "abcdeFG"}, // offset + count past the end
        {"abcdefg", true, 7, npos, "abcdefg"},
        {"abcdefg", true, 100, 3, "abcdefg"},
        {"ABC", false, 1, 0, "ABC"},
        {"", true, 0, npos, ""},
        {"\xC9t\xE9", true, 0, npos, "\xC9T\xE9"}, // bytes above 0x7F unchanged in the C locale
    };
    // Copied into a string because a later setlocale call may overwrite the text the returned
    // pointer refers to.
    const std::string saved = std::setlocale(LC_CTYPE, nullptr);
    std::setlocale(LC_CTYPE, "C");
    for (const Case& c : cases) {
        stringEx s(c.text);
        if (c.upper)
            s.MakeUpper(c.offset, c.count);
        else
            s.MakeLower(c.offset, c.count);
        EXPECT_STREQ(s.CStr(), c.expected) << c.text << " " << c.offset << " " << c.count;
        EXPECT_EQ(s.Length(), std::strlen(c.expected));
    }
    // Reached even after a failed check, since EXPECT macros do not leave the test.
    std::setlocale(LC_CTYPE, saved.c_str());
}

TEST(CaseMapping, WideTextUsesUnicodeMappings) {
    wstringEx s(L"Stra\u00dfe \u00c9T\u00c9 \u03a3\u03c3 \u0416 1");
    s.MakeLower();
    EXPECT_EQ(std::wstring(s.CStr()), L"stra\u00dfe \u00e9t\u00e9 \u03c3\u03c3 \u0436 1");
    // Element 5 is the e after the sharp s, so the mapping starts there and runs to the end; both
    // sigmas become capitals.
    s.MakeUpper(5);
    EXPECT_EQ(std::wstring(s.CStr()), L"stra\u00dfE \u00c9T\u00c9 \u03a3\u03a3 \u0416 1");
    EXPECT_EQ(std::wstring(wstringEx(L"abcdefg").MakeUpper(2, 3).CStr()), L"abCDEfg");
}

TEST(CaseMapping, SharedAndBorrowedTextStayUnchanged) {
    stringEx original("Shared");
    stringEx copy = original;
    copy.MakeLower();
    EXPECT_STREQ(original.CStr(), "Shared");
    EXPECT_STREQ(copy.CStr(), "shared");

    static const wchar_t literal[] = L"Borrowed";
    wstringEx borrowed = wstringEx::WrapLiteral(literal);
    borrowed.MakeUpper();
    EXPECT_EQ(std::wstring(borrowed.CStr()), L"BORROWED");
    EXPECT_EQ(std::wstring(literal), L"Borrowed");
}

TEST(SwapBytes, ReversesEveryUnit) {
    wchar_t units[2];
    const unsigned char bigEndianA[4] = {0x00, 0x00, 0x00, 0x41};
    const unsigned char bigEndianEuro[4] = {0x00, 0x00, 0x20, 0xAC};
    // Relies on a four-byte wchar_t. On a little-endian machine these bytes read as 0x41000000,
    // which the swap turns into 0x41, the letter A.
    std::memcpy(&units[0], bigEndianA, 4);
    std::memcpy(&units[1], bigEndianEuro, 4);
    // The count is passed because units has no terminator.
    wstringEx s(units, 2);
    wstringEx shared = s;
    s.SwapBytes();
    EXPECT_EQ(std::wstring(s.CStr(), s.Length()), L"A\u20ac");
    EXPECT_EQ(shared.CStr()[0], units[0]); // the other holder keeps its bytes
    // Swapping twice must give back the original bytes.
    s.SwapBytes();
    EXPECT_EQ(std::memcmp(s.CStr(), units, sizeof units), 0);
    EXPECT_EQ(wstringEx().SwapBytes().Length(), 0u);
}

} // namespace
