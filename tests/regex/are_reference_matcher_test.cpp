// The engine against the reference matcher (are_reference_matcher.h), which follows the engine's
// rules for groups in repeated parts and references to groups that took no part, where Python's and
// the C library's engines follow others. For every pattern and text, in both instances: a reported
// span is a match of the reference, "no match" is one for the reference too, the match begins where
// the reference's leftmost one begins and ends at an end the reference allows there (its longest,
// where the pattern has no non-greedy quantifier).
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "are_both.h"
#include "are_reference_matcher.h"
#include "regex/are.h"

using namespace Zorv;

namespace {

using Span = std::pair<int64_t, int64_t>;
const Span kNone{-1, -1};

// A pattern compiled in one instance.
template <class Char> class Compiled {
public:
    Compiled(const std::string& pattern, int32_t cflags) {
        const std::basic_string<Char> p(pattern.begin(), pattern.end());
        m_rc = AreCompile(&m_re, p.data(), p.size(), cflags);
    }
    int Rc() const { return m_rc; }
    ~Compiled() {
        if (m_rc == ARE_OK) AreFree(&m_re);
    }
    Compiled(const Compiled&) = delete;
    Compiled& operator=(const Compiled&) = delete;

    // The whole match (kNone for none), asking for nslots slots; the code in rc.
    Span Find(const std::string& text, uint64_t nslots, int& rc) const {
        rc = m_rc;
        if (m_rc != ARE_OK) return kNone;
        std::basic_string<Char> t;
        for (unsigned char c : text)
            t += static_cast<Char>(c);
        std::vector<AreMatch> m(nslots, AreMatch{-5, -5});
        rc = AreExec(&m_re, t.data(), t.size(), nullptr, nslots, m.data(), 0);
        return rc == ARE_OK ? Span{m[0].start, m[0].end} : kNone;
    }

private:
    AreRegex m_re;
    int m_rc;
};

// What the reference says of a text: the leftmost beginning of a match and every end there
// (begin -1: no match); false when it went over its budget.
struct Leftmost {
    int begin = -1;
    std::vector<bool> ends;
    int Longest() const {
        for (int e = static_cast<int>(ends.size()) - 1; e >= 0; e--)
            if (ends[static_cast<size_t>(e)]) return e;
        return -1;
    }
};
bool ReferenceLeftmost(const are_test::ReferenceMatcher& ref, const std::string& text, Leftmost& out) {
    return ref.Leftmost(text, out.begin, out.ends);
}

// The engine's answer in one instance judged by the reference; "" when it is right, else why not.
template <class Char>
std::string Judge(const are_test::ReferenceMatcher& ref, const Leftmost& want, const Compiled<Char>& re,
                  const std::string& text) {
    const char* width = sizeof(Char) == 1 ? "8-bit" : "wide";
    std::ostringstream why;
    for (uint64_t nslots : {uint64_t{1}, static_cast<uint64_t>(ref.Groups()) + 1}) {
        int rc = 0;
        const Span got = re.Find(text, nslots, rc);
        if (rc != ARE_OK && rc != ARE_NO_MATCH) {
            why << width << " engine: code " << rc;
        } else if (got == kNone) {
            if (want.begin >= 0) why << width << " engine: no match, the reference has one at " << want.begin;
        } else if (want.begin < 0) {
            why << width << " engine: (" << got.first << "," << got.second << "), the reference has no match";
        } else if (got.first != want.begin) {
            why << width << " engine: (" << got.first << "," << got.second
                << "), the reference's leftmost begins at " << want.begin;
        } else if (!want.ends[static_cast<size_t>(got.second)]) {
            why << width << " engine: (" << got.first << "," << got.second
                << ") is no match of the reference";
        } else if (!ref.HasLazy() && got.second != want.Longest()) {
            why << width << " engine: (" << got.first << "," << got.second
                << "), the reference's longest ends at " << want.Longest();
        }
        if (!why.str().empty()) {
            why << " (" << nslots << " slots)";
            break;
        }
    }
    return why.str();
}

struct Row {
    const char* pattern;
    const char* text;
    Span span; // the leftmost match; kNone for none
    bool icase = false;
};

// Fixed cases: the reference and the engine each give the row's answer. They hold what the two
// rules decide (a reference whose count allows none, groups in repeated parts), and each construct
// the reference reads.
TEST(AreReferenceMatcher, FixedCases) {
    const Row rows[] = {
        // A reference whose count allows none: no copy where its group took no part.
        {"([\"'])?hel+o\\1?", "say hello now", {4, 9}},
        {"([\"'])?hel+o\\1?", "say 'hello' now", {4, 11}},
        {"(a)?b\\1?", "b", {0, 1}},
        {"(x)?y\\1*", "y", {0, 1}},
        {"(ba)|c\\1*", "cba", {0, 1}},
        {"(ba)|c\\1?", "cba", {0, 1}},
        {"(ba)|c(?:\\1)*", "cba", {0, 1}},
        {"(a)|b\\1{0,2}", "ba", {0, 1}},
        {"(?:(ba)|c\\1*)x", "cbax", {1, 4}},
        {"(ba)|c\\1+", "cba", {1, 3}},
        {"(a)|b\\1", "b", kNone},
        // Groups in repeated parts.
        {"(?:(a)|b)*\\1", "aba", kNone},
        {"(?:(a)|b|c\\1)*\\1", "aba", kNone},
        {"(c)(?:(a)|b)*\\2", "caba", kNone},
        {"(c)(?:(a)|b|x\\1)*\\2", "caba", kNone},
        {"(?:(?:([ab])?){2}\\1){2}", "bbab", kNone},
        {"(?:(b)?b\\1){2}", "bbbbb", kNone},
        {"(?:(a)*\\1){2}", "aaa", kNone},
        {"((a)?b){2}\\2", "abba", kNone},
        {"(.)(?:\\1){2}", "abab", kNone},
        {"(?:(a)b\\1)+", "abaaba", {0, 6}},
        {"(?:(a)|b)*\\1", "aa", {0, 2}},
        {"(?:(x)(\\1)*xy\\2)", "xxyx", kNone},
        {"(?:(x)(\\1)*xy\\2)", "xxxyx", {0, 5}},
        {"(?:(a)|b\\1)*", "aba", {0, 1}},
        // Lookahead, anchors, word ends.
        {"a(?=b)", "aab", {1, 2}},
        {"a(?!b)", "aba", {2, 3}},
        {"(a+)(?=b)\\1", "aabaa", kNone},
        {"^(a)\\1", "baa", kNone},
        {"(a)\\1$", "aaab", kNone},
        {"\\A(a)\\1", "aab", {0, 2}},
        {"(a)\\1\\Z", "baa", {1, 3}},
        {"\\m(\\w)\\1", "xaa aa", {4, 6}},
        {"(\\w)\\1\\M", "aab", kNone},
        {"\\y(a+) \\1\\y", "ba a aa aa", {5, 10}},
        {"\\Y(a)\\1", "aa ba", kNone},
        // Counted and lazy repetitions, case folding.
        {"(a|b){2}\\1{2}", "abbbaab", {0, 4}},
        {"(a){2,3}?\\1", "aaaa", {0, 3}},
        {"(a+?)\\1", "aaaa", {0, 2}},
        {"(a)\\1", "aA", {0, 2}, true},
        {"([a-b])\\1[^A]", "bBAbBc", {3, 6}, true},
        {"(a)\\1", "aA", kNone},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string("/") + row.pattern + "/ on \"" + row.text + "\"");
        const are_test::ReferenceMatcher ref(row.pattern, row.icase);
        ASSERT_TRUE(ref.Ok());
        Leftmost want;
        ASSERT_TRUE(ReferenceLeftmost(ref, row.text, want));
        EXPECT_EQ(want.begin, row.span.first);
        if (row.span != kNone) {
            EXPECT_TRUE(want.ends[static_cast<size_t>(row.span.second)]);
            if (!ref.HasLazy()) {
                EXPECT_EQ(want.Longest(), row.span.second);
            }
        }
        const int32_t cflags = ARE_ADVANCED | (row.icase ? ARE_IGNORE_CASE : 0);
        int rc = 0;
        EXPECT_EQ(Compiled<char>(row.pattern, cflags).Find(row.text, 1, rc), row.span) << "8-bit";
        EXPECT_EQ(Compiled<wchar_t>(row.pattern, cflags).Find(row.text, 1, rc), row.span) << "wide";
        EXPECT_EQ(Judge(ref, want, Compiled<char>(row.pattern, cflags), row.text), "");
    }
}

// GCC 12 at -O3 reports an overlap in std::string's joining of the pieces that cannot happen.
#pragma GCC diagnostic push
#if !defined(__clang__) // a warning of GCC alone
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
// Random patterns with groups, references to them (repeated or not, inside repeated parts or after
// them), alternatives, lookaheads, anchors and word constraints, counted and lazy repetitions.
class ReferenceGen {
public:
    explicit ReferenceGen(uint32_t seed) : m_rng(seed) {}

    std::string Pattern() {
        m_groups = 0;
        m_closed.clear();
        return Alternatives(0);
    }
    std::string Text(bool icase) {
        static const char kLetters[] = "aaabbc_ -";
        static const char kCased[] = "aabAB_ c";
        const char* letters = icase ? kCased : kLetters;
        const int n = static_cast<int>(std::strlen(letters));
        std::string t;
        for (int k = Pick(9); k > 0; k--)
            t += letters[Pick(n)];
        return t;
    }
    bool IgnoreCase() { return Pick(5) == 0; }

private:
    int Pick(int n) { return static_cast<int>(m_rng() % static_cast<uint32_t>(n)); }

    std::string Quantifier() {
        static const char* const kQuantifiers[] = {"",     "",    "",    "",      "?",     "*",
                                                   "+",    "{2}", "*?",  "??",    "{0,2}", "{1,2}",
                                                   "{2,}", "+?",  "{0}", "{1,3}?"};
        return kQuantifiers[Pick(16)];
    }
    std::string Atom() {
        static const char* const kAtoms[] = {"a", "b", "c", ".", "[ab]", "[^a]", "\\w", "\\s", "A", "[a-b_]"};
        return kAtoms[Pick(10)];
    }
    std::string Alternatives(int depth) {
        std::string s = Sequence(depth);
        if (Pick(4) == 0) s += "|" + Sequence(depth);
        return s;
    }
    std::string Sequence(int depth) {
        std::string s;
        for (int n = 1 + Pick(3); n > 0; n--)
            s += Piece(depth);
        return s;
    }
    std::string Piece(int depth) {
        const int k = Pick(depth < 3 ? 14 : 9);
        if (k < 1) {
            static const char* const kConstraints[] = {"^", "$", "\\A", "\\Z", "\\y", "\\Y", "\\m", "\\M"};
            return kConstraints[Pick(8)];
        }
        if (k < 2) return std::string(Pick(2) ? "(?=" : "(?!") + Atom() + Atom() + ")";
        if (k < 6) return Atom() + Quantifier();
        if (k < 9) {
            if (m_closed.empty()) return Atom() + Quantifier();
            return "\\" +
                   std::to_string(m_closed[static_cast<size_t>(Pick(static_cast<int>(m_closed.size())))]) +
                   Quantifier();
        }
        const bool capture = m_groups < 9 && Pick(3) != 0;
        const int before = m_groups;
        if (capture) m_groups++;
        const int number = m_groups;
        const std::string body = Alternatives(depth + 1);
        const std::string q = Quantifier();
        if (q == "{0}") {
            std::erase_if(m_closed, [&](int g) { return g > before; });
        } else if (capture) {
            m_closed.push_back(number);
        }
        return (capture ? "(" : "(?:") + body + ")" + q;
    }

    std::mt19937 m_rng;
    int m_groups = 0;
    std::vector<int> m_closed;
};
#pragma GCC diagnostic pop

int EnvCount(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

// A seeded run; ARE_REFERENCE_PATTERNS and ARE_REFERENCE_SEED ask for a longer or another one by
// hand.
TEST(AreReferenceMatcher, RandomPatternsAnswerAsTheReference) {
    const int patterns = EnvCount("ARE_REFERENCE_PATTERNS", 250);
    const auto seed = static_cast<uint32_t>(EnvCount("ARE_REFERENCE_SEED", 5601));
    ReferenceGen gen(seed);
    int cases = 0;
    int matched = 0;
    int unknown = 0;
    int refused = 0;
    int failures = 0;
    for (int p = 0; p < patterns; p++) {
        const std::string pattern = gen.Pattern();
        const bool icase = gen.IgnoreCase();
        const are_test::ReferenceMatcher ref(pattern, icase);
        ASSERT_TRUE(ref.Ok()) << "the reference cannot read /" << pattern << "/";
        const int32_t cflags = ARE_ADVANCED | (icase ? ARE_IGNORE_CASE : 0);
        const Compiled<char> narrow(pattern, cflags);
        const Compiled<wchar_t> wide(pattern, cflags);
        if (narrow.Rc() == ARE_ERR_NO_MEMORY && wide.Rc() == ARE_ERR_NO_MEMORY) {
            // An automaton past the compiler's limits: refused, not answered wrongly.
            refused++;
            continue;
        }
        for (int t = 0; t < 6; t++) {
            const std::string text = gen.Text(icase);
            Leftmost want;
            if (!ReferenceLeftmost(ref, text, want)) {
                unknown++;
                continue;
            }
            cases++;
            matched += want.begin >= 0;
            std::string why = Judge(ref, want, narrow, text);
            if (why.empty()) why = Judge(ref, want, wide, text);
            if (!why.empty() && ++failures <= 30)
                ADD_FAILURE() << "/" << pattern << "/" << (icase ? "i" : "") << " on \"" << text
                              << "\": " << why;
        }
    }
    EXPECT_EQ(failures, 0);
    // Both answers are common, the reference seldom runs out of steps and the compiler seldom refuses.
    EXPECT_GT(matched, cases / 5);
    EXPECT_LT(matched, cases * 9 / 10);
    EXPECT_LT(unknown, cases / 100 + 1);
    EXPECT_LT(refused, patterns / 100 + 1);
    std::printf("seed %u: %d patterns (%d refused), %d cases, %d with a match, %d unknown, %d wrong\n", seed,
                patterns, refused, cases, matched, unknown, failures);
}

} // namespace
