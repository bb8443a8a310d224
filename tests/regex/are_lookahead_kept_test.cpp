// Lookahead constraints over the calls that find every match of a text one after another: the
// calls over the rest of a text use the marks the earlier calls made of it, so that finding every
// match reads the text backwards about once per constraint, and they find exactly the matches that
// fresh calls find (both polarities, constraints that look at the character before or at the
// text's end, one line and many, the newline mode on and off, both character widths), while a text
// that is not the rest of the last one is searched afresh.
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "are_both.h"
#include "regex/are.h"
#include "regex/regex_compile.h"
#include "regex/regex_scan.h"
#include "regex/regex_search.h"
#include "string/stringEx.h"

using namespace Zorv;

namespace {

using Spans = std::vector<std::pair<uint64_t, uint64_t>>;

RegexHandle Compile(const std::string& pattern, bool newline) {
    int rc = 0;
    RegexHandle h = RegexCompileChecked(stringEx(pattern.c_str()), false, newline, true, true, rc);
    EXPECT_EQ(rc, ARE_OK) << pattern;
    return h;
}

RegexHandle CompileWide(const std::string& pattern, bool newline) {
    int rc = 0;
    const std::wstring w = are_test::Widen(pattern);
    RegexHandle h = RegexCompileChecked(wstringEx(w.c_str()), false, newline, true, true, rc);
    EXPECT_EQ(rc, ARE_OK) << pattern;
    return h;
}

// Every match from `from` on, each search beginning where the last match ended (one further after
// an empty one) with the character in front of it, as the search command goes through a text: by
// the scanner with the marks kept (SearchRest after the first call), or by fresh calls.
template <class Ch>
Spans AllMatches(const RegexHandle& h, RegexScanner* scan, const std::basic_string<Ch>& text,
                 uint64_t from = 0) {
    Spans out;
    bool first = true;
    while (from <= text.size()) {
        const int64_t before = from > 0 ? int64_t(std::make_unsigned_t<Ch>(text[from - 1])) : -1;
        AreMatch m{-1, -1};
        const Ch* t = text.data() + from;
        const uint64_t n = text.size() - from;
        const int r = !scan   ? RegexSearchFirst(h, t, n, before, false, m)
                      : first ? scan->SearchFirst(t, n, before, false, m)
                              : scan->SearchRest(t, n, before, false, m);
        first = false;
        if (r == ARE_NO_MATCH) break;
        EXPECT_EQ(r, ARE_OK);
        if (r != ARE_OK) break;
        out.emplace_back(from + uint64_t(m.start), from + uint64_t(m.end));
        from += uint64_t(m.end == m.start ? m.end + 1 : m.end);
    }
    return out;
}

// Where "b(?=.*x)" (lookFor) or "b(?!.*x)" matches, the dot crossing line ends unless `lines`.
Spans Brute(const std::string& text, bool lookFor, bool lines) {
    Spans out;
    bool xAhead = false; // an x after the position, within its line when `lines`
    std::vector<char> ahead(text.size(), 0);
    for (size_t i = text.size(); i-- > 0;) {
        ahead[i] = xAhead;
        if (text[i] == 'x') xAhead = true;
        if (text[i] == '\n' && lines) xAhead = false;
    }
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == 'b' && (ahead[i] != 0) == lookFor) out.emplace_back(i, i + 1);
    return out;
}

std::string Lines(size_t total, size_t width, bool x) {
    std::string s(total, 'b');
    for (size_t i = width - 1; i < s.size(); i += width)
        s[i] = '\n';
    if (x) s.back() = 'x';
    return s;
}

// Finding every match of a constraint that reaches to the text's end from each position costs the
// engine work in proportion to the text (a few units per match and character: the marks of where it
// holds are made about once), where marking the rest of the text afresh for each match costs work
// in proportion to the square of the text: twice the text, twice the work, not four times.
TEST(AreLookaheadKept, EveryMatchOfATextCostsWorkInProportionToIt) {
    struct Case {
        const char* pattern;
        bool x;
    };
    const Case cases[] = {{"***:b(?!.*x)", false}, {"***:b(?=.*x)", true}};
    for (const Case& c : cases)
        for (const size_t width : {size_t{0}, size_t{80}}) {
            SCOPED_TRACE(std::string(c.pattern) + (width ? " in lines" : " in one line"));
            const RegexHandle h = Compile(c.pattern, false);
            uint64_t work[2] = {};
            for (const size_t size : {size_t{150000}, size_t{300000}}) {
                const std::string text = Lines(size, width ? width : size + 1, c.x);
                RegexScanner scan(h);
                const Spans got = AllMatches(h, &scan, text);
                EXPECT_EQ(got, Brute(text, c.x, false));
                EXPECT_GE(got.size(), size / 2);
                work[size > 150000] = scan.WholeTextWork();
                EXPECT_LE(scan.WholeTextWork(), 128 * text.size());
            }
            EXPECT_LE(work[1], work[0] * 5 / 2);
        }
}

// Patterns whose constraints look at the character before (where a later call's start reads the
// begin colour in its place), at the text's end, at line ends under the newline mode, or are
// nested (which keep nothing); both polarities.
const char* const kPatterns[] = {
    "***:b(?=.*x)",        "***:b(?!.*x)",     "***:(?n)b(?=.*x)", "***:(?n)b(?!.*x)",  "***:(?=^b)b",
    "***:(?!^b)b",         "***:(?n)(?=^b)b",  "***:(?n)(?!^b).",  "***:(?=\\mb)b",     "***:(?!\\mb)b",
    "***:(?=\\yx)x",       "***:(?!\\y)[bx]",  "***:(?=\\Y.)b",    "***:(?!\\Yb)[bx ]", "***:b(?=b*$)",
    "***:(?n)b(?=[^x]*$)", "***:(?![^x]*$)b",  "***:x(?=\\s|$)",   "***:(?=(?!.*x)b)b", "***:(?=b)(?!bb)b",
    "***:(?=\\M)",         "***:(?=\\m)\\w",   "***:(?!.{3}x)b+",  "***:(?=.*\\n)b",    "***:(?=(?=\\mb)b)b",
    "***:(?=(?!\\y)b).",   "***:(?!(?=^b).)b",
};

// Dense, sparse and adversarial texts: runs of b, words, x here and there, many line ends or none.
std::vector<std::string> Texts() {
    std::vector<std::string> texts = {
        Lines(3000, 80, false),  Lines(3000, 80, true),    Lines(3000, 3001, false),
        Lines(3000, 3001, true), "b b\nbx xb\n\nbbb x\nb",
    };
    std::mt19937 rng(7);
    const char alphabet[] = {'b', 'b', 'b', 'x', ' ', '\n', 'c'};
    for (const size_t len : {size_t{50}, size_t{700}, size_t{4000}})
        for (int rep = 0; rep < 3; ++rep) {
            std::string s;
            // Sparse texts draw x and line ends rarely.
            const size_t kinds = rep == 0 ? 3 : sizeof alphabet;
            for (size_t i = 0; i < len; ++i)
                s += alphabet[rng() % kinds];
            if (rep == 0 && len > 10) s[len / 2] = 'x';
            texts.push_back(s);
        }
    return texts;
}

TEST(AreLookaheadKept, KeptMarksFindTheMatchesOfFreshCalls) {
    const std::vector<std::string> texts = Texts();
    for (const char* pattern : kPatterns)
        for (const bool newline : {false, true}) {
            const RegexHandle h = Compile(pattern, newline);
            const RegexHandle hw = CompileWide(pattern, newline);
            ASSERT_TRUE(h && hw) << pattern;
            for (size_t i = 0; i < texts.size(); ++i) {
                SCOPED_TRACE(std::string(pattern) + (newline ? " newline mode" : "") + ", text " +
                             std::to_string(i));
                RegexScanner scan(h);
                const Spans fresh = AllMatches(h, nullptr, texts[i]);
                EXPECT_EQ(AllMatches(h, &scan, texts[i]), fresh);
                // A scanner goes on to the next text: nothing of the last one's marks serves.
                EXPECT_EQ(AllMatches(h, &scan, texts[i], texts[i].size() / 3),
                          AllMatches(h, nullptr, texts[i], texts[i].size() / 3));
                const std::wstring wide = are_test::Widen(texts[i]);
                RegexScanner wscan(hw);
                EXPECT_EQ(AllMatches(hw, &wscan, wide), fresh);
            }
        }
}

TEST(AreLookaheadKept, MatchesAreTheConstraintsOwn) {
    const std::vector<std::string> texts = Texts();
    for (const bool lines : {false, true})
        for (const bool lookFor : {false, true}) {
            const std::string pattern =
                std::string("***:") + (lines ? "(?n)" : "") + (lookFor ? "b(?=.*x)" : "b(?!.*x)");
            const RegexHandle h = Compile(pattern, false);
            for (size_t i = 0; i < texts.size(); ++i) {
                SCOPED_TRACE(pattern + ", text " + std::to_string(i));
                RegexScanner scan(h);
                EXPECT_EQ(AllMatches(h, &scan, texts[i]), Brute(texts[i], lookFor, lines));
            }
        }
}

// SearchRest over a text that is not the rest of the last one (another end, an earlier or the same
// start, another end context, a text changed in place between SearchFirst calls) finds what a
// fresh call finds.
TEST(AreLookaheadKept, ATextThatIsNotTheRestIsSearchedAfresh) {
    struct Step {
        uint64_t from, to;
        bool notEol;
        char put; // written at 13000 before the step (0: nothing)
    };
    // Each step's marks are made over its own text; the next one differs from it in one respect.
    const Step steps[] = {
        {1, 20000, false, 0},    {5000, 20000, false, 0},   {5000, 20000, false, 0},
        {4000, 20000, false, 0}, {6000, 15000, false, 0},   {7000, 15000, true, 0},
        {8000, 15000, false, 0}, {9000, 15000, false, 'x'}, {9500, 15000, false, 0},
        {9600, 15000, true, 0},  {9999, 15000, false, 'b'}, {10001, 15000, false, 0},
    };
    for (const char* pattern : {"***:b(?!.*x)", "***:b(?=b*$)"}) {
        const RegexHandle h = Compile(pattern, false);
        // Checks before the last x fail, many of them: the constraints are marked.
        std::string text(20000, 'b');
        text[12000] = text[19990] = 'x';
        RegexScanner scan(h);
        // The match's start, or -1: by a fresh call, or the scanner (SearchFirst, SearchRest).
        auto find = [&](int how, uint64_t from, uint64_t to, bool notEol) {
            AreMatch m{-1, -1};
            const char* t = text.data() + from;
            const int r = how == 0   ? RegexSearchFirst(h, t, to - from, 'b', notEol, m)
                          : how == 1 ? scan.SearchFirst(t, to - from, 'b', notEol, m)
                                     : scan.SearchRest(t, to - from, 'b', notEol, m);
            EXPECT_TRUE(r == ARE_OK || r == ARE_NO_MATCH) << r;
            return r == ARE_OK ? int64_t(from) + m.start : -1;
        };
        for (const Step& s : steps) {
            SCOPED_TRACE(std::string(pattern) + " from " + std::to_string(s.from) + " to " +
                         std::to_string(s.to) + (s.notEol ? " not at a line end" : ""));
            // Changed in place: the caller says so by starting afresh.
            if (s.put) text[13000] = s.put;
            const int64_t want = find(0, s.from, s.to, s.notEol);
            EXPECT_EQ(find(s.put ? 1 : 2, s.from, s.to, s.notEol), want);
        }
    }
}

} // namespace
