// The depth-first check of each beginning in a search with back references: every match, one after
// another as the search command finds them (whole matches alone, which the check answers by
// itself, and with groups, which the dissection then places), is the one the search that verifies
// the candidates of the pattern's automaton finds with the check turned off, in both instances, on
// dense, adversarial and sparse texts and on random patterns. Lines of a megabyte, which that search
// cannot answer within its work budget, are checked against matches worked out directly.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <thread>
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

std::string RandomText(std::mt19937& rng, size_t n, const std::string& alphabet) {
    std::string s;
    for (size_t i = 0; i < n; i++)
        s += alphabet[rng() % alphabet.size()];
    return s;
}

template <class Ch> void TrackOff(const RegexHandle& h) {
    are_test::ProgramOf<Ch>(h).useTrack = false;
}

// Whether every search of a walk through the text ends without an error (the search of the
// candidates runs out of its budget on some of the texts).
bool Answers(const RegexHandle& h, const std::string& text) {
    for (uint64_t from = 0; from <= text.size();) {
        AreMatch m[4];
        const int32_t step =
            detail::regex::StepFlags(false, false, from > 0, false, from > 0 && text[from - 1] == '\n');
        const int r = AreExec(&h.Get()->regex, text.data() + from, text.size() - from, nullptr, 4, m, step);
        if (r == ARE_NO_MATCH) return true;
        if (r != ARE_OK) return false;
        from += uint64_t(m[0].end == m[0].start ? m[0].end + 1 : m[0].end);
    }
    return true;
}

// Compiles `pattern` three times (the check on in both instances, off in the 8-bit one) and holds
// every walk of each text against the one without the check.
void Compare(const std::string& pattern, bool icase, const std::vector<std::string>& texts) {
    const std::string full = std::string("***:") + (icase ? "(?i)" : "") + pattern;
    const RegexHandle fast = CompileAdvanced<char>(full, false);
    const RegexHandle plain = CompileAdvanced<char>(full, false);
    const RegexHandle wide = CompileAdvanced<wchar_t>(full, false);
    ASSERT_TRUE(fast && plain && wide) << full;
    ASSERT_NE(are_test::ProgramOf<char>(fast).track, nullptr) << full;
    ASSERT_NE(are_test::ProgramOf<wchar_t>(wide).track, nullptr) << full;
    TrackOff<char>(plain);
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(full + " on \"" + (texts[i].size() < 80 ? texts[i] : texts[i].substr(0, 80) + "...") +
                     "\" (" + std::to_string(texts[i].size()) + " characters)");
        if (!Answers(plain, texts[i])) continue;
        for (Walk walk : {Walk::kEngine, Walk::kScanner}) {
            const Found want = AllMatches(plain, walk, texts[i]);
            EXPECT_EQ(AllMatches(fast, walk, texts[i]), want)
                << (walk == Walk::kEngine ? "engine" : "scanner");
            EXPECT_EQ(AllMatches(wide, walk, Widen(texts[i])), want)
                << (walk == Walk::kEngine ? "engine" : "scanner") << ", wide";
        }
    }
}

// Texts that the search without the check answers within its budget.
std::vector<std::string> Texts(std::mt19937& rng) {
    std::string pairs;
    for (int i = 0; i < 60; i++)
        pairs += std::string(2, "ab"[rng() % 2]);
    return {
        "",
        "a",
        "aa",
        RandomText(rng, 200, "ab"),                         // dense
        RandomText(rng, 200, "abx \n"),                     // lines
        std::string(150, 'a') + "b" + std::string(40, 'a'), // one long run
        pairs + "ab" + pairs,                               // doubled pairs, broken once
        [] {                                                // periodic
            std::string s;
            for (int i = 0; i < 60; i++)
                s += "ab";
            return s + "b" + s;
        }(),
        RandomText(rng, 400, "abcdefghijklmnopqrstuvwxyz ") + " to to be", // sparse
        "AaBbaAbB aabb",
    };
}

// The shapes that cost the search of the candidates the most, and neighbours of theirs: a group and
// its copies counted, repetitions whose references read their own repetition's group, a group any
// text may fill, optional groups and references (where both searches read groups by the same rule).
TEST(AreTrack, KnownShapesFindWhatTheSearchOfTheCandidatesFinds) {
    std::mt19937 rng(4417);
    const std::vector<std::string> texts = Texts(rng);
    const std::pair<const char*, bool> patterns[] = {
        {"(.)\\1{10,}", false},
        {"((a|b)\\2)*", false},
        {"((a|b)\\2)+", false},
        {"((a|b)\\2)+?", false},
        {"(?:(a|b)\\1){2,3}", false},
        {"(.+)ab\\1*b", false},
        {"(\\w+)b\\1", true},
        {"(\\w+)b\\1", false},
        {"(?:((?:b.){0,8}))?\\1*", false},
        {"(a|b)*\\1", false},
        {"([a-z]+) \\1\\y", false},
        {"(ba)|c\\1+", false},
        {"(?:(a)|b)*\\1", false},
        {"((a)?b){2}\\2", false},
        {"(.)(?:\\1){2}", false},
        {"(?:(a)b\\1)+", false},
        {"(?:(x)(\\1)*xy\\2)", false},
        {"((a*)b\\2)*c", false},
        {"(a*)(a*)\\1\\2\\1b", false},
        {"^(.)\\1|(a)\\2$", false},
        {"(a)\\1(?=b)", false},
        // Parts written more than once, some of them the same automaton in another context.
        {"(a)??\\1?||||||||", true},
        {"(a)\\1|^||$||\\y|b|b", false},
        {"(?:(a)|b|b|)*\\1", false},
        {"(b)\\1|(a)\\2|(b)\\3|(a)\\4", false},
    };
    for (const auto& [pattern, icase] : patterns)
        Compare(pattern, icase, texts);
}

// Patterns that prefer the shortest match but read greedily inside, on periodic lines with a few
// characters changed (and some upper-cased, without regard to case): the check looks for ends
// within a stretch that doubles before the whole line, and once it has a match, no way past its end.
// Each stretch's answer is the shortest match, as the search of the candidates finds it.
TEST(AreTrack, ShortestMatchesFoundWithinStretchesAreTheShortest) {
    std::mt19937 rng(6406);
    auto periodic = [&](const std::string& unit, size_t n, bool upper) {
        std::string s;
        while (s.size() < n)
            s += unit;
        s.resize(n);
        for (int i = 0; i < 3; i++)
            s[rng() % n] = "abcx"[rng() % 4];
        if (upper)
            for (size_t i = 0; i < n / 10; i++) {
                char& c = s[rng() % n];
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
        return s;
    };
    std::vector<std::string> texts, upper;
    for (const char* unit : {"ab", "aab", "abc", "abba", "cab"})
        for (size_t n : {60, 180}) {
            texts.push_back(periodic(unit, n, false));
            upper.push_back(periodic(unit, n, true));
        }
    // (Two question marks are written apart: together with a bracket they would read as a trigraph.)
    const char* const patterns[] = {
        "[ab]?"
        "?(?:[^a]{1,3}?(?:[ab])?)*?([^a]|c)*.+?\\1",
        ".(ab|ba)?"
        "?(([ab]{1,3}?c?(?:ba){0,2}?)([ab]|c)+)\\3{0,2}\\4[ab]",
        "(?:(ab|.)*\\1{1,2}?)+?.([ab])*\\2",
        "([ab]*?(?:[ab]{0,2}baab)?(?:[^a]{1,3})*)b{1,3}?.{2,}(?:(a[^a]?"
        "?)){1,3}\\1[^a]",
        "(a|b)+?.*\\1",
        "(.)+?(.)*\\1\\2",
        "x*?([ab]+)c?\\1",
    };
    for (const char* pattern : patterns) {
        Compare(pattern, false, texts);
        Compare(pattern, true, upper);
    }
}

// Parts with the same automaton share one DFA in a search; parts that read the same text but in
// other contexts (anchors, word bounds) or other texts keep their own. A pattern of many empty
// alternatives thus makes a few DFAs a search instead of one per alternative (a line of a few
// thousand matches took seconds).
TEST(AreTrack, PartsWithTheSameAutomatonShareOneDfa) {
    struct Case {
        const char* pattern;
        size_t dfas; // distinct DFAs of the parts without groups or references (the empty ones
                     // between the pieces of a sequence among them)
    };
    const Case cases[] = {
        {"(e)??\\1?|||||||||||||||||||||||||||||||||||||||", 2}, // e, empty
        {"(a)\\1|b|b|c|b", 4},                                   // empty, a, b, c
        {"(a)\\1|^||$||\\y|a", 5},                               // empty, a, ^, $, \y
        {"(a)\\1x|(b)\\2x", 4},                                  // empty, a, x, b
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        const RegexHandle h = CompileAdvanced<char>(std::string("***:") + c.pattern, false);
        ASSERT_TRUE(h);
        const detail::regex::AreTrackProgram* track = are_test::ProgramOf<char>(h).track;
        ASSERT_NE(track, nullptr);
        std::vector<int32_t> owners;
        for (const detail::regex::AreTrackStep& s : track->steps) {
            using Step = detail::regex::AreTrackStep;
            // (A plain part that takes nothing, or any text, is walked without its automaton.)
            const bool plain = s.kind == Step::kPlain || s.kind == Step::kNothing || s.kind == Step::kStretch;
            if (!plain && s.kind != Step::kRef) continue;
            const auto& shared = track->steps[static_cast<size_t>(s.dfa)];
            ASSERT_TRUE(detail::regex::AreSameAutomaton(shared.node->compactNfa, s.node->compactNfa));
            if (plain && std::find(owners.begin(), owners.end(), s.dfa) == owners.end())
                owners.push_back(s.dfa);
        }
        EXPECT_EQ(owners.size(), c.dfas);
    }
}

// Random patterns of groups, references, alternatives and repetitions around references, over
// short texts. References take no count that allows none, and no group inside a repeated part may
// sit out a repetition: there the search without the check reads groups by an earlier rule.
std::string RandomBackrefPattern(std::mt19937& rng) {
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    int groups = 0;
    std::vector<int> closed;
    std::function<std::string(int, bool)> sequence = [&](int depth, bool repeated) {
        static const char* const kAtoms[] = {"a", "b", "[ab]", ".", "x", "\\w", "b?", "a*"};
        static const char* const kCounts[] = {"", "", "?", "*", "+", "{2}", "{0,2}", "*?", "{1,3}", "+?"};
        static const char* const kSure[] = {"", "", "+", "{2}", "{1,3}", "+?"};
        std::string s;
        const int n = 1 + pick(3);
        for (int i = 0; i < n; i++) {
            const int k = pick(depth < 2 ? 10 : 6);
            if (k < 3) {
                s += std::string(kAtoms[pick(8)]);
            } else if (k < 6 && !closed.empty()) {
                s += "\\" +
                     std::to_string(closed[static_cast<size_t>(pick(static_cast<int>(closed.size())))]) +
                     kSure[pick(6)];
            } else if (k < 6) {
                s += kAtoms[pick(8)];
            } else {
                const bool capture = pick(3) != 0;
                const std::string count = repeated && capture ? kSure[pick(6)] : kCounts[pick(10)];
                const bool inside = repeated || !count.empty();
                const int number = capture ? ++groups : 0;
                std::string inner = sequence(depth + 1, inside);
                if (!inside && pick(3) == 0) inner += "|" + sequence(depth + 1, inside);
                s += (capture ? "(" : "(?:") + inner + ")" + count;
                if (capture) closed.push_back(number);
            }
        }
        return s;
    };
    std::string p;
    while (closed.empty() || p.find("\\1") == std::string::npos) {
        groups = 0;
        closed.clear();
        p = sequence(0, false);
    }
    return p;
}

TEST(AreTrack, RandomPatternsFindWhatTheSearchOfTheCandidatesFinds) {
    std::mt19937 rng(90210);
    for (int i = 0; i < 150; i++) {
        const std::string pattern = RandomBackrefPattern(rng);
        std::vector<std::string> texts;
        for (int k = 0; k < 4; k++)
            texts.push_back(RandomText(rng, rng() % 24, k % 2 ? "ab" : "abxb"));
        texts.push_back(std::string(rng() % 12, 'a') + "b" + std::string(rng() % 12, 'a'));
        Compare(pattern, i % 7 == 3, texts);
        if (::testing::Test::HasFailure()) break;
    }
}

// The first whole match the check finds where the rules for groups decide it: a reference whose
// count allows none matches the empty string beside a group that took no part (the reference itself
// refuses it), and a reference in a repeated part reads its own repetition's group.
TEST(AreTrack, GroupsAndReferencesFollowTheirRules) {
    struct Case {
        const char* pattern;
        const char* text;
        int64_t start; // -1: no match
        int64_t end;
    };
    const Case cases[] = {
        {"(a)?b\\1?", "b", 0, 1},
        {"(x)?y\\1*", "y", 0, 1},
        {"(ba)|c\\1*", "cba", 0, 1},
        {"(ba)|c\\1?", "cba", 0, 1},
        {"(ba)|c(?:\\1)*", "cba", 0, 1},
        {"(a)|b\\1{0,2}", "ba", 0, 1},
        {"(?:(ba)|c\\1*)x", "cbax", 1, 4},
        {"(ba)|c\\1+", "cba", 1, 3},
        {"(?:(a)|b)*\\1", "aba", -1, -1},
        {"(?:(a)|b|c\\1)*\\1", "aba", -1, -1},
        {"(c)(?:(a)|b)*\\2", "caba", -1, -1},
        {"(c)(?:(a)|b|x\\1)*\\2", "caba", -1, -1},
        {"(?:(?:([ab])?){2}\\1){2}", "bbab", -1, -1},
        {"(?:(b)?b\\1){2}", "bbbbb", -1, -1},
        {"(?:(a)*\\1){2}", "aaa", -1, -1},
        {"((a)?b){2}\\2", "abba", -1, -1},
        {"(.)(?:\\1){2}", "abab", -1, -1},
        {"(?:(a)b\\1)+", "abaaba", 0, 6},
        {"(?:(a)|b)*\\1", "aa", 0, 2},
        {"(?:(x)(\\1)*xy\\2)", "xxyx", -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " on " + c.text);
        for (const RegexHandle& h : {CompileAdvanced<char>(std::string("***:") + c.pattern, false)}) {
            ASSERT_TRUE(h);
            const Found found = AllMatches(h, Walk::kScanner, std::string(c.text));
            const Found wide = AllMatches(CompileAdvanced<wchar_t>(std::string("***:") + c.pattern, false),
                                          Walk::kScanner, Widen(c.text));
            EXPECT_EQ(found, wide);
            if (c.start < 0) {
                EXPECT_TRUE(found.empty());
            } else {
                ASSERT_FALSE(found.empty());
                EXPECT_EQ(found[0][0], std::make_pair(c.start, c.end));
            }
        }
    }
}

// A thread keeps the check's buffers and the DFAs of its last program from one call to the next.
// Each call finds what it would find alone: calls of several programs in turn (some compiled anew
// where a freed one stood), texts changed in place between calls on the same memory, both sizes of
// the DFAs' cache, whole matches and groups, and on four threads at once.
TEST(AreTrack, CallsInTurnFindWhatEachFindsAlone) {
    const char* const patterns[] = {
        "(a|b)*\\1",  "((a|b)\\2)+",        "(\\w+)b\\1",    "(?:(a)|b)*\\1",
        "(.)\\1{3,}", "(a*)(a*)\\1\\2\\1b", "(e)??\\1?||||", "(.+)ab\\1*b",
    };
    constexpr size_t kPatterns = sizeof patterns / sizeof patterns[0];
    auto compile = [](const char* pattern) {
        return CompileAdvanced<char>(std::string("***:") + pattern, false);
    };
    // The result, and the first match and its groups.
    auto first = [](const RegexHandle& h, const char* text, size_t n, uint64_t nslots, int32_t eflags) {
        AreMatch m[4];
        const int r = AreExec(&h.Get()->regex, text, n, nullptr, nslots, m, eflags);
        std::vector<std::pair<int64_t, int64_t>> spans;
        for (uint64_t i = 0; r == ARE_OK && i < nslots; i++)
            spans.emplace_back(m[i].start, m[i].end);
        return std::make_pair(r, spans);
    };
    auto calls = [&](uint32_t seed) {
        std::mt19937 rng(seed);
        std::vector<RegexHandle> fast, plain;
        for (const char* p : patterns) {
            fast.push_back(compile(p));
            plain.push_back(compile(p));
            TrackOff<char>(plain.back());
        }
        // One piece of memory for every text: a call meets the positions of the last one's text.
        std::string shared(400, ' ');
        for (int round = 0; round < 120 && !::testing::Test::HasFailure(); round++) {
            const size_t i = rng() % kPatterns;
            const uint64_t nslots = rng() % 2 ? 1 : 4;
            const int32_t eflags = rng() % 4 == 0 ? int32_t{ARE_SMALL_CACHE} : 0;
            auto check = [&](const RegexHandle& h, size_t k, const std::string& text) {
                ASSERT_TRUE(h);
                std::copy(text.begin(), text.end(), shared.begin());
                const auto want = first(plain[k], text.data(), text.size(), nslots, eflags);
                // (The search without the check runs out of its budget on some of the texts.)
                if (want.first == ARE_OK || want.first == ARE_NO_MATCH) {
                    EXPECT_EQ(first(h, shared.data(), text.size(), nslots, eflags), want)
                        << patterns[k] << " on \"" << text << "\", " << nslots << " slots, flags " << eflags;
                }
            };
            if (rng() % 4 == 0) {
                // Another program where this one stood, then this one again.
                const size_t other = (i + 1 + rng() % (kPatterns - 1)) % kPatterns;
                fast[i] = RegexHandle();
                check(compile(patterns[other]), other, RandomText(rng, 60 + rng() % 140, "ab"));
                fast[i] = compile(patterns[i]);
            }
            // A text of pairs, seldom matched, where the check notes the states of its failed walks,
            // then the same with a change near its end, where those states may lead to a match.
            std::string text;
            for (size_t n = 60 + rng() % 140; text.size() < n;)
                text += rng() % 16 ? "ab" : "a";
            check(fast[i], i, text);
            for (int changes = 1 + static_cast<int>(rng() % 3); changes > 0; changes--)
                text[text.size() - 1 - rng() % (text.size() / 4)] = "abxe"[rng() % 4];
            check(fast[i], i, text);
            check(fast[i], i, RandomText(rng, rng() % 40, "abe b"));
        }
    };
    calls(31);
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < 4; t++)
        threads.emplace_back(calls, 100 + t);
    for (std::thread& t : threads)
        t.join();
}

// Whole matches of a line, as the search command finds them: each with its offset and length.
Found Expected(const std::vector<std::pair<int64_t, int64_t>>& spans) {
    Found out;
    for (const auto& s : spans)
        out.push_back({s});
    return out;
}

// The leftmost-longest matches, one after another, where `longest(p)` gives the length of the
// longest match at p, or -1 where none begins there.
template <class Longest>
std::vector<std::pair<int64_t, int64_t>> Direct(const std::string& text, const Longest& longest) {
    std::vector<std::pair<int64_t, int64_t>> out;
    for (int64_t p = 0; p <= static_cast<int64_t>(text.size());) {
        const int64_t n = longest(p);
        if (n < 0) {
            p++;
            continue;
        }
        out.emplace_back(p, p + n);
        p += n > 0 ? n : 1;
    }
    return out;
}

// Lines of a megabyte, dense with matches and with runs planted: every match found, none refused
// for the work it takes (the search of the candidates alone refuses them all).
TEST(AreTrack, MegabyteLinesAnswerWithEveryMatch) {
    std::mt19937 rng(77);
    std::string line = RandomText(rng, 1 << 20, "ab");
    for (int i = 0; i < 40; i++) {
        const size_t at = rng() % (line.size() - 300);
        const size_t len = 101 + rng() % 150;
        line.replace(at, len, std::string(len, "ab"[i % 2]));
    }
    const auto n = static_cast<int64_t>(line.size());
    auto run = [&](int64_t p) {
        int64_t q = p;
        while (q < n && line[static_cast<size_t>(q)] == line[static_cast<size_t>(p)])
            q++;
        return q - p;
    };
    auto pairs = [&](int64_t p) {
        int64_t q = p;
        while (q + 1 < n && line[static_cast<size_t>(q)] == line[static_cast<size_t>(q + 1)])
            q += 2;
        return q - p;
    };
    struct Case {
        const char* pattern;
        std::function<int64_t(int64_t)> longest;
    };
    const Case cases[] = {
        {"(.)\\1{10,}", [&](int64_t p) { return p < n && run(p) >= 11 ? run(p) : -1; }},
        {"(\\w)\\1{100}", [&](int64_t p) { return p < n && run(p) >= 101 ? 101 : -1; }},
        {"((a|b)\\2)+", [&](int64_t p) { return pairs(p) > 0 ? pairs(p) : -1; }},
        {"((a|b)\\2)*", [&](int64_t p) { return pairs(p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        const RegexHandle h = CompileAdvanced<char>(std::string("***:") + c.pattern, false);
        ASSERT_TRUE(h);
        EXPECT_EQ(AllMatches(h, Walk::kScanner, line), Expected(Direct(line, c.longest)));
    }
}

// The other lines the search of the candidates refused or took minutes over: a group any text may
// fill with no match on the line, without regard to case on a line of 3,000 characters, and an
// optional group of a counted part copied to the line's end.
TEST(AreTrack, LinesOfGroupsOfAnyLengthAnswer) {
    std::string abab;
    for (int i = 0; i < 500; i++)
        abab += "ab";
    EXPECT_EQ(AllMatches(CompileAdvanced<char>("***:(.+)ab\\1*b", false), Walk::kScanner, abab), Found{});

    // Leftmost-longest by trying every length of the group at each beginning.
    std::string line;
    for (int i = 0; i < 750; i++)
        line += "ab";
    line += "b";
    for (int i = 0; i < 749; i++)
        line += "ab";
    line += "a";
    const auto n = static_cast<int64_t>(line.size());
    auto lower = [&](int64_t i) {
        return std::tolower(static_cast<unsigned char>(line[static_cast<size_t>(i)]));
    };
    auto longest = [&](int64_t p) {
        for (int64_t len = (n - p - 1) / 2; len >= 1; len--) {
            if (lower(p + len) != 'b') continue;
            bool same = true;
            for (int64_t k = 0; k < len && same; k++)
                same = lower(p + k) == lower(p + len + 1 + k);
            if (same) return 2 * len + 1;
        }
        return int64_t{-1};
    };
    EXPECT_EQ(AllMatches(CompileAdvanced<char>("***:(?i)(\\w+)b\\1", false), Walk::kScanner, line),
              Expected(Direct(line, longest)));

    EXPECT_EQ(AllMatches(CompileAdvanced<char>("***:(?:((?:b.){0,198}))?\\1*", false), Walk::kScanner,
                         std::string(398, 'b')),
              Expected({{0, 398}, {398, 398}}));
}

// Searches whose walks are each short but many: a letter and a hundred copies of it on a line of a
// megabyte of a and b with no such run (half a call's budget grows with the line), and a doubled
// stretch on a line of words, where nearly every end of the group is refused by the first character
// of its copy (which costs a unit, not the group's length). Both ended with ARE_ERR_NO_MEMORY.
TEST(AreTrack, ManyShortWalksAnswer) {
    std::mt19937 rng(3303);
    std::string ab;
    for (size_t run = 0; ab.size() < (size_t{1} << 20);) {
        const char c = "ab"[rng() % 2];
        run = !ab.empty() && ab.back() == c ? run + 1 : 1;
        ab += run > 100 ? (c == 'a' ? 'b' : 'a') : c;
        if (run > 100) run = 1;
    }
    EXPECT_EQ(AllMatches(CompileAdvanced<char>("***:(\\w)\\1{100}", false), Walk::kScanner, ab), Found{});

    static const char* const kWords[] = {
        "when", "form",  "his",   "time", "what", "help", "learn",  "thing", "read", "part",   "many",
        "one",  "great", "that",  "new",  "back", "must", "change", "after", "two",  "animal", "some",
        "does", "by",    "water", "is",   "you",  "boy",  "and",    "hand",  "them", "live"};
    std::string words;
    while (words.size() < 3000)
        words += std::string(kWords[rng() % (sizeof kWords / sizeof kWords[0])]) + " ";
    words.resize(3000);
    const auto n = static_cast<int64_t>(words.size());
    auto doubled = [&](int64_t p) {
        for (int64_t len = (n - p) / 2; len >= 1; len--)
            if (words.compare(static_cast<size_t>(p), static_cast<size_t>(len), words,
                              static_cast<size_t>(p + len), static_cast<size_t>(len)) == 0)
                return 2 * len;
        return int64_t{-1};
    };
    EXPECT_EQ(AllMatches(CompileAdvanced<char>("***:(.+)\\1", false), Walk::kScanner, words),
              Expected(Direct(words, doubled)));
}

} // namespace

// A line of common words, `n` characters long.
std::string WordLine(std::mt19937& rng, size_t n) {
    static const char* const kWords[] = {
        "when", "form", "his",  "time", "what",   "help", "learn", "thing", "read",  "part", "many",
        "one",  "the",  "that", "new",  "back",   "must", "world", "after", "two",   "some", "does",
        "by",   "is",   "you",  "boy",  "change", "hand", "them",  "live",  "house", "of",   "and"};
    std::string s;
    while (s.size() < n)
        s += std::string(kWords[rng() % (sizeof kWords / sizeof kWords[0])]) + " ";
    s.resize(n);
    return s;
}

// The searches of the shapes that ran out of the work budget on lines of a few thousand
// characters, whose first beginning already matches or that have no match at all: a group of any
// length, then any text, then its copy (the walk tried every end of the group with every end of
// the text between); a doubled stretch; a word and two more copies of it; a character and twenty
// copies with no such run. Every match, leftmost-longest, as worked out directly.
TEST(AreTrack, LinesOfWordsAnswerWithTheLongestMatches) {
    std::mt19937 rng(6403);
    // The longest end at p of a group of at least `least` characters, then at least `gap`, then a
    // copy of the group: the last place of each group's copy far enough on.
    auto copyAfter = [](const std::string& t, int64_t least, int64_t gap) {
        return [&t, least, gap](int64_t p) {
            const auto n = static_cast<int64_t>(t.size());
            int64_t best = -1;
            for (int64_t len = std::max<int64_t>(least, 1); 2 * len + gap <= n - p; len++) {
                const size_t at = t.rfind(t.substr(static_cast<size_t>(p), static_cast<size_t>(len)));
                if (at != std::string::npos && static_cast<int64_t>(at) >= p + len + gap)
                    best = std::max(best, static_cast<int64_t>(at) + len - p);
            }
            return best;
        };
    };
    auto doubled = [](const std::string& t) {
        return [&t](int64_t p) {
            for (int64_t len = (static_cast<int64_t>(t.size()) - p) / 2; len >= 1; len--)
                if (t.compare(static_cast<size_t>(p), static_cast<size_t>(len), t,
                              static_cast<size_t>(p + len), static_cast<size_t>(len)) == 0)
                    return 2 * len;
            return int64_t{-1};
        };
    };
    // A word's beginning, then two more copies: the first copy as early as it can be, the last as late.
    auto thrice = [](const std::string& t) {
        return [&t](int64_t p) {
            int64_t best = -1;
            for (int64_t len = 1;
                 p + len <= static_cast<int64_t>(t.size()) &&
                 (std::isalnum(static_cast<unsigned char>(t[static_cast<size_t>(p + len - 1)])) ||
                  t[static_cast<size_t>(p + len - 1)] == '_');
                 len++) {
                const std::string w = t.substr(static_cast<size_t>(p), static_cast<size_t>(len));
                const size_t first = t.find(w, static_cast<size_t>(p + len));
                if (first == std::string::npos) continue;
                const size_t last = t.rfind(w);
                if (last >= first + static_cast<size_t>(len))
                    best = std::max(best, static_cast<int64_t>(last) + len - p);
            }
            return best;
        };
    };
    for (size_t n : {700, 2000, 5000}) {
        const std::string line = WordLine(rng, n);
        SCOPED_TRACE(std::to_string(n) + " characters");
        const RegexHandle any = CompileAdvanced<char>("***:(.+).*\\1", false);
        const RegexHandle two = CompileAdvanced<char>("***:(.{2,}).*\\1", false);
        const RegexHandle three = CompileAdvanced<char>("***:(.{3,}).+\\1", false);
        EXPECT_EQ(AllMatches(any, Walk::kScanner, line), Expected(Direct(line, copyAfter(line, 1, 0))));
        EXPECT_EQ(AllMatches(two, Walk::kScanner, line), Expected(Direct(line, copyAfter(line, 2, 0))));
        EXPECT_EQ(AllMatches(three, Walk::kScanner, line), Expected(Direct(line, copyAfter(line, 3, 1))));
        if (n == 700) {
            // The wide instance, and the engine's own walk (which also places the group).
            const RegexHandle wide = CompileAdvanced<wchar_t>("***:(.+).*\\1", false);
            EXPECT_EQ(WholeOnly(AllMatches(wide, Walk::kEngine, Widen(line))),
                      Expected(Direct(line, copyAfter(line, 1, 0))));
        }
    }
    for (size_t n : {3000, 5000, 10000}) {
        const std::string line = WordLine(rng, n);
        SCOPED_TRACE(std::to_string(n) + " characters");
        EXPECT_EQ(AllMatches(CompileAdvanced<char>("***:(.+)\\1", false), Walk::kScanner, line),
                  Expected(Direct(line, doubled(line))));
    }
    const std::string line = WordLine(rng, 10000);
    EXPECT_EQ(AllMatches(CompileAdvanced<char>("***:(\\w+).*\\1.*\\1", false), Walk::kScanner, line),
              Expected(Direct(line, thrice(line))));
    EXPECT_EQ(AllMatches(CompileAdvanced<char>("***:(.)\\1{20}", false), Walk::kScanner, line), Found{});
    // Lines of a text where . takes no newline: the stretch between ends at each line's end.
    std::string lines;
    for (int i = 0; i < 12; i++)
        lines += WordLine(rng, 400 + rng() % 300) + "\n";
    std::vector<std::pair<int64_t, int64_t>> want;
    for (size_t from = 0; from < lines.size();) {
        const size_t end = lines.find('\n', from);
        const std::string one = lines.substr(from, end - from);
        for (const auto& [b, e] : Direct(one, copyAfter(one, 2, 0)))
            want.emplace_back(static_cast<int64_t>(from) + b, static_cast<int64_t>(from) + e);
        from = end + 1;
    }
    EXPECT_EQ(AllMatches(CompileAdvanced<char>("***:(?n)(.{2,}).*\\1", false), Walk::kScanner, lines),
              Expected(want));
}

// The walk's shortcuts for parts that take any text (their ends a stretch, not scanned) and for
// what the rest of the pattern asks of an end (room for it, a copy of the reference that comes
// next, no way that cannot end past the best match found): random patterns of those shapes,
// greedy and lazy, with and without regard to case, with newlines that . may or may not take,
// each match as the search without the check finds it.
TEST(AreTrack, StretchesAndWhatTheRestAsksFindWhatTheSearchOfTheCandidatesFinds) {
    std::mt19937 rng(6431);
    static const char* const kGroups[] = {".+", ".*",  ".{2,}", "[ab]+", "\\w+",
                                          "a*", ".+?", "[^x]*", "b.*",   ".?"};
    static const char* const kGaps[] = {"", ".*", ".+", ".*?", "x*", "[ab]{2,}", "b", "\\w*", "(?:.)*"};
    static const char* const kTails[] = {"", "\\1", ".*\\1", "b", "\\1*", "\\1{2}", "x?", "(.)\\2", "\\1?"};
    const std::vector<std::string> texts = {
        RandomText(rng, 160, "ab"),
        RandomText(rng, 160, "abx\n"),
        RandomText(rng, 200, "abcdefghij "),
        std::string(90, 'a') + "b" + std::string(60, 'a'),
        "abab\nabab\nxbaxba\nab",
        "AbaB aBAb xx abab",
    };
    for (int i = 0; i < 160; i++) {
        std::string pattern =
            std::string("(") + kGroups[rng() % 10] + ")" + kGaps[rng() % 9] + "\\1" + kTails[rng() % 9];
        if (i % 5 == 1 && i % 4 != 3) pattern = "(?n)" + pattern;
        Compare(pattern, i % 4 == 3, texts);
        if (::testing::Test::HasFailure()) break;
    }
}
