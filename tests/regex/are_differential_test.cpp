// Differential test of the whole match against the C library's POSIX matcher (extended syntax,
// leftmost-longest, C locale) over random patterns and texts of a small alphabet. The generator
// leaves out what the two dialects define differently: "{" not starting a count, a quantifier
// right after a quantifier, counts above 255, back references and backslash escapes.
#include <regex.h>

#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "regex/are.h"

using namespace Zorv;

namespace {

class PatternGen {
public:
    // With plainGroups, groups are neither repeated nor nested and there is no alternation: the two
    // matchers then place them by the same rule (each part takes the longest share that lets the
    // rest match). Where an alternation has two alternatives matching the same range, the first
    // one wins here and the C library may take another (/b|([a-c]+$c*)|.+/ on "bb": group 1 is
    // (0,2) here, unset there). Elsewhere the C library differs by design: on "abcd", /(a|ab)(c|bcd)(d*)/
    // gives (0,1)(1,4)(4,4) there and (0,2)(2,3)(3,4) here, and a repeated group is placed differently.
    explicit PatternGen(uint32_t seed, bool plainGroups = false) : m_rng(seed), m_plainGroups(plainGroups) {}

    std::string Pattern() {
        m_anchored = false;
        return Alternatives(0);
    }

    // The C library lets "^" and "$" inside a pattern match next to a newline even without
    // REG_NEWLINE (on "a\nb", /a$./ matches (0,2) and /.^b/ matches (1,3)), where a newline is an
    // ordinary character for both matchers; so texts for patterns with anchors hold no newline.
    std::string Text() {
        static const char kText[] = "aabbcd\n";
        std::string t;
        int n = Pick(12);
        int letters = static_cast<int>(sizeof(kText)) - (m_anchored ? 2 : 1);
        for (int i = 0; i < n; i++)
            t += kText[Pick(letters)];
        return t;
    }

private:
    int Pick(int n) { return static_cast<int>(m_rng() % static_cast<uint32_t>(n)); }

    std::string Alternatives(int depth) {
        std::string s = Sequence(depth);
        while (!m_plainGroups && Pick(5) == 0)
            s += "|" + Sequence(depth);
        return s;
    }

    std::string Sequence(int depth) {
        std::string s;
        int n = 1 + Pick(4);
        for (int i = 0; i < n; i++)
            s += Piece(depth);
        return s;
    }

    std::string Piece(int depth) {
        int k = Pick(20);
        if (k < 2) {
            m_anchored = true;
            m_anchors++;
            return k == 0 ? "^" : "$";
        }
        int anchorsBefore = m_anchors;
        std::string atom = Atom(depth);
        // The C library mishandles anchors inside a repeated group: it finds /(x?|$a){2}/ in
        // "abbbca" at (0,1), although "$" cannot match before "a" and it answers (0,0) for the
        // unrolled /(x?|$a)(x?|$a)/. Such atoms are left unrepeated.
        if (m_anchors != anchorsBefore) return atom;
        if (m_plainGroups && atom[0] == '(') return atom;
        switch (Pick(10)) {
        case 0:
            return atom + "*";
        case 1:
            return atom + "+";
        case 2:
            return atom + "?";
        case 3:
            return atom + "{" + std::to_string(Pick(3)) + "}";
        case 4:
            return atom + "{" + std::to_string(Pick(3)) + ",}";
        case 5: {
            int m = Pick(3);
            return atom + "{" + std::to_string(m) + "," + std::to_string(m + Pick(3)) + "}";
        }
        default:
            return atom;
        }
    }

    std::string Atom(int depth) {
        static const char* const kBrackets[] = {"[ab]", "[^a]", "[a-c]", "[^bc]", "[]a]", "[b-]", "[^\n]"};
        int k = Pick(depth < (m_plainGroups ? 1 : 3) ? 12 : 9);
        if (k < 5) return std::string(1, "abcd\n"[Pick(5)]);
        if (k < 6) return ".";
        if (k < 9) return kBrackets[Pick(sizeof(kBrackets) / sizeof(kBrackets[0]))];
        return "(" + Alternatives(depth + 1) + ")";
    }

    std::mt19937 m_rng;
    bool m_plainGroups;
    bool m_anchored = false;
    int m_anchors = 0;
};

struct Outcome {
    bool matched;
    int64_t start, end;
    bool operator==(const Outcome& o) const {
        return matched == o.matched && (!matched || (start == o.start && end == o.end));
    }
};

std::string Visible(const std::string& s) {
    std::string r;
    for (char c : s)
        r += c == '\n' ? std::string("\\n") : std::string(1, c);
    return r;
}

std::string Show(const Outcome& o) {
    return o.matched ? "(" + std::to_string(o.start) + "," + std::to_string(o.end) + ")" : "no match";
}

TEST(AreDifferential, WholeMatchAgreesWithCLibrary) {
    // A fixed seed and count keep the run bounded; ARE_DIFF_SEED and ARE_DIFF_PATTERNS widen it by
    // hand.
    const char* seedText = std::getenv("ARE_DIFF_SEED");
    const char* countText = std::getenv("ARE_DIFF_PATTERNS");
    PatternGen gen(seedText ? static_cast<uint32_t>(std::strtoul(seedText, nullptr, 10)) : 20261214u);
    const int patterns = countText ? std::atoi(countText) : 3000;
    int compared = 0;
    for (int p = 0; p < patterns; p++) {
        std::string pattern = gen.Pattern();
        regex_t oracle;
        if (regcomp(&oracle, pattern.c_str(), REG_EXTENDED) != 0) continue;
        AreRegex re, wide;
        int rc = AreCompile(&re, pattern.data(), pattern.size(), ARE_EXTENDED);
        ASSERT_EQ(rc, ARE_OK) << "pattern " << Visible(pattern);
        // The wide instance runs the same pattern widened and must give the same answers.
        const std::wstring widePattern(pattern.begin(), pattern.end());
        ASSERT_EQ(AreCompile(&wide, widePattern.data(), widePattern.size(), ARE_EXTENDED), ARE_OK);
        for (int t = 0; t < 6; t++) {
            std::string text = gen.Text();
            regmatch_t pm[1];
            Outcome want{regexec(&oracle, text.c_str(), 1, pm, 0) == 0, 0, 0};
            if (want.matched) want = {true, pm[0].rm_so, pm[0].rm_eo};
            AreMatch m{-1, -1};
            int erc = AreExec(&re, text.data(), text.size(), nullptr, 1, &m, 0);
            ASSERT_TRUE(erc == ARE_OK || erc == ARE_NO_MATCH)
                << "pattern " << Visible(pattern) << " rc " << erc;
            Outcome got{erc == ARE_OK, m.start, m.end};
            EXPECT_EQ(got, want) << "pattern /" << Visible(pattern) << "/ text \"" << Visible(text)
                                 << "\": engine " << Show(got) << ", C library " << Show(want);
            const std::wstring wideText(text.begin(), text.end());
            AreMatch wm{-1, -1};
            int wrc = AreExec(&wide, wideText.data(), wideText.size(), nullptr, 1, &wm, 0);
            Outcome wgot{wrc == ARE_OK, wm.start, wm.end};
            EXPECT_EQ(wgot, got) << "wide instance, pattern /" << Visible(pattern) << "/ text \""
                                 << Visible(text) << "\"";
            compared++;
        }
        AreFree(&wide);
        AreFree(&re);
        regfree(&oracle);
    }
    EXPECT_GT(compared, patterns * 3);
}

// Every pattern the C library takes compiles here too, however its repeated groups nest: groups
// that can match the empty string, repeated inside repeated groups, with counts of zero among them.
TEST(AreDifferential, EveryPatternTheCLibraryTakesCompiles) {
    std::mt19937 rng(3401);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    std::function<std::string(int)> alternatives = [&](int depth) {
        static const char* const kAtoms[] = {"a", "b", ".", "[ab]", "[^a]", "[]a]", "\\*", "\\."};
        static const char* const kRepeats[] = {"",      "*",     "+",   "?",    "{0}",
                                               "{0,0}", "{0,2}", "{2}", "{1,}", "{2,3}"};
        std::string s;
        do {
            if (!s.empty()) s += "|";
            const int n = 1 + pick(3);
            for (int i = 0; i < n; i++) {
                const int k = pick(depth < 3 ? 10 : 6);
                if (k == 0 && depth == 0) s += pick(2) ? "^" : "$";
                s += k < 6 ? kAtoms[pick(8)] : "(" + alternatives(depth + 1) + ")";
                s += kRepeats[pick(10)];
            }
        } while (pick(4) == 0);
        return s;
    };
    int compiled = 0;
    for (int p = 0; p < 1000; p++) {
        const std::string pattern = alternatives(0);
        regex_t oracle;
        if (regcomp(&oracle, pattern.c_str(), REG_EXTENDED) != 0) continue;
        regfree(&oracle);
        AreRegex re, wide;
        ASSERT_EQ(AreCompile(&re, pattern.data(), pattern.size(), ARE_EXTENDED), ARE_OK) << Visible(pattern);
        AreFree(&re);
        const std::wstring widePattern(pattern.begin(), pattern.end());
        ASSERT_EQ(AreCompile(&wide, widePattern.data(), widePattern.size(), ARE_EXTENDED), ARE_OK)
            << "wide instance: " << Visible(pattern);
        AreFree(&wide);
        compiled++;
    }
    EXPECT_GT(compiled, 700);
}

TEST(AreDifferential, GroupsAgreeWithCLibraryWhereTheRulesAgree) {
    PatternGen gen(4242, true);
    int compared = 0;
    for (int p = 0; p < 1500; p++) {
        std::string pattern = gen.Pattern();
        regex_t oracle;
        if (regcomp(&oracle, pattern.c_str(), REG_EXTENDED) != 0) continue;
        AreRegex re;
        ASSERT_EQ(AreCompile(&re, pattern.data(), pattern.size(), ARE_EXTENDED), ARE_OK) << Visible(pattern);
        const size_t n = oracle.re_nsub + 1;
        ASSERT_EQ(re.groupCount + 1, n);
        for (int t = 0; t < 4; t++) {
            std::string text = gen.Text();
            std::vector<regmatch_t> pm(n);
            if (regexec(&oracle, text.c_str(), n, pm.data(), 0) != 0) continue;
            std::vector<AreMatch> m(n);
            ASSERT_EQ(AreExec(&re, text.data(), text.size(), nullptr, n, m.data(), 0), ARE_OK)
                << Visible(pattern) << " on " << Visible(text);
            for (size_t g = 0; g < n; g++) {
                EXPECT_EQ(m[g].start, pm[g].rm_so)
                    << Visible(pattern) << " on \"" << Visible(text) << "\" group " << g;
                EXPECT_EQ(m[g].end, pm[g].rm_eo)
                    << Visible(pattern) << " on \"" << Visible(text) << "\" group " << g;
            }
            compared++;
        }
        AreFree(&re);
        regfree(&oracle);
    }
    EXPECT_GT(compared, 1000);
}

} // namespace
