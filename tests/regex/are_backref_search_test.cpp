// Back references found wherever they exist: candidates whose first placement of the groups fails
// are retried with the other placements, and ordinary lines are searched within the work budget.
// The existence of a match (and where the leftmost one starts) is checked against Python's `re`,
// run once per test on a batch of patterns and lines.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "are_both.h"
#include "are_random_patterns.h"
#include "are_reference_matcher.h"
#include "regex/are.h"
#include "support/temp_dir.h"

using namespace Zorv;

namespace {

using Spans = std::vector<std::pair<int64_t, int64_t>>;

// Where Python's re.search finds each pattern in its text: the start of the leftmost match, or -1.
// Pattern and text hold neither a tab nor a newline.
std::vector<int64_t> PythonStarts(const std::vector<std::pair<std::string, std::string>>& cases) {
    ZorvTest::ScopedTempDir dir("are_py");
    {
        std::ofstream f(dir / "cases.txt", std::ios::binary);
        for (const auto& c : cases)
            f << c.first << '\t' << c.second << '\n';
    }
    const std::string script = "import re,sys\n"
                               "for line in open(sys.argv[1], encoding='latin-1'):\n"
                               "    p, t = line.rstrip('\\n').split('\\t')\n"
                               "    m = re.search(p, t)\n"
                               "    print(m.start() if m else -1)\n";
    {
        std::ofstream f(dir / "starts.py", std::ios::binary);
        f << script;
    }
    std::vector<int64_t> starts;
    FILE* p = popen(("python3 " + dir / "starts.py" + " " + dir / "cases.txt").c_str(), "r");
    if (!p) return starts;
    long long v = 0;
    while (std::fscanf(p, "%lld", &v) == 1)
        starts.push_back(v);
    pclose(p);
    return starts;
}

// The match start of the 8-bit and the wide instance (they must agree), -1 for no match; an
// error is returned as -100 - code.
int64_t EngineStart(const std::string& pattern, const std::string& text) {
    const are_test::Outcome o = are_test::RunBoth(pattern, ARE_ADVANCED, text);
    if (o.compileRc != ARE_OK) return -100 - o.compileRc;
    if (o.execRc == ARE_NO_MATCH) return -1;
    if (o.execRc != ARE_OK) return -100 - o.execRc;
    return o.slots[0].first;
}

// Matches that need an inner group of a concatenation's left part placed otherwise than the
// left part's first placement at that split point; and matches found by that first placement,
// whose groups stay where it put them.
TEST(AreBackrefSearch, OtherPlacementsOfTheLeftPartAreTried) {
    are_test::ExpectRows({
        {"((\\w+).+)\\2", "abca", {{0, 4}, {0, 3}, {0, 1}}},
        {"((\\w+).+)\\2", "caabc", {{0, 5}, {0, 4}, {0, 1}}},
        {"(x|(\\w+).+?)\\2", "_caabcAb", {{1, 6}, {1, 5}, {1, 2}}},
        {"((a+)b+)\\2", "aabaa", {{0, 5}, {0, 3}, {0, 2}}},
        {"((a+)b+)\\2", "aaba", {{1, 4}, {1, 3}, {1, 2}}},
        {"((\\w+).+)\\2", "abcd", {}},
        // Found by the first placement: the placement is the usual one.
        {"(a+)b\\1", "aaabaa", {{1, 6}, {1, 3}, {-1, -1}}},
        {"((a)(b))\\3\\2", "abba", {{0, 4}, {0, 2}, {0, 1}, {1, 2}}},
    });
}

std::string RandomLine(std::mt19937& rng, size_t n, const std::string& alphabet) {
    std::string s;
    for (size_t i = 0; i < n; i++)
        s += alphabet[rng() % alphabet.size()];
    return s;
}

// A lazy group followed by a reference on lines of digits and letters: every beginning before the
// match has many ends that fail verification. Lines of 140 characters and of 10 KB end with
// their answer, which is Python's.
TEST(AreBackrefSearch, OrdinaryLinesEndWithTheirAnswer) {
    // Python has no embedded "n" option; the lines hold no newline, where it would matter.
    const std::string pattern = "(\\d+?.*?)\\d\\1";
    std::vector<std::pair<std::string, std::string>> cases = {
        {pattern,
         "9z z   9x0y xyxz0y09x9yx y0zy0yxy990yyxxyyyyzzy9  yy y0zxz0yyzxzz99x9  zxzzz0 zy00 yxzx z0x90z0"
         "9x0x y9yxy0z9z9z0x9 zzx0xyz99zyzz 9xz zzyx y "},
        {pattern,
         "yyx90y x  zxyzxz9y9  0 x9x9zz0yyx99 9x z9zzy0z 9yzz  y0xz9x0z9z900 yz9z09xz999990 90xx0zx00xy9y"
         "0xx0yyx90zyzz y0xx9y  y  xxy0xy90xx0 9y9z  00"},
    };
    std::mt19937 rng(34);
    for (int i = 0; i < 3; i++)
        cases.emplace_back(pattern, RandomLine(rng, 10000, "xyz09 "));
    const std::vector<int64_t> want = PythonStarts(cases);
    ASSERT_EQ(want.size(), cases.size()) << "python3 did not answer";
    EXPECT_EQ(want[0], -1);
    EXPECT_EQ(want[1], 75);
    for (size_t i = 0; i < cases.size(); i++)
        EXPECT_EQ(EngineStart("(?n)" + cases[i].first, cases[i].second), want[i])
            << "line " << i << " of " << cases[i].second.size() << " characters";
}

// Random patterns with one or two groups and references to them, on short lines: a match exists
// exactly where Python's re finds one, and begins where its leftmost one begins. Groups are not
// repeated, where the two dialects define repetition differently.
class BackrefGen {
public:
    // With repeatedReferences, a piece may also be a repeated non-capturing group that holds a
    // reference to a group before it, as in /(.)(?:x\1){2}/: every repetition must hold; or one of
    // the shapes of RepeatedGroupPiece.
    explicit BackrefGen(uint32_t seed, bool repeatedReferences = false)
        : m_rng(seed), m_repeatedReferences(repeatedReferences) {}

    std::string Pattern() {
        std::string p;
        int groups = 0;
        const int pieces = 2 + Pick(4);
        for (int i = 0; i < pieces; i++) {
            const int k = Pick(10);
            if (m_repeatedReferences && groups < 6 && Pick(4) == 0) {
                p += RepeatedGroupPiece(groups);
            } else if (m_repeatedReferences && groups > 0 && Pick(4) == 0) {
                // Every copy of a repeated reference is checked, not only the last: /(.)(?:\1){2}/
                // must not match "abab".
                static const char* const kRepeats[] = {"?", "??", "{0,1}", "{1}",   "*",
                                                       "+", "*?", "{2}",   "{1,2}", "{0,2}"};
                const std::string ref = "\\" + std::to_string(1 + Pick(groups));
                const std::string body = Pick(2) ? Atom() + ref : ref + (Pick(2) ? Atom() : "");
                p += "(?:" + body + (Pick(4) == 0 ? "|" + Sequence() : "") + ")" + kRepeats[Pick(10)];
            } else if (k < 5 && groups == 0 && i == 0) {
                // A group inside a group: the inner one's placement is what a reference may need
                // changed.
                p += "((" + Sequence() + ")" + Sequence() + ")";
                groups = 2;
            } else if (k < 3 && groups < 2) {
                p += "(" + Sequence() + (Pick(4) == 0 ? "|" + Sequence() : "") + ")";
                groups++;
            } else if (k < 6 && groups > 0) {
                p += "\\" + std::to_string(1 + Pick(groups));
            } else {
                p += Atom();
            }
        }
        if (groups == 0) p = "(" + Sequence() + ")" + p;
        if (p.find('\\') == std::string::npos) p += "\\1";
        return p;
    }
    std::string Text() { return RandomLine(m_rng, static_cast<size_t>(Pick(13)), "aabbc"); }

private:
    int Pick(int n) { return static_cast<int>(m_rng() % static_cast<uint32_t>(n)); }
    template <size_t N> const char* PickOf(const char* const (&items)[N]) {
        return items[Pick(static_cast<int>(N))];
    }
    static std::string Ref(int group) { return "\\" + std::to_string(group); }

    // Groups that a repetition may place, give back or leave alone, and references that may be left
    // out; `groups` counts the groups made so far and grows by those of the piece, which later pieces
    // may refer to. No reference stands in another alternative of a repeated part than its group.
    std::string RepeatedGroupPiece(int& groups) {
        static const char* const kGroupCounts[] = {"", "", "?", "*", "{0,2}", "*?", "+", "??"};
        static const char* const kPartCounts[] = {"{2}", "{2,}", "*", "+", "{1,3}", "{0,2}", "*?", "{2}?"};
        static const char* const kLeftOut[] = {"*", "?", "{0,2}", "*?", "??", "{0,1}", "{0,3}?"};
        switch (Pick(3)) {
        case 0: {
            // A repeated part holding a group and a reference; the group may sit out a repetition,
            // and references after the part read it: /(?:(b)?b\1){2}/, /((aa)*?\2){2}/.
            const bool capturing = Pick(3) == 0;
            const int outer = capturing ? ++groups : 0;
            const int inner = ++groups;
            const int target = outer == 0 && inner > 1 && Pick(3) == 0 ? 1 + Pick(inner - 1) : inner;
            // The group matches something: a repeated group that may match nothing, repeated again,
            // splits a text in more ways than any search can try.
            std::string body = std::string(Pick(2) ? Atom() : "") + "(" + SomeAtom() +
                               (Pick(2) ? Atom() : "") + ")" + PickOf(kGroupCounts) +
                               (Pick(2) ? Atom() : "") + Ref(target) + PickOf(kGroupCounts);
            return (capturing ? "(" : "(?:") + body + ")" + PickOf(kPartCounts);
        }
        case 1: {
            // A group that holds a reference, repeated, and read after: /(?:(x)(\1)*xy\2)/.
            std::string s;
            if (groups == 0) s += "(" + Sequence() + ")";
            const int target = groups == 0 ? ++groups : 1 + Pick(groups);
            const int held = ++groups;
            s += "(" + std::string(Pick(3) == 0 ? Atom() : "") + Ref(target) + ")" + PickOf(kGroupCounts) +
                 Sequence() + Ref(held);
            return Pick(2) ? "(?:" + s + ")" : s;
        }
        default: {
            // A reference that may be left out, in another alternative than its group: /(ba)|c\1*/.
            const int group = ++groups;
            return "(?:(" + Sequence() + ")|" + Atom() + Ref(group) + PickOf(kLeftOut) + ")";
        }
        }
    }
    std::string SomeAtom() {
        static const char* const kAtoms[] = {"a", "b", "c", ".", "[ab]", "[^a]", "\\w"};
        static const char* const kQuantifiers[] = {"", "", "+", "+?", "{1,2}"};
        return std::string(PickOf(kAtoms)) + PickOf(kQuantifiers);
    }
    std::string Atom() {
        static const char* const kAtoms[] = {"a", "b", "c", ".", "[ab]", "[^a]", "\\w"};
        static const char* const kQuantifiers[] = {"", "", "", "*", "+", "?", "*?", "+?", "{1,2}"};
        return std::string(kAtoms[Pick(7)]) + kQuantifiers[Pick(9)];
    }
    std::string Sequence() {
        std::string s;
        const int n = 1 + Pick(3);
        for (int i = 0; i < n; i++)
            s += Atom();
        return s;
    }
    std::mt19937 m_rng;
    bool m_repeatedReferences;
};

TEST(AreBackrefSearch, MatchesExistWhereThoseOfPythonDo) {
    BackrefGen gen(20261215u);
    std::vector<std::pair<std::string, std::string>> cases;
    for (int p = 0; p < 400; p++) {
        const std::string pattern = gen.Pattern();
        for (int t = 0; t < 5; t++)
            cases.emplace_back(pattern, gen.Text());
    }
    const std::vector<int64_t> want = PythonStarts(cases);
    ASSERT_EQ(want.size(), cases.size()) << "python3 did not answer";
    int matched = 0;
    for (size_t i = 0; i < cases.size(); i++) {
        EXPECT_EQ(EngineStart(cases[i].first, cases[i].second), want[i])
            << "/" << cases[i].first << "/ on \"" << cases[i].second << "\"";
        matched += want[i] >= 0;
    }
    // Both answers occur often enough for the comparison to mean something.
    EXPECT_GT(matched, static_cast<int>(cases.size()) / 5);
    EXPECT_LT(matched, static_cast<int>(cases.size()) * 4 / 5);
}

// What Python's re says of each span the engine reported: "ok" when the span is a match of the
// pattern on its own (fullmatch; the patterns hold no anchor, lookahead or word constraint, so the
// text around the span does not matter) and no match of the pattern starts before it; otherwise the
// reason. A case without a span (start -1) is "ok" when Python finds no match either.
std::vector<std::string> PythonVerdicts(const std::vector<std::pair<std::string, std::string>>& cases,
                                        const Spans& spans) {
    ZorvTest::ScopedTempDir dir("are_valid");
    {
        std::ofstream f(dir / "cases.txt", std::ios::binary);
        for (size_t i = 0; i < cases.size(); i++)
            f << cases[i].first << '\t' << cases[i].second << '\t' << spans[i].first << '\t'
              << spans[i].second << '\n';
    }
    const std::string script = "import re,sys\n"
                               "for line in open(sys.argv[1], encoding='latin-1'):\n"
                               "    p, t, s, e = line.rstrip('\\n').split('\\t')\n"
                               "    s, e = int(s), int(e)\n"
                               "    r = re.compile(p)\n"
                               "    m = r.search(t)\n"
                               "    if s < 0:\n"
                               "        print('ok' if m is None else 'missed-match-at-%d' % m.start())\n"
                               "    elif r.fullmatch(t, s, e) is None:\n"
                               "        print('not-a-match')\n"
                               "    elif m.start() < s:\n"
                               "        print('earlier-match-at-%d' % m.start())\n"
                               "    else:\n"
                               "        print('ok')\n";
    {
        std::ofstream f(dir / "verdicts.py", std::ios::binary);
        f << script;
    }
    std::vector<std::string> verdicts;
    FILE* p = popen(("python3 " + dir / "verdicts.py" + " " + dir / "cases.txt").c_str(), "r");
    if (!p) return verdicts;
    char buf[256];
    while (std::fscanf(p, "%255s", buf) == 1)
        verdicts.emplace_back(buf);
    pclose(p);
    return verdicts;
}

// Patterns per run of the validity check; ARE_VALIDITY_PATTERNS asks for more by hand (the seed
// moves with ARE_VALIDITY_SEED), and ARE_VALIDITY_CASES names a file that gets every case, one a
// line: pattern, text, the engine's span and the verdict, separated by tabs.
int EnvCount(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

// Whether the reference matcher, which follows the engine's rules where Python's differ, agrees
// with the engine's span (-1: none): the span is a match and no match begins before it. -1 when
// it cannot say.
int ReferenceAgrees(const std::string& pattern, const std::string& text, std::pair<int64_t, int64_t> span) {
    const are_test::ReferenceMatcher ref(pattern, false);
    if (!ref.Ok()) return -1;
    std::vector<bool> ends;
    int begin = -1;
    if (!ref.Leftmost(text, begin, ends)) return -1;
    if (begin < 0) return span.first < 0 ? 1 : 0;
    return span.first == begin && ends[static_cast<size_t>(span.second)] ? 1 : 0;
}

// Every span the engine reports for a random pattern with groups and back references is a real
// match, and no match begins before it; where it reports none, there is none. Python's re judges;
// where it disagrees, the reference matcher must side with the engine: Python (as the C library)
// keeps an earlier repetition's text in a group that sat out the last one, and lets a reference
// inside a repeated part read a group's text from an earlier repetition, where here the group holds
// nothing (/(?:(b)?b\1){2}/ on "bbbbb").
TEST(AreBackrefSearch, EveryReportedSpanIsARealMatch) {
    const int patterns = EnvCount("ARE_VALIDITY_PATTERNS", 300);
    BackrefGen gen(static_cast<uint32_t>(EnvCount("ARE_VALIDITY_SEED", 41)), true);
    std::vector<std::pair<std::string, std::string>> cases;
    Spans spans;
    for (int p = 0; p < patterns; p++) {
        const std::string pattern = gen.Pattern();
        for (int t = 0; t < 6; t++) {
            const std::string text = gen.Text();
            const are_test::Outcome o = are_test::RunBoth(pattern, ARE_ADVANCED, text);
            ASSERT_EQ(o.compileRc, ARE_OK) << pattern;
            ASSERT_TRUE(o.execRc == ARE_OK || o.execRc == ARE_NO_MATCH)
                << o << " /" << pattern << "/ on " << text;
            cases.emplace_back(pattern, text);
            spans.push_back(o.execRc == ARE_OK ? o.slots[0] : std::pair<int64_t, int64_t>(-1, -1));
        }
    }
    const std::vector<std::string> verdicts = PythonVerdicts(cases, spans);
    ASSERT_EQ(verdicts.size(), cases.size()) << "python3 did not answer";
    int reported = 0;
    int otherRule = 0;
    const char* keep = std::getenv("ARE_VALIDITY_CASES");
    std::ofstream kept;
    if (keep && *keep) kept.open(keep, std::ios::binary);
    for (size_t i = 0; i < cases.size(); i++) {
        std::string verdict = verdicts[i];
        if (kept) {
            kept << cases[i].first << '\t' << cases[i].second << '\t' << spans[i].first << '\t'
                 << spans[i].second << '\t' << verdict << '\n';
        }
        if (verdict != "ok" && ReferenceAgrees(cases[i].first, cases[i].second, spans[i]) == 1) {
            verdict = "ok";
            otherRule++;
        }
        EXPECT_EQ(verdict, "ok") << "/" << cases[i].first << "/ on \"" << cases[i].second << "\": ("
                                 << spans[i].first << "," << spans[i].second << ")";
        reported += spans[i].first >= 0;
    }
    EXPECT_GT(reported, static_cast<int>(cases.size()) / 5);
    // The rules differ only now and then.
    EXPECT_LT(otherRule, static_cast<int>(cases.size()) / 50);
    std::printf("%zu cases of %d patterns, %d with a span, %d where Python follows other rules\n",
                cases.size(), patterns, reported, otherRule);
}

// A back-reference search on a long line ends with its answer: the beginnings before the match
// cost the line once, a candidate that an alternative without references decides costs no search
// of placements, a beginning whose group can reach no place that holds its copies costs no search
// of split points, and placements that are only quadratic in number stay within the budget.
TEST(AreBackrefSearch, LongLinesEndWithTheirAnswer) {
    struct Case {
        const char* pattern;
        std::string text;
        Spans slots;
    };
    const Case cases[] = {
        {"(\\w+\\s*\\()|(z)\\2", std::string(8000, 'a') + " b(", {{8001, 8003}, {8001, 8003}, {-1, -1}}},
        {"(\\w+\\s*\\()|(z)\\2",
         std::string(200000, 'a') + " b(",
         {{200001, 200003}, {200001, 200003}, {-1, -1}}},
        {"(\\w+\\s*\\()|(z)\\2", std::string(8000, 'a') + " b", {}},
        {"(a*)(a*)\\1\\2\\1b", std::string(2000, 'a') + "b", {{0, 2001}, {0, 666}, {666, 667}}},
        // A group that every beginning of a run can take up to the run's end, whose copies fit at
        // the run's last beginnings alone.
        {"(a*)b\\1", std::string(100000, 'a') + "b", {{100000, 100001}, {100000, 100000}}},
        {"(a+)b\\1", std::string(100000, 'a') + "ba", {{99999, 100002}, {99999, 100000}}},
        {"(a+)b\\1", std::string(100000, 'a') + "b", {}},
        {"(a+)b\\1",
         std::string(60000, 'a') + "b" + std::string(40000, 'a'),
         {{20000, 100001}, {20000, 60000}}},
    };
    for (const Case& c : cases) {
        const are_test::Outcome o =
            are_test::RunBoth(c.pattern, ARE_ADVANCED, c.text, c.slots.empty() ? 1 : c.slots.size());
        ASSERT_EQ(o.compileRc, ARE_OK) << c.pattern;
        if (c.slots.empty()) {
            EXPECT_EQ(o.execRc, ARE_NO_MATCH) << c.pattern << " on " << c.text.size() << " characters";
            continue;
        }
        ASSERT_EQ(o.execRc, ARE_OK) << c.pattern << " on " << c.text.size() << " characters";
        EXPECT_EQ(o.slots, c.slots) << c.pattern << " on " << c.text.size() << " characters";
    }
}

// The capture groups the generator made, so that a group added behind them gets the next number.
int CaptureGroups(const std::string& pattern) {
    int n = 0;
    for (size_t i = 0; i < pattern.size(); i++)
        if (pattern[i] == '\\') {
            i++;
        } else if (pattern[i] == '(' && (i + 1 == pattern.size() || pattern[i + 1] != '?')) {
            n++;
        }
    return n;
}

// The search with back references runs the pattern's automaton from every beginning, and cuts each
// run short where it meets one from an earlier beginning. It must find the match the search without
// back references finds: "X|(z)\k" and "X|(z)z" are the same pattern, the first searched with,
// the second without. Lines dense with near matches, long runs of one character, and sparse lines
// whose match, if any, is at the end.
TEST(AreBackrefSearch, BeginningsCutShortFindWhatThePlainSearchFinds) {
    std::mt19937 rng(4105);
    const char* const fixed[] = {"\\w+\\s*\\(", "a+b",      "(a|ab)(c|bcd)?x", "[ab]*?c", "(?=a*b)a",
                                 "x(?!a)",      "\\ya+\\Y", "(\\w+)\\s*\\(",   "[^x]*x",  "a*?b"};
    std::vector<std::string> patterns(std::begin(fixed), std::end(fixed));
    const size_t fixedCount = patterns.size();
    for (int i = 0; i < 16; i++)
        patterns.push_back(are_test::RandomConstraintPattern(rng, 2));
    // Random patterns get shorter long lines and the usual cache only: many are dissected in time
    // quadratic in the line, with back references or without.
    auto texts = [&](size_t run) {
        std::vector<std::string> t;
        t.push_back(RandomLine(rng, 200, "ab x(\n"));
        t.push_back(RandomLine(rng, 40, "ab"));
        t.push_back(std::string(run, 'a') + " b(" + RandomLine(rng, 20, "abx( "));
        t.push_back(std::string(run * 2 / 3, 'a') + "x");
        t.push_back(std::string(run * 5 / 6, 'b') + RandomLine(rng, 8, "abcx(z"));
        t.push_back(RandomLine(rng, 300, "aaaaaaab ") + "zz");
        return t;
    };
    for (size_t i = 0; i < patterns.size(); i++) {
        const std::string& x = patterns[i];
        const std::string k = std::to_string(CaptureGroups(x) + 1);
        const std::string withRef = "(?:" + x + ")|(z)\\" + k;
        const std::string without = "(?:" + x + ")|(z)z";
        for (const std::string& text : texts(i < fixedCount ? 3000 : 600)) {
            for (int32_t eflags : {int32_t{0}, int32_t{ARE_SMALL_CACHE}}) {
                if (eflags && i >= fixedCount) break;
                // Every group asked for: the search with back references places them all.
                const uint64_t slots = CaptureGroups(x) + 2;
                const are_test::Outcome a = are_test::RunBoth(withRef, ARE_ADVANCED, text, slots, eflags);
                const are_test::Outcome b = are_test::RunBoth(without, ARE_ADVANCED, text, slots, eflags);
                ASSERT_EQ(a.compileRc, b.compileRc) << withRef;
                if (a.compileRc != ARE_OK) break;
                EXPECT_EQ(a.execRc, b.execRc) << withRef << " on " << text.size() << " characters";
                if (a.execRc == ARE_OK && b.execRc == ARE_OK) {
                    EXPECT_EQ(a.slots, b.slots) << withRef << " on \"" << text << "\"";
                }
            }
        }
    }
}

} // namespace
