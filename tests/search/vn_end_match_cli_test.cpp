// An empty match at the very end of an input: no line is printed for it and it is not counted, but
// the run has found something (return code 0), from a file as from standard input.
#include <string>

#include <gtest/gtest.h>

#include "vn_test_util.h"

using vntest::Quote;
using vntest::RunVn;
using vntest::RunVnStdin;
using vntest::TempDir;

namespace {

struct EndCase {
    const char* text;
    const char* args; // shell-quoted switches
    bool fromStdin;
    const char* out;
    int code;
};

TEST(VnEndMatch, EmptyMatchAtTheEndSetsTheFoundFlag) {
    const EndCase cases[] = {
        {"ab", "'-r:$'", false, "", 0},
        {"ab", "'-r:$'", true, "", 0},
        {"ab\n", "'-rnnl:$'", false, "", 0},
        {"ab\n", "'-rnnl:$'", true, "", 0},
        {"xy", "'-r:(a*)*(b|$)'", false, "", 0},
        {"xy", "'-r:***:(a*)*\\1$'", false, "", 0},
        // Found, but neither printed nor counted: no count lines.
        {"ab", "'-r:$' -fmc -tmc", false, "", 0},
        // A match before the end is printed and counted; the one at the end only adds to the flag.
        {"ab", "'-r:b*' -tmc", true, "ab\nab\n## total find 2 matchs in 1 files (search in 1 files).\n", 0},
        {"ab", "'-r:$' -of", false, "e.txt\n", 0},
        // Controls: nothing at the end, nothing found.
        {"ab", "'-r:a$'", false, "", 1},
    };
    TempDir t;
    for (const EndCase& c : cases) {
        t.Write("e.txt", c.text);
        const vntest::Result r = c.fromStdin ? RunVnStdin(t.Path(), c.args, c.text)
                                             : RunVn(t.Path(), std::string("e.txt ") + c.args);
        EXPECT_EQ(r.code, c.code) << c.args << " on " << Quote(c.text) << (c.fromStdin ? " (stdin)" : "");
        EXPECT_EQ(r.out, c.out) << c.args << " on " << Quote(c.text);
        EXPECT_EQ(r.err, "") << c.args;
    }
}

} // namespace
