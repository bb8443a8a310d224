// DFAs a thread keeps between searches: a program searched again meets its own state sets, never
// those of another program (not even one compiled where a released one lived), and every answer is
// the one a fresh program gives.
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "are_both.h"
#include "regex/are.h"

using namespace Zorv;

namespace {

TEST(AreDfaReuse, AReleasedProgramsDfasAreNeverMetByItsSuccessor) {
    // Two patterns of the same shape compile to automata of the same size, so a new program is
    // likely to be allocated where the released one lived, with the same layout.
    for (int round = 0; round < 50; round++) {
        AreRegex first;
        ASSERT_EQ(AreCompile(&first, "a[bc]d", 6, ARE_EXTENDED), ARE_OK);
        AreMatch m{-1, -1};
        ASSERT_EQ(AreExec(&first, "xabd", 4, nullptr, 1, &m, 0), ARE_OK);
        EXPECT_EQ(m.start, 1);
        AreFree(&first);

        AreRegex second;
        ASSERT_EQ(AreCompile(&second, "x[yz]w", 6, ARE_EXTENDED), ARE_OK);
        EXPECT_EQ(AreExec(&second, "xabd", 4, nullptr, 1, &m, 0), ARE_NO_MATCH) << "round " << round;
        ASSERT_EQ(AreExec(&second, "abxyw", 5, nullptr, 1, &m, 0), ARE_OK);
        EXPECT_EQ(m.start, 2);
        EXPECT_EQ(m.end, 5);
        AreFree(&second);
    }
}

struct Case {
    const char* pattern;
    int32_t flags;
};

const Case kPatterns[] = {
    {"(a|b)*a(a|b){3}c", ARE_EXTENDED},
    {"([a-c]+)x\\1", ARE_ADVANCED},
    {"a(?=bc)|b(?!c)", ARE_ADVANCED},
    {"(ab|a)(bc|c)?", ARE_EXTENDED},
    {"\\y\\w+\\y", ARE_ADVANCED},
    {"^[ab]*$", ARE_EXTENDED | ARE_NEWLINE_ANCHOR},
    {"a+?b", ARE_ADVANCED},
};

const char* const kTexts[] = {"",          "abc",    "aaaac",      "babaabc", "abcxabc",
                              "ab\nba\nc", "cbabcb", "aaabbbaaab", "xyz"};

// The answers of a fresh program on every text: no DFA has been kept for it yet.
std::vector<are_test::Outcome> FreshAnswers(const Case& c, int32_t eflags) {
    std::vector<are_test::Outcome> out;
    for (const char* text : kTexts)
        out.push_back(are_test::RunIn<char>(c.pattern, c.flags, text, 4, eflags));
    return out;
}

TEST(AreDfaReuse, RepeatedSearchesGiveTheAnswersOfAFreshProgram) {
    for (const Case& c : kPatterns) {
        SCOPED_TRACE(c.pattern);
        const std::vector<are_test::Outcome> fresh = FreshAnswers(c, 0);
        AreRegex re;
        ASSERT_EQ(AreCompile(&re, c.pattern, std::strlen(c.pattern), c.flags), ARE_OK);
        // Forwards, backwards, and with the smallest cache in between, several times over.
        for (int pass = 0; pass < 4; pass++)
            for (size_t k = 0; k < std::size(kTexts); k++) {
                size_t i = pass % 2 ? std::size(kTexts) - 1 - k : k;
                std::string text = kTexts[i];
                int32_t eflags = pass == 2 ? ARE_SMALL_CACHE : 0;
                std::vector<AreMatch> m(4, AreMatch{-5, -5});
                int rc = AreExec(&re, text.data(), text.size(), nullptr, 4, m.data(), eflags);
                are_test::Outcome got = fresh[i];
                got.execRc = rc;
                for (size_t s = 0; s < 4; s++)
                    got.slots[s] = {m[s].start, m[s].end};
                EXPECT_EQ(got, fresh[i]) << "text \"" << text << "\" pass " << pass;
            }
        AreFree(&re);
    }
}

TEST(AreDfaReuse, ThreadsSearchingOneProgramKeepTheirOwnDfas) {
    const Case c = kPatterns[0];
    const std::vector<are_test::Outcome> fresh = FreshAnswers(c, 0);
    AreRegex re;
    ASSERT_EQ(AreCompile(&re, c.pattern, std::strlen(c.pattern), c.flags), ARE_OK);
    std::vector<int> wrong(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 200; round++)
                for (size_t i = 0; i < std::size(kTexts); i++) {
                    std::string text = kTexts[(i + static_cast<size_t>(t)) % std::size(kTexts)];
                    std::vector<AreMatch> m(4, AreMatch{-5, -5});
                    int rc = AreExec(&re, text.data(), text.size(), nullptr, 4, m.data(), 0);
                    const are_test::Outcome& want = fresh[(i + static_cast<size_t>(t)) % std::size(kTexts)];
                    bool same = rc == want.execRc;
                    for (size_t s = 0; same && rc == ARE_OK && s < 4; s++)
                        same = m[s].start == want.slots[s].first && m[s].end == want.slots[s].second;
                    if (!same) wrong[static_cast<size_t>(t)]++;
                }
        });
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < 4; t++)
        EXPECT_EQ(wrong[static_cast<size_t>(t)], 0) << "thread " << t;
    AreFree(&re);
}

} // namespace
