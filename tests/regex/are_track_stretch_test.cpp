// Searches with back references whose group takes any text and whose copy comes after a literal, a
// choice, a class, a counted part or any text, or is repeated: without regard to case, with
// newlines that . does not take, on lines of a few hundred to a few thousand characters, in both
// instances. Each search answers (none is refused for the work it takes) with every match,
// leftmost-longest, as worked out directly from the text.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "are_reference_matcher.h"
#include "are_walk.h"
#include "regex/are_compile.h"

using namespace Zorv;

namespace {

using are_test::AllMatches;
using are_test::CompileAdvanced;
using are_test::Found;
using are_test::Walk;
using are_test::WholeOnly;
using are_test::Widen;

using Spans = std::vector<std::pair<int64_t, int64_t>>;
// The length of the longest match of a line at p (the line without case where case is ignored),
// or -1.
using Longest = std::function<int64_t(const std::string&, int64_t)>;

bool IsWord(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The longest match at p of: `lead` (when not 0), a group of at least `least` characters (word
// characters only, with `word`), then what lies between the group's end e and a copy of it, which
// may begin at first(e) or later (-1: nowhere) where copyAt(c) allows, then the copy.
Longest GroupThenCopy(char lead, int64_t least, bool word,
                      std::function<int64_t(const std::string&, int64_t)> first,
                      std::function<bool(const std::string&, int64_t)> copyAt) {
    return [=](const std::string& t, int64_t p) {
        const auto n = static_cast<int64_t>(t.size());
        int64_t from = p;
        if (lead) {
            if (p >= n || t[static_cast<size_t>(p)] != lead) return int64_t{-1};
            from = p + 1;
        }
        int64_t best = -1;
        for (int64_t e = from + 1; e <= n; e++) {
            if (word && !IsWord(t[static_cast<size_t>(e - 1)])) break;
            const int64_t len = e - from;
            if (len < least) continue;
            const int64_t c0 = first(t, e);
            if (c0 < 0 || c0 + len > n) continue;
            const std::string group = t.substr(static_cast<size_t>(from), static_cast<size_t>(len));
            for (size_t c = t.rfind(group); c != std::string::npos && static_cast<int64_t>(c) >= c0;
                 c = c > 0 ? t.rfind(group, c - 1) : std::string::npos)
                if (copyAt(t, static_cast<int64_t>(c))) {
                    best = std::max(best, static_cast<int64_t>(c) + len - p);
                    break;
                }
        }
        return best;
    };
}

// The longest match at p of a group of letters a-z, `mid` (a character of mid[i] at the i-th
// place after the group), then copies of the group: between `most` of them and at least `fewest`,
// up to the line's end only with `toEnd`.
Longest GroupThenCopies(std::vector<std::string> mid, int64_t fewest, int64_t most, bool toEnd,
                        bool letters) {
    return [=](const std::string& t, int64_t p) {
        const auto n = static_cast<int64_t>(t.size());
        const auto skip = static_cast<int64_t>(mid.size());
        int64_t best = -1;
        for (int64_t e = p + 1; e + skip <= n; e++) {
            const char g = t[static_cast<size_t>(e - 1)];
            if (letters && !(g >= 'a' && g <= 'z')) break;
            bool between = true;
            for (int64_t i = 0; i < skip && between; i++)
                between =
                    mid[static_cast<size_t>(i)].find(t[static_cast<size_t>(e + i)]) != std::string::npos;
            if (!between) continue;
            const int64_t len = e - p;
            // Up to the line's end, only a whole number of copies can stand behind.
            if (toEnd && (n - e - skip) % len != 0) continue;
            int64_t k = 0;
            int64_t at = e + skip;
            while ((most < 0 || k < most) && at + len <= n &&
                   t.compare(static_cast<size_t>(at), static_cast<size_t>(len), t, static_cast<size_t>(p),
                             static_cast<size_t>(len)) == 0) {
                k++;
                at += len;
            }
            if (k < fewest) continue;
            if (toEnd) {
                // The copies that end at the line's end, if any number of them does.
                if ((n - e - skip) % len != 0 || (n - e - skip) / len > k || (n - e - skip) / len < fewest)
                    continue;
                at = n;
            }
            best = std::max(best, at - p);
        }
        return best;
    };
}

// Every match of a text of lines, one after another, as the search finds them: within each line
// the leftmost, then the longest there.
Found Expected(const std::string& text, bool icase, const Longest& longest) {
    Found out;
    for (size_t from = 0; from <= text.size();) {
        size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(from, end - from);
        if (icase)
            for (char& c : line)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const auto n = static_cast<int64_t>(line.size());
        for (int64_t p = 0; p <= n;) {
            const int64_t len = longest(line, p);
            if (len < 0) {
                p++;
                continue;
            }
            const auto at = static_cast<int64_t>(from) + p;
            out.push_back({{at, at + len}});
            p += len > 0 ? len : 1;
        }
        from = end + 1;
    }
    return out;
}

std::string RandomText(std::mt19937& rng, size_t n, const std::string& alphabet, bool upper) {
    std::string s;
    for (size_t i = 0; i < n; i++) {
        char c = alphabet[rng() % alphabet.size()];
        if (upper && rng() % 3 == 0) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        s += c;
    }
    return s;
}

// Lines of 100 to 1,500 characters, n in all.
std::string RandomLines(std::mt19937& rng, size_t n, const std::string& alphabet, bool upper) {
    std::string s;
    while (s.size() < n) {
        if (!s.empty()) s += '\n';
        s += RandomText(rng, 100 + rng() % 1400, alphabet, upper);
    }
    return s;
}

struct Shape {
    const char* pattern; // without its options
    const char* alphabet;
    Longest longest;
    size_t most = 6000; // the longest text it is searched in
};

std::vector<Shape> Shapes() {
    auto at = [](int64_t d) { return [d](const std::string&, int64_t e) { return e + d; }; };
    auto after = [](std::string set, int64_t d) {
        return [set, d](const std::string& t, int64_t e) {
            return e < static_cast<int64_t>(t.size()) &&
                           set.find(t[static_cast<size_t>(e)]) != std::string::npos
                       ? e + d
                       : int64_t{-1};
        };
    };
    auto anywhere = [](const std::string&, int64_t) { return true; };
    auto blankBefore = [](const std::string& t, int64_t c) {
        return c > 0 && t[static_cast<size_t>(c - 1)] == ' ';
    };
    auto charBefore = [](std::string set) {
        return [set](const std::string& t, int64_t c) {
            return c > 0 && set.find(t[static_cast<size_t>(c - 1)]) != std::string::npos;
        };
    };
    return {
        {"(.+).*\\1", "ab", GroupThenCopy(0, 1, false, at(0), anywhere)},
        {"(.+).*\\1", "abcdefgh ", GroupThenCopy(0, 1, false, at(0), anywhere)},
        {"(\\w+).*\\1", "ab", GroupThenCopy(0, 1, true, at(0), anywhere)},
        {"(.+)a.*\\1", "ab", GroupThenCopy(0, 1, false, after("a", 1), anywhere)},
        {"(.+)(a|b).*\\1", "abcdefgh ", GroupThenCopy(0, 1, false, after("ab", 1), anywhere)},
        {"(.+)[ab].*\\1", "abcdefgh ", GroupThenCopy(0, 1, false, after("ab", 1), anywhere)},
        {"(.{3,}).{2,}\\1", "ab", GroupThenCopy(0, 3, false, at(2), anywhere)},
        {"(.+) .* \\1", "abcdefgh ", GroupThenCopy(0, 1, false, after(" ", 2), blankBefore), 3000},
        {"x(.{2,}).*\\1", "abx ", GroupThenCopy('x', 2, false, at(0), anywhere)},
        // A copy right behind a stretch that ends only after some characters: each beginning
        // looks for the copy's first characters behind them from the line's end down.
        {"(.+)a.*b\\1", "ab", GroupThenCopy(0, 1, false, after("a", 2), charBefore("b")), 3000},
        {"(.+) .*[ab]\\1", "abcdefgh ", GroupThenCopy(0, 1, false, after(" ", 2), charBefore("ab")), 3000},
        // Copies under a repetition.
        {"(.+)a\\1{1,3}", "abcdefgh ", GroupThenCopies({"a"}, 1, 3, false, false)},
        {"([a-z]+)c\\1*$", "abcdefgh", GroupThenCopies({"c"}, 0, -1, true, true), 2000},
    };
}

// Each shape with and without regard to case and with newlines that . takes or not, on texts of a
// few lengths (one line where . takes newlines, lines of 100 to 1,500 characters where it does
// not); the shortest also in the engine's own walk, which places the groups too.
TEST(AreTrackStretch, GroupsOfAnyLengthAndTheirCopiesAnswerWithEveryMatch) {
    std::mt19937 rng(7301);
    for (const Shape& shape : Shapes())
        for (const bool icase : {false, true})
            for (const bool newline : {false, true})
                for (const size_t n : {400, 1500, 6000}) {
                    if (n > shape.most) continue;
                    const std::string text = newline ? RandomLines(rng, n, shape.alphabet, icase)
                                                     : RandomText(rng, n, shape.alphabet, icase);
                    const std::string options = std::string(icase ? "i" : "") + (newline ? "n" : "");
                    const std::string pattern =
                        "***:" + (options.empty() ? "" : "(?" + options + ")") + shape.pattern;
                    SCOPED_TRACE(pattern + " on " + std::to_string(text.size()) + " characters of \"" +
                                 shape.alphabet + "\"");
                    const RegexHandle narrow = CompileAdvanced<char>(pattern, false);
                    const RegexHandle wide = CompileAdvanced<wchar_t>(pattern, false);
                    ASSERT_TRUE(narrow && wide);
                    const Found want = Expected(text, icase, shape.longest);
                    const auto began = std::chrono::steady_clock::now();
                    EXPECT_EQ(AllMatches(narrow, Walk::kScanner, text), want);
                    EXPECT_EQ(AllMatches(wide, Walk::kScanner, Widen(text)), want) << "wide";
                    if (text.size() <= 400) {
                        EXPECT_EQ(WholeOnly(AllMatches(narrow, Walk::kEngine, text)), want) << "engine";
                        EXPECT_EQ(WholeOnly(AllMatches(wide, Walk::kEngine, Widen(text))), want)
                            << "engine, wide";
                    }
                    // A bound on a hang, generous for a busy machine and the sanitizers: a search
                    // refused for its work shows in its result.
                    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(),
                              60.0);
                    if (::testing::Test::HasFailure()) return;
                }
}

// Python's generator (the Mersenne twister seeded from an integer, and its choice from a
// sequence of eight), so that the texts a user makes with it can be searched here as they are.
class PyRandom {
public:
    explicit PyRandom(uint32_t seed) {
        // Seeded from the key {seed}, as the twister's seeding by an array does.
        m_x[0] = 19650218u;
        for (uint32_t i = 1; i < kN; i++)
            m_x[i] = 1812433253u * (m_x[i - 1] ^ (m_x[i - 1] >> 30)) + i;
        uint32_t i = 1;
        for (uint32_t k = kN; k > 0; k--) {
            m_x[i] = (m_x[i] ^ ((m_x[i - 1] ^ (m_x[i - 1] >> 30)) * 1664525u)) + seed;
            if (++i >= kN) {
                m_x[0] = m_x[kN - 1];
                i = 1;
            }
        }
        for (uint32_t k = kN - 1; k > 0; k--) {
            m_x[i] = (m_x[i] ^ ((m_x[i - 1] ^ (m_x[i - 1] >> 30)) * 1566083941u)) - i;
            if (++i >= kN) {
                m_x[0] = m_x[kN - 1];
                i = 1;
            }
        }
        m_x[0] = 0x80000000u;
    }
    uint32_t Next() {
        if (m_i >= kN) {
            for (uint32_t k = 0; k < kN; k++) {
                const uint32_t y = (m_x[k] & 0x80000000u) | (m_x[(k + 1) % kN] & 0x7fffffffu);
                m_x[k] = m_x[(k + 397) % kN] ^ (y >> 1) ^ (y & 1 ? 0x9908b0dfu : 0u);
            }
            m_i = 0;
        }
        uint32_t y = m_x[m_i++];
        y ^= y >> 11;
        y ^= (y << 7) & 0x9d2c5680u;
        y ^= (y << 15) & 0xefc60000u;
        return y ^ (y >> 18);
    }
    // A choice among eight: four bits, drawn again while they pass seven.
    char Choice(const char* eight) {
        for (;;)
            if (const uint32_t r = Next() >> 28; r < 8) return eight[r];
    }

private:
    static constexpr uint32_t kN = 624;
    uint32_t m_x[kN] = {};
    uint32_t m_i = kN;
};

std::string PyLetters(uint32_t seed, size_t n) {
    PyRandom r(seed);
    std::string s;
    for (size_t i = 0; i < n; i++)
        s += r.Choice("abcdefgh");
    return s;
}

// Every match of the whole text by fresh engine calls that ask for the whole match alone (the
// library's search where no group is wanted).
template <class Ch> Found WholeMatches(const RegexHandle& h, const std::basic_string<Ch>& text) {
    Found out;
    for (uint64_t from = 0; from <= text.size();) {
        const int64_t before = from > 0 ? int64_t(std::make_unsigned_t<Ch>(text[from - 1])) : -1;
        AreMatch m{-1, -1};
        const int32_t step =
            detail::regex::StepFlags(false, false, before >= 0, h.NewlineMode(), before == '\n');
        const Ch left = static_cast<Ch>(before);
        const int r = AreExec(&h.Get()->regex, text.data() + from, text.size() - from, nullptr, 1, &m, step,
                              before >= 0 ? &left : nullptr);
        if (r == ARE_NO_MATCH) break;
        EXPECT_EQ(r, ARE_OK);
        if (r != ARE_OK) break;
        out.push_back({{int64_t(from) + m.start, int64_t(from) + m.end}});
        from += uint64_t(m.end == m.start ? m.end + 1 : m.end);
    }
    return out;
}

// A group of letters, one character or a few of some sets, then copies of the group repeated
// (with a bound or none, with none allowed or not) up to the line's end, on the texts of random
// letters where every beginning fails but the last few (the search looks at them all): texts a
// user made (seeded as above, e.g. 5,000 letters from seed 5), with and without a newline at the
// end, with upper case mixed in, without regard to case or with it, with newlines that . takes or
// not; by the scanner and by the engine's own calls, in both instances.
TEST(AreTrackStretch, ACopyRepeatedToTheLinesEndAfterALiteralOrAClass) {
    ASSERT_EQ(PyLetters(5, 24), "efahdacbfhdgbdadgecgcbch");
    ASSERT_EQ(PyLetters(1, 24), "cbebhhhgdbhaggahedbfaaaa");
    struct Case {
        const char* pattern;
        Longest longest;
        std::vector<uint32_t> seeds;
    };
    const std::vector<Case> cases = {
        {"([a-z]+)c\\1*$", GroupThenCopies({"c"}, 0, -1, true, true), {1, 4, 5, 7}},
        {"([a-z]+)c\\1+$", GroupThenCopies({"c"}, 1, -1, true, true), {5}},
        {"([a-z]+)c\\1{1,3}$", GroupThenCopies({"c"}, 1, 3, true, true), {5}},
        {"([a-z]+)c\\1{0,3}$", GroupThenCopies({"c"}, 0, 3, true, true), {4}},
        {"([a-z]+)[cd]\\1*$", GroupThenCopies({"cd"}, 0, -1, true, true), {7}},
        {"([a-z]+)(?:c|e)\\1*$", GroupThenCopies({"ce"}, 0, -1, true, true), {1}},
        {"([a-z]+)(c|e)\\1*$", GroupThenCopies({"ce"}, 0, -1, true, true), {5}},
        {"([a-z]+)c[ab]\\1*$", GroupThenCopies({"c", "ab"}, 0, -1, true, true), {5}},
        {"([a-z]+)c\\1*?$", GroupThenCopies({"c"}, 0, -1, true, true), {5}},
    };
    for (const Case& c : cases)
        for (const uint32_t seed : c.seeds)
            for (const size_t n : {size_t{5000}, size_t{10000}}) {
                // The longer texts for the first shape and two seeds alone (the direct reading
                // takes a while).
                if (n > 5000 && (&c != &cases.front() || (seed != 1 && seed != 5))) continue;
                for (const bool newlineAtEnd : {false, true})
                    for (const bool icase : {false, true})
                        for (const bool newline : {false, true}) {
                            std::string text = PyLetters(seed, n);
                            if (icase)
                                for (size_t i = 0; i < text.size(); i += 3)
                                    text[i] =
                                        static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
                            if (newlineAtEnd) text += '\n';
                            const std::string options = std::string(icase ? "i" : "") + (newline ? "n" : "");
                            const std::string pattern =
                                "***:" + (options.empty() ? "" : "(?" + options + ")") + c.pattern;
                            SCOPED_TRACE(pattern + " on " + std::to_string(n) + " letters of seed " +
                                         std::to_string(seed) + (newlineAtEnd ? " and a newline" : ""));
                            const RegexHandle narrow = CompileAdvanced<char>(pattern, false);
                            const RegexHandle wide = CompileAdvanced<wchar_t>(pattern, false);
                            ASSERT_TRUE(narrow && wide);
                            // Without newlines that . leaves out, $ holds only at the text's end.
                            const Found want =
                                !newline && newlineAtEnd ? Found{} : Expected(text, icase, c.longest);
                            const auto began = std::chrono::steady_clock::now();
                            EXPECT_EQ(AllMatches(narrow, Walk::kScanner, text), want);
                            EXPECT_EQ(AllMatches(wide, Walk::kScanner, Widen(text)), want) << "wide";
                            EXPECT_EQ(WholeMatches(narrow, text), want) << "engine";
                            EXPECT_EQ(WholeMatches(wide, Widen(text)), want) << "engine, wide";
                            // A bound on a hang, generous for a busy machine and the sanitizers.
                            EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - began)
                                          .count(),
                                      60.0);
                            if (::testing::Test::HasFailure()) return;
                        }
            }
}

// Every match of a text, one after another, as the reference matcher reads the pattern: the
// leftmost beginning, the longest end there. False where it cannot say within its budget.
bool ReferenceMatches(const are_test::ReferenceMatcher& ref, const std::string& text, Found& out) {
    out.clear();
    std::vector<bool> ends;
    for (int p = 0; p <= static_cast<int>(text.size());) {
        if (!ref.Ends(text, p, ends)) return false;
        int end = -1;
        for (int e = static_cast<int>(text.size()); e >= p && end < 0; e--)
            if (ends[static_cast<size_t>(e)]) end = e;
        if (end < 0) {
            p++;
            continue;
        }
        out.push_back({{p, end}});
        p = end > p ? end : p + 1;
    }
    return true;
}

// A copy that follows a stretch ending only after some characters (a blank, a class, a literal)
// is looked for among the places kept for its first characters, from the stretch's far end down or,
// where what follows the copy is of any length, from its start up: every match is the one the
// reference matcher reads, with and without regard to case, on dense texts, sparse ones (few of the
// characters the stretch ends after), adversarial ones (runs of one character and of one pair, where
// a group's first characters stand everywhere), through the scanner and the engine's own calls, in
// both instances.
TEST(AreTrackStretch, CopiesBehindAStretchThatEndsAfterSomeCharactersAreFoundWhereTheyStand) {
    static const char* const kShapes[] = {
        "(.+) .* \\1",      "(.+)a.*b\\1",     "(.{2,}) .*[ab]\\1", "(.+) .* \\1.*",
        "(\\w+) .*[ ,]\\1", "(.{1,3}) .* \\1", "(a.*) .* \\1b",     "(.+)(.) .* \\1\\2",
    };
    std::mt19937 rng(7911);
    auto text = [&](const std::string& alphabet, size_t n) {
        std::string s;
        for (size_t i = 0; i < n; i++)
            s += alphabet[rng() % alphabet.size()];
        return s;
    };
    std::vector<std::string> texts;
    for (const size_t n : {size_t{40}, size_t{90}, size_t{150}}) {
        texts.push_back(text("ab ", n));                           // dense
        texts.push_back(text("abcdefghijklmnopqrstuvwxyz,", n));   // sparse: no blank
        texts.push_back(text("abcdefghijklmnopqrstuvwxyz ab", n)); // a few
    }
    std::string runs;
    while (runs.size() < 150)
        runs += std::string(1 + rng() % 9, 'a') + (rng() % 2 ? " " : " ab ab ab ");
    texts.push_back(runs);                                              // adversarial
    texts.push_back(std::string(70, 'a') + " " + std::string(70, 'a')); // one run, halved
    texts.push_back("ab ab ab ab ab ab ab ab ab ab ab ab ab ab ab ab ab ab ab ab ab b");
    // Copies that end the text, of one character and of two.
    texts.push_back("ab cd ab");
    texts.push_back("xab a b cb ab");
    texts.push_back("b a b");
    int checked = 0;
    for (const char* shape : kShapes)
        for (const bool icase : {false, true}) {
            const std::string pattern = std::string("***:") + (icase ? "(?i)" : "") + shape;
            const are_test::ReferenceMatcher ref(shape, icase);
            ASSERT_TRUE(ref.Ok()) << shape;
            const RegexHandle narrow = CompileAdvanced<char>(pattern, false);
            const RegexHandle wide = CompileAdvanced<wchar_t>(pattern, false);
            ASSERT_TRUE(narrow && wide) << pattern;
            for (std::string t : texts) {
                if (icase)
                    for (size_t i = 0; i < t.size(); i += 3)
                        t[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(t[i])));
                SCOPED_TRACE(pattern + " on \"" + t + "\"");
                Found want;
                if (!ReferenceMatches(ref, t, want)) continue;
                checked++;
                EXPECT_EQ(AllMatches(narrow, Walk::kScanner, t), want);
                EXPECT_EQ(AllMatches(wide, Walk::kScanner, Widen(t)), want) << "wide";
                EXPECT_EQ(WholeMatches(narrow, t), want) << "engine";
                EXPECT_EQ(WholeMatches(wide, Widen(t)), want) << "engine, wide";
                if (::testing::Test::HasFailure()) return;
            }
        }
    // The reference matcher answered most of them.
    EXPECT_GT(checked, 150);
}

// The first match from the text's start by one engine call: its result and its span.
std::pair<int, AreMatch> FirstMatch(const RegexHandle& h, const std::string& text) {
    AreMatch m{-1, -1};
    const int r = AreExec(&h.Get()->regex, text.data(), text.size(), nullptr, 1, &m, 0);
    return {r, m};
}

// A group of one character whose copy is repeated to the line's end, on a line of 8,000 and of
// 50,000 of one letter: without regard to case (the letter in both cases, the pattern's too) the
// search answers what the exact search answers on the line in lower case, and that is the whole
// line; with a newline at the end, where $ holds only at the text's end or before a newline that .
// does not take. By the scanner and the engine's own calls, in both instances; by the engine with
// the depth-first check turned off (the search of the candidates), what the exact one answers so.
TEST(AreTrackStretch, AFoldedCopyRunToTheLinesEndAnswersAsTheExactOne) {
    struct Case {
        const char* exact;
        const char* folded;
        bool anchored; // ends with $
    };
    const Case cases[] = {
        {"(c)\\1*$", "(c)\\1*$", true},   {"(c)\\1+$", "(C)\\1+$", true},
        {"(.)\\1*$", "(.)\\1*$", true},   {"([cd])\\1*$", "([cd])\\1*$", true},
        {"(c)\\1*?$", "(c)\\1*?$", true}, {"c(c)\\1*$", "c(c)\\1*$", true},
        {"(c)\\1*", "(c)\\1*", false},
    };
    for (const size_t n : {size_t{8000}, size_t{50000}})
        for (const bool newlineAtEnd : {false, true})
            for (const bool newline : {false, true}) {
                // Without newlines that . leaves out, (.) takes the one at the end, and every
                // beginning before it fails after its copies up to the newline.
                std::string lower(n, 'c');
                std::string mixed = lower;
                for (size_t i = 0; i < n; i += 2)
                    mixed[i] = 'C';
                if (newlineAtEnd) {
                    lower += '\n';
                    mixed += '\n';
                }
                for (const Case& c : cases) {
                    const std::string exact = std::string("***:") + (newline ? "(?n)" : "") + c.exact;
                    const std::string folded = std::string("***:") + (newline ? "(?in)" : "(?i)") + c.folded;
                    SCOPED_TRACE(folded + " on " + std::to_string(n) + " letters" +
                                 (newlineAtEnd ? " and a newline" : ""));
                    const RegexHandle e = CompileAdvanced<char>(exact, false);
                    const RegexHandle f = CompileAdvanced<char>(folded, false);
                    const RegexHandle fw = CompileAdvanced<wchar_t>(folded, false);
                    const RegexHandle fPlain = CompileAdvanced<char>(folded, false);
                    const RegexHandle ePlain = CompileAdvanced<char>(exact, false);
                    ASSERT_TRUE(e && f && fw && fPlain && ePlain);
                    are_test::ProgramOf<char>(fPlain).useTrack = false;
                    are_test::ProgramOf<char>(ePlain).useTrack = false;
                    const bool none = c.anchored && newlineAtEnd && !newline;
                    // (.) takes the newline: its match is the newline alone.
                    const bool atNewline = none && std::string(c.exact) == "(.)\\1*$";
                    const auto len = static_cast<int64_t>(n);
                    const Found want = atNewline ? Found{{{len, len + 1}}}
                                       : none    ? Found{}
                                                 : Found{{{0, len}}};
                    const auto began = std::chrono::steady_clock::now();
                    EXPECT_EQ(AllMatches(e, Walk::kScanner, lower), want) << "exact";
                    for (const std::string* t : {&lower, &mixed}) {
                        EXPECT_EQ(AllMatches(f, Walk::kScanner, *t), want);
                        EXPECT_EQ(WholeMatches(f, *t), want) << "engine";
                        EXPECT_EQ(AllMatches(fw, Walk::kScanner, Widen(*t)), want) << "wide";
                        EXPECT_EQ(WholeMatches(fw, Widen(*t)), want) << "engine, wide";
                    }
                    const auto plain = FirstMatch(ePlain, lower);
                    const auto foldedPlain = FirstMatch(fPlain, mixed);
                    EXPECT_EQ(foldedPlain.first, plain.first) << "without the check";
                    if (plain.first == ARE_OK) {
                        EXPECT_EQ(std::make_pair(foldedPlain.second.start, foldedPlain.second.end),
                                  std::make_pair(plain.second.start, plain.second.end))
                            << "without the check";
                    }
                    // A bound on a hang, generous for a busy machine and the sanitizers.
                    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(),
                              60.0);
                    if (::testing::Test::HasFailure()) return;
                }
            }
}

// A group of one character copied to the end of a line of one letter, where the text goes on past
// the line with its newline, which . takes and $ does not hold before: every beginning of the line
// fails after the same run of copies, and the match is the newline's (or none). At 8,000 and 50,000
// letters, with and without the newline at the end, with and without regard to case (the folded
// search on the letter in both cases), by the scanner and the engine's own calls, in both
// instances. The answers are those of the reference matcher, which reads them on short lines.
TEST(AreTrackStretch, ACopyRunThatStopsAtTheNewlineBeforeTheTextsEndAnswers) {
    // A match: from 0 (`fromZero`) or from n + start, to n + end, on n letters; or none.
    struct Span {
        bool none;
        bool fromZero;
        int64_t start, end;
    };
    struct Case {
        const char* shape;
        Span line; // on n letters and a newline
        Span bare; // on n letters alone
    };
    constexpr Span kNone{true, false, 0, 0};
    constexpr Span kWhole{false, true, 0, 0};
    const Case cases[] = {
        {"(.)\\1*$", {false, false, 0, 1}, kWhole},
        {"(.)\\1+$", kNone, kWhole},
        {"(.)\\1*?$", {false, false, 0, 1}, kWhole},
        {".(.)\\1*$", {false, false, -1, 1}, kWhole},
        {"(.)\\1{0,3}$", {false, false, 0, 1}, {false, false, -4, 0}},
        {"(..)\\1*$", {false, false, -1, 1}, kWhole},
        {"(.)\\1*\\n$", {false, true, 0, 1}, kNone},
        {"(.)\\1*.$", {false, true, 0, 1}, kWhole},
        {"(c)\\1*$", kNone, kWhole},
        {"([cd])\\1*$", kNone, kWhole},
    };
    auto expected = [](const Case& c, size_t n, bool newlineAtEnd) {
        const Span& x = newlineAtEnd ? c.line : c.bare;
        const auto len = static_cast<int64_t>(n);
        if (x.none) return Found{};
        return Found{{{x.fromZero ? 0 : len + x.start, len + x.end}}};
    };
    for (const Case& c : cases)
        for (const bool icase : {false, true}) {
            const std::string pattern = std::string("***:") + (icase ? "(?i)" : "") + c.shape;
            const RegexHandle narrow = CompileAdvanced<char>(pattern, false);
            const RegexHandle wide = CompileAdvanced<wchar_t>(pattern, false);
            ASSERT_TRUE(narrow && wide) << pattern;
            const are_test::ReferenceMatcher ref(c.shape, icase);
            ASSERT_TRUE(ref.Ok()) << c.shape;
            for (const size_t n : {size_t{6}, size_t{40}, size_t{8000}, size_t{50000}})
                for (const bool newlineAtEnd : {false, true}) {
                    std::string t(n, 'c');
                    if (icase)
                        for (size_t i = 0; i < n; i += 2)
                            t[i] = 'C';
                    if (newlineAtEnd) t += '\n';
                    SCOPED_TRACE(pattern + " on " + std::to_string(n) + " letters" +
                                 (newlineAtEnd ? " and a newline" : ""));
                    const Found want = expected(c, n, newlineAtEnd);
                    if (n <= 40) {
                        Found read;
                        ASSERT_TRUE(ReferenceMatches(ref, t, read));
                        ASSERT_EQ(read, want) << "the table";
                    }
                    const auto began = std::chrono::steady_clock::now();
                    EXPECT_EQ(AllMatches(narrow, Walk::kScanner, t), want);
                    EXPECT_EQ(WholeMatches(narrow, t), want) << "engine";
                    EXPECT_EQ(AllMatches(wide, Walk::kScanner, Widen(t)), want) << "wide";
                    EXPECT_EQ(WholeMatches(wide, Widen(t)), want) << "engine, wide";
                    // A bound on a hang, generous for a busy machine and the sanitizers.
                    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(),
                              60.0);
                    if (::testing::Test::HasFailure()) return;
                }
        }
}

} // namespace
