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
#include "are_walk.h"
#include "regex/are.h"
#include "regex/are_compile.h"
#include "regex/regex_compile.h"
#include "regex/regex_scan.h"
#include "regex/regex_search.h"
#include "string/stringEx.h"

using namespace Zorv;
using namespace Zorv::detail::regex;

namespace {

using are_test::AllMatches;
using are_test::CompileAdvanced;
using are_test::Found;
using are_test::Walk;
using are_test::WholeOnly;

template <class Ch> int64_t& MatchLength(const RegexHandle& h) {
    return are_test::ProgramOf<Ch>(h).matchLength;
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
            const RegexHandle fast = CompileAdvanced<char>(pattern, newline);
            const RegexHandle plain = CompileAdvanced<char>(pattern, newline);
            const RegexHandle wide = CompileAdvanced<wchar_t>(pattern, newline);
            ASSERT_TRUE(fast && plain && wide) << pattern;
            EXPECT_GE(MatchLength<char>(fast), 0) << pattern;
            EXPECT_EQ(MatchLength<wchar_t>(wide), MatchLength<char>(fast)) << pattern;
            // The same program without its length searches from every possible beginning.
            MatchLength<char>(plain) = -1;
            for (size_t i = 0; i < texts.size(); ++i) {
                SCOPED_TRACE(std::string(pattern) + (newline ? " newline mode" : "") + ", text " +
                             std::to_string(i));
                const Found want = AllMatches(plain, Walk::kEngine, texts[i]);
                EXPECT_EQ(AllMatches(fast, Walk::kEngine, texts[i]), want);
                EXPECT_EQ(AllMatches(fast, Walk::kScanner, texts[i]), WholeOnly(want));
                EXPECT_EQ(AllMatches(wide, Walk::kEngine, are_test::Widen(texts[i])), want);
            }
        }
}

TEST(AreFixedLength, MatchesOfAConstraintAreItsOwn) {
    const std::vector<std::string> texts = Texts();
    for (const bool lookFor : {false, true}) {
        const RegexHandle h = CompileAdvanced<char>(lookFor ? "***:b(?=.*x)" : "***:b(?!.*x)", false);
        for (size_t i = 0; i < texts.size(); ++i) {
            SCOPED_TRACE(std::to_string(i));
            const Found want = Brute(texts[i], lookFor);
            EXPECT_EQ(AllMatches(h, Walk::kScanner, texts[i]), want);
            EXPECT_EQ(WholeOnly(AllMatches(h, Walk::kEngine, texts[i])), want);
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
        EXPECT_EQ(MatchLength<char>(CompileAdvanced<char>(c.pattern, false)), c.length) << c.pattern;
        EXPECT_EQ(MatchLength<wchar_t>(CompileAdvanced<wchar_t>(c.pattern, false)), c.length) << c.pattern;
    }
}

} // namespace
