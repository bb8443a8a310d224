// Searches for patterns whose matches all have one length take the match that ends first as the
// one that begins first, without scanning from its possible beginnings: every match they find, one
// after another as the search command finds them (fresh calls, and a scanner's calls over the rest
// of a text with the lookahead marks kept), with its groups, is the one the full search finds on
// dense texts (a match at every position), sparse ones, and texts whose constraints flip near the
// end; which patterns have one length.
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "are_both.h"
#include "regex/are.h"
#include "regex/are_compile.h"
#include "regex/regex_compile.h"
#include "regex/regex_scan.h"
#include "regex/regex_search.h"
#include "string/stringEx.h"

using namespace Zorv;
using namespace Zorv::detail::regex;

namespace {

// Whole match and groups 1 to 3 of each match.
using Found = std::vector<std::vector<std::pair<int64_t, int64_t>>>;

template <class Ch> RegexHandle Compile(const std::string& pattern, bool newline) {
    int rc = 0;
    RegexHandle h;
    if constexpr (sizeof(Ch) == 1) {
        h = RegexCompileChecked(stringEx(pattern.c_str()), false, newline, true, true, rc);
    } else {
        const std::wstring w = are_test::Widen(pattern);
        h = RegexCompileChecked(wstringEx(w.c_str()), false, newline, true, true, rc);
    }
    EXPECT_EQ(rc, ARE_OK) << pattern;
    return h;
}

template <class Ch> int64_t& MatchLength(const RegexHandle& h) {
    using T = std::conditional_t<sizeof(Ch) == 1, AreNarrow, AreWide>;
    return static_cast<AreProgram<T>*>(const_cast<AreRegex&>(h.Get()->regex).program)->matchLength;
}

enum class How { kPlain, kFresh, kScanner };

// Every match from the text's start, each search beginning where the last one ended (one further
// after an empty one) with the character in front of it. The scanner reports the whole match only;
// the engine's calls report groups too.
template <class Ch> Found AllMatches(const RegexHandle& h, How how, const std::basic_string<Ch>& text) {
    Found out;
    RegexScanner scan(h);
    const bool modeOn = h.NewlineMode();
    for (uint64_t from = 0; from <= text.size();) {
        const int64_t before = from > 0 ? int64_t(std::make_unsigned_t<Ch>(text[from - 1])) : -1;
        AreMatch m[4];
        for (AreMatch& s : m)
            s = AreMatch{-1, -1};
        const Ch* t = text.data() + from;
        const uint64_t n = text.size() - from;
        int r;
        if (how == How::kScanner) {
            r = from == 0 ? scan.SearchFirst(t, n, before, false, m[0])
                          : scan.SearchRest(t, n, before, false, m[0]);
        } else {
            const int32_t flags = StepFlags(false, false, before >= 0, modeOn, before == '\n');
            r = AreExec(&h.Get()->regex, t, n, nullptr, 4, m, flags);
        }
        if (r == ARE_NO_MATCH) break;
        EXPECT_EQ(r, ARE_OK);
        if (r != ARE_OK) break;
        std::vector<std::pair<int64_t, int64_t>> spans;
        for (const AreMatch& s : m)
            spans.emplace_back(s.start < 0 ? -1 : int64_t(from) + s.start,
                               s.end < 0 ? -1 : int64_t(from) + s.end);
        if (how == How::kScanner) spans.resize(1);
        out.push_back(spans);
        from += uint64_t(m[0].end == m[0].start ? m[0].end + 1 : m[0].end);
    }
    return out;
}

Found WholeOnly(Found f) {
    for (auto& spans : f)
        spans.resize(1);
    return f;
}

// Where "b(?=.*x)" (lookFor) or "b(?!.*x)" matches, the dot crossing line ends.
Found Brute(const std::string& text, bool lookFor) {
    Found out;
    bool xAhead = false;
    for (size_t i = text.size(); i-- > 0;) {
        if (text[i] == 'b' && xAhead == lookFor) out.insert(out.begin(), {{int64_t(i), int64_t(i + 1)}});
        if (text[i] == 'x') xAhead = true;
    }
    return out;
}

std::string Lines(size_t total, size_t width, const std::string& tail) {
    std::string s(total, 'b');
    for (size_t i = width - 1; i < s.size(); i += width)
        s[i] = '\n';
    return s + tail;
}

// Dense texts (a match at nearly every position), texts whose constraints flip near the end or at
// it, and random sparse and mixed ones.
std::vector<std::string> Texts() {
    std::vector<std::string> texts = {
        Lines(2000, 2001, ""),
        Lines(2000, 2001, "x"),
        Lines(2000, 80, ""),
        Lines(2000, 80, "x\n"),
        Lines(2000, 80, "xb"),
        Lines(900, 901, "bx b"),
        "b",
        "x",
        "bx",
        "xb",
        "",
        "\n",
        "b b\nbx xb\n\nbbb x\nb",
    };
    std::mt19937 rng(11);
    const char alphabet[] = {'b', 'b', 'x', 'c', ' ', '\n', 'B'};
    for (const size_t len : {size_t{40}, size_t{600}, size_t{3000}})
        for (int rep = 0; rep < 3; ++rep) {
            std::string s;
            const size_t kinds = rep == 0 ? 2 : sizeof alphabet; // the first: b and x only, x rarely
            for (size_t i = 0; i < len; ++i)
                s += rep == 0 ? (rng() % 97 == 0 ? 'x' : 'b') : alphabet[rng() % kinds];
            texts.push_back(s);
        }
    return texts;
}

// Patterns of one match length: lookahead constraints of both polarities that reach to the end or
// look at a character, constraints on the characters around the match, groups, case folding, the
// empty match.
const char* const kFixed[] = {
    "***:b(?=.*x)",
    "***:b(?!.*x)",
    "***:(?n)b(?=.*x)",
    "***:(?n)b(?!.*x)",
    "***:b(?=b*$)",
    "***:(?=\\mb)b",
    "***:x(?=\\s|$)",
    "***:(?!.{3}x)b",
    "***:(b)(?=.*x)",
    "***:(b|x)(c|b)(?!b)",
    "***:\\mb.",
    "***:(?i)B(?=.*X)",
    "***:(?=(?!.*x)b)b",
    "***:^b",
    "***:b$",
    "***:(?=x)",
    "***:\\yb\\y",
    "***:[bx]{3}",
    "***:(bb|xx)(?=b)",
    "***:b(?=.*x)|x(?!b)",
    "***:((b)|(x))(?=b)",
    "***:(?n)^.(?!.*x)",
    "***:b(?=.*x)(?!.*xb)",
};

TEST(AreFixedLength, EveryMatchIsTheOneTheFullSearchFinds) {
    const std::vector<std::string> texts = Texts();
    for (const char* pattern : kFixed)
        for (const bool newline : {false, true}) {
            const RegexHandle fast = Compile<char>(pattern, newline);
            const RegexHandle plain = Compile<char>(pattern, newline);
            const RegexHandle wide = Compile<wchar_t>(pattern, newline);
            ASSERT_TRUE(fast && plain && wide) << pattern;
            EXPECT_GE(MatchLength<char>(fast), 0) << pattern;
            EXPECT_EQ(MatchLength<wchar_t>(wide), MatchLength<char>(fast)) << pattern;
            // The same program without its length searches from every possible beginning.
            MatchLength<char>(plain) = -1;
            for (size_t i = 0; i < texts.size(); ++i) {
                SCOPED_TRACE(std::string(pattern) + (newline ? " newline mode" : "") + ", text " +
                             std::to_string(i));
                const Found want = AllMatches(plain, How::kPlain, texts[i]);
                EXPECT_EQ(AllMatches(fast, How::kFresh, texts[i]), want);
                EXPECT_EQ(AllMatches(fast, How::kScanner, texts[i]), WholeOnly(want));
                EXPECT_EQ(AllMatches(wide, How::kFresh, are_test::Widen(texts[i])), want);
            }
        }
}

TEST(AreFixedLength, MatchesOfAConstraintAreItsOwn) {
    const std::vector<std::string> texts = Texts();
    for (const bool lookFor : {false, true}) {
        const RegexHandle h = Compile<char>(lookFor ? "***:b(?=.*x)" : "***:b(?!.*x)", false);
        for (size_t i = 0; i < texts.size(); ++i) {
            SCOPED_TRACE(std::to_string(i));
            const Found want = Brute(texts[i], lookFor);
            EXPECT_EQ(AllMatches(h, How::kScanner, texts[i]), want);
            EXPECT_EQ(WholeOnly(AllMatches(h, How::kFresh, texts[i])), want);
        }
    }
}

TEST(AreFixedLength, OnlyPatternsOfOneLengthHaveOne) {
    struct Case {
        const char* pattern;
        int64_t length;
    };
    const Case cases[] = {
        {"***:b(?=.*x)", 1}, {"***:(?=x)", 0},   {"***:[bx]{3}(?!b)", 3}, {"***:\\mab\\M", 2},
        {"***:b|bb", -1},    {"***:b+", -1},     {"***:b?(?=x)", -1},     {"***:(?=x)b*", -1},
        {"***:(ab|c)d", -1}, {"***:(ab|cd)", 2}, {"***:b{2,3}", -1},      {"***:b{0}", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MatchLength<char>(Compile<char>(c.pattern, false)), c.length) << c.pattern;
        EXPECT_EQ(MatchLength<wchar_t>(Compile<wchar_t>(c.pattern, false)), c.length) << c.pattern;
    }
}

} // namespace
