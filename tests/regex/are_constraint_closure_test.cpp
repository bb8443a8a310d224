// Constraints resolved by carrying colours along the runs of arcs that consume nothing, the way an
// automaton whose constraint moves cost too much is compiled: with every automaton sent that way,
// random patterns thick with constraints, lookaheads and repeated groups compile as the moves
// compile them and give the same matches, groups and pattern information in both instances; and
// the long runs of word-boundary constraints that multiplied states while moving now compile and
// match as their short forms.
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "are_both.h"
#include "are_random_patterns.h"
#include "regex/are.h"
#include "regex/are_constraint_closure.h"

using namespace Zorv;

namespace {

// Sets the work the moves may take for as long as it lives.
class MoveWork {
public:
    explicit MoveWork(int64_t work) : m_saved(detail::regex::gAreConstraintMoveWork.exchange(work)) {}
    ~MoveWork() { detail::regex::gAreConstraintMoveWork.store(m_saved); }
    MoveWork(const MoveWork&) = delete;
    MoveWork& operator=(const MoveWork&) = delete;

private:
    int64_t m_saved;
};

constexpr int64_t kAlwaysMove = std::numeric_limits<int64_t>::max();
constexpr int64_t kNeverMove = 1;

std::vector<std::string> Texts(std::mt19937& rng) {
    std::vector<std::string> texts = {"", "a", "ab", " a", "a b", "x\n", "\nb", "ab\nx y", "1a_b 2\n\nx"};
    for (int i = 0; i < 12; i++) {
        std::string t;
        for (int n = int(rng() % 14); n > 0; n--)
            t += "ab x1\n_."[rng() % 8];
        texts.push_back(t);
    }
    return texts;
}

// The pattern compiled once in one instance, then run on each text (groups 0-3).
template <class Char>
std::vector<are_test::Outcome> RunAll(const std::string& pattern, int32_t flags,
                                      const std::vector<std::string>& texts) {
    const std::basic_string<Char> p(pattern.begin(), pattern.end());
    AreRegex re;
    are_test::Outcome o;
    o.compileRc = AreCompile(&re, p.data(), p.size(), flags);
    std::vector<are_test::Outcome> out;
    for (const std::string& text : texts) {
        are_test::Outcome t = o;
        if (o.compileRc == ARE_OK) {
            const std::basic_string<Char> w(text.begin(), text.end());
            t.info = re.info;
            t.groups = re.groupCount;
            std::vector<AreMatch> m(4, AreMatch{-5, -5});
            t.execRc = AreExec(&re, w.data(), w.size(), nullptr, m.size(), m.data(), 0);
            for (const AreMatch& s : m)
                t.slots.emplace_back(s.start, s.end);
        }
        out.push_back(t);
    }
    if (o.compileRc == ARE_OK) AreFree(&re);
    return out;
}

// Both instances, the moves' way or the other; the wide one must give what the 8-bit one gives.
std::vector<are_test::Outcome> Outcomes(const std::string& pattern, int32_t flags,
                                        const std::vector<std::string>& texts, int64_t work) {
    const MoveWork set(work);
    const auto narrow = RunAll<char>(pattern, flags, texts);
    const auto wide = RunAll<wchar_t>(pattern, flags, texts);
    for (size_t t = 0; t < texts.size(); t++)
        EXPECT_EQ(wide[t], narrow[t]) << pattern << " (wide) on \"" << texts[t] << "\"";
    return narrow;
}

TEST(AreConstraintClosure, ResolvedAutomataMatchAsMovedOnes) {
    std::vector<std::string> patterns = {
        "\\y",
        "\\Y",
        "^",
        "$",
        "\\A\\Z",
        "a\\yb",
        "\\ma\\M",
        "(?=a)\\y",
        "(?!a)$",
        "^(?=\\w)\\y.*\\M$",
        "(\\y|\\Y)*a",
        "(?:\\m|\\M|^|$){3}b",
        "(^|a)(b|$)",
        "x*(?:$|(?!x)){0,2}\\Y",
        "(\\Y|b)*",
        "((?!\\w)[a-c][a-c]|^|\\Y\\y|$){3}?",
        "(?:(?=a)|\\y)+a",
        "a$^b",
        "\\Aa|b\\Z",
        "(a|\\y)(\\y|b)",
    };
    std::mt19937 rng(5107);
    for (int i = 0; i < 250; i++)
        patterns.push_back(are_test::RandomConstraintPattern(rng, 2));
    const std::vector<std::string> texts = Texts(rng);
    int compiled = 0;
    for (const std::string& pattern : patterns) {
        for (const int32_t flags : {int32_t(ARE_ADVANCED), int32_t(ARE_ADVANCED | ARE_NEWLINE_ANCHOR)}) {
            const auto moved = Outcomes(pattern, flags, texts, kAlwaysMove);
            const auto resolved = Outcomes(pattern, flags, texts, kNeverMove);
            compiled += moved[0].compileRc == ARE_OK;
            for (size_t t = 0; t < texts.size(); t++)
                ASSERT_EQ(resolved[t], moved[t])
                    << pattern << " (flags " << flags << ") on \"" << texts[t] << "\"";
        }
    }
    EXPECT_GT(compiled, 400);
}

// A run of copies of a starred group matches what one copy matches; a longer run of a group of
// constraints in a starred group too. These compile now (the moves ran out of states on them).
TEST(AreConstraintClosure, LongRunsCompileAndMatchAsTheirShortForms) {
    struct Case {
        std::string run, one;
    } cases[] = {
        {"((\\Y|b)*){30}", "((\\Y|b)*)"},
        {"((\\Y|b)*){100}", "((\\Y|b)*)"},
        {"((\\Y|b)*){255}", "((\\Y|b)*)"},
        {"(?:((?!\\w)[a-c][a-c]|^|\\Y\\y|$){20}?)*", "(?:((?!\\w)[a-c][a-c]|^|\\Y\\y|$))*"},
        {"x(?:(\\y|\\m|\\M){40})*y", "x(?:(\\y|\\m|\\M))*y"},
    };
    std::mt19937 rng(51);
    std::vector<std::string> texts = Texts(rng);
    for (const char* t : {"bbb", " b bb ", "abcab ca", "cb a\nbc", "xy", "x y", "xa y"})
        texts.push_back(t);
    for (const Case& c : cases) {
        const auto want = Outcomes(c.one, ARE_ADVANCED, texts, detail::regex::gAreConstraintMoveWork.load());
        const auto got = Outcomes(c.run, ARE_ADVANCED, texts, detail::regex::gAreConstraintMoveWork.load());
        ASSERT_EQ(got[0].compileRc, ARE_OK) << c.run;
        for (size_t t = 0; t < texts.size(); t++) {
            EXPECT_EQ(got[t].execRc, want[t].execRc) << c.run << " on \"" << texts[t] << "\"";
            EXPECT_EQ(got[t].slots[0], want[t].slots[0]) << c.run << " on \"" << texts[t] << "\"";
        }
    }
}

// Runs that need more than an automaton may hold are refused with the out-of-memory code, as
// before; runs of alternatives that cover or contradict one another still compile.
TEST(AreConstraintClosure, WhatCannotFitIsRefusedAndWhatFitsCompiles) {
    for (const char* pattern : {"(\\Y|b){255}", "(?:\\y|\\Y){50}", "(?:\\m|\\M|\\Y){50}", "(\\M|\\M){50}",
                                "(\\M(?:)|\\>|^|(?!\\w)\\<){50,}"}) {
        const are_test::Outcome o = are_test::RunBoth(pattern, ARE_ADVANCED, "b bb");
        EXPECT_EQ(o.compileRc, ARE_OK) << pattern;
    }
    const are_test::Outcome o = are_test::RunBoth("((((\\Y)|([^a])|((b))+)*?){255}){255}", ARE_ADVANCED, "b");
    EXPECT_EQ(o.compileRc, ARE_ERR_NO_MEMORY);
}

} // namespace
