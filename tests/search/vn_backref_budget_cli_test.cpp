// Back-reference searches of vn on long lines: lines that used to run out of the engine's work
// budget answer, and a search that does run out says why in its one fatal line.
#include <string>

#include <gtest/gtest.h>

#include "vn_test_util.h"

using vntest::Quote;
using vntest::RunVn;
using vntest::TempDir;

namespace {

TEST(VnBackrefBudget, LongLinesAnswerAndAnExhaustedSearchSaysWhy) {
    struct Case {
        const char* name;
        std::string line;
        const char* pattern;
        std::string out;
        std::string err;
        int code;
    };
    const std::string fatal =
        "[FATAL ERROR] regular expression search failed: the pattern needs more work on "
        "this input than the engine allows (error 12)\n";
    const Case cases[] = {
        {"call.txt", std::string(8000, 'a') + " b(", "-r:***:(\\w+\\s*\\()|(z)\\2", "8001:2\n", "", 0},
        {"runs.txt", std::string(2000, 'a') + "b", "-r:***:(a*)(a*)\\1\\2\\1b", "0:2001\n", "", 0},
        // Some 18 million placements, each failing: beyond the budget.
        {"many.txt", std::string(6001, 'a') + "c", "-r:***:^(a*)(a*)\\1\\2c", "", fatal, 255},
    };
    TempDir t;
    for (const Case& c : cases) {
        t.Write(c.name, c.line + "\n");
        const auto r = RunVn(t.Path(), std::string(c.name) + " " + Quote(c.pattern) + " -o:B:S");
        EXPECT_EQ(r.out, c.out) << c.pattern;
        EXPECT_EQ(r.err, c.err) << c.pattern;
        EXPECT_EQ(r.code, c.code) << c.pattern;
    }
}

} // namespace
