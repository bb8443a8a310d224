// Transitions through lookahead constraints that a DFA keeps (by the outcome of their first check,
// and taken without a call where the marks answer that check) reach the sets the transitions
// computed afresh reach: every match, with its groups, is the one the same program finds computing
// each such transition anew, by fresh calls, by a scanner's calls over the rest of a text, and with
// a cache so small that sets are evicted under the kept transitions; on texts where the
// constraints' answers change at every position, dense and sparse ones, and for constraints that
// look at the character before. The DFAs a scanner's calls over the rest of a text hold between them
// outlive neither the scanner nor, where the scanner outlives it, the thread's cache of DFAs.
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "are_both.h"
#include "are_walk.h"
#include "regex/are.h"
#include "regex/are_compile.h"
#include "regex/regex_compile.h"
#include "regex/regex_scan.h"
#include "regex/regex_search.h"
#include "string/stringEx.h"

using namespace Zorv;
using namespace Zorv::detail::regex;

namespace {

using are_test::AllMatches;
using are_test::CompileAdvanced;
using are_test::Found;
using are_test::Walk;
using are_test::WholeOnly;

// The program's switch for keeping transitions through lookahead constraints.
template <class Ch> bool& KeepSteps(const RegexHandle& h) {
    return are_test::ProgramOf<Ch>(h).keepLookaheadSteps;
}

// Texts where a constraint's answer changes at every position or every few (b and x taking turns),
// dense ones (a match at nearly every position, in one line and in many) and random sparse and
// mixed ones.
std::vector<std::string> Texts() {
    std::vector<std::string> texts = {
        "bxbxbxbxbxbxbxbxbxbxbxbxbxbxbxbxbxbxbxbxbxbxbxbxbxbxbxbxbxbxbxbxbxbxbxbxbxbxbxbxbxbxbxbxbxbxbxbx",
        "bbxbbxbbxbbxbbxbbxbbxbbxbbxbbxbbxbbxbbxbbxbbxbbxbbxbbxbbxbbxbbxbbxbbxbbxbbxbbxbbxbbxbbxbbxbbx",
        "bxxbbxxbbbxxxbbbbxxxxbxbxbbxbbbxbbbbxb xb bx\nb\nxb\nbx b b x x bbbbxxxxbbbbxxxx",
        std::string(1500, 'b'),
        std::string(1500, 'b') + "x",
        "b",
        "x",
        "",
        "\n",
    };
    std::string lines;
    for (int i = 0; i < 40; ++i)
        lines += std::string(39, 'b') + (i % 7 == 3 ? "x\n" : "\n");
    texts.push_back(lines);
    std::mt19937 rng(23);
    // Long enough that the checks' scans pay for the marks in fresh calls too.
    std::string marked;
    for (size_t i = 0; i < 9000; ++i)
        marked += "bxc "[rng() % 4];
    texts.push_back(marked);
    const char alphabet[] = {'b', 'x', 'b', 'x', ' ', '\n', 'c'};
    for (const size_t len : {size_t{30}, size_t{500}, size_t{2500}})
        for (int rep = 0; rep < 4; ++rep) {
            std::string s;
            // b and x alone (answers flipping at random), then all kinds, then x and line ends rarely.
            const size_t kinds = rep == 0 ? 2 : sizeof alphabet;
            for (size_t i = 0; i < len; ++i)
                s += rep == 3 ? (rng() % 61 == 0   ? 'x'
                                 : rng() % 83 == 0 ? '\n'
                                                   : 'b')
                              : alphabet[rng() % kinds];
            texts.push_back(s);
        }
    return texts;
}

// Constraints whose answer changes with the next character or two, or reaches to the end; on the
// character before (^, \m, \y, \Y); several in one pattern (transitions that make more than one
// check); nested ones; patterns of one length and of several, with groups.
const char* const kPatterns[] = {
    "***:b(?=x)",
    "***:b(?!x)",
    "***:b(?=.x)",
    "***:b(?=.*x)",
    "***:b(?!.*x)",
    "***:(?n)b(?=.*x)",
    "***:(?n)b(?!.*x)",
    "***:(?=^b)b",
    "***:(?!^b)b",
    "***:(?n)(?=^b).",
    "***:(?=\\mb)b",
    "***:(?!\\mb)b",
    "***:(?=\\yx).",
    "***:(?!\\y)[bx]",
    "***:(?=\\Y.)b",
    "***:(?!\\Yb)[bx ]",
    "***:b(?=x)(?!xb)",
    "***:(b)(?=b)|(x)(?=b)",
    "***:b(?=bx|x)|x(?!b)",
    "***:(b+)(?=x)",
    "***:(b|x)+(?!b)",
    "***:([bx])(?=(?!.*x)b)",
    "***:b(?=(?=x)x)",
    "***:(?=.b)(.)(.)(?!x)",
    "***:\\w(?=[bx]*$)",
    // More sets than the small cache holds: sets are evicted under kept transitions.
    "***:(bx|xb|bbx|cb|c x)(?=.*x)",
    "***:(b|c)( |x|b)(?!.*x)",
    "***:b.{4}(?=.*x)",
    "***:(x).{3}(?!.*x)",
};

TEST(AreLookaheadSteps, KeptTransitionsFindWhatTransitionsComputedAfreshFind) {
    const std::vector<std::string> texts = Texts();
    for (const char* pattern : kPatterns)
        for (const bool newline : {false, true}) {
            const RegexHandle kept = CompileAdvanced<char>(pattern, newline);
            const RegexHandle plain = CompileAdvanced<char>(pattern, newline);
            const RegexHandle wide = CompileAdvanced<wchar_t>(pattern, newline);
            const RegexHandle widePlain = CompileAdvanced<wchar_t>(pattern, newline);
            ASSERT_TRUE(kept && plain && wide && widePlain) << pattern;
            KeepSteps<char>(plain) = false;
            KeepSteps<wchar_t>(widePlain) = false;
            for (size_t i = 0; i < texts.size(); ++i) {
                SCOPED_TRACE(std::string(pattern) + (newline ? " newline mode" : "") + ", text " +
                             std::to_string(i));
                const Found want = AllMatches(plain, Walk::kEngine, texts[i]);
                EXPECT_EQ(AllMatches(kept, Walk::kEngine, texts[i]), want);
                EXPECT_EQ(AllMatches(kept, Walk::kEngine, texts[i], ARE_SMALL_CACHE), want);
                EXPECT_EQ(AllMatches(kept, Walk::kScanner, texts[i]), WholeOnly(want));
                EXPECT_EQ(AllMatches(plain, Walk::kScanner, texts[i]), WholeOnly(want));
                const std::wstring w = are_test::Widen(texts[i]);
                EXPECT_EQ(AllMatches(widePlain, Walk::kEngine, w), want);
                EXPECT_EQ(AllMatches(wide, Walk::kEngine, w), want);
                EXPECT_EQ(AllMatches(wide, Walk::kScanner, w), WholeOnly(want));
            }
        }
}

// Where "b(?=x)" or "b(?=.x)" matches (the dot taking a line end too): the constraint's answer is
// the character one or two ahead.
Found Brute(const std::string& text, size_t ahead) {
    Found out;
    for (size_t i = 0; i + ahead < text.size(); ++i)
        if (text[i] == 'b' && text[i + ahead] == 'x') out.push_back({{int64_t(i), int64_t(i + 1)}});
    return out;
}

TEST(AreLookaheadSteps, MatchesWhereTheAnswerFlipsAreTheConstraintsOwn) {
    for (const std::string& text : Texts())
        for (const size_t ahead : {size_t{1}, size_t{2}}) {
            const RegexHandle h = CompileAdvanced<char>(ahead == 1 ? "***:b(?=x)" : "***:b(?=.x)", false);
            SCOPED_TRACE(text.substr(0, 40) + (ahead == 1 ? " next" : " second"));
            const Found want = Brute(text, ahead);
            EXPECT_EQ(AllMatches(h, Walk::kScanner, text), want);
            EXPECT_EQ(WholeOnly(AllMatches(h, Walk::kEngine, text)), want);
            EXPECT_EQ(WholeOnly(AllMatches(h, Walk::kEngine, text, ARE_SMALL_CACHE)), want);
        }
}

// Every match of a text by a scanner's calls over the rest of it (the DFAs held between them).
std::vector<int64_t> Starts(RegexScanner& scan, const std::string& text) {
    std::vector<int64_t> out;
    for (uint64_t from = 0; from < text.size();) {
        AreMatch m{-1, -1};
        const int64_t before = from > 0 ? static_cast<unsigned char>(text[from - 1]) : -1;
        const int r = from == 0 ? scan.SearchFirst(text.data(), text.size(), before, false, m)
                                : scan.SearchRest(text.data() + from, text.size() - from, before, false, m);
        if (r != ARE_OK) break;
        out.push_back(int64_t(from) + m.start);
        from += uint64_t(m.end > m.start ? m.end : m.start + 1);
    }
    return out;
}

// A scanner that holds its last calls' DFAs is destroyed on another thread, after the thread that
// ran it has ended, and at the end of a thread whose cache of DFAs was made after the scanner (so
// that it goes first); a scanner goes on with another pattern width. (The sanitizer build reports
// what is freed twice, used after it is freed, or never freed.)
TEST(AreLookaheadSteps, HeldDfasOutliveNeitherTheScannerNorTheThreadsCache) {
    const std::string text = "bbxbb bx bbbb x bb";
    const std::vector<int64_t> want = {0, 1, 3, 4, 6, 9, 10, 11, 12};
    const RegexHandle h = CompileAdvanced<char>("***:b(?=.*x)", false);
    ASSERT_TRUE(h);
    auto scan = std::make_unique<RegexScanner>(h);
    std::thread([&] { EXPECT_EQ(Starts(*scan, text), want); }).join();
    scan.reset();
    std::thread([&] {
        thread_local RegexScanner late(h); // made before the thread's cache, so destroyed after it
        EXPECT_EQ(Starts(late, text), want);
    }).join();
    RegexScanner again(h);
    EXPECT_EQ(Starts(again, text), want);
    const RegexHandle w = CompileAdvanced<wchar_t>("***:b(?=.*x)", false);
    RegexScanner wide(w);
    const std::wstring wtext = are_test::Widen(text);
    AreMatch m{-1, -1};
    EXPECT_EQ(wide.SearchFirst(wtext.data(), wtext.size(), -1, false, m), ARE_OK);
    EXPECT_EQ(wide.SearchRest(wtext.data() + 1, wtext.size() - 1, 'b', false, m), ARE_OK);
    EXPECT_EQ(m.start, 0);
    EXPECT_EQ(Starts(again, text), want);
}

} // namespace
