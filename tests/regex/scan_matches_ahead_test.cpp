// Patterns whose matches the search for a run of byte classes finds alone (a run that begins every
// match and is one, ended by the forward automaton; or a fixed run that is the match) are searched
// many matches at a call: the matches of one call, and of calls over a text that arrives in pieces
// (each piece searched open, the next call going on where the last said), must be the engine's own
// searches one after another from each match's end, on texts where matches stand a byte or two
// apart, on adversarial mixes of short runs, on sparse text and across matches that grow over many
// pieces, with both forms of the run search.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "regex/are_class_run.h"
#include "regex/regex_scan.h"
#include "regex/regex_search.h"
#include "scan_test_util.h"

using namespace Zorv;

namespace {

struct Found {
    std::vector<AreMatch> matches;
    std::string failure; // empty when every call behaved
};

bool operator==(const AreMatch& a, const AreMatch& b) {
    return a.start == b.start && a.end == b.end;
}

std::string Show(const std::vector<AreMatch>& ms, size_t from) {
    std::string s;
    for (size_t i = from; i < ms.size() && i < from + 6; ++i)
        s += std::to_string(ms[i].start) + "-" + std::to_string(ms[i].end) + " ";
    return s;
}

// The engine's searches one after another, each from the end of the match before (the plain path).
std::vector<AreMatch> EngineMatches(const RegexHandle& h, const std::string& text) {
    std::vector<AreMatch> out;
    for (uint64_t from = 0; from <= text.size();) {
        AreMatch m{-1, -1};
        const int64_t before = from > 0 ? static_cast<unsigned char>(text[from - 1]) : -1;
        const int r = RegexSearchFirst(h, text.data() + from, text.size() - from, before, false, m);
        EXPECT_TRUE(r == ARE_OK || r == ARE_NO_MATCH) << r;
        if (r != ARE_OK) break;
        out.push_back(AreMatch{m.start + int64_t(from), m.end + int64_t(from)});
        from = uint64_t(m.end) + from + (m.end == m.start ? 1 : 0);
    }
    return out;
}

// The scanner's calls over the text arriving `piece` bytes at a time, `room` matches at a call.
Found AheadMatches(RegexScanner& scan, const std::string& text, size_t piece, size_t room) {
    Found f;
    std::vector<AreMatch> buf(room);
    uint64_t from = 0, fed = 0;
    for (;;) {
        fed = text.size() - fed < piece ? text.size() : fed + piece;
        const bool atEnd = fed == text.size();
        for (;;) {
            const int64_t before = from > 0 ? static_cast<unsigned char>(text[from - 1]) : -1;
            size_t found = 0;
            uint64_t resume = 0;
            const int r = scan.Matches(text.data() + from, fed - from, before, !atEnd, false, buf.data(),
                                       room, found, resume);
            if (r != ARE_OK) return Found{f.matches, "result " + std::to_string(r)};
            if (found > room || resume > fed - from) return Found{f.matches, "count or resume out of range"};
            uint64_t last = 0;
            for (size_t i = 0; i < found; ++i) {
                const AreMatch& m = buf[i];
                if (m.start < int64_t(last) || m.end <= m.start || uint64_t(m.end) > fed - from)
                    return Found{f.matches, "a match out of order or out of the text"};
                f.matches.push_back(AreMatch{m.start + int64_t(from), m.end + int64_t(from)});
                last = uint64_t(m.end);
            }
            if (resume < last) return Found{f.matches, "resumes inside a match given"};
            if (found == room && resume != last) return Found{f.matches, "a full call resumes elsewhere"};
            from += resume;
            if (found < room) break;
        }
        if (atEnd) {
            if (from != text.size())
                f.failure = "the last call does not reach the end: " + std::to_string(from) + " of " +
                            std::to_string(text.size());
            return f;
        }
    }
}

std::string Repeat(const std::string& unit, size_t bytes) {
    std::string s;
    while (s.size() < bytes)
        s += unit;
    return s;
}

// Runs of a few units each, as a text that switches between thick and thin matches every few
// dozen bytes.
std::string Adversarial(std::mt19937& rng, size_t bytes) {
    static const char* const kUnits[] = {"A1 ", "Ab",  "a ", "ab", "x_y ", "0x1F ", "\t",  "aA",
                                         "a\n", "Z9_", "  ", "AB", "b4cy", "Q",     "xa0y"};
    std::string s;
    while (s.size() < bytes) {
        const std::string unit = kUnits[rng() % std::size(kUnits)];
        for (unsigned i = rng() % 9 + 1; i > 0; --i)
            s += unit;
    }
    return s;
}

std::string Sparse(std::mt19937& rng, size_t bytes) {
    static const char* const kWords[] = {"int",  "return", "x",  "(void)", "for", "{",    "}",
                                         "i++;", "n",      "Ab", "Q1",     "\tq", "0x1f", "xb2y"};
    std::string s;
    while (s.size() < bytes) {
        const size_t k = rng() % 40;
        s += k < std::size(kWords) - 5 ? kWords[k] : k < std::size(kWords) ? kWords[k] : "value";
        s += " \n;,"[rng() % 4];
    }
    return s;
}

} // namespace

TEST(RegexScannerAhead, ManyMatchesAtACallAreTheEngineSearchesOneAfterAnother) {
    const struct {
        const char* pattern;
        bool icase;
    } patterns[] = {
        // A run of sets begins every match and is one; the automaton ends it.
        {"[A-Z][a-z]+", false},
        {"[ \t][a-z]+", false},
        {"[A-Z][0-9]+", false},
        {"[a-z][0-9]+[a-z_]*", false},
        {"[0-9][0-9a-fx]+", false},
        {"[A-Z][A-Z0-9_]{3,}", false},
        {"[a-z]{3,}", true},
        // A fixed run is the match.
        {"[A-Z][0-9]", false},
        {"x[a-f][0-9]y", false},
        {"Y|Q", false},
        {"[a-z]{2}[0-9]", true},
    };
    std::mt19937 rng(7211);
    const std::vector<std::pair<std::string, std::string>> texts = {
        {"AbAb", Repeat("Ab", 5000) + "\n"},
        {"blank letters", Repeat(" a b c", 5000)},
        {"A1", Repeat("A1 ", 5000)},
        {"adversarial", Adversarial(rng, 12000)},
        {"sparse", Sparse(rng, 12000)},
        // Matches that grow across many pieces, and ones at the text's very ends.
        {"growing", "Ab" + std::string(3000, 'a') + "9" + std::string(2000, 'b') + " A10x1fQ" +
                        std::string(1500, '0') + "Aa"},
        {"ends", "Qa1"},
    };
    for (const unsigned bits : {256u, 0u}) {
        detail::regex::AreLimitClassRunVectorBits(bits);
        for (const auto& p : patterns) {
            const RegexHandle h = CompileForScan(p.pattern, p.icase, true);
            ASSERT_TRUE(h);
            for (const auto& [name, text] : texts) {
                SCOPED_TRACE(std::string(p.pattern) + " on " + name + ", vector bits " +
                             std::to_string(bits));
                const std::vector<AreMatch> want = EngineMatches(h, text);
                for (const size_t room : {size_t(1), size_t(3), size_t(128)})
                    for (const size_t piece : {size_t(1), size_t(7), size_t(64), size_t(1000), text.size()}) {
                        RegexScanner scan(h);
                        ASSERT_TRUE(scan.FindsMatchesAhead());
                        const Found got = AheadMatches(scan, text, piece, room);
                        ASSERT_EQ(got.failure, "") << "room " << room << ", pieces of " << piece;
                        size_t i = 0;
                        while (i < want.size() && i < got.matches.size() && want[i] == got.matches[i])
                            ++i;
                        ASSERT_TRUE(i == want.size() && i == got.matches.size())
                            << "room " << room << ", pieces of " << piece << ": from match " << i
                            << " the engine gives " << Show(want, i) << "; the calls give "
                            << Show(got.matches, i);
                    }
                // The dense texts are what the shape is for: no test of an empty list.
                if (name == "AbAb" && std::string(p.pattern) == "[A-Z][a-z]+") {
                    EXPECT_EQ(want.size(), 2500u);
                }
            }
        }
    }
    detail::regex::AreLimitClassRunVectorBits(256);
}

TEST(RegexScannerAhead, OnlyPatternsARunsSearchDecidesAreSearchedAhead) {
    // A word constraint, a line end or a lookahead behind the run, a run that begins no match by
    // itself, or no run at all: each match needs more than the run's search.
    for (const char* pattern : {"***:\\y[A-Z][a-z]+", "***:[A-Z][a-z]+\\M", "[A-Z][a-z]+$", "[A-Z]+",
                                "(ab|cd)x*", "***:[A-Z][a-z]+(?=x)", "[A-Z][a-z]+[A-Z]", "foo[a-z]+"}) {
        SCOPED_TRACE(pattern);
        RegexScanner scan(CompileForScan(pattern, false, true));
        EXPECT_FALSE(scan.FindsMatchesAhead());
    }
}
