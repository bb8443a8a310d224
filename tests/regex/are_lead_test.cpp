// A search with back references whose pattern begins with a group and a part of a fixed length
// passes over the beginnings where no place the group reaches holds the parts after it: every match,
// one after another as the search command finds them, with its groups, is the one the search that
// verifies every beginning finds (the pattern's lead forgotten), in both instances, on dense texts,
// runs that the group takes whole, and sparse texts; and each whole match is the one the C
// library's regexec finds from the same place.
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "are_libc_walk.h"
#include "regex/are_compile.h"

using namespace Zorv;

namespace {

using are_test::CompileAdvanced;
using are_test::RandomText;

template <class Ch> detail::regex::AreLeadShape& LeadOf(const RegexHandle& h) {
    return are_test::ProgramOf<Ch>(h).leadShape;
}

// Dense texts, runs of the group's characters with the part after it at their end (short enough
// for the search that verifies every beginning to stay within its budget), and sparse ones.
std::vector<std::string> Texts(std::mt19937& rng) {
    std::string lines;
    for (int i = 0; i < 6; i++)
        lines += std::string(100 + rng() % 300, 'a') + (i % 2 ? "b\n" : "ba\n");
    return {
        RandomText(rng, 300, "ab"),
        RandomText(rng, 300, "abc \n"),
        RandomText(rng, 300, "aAbB x"),
        std::string(1200, 'a') + "b",
        std::string(1200, 'a') + "ba",
        std::string(700, 'a') + "b" + std::string(500, 'a'),
        std::string(600, 'a') + "c" + std::string(300, 'a') + "c" + std::string(300, 'a') + "aa",
        lines,
        RandomText(rng, 2000, "abcdefghijklmnop \n") + " abc abc",
        "",
        "b",
        "ab",
    };
}

// Groups with variable lengths, the part after them, and what follows it: references with one
// count, further parts of fixed lengths, and parts the check does not look at.
std::vector<std::pair<std::string, bool>> Patterns(std::mt19937& rng) {
    std::vector<std::pair<std::string, bool>> out = {
        {"(a*)b\\1", false},       {"(a+)b\\1", false},   {"(a*)b\\1", true},
        {"(\\w+)\\s\\1", false},   {"(a*)b\\1c", false},  {"(a*)c\\1{2}", false},
        {"([ab]*)c\\1\\1", false}, {"(\\w*)x\\1", false}, {"(a+)b\\1b*", false},
        {"(a*)[bc]\\1a", false},   {"(a+) \\1", false},   {"(a*)b{2}\\1", true},
        {"(a*)b(c)\\1\\2", false},
    };
    const char* const groups[] = {"a*", "a+", "[ab]*", "\\w+", "[a-c]*", "a{1,3}"};
    const char* const after[] = {"b", "c", "\\s", "x", "[bc]", "b{2}", " "};
    const char* const rest[] = {"\\1", "\\1{2}", "\\1c", "c\\1", "\\1\\1", "\\1a*", "\\1b?"};
    for (int i = 0; i < 24; i++)
        out.emplace_back(std::string("(") + groups[rng() % 6] + ")" + after[rng() % 7] + rest[rng() % 7],
                         i % 5 == 4);
    return out;
}

TEST(AreLead, EveryMatchIsTheOneTheSearchOfEveryBeginningFinds) {
    std::mt19937 rng(5121);
    const std::vector<std::string> texts = Texts(rng);
    for (const auto& [pattern, icase] : Patterns(rng)) {
        are_test::CompareWalks(pattern, icase, texts, 1,
                               [&, &pattern = pattern](const RegexHandle& fast, const RegexHandle& plain,
                                                       const RegexHandle& wide) {
                                   ASSERT_NE(LeadOf<char>(fast).group, nullptr)
                                       << pattern << ": no lead found";
                                   ASSERT_NE(LeadOf<wchar_t>(wide).group, nullptr)
                                       << pattern << ": no lead found";
                                   // Every line is checked at once, not only once the search has spent on it.
                                   LeadOf<char>(fast).atOnce = true;
                                   LeadOf<wchar_t>(wide).atOnce = true;
                                   LeadOf<char>(plain).group = nullptr;
                               });
    }
}

// Where the group may take a newline, or the part after it is not of a fixed length, or nothing
// of a fixed length follows the group, there is no lead.
TEST(AreLead, WhichPatternsHaveALead) {
    const std::pair<const char*, bool> cases[] = {
        {"(a*)b\\1", true},    {"x?(a*)b\\1", false}, {"(a*)\\1", false},
        {"(a*)b*\\1", false},  {"((a)*)b\\1", false}, {"(a*)|b\\1", false},
        {"(a*)b(c)\\2", true}, {"(a)\\1", false},     {"(a*)bc\\1*", true},
    };
    for (const auto& [pattern, lead] : cases) {
        const RegexHandle h = CompileAdvanced<char>(std::string("***:") + pattern, false);
        ASSERT_TRUE(h) << pattern;
        EXPECT_EQ(LeadOf<char>(h).group != nullptr, lead) << pattern;
    }
}

} // namespace
