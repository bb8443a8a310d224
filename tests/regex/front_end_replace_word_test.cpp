// Replace-all judges a word constraint (\y \Y \m \M) behind a replacement by the original text, as the
// n-th search does: every form (in place and into an output, from a handle and from the pattern's
// text, into the text itself) replaces exactly the matches that search lists, whatever the template.
// ^ keeps its own rule: it reads the text as it reads after the replacements so far.
#include <cstddef>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "regex/regex_handle.h"
#include "string/split.h"
#include "string/stringEx.h"

using namespace Zorv;

namespace {

template <class S> using CharOf = std::remove_cv_t<std::remove_pointer_t<decltype(std::declval<S>().CStr())>>;

template <class S> S Text(const std::string& n) {
    return S(std::basic_string<CharOf<S>>(n.begin(), n.end()).c_str(), n.size());
}

template <class S> std::string Narrow(const S& s) {
    std::string out;
    for (uint64_t i = 0; i < s.Length(); ++i)
        out += static_cast<char>(s.CStr()[i]);
    return out;
}

struct Replaced {
    std::string text;
    int64_t count;
    friend bool operator==(const Replaced&, const Replaced&) = default;
};

void PrintTo(const Replaced& r, std::ostream* os) {
    *os << r.count << " \"" << r.text << "\"";
}

// One replace-all form: the text after it and the count it returns.
template <class S> using Form = Replaced (*)(const S& text, const S& pattern, bool newline, const S& tmpl);

template <class S> RegexHandle Compile(const S& pattern, bool newline) {
    return S::RegexCompile(pattern, false, newline, true, false);
}

template <class S> Replaced InPlaceByHandle(const S& text, const S& pattern, bool newline, const S& tmpl) {
    S s = text;
    const int64_t n = s.RegexReplaceAll(Compile(pattern, newline), tmpl, false, false, false);
    return {Narrow(s), n};
}

template <class S> Replaced InPlaceByPattern(const S& text, const S& pattern, bool newline, const S& tmpl) {
    S s = text;
    const int64_t n = s.RegexReplaceAll(pattern, tmpl, false, newline, true, false, false, false);
    return {Narrow(s), n};
}

template <class S> Replaced IntoByHandle(const S& text, const S& pattern, bool newline, const S& tmpl) {
    S out = Text<S>("previous");
    const int64_t n = text.RegexReplaceAll(out, Compile(pattern, newline), tmpl, false, false, false);
    return {Narrow(out), n};
}

template <class S> Replaced IntoByPattern(const S& text, const S& pattern, bool newline, const S& tmpl) {
    S out;
    const int64_t n = text.RegexReplaceAll(out, pattern, tmpl, false, newline, true, false, false, false);
    return {Narrow(out), n};
}

template <class S> Replaced IntoItself(const S& text, const S& pattern, bool newline, const S& tmpl) {
    S s = text;
    const int64_t n = s.RegexReplaceAll(s, Compile(pattern, newline), tmpl, false, false, false);
    return {Narrow(s), n};
}

template <class S> std::vector<std::pair<const char*, Form<S>>> Forms() {
    return {{"in place, handle", &InPlaceByHandle<S>},
            {"in place, pattern", &InPlaceByPattern<S>},
            {"into, handle", &IntoByHandle<S>},
            {"into, pattern", &IntoByPattern<S>},
            {"into itself", &IntoItself<S>}};
}

// What replace-all must give: each match that the n-th search lists (n = 0, 1, ...) replaced by the
// template expanded with that match's groups.
template <class S> Replaced FromNthSearch(const S& text, const S& pattern, bool newline, const S& tmpl) {
    Replaced want{"", 0};
    uint64_t from = 0;
    for (uint64_t nth = 0;; ++nth) {
        std::vector<TextRange> found;
        if (!text.RegexFind(found, pattern, nth, 0, false, newline, true, false, false, false, true)) break;
        EXPECT_FALSE(found.empty());
        if (found.empty()) break;
        EXPECT_LE(from, found[0].offset);
        want.text += Narrow(S(text.CStr() + from, found[0].offset - from));
        want.text += Narrow(text.RegexExpandTemplate(found, tmpl));
        from = found[0].offset + found[0].length;
        ++want.count;
    }
    want.text += Narrow(S(text.CStr() + from, text.Length() - from));
    return want;
}

struct Row {
    const char* pattern;
    bool newline;
    const char* text;
};

// Patterns with word constraints and no ^ or $: at the start and the end of an alternative, alone,
// in a group that may be empty, behind a back reference, inside a lookahead; under the newline mode
// too, where a template that ends in a newline makes the replaced text start a line.
const Row kRows[] = {
    {"***:a|\\yb", false, "abc ab c"},
    {"***:foo|\\Ybar", false, "foobar xbar bar"},
    {"***:x|\\y-\\y", false, "x-y"},
    {"***:\\w+|\\y-", false, "ab-cd"},
    {"***:foo|\\ybar\\y", false, "foobar xbar bar"},
    {"***:ab|\\mc", false, "abc c abc"},
    {"***:x|\\M ", false, "x y x  "},
    {"***:\\w+|\\Y-", false, "ab-cd -- x-"},
    {"***:\\Yb|a", false, "ab b abb"},
    {"***:a\\Y|b", false, "ab ba a b"},
    {"***:\\y", false, "ab cd"},
    {"***:\\y(ab|)\\y", false, "xxab ab."},
    {"***:b*\\Y", false, "abb bb-"},
    {"***:(a)\\1|\\yb", false, "aab b"},
    {"***:foo|(?=\\ybar)", false, "foobar bar"},
    {"***:[a-z]+|\\m[0-9]", false, "ab1 2c3"},
    {"***:(?n)a|\\Yb", true, "ab\nab"},
    {"***:(?n)\\w+|\\y-", true, "ab-\ncd-"},
    {"***:(?n)x|\\m\\w", true, "xy\nxy x"},
    {"***:(?n)\\w+|\\Y\\n", true, "ab\n\ncd\n"},
};

// Empty, shorter and longer than the match, non-word and word characters at their ends, a newline
// at the end.
const char* const kTemplates[] = {"<\\0>", "-", "", "\\0\\0", "w\\0w", "_", "\\0\n", "\n", "\\0-"};

template <class S> void CheckEveryForm() {
    for (const Row& row : kRows) {
        for (const char* tmpl : kTemplates) {
            SCOPED_TRACE(std::string(row.pattern) + (row.newline ? " (newline mode)" : "") + " on \"" +
                         row.text + "\" with \"" + tmpl + "\"" + (sizeof(CharOf<S>) > 1 ? " wide" : ""));
            const S text = Text<S>(row.text), pattern = Text<S>(row.pattern), t = Text<S>(tmpl);
            const Replaced want = FromNthSearch(text, pattern, row.newline, t);
            for (const auto& [name, form] : Forms<S>())
                EXPECT_EQ(want, form(text, pattern, row.newline, t)) << name;
        }
    }
}

TEST(RegexReplaceWordContext, EveryFormReplacesTheNthSearchMatches) {
    CheckEveryForm<stringEx>();
    CheckEveryForm<wstringEx>();
}

// A row whose replaced text is spelled out.
struct Spelled {
    const char* pattern;
    bool newline;
    const char* text;
    const char* tmpl;
    Replaced want;
};

template <class S> void CheckSpelled(const Spelled& r) {
    for (const auto& [name, form] : Forms<S>())
        EXPECT_EQ(r.want, form(Text<S>(r.text), Text<S>(r.pattern), r.newline, Text<S>(r.tmpl)))
            << name << (sizeof(CharOf<S>) > 1 ? " wide" : "");
}

template <size_t N> void CheckSpelledRows(const Spelled (&rows)[N]) {
    for (const Spelled& r : rows) {
        SCOPED_TRACE(std::string(r.pattern) + " on \"" + r.text + "\" with \"" + r.tmpl + "\"");
        CheckSpelled<stringEx>(r);
        CheckSpelled<wstringEx>(r);
    }
}

// The oracle above leans on the n-th search; these rows spell the texts out.
TEST(RegexReplaceWordContext, SpelledOutResults) {
    const Spelled rows[] = {
        {"***:a|\\yb", false, "abc ab c", "<\\0>", {"<a>bc <a>b c", 2}},
        {"***:foo|\\Ybar", false, "foobar xbar bar", "<\\0>", {"<foo><bar> x<bar> bar", 3}},
        {"***:x|\\y-\\y", false, "x-y", "<\\0>", {"<x><->y", 2}},
        {"***:\\w+|\\y-", false, "ab-cd", "<\\0>", {"<ab><-><cd>", 3}},
        {"***:a|\\yb", false, "abc ab c", "-", {"-bc -b c", 2}},
        {"***:foo|\\ybar", false, "foobar", "\\0-", {"foo-bar", 1}},
        {"***:foo|\\ybar", false, "foobar", "\\0x", {"fooxbar", 1}},
        // Behind an empty replacement the text as replaced starts anew; the word constraint still
        // reads the original character.
        {"***:a|\\Yb", false, "ab", "", {"", 2}},
        {"***:\\w+|\\Y-", false, "ab-", "", {"-", 1}},
        // Under the newline mode behind a template that ends in a newline.
        {"***:(?n)a|\\Yb", true, "ab", "\\0\n", {"a\nb\n", 2}},
        {"***:(?n)a|\\yb", true, "ab", "\\0\n", {"a\nb", 1}},
    };
    CheckSpelledRows(rows);
}

// ^ reads the text as replaced so far: a line starts behind a replacement that ends in a newline
// under the newline mode, and where the replacements so far left nothing in front (in place: unless
// the caller says the text starts no line). So these differ from the n-th search's list. Where a
// pattern reads both, the reading that changes what is found at the search's start decides.
TEST(RegexReplaceWordContext, LineStartReadsTheReplacedText) {
    const Spelled rows[] = {
        {"***:^a", false, "aab", "", {"b", 2}},
        {"***:^a", false, "aab", "x", {"xab", 1}},
        {"***:(?n)a|^b", true, "ab", "\\0\n", {"a\nb\n", 2}},
        {"***:(?n)a|^b", true, "ab", "<\\0>", {"<a>b", 1}},
        {"***:a|^b", false, "ab", "", {"", 2}},
        {"***:\\Aa", false, "aab", "", {"b", 2}},
        {"***:(?n)a$|b", true, "ba\nab", "", {"\na", 3}},
        // \Yb reads the original "a" in front; ^c the start of the text as replaced.
        {"***:a|\\Yb|^c", false, "abac", "", {"", 4}},
        {"***:a|\\Yb|^c", false, "abac", "-", {"---c", 3}},
        {"***:(?n)a|\\Yb|^c", true, "abac", "\n", {"\n\n\n\n", 4}},
        // Both readings change what is found at one start: the longer match.
        {"***:(?n)a|^b|\\Yb\\w", true, "abc", "\n", {"\n\n", 2}},
        {"***:(?n)a|^bc|\\Yb", true, "abc", "\n", {"\n\n", 2}},
    };
    CheckSpelledRows(rows);
    // The caller's not-BOL holds in place where nothing stands in front.
    stringEx s = Text<stringEx>("aab");
    EXPECT_EQ(0, s.RegexReplaceAll(Text<stringEx>("***:^a"), Text<stringEx>(""), false, false, true, true,
                                   false, false));
    EXPECT_EQ("aab", Narrow(s));
}

} // namespace
