// Literals and bracket items compiled without regard to case take the colour their case forms
// already have alone, instead of splitting it off to a new one (which relabelled every earlier arc
// of the colour, once per literal). The automaton is the same but for colour numbers: random
// case-insensitive patterns give the same outcome, groups included, with the shortcut and without
// it, in both instances.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "are_both.h"
#include "regex/are.h"
#include "regex/are_bracket.h"

using namespace Zorv;

namespace {

// Sets whether the shortcut is taken for the life of the object.
class WholeColors {
public:
    explicit WholeColors(bool on) : m_saved(detail::regex::gAreWholeColors.exchange(on)) {}
    ~WholeColors() { detail::regex::gAreWholeColors.store(m_saved); }
    WholeColors(const WholeColors&) = delete;
    WholeColors& operator=(const WholeColors&) = delete;

private:
    bool m_saved;
};

// Patterns dense in repeated letters of both cases, with brackets, classes and negations that split
// the letters' colours between literals, groups and references to them.
std::string RandomCasePattern(std::mt19937& rng) {
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    static const char* const kAtoms[] = {
        "a", "A",    "b",     "B",     "k",           "K",           "a",    "b",    "_",   "1",
        ".", "[ab]", "[A-C]", "[^bK]", "[[:upper:]]", "[[:alpha:]]", "[aA]", "[k_]", "\\w", "[^[:lower:]]"};
    static const char* const kQuantifiers[] = {"", "", "", "?", "*", "+", "{2}", "{1,3}", "*?"};
    int groups = 0;
    std::string s;
    for (int n = 2 + pick(10); n > 0; n--) {
        const int k = pick(10);
        if (k < 7) {
            s += std::string(kAtoms[pick(20)]) + kQuantifiers[pick(9)];
        } else if (k < 9 || groups == 0) {
            std::string body;
            for (int m = 1 + pick(3); m > 0; m--)
                body += kAtoms[pick(20)];
            if (pick(2)) body += std::string("|") + kAtoms[pick(20)] + kAtoms[pick(20)];
            groups++;
            s += "(" + body + ")" + kQuantifiers[pick(9)];
        } else {
            s += "\\" + std::to_string(1 + pick(groups));
        }
    }
    return s;
}

std::string RandomText(std::mt19937& rng) {
    static const char kChars[] = "aAbBkKcC_1 x";
    std::string t;
    for (int n = static_cast<int>(rng() % 24); n > 0; n--)
        t += kChars[rng() % (sizeof kChars - 1)];
    return t;
}

TEST(AreCaseColors, RandomPatternsMatchAsWhenEveryColourIsSplit) {
    std::mt19937 rng(6405);
    int cases = 0, compiled = 0, matched = 0;
    for (int p = 0; p < 150; p++) {
        const std::string pattern = RandomCasePattern(rng);
        for (int t = 0; t < 6; t++) {
            const std::string text = RandomText(rng);
            are_test::Outcome plain, whole;
            {
                const WholeColors off(false);
                plain = are_test::RunBoth(pattern, ARE_ADVANCED | ARE_IGNORE_CASE, text, 6);
            }
            {
                const WholeColors on(true);
                whole = are_test::RunBoth(pattern, ARE_ADVANCED | ARE_IGNORE_CASE, text, 6);
            }
            ASSERT_EQ(whole, plain) << "/" << pattern << "/i on \"" << text << "\"";
            cases++;
            compiled += plain.compileRc == ARE_OK;
            matched += plain.execRc == ARE_OK;
        }
    }
    // Most patterns compile, and a good share of the searches find a match.
    EXPECT_GT(compiled, cases / 2);
    EXPECT_GT(matched, cases / 10);
}

} // namespace
