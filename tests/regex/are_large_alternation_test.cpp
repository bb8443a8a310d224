// Alternations of many words: their size is bounded by memory only, so tens of thousands of words
// compile and match; a pattern whose automaton would pass the engine's memory limit is refused with
// ARE_ERR_NO_MEMORY at once, before the copies are made.
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "are_both.h"
#include "regex/are.h"

using namespace Zorv;

namespace {

// Distinct random words of 8 to 16 letters of {a, b}: the words share long prefixes and the
// automaton has a state for nearly every letter.
std::vector<std::string> RandomWords(size_t count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::set<std::string> seen;
    std::vector<std::string> words;
    while (words.size() < count) {
        std::string w(8 + rng() % 9, 'a');
        for (char& c : w)
            c = rng() % 2 ? 'a' : 'b';
        if (seen.insert(w).second) words.push_back(w);
    }
    return words;
}

std::string Join(const std::vector<std::string>& words) {
    std::string pattern;
    for (const std::string& w : words)
        pattern += (pattern.empty() ? "" : "|") + w;
    return pattern;
}

// 10,000 words used to be refused (ARE_ERR_NO_MEMORY) by a count of states no larger than 7,000
// words need. Both instances compile them and find the planted word, not a longer or shorter one.
TEST(AreLargeAlternation, TenThousandWordsCompileAndMatch) {
    const std::vector<std::string> words = RandomWords(10000, 64);
    const std::string pattern = Join(words);
    ASSERT_GT(pattern.size(), 120000u);
    for (size_t k : {size_t{4}, size_t{9999}}) {
        const std::string text = "xx" + words[k] + "yy";
        const are_test::Outcome o = are_test::RunBoth(pattern, ARE_EXTENDED, text);
        ASSERT_EQ(o.compileRc, ARE_OK);
        ASSERT_EQ(o.execRc, ARE_OK);
        // Words hold only a and b: what matches at 2 is a prefix of the planted word, the longest
        // the word itself.
        EXPECT_EQ(o.slots[0], std::make_pair(int64_t{2}, static_cast<int64_t>(2 + words[k].size())));
    }
    const are_test::Outcome none = are_test::RunBoth(pattern, ARE_EXTENDED, "xxabayy");
    EXPECT_EQ(none.execRc, ARE_NO_MATCH);
}

// Without regard to case the same words took minutes to compile: every literal relabelled every
// earlier arc of its letter's colour. They compile as they do with regard to case, and a word in
// capitals is found.
TEST(AreLargeAlternation, TenThousandWordsCompileAndMatchIgnoringCase) {
    const std::vector<std::string> words = RandomWords(10000, 65);
    std::string upper = words[7];
    for (char& c : upper)
        c = static_cast<char>(c - 'a' + 'A');
    const are_test::Outcome o =
        are_test::RunBoth(Join(words), ARE_EXTENDED | ARE_IGNORE_CASE, "xx" + upper + "yy");
    ASSERT_EQ(o.compileRc, ARE_OK);
    ASSERT_EQ(o.execRc, ARE_OK);
    EXPECT_EQ(o.slots[0], std::make_pair(int64_t{2}, static_cast<int64_t>(2 + upper.size())));
}

// Copies of copies that would pass the memory limit of one automaton are refused before they are
// made, whatever the count of states they come to.
TEST(AreLargeAlternation, AutomataPastTheMemoryLimitAreRefusedAtOnce) {
    for (const char* pattern :
         {"((a{255}){255}){255}", "(((ab|ba){100}){100}){100}", "((((x{20}){20}){20}){20}){20}"}) {
        const are_test::Outcome o = are_test::RunBoth(pattern, ARE_EXTENDED, "a");
        EXPECT_EQ(o.compileRc, ARE_ERR_NO_MEMORY) << pattern;
    }
}

} // namespace
