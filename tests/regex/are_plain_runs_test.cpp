// Runs of plain characters are built by a short path beside the piece parser, and the branches of
// an alternation whose sequences say nothing beyond where they lie get tree nodes only where the
// alternation keeps them. Both must leave the compiled pattern exactly as the general path leaves
// it: the search automaton, the colour map, every tree node with its automaton, the lookaheads, and
// the outcome (errors included). Random alternations of words with metacharacters mixed in are
// compiled with the short path and without it, in every syntax, with and without case, in both
// widths; and the tree of an alternation whose later branches need their nodes is checked by hand.
#include <atomic>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "are_both.h"
#include "are_compiled_shape.h"
#include "regex/are.h"
#include "regex/are_compile.h"

using namespace Zorv;
using namespace Zorv::detail::regex;
using are_test::Compiled;

namespace {

// Turns the short path for runs of plain characters on or off for its scope.
class PlainRuns {
public:
    explicit PlainRuns(bool on) : m_saved(gArePlainRuns.exchange(on)) {}
    ~PlainRuns() { gArePlainRuns.store(m_saved); }
    PlainRuns(const PlainRuns&) = delete;
    PlainRuns& operator=(const PlainRuns&) = delete;

private:
    bool m_saved;
};

// Words of letters, digits and a few punctuation bytes, with pieces of every kind between their
// characters now and then: quantifiers (on a character, a group, a class), groups that capture and
// groups that do not, classes, escapes, constraints, references, lookaheads, lone braces and
// parentheses, white space and comments for the expanded syntax.
std::string RandomAlternation(std::mt19937& rng, int words, int metaEvery) {
    static const char* const kPieces[] = {
        "*",     "+",    "?",       "{2}",   "{1,3}", "{0}",     "*?",          "{",   "}", ".",
        "[a-c]", "[^x]", "\\.",     "\\w",   "\\d",   "\\y",     "\\m",         "\\M", "^", "$",
        "(x)",   "(x)*", "(?:y|z)", "(?=a)", "(?!b)", "\\1",     ")",           "(",   "|", " ",
        "# c\n", "\\",   "a{,2}",   "(?#n)", "\\x41", "\\u0042", "[[:alpha:]]", "\\B"};
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-.,:;!";
    std::string p;
    for (int w = 0; w < words; w++) {
        if (w) p += '|';
        const int len = 1 + static_cast<int>(rng() % 9);
        for (int i = 0; i < len; i++) {
            if (metaEvery && rng() % static_cast<uint32_t>(metaEvery) == 0)
                p += kPieces[rng() % std::size(kPieces)];
            else
                p += kLetters[rng() % (sizeof(kLetters) - 1)];
        }
    }
    return p;
}

constexpr int32_t kFlagSets[] = {ARE_ADVANCED,
                                 ARE_ADVANCED | ARE_IGNORE_CASE,
                                 ARE_EXTENDED,
                                 ARE_EXTENDED | ARE_IGNORE_CASE,
                                 ARE_BASIC,
                                 ARE_LITERAL,
                                 ARE_LITERAL | ARE_IGNORE_CASE,
                                 ARE_ADVANCED | ARE_EXPANDED,
                                 ARE_ADVANCED | ARE_NEWLINE_SENSITIVE,
                                 ARE_ADVANCED | ARE_NO_SUBMATCH};

TEST(PlainRuns, TheShortPathLeavesThePatternTheGeneralPathLeaves) {
    // (Lists of plain words alone are built without the parser where this is on.)
    const are_test::SwitchScope parsed(gAreWordListsDirect, false);
    std::mt19937 rng(7641);
    int compiled = 0, refused = 0;
    for (int round = 0; round < 240; round++) {
        // Plain lists, lists with a metacharacter now and then, and dense ones.
        const int metaEvery = round % 3 == 0 ? 0 : round % 3 == 1 ? 12 : 3;
        const int words = 1 + static_cast<int>(rng() % (round % 5 == 0 ? 300 : 12));
        const std::string pattern = RandomAlternation(rng, words, metaEvery);
        for (int32_t flags : kFlagSets) {
            SCOPED_TRACE("flags " + std::to_string(flags) + " pattern " + pattern);
            std::string general, shortPath;
            {
                PlainRuns off(false);
                general = Compiled<AreNarrow>(pattern, flags);
            }
            shortPath = Compiled<AreNarrow>(pattern, flags);
            ASSERT_EQ(shortPath, general);
            const std::wstring wide = are_test::Widen(pattern);
            {
                PlainRuns off(false);
                general = Compiled<AreWide>(wide, flags);
            }
            ASSERT_EQ(Compiled<AreWide>(wide, flags), general);
            (shortPath.rfind("rc 0 ", 0) == 0 ? compiled : refused)++;
        }
    }
    // Both kinds of outcome were compared, many times over.
    EXPECT_GT(compiled, 1000);
    EXPECT_GT(refused, 100);
}

// A comment is read past where it stands, so a quantifier after it still binds the atom in front of
// it: the short path must not take that atom for a plain character.
TEST(PlainRuns, AQuantifierAfterACommentBindsTheAtomBeforeIt) {
    const struct {
        const char* pattern;
        const char* text;
        std::pair<int64_t, int64_t> match;
    } cases[] = {
        {"a(?#c)*b", "xaaab", {1, 5}}, {"xa(?#c)+b", "xaab", {0, 4}},       {"a(?#c){2}b", "aaab", {1, 4}},
        {"ab(?#c)?", "ac", {0, 1}},    {"ab(?#c)(?#d)*c", "abbbc", {0, 5}}, {"w|a(?#c)*b", "b", {0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        for (int32_t flags : kFlagSets) {
            SCOPED_TRACE(flags);
            std::string general;
            {
                PlainRuns off(false);
                general = Compiled<AreNarrow>(std::string(c.pattern), flags);
            }
            EXPECT_EQ(Compiled<AreNarrow>(std::string(c.pattern), flags), general);
            // Comments belong to the advanced syntax, which compiles every one of these.
            if ((flags & ARE_ADVANCED) == ARE_ADVANCED) EXPECT_EQ(general.rfind("rc 0 ", 0), 0u) << general;
        }
        const are_test::Outcome o = are_test::RunBoth(c.pattern, ARE_ADVANCED, c.text, 1, 0);
        EXPECT_EQ(o.execRc, ARE_OK) << c.text;
        ASSERT_EQ(o.slots.size(), 1u);
        EXPECT_EQ(o.slots[0], c.match) << c.text;
    }
}

// The nodes of an alternation's branches, from its node down its right-hand chain.
std::vector<const AreSubexprNode*> Branches(const AreSubexprNode* t) {
    std::vector<const AreSubexprNode*> out;
    for (; t; t = t->right)
        out.push_back(t);
    return out;
}

TEST(PlainRuns, BranchesAroundOneThatCapturesKeepTheirNodesAndFlags) {
    // Plain branches before and after a group: the alternation keeps a node per branch, every
    // alternation node up to the group's carries its capture, the ones after it do not, and each
    // plain branch's node spans its own stretch (its match is found and no group is set).
    const std::string pattern = "ab|cd|e(f)g|hi|jk";
    AreRegex re;
    ASSERT_EQ(AreCompile(&re, pattern.data(), pattern.size(), ARE_ADVANCED), ARE_OK);
    const auto* prog = static_cast<const AreProgram<AreNarrow>*>(re.program);
    const std::vector<const AreSubexprNode*> branches = Branches(prog->tree);
    ASSERT_EQ(branches.size(), 5u);
    for (size_t i = 0; i < branches.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(branches[i]->op, ARE_OP_ALTERNATION);
        EXPECT_EQ((branches[i]->flags & ARE_NODE_HAS_CAPTURE) != 0, i <= 2);
        EXPECT_TRUE(branches[i]->flags & ARE_NODE_PREFER_LONG);
        ASSERT_NE(branches[i]->left, nullptr);
        EXPECT_EQ(branches[i]->left->op, i == 2 ? ARE_OP_CONCATENATION : ARE_OP_PLAIN);
    }
    AreFree(&re);
    const struct {
        const char* text;
        std::vector<std::pair<int64_t, int64_t>> slots;
    } cases[] = {
        {"..ab", {{2, 4}, {-1, -1}}}, {"cd", {{0, 2}, {-1, -1}}},  {"xefg", {{1, 4}, {2, 3}}},
        {"-hi-", {{1, 3}, {-1, -1}}}, {"jjk", {{1, 3}, {-1, -1}}},
    };
    for (const auto& c : cases) {
        const are_test::Outcome o = are_test::RunBoth(pattern, ARE_ADVANCED, c.text, 2, 0);
        EXPECT_EQ(o.execRc, ARE_OK) << c.text;
        EXPECT_EQ(o.slots, c.slots) << c.text;
    }
}

TEST(PlainRuns, AnAlternationOfPlainBranchesIsOnePlainNode) {
    for (const char* pattern : {"ab|cd|ef", "a|b", "(?:ab|cd)x", "[ab]|c.|^d$"}) {
        SCOPED_TRACE(pattern);
        AreRegex re;
        ASSERT_EQ(AreCompile(&re, pattern, std::char_traits<char>::length(pattern), ARE_ADVANCED), ARE_OK);
        const auto* prog = static_cast<const AreProgram<AreNarrow>*>(re.program);
        EXPECT_EQ(prog->tree->op, ARE_OP_PLAIN);
        EXPECT_EQ(prog->tree->left, nullptr);
        EXPECT_EQ(prog->tree->right, nullptr);
        EXPECT_EQ(prog->nodeCount, 2);
        AreFree(&re);
    }
}

} // namespace
