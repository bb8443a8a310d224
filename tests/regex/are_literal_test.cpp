// Searches that skip the lines without the pattern's literal find exactly the match of a scan of
// the whole text: checked against the same pattern compiled to want details (which always scans
// the whole text) and against the C library.
#include <regex.h>

#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "regex/are.h"
#include "regex/are_compile.h"
#include "regex/are_literal.h"
#include "string/npos.h"

using namespace Zorv;

namespace {

struct Found {
    int rc;
    int64_t start, end;
    bool operator==(const Found& o) const {
        return rc == o.rc && (rc != ARE_OK || (start == o.start && end == o.end));
    }
};

Found SearchOnce(const std::string& pattern, int32_t flags, const std::string& text) {
    AreRegex re;
    EXPECT_EQ(AreCompile(&re, pattern.data(), pattern.size(), flags), ARE_OK) << pattern;
    AreMatch m{-1, -1};
    AreDetails details{};
    int rc = AreExec(&re, text.data(), text.size(), &details, 1, &m, 0);
    AreFree(&re);
    return {rc, m.start, m.end};
}

// The program's literal, a pair of characters written as a bracket: "" when it has none.
std::string LiteralOf(const std::string& pattern, int32_t flags) {
    AreRegex re;
    EXPECT_EQ(AreCompile(&re, pattern.data(), pattern.size(), flags), ARE_OK);
    const auto& lit =
        static_cast<const detail::regex::AreProgram<detail::regex::AreNarrow>*>(re.program)->literal;
    std::string s;
    for (int32_t i = 0; i < lit.length; i++) {
        auto a = static_cast<char>(lit.bytes[i][0]);
        auto b = static_cast<char>(lit.bytes[i][1]);
        if (lit.count[i] == 1)
            s += a;
        else
            s += std::string("[") + std::min(a, b) + std::max(a, b) + "]";
    }
    AreFree(&re);
    return s;
}

TEST(AreLiteral, FoundWhereEveryMatchHoldsItAndNoMatchHoldsANewline) {
    struct Case {
        const char* pattern;
        int32_t flags;
        const char* literal; // "": the search scans the whole text
    } cases[] = {
        {"[A-Z]+_RESUME", ARE_EXTENDED, "_RESUME"},
        {"mutex_(un)?lock", ARE_EXTENDED, "lock"}, // "k" is rarer than anything in "mutex_"
        {"static (int|void) [a-z_]+\\(", ARE_EXTENDED, "static "},
        {"mutex_lock", ARE_EXTENDED | ARE_IGNORE_CASE, "[Mm][Uu][Tt][Ee][Xx]_[Ll][Oo][Cc][Kk]"},
        {"a|b", ARE_EXTENDED, "[ab]"},
        {"ab|cd", ARE_EXTENDED, ""},    // no one position in every match
        {"ab.*cd", ARE_EXTENDED, ""},   // "." takes a newline
        {"ab[^x]cd", ARE_EXTENDED, ""}, // so does a negated bracket
        {"ab[^x]cd", ARE_EXTENDED | ARE_NEWLINE_STOP, "ab"},
        {"^abc", ARE_EXTENDED | ARE_NEWLINE_ANCHOR, "abc"}, // the newline is only its left context
        {"abc\n", ARE_ADVANCED, ""},                        // a newline in the match
        {"(a)\\1", ARE_ADVANCED, ""},                       // back references verify against the whole text
        {"ab(?=c)", ARE_ADVANCED, ""},                      // lookahead reads past the line
    };
    for (const auto& c : cases)
        EXPECT_EQ(LiteralOf(c.pattern, c.flags), c.literal) << c.pattern;
}

TEST(AreLiteral, SkippingLinesFindsTheMatchOfTheWholeScan) {
    const char* const patterns[] = {"[A-Z]+_RESUME", "mutex_(un)?lock", "static (int|void) [a-z_]+\\(",
                                    "x?ab+c",        "(ab|cd)ef",       "^abc",
                                    "abc$",          "[[:<:]]ab",       "ab[[:>:]]",
                                    "ab[^x]cd"};
    const char* const pieces[] = {"ab",     "c",      "\n",   "abc",     "_RESUME", "FOO",
                                  "mutex_", "unlock", "lock", "static ", "int ",    "void ",
                                  "name(",  "ef",     "cd",   "x",       " "};
    std::mt19937 rng(1216);
    for (const char* pattern : patterns)
        for (int32_t icase : {0, int32_t{ARE_IGNORE_CASE}})
            for (int round = 0; round < 150; round++) {
                std::string text;
                int n = static_cast<int>(rng() % 12);
                for (int i = 0; i < n; i++)
                    text += pieces[rng() % std::size(pieces)];
                if (rng() % 3 == 0)
                    for (char& ch : text)
                        if (rng() % 4 == 0)
                            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
                const int32_t flags =
                    ARE_EXTENDED | icase | (std::strcmp(pattern, "ab[^x]cd") == 0 ? ARE_NEWLINE_STOP : 0);
                Found fast = SearchOnce(pattern, flags, text);
                Found whole = SearchOnce(pattern, flags | ARE_WANT_DETAILS, text);
                ASSERT_EQ(fast, whole) << pattern << " on \"" << text << "\"";
                regex_t oracle;
                if (std::strstr(pattern, "[[:")) continue; // no word-boundary items in the C library
                ASSERT_EQ(regcomp(&oracle, pattern,
                                  REG_EXTENDED | (icase ? REG_ICASE : 0) |
                                      ((flags & ARE_NEWLINE_STOP) ? REG_NEWLINE : 0)),
                          0);
                regmatch_t pm[1];
                Found want{regexec(&oracle, text.c_str(), 1, pm, 0) == 0 ? ARE_OK : ARE_NO_MATCH, pm[0].rm_so,
                           pm[0].rm_eo};
                regfree(&oracle);
                if ((flags & ARE_NEWLINE_STOP) == 0) {
                    EXPECT_EQ(fast, want) << pattern << " on \"" << text << "\"";
                }
            }
}

// One scan of a literal with a choice of two bytes serves a series of searches whose start only goes
// forward and whose end grows and shrinks (a run of lines joined one after another): each search
// finds the first occurrence that ends by its end, as a search of that stretch alone does; so with
// one of the two bytes frequent, rare or absent, and with the choice at the key place or beside it.
TEST(AreLiteral, AScanKeptOverSearchesFindsWhatEachSearchAloneFinds) {
    std::mt19937 rng(7741);
    for (int round = 0; round < 300; ++round) {
        detail::regex::AreLiteral lit;
        lit.length = 2;
        lit.key = round % 2;
        lit.count[0] = 2;
        lit.bytes[0][0] = ' ';
        lit.bytes[0][1] = '\t';
        lit.count[1] = 1;
        lit.bytes[1][0] = 'a';
        // The second byte of the choice: as frequent as the first, rare, or absent.
        const int tabs = round % 3 == 0 ? 20 : round % 3 == 1 ? 1 : 0;
        std::string text(200 + rng() % 400, 'x');
        for (char& c : text) {
            const auto r = int(rng() % 100);
            c = r < 20 ? ' ' : r < 20 + tabs ? '\t' : r < 60 ? 'a' : 'x';
        }
        auto holds = [&](size_t i) { return (text[i] == ' ' || text[i] == '\t') && text[i + 1] == 'a'; };
        detail::regex::AreLiteralScan kept(&lit);
        size_t from = 0;
        while (from < text.size()) {
            const size_t span = rng() % 60;
            const size_t stop = from + span <= text.size() ? from + span : text.size();
            const char* got = kept.Find(text.data() + from, text.data() + stop);
            size_t want = npos;
            for (size_t i = from; i + 2 <= stop && want == npos; ++i)
                if (holds(i)) want = i;
            ASSERT_EQ(got ? size_t(got - text.data()) : npos, want) << "round " << round << " from " << from;
            from += 1 + rng() % 8;
        }
    }
}

} // namespace
