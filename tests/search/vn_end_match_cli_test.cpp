// An empty match at the very end of an input: no line is printed for it and it is not counted, but
// the run has found something (return code 0), from a file as from standard input, a redirected
// file or a pipe.
#include <sys/wait.h>

#include <cstdlib>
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

// `vn <args> -stdin` reading `input` through a pipe: the input's end comes with a read of its own,
// after the text.
vntest::Result RunVnPiped(const std::string& cwd, const std::string& args, const std::string& input) {
    TempDir io;
    const std::string in = io / "in", out = io / "out", err = io / "err";
    vntest::WriteFile(in, input);
    const std::string cmd = "cd " + Quote(cwd) + " && cat " + Quote(in) + " | LC_ALL=C.UTF-8 " + VN_BINARY +
                            " " + args + " -stdin >" + Quote(out) + " 2>" + Quote(err);
    return vntest::RunCommand(cmd, out, err);
}

// Under every line-end format, given or detected: a pipe gives what the file gives, the empty match
// at the very end included, also when the last read brings nothing but the input's end.
TEST(VnEndMatch, APipeFindsTheEndAsTheFileDoes) {
    struct Format {
        const char* name;
        const char* eol;
    };
    const Format formats[] = {{"unix", "\n"}, {"dos", "\r\n"}, {"mac", "\r"}, {"auto", "\r\n"}};
    // Each matches the empty string at the very end of "ab" + terminator; the last never matches.
    const std::string patterns[] = {"-r:^$", "-rnnl:x*$", "-rnnl:b?$", "-r:x*$", "-rnnl:a$"};
    TempDir t;
    for (const Format& f : formats) {
        const std::string eol = f.eol;
        const std::string texts[] = {"ab" + eol, "ab" + eol + "ab" + eol, "ab"};
        for (const std::string& text : texts) {
            t.Write("e.txt", text);
            for (const std::string& pattern : patterns) {
                // Lines are shown by number and offset: a pipe shows the text of a line with its own
                // terminator.
                const std::string args = Quote(pattern) + " -format:" + f.name + " -o:l:o:s -tmc";
                const vntest::Result file = RunVn(t.Path(), "e.txt " + args);
                const vntest::Result pipe = RunVnPiped(t.Path(), args, text);
                const std::string what = pattern + " -format:" + f.name + " on " + Quote(text);
                EXPECT_EQ(file.out, pipe.out) << what;
                EXPECT_EQ(file.code, pipe.code) << what;
                EXPECT_EQ("", pipe.err) << what;
                // The found flag of the end's empty match (under the newline mode "^" needs a newline
                // in front).
                if (text == "ab" + eol) {
                    const bool none = pattern == "-rnnl:a$" || (pattern == "-r:^$" && eol == "\r");
                    EXPECT_EQ(none ? 1 : 0, pipe.code) << what;
                }
            }
        }
    }
}

} // namespace
