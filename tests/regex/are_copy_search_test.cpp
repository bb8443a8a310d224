// Patterns whose parts all have fixed lengths, groups and references to them among the parts, are
// searched by comparing each place's copies with their groups: every match, one after another as
// the search command finds them, with its groups, is the one the search that verifies candidates
// by dissection finds (the program's shape forgotten), in both instances, on dense texts (a match
// at most places), long runs that nearly match everywhere, and sparse texts; and each is the match
// that the C library's regexec finds from the same place.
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

template <class Ch> detail::regex::AreCopyShape& ShapeOf(const RegexHandle& h) {
    return are_test::ProgramOf<Ch>(h).copyShape;
}

// Dense, adversarial and sparse texts.
std::vector<std::string> Texts(std::mt19937& rng) {
    std::string runs;
    for (int i = 0; i < 60; i++)
        runs += std::string(1 + rng() % 9, "ab"[i % 2]);
    return {
        RandomText(rng, 300, "ab"),
        RandomText(rng, 300, "abc"),
        RandomText(rng, 300, "aAbB"),
        std::string(2000, 'a') + "b",
        RandomText(rng, 40, "ab") + std::string(1500, 'a'),
        [] {
            std::string s;
            for (int i = 0; i < 500; i++)
                s += "ab";
            return s + "c";
        }(),
        runs,
        RandomText(rng, 3000, "abcdefghijklmnopqrstuvwxyz_ 0123456789"),
        RandomText(rng, 2000, "cdefghij") + "aa" + RandomText(rng, 20, "cdefghij") + "bab",
        "",
        "a",
        "aa",
    };
}

// Random patterns of parts with fixed lengths: single characters and classes (some counted),
// groups of one or two such, or of two alternatives of one length, and references to the groups
// before them, some counted. A group always comes first, which is why a reference has one.
class CopyPatternGen {
public:
    explicit CopyPatternGen(uint32_t seed) : m_rng(seed) {}

    std::string Pattern() {
        std::string p = Group();
        int groups = 1;
        const int pieces = 1 + Pick(4);
        bool referenced = false;
        for (int i = 0; i < pieces; i++) {
            const int k = Pick(10);
            if (k < 2 && groups < 3) {
                p += Group();
                groups++;
            } else if (k < 7) {
                static const char* const kCounts[] = {"", "", "", "{2}", "{3}"};
                p += '\\';
                p += std::to_string(1 + Pick(groups));
                p += kCounts[Pick(5)];
                referenced = true;
            } else {
                p += Atom();
            }
        }
        if (!referenced) p += "\\1";
        return p;
    }

private:
    int Pick(int n) { return static_cast<int>(m_rng() % static_cast<uint32_t>(n)); }
    std::string Atom() {
        static const char* const kAtoms[] = {"a", "b", "c", ".", "[ab]", "\\w", "[^a]", "[bc]"};
        return std::string(kAtoms[Pick(8)]) + (Pick(6) == 0 ? "{2}" : "");
    }
    std::string Atoms(int n) {
        std::string s;
        for (int i = 0; i < n; i++)
            s += Atom();
        return s;
    }
    std::string Group() {
        const int n = 1 + Pick(2);
        if (Pick(3) == 0) {
            // Alternatives of one length: count each part as one character.
            std::string a, b;
            for (int i = 0; i < n; i++) {
                static const char* const kOne[] = {"a", "b", "c", ".", "[ab]", "\\w"};
                a += kOne[Pick(6)];
                b += kOne[Pick(6)];
            }
            return "(" + a + "|" + b + ")";
        }
        std::string s;
        for (int i = 0; i < n; i++) {
            static const char* const kOne[] = {"a", "b", "c", ".", "[ab]", "\\w", "[^a]"};
            s += kOne[Pick(7)];
        }
        return "(" + s + ")";
    }
    std::mt19937 m_rng;
};

void CheckAgainstPlainSearch(const std::string& pattern, bool icase, const std::vector<std::string>& texts) {
    are_test::CompareWalks(pattern, icase, texts, 4,
                           [&](const RegexHandle& fast, const RegexHandle& plain, const RegexHandle& wide) {
                               ASSERT_GT(ShapeOf<char>(fast).groups, 0)
                                   << pattern << ": the copies are not compared";
                               ASSERT_GT(ShapeOf<wchar_t>(wide).groups, 0)
                                   << pattern << ": the copies are not compared";
                               ShapeOf<char>(plain).groups = 0;
                           });
}

TEST(AreCopySearch, EveryMatchIsTheOneThePlainSearchFinds) {
    std::mt19937 rng(5120);
    const std::vector<std::string> texts = Texts(rng);
    const char* const fixed[] = {"(a|b)\\1\\1",    "(\\w)\\1",    "(.)(.)\\2\\1", "a(b)c\\1d",
                                 "(ab|ba)c\\1{2}", "(\\w\\w)\\1", "(a)\\1{3}b",   "([^a])x\\1"};
    for (const char* pattern : fixed)
        for (const bool icase : {false, true})
            CheckAgainstPlainSearch(pattern, icase, texts);
    CopyPatternGen gen(4105u);
    for (int i = 0; i < 60; i++)
        CheckAgainstPlainSearch(gen.Pattern(), i % 4 == 3, texts);
}

// Patterns that are not made of parts with fixed lengths, or whose groups hold groups, keep the
// search that dissects its candidates.
TEST(AreCopySearch, OtherPatternsAreDissected) {
    const char* const patterns[] = {"(a*)\\1",     "(a)\\1*",        "((a)b)\\2",  "(a)|b\\1",
                                    "(a)\\1|xy",   "(?=a)(a)\\1",    "(a{40})\\1", "(a)(b)?\\1",
                                    "(a)\\1{1,2}", "(a)(?:\\1b){2}", "x\\y(a)\\1"};
    for (const char* pattern : patterns) {
        const RegexHandle h = CompileAdvanced<char>(std::string("***:") + pattern, false);
        ASSERT_TRUE(h) << pattern;
        EXPECT_EQ(ShapeOf<char>(h).groups, 0) << pattern;
    }
}

} // namespace
