// A search with back references whose pattern begins with a group and a part of a fixed length
// passes over the beginnings where no place the group reaches holds the parts after it: every match,
// one after another as the search command finds them, with its groups, is the one the search that
// verifies every beginning finds (the pattern's lead forgotten), in both instances, on dense texts,
// runs that the group takes whole, and sparse texts; and each whole match is the one the C
// library's regexec finds from the same place.
#include <regex.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "are_walk.h"
#include "regex/are_compile.h"

using namespace Zorv;

namespace {

using are_test::AllMatches;
using are_test::CompileAdvanced;
using are_test::Found;
using are_test::Walk;

template <class Ch> detail::regex::AreLeadShape& LeadOf(const RegexHandle& h) {
    return are_test::ProgramOf<Ch>(h).leadShape;
}

// The whole matches regexec finds one after another, each search beginning where the last one
// ended.
std::vector<std::pair<int64_t, int64_t>> OracleMatches(const std::string& pattern, bool icase,
                                                       const std::string& text) {
    std::vector<std::pair<int64_t, int64_t>> out;
    regex_t re;
    if (regcomp(&re, pattern.c_str(), REG_EXTENDED | (icase ? REG_ICASE : 0)) != 0) {
        ADD_FAILURE() << "regcomp refused " << pattern;
        return out;
    }
    for (size_t from = 0; from <= text.size();) {
        regmatch_t pm[1];
        if (regexec(&re, text.c_str() + from, 1, pm, from > 0 ? REG_NOTBOL : 0) != 0) break;
        out.emplace_back(int64_t(from) + pm[0].rm_so, int64_t(from) + pm[0].rm_eo);
        from += size_t(pm[0].rm_eo == pm[0].rm_so ? pm[0].rm_eo + 1 : pm[0].rm_eo);
    }
    regfree(&re);
    return out;
}

std::string RandomText(std::mt19937& rng, size_t n, const std::string& alphabet) {
    std::string s;
    for (size_t i = 0; i < n; i++)
        s += alphabet[rng() % alphabet.size()];
    return s;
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
        const std::string full = std::string("***:") + (icase ? "(?i)" : "") + pattern;
        const RegexHandle fast = CompileAdvanced<char>(full, false);
        const RegexHandle plain = CompileAdvanced<char>(full, false);
        const RegexHandle wide = CompileAdvanced<wchar_t>(full, false);
        ASSERT_TRUE(fast && plain && wide) << full;
        ASSERT_NE(LeadOf<char>(fast).group, nullptr) << full << ": no lead found";
        ASSERT_NE(LeadOf<wchar_t>(wide).group, nullptr) << full << ": no lead found";
        // Every line is checked at once, not only once the search has spent on it.
        LeadOf<char>(fast).atOnce = true;
        LeadOf<wchar_t>(wide).atOnce = true;
        LeadOf<char>(plain).group = nullptr;
        for (size_t i = 0; i < texts.size(); ++i) {
            SCOPED_TRACE(full + ", text " + std::to_string(i) + " of " + std::to_string(texts[i].size()) +
                         " characters");
            const Found want = AllMatches(plain, Walk::kEngine, texts[i]);
            EXPECT_EQ(AllMatches(fast, Walk::kEngine, texts[i]), want);
            EXPECT_EQ(AllMatches(wide, Walk::kEngine, are_test::Widen(texts[i])), want);
            std::vector<std::pair<int64_t, int64_t>> whole;
            for (const auto& spans : want)
                whole.push_back(spans[0]);
            EXPECT_EQ(OracleMatches(pattern, icase, texts[i]), whole);
        }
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
