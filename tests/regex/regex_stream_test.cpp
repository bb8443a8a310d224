// One search step over a window of a longer input: a match is final only when no input behind the
// window can move or lengthen it, and otherwise the step tells from where a match may still begin.
// Both widths give the same answers.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "regex/regex_compile.h"
#include "regex/regex_scan.h"
#include "regex/regex_search.h"
#include "regex/regex_stream.h"

namespace {

struct StepCase {
    const char* pattern;
    bool newline; // compiled newline-sensitive
    const char* text;
    int64_t before; // the character in front of the text (-1: the input's start)
    bool resumed;
    bool more; // the input goes on behind the text
    int result;
    int64_t start, end; // the match on ARE_OK
    uint64_t live;      // from where a match may still begin on ARE_NO_MATCH
};

const StepCase kCases[] = {
    // The whole input: the answer of the whole search, nothing held.
    {"a\\s+b", false, "xx a \n b", -1, false, false, Zorv::ARE_OK, 3, 8, 0},
    {"a\\s+b", false, "xx a \n ", -1, false, false, Zorv::ARE_NO_MATCH, 0, 0, 7},
    // A match that reaches the window's end may still grow; one followed by a character that ends it
    // is final.
    {"a\\s+", false, "xx a  ", -1, false, true, Zorv::ARE_NO_MATCH, 0, 0, 3},
    {"a\\s+", false, "xx a  yy", -1, false, true, Zorv::ARE_OK, 3, 6, 0},
    {"a\\s+", false, "xx a  y", -1, false, true, Zorv::ARE_OK, 3, 6, 0},
    {"a\\s+b", false, "xx a  b", -1, false, true, Zorv::ARE_NO_MATCH, 0, 0, 3},
    {"a\\s+b", false, "xx a  byy", -1, false, true, Zorv::ARE_OK, 3, 7, 0},
    // A later match inside the window does not win over an earlier one still in progress.
    {"a[^;]*;|b", false, "a b b", -1, false, true, Zorv::ARE_NO_MATCH, 0, 0, 0},
    {"a[^;]*;|b", false, "a b b;", -1, false, false, Zorv::ARE_OK, 0, 6, 0},
    // No match in progress: everything up to where one may begin is passed over.
    {"foo.bar", false, "zzzz\nfo", -1, false, true, Zorv::ARE_NO_MATCH, 0, 0, 5},
    {"foo.bar", false, "zzzz\nfx", -1, false, true, Zorv::ARE_NO_MATCH, 0, 0, 7},
    // No end of line or text at the window's end.
    {"b$", false, "ab", -1, false, true, Zorv::ARE_NO_MATCH, 0, 0, 1},
    {"b$", false, "ab", -1, false, false, Zorv::ARE_OK, 1, 2, 0},
    // A pattern tied to the input's start dies at once: nothing is held.
    {"^ab", false, "xab", -1, false, true, Zorv::ARE_NO_MATCH, 0, 0, 3},
    // Resumed, the character in front is read as any character there, not as a text's start.
    {"***:\\ya\\s", false, "a b", 'b', true, false, Zorv::ARE_NO_MATCH, 0, 0, 3},
    {"***:\\ya\\s", false, "a b", 'b', false, false, Zorv::ARE_OK, 0, 2, 0},
    {"^a", true, "ab", '\n', true, true, Zorv::ARE_OK, 0, 1, 0},
    {"^a", true, "ab", 'x', true, true, Zorv::ARE_NO_MATCH, 0, 0, 2},
    // Empty matches, and the shortest-preferring kind that is final at its first end.
    {"x*", false, "abc", -1, false, true, Zorv::ARE_OK, 0, 0, 0},
    {"***:a\\s+?", false, "a   ", -1, false, true, Zorv::ARE_OK, 0, 2, 0},
    {"***:a\\s+?b", false, "a   ", -1, false, true, Zorv::ARE_NO_MATCH, 0, 0, 0},
    // What the step cannot search: back references and lookahead constraints look past the window.
    {"***:(a)\\1", false, "aa", -1, false, true, Zorv::ARE_ERR_INVALID_ARGUMENT, 0, 0, 2},
    {"***:a(?=b)", false, "ab", -1, false, true, Zorv::ARE_ERR_INVALID_ARGUMENT, 0, 0, 2},
};

template <class Str, class Ch> void RunCase(const StepCase& c) {
    int compiled = 0;
    const std::string p8 = c.pattern, t8 = c.text;
    const Zorv::RegexHandle h = Zorv::RegexCompileChecked(
        Str(std::basic_string<Ch>(p8.begin(), p8.end()).c_str()), false, c.newline, true, true, compiled);
    ASSERT_TRUE(h) << c.pattern;
    const bool streams = c.result != Zorv::ARE_ERR_INVALID_ARGUMENT;
    EXPECT_EQ(streams, Zorv::RegexCanStream(h)) << c.pattern;
    const std::basic_string<Ch> text(t8.begin(), t8.end());
    Zorv::AreMatch m{-1, -1};
    uint64_t live = 12345;
    const int r = Zorv::RegexSearchStep(h, text.data(), text.size(), c.before, c.resumed, c.more, m, live);
    ASSERT_EQ(c.result, r) << c.pattern << " on " << c.text;
    if (r == Zorv::ARE_OK) {
        EXPECT_EQ(c.start, m.start) << c.pattern << " on " << c.text;
        EXPECT_EQ(c.end, m.end) << c.pattern << " on " << c.text;
    } else {
        EXPECT_EQ(c.live, live) << c.pattern << " on " << c.text;
    }
}

TEST(RegexStream, StepsTellFinalMatchesFromOnesTheInputMayChange) {
    for (const StepCase& c : kCases) {
        RunCase<Zorv::stringEx, char>(c);
        RunCase<Zorv::wstringEx, wchar_t>(c);
    }
}

} // namespace
