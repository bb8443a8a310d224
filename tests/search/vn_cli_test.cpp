// The vn command end to end: result lines for the switches and format keys on small fixtures (8-bit
// and wide, LF, CRLF and CR), standard input, counts and return codes, the usage text and the error
// lines.
#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "vn_test_util.h"

using vntest::Quote;
using vntest::Result;
using vntest::RunVn;
using vntest::TempDir;

namespace {

class VnFixture : public testing::Test {
protected:
    void SetUp() override {
        m_t.Write("a.txt", "alpha one\nbeta two\nalpha three\n");
        m_t.Write("b.txt", "no match here\n");
        m_t.Write("c.log", "alpha in log\n");
        m_t.Write("empty.txt", "");
        m_t.Write("sub/d.txt", "deep alpha\n");
        m_t.Write("sub/inner/e.txt", "alpha\r\nALPHA\r\n");
        m_t.Write("other/f.txt", "alpha other\n");
        m_t.Write("mac.txt", "one\rtwo alpha\rthree");
    }
    Result Vn(const std::string& args) { return RunVn(m_t.Path(), args); }
    TempDir m_t;
};

std::vector<std::string> SortedLines(const std::string& s) {
    std::vector<std::string> lines;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    std::sort(lines.begin(), lines.end());
    return lines;
}

struct Golden {
    const char* args;
    const char* out;
    int code;
};

TEST_F(VnFixture, ResultLinesCountsAndReturnCodes) {
    const Golden cases[] = {
        {"-f:alpha a.txt", "a.txt:1:alpha one\na.txt:3:alpha three\n", 0},
        {"a.txt -F:alpha", "a.txt:1:alpha one\na.txt:3:alpha three\n", 0},
        {"-f:ALPHA a.txt", "", 1},
        {"-fic:ALPHA a.txt -o:l", "1\n3\n", 0},
        {"-f:alpha a.txt -fmc -tmc",
         "a.txt:1:alpha one\na.txt:3:alpha three\n## 2 matchs in file.\n\n"
         "## total find 2 matchs in 1 files (search in 1 files).\n",
         0},
        {"-f:alpha a.txt b.txt -tmc",
         "a.txt:1:alpha one\na.txt:3:alpha three\n## total find 2 matchs in 1 files (search in 2 files).\n",
         0},
        {"-f:beta a.txt a.txt -tmc -fmc", // a file listed twice is searched twice
         "a.txt:2:beta two\n## 1 matchs in file.\n\na.txt:2:beta two\n## 1 matchs in file.\n\n"
         "## total find 2 matchs in 2 files (search in 2 files).\n",
         0},
        {"-f:zzz a.txt -fmc -tmc", "", 1},
        {"-f:alpha empty.txt -tmc", "", 1},             // empty files are neither searched nor counted
        {"-f:three a.txt -o:O:s:k", "25:5:three\n", 0}, // the last word
        {"-f:a a.txt -o:O", "0\n4\n13\n19\n23\n", 0},   // every match, left to right
        {"-f:alpha a.txt -o:", "\n\n", 0},
        // An empty template counts: an empty line a match, none for the empty part behind the last LF.
        {"-r:$ a.txt -o: -tmc", "\n\n\n## total find 3 matchs in 1 files (search in 1 files).\n", 0},
        {"-l:4 a.txt -o: -tmc", "", 0},
        {"-l:2-3 a.txt", "beta two\nalpha three\n", 0},
        {"-l:2 a.txt", "beta two\nalpha three\n\n", 0}, // to the end, final LF included
        {"-l:3-2 a.txt", "alpha three\n", 0},
        {"-l:4 a.txt", "", 0}, // the empty part behind the last LF: nothing printed, but found
        {"-l:5 a.txt", "", 1},
        {"-l:0-2 a.txt", "", 1},
        {"-l:1-1 a.txt -o:l:o:s -fmc", "1:1:9\n## 1 matchs in file.\n\n", 0},
        {"-of -f:alpha a.txt b.txt -fmc -tmc", "a.txt\n", 0},
        {"-of -f:alpha b.txt", "", 1},
        {"-fic:alpha sub/inner/e.txt -o:l:o:c", "1:1:alpha\n2:1:ALPHA\n", 0}, // CRLF detected
        {"-f:alpha mac.txt -o:l:o:c", "2:5:two alpha\n", 0},                  // CR detected
        {"-f:alpha a.txt -format:MAC -o:l:c",                                 // one line of "\r"
         "1:alpha one\nbeta two\nalpha three\n\n1:alpha one\nbeta two\nalpha three\n\n", 0},
        {"-f:alpha sub/inner/e.txt -format:unix -o:l:c", "1:alpha\r\n", 0},
        {"-f:alpha sub/d.txt other/f.txt", "sub/d.txt:1:deep alpha\nother/f.txt:1:alpha other\n", 0},
        {"-f:alpha sub/inner/e.txt", "e.txt:1:alpha\n", 0},
        {"-f:deep sub", "d.txt:1:deep alpha\n", 0}, // a directory lists its files
    };
    for (const Golden& c : cases) {
        Result r = Vn(c.args);
        EXPECT_EQ(c.out, r.out) << c.args;
        EXPECT_EQ("", r.err) << c.args;
        EXPECT_EQ(c.code, r.code) << c.args;
    }
}

TEST_F(VnFixture, FullPathsAndRecursion) {
    Result r = Vn("-f:alpha a.txt '-o:[F]:[l]:[o]nc'");
    EXPECT_EQ("[" + m_t / "a.txt" + "]:[1]:[1]\nalpha one\n[" + m_t / "a.txt" + "]:[3]:[1]\nalpha three\n",
              r.out);
    r = Vn("-of:F -f:alpha a.txt");
    EXPECT_EQ(m_t / "a.txt" + "\n", r.out);
    r = Vn("-s -f:alpha '*.txt' -tmc");
    EXPECT_EQ(0, r.code);
    EXPECT_EQ(SortedLines("a.txt:1:alpha one\na.txt:3:alpha three\nsub/d.txt:1:deep alpha\n"
                          "sub/inner/e.txt:1:alpha\nother/f.txt:1:alpha other\nmac.txt:2:two alpha\n"
                          "## total find 6 matchs in 5 files (search in 6 files).\n"),
              SortedLines(r.out));
    // Without -s only the top directory; a pattern with a directory part names its files relative
    // to that directory.
    EXPECT_EQ(SortedLines("a.txt:1:alpha one\na.txt:3:alpha three\nmac.txt:2:two alpha\n"),
              SortedLines(Vn("-f:alpha '*.txt'").out));
    EXPECT_EQ("d.txt:1:deep alpha\n", Vn("-f:alpha 'sub/*.txt'").out);
    EXPECT_EQ(SortedLines("d.txt:1:deep alpha\ninner/e.txt:1:alpha\n"),
              SortedLines(Vn("-s -f:alpha 'sub/*'").out));
    // A link back to an ancestor does not make the recursion go round.
    ASSERT_EQ(0, symlink("..", (m_t / "sub/inner/up").c_str()));
    EXPECT_EQ(SortedLines("d.txt:1:deep alpha\ninner/e.txt:1:alpha\n"),
              SortedLines(Vn("-s -f:alpha 'sub/*'").out));
}

TEST_F(VnFixture, StandardInput) {
    const std::string text = "one\ntwo\nthree two\n";
    EXPECT_EQ("two\nthree two\n", vntest::RunVnStdin(m_t.Path(), "-f:two", text).out);
    // -stdin ignores the patterns; the name is "stdin" under both name keys.
    Result r = vntest::RunVnStdin(m_t.Path(), "-f:two -stdin a.txt -o:f:F:l -tmc", text);
    EXPECT_EQ("stdin:stdin:2\nstdin:stdin:3\n## total find 2 matchs in 1 files (search in 1 files).\n",
              r.out);
    EXPECT_EQ(0, r.code);
    r = vntest::RunVnStdin(m_t.Path(), "-f:two", "");
    EXPECT_EQ("", r.out);
    EXPECT_EQ(1, r.code);
    // Standard input uses "\n" whatever -format says; detection still runs when -format is absent.
    EXPECT_EQ("2:two\n", vntest::RunVnStdin(m_t.Path(), "-f:two -format:mac -o:l:c", "one\ntwo\n").out);
    EXPECT_EQ("2:two\n", vntest::RunVnStdin(m_t.Path(), "-f:two -o:l:c", "one\r\ntwo\r\n").out);
    EXPECT_EQ("2:1:two\n", vntest::RunVnStdin(m_t.Path(), "-l:2-2 -o:l:o:k", "one\r\ntwo\r\nx").out);
    // Wide standard input is converted from the system encoding, like the pattern; text the
    // converter rejects does not end the input: the lines behind it are still searched.
    r = vntest::RunVnStdin(m_t.Path(), "-unicode -f:two -o:l:o:c", "a\xff\xfe\xc3 one\nlast two\n");
    EXPECT_EQ("2:6:last two\n", r.out);
    r = vntest::RunVnStdin(m_t.Path(), "-unicode -f:\xc3\xa9 -o:l:O:k", "x\ncaf\xc3\xa9 two\n");
    EXPECT_EQ("2:5:\xc3\xa9\n", r.out);
    EXPECT_EQ("", r.err);
}

TEST_F(VnFixture, WideFiles) {
    m_t.WriteWide("w.txt", "h\xc3\xa9llo w\xc3\xb6rld\nsecond hello\n");
    m_t.WriteWide("wcrlf.txt", "Alpha\r\nbeta ALPHA\r\n");
    m_t.Write("short.txt", std::string("a\0\0\0b\0\0\0c", 9)); // 2 characters and a cut-off byte
    Result r = Vn("-unicode -f:llo w.txt -o:l:o:O:b:B:s:S:k");
    EXPECT_EQ("1:3:2:12:8:3:12:llo\n2:10:21:40:84:3:12:llo\n", r.out);
    r = Vn("-unicode -f:second w.txt -o:c");
    EXPECT_EQ("second hello\n", r.out);
    // Lines go back to the system encoding (UTF-8 here), and a widened pattern folds by Unicode.
    r = Vn("-unicode -fic:\xc3\x89L w.txt -o:l:o:k:c");
    EXPECT_EQ("1:2:\xc3\xa9l:h\xc3\xa9llo w\xc3\xb6rld\n", r.out);
    r = Vn("-unicode -fic:alpha wcrlf.txt -fmc");
    EXPECT_EQ("wcrlf.txt:1:Alpha\nwcrlf.txt:2:beta ALPHA\n## 2 matchs in file.\n\n", r.out);
    r = Vn("-unicode -l:2 wcrlf.txt '-o:k|s|S'");
    EXPECT_EQ("beta ALPHA\r\n|12|48\n", r.out);
    r = Vn("-unicode -f:b short.txt -o:O:C");
    EXPECT_EQ(std::string("1:ab\n"), r.out);
    EXPECT_EQ(1, Vn("-unicode -f:c short.txt").code);
}

TEST_F(VnFixture, UsageTextIsByteExact) {
    const std::string golden = vntest::ReadFile(std::string(TEST_SOURCE_DIR) + "/golden/usage.txt");
    ASSERT_EQ(6193u, golden.size());
    for (const char* args : {"", "-h", "-H -f:x a.txt", "-? a.txt", "-f: a.txt", "-l: a.txt", "a.txt"}) {
        Result r = Vn(args);
        EXPECT_EQ(golden, r.out) << args;
        EXPECT_EQ("", r.err) << args;
        EXPECT_EQ(0, r.code) << args;
    }
}

TEST_F(VnFixture, ErrorLines) {
    struct Case {
        const char* args;
        std::string err;
        int code;
    } cases[] = {
        {"-f:x 'nomatch*.zzz'", "[FATAL ERROR] can't find the file(s)!\n", 255},
        {"-f:x ''", "[FATAL ERROR] Zorv runtime lib error: CDir::GetPathDir - nothing to match\n", 255},
        {"-of -f:x", "[FATAL ERROR] switch \"stdin\" can't use with switch \"of\"!\n", 255},
        {"-r:'x(' a.txt", "[FATAL ERROR] invalid regular expression: x( (error 8)\n", 255},
        {"-rnnlic:'x(' -unicode a.txt", "[FATAL ERROR] invalid regular expression: x( (error 8)\n", 255},
        {"-f:x nosuchdir/a.txt",
         "[FATAL ERROR] Zorv runtime lib error: CDir::Open - error open dir, not exist\n"
         "  dir to open         = " +
             m_t / "nosuchdir/" + "\n  current working dir = " + m_t.Path() + "/\n\n",
         255},
    };
    for (const Case& c : cases) {
        Result r = Vn(c.args);
        EXPECT_EQ("", r.out) << c.args;
        EXPECT_EQ(c.err, r.err) << c.args;
        EXPECT_EQ(c.code, r.code) << c.args;
    }
}

TEST_F(VnFixture, UnreadableFilesAreReportedWithTheirFullPath) {
    m_t.Write("z.txt", "alpha last\n");
    // An exclusive lock held elsewhere makes the shared read fail at once (root can read any mode).
    const int fd = ::open((m_t / "a.txt").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, flock(fd, LOCK_EX));
    Result r = Vn("-f:alpha a.txt z.txt -tmc");
    EXPECT_EQ("z.txt:1:alpha last\n## total find 1 matchs in 1 files (search in 1 files).\n", r.out);
    EXPECT_EQ("[ERROR] failed open file: " + m_t / "a.txt" + "\n", r.err);
    EXPECT_EQ(0, r.code);
    r = Vn("-f:alpha z.txt a.txt z.txt -errstop");
    EXPECT_EQ("z.txt:1:alpha last\n", r.out);
    EXPECT_EQ("[FATAL ERROR] failed open file: " + m_t / "a.txt" + "\n", r.err);
    EXPECT_EQ(255, r.code);
    // Standard output and standard error keep their order in one stream.
    const std::string merged =
        vntest::Shell("cd " + Quote(m_t.Path()) + " && " + VN_BINARY + " -f:alpha z.txt a.txt z.txt 2>&1");
    EXPECT_EQ("z.txt:1:alpha last\n[ERROR] failed open file: " + m_t / "a.txt" + "\nz.txt:1:alpha last\n",
              merged);
    ::close(fd);
}

TEST_F(VnFixture, OnlyRegularFilesAreListed) {
    ASSERT_EQ(0, std::system(("mkfifo " + Quote(m_t / "pipe.txt")).c_str()));
    // Nobody writes the FIFO that the pattern meets: it is skipped silently, without waiting.
    Result r = RunVn(m_t.Path(), "-f:alpha 'p*.txt' a.txt -tmc");
    EXPECT_EQ(
        "a.txt:1:alpha one\na.txt:3:alpha three\n## total find 2 matchs in 1 files (search in 1 files).\n",
        r.out);
    EXPECT_EQ("", r.err);
}

TEST_F(VnFixture, OutputFailures) {
    // Large enough to fill a pipe: the reader goes away and vn ends quietly with -1.
    std::string big;
    for (int i = 0; i < 100000; ++i)
        big += "line " + std::to_string(i) + " alpha\n";
    m_t.Write("big.txt", big);
    const std::string piped = vntest::Shell("cd " + Quote(m_t.Path()) + " && bash -c '" + VN_BINARY +
                                            " -f:alpha big.txt 2>err.txt | head -c 10 >/dev/null; "
                                            "echo ${PIPESTATUS[0]}'");
    EXPECT_EQ("255\n", piped);
    EXPECT_EQ("", vntest::ReadFile(m_t / "err.txt"));
    // Any other write failure is reported.
    const std::string full = vntest::Shell("cd " + Quote(m_t.Path()) + " && " + VN_BINARY +
                                           " -f:alpha a.txt 2>&1 >/dev/full; echo $?");
    EXPECT_EQ("[FATAL ERROR] failed writing standard output: No space left on device\n255\n", full);
    // A line longer than the output's buffer goes out straight from the input's window: its write
    // failing at once, or part way at the file size limit, is reported the same way.
    m_t.Write("long.txt", "alpha " + std::string(600000, 'x') + "\n");
    for (const char* to : {">/dev/full", "> out.txt"}) {
        SCOPED_TRACE(to);
        const std::string line =
            vntest::Shell("cd " + Quote(m_t.Path()) + " && (ulimit -f 256; " + VN_BINARY +
                          " -f:alpha long.txt -o:c 2>&1 " + to + "; echo $?)");
        EXPECT_EQ(std::string("[FATAL ERROR] failed writing standard output: ") +
                      (*to == '>' && to[1] == '/' ? "No space left on device" : "File too large") + "\n255\n",
                  line);
    }
    // What the limit let through is the line's start.
    const std::string part = vntest::ReadFile(m_t / "out.txt");
    EXPECT_TRUE(!part.empty() && part.size() < 600000 &&
                ("alpha " + std::string(600000, 'x')).rfind(part, 0) == 0)
        << part.size() << " bytes";
    // A large file (read through many windows) is searched whole.
    Result r = Vn("-f:99999 big.txt -o:l:O -tmc");
    EXPECT_EQ("100000:" + std::to_string(big.size() - 12) +
                  "\n## total find 1 matchs in 1 files (search in 1 files).\n",
              r.out);
}

} // namespace
