// The search engine's building blocks against plain reference loops: the carried-forward line
// cursor, line-end detection, the line-range matcher and the matchers.
#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "line_end.h"
#include "matchers.h"
#include "misc/line_ending.h"
#include "regex/regex_compile.h"
#include "string/stringEx.h"
#include "text_lines.h"

namespace {

// Random text over a small alphabet, so that needles occur often and near misses are common.
std::string RandomText(std::mt19937& rng, size_t n, const std::string& alphabet) {
    std::string s(n, ' ');
    for (char& c : s)
        c = alphabet[rng() % alphabet.size()];
    return s;
}

// The line of a match as the output format defines it, computed from scratch.
template <class Ch>
vn::LineInfo NaiveLine(const std::basic_string<Ch>& t, const std::basic_string<Ch>& term, uint64_t offset) {
    vn::LineInfo li;
    li.number = 1;
    li.start = 0;
    li.end = t.size();
    for (size_t s = 0; s + term.size() <= t.size(); ++s) {
        if (t.compare(s, term.size(), term) != 0) continue;
        if (s <= offset) {
            ++li.number;
            li.start = s + term.size();
        } else {
            li.end = s;
            break;
        }
    }
    return li;
}

// The cursor sees the text through windows of random sizes that slide forward, as the searcher
// shows it an input: queries must agree with the definition whatever the cuts.
template <class Ch>
void CheckCursor(const std::string& alphabet, const vn::LineTerm<Ch>& term, uint32_t seed) {
    std::mt19937 rng(seed);
    std::basic_string<Ch> termText(1, term.c0);
    if (term.n == 2) termText += term.c1;
    for (int round = 0; round < 300; ++round) {
        const std::string narrow = RandomText(rng, 1 + rng() % 120, alphabet);
        const std::basic_string<Ch> t(narrow.begin(), narrow.end());
        vn::LineCursor<Ch> cursor(term);
        uint64_t base = 0, end = 0, next = rng() % 3;
        while (next < t.size()) {
            end = std::min<uint64_t>(t.size(), end + 1 + rng() % 20);
            const vn::TextWindow<Ch> w{t.data() + base, end - base, base, end == t.size()};
            // A query needs the character behind it (a CR may open a CR LF) unless the text ends.
            while (next < t.size() && (w.atEnd || next + 1 < end)) {
                const vn::LineInfo want = NaiveLine(t, termText, next);
                const bool wantEnd = w.atEnd || (want.end < t.size() && want.end + term.n <= end);
                const vn::LineInfo got = cursor.At(w, next, wantEnd);
                ASSERT_EQ(want.number, got.number) << round << " " << next;
                ASSERT_EQ(want.start, got.start) << round << " " << next;
                if (wantEnd) {
                    ASSERT_EQ(want.end, got.end) << round << " " << next;
                }
                next += 1 + rng() % 9;
            }
            // Drop a random part in front of the next query, never cutting a CR LF.
            uint64_t cut = base + rng() % (std::min(next, end) - base + 1);
            if (term.n == 2 && cut > base && t[cut - 1] == Ch('\r')) --cut;
            cursor.Advance(w, cut);
            base = cut;
        }
    }
}

TEST(LineCursor, CarriedForwardMatchesTheDefinition) {
    CheckCursor<char>("ab\n", vn::LineTerm<char>::Lf(), 1);
    CheckCursor<char>("ab\r", vn::LineTerm<char>::Cr(), 2);
    CheckCursor<char>("a\r\n\n\r", vn::LineTerm<char>::CrLf(), 3);
    CheckCursor<wchar_t>("ab\n", vn::LineTerm<wchar_t>::Lf(), 4);
    CheckCursor<wchar_t>("a\r\n\r", vn::LineTerm<wchar_t>::CrLf(), 5);
}

TEST(LineEnding, DetectedFromTheFirst32768Bytes) {
    auto name = [](const auto& t) {
        return t.n == 2 ? std::string("CRLF") : t.c0 == '\r' ? std::string("CR") : std::string("LF");
    };
    EXPECT_EQ("CRLF", name(vn::DetectTerminator<char>("a\r\nb\r\n", 6)));
    EXPECT_EQ("CR", name(vn::DetectTerminator<char>("a\rb\r\n", 5)));
    // Only the sample counts: lone CRs behind it change nothing.
    std::string text;
    while (text.size() < vn::kLineEndSampleBytes - 100)
        text += "line\r\n";
    text.resize(vn::kLineEndSampleBytes - 1, 'x');
    text += "\r\n\r\r\r\r"; // the sample ends in a CR whose LF lies behind it
    EXPECT_EQ("CRLF", name(vn::DetectTerminator<char>(text.data(), text.size())));
    const std::wstring wide(text.begin(), text.end());
    EXPECT_EQ("CRLF", name(vn::DetectTerminator<wchar_t>(wide.data(), wide.size()))); // 8192 characters
    const std::wstring wcr = L"x\ry\r";
    EXPECT_EQ("CR", name(vn::DetectTerminator<wchar_t>(wcr.data(), wcr.size())));
}

// The vector counts decide exactly as the library's rule does.
template <class Ch> void CheckAgainstLibraryRule(uint32_t seed) {
    std::mt19937 rng(seed);
    const uint64_t limit = vn::kLineEndSampleBytes / sizeof(Ch);
    for (int round = 0; round < 400; ++round) {
        const size_t size = round % 7 == 0 ? limit - 2 + rng() % 5 : rng() % 200;
        const std::string narrow = RandomText(rng, size, round % 2 ? "ab\r\n" : "abcdefgh\n\r");
        const std::basic_string<Ch> t(narrow.begin(), narrow.end());
        const uint64_t n = t.size() < limit ? t.size() : limit;
        const Zorv::LineEnd::Kind want =
            Zorv::LineEnd::Decide(t.data(), n, t.size() > limit ? int64_t(t[limit]) : int64_t(-1));
        const vn::LineTerm<Ch> got = vn::DetectTerminator(t.data(), t.size());
        const Zorv::LineEnd::Kind gotKind = got.n == 2           ? Zorv::LineEnd::Kind::CRLF
                                            : got.c0 == Ch('\r') ? Zorv::LineEnd::Kind::CR
                                                                 : Zorv::LineEnd::Kind::LF;
        ASSERT_EQ(int(want), int(gotKind)) << round;
    }
}

TEST(LineEnding, SameDecisionAsTheLibraryRule) {
    CheckAgainstLibraryRule<char>(21);
    CheckAgainstLibraryRule<wchar_t>(22);
}

// The one-pass count for short samples decides as the vector counts do, on every prefix (0 to 64
// characters, past the point where the short pass hands over) of dense, mixed and near-miss texts:
// CR LF cut at every place, lone CRs, VT and FF beside CR and LF, and units that equal CR or LF in
// their low byte only (and, for bytes, neighbours of CR and LF and zero bytes, which the test of
// eight bytes at once must not take for either).
template <class Ch> void CheckShortSamplePass(const std::vector<std::basic_string<Ch>>& texts) {
    auto kind = [](const vn::LineTerm<Ch>& t) { return t.n == 2 ? 2 : t.c0 == Ch('\r') ? 1 : 0; };
    for (const auto& t : texts)
        for (size_t n = 0; n <= t.size(); ++n) {
            const int want = kind(vn::DetectInSample(t.data(), n));
            ASSERT_EQ(want, kind(vn::DetectInShortSample(t.data(), n))) << t.size() << " " << n;
            if (n <= vn::kShortLineEndSample) {
                // Up to the hand-over point the whole detection takes the short pass.
                ASSERT_EQ(want, kind(vn::DetectTerminator(t.data(), n)));
            }
        }
}

template <class Ch> std::vector<std::basic_string<Ch>> ShortSampleTexts(const std::vector<Ch>& odd) {
    using S = std::basic_string<Ch>;
    auto widen = [](const std::string& n) { return S(n.begin(), n.end()); };
    auto repeat = [&](const std::string& unit) {
        std::string r;
        while (r.size() < 64)
            r += unit;
        return widen(r.substr(0, 64));
    };
    std::vector<S> texts;
    for (const char* unit : {"\r\n", "\r", "\n", "\n\r", "\r\r\n", "\r\n\n", "ab\r\n", "a\rb\n", "\v\f\r\n",
                             "x", "line\r\n", "\r\n\r\nx\r"})
        texts.push_back(repeat(unit));
    for (const char* fixed : {"", "\r", "\n", "a\r\nb\r\n", "a\rb\r\n", "\r\n\r", "\n\r\n", "\r\r\n\n"})
        texts.push_back(widen(fixed));
    // Random texts over CR, LF, VT, FF, a letter and the caller's near misses.
    std::mt19937 rng(23);
    std::vector<Ch> alphabet = {Ch('\r'), Ch('\n'), Ch('\v'), Ch('\f'), Ch('a')};
    alphabet.insert(alphabet.end(), odd.begin(), odd.end());
    for (int round = 0; round < 300; ++round) {
        S t(rng() % 65, Ch('a'));
        for (Ch& c : t)
            c = alphabet[rng() % alphabet.size()];
        texts.push_back(t);
    }
    return texts;
}

TEST(LineEnding, ShortSamplePassMatchesTheVectorCounts) {
    CheckShortSamplePass<char>(ShortSampleTexts<char>(
        {char(0x8a), char(0x8d), char(0xff), char(0x09), char(0x00), char(0x01), char(0x0e), char(0x1d)}));
    CheckShortSamplePass<wchar_t>(ShortSampleTexts<wchar_t>(
        {wchar_t(0x10a), wchar_t(0x10d), wchar_t(0x1000d), wchar_t(-3), wchar_t(0x0e)}));
}

TEST(LineRange, SelectsTheBlockOfLines) {
    // Lines of "l1\nl2\nl3\n": the parts are l1, l2, l3 and an empty part behind the last LF.
    const std::string t = "l1\nl2\nl3\n";
    const uint64_t all = ~uint64_t(0);
    struct Case {
        uint64_t first, last;
        bool found;
        uint64_t off, len;
    } cases[] = {
        {0, 0, true, 0, 2},      {1, 2, true, 3, 5}, {1, all, true, 3, 6},
        {0, 99, true, 0, 9},     {3, 3, true, 9, 0}, {4, 4, false, 0, 0},
        {all, all, false, 0, 0}, {2, 0, true, 6, 2}, // an end before the start selects the start line alone
    };
    for (const Case& c : cases) {
        auto m = vn::MakeLineRangeMatcher<char>(c.first, c.last);
        uint64_t off = 0, len = 0;
        ASSERT_EQ(c.found, m->Next(t.data(), t.size(), 0, vn::LineTerm<char>::Lf(), off, len)) << c.first;
        if (c.found) {
            EXPECT_EQ(c.off, off) << c.first;
            EXPECT_EQ(c.len, len) << c.first;
        }
        EXPECT_TRUE(m->SingleMatch());
    }
    const std::wstring w = L"a\r\nbb\r\nc";
    auto wm = vn::MakeLineRangeMatcher<wchar_t>(1, 5);
    uint64_t off = 0, len = 0;
    ASSERT_TRUE(wm->Next(w.data(), w.size(), 0, vn::LineTerm<wchar_t>::CrLf(), off, len));
    EXPECT_EQ(3u, off);
    EXPECT_EQ(5u, len);
}

TEST(Matchers, PlainAndNoCaseContinueFromAnOffset) {
    const std::string t = "abcABCabc";
    auto plain = vn::MakePlainMatcher<char>("abc");
    auto nocase = vn::MakeNoCaseMatcher<char>("aBc");
    const auto lf = vn::LineTerm<char>::Lf();
    uint64_t off = 0, len = 0;
    ASSERT_TRUE(plain->Next(t.data(), t.size(), 1, lf, off, len));
    EXPECT_EQ(6u, off);
    ASSERT_TRUE(nocase->Next(t.data(), t.size(), 1, lf, off, len));
    EXPECT_EQ(3u, off);
    EXPECT_EQ(3u, len);
    EXPECT_FALSE(plain->Next(t.data(), t.size(), 7, lf, off, len));
    const std::wstring w = L"xx\u00e9Ab";
    auto wplain = vn::MakePlainMatcher<wchar_t>(L"\u00e9A");
    auto wnocase = vn::MakeNoCaseMatcher<wchar_t>(L"aB");
    const auto wlf = vn::LineTerm<wchar_t>::Lf();
    ASSERT_TRUE(wplain->Next(w.data(), w.size(), 0, wlf, off, len));
    EXPECT_EQ(2u, off);
    ASSERT_TRUE(wnocase->Next(w.data(), w.size(), 0, wlf, off, len));
    EXPECT_EQ(3u, off);
    EXPECT_EQ(2u, len);
    // Wide text folds by Unicode, beyond ASCII.
    auto greek = vn::MakeNoCaseMatcher<wchar_t>(L"\u00c9A\u03a3");
    const std::wstring g = L"..\u00e9a\u03c3.";
    ASSERT_TRUE(greek->Next(g.data(), g.size(), 0, wlf, off, len));
    EXPECT_EQ(2u, off);
}

TEST(Matchers, RegexSearchesWholeLinesUntilTheInputEnds) {
    int result = 0;
    const Zorv::RegexHandle h =
        Zorv::RegexCompileChecked(Zorv::stringEx("b+"), false, true, true, true, result);
    auto m = vn::MakeRegexMatcher<char>(h);
    const vn::LineTerm<char> lf = vn::LineTerm<char>::Lf();
    const std::string t = "ab\nbb";
    vn::TextWindow<char> w{t.data(), t.size(), 100, false};
    uint64_t off = 0, len = 0;
    ASSERT_TRUE(m->NextIn(w, 0, lf, off, len));
    EXPECT_EQ(1u, off);
    EXPECT_EQ(1u, len);
    // "bb" may still grow: it waits for the rest of its line, and nothing before it can match.
    EXPECT_FALSE(m->NextIn(w, 2, lf, off, len));
    EXPECT_EQ(103u, m->ClearedTo(w, 102));
    w.atEnd = true;
    ASSERT_TRUE(m->NextIn(w, 2, lf, off, len));
    EXPECT_EQ(3u, off);
    EXPECT_EQ(2u, len);
    EXPECT_FALSE(m->BeginInput(lf));
    // Where a match may take the line end, the search is carried from window to window; only a
    // pattern that looks past its window (a back reference) holds the input whole.
    const Zorv::RegexHandle across =
        Zorv::RegexCompileChecked(Zorv::stringEx("[^x]+"), false, false, true, true, result);
    EXPECT_FALSE(vn::MakeRegexMatcher<char>(across)->BeginInput(lf));
    const Zorv::RegexHandle backref =
        Zorv::RegexCompileChecked(Zorv::stringEx("***:([^x])\\1"), false, false, true, true, result);
    EXPECT_TRUE(vn::MakeRegexMatcher<char>(backref)->BeginInput(lf));
    EXPECT_TRUE(vn::MakeRegexMatcher<char>(h)->BeginInput(vn::LineTerm<char>::Cr()) == false);
}

} // namespace
