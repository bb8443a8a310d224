// Searches that find a match a byte or two after the last one, one search after the other: a class
// with an optional word list behind it (the forward run without a skip, begun again for every
// match), the same framed so that the run skips (by the pair of the byte in front and the byte there,
// or by a run of classes), and a pattern that is one string (a byte, a folded string: its occurrence
// is the match, found by one byte search) or a few. Every match, search after search, against the
// whole search's, on texts thick with matches, full of near misses and nearly free of them; each
// reported match is the engine's own match from its start.
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "regex/regex_compile.h"
#include "regex/regex_scan.h"
#include "regex/regex_search.h"
#include "scan_test_util.h"

using namespace Zorv;

namespace {

// 0 dense (the pieces back to back), 1 adversarial (pieces cut short, glued to words, line ends),
// 2 sparse (long stretches of bytes no pattern here matches, a piece now and then).
std::string TextOf(std::mt19937& rng, int kind) {
    static const char* const pieces[] = {"sqlite3", "xGeo",     "a",        "_",   "Zint", "char", "=",
                                         "==",      "SampliFO", "sAmPlIfO", "zq",  "QZ",   " ab ", "\tx\t",
                                         "GLx",     "XK_",      "FooBar",   "xGe", "sqli", "\n",   "9"};
    std::string text;
    const size_t length = kind == 2 ? 3000 + rng() % 3000 : 1 + rng() % 400;
    while (text.size() < length) {
        if (kind == 2 && rng() % 40 != 0) {
            text += "0123456789 ;()\n"[rng() % 15];
            continue;
        }
        const std::string piece = pieces[rng() % std::size(pieces)];
        text += kind == 1 && rng() % 3 == 0 ? piece.substr(0, 1 + rng() % piece.size()) : piece;
        if (kind == 1 && rng() % 4 == 0) text += "(\n 7"[rng() % 4];
    }
    return text;
}

} // namespace

TEST(RegexScannerDense, MatchAfterMatchIsTheWholeSearchs) {
    const struct {
        const char* pattern;
        bool icase;
        bool forward;    // the forward run's (no string to look for)
        bool occurrence; // an occurrence of the strings is the match
    } cases[] = {
        {"[_a-zA-Z](sqlite3|xGeo)?", false, true, false},
        {"[a-z](int|char)?", false, true, false},
        {"[A-Z](GL|XK)?[0-9]*", false, true, false},
        {"[_a-zA-Z](sqlite3|xGeo)?", true, true, false},
        {"***:\\y[A-Z][a-z]+[A-Z]\\w*", false, true, false}, // skips by the byte in front
        {"[ \t][a-z]+[ \t]", false, true, false},            // skips by a run of classes
        {"=", false, false, true},
        {"***:(?i)samplifo", false, false, true},
        {"sampliFO", true, false, true},
        {"zq|qz", false, false, true},
        {"***:\\m[0-9a-f]?SampliFO(newLin|Z_STR)?\\M", true, false, false},
    };
    std::mt19937 rng(7611);
    size_t checked = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.pattern) + (k.icase ? " (icase)" : ""));
        const RegexHandle h = CompileForScan(k.pattern, k.icase, false);
        ASSERT_TRUE(h);
        {
            RegexScanner scan(h);
            if (k.forward) {
                EXPECT_EQ(scan.GetMode(), RegexScanner::Mode::kForward);
            }
            EXPECT_EQ(scan.OccurrenceIsMatch(), k.occurrence);
        }
        for (int round = 0; round < 30; ++round) {
            const int kind = round % 3;
            const std::string text = TextOf(rng, kind);
            for (const bool notEol : {false, true})
                for (const bool atStart : {false, true}) {
                    RegexScanner scan(h);
                    const auto want =
                        SearchEveryMatch(text, notEol, atStart,
                                         [&](const char* t, uint64_t n, int64_t b, bool e, AreMatch& m) {
                                             return RegexSearchFirst(h, t, n, b, e, m);
                                         });
                    const auto got =
                        SearchEveryMatch(text, notEol, atStart,
                                         [&](const char* t, uint64_t n, int64_t b, bool e, AreMatch& m) {
                                             return scan.SearchFirst(t, n, b, e, m);
                                         });
                    ASSERT_EQ(got, want) << "kind " << kind << " on \"" << text << "\"";
                    const auto rest =
                        SearchEveryMatch(text, notEol, atStart,
                                         [&](const char* t, uint64_t n, int64_t b, bool e, AreMatch& m) {
                                             return scan.SearchRest(t, n, b, e, m);
                                         });
                    ASSERT_EQ(rest, want) << "kind " << kind << " on \"" << text << "\"";
                    // Each match is the engine's own from its start, with what stands in front.
                    for (const auto& [s, e] : got) {
                        AreMatch m{-1, -1};
                        const int64_t before =
                            s > 0 ? static_cast<unsigned char>(text[s - 1]) : (atStart ? -1 : 'x');
                        ASSERT_EQ(RegexSearchFirst(h, text.data() + s, text.size() - s, before, notEol, m),
                                  ARE_OK);
                        EXPECT_EQ(m.start, 0) << s;
                        EXPECT_EQ(uint64_t(m.end), e - s) << s;
                    }
                    checked += got.size();
                }
        }
    }
    // Thick with matches: tens of thousands checked.
    EXPECT_GT(checked, 20000u);
}
