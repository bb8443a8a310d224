// Long runs of alternatives made only of constraints, and dense random patterns full of them: moving
// the constraints to the automaton's ends copies states for every way through such a run, and the
// copies must be joined and the dead ones dropped as the moves go, or the automaton's state limit
// refuses patterns that need only a few hundred states. They compile in both instances and match
// what their short equivalents match.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "are_both.h"
#include "are_random_patterns.h"
#include "regex/are.h"

using namespace Zorv;

namespace {

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; i++)
        out += s;
    return out;
}

// A pattern compiled once in one instance, searched in many texts: the whole match, or kNoMatch.
template <class Char> class Compiled {
public:
    Compiled(const std::string& pattern, int32_t flags) {
        const std::basic_string<Char> p(pattern.begin(), pattern.end());
        rc = AreCompile(&m_re, p.data(), p.size(), flags);
    }
    ~Compiled() { AreFree(&m_re); }
    Compiled(const Compiled&) = delete;
    Compiled& operator=(const Compiled&) = delete;

    std::pair<int64_t, int64_t> Search(const std::string& text) const {
        const std::basic_string<Char> t(text.begin(), text.end());
        AreMatch m{-5, -5};
        const int r = AreExec(&m_re, t.data(), t.size(), nullptr, 1, &m, 0);
        EXPECT_TRUE(r == ARE_OK || r == ARE_NO_MATCH) << r;
        return r == ARE_OK ? std::pair<int64_t, int64_t>{m.start, m.end}
                           : std::pair<int64_t, int64_t>{-1, -1};
    }

    int rc = ARE_OK;

private:
    AreRegex m_re;
};

// Constraints all hold at one position, so a run of n copies of a group of constraint alternatives
// holds exactly where one copy does: each long pattern must match as its one-copy form, on texts
// where the constraints meet words, spaces, line ends and both ends of the text.
TEST(AreConstraintRuns, LongRunsMatchAsOneCopy) {
    const std::string anchors = "(^|$|\\y|\\Y|\\m|\\M)";
    const std::string mixed = "(\\y|\\Y|\\m|\\M|(?=a)|(?!b))";
    struct Case {
        std::string run; // the long form, with @ where the group's copies go
        std::string group;
        int copies;
        bool newlineToo; // also with newlines as line ends (the two the limit refused take long)
    } cases[] = {
        {"x@y", anchors, 8, false},             // refused before
        {"(?:(?:@x?){3})+", anchors, 2, false}, // refused before
        {"x@", anchors, 6, true},
        {"@b", anchors, 6, true},
        {"a@b", mixed, 7, true},
        {"(@)+x", anchors, 4, true},
    };
    std::mt19937 rng(34);
    std::vector<std::string> texts = {"", "xy", "x y", "ab", "a b", "b", "x", "\nb", "ab\nx"};
    for (int i = 0; i < 60; i++) {
        std::string t;
        for (int n = int(rng() % 10); n > 0; n--)
            t += "xyab \n"[rng() % 6];
        texts.push_back(t);
    }
    for (const Case& c : cases) {
        auto make = [&](int copies) {
            const size_t at = c.run.find('@');
            return c.run.substr(0, at) + Repeat(c.group, copies) + c.run.substr(at + 1);
        };
        const std::string longForm = make(c.copies), shortForm = make(1);
        for (const int32_t flags : {int32_t(ARE_ADVANCED), int32_t(ARE_ADVANCED | ARE_NEWLINE_ANCHOR)}) {
            if (flags != ARE_ADVANCED && !c.newlineToo) continue;
            const Compiled<char> got(longForm, flags), want(shortForm, flags);
            const Compiled<wchar_t> wide(longForm, flags);
            ASSERT_EQ(got.rc, ARE_OK) << longForm;
            ASSERT_EQ(wide.rc, ARE_OK) << longForm;
            ASSERT_EQ(want.rc, ARE_OK) << shortForm;
            for (const std::string& text : texts) {
                const auto expected = want.Search(text);
                EXPECT_EQ(got.Search(text), expected) << longForm << " on \"" << text << "\"";
                EXPECT_EQ(wide.Search(text), expected) << longForm << " (wide) on \"" << text << "\"";
            }
        }
    }
}

// Random advanced patterns two groups deep, thick with constraints, lookaheads and repeated groups
// that may match nothing, and patterns of that kind the state limit used to refuse: every one
// compiles, and both instances and the smallest cache give the same answer.
TEST(AreConstraintRuns, DenseRandomPatternsCompile) {
    std::vector<std::string> patterns = {
        "a?a*?(?:^(?:\\Y\\Ma*|\\Y){0,2}\\d*(?:(?=x)$|\\m\\s+){0,2}){2}",
        "\\m(?:\\A|(x*?\\d{0,2}){0}((?:(?!x)\\M)?\\Y)*?\\s{0}(?:(?=.)$\\y){0,2}){2}x*?",
        "(\\Ya{0}(?=\\s)(.?\\Y\\M\\y){2}){0,2}a{2}",
        "a?(?:(?:\\yb?(?=\\s)\\A){2}(?=[ab])([ab]*?.*\\Y){2}(\\d\\A|.*\\y)?)*?\\Z",
        "x*(?:(?:$|(?!x)){0,2}\\Y(.?\\y|(?=a))(\\Y(?!.)){0,2}){0,2}",
    };
    std::mt19937 rng(3401);
    for (int i = 0; i < 400; i++)
        patterns.push_back(are_test::RandomConstraintPattern(rng, 2));
    const std::string text = "ab 1x\nba x";
    for (const std::string& pattern : patterns) {
        const are_test::Outcome o = are_test::RunBoth(pattern, ARE_ADVANCED, text);
        ASSERT_EQ(o.compileRc, ARE_OK) << pattern;
        EXPECT_TRUE(o.execRc == ARE_OK || o.execRc == ARE_NO_MATCH) << pattern << " gave " << o.execRc;
        EXPECT_EQ(are_test::RunIn<char>(pattern, ARE_ADVANCED, text, 1, ARE_SMALL_CACHE), o)
            << pattern << " under the small cache";
    }
}

} // namespace
