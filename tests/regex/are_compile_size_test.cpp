// Patterns of nested counted repetitions, whose automata are copies of copies, and of constraints in
// counted groups: each either compiles or is refused with ARE_ERR_NO_MEMORY, and does so quickly. The limit
// on the time is generous (these used to take from 10 s to minutes); bench/regex_compile.cpp measures the
// times.
#include <time.h>

#include <string>

#include <gtest/gtest.h>

#include "are_both.h"
#include "regex/are.h"

using namespace Zorv;

namespace {

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

constexpr double kGenerousSeconds = 60;

TEST(AreCompileSize, NestedCountedRepetitionsEndQuickly) {
    struct Case {
        const char* pattern;
        int32_t flags;
        int result;
    };
    const Case cases[] = {
        // Long chains of empty arcs between the copies.
        {"((b|a?[[:digit:]]+.([[:digit:]]{6}c{2}[a-z]|c{8,13}[^x]a{20,}x)+){11,}((([^x]|xa*){11}[a-z]{9}([a-"
         "z]aa"
         "[a-z]+)*){20})?[a-z]{1}){1,19}",
         ARE_EXTENDED, ARE_OK},
        {"\\.{1}((a+(jjjh|fbf|hfiehe|dacfif|edafhh|hi|db|eadae|ejh|dgda|cedfa|jfahd|afjbah)?a{4}){19,}((x+("
         "\\.{6}"
         "b{11}x*|c)*(c|x{12})(ccc{13,19}.{13,15}|c{13}x+a\\.{13,})){15,})){15}([a-z]{19})\\.",
         ARE_EXTENDED, ARE_OK},
        {"((x.{3,5}[a-z]{16}((ecfgae|baibfggi|iggbfbhe|giijiij|jgaahaf|ijbi|ji|ga|hgcedded|chac|e|icedfjci|"
         "biigh|"
         "agc|ea|iaeb|biai|jcefcecc|baf)[a-z]+[[:digit:]](c{8,14}[^x]{2}[^x][a-z]{16,}){19,19})+)x+b*c{5,}){"
         "13,17}"
         "(edidahi|gjfec|ebcafaf|cbagdagj|befjejd|a|fife|ceie|cdcjhefb|gg|hgafbjia|eg)",
         ARE_EXTENDED | ARE_IGNORE_CASE, ARE_OK},
        // Some 200,000 states: within the memory an automaton may take.
        {"([a-z]((c{20}[[:digit:]].?[a-z]?){20}){20,20}b(c){20,20}){20}.+.", ARE_EXTENDED, ARE_OK},
        // Copies that cannot fit in the automaton: refused before they are made.
        {"([a-z]((c{20}[[:digit:]].?[a-z]?){20}){20,20}b(c){20,20}){255}.+.", ARE_EXTENDED,
         ARE_ERR_NO_MEMORY},
        {"((((a{20}){20}){20}){20}){20}", ARE_EXTENDED, ARE_ERR_NO_MEMORY},
        {"(((((x{20}){20}){20}){20}){20}){20}y", ARE_EXTENDED | ARE_IGNORE_CASE, ARE_ERR_NO_MEMORY},
    };
    for (const Case& c : cases) {
        const std::string pattern = c.pattern;
        AreRegex re;
        const double begin = CpuSeconds();
        const int rc = AreCompile(&re, pattern.data(), pattern.size(), c.flags);
        const double spent = CpuSeconds() - begin;
        EXPECT_EQ(rc, c.result) << pattern;
        EXPECT_LT(spent, kGenerousSeconds) << pattern;
        if (rc == ARE_OK) AreFree(&re);
    }
}

// Word boundaries and anchors in counted and starred groups, and alternatives that cover one another
// or cannot hold at all: their runs of constraints grow with the count, the states the moves make
// need not, and these compile and match.
TEST(AreCompileSize, ConstraintRunsThatFitStillCompileAndMatch) {
    struct Case {
        const char* pattern;
        const char* text;
        std::pair<int64_t, int64_t> match;
    };
    const Case cases[] = {
        {"***:(?:\\y){12}", " ab", {1, 1}},
        {"***:((\\Y|b)*){10}", "bb", {0, 2}},
        {"***:(\\Y|b){12}", "abbbbb", {1, 6}},
        {"***:(^|$){40}", "x", {0, 0}},
        {"***:(?:(?= )\\M){40} ", "ab b", {2, 3}},
        {"***:(\\M|\\M){50}", "ab b", {2, 2}},
        {"***:(?:$|$$|\\Z){60}", "ab", {2, 2}},
        {"***:(?:\\y|\\Y){50}", "ab", {0, 0}},
        {"***:(?:\\m|\\M|\\Y){50}b", "ab", {1, 2}},
        {"***:(\\Z|[^a]|[^a]\\m(?:[a-c]\\w|\\w|\\M\\m(?:\\y\\M(?!\\w)|(?=b)^b|\\A)?){78})+",
         "ab ba b",
         {1, 4}},
    };
    for (const Case& c : cases) {
        const are_test::Outcome o = are_test::RunBoth(c.pattern, ARE_ADVANCED, c.text, 1);
        ASSERT_EQ(o.compileRc, ARE_OK) << c.pattern;
        ASSERT_EQ(o.execRc, ARE_OK) << c.pattern;
        EXPECT_EQ(o.slots[0], c.match) << c.pattern;
    }
}

// What fits compiles and matches as before: counted groups, and a repetition up to the limit.
TEST(AreCompileSize, CountedGroupsThatFitStillMatch) {
    struct Case {
        std::string pattern;
        std::string text;
        std::pair<int64_t, int64_t> match;
    };
    const Case cases[] = {
        {"((ab){3}c){4}", "x" + std::string("abababc") + "abababcabababcabababc", {1, 29}},
        {"(a{2,3}b){2}x", "aabaaabx", {0, 8}},
        {"((a|b){2}c){0,3}d", "abcbbcd", {0, 7}},
        {"(a{255}){100}", std::string(25600, 'a'), {0, 25500}},
    };
    for (const Case& c : cases) {
        const are_test::Outcome o = are_test::RunBoth(c.pattern, ARE_EXTENDED, c.text, 1);
        ASSERT_EQ(o.compileRc, ARE_OK) << c.pattern;
        ASSERT_EQ(o.execRc, ARE_OK) << c.pattern;
        EXPECT_EQ(o.slots[0], c.match) << c.pattern;
    }
}

} // namespace
