// Patterns that vn searches by a run of byte classes, end to end: from a file and from a pipe, in
// the regular and the case-ignoring mode, with offsets and with the total, on inputs of 64 bytes
// and more where the run search reads its vector blocks. Each reports the matches a plain scan of
// the input finds, no more and no fewer.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vn_test_util.h"

using vntest::Quote;
using vntest::RunVn;
using vntest::RunVnStdin;
using vntest::TempDir;

namespace {

// Lines of 8 letters a or b, a space and up to 10 of a, b and _.
std::string AbLines() {
    std::mt19937 rng(20000);
    std::string s;
    for (int i = 0; i < 5000; ++i) {
        for (int j = 0; j < 8; ++j)
            s += "ab"[rng() % 2];
        s += ' ';
        for (int j = static_cast<int>(rng() % 11); j > 0; --j)
            s += "ab_"[rng() % 3];
        s += '\n';
    }
    return s;
}

// Each run of "[ab][ab]b.[ab][ab]b." (the dot no newline) as "offset:8", one after another.
std::string AbRuns(const std::string& s) {
    std::string out;
    auto in = [&](size_t p, size_t i) {
        const char c = s[p + i];
        return i % 4 == 3 ? c != '\n' : i % 4 == 2 ? c == 'b' : c == 'a' || c == 'b';
    };
    for (size_t p = 0; p + 8 <= s.size();) {
        size_t i = 0;
        while (i < 8 && in(p, i))
            ++i;
        if (i < 8) {
            ++p;
            continue;
        }
        out += std::to_string(p) + ":8\n";
        p += 8;
    }
    return out;
}

// "" when the outputs are the same, or the first line where they part (the outputs run to thousands
// of lines).
std::string FirstDifference(const std::string& want, const std::string& got) {
    if (want == got) return "";
    size_t at = 0;
    while (at < want.size() && at < got.size() && want[at] == got[at])
        ++at;
    const size_t line = want.rfind('\n', at == 0 ? 0 : at - 1);
    const size_t from = line == std::string::npos || at == 0 ? 0 : line + 1;
    return "from byte " + std::to_string(from) + ": want \"" + want.substr(from, 60) + "\", got \"" +
           got.substr(from, 60) + "\"";
}

TEST(VnClassRuns, RunsFromAFileAndAPipeAreTheMatches) {
    TempDir t;
    const std::string lines = AbLines();
    const struct {
        const char* name;
        std::string input;
        const char* pattern;
        std::string spans; // "offset:length" lines
    } cases[] = {
        {"lines", lines, "***:(?n)[ab][ab]b.[ab][ab]b.", AbRuns(lines)},
        {"lines, a group repeated", lines, "***:(?n)([ab][ab]b.){2}", AbRuns(lines)},
        {"62 dashes", std::string(62, '-') + "aababaab\n", "***:(?n)[ab][ab]b.[ab][ab]b.", ""},
        {"62 newlines",
         std::string(62, '\n') + "29a\xe9"
                                 "a\n",
         "***:(?n)\\d[0-9][a\\xff][\\xe9][a\\xff]", "62:5\n"},
        {"86 bytes", std::string(15, 'x') + "ABc - " + std::string(64, 'y') + "\n",
         "***:[[:upper:]][[:upper:]][a-z]\\s-\\s", "15:6\n"},
        {"64 bytes", std::string(58, 'q') + "  ab\xe9\xe9", "***:[ \\t][ \\t].[^\\x80-\\xff].[\\x80-\\xff]",
         "58:6\n"},
        {"65 bytes", std::string(58, 'q') + "  ab\xe9\xe9\n", "***:[ \\t][ \\t].[^\\x80-\\xff].[\\x80-\\xff]",
         "58:6\n"},
    };
    for (const auto& c : cases) {
        t.Write("in.txt", c.input);
        const size_t count = std::count(c.spans.begin(), c.spans.end(), '\n');
        const std::string total = count == 0 ? ""
                                             : "## total find " + std::to_string(count) +
                                                   " matchs in 1 files (search in 1 files).\n";
        // A file and a pipe, offsets alone and with the total, in both modes.
        const struct {
            const char* mode;
            const char* args;
            bool pipe, total;
        } runs[] = {
            {"-r:", " in.txt -o:B:S", false, false},
            {"-r:", " -stdin -o:B:S", true, false},
            {"-r:", " in.txt -tmc -o:B:S", false, true},
            {"-ric:", " -stdin -tmc -o:B:S", true, true},
        };
        for (const auto& run : runs) {
            const std::string args = Quote(run.mode + std::string(c.pattern)) + run.args;
            SCOPED_TRACE(std::string(c.name) + ": " + args);
            const auto r = run.pipe ? RunVnStdin(t.Path(), args, c.input) : RunVn(t.Path(), args);
            EXPECT_EQ("", FirstDifference(c.spans + (run.total ? total : ""), r.out));
            EXPECT_EQ(count ? 0 : 1, r.code);
            EXPECT_EQ("", r.err);
        }
    }
}

} // namespace
