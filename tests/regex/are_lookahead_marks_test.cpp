// Lookahead constraints over long texts: the marks made by one backward run of a constraint's
// automaton give, at every position, what a scan from that position gives (both polarities,
// constraints that look at the character before, nested constraints, texts cut out of longer ones
// with their ends no line ends, both character instances), and searches whose constraints reach to
// the text's end from every position answer on texts of megabytes.
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "are_both.h"
#include "are_random_patterns.h"
#include "regex/are.h"
#include "regex/are_compile.h"
#include "regex/are_dfa.h"
#include "regex/regex_compile.h"
#include "regex/regex_scan.h"
#include "support/strings.h"

using namespace Zorv;
using namespace Zorv::detail::regex;

namespace {

template <class T> struct Instance;
template <> struct Instance<char> {
    using Traits = AreNarrow;
};
template <> struct Instance<wchar_t> {
    using Traits = AreWide;
};

// What a scan from the position gives, as the matcher did before it had marks: the longest match of
// the constraint's automaton from there, any end counting.
template <class T> bool PlainHolds(AreMatcher<T>* m, int32_t k, const typename T::Char* cp) {
    const AreLookaheadEntry& entry = m->prog->lookaheads[k];
    AreDfa<T>* d = AreDfaCreate(m, &entry.compactNfa);
    if (!d) return false;
    const typename T::Char* end = AreDfaLongest(m, d, cp, m->stop, nullptr);
    AreDfaFree(d);
    return (end != nullptr) == (entry.subno != 0);
}

template <class T>
void Prepare(AreMatcher<T>& m, const AreRegex& re, const std::vector<typename T::Char>& text,
             int32_t eflags) {
    m.re = &re;
    m.prog = static_cast<const AreProgram<T>*>(re.program);
    m.eflags = eflags;
    m.start = text.data();
    m.stop = text.data() + text.size();
}

// Compares, for every constraint of the pattern and every position of the text, the plain check,
// the check by scans from single positions, and the marks (made at the first check, for every
// constraint, nested ones included). The text is a copy of its own size, so that a read beyond
// either end shows under the address sanitizer (an empty text still has an address, as in a
// search); eflags say whether its ends are line ends.
template <class Char>
void CompareAt(const std::basic_string<Char>& pattern, const std::basic_string<Char>& source,
               int32_t eflags) {
    using T = typename Instance<Char>::Traits;
    AreRegex re;
    const int rc = AreCompile(&re, pattern.data(), pattern.size(), ARE_ADVANCED);
    if (rc != ARE_OK) return; // the random patterns include some the compiler refuses
    std::vector<Char> text(source.begin(), source.end());
    text.reserve(1);
    const auto* prog = static_cast<const AreProgram<T>*>(re.program);
    AreMatcher<T> plain, scans, marked;
    Prepare(plain, re, text, eflags);
    Prepare(scans, re, text, eflags);
    Prepare(marked, re, text, eflags);
    plain.marksTried = scans.marksTried = true; // no marks: every check scans
    for (int32_t k = 1; k < prog->lookaheadCount; k++)
        AreMarksOf(&marked, k)->forwardCost = int64_t{1} << 60;
    int shown = 0;
    for (int32_t k = 1; k < prog->lookaheadCount && shown < 5; k++)
        for (size_t p = 0; p <= text.size() && shown < 5; p++) {
            const bool want = PlainHolds(&plain, k, text.data() + p);
            const bool byScan = AreLookaheadHolds(&scans, k, text.data() + p);
            const bool byMarks = AreLookaheadHolds(&marked, k, text.data() + p);
            ASSERT_EQ(plain.error, 0);
            ASSERT_EQ(scans.error, 0);
            ASSERT_EQ(marked.error, 0);
            if (want == byScan && want == byMarks) continue;
            ADD_FAILURE() << "constraint " << k << " at " << p << " of " << text.size() << " (eflags "
                          << eflags << ", " << sizeof(Char) << "-byte characters): plain " << want
                          << ", scan " << byScan << ", marks " << byMarks;
            shown++;
        }
    if (prog->lookaheadCount > 1) {
        ASSERT_TRUE(marked.marks);
        EXPECT_EQ(marked.marks[1].low, 0) << "the marks were not used";
    }
    AreFree(&re);
}

void CompareBoth(const std::string& pattern, const std::string& text) {
    SCOPED_TRACE("pattern " + pattern + " on \"" + text + "\"");
    for (const int32_t eflags : {0, int32_t{ARE_NOT_BOL}, int32_t{ARE_NOT_EOL}, ARE_NOT_BOL | ARE_NOT_EOL}) {
        CompareAt(pattern, text, eflags);
        CompareAt(are_test::Widen(pattern), are_test::Widen(text), eflags);
    }
}

// Constraints of both polarities, ones that begin by looking at the character before, ones that
// end by looking at the text's end, and nested ones, over dense and adversarial texts.
TEST(AreLookaheadMarks, MarksAgreeWithScansAtEveryPosition) {
    const char* const patterns[] = {
        "b(?=.*x)",       "b(?!.*x)",        "(?=^b)",
        "(?!^b)",         "(?=\\mb+)",       "(?!\\mb+\\M)",
        "(?=\\yx)",       "(?!\\y)",         "(?=\\Y.)",
        "(?!\\Yb)",       "(?=b*$)",         "(?!.*\\Z)",
        "(?=(?!.*x)b)",   "(?=.*(?=x)x.*$)", "(?!b(?=x|$))",
        "(?=(b|x)*\\yx)", "(?=\\Ab)",        "(?=)",
        "(?!)",           "(?=$)",           "(?=\\A)",
        "(?=.{3}x)",      "(?![^x]*$)",      "(?=.*\\n)",
        "(?=(?=(?=b)).)", "(?=x|(?!b))b",    "(?=[bx]\\s)",
        "(?=(?:\\yb)+)",  "(?!(?:b\\Y)*x)",  "(?=x{2,})",
    };
    std::vector<std::string> texts = {
        "",
        "b",
        "x",
        "\n",
        "bx",
        "xb",
        "b\nx",
        "bbbbbbbbbbbb",
        "bbbbbxbbbbb",
        "xxxxxxxx",
        "b b x\nbx\n",
        " bxb xbbx \n\nb",
        "bbbb\nbbbb\nbbbx",
    };
    std::mt19937 rng(41);
    for (int i = 0; i < 12; i++) {
        std::string t;
        const size_t n = 1 + rng() % 200;
        const char* alphabet = i % 3 == 0 ? "b" : i % 3 == 1 ? "bx \n" : "bbbbbbbbbbbbbbbbbx\n";
        const size_t an = std::char_traits<char>::length(alphabet);
        for (size_t j = 0; j < n; j++)
            t += alphabet[rng() % an];
        texts.push_back(t);
    }
    for (const char* p : patterns)
        for (const std::string& t : texts)
            CompareBoth(p, t);
}

// Random constraints, nested, around random bodies full of constraints and repeated groups.
TEST(AreLookaheadMarks, MarksAgreeWithScansForRandomConstraints) {
    std::mt19937 rng(4104);
    const char alphabet[] = "ab x\n1";
    for (int i = 0; i < 150; i++) {
        std::string body = are_test::RandomConstraintPattern(rng, 2);
        const std::string pattern = std::string(rng() % 2 ? "(?=" : "(?!") + body + ")" +
                                    (rng() % 2 ? are_test::RandomConstraintPattern(rng, 1) : "");
        std::string text;
        const size_t n = rng() % 60;
        for (size_t j = 0; j < n; j++)
            text += alphabet[rng() % (sizeof alphabet - 1)];
        CompareBoth(pattern, text);
    }
}

// The first match of "b(?=.*x)" (want: an x follows) or "b(?!.*x)" (want: none follows) as the
// text shows it; with `lines` the dot does not cross a newline.
std::pair<int64_t, int64_t> Expected(const std::string& text, bool wantX, bool lines) {
    // From the right: whether an x follows position i before the next newline (or at all).
    std::vector<bool> follows(text.size() + 1, false);
    bool seen = false;
    for (size_t i = text.size(); i-- > 0;) {
        follows[i] = seen;
        if (text[i] == 'x') seen = true;
        if (lines && text[i] == '\n') seen = false;
    }
    for (size_t i = 0; i < text.size(); i++)
        if (text[i] == 'b' && follows[i] == wantX)
            return {static_cast<int64_t>(i), static_cast<int64_t>(i + 1)};
    return {-1, -1};
}

// Sizes whose checks, each scanning to the text's end, used to exhaust the work budget: every
// position of a long line, or of lines the dot crosses, asks about the rest of the text.
TEST(AreLookaheadMarks, ConstraintsReachingTheTextEndAnswerOnLongTexts) {
    const std::vector<std::string> texts = {
        std::string(8000, 'b'),
        std::string(8000, 'b') + "x",
        ZorvTest::Repeated(std::string(80, 'b') + "\n", 100),
        ZorvTest::Repeated(std::string(80, 'b') + "\n", 100) + "x\n",
        ZorvTest::Repeated(std::string(79, 'b') + "x\n", 100),
        std::string(1000000, 'b'),
        ZorvTest::Repeated(std::string(80, 'b') + "\n", 25000) + "x",
        "x" + ZorvTest::Repeated(std::string(40, 'b') + " xb\n", 20000),
    };
    for (const std::string& text : texts)
        for (const bool lines : {false, true})
            for (const bool wantX : {true, false}) {
                const std::string pattern =
                    std::string(lines ? "(?n)" : "") + (wantX ? "b(?=.*x)" : "b(?!.*x)");
                const are_test::Outcome o = are_test::RunBoth(pattern, ARE_ADVANCED, text);
                ASSERT_EQ(o.compileRc, ARE_OK);
                const auto want = Expected(text, wantX, lines);
                const std::string what = pattern + " on " + std::to_string(text.size()) + " characters";
                if (want.first < 0) {
                    EXPECT_EQ(o.execRc, ARE_NO_MATCH) << what;
                } else {
                    ASSERT_EQ(o.execRc, ARE_OK) << what;
                    EXPECT_EQ(o.slots[0], want) << what;
                }
            }
}

// The search command's scanner, over a text whose end is no line end: the constraint must not take
// the text's end for one, however long the text.
TEST(AreLookaheadMarks, ScannerKeepsTheTextEndRule) {
    struct Case {
        const char* pattern;
        bool notEol;
        std::pair<int64_t, int64_t> match;
    };
    const std::string text = std::string(20000, 'b');
    const Case cases[] = {
        {"***:b(?=b*$)", false, {0, 1}},
        {"***:b(?=b*$)", true, {-1, -1}},
        {"***:b(?!b*$)", true, {0, 1}},
        {"***:b(?!b*$)", false, {-1, -1}},
    };
    for (const Case& c : cases) {
        int crc = 0;
        const RegexHandle h = RegexCompileChecked(stringEx(c.pattern), false, false, true, true, crc);
        ASSERT_EQ(crc, ARE_OK) << c.pattern;
        RegexScanner scan(h);
        AreMatch m{-1, -1};
        const int rc = scan.SearchFirst(text.data(), text.size(), 'b', c.notEol, m);
        if (c.match.first < 0) {
            EXPECT_EQ(rc, ARE_NO_MATCH) << c.pattern << " notEol " << c.notEol;
        } else {
            ASSERT_EQ(rc, ARE_OK) << c.pattern << " notEol " << c.notEol;
            EXPECT_EQ((std::pair<int64_t, int64_t>{m.start, m.end}), c.match) << c.pattern;
        }
    }
}

} // namespace
