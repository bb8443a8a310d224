// A search that goes on behind a match (or that the caller starts with the text before it as
// context) judges a word constraint at its first position by the character in front of it: through
// the engine's entry, the n-th match, the replacements, the search step of scanners, the scanner's
// modes and the streamed step, in both widths.
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "regex/are.h"
#include "regex/regex_handle.h"
#include "regex/regex_scan.h"
#include "regex/regex_search.h"
#include "regex/regex_stream.h"
#include "string/split.h"
#include "string/stringEx.h"
#include "support/strings.h"

using namespace Zorv;
using ZorvTest::ToEx;
using ZorvTest::ToStd;

namespace {

using Ranges = std::vector<std::pair<uint64_t, uint64_t>>;

struct Case {
    const char* pattern;
    bool icase;
    const char* text;
    Ranges matches; // every successive match from the text's start
};

// Every match after the first starts where the one before it ended.
const Case kCases[] = {
    {"***:foo|\\ybar\\y", false, "foobar xbar bar", {{0, 3}, {12, 3}}},
    {"***:foo|\\Ybar", false, "foobar xbar bar", {{0, 3}, {3, 3}, {8, 3}}},
    {"***:foo|\\y-\\y", false, "foo-bar", {{0, 3}, {3, 1}}},
    {"***:\\y(ab|)\\y", false, "xxab ab.", {{0, 0}, {4, 0}, {5, 2}, {7, 0}}},
    {"***:foo|\\mbar", false, "foobar bar", {{0, 3}, {7, 3}}},
    {"***:foo|\\M ", false, "foo bar", {{0, 3}, {3, 1}}},
    {"***:foo|\\ybar\\y", true, "FOOBAR XBAR BAR", {{0, 3}, {12, 3}}},
    {"***:foo|(?=\\ybar)", false, "foobar bar", {{0, 3}, {7, 0}}},
    {"***:foo|(?:\\ybar\\y)+", false, "foobar xbar bar bar", {{0, 3}, {12, 3}, {16, 3}}},
    {"***:(a)\\1|\\yb", false, "aab b", {{0, 2}, {4, 1}}},
    {"***:\\Aa", false, "aaa", {{0, 1}}},
    // ^ keeps its rule: behind a newline under the newline mode only.
    {"***:(?n)b|^a", false, "ab\nab", {{0, 1}, {1, 1}, {3, 1}, {4, 1}}},
    {"***:b|^a", false, "ab\nab", {{0, 1}, {1, 1}, {4, 1}}},
};

template <class S> using CharOf = std::remove_cv_t<std::remove_pointer_t<decltype(std::declval<S>().CStr())>>;

template <class S> S Text(const char* s) {
    const std::string n = s;
    return S(std::basic_string<CharOf<S>>(n.begin(), n.end()).c_str(), n.size());
}

template <class S> RegexHandle Compile(const Case& c) {
    return S::RegexCompile(Text<S>(c.pattern), c.icase, false, true, true);
}

// The text with `mark` put in front of each of the given matches.
std::string Marked(const std::string& text, const Ranges& at, const std::string& mark) {
    std::string out;
    uint64_t from = 0;
    for (const auto& [off, len] : at) {
        out += text.substr(from, off - from) + mark;
        from = off;
    }
    return out + text.substr(from);
}

template <class S> std::string Narrow(const S& s) {
    std::string out;
    for (uint64_t i = 0; i < s.Length(); ++i)
        out += static_cast<char>(s.CStr()[i]);
    return out;
}

template <class S> void CheckFrontEnd() {
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.pattern) + " on " + c.text + (sizeof(CharOf<S>) > 1 ? " wide" : ""));
        const S text = Text<S>(c.text);
        const RegexHandle h = Compile<S>(c);
        ASSERT_TRUE(h);
        // The n-th match, from the pattern's text and from the handle.
        for (uint64_t nth = 0; nth <= c.matches.size(); ++nth) {
            std::vector<TextRange> found, byHandle;
            const bool want = nth < c.matches.size();
            EXPECT_EQ(want, text.RegexFind(found, Text<S>(c.pattern), nth, 0, c.icase, false, true, false,
                                           false, true, true));
            EXPECT_EQ(want, text.RegexExec(byHandle, h, nth, 0, false, false, true));
            if (!want) continue;
            ASSERT_FALSE(found.empty());
            EXPECT_EQ(c.matches[nth], std::make_pair(found[0].offset, found[0].length)) << nth;
            ASSERT_FALSE(byHandle.empty());
            EXPECT_EQ(c.matches[nth], std::make_pair(byHandle[0].offset, byHandle[0].length)) << nth;
            // The same match found by a first search that starts at the end of the one before, with
            // the text before it as context.
            if (nth > 0) {
                const TextRange& prev = c.matches[nth - 1].second == 0
                                            ? TextRange{c.matches[nth - 1].first + 1, 0}
                                            : TextRange{c.matches[nth - 1].first, c.matches[nth - 1].second};
                std::vector<TextRange> resumed;
                EXPECT_TRUE(text.RegexExec(resumed, h, 0, prev.offset + prev.length, false, false, true));
                if (!resumed.empty()) {
                    EXPECT_EQ(c.matches[nth], std::make_pair(resumed[0].offset, resumed[0].length)) << nth;
                }
            }
        }
        // Each match replaced by "<" and itself: the text reads as before around every search's start.
        const std::string marked = Marked(c.text, c.matches, "<");
        const S tmpl = Text<S>("<\\0");
        const auto count = static_cast<int64_t>(c.matches.size());
        S inPlace = text, byPattern = text, into, intoByPattern;
        EXPECT_EQ(count, inPlace.RegexReplaceAll(h, tmpl, false, false, true));
        EXPECT_EQ(marked, Narrow(inPlace));
        EXPECT_EQ(count, byPattern.RegexReplaceAll(Text<S>(c.pattern), tmpl, c.icase, false, true, false,
                                                   false, true));
        EXPECT_EQ(marked, Narrow(byPattern));
        EXPECT_EQ(count, text.RegexReplaceAll(into, h, tmpl, false, false, true));
        EXPECT_EQ(marked, Narrow(into));
        EXPECT_EQ(count, text.RegexReplaceAll(intoByPattern, Text<S>(c.pattern), tmpl, c.icase, false, true,
                                              false, false, true));
        EXPECT_EQ(marked, Narrow(intoByPattern));
        // The n-th replacement replaces the n-th match alone.
        for (uint64_t nth = 0; nth < c.matches.size(); ++nth) {
            const std::string one = Marked(c.text, Ranges{c.matches[nth]}, "<");
            S byHandle = text, byText = text;
            EXPECT_TRUE(byHandle.RegexReplace(h, tmpl, nth, 0, false, false, true, true));
            EXPECT_EQ(one, Narrow(byHandle)) << nth;
            EXPECT_TRUE(byText.RegexReplace(Text<S>(c.pattern), tmpl, nth, 0, c.icase, false, true, false,
                                            false, true, true));
            EXPECT_EQ(one, Narrow(byText)) << nth;
        }
    }
}

TEST(RegexWordContext, FindAndReplaceJudgeTheCharacterInFront) {
    CheckFrontEnd<stringEx>();
    CheckFrontEnd<wstringEx>();
}

TEST(RegexWordContext, FirstSearchWithContext) {
    struct Row {
        const char* pattern;
        const char* text;
        uint64_t start;
        bool context;
        bool found;
        uint64_t offset;
    } rows[] = {
        {"***:\\ybar", "foobar", 3, true, false, 0}, {"***:\\ybar", "foobar", 3, false, true, 3},
        {"***:\\Ybar", "foobar", 3, true, true, 3},  {"***:\\Ybar", "foobar", 3, false, false, 0},
        {"***:\\M-", "foo-", 3, true, true, 3},      {"***:\\M-", "foo-", 3, false, false, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.pattern) + " on " + r.text + (r.context ? " with context" : ""));
        std::vector<TextRange> out;
        EXPECT_EQ(r.found, ToEx(r.text).RegexFind(out, ToEx(r.pattern), 0, r.start, false, false, true, false,
                                                  false, true, r.context));
        if (r.found && !out.empty()) {
            EXPECT_EQ(r.offset, out[0].offset);
        }
        std::vector<TextRange> wide;
        EXPECT_EQ(r.found,
                  Text<wstringEx>(r.text).RegexFind(wide, Text<wstringEx>(r.pattern), 0, r.start, false,
                                                    false, true, false, false, true, r.context));
    }
    // The replacements judge a word constraint by the original text, in place and into an output
    // alike, whatever the template put in front: "bar" inside "foobar" starts no word.
    for (const char* tmpl : {"\\0-", "\\0x"}) {
        const std::string want = std::string("foo") + tmpl[2] + "bar";
        const RegexHandle h = stringEx::RegexCompile(ToEx("***:foo|\\ybar"), false, false, true, true);
        stringEx inPlace = ToEx("foobar"), into;
        EXPECT_EQ(1, inPlace.RegexReplaceAll(h, ToEx(tmpl), false, false, true)) << tmpl;
        EXPECT_EQ(want, ToStd(inPlace));
        EXPECT_EQ(1, ToEx("foobar").RegexReplaceAll(into, h, ToEx(tmpl), false, false, true)) << tmpl;
        EXPECT_EQ(want, ToStd(into));
    }
}

// Every match as a caller that goes on behind each one finds it: `search(from, before)` is the first
// match in the text from `from` with `before` in front of it (-1 at the start).
template <class Ch, class Search> Ranges Successive(const std::basic_string<Ch>& text, const Search& search) {
    Ranges out;
    for (uint64_t from = 0; from < text.size();) {
        const int64_t before = from > 0 ? int64_t(std::make_unsigned_t<Ch>(text[from - 1])) : -1;
        AreMatch m{-1, -1};
        const int r = search(from, before, m);
        if (r != ARE_OK) {
            EXPECT_EQ(ARE_NO_MATCH, r);
            break;
        }
        out.emplace_back(from + uint64_t(m.start), uint64_t(m.end - m.start));
        from += uint64_t(m.end) + (m.start == m.end ? 1 : 0);
    }
    return out;
}

// The engine's entry and the scanners, on the cases' lines alone and padded so that the scanner's
// modes that look for strings find few of them (the matches move by the padding).
template <class Ch> void CheckScanners() {
    for (const Case& c : kCases) {
        for (const uint64_t pad : {uint64_t{0}, uint64_t{3000}}) {
            SCOPED_TRACE(std::string(c.pattern) + " on " + c.text + (sizeof(Ch) > 1 ? " wide" : "") +
                         (pad ? " padded" : ""));
            // \A and ^ belong to the text's start, which the padding moves.
            const std::string p = c.pattern;
            if (pad && (p.find("\\A") != std::string::npos || p.find('^') != std::string::npos)) continue;
            const std::string narrow = std::string(pad, ' ') + c.text;
            const std::basic_string<Ch> text(narrow.begin(), narrow.end());
            Ranges want;
            for (const auto& [off, len] : c.matches)
                want.emplace_back(off + pad, len);
            using S = std::conditional_t<sizeof(Ch) == 1, stringEx, wstringEx>;
            const RegexHandle h = Compile<S>(c);
            ASSERT_TRUE(h);
            const Ch* t = text.data();
            const uint64_t n = text.size();
            EXPECT_EQ(want, Successive(text, [&](uint64_t from, int64_t before, AreMatch& m) {
                          const Ch left = static_cast<Ch>(before);
                          return AreExec(&h.Get()->regex, t + from, n - from, nullptr, 1, &m, 0,
                                         before >= 0 ? &left : nullptr);
                      }));
            EXPECT_EQ(want, Successive(text, [&](uint64_t from, int64_t before, AreMatch& m) {
                          return RegexSearchFirst(h, t + from, n - from, before, false, m);
                      }));
            RegexScanner first(h), rest(h);
            EXPECT_EQ(want, Successive(text, [&](uint64_t from, int64_t before, AreMatch& m) {
                          return first.SearchFirst(t + from, n - from, before, false, m);
                      }));
            EXPECT_EQ(want, Successive(text, [&](uint64_t from, int64_t before, AreMatch& m) {
                          return from == 0 ? rest.SearchFirst(t, n, before, false, m)
                                           : rest.SearchRest(t + from, n - from, before, false, m);
                      }));
            if (RegexCanStream(h)) {
                RegexScanner step(h);
                EXPECT_EQ(want, Successive(text, [&](uint64_t from, int64_t before, AreMatch& m) {
                              uint64_t live = 0;
                              return step.SearchStep(t + from, n - from, before, false, false, m, live);
                          }));
                EXPECT_EQ(want, Successive(text, [&](uint64_t from, int64_t before, AreMatch& m) {
                              uint64_t live = 0;
                              return RegexSearchStep(h, t + from, n - from, before, false, false, m, live);
                          }));
            }
        }
    }
}

TEST(RegexWordContext, ScannersJudgeTheCharacterInFront) {
    CheckScanners<char>();
    CheckScanners<wchar_t>();
}

} // namespace
