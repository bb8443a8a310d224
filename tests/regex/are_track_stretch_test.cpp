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
#include <utility>
#include <vector>

#include <gtest/gtest.h>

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

// The longest match at p of a group of letters a-z, `mid`, then copies of the group: between
// `most` of them and at least `fewest`, up to the line's end only with `toEnd`.
Longest GroupThenCopies(char mid, int64_t fewest, int64_t most, bool toEnd, bool letters) {
    return [=](const std::string& t, int64_t p) {
        const auto n = static_cast<int64_t>(t.size());
        int64_t best = -1;
        for (int64_t e = p + 1; e < n; e++) {
            const char g = t[static_cast<size_t>(e - 1)];
            if (letters && !(g >= 'a' && g <= 'z')) break;
            if (t[static_cast<size_t>(e)] != mid) continue;
            const int64_t len = e - p;
            int64_t k = 0;
            int64_t at = e + 1;
            while ((most < 0 || k < most) && at + len <= n &&
                   t.compare(static_cast<size_t>(at), static_cast<size_t>(len), t, static_cast<size_t>(p),
                             static_cast<size_t>(len)) == 0) {
                k++;
                at += len;
            }
            if (k < fewest) continue;
            if (toEnd) {
                // The copies that end at the line's end, if any number of them does.
                if ((n - e - 1) % len != 0 || (n - e - 1) / len > k) continue;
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
        // Copies under a repetition.
        {"(.+)a\\1{1,3}", "abcdefgh ", GroupThenCopies('a', 1, 3, false, false)},
        {"([a-z]+)c\\1*$", "abcdefgh", GroupThenCopies('c', 0, -1, true, true), 2000},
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

} // namespace
