// End tests, trimmed views and the case-insensitive last-of search of stringEx.
#include <gtest/gtest.h>

#include "delim_test_util.h"
#include "string/stringEx.h"

using namespace Zorv;
using delimtest::Str;

namespace {

// Checks the suffix and prefix tests, the trimming views and the backward search for any character
// of a set. One table gives three expected answers per pair, and an empty argument matches every
// text in it. Trimmed views point into the source's characters, so the source must outlive any
// view that is read. Blanks follow the byte rule, where NUL counts and form feed does not.
TEST(EndTests, EndsAndStarts) {
    struct Case {
        const char* text;
        const char* arg;
        bool endsWith, endsWithNoCase, startsWithNoCase;
    };
    const Case cases[] = {
        {"abc", "bc", true, true, false},     {"abc", "", true, true, true},
        {"bc", "abc", false, false, false},   {"", "x", false, false, false},
        {"", "", true, true, true},           {"README.TXT", ".txt", false, true, false},
        {"UTF-8", "utf", false, false, true}, {"ab", "abc", false, false, false},
        {"aBc", "AbC", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " / " << c.arg);
        const stringEx s(c.text), a(c.arg);
        EXPECT_EQ(c.endsWith, s.EndsWith(a));
        EXPECT_EQ(c.endsWithNoCase, s.EndsWithNoCase(a));
        EXPECT_EQ(c.startsWithNoCase, s.StartsWithNoCase(a));
    }
    // The suffix may be the very end of the string itself.
    const stringEx s("path/");
    EXPECT_TRUE(s.EndsWith(stringEx::SubRef(s, 4)));
    EXPECT_TRUE(s.StartsWithNoCase(stringEx::SubRef(s, 0, 2)));
}

TEST(EndTests, TrimmedViews) {
    const stringEx s("ab \t\r\n");
    const stringEx r = s.TrimRightRef();
    EXPECT_EQ("ab", Str(r));
    EXPECT_TRUE(r.IsBorrowed());
    EXPECT_EQ(s.CStr(), r.Data());
    EXPECT_EQ("ab\f", Str(stringEx("ab\f").TrimRightRef())); // form feed is not blank
    EXPECT_EQ(0u, stringEx("   ").TrimRightRef().Length());
    // The explicit length carries the NUL through. The characters must be copied, as the
    // std::string is gone after this statement.
    const stringEx withNul(std::string("x\0\v", 3).c_str(), 3);
    EXPECT_EQ("x", Str(withNul.TrimRightRef()));
    const stringEx empty;
    const stringEx er = empty.TrimRightRef();
    EXPECT_EQ(0u, er.Length());
    // CStr() gives a readable pointer even for a view of an empty string.
    EXPECT_NE(nullptr, er.CStr());

    const stringEx l("\t x");
    const stringEx lv = l.TrimLeftRef();
    EXPECT_EQ("x", Str(lv));
    EXPECT_EQ(l.CStr() + 2, lv.Data());
    // The source dies with this statement, but an all-blank text yields no pointer into it.
    const stringEx blank = stringEx(" \n ").TrimLeftRef();
    EXPECT_EQ(0u, blank.Length());
    EXPECT_EQ(nullptr, blank.Data());
    EXPECT_EQ("\fx", Str(stringEx("\fx").TrimLeftRef()));
}

TEST(EndTests, FindLastOfNoCase) {
    EXPECT_EQ(2u, stringEx("a.B.c").FindLastOfNoCase(stringEx("b"), npos));
    // The position is the last index examined, so starting at 1 misses the 'B' at 2.
    EXPECT_EQ(npos, stringEx("a.B.c").FindLastOfNoCase(stringEx("b"), 1));
    EXPECT_EQ(npos, stringEx("").FindLastOfNoCase(stringEx("a"), 0));
    EXPECT_EQ(npos, stringEx("abc").FindLastOfNoCase(stringEx(""), 5));
    EXPECT_EQ(4u, stringEx("xAbCa").FindLastOfNoCase(stringEx("A")));
    EXPECT_EQ(3u, stringEx("xAbCa").FindLastOfNoCase(stringEx("cq"), 4));
    EXPECT_EQ(0u, stringEx("Q").FindLastOfNoCase(stringEx("q"), 0));
    const stringEx nul(std::string("a\0b", 3).c_str(), 3);
    // NUL is an ordinary member of the set, found at index 1.
    EXPECT_EQ(1u, nul.FindLastOfNoCase(stringEx(std::string("\0", 1).c_str(), 1)));
}

} // namespace
