// The vn command reading its inputs as streams: line numbers and offsets after many windows against
// GNU grep, the line-end sample cut inside a CR LF, standard input searched as it arrives, and name
// and count lines written out as soon as they are found.
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "vn_test_util.h"

using vntest::Quote;
using vntest::RunVn;
using vntest::Shell;
using vntest::TempDir;

namespace {

const std::string kVn = VN_BINARY;

TEST(VnStream, OffsetsAndLineNumbersAfterManyWindowsAgreeWithGrep) {
    TempDir t;
    // About 3 MB: a dozen windows, lines of every length up to one longer than a window.
    std::string text;
    for (int i = 0; text.size() < 3'000'000; ++i) {
        text += "row " + std::to_string(i) + " needle" + std::string(i % 97, '.') + "\n";
        if (i % 5000 == 4999) text += std::string(400'000, 'y') + "needle end of a long line\n";
    }
    t.Write("big.txt", text);
    const auto r = RunVn(t.Path(), "big.txt -f:needle -o:l:B");
    ASSERT_EQ(0, r.code) << r.err;
    // grep -b -o prints line:offset:match; vn prints line:offset.
    const std::string want =
        Shell("cd " + Quote(t.Path()) + " && grep -F -n -b -o needle big.txt | sed 's/:needle$//'");
    EXPECT_EQ(want, r.out);
    // Counting only: the empty format prints an empty line per match.
    const auto c = RunVn(t.Path(), "big.txt -f:needle -tmc -o:");
    const std::string n = Shell("cd " + Quote(t.Path()) + " && grep -F -o needle big.txt | wc -l");
    EXPECT_EQ("## total find " + std::to_string(std::stoul(n)) + " matchs in 1 files (search in 1 files).\n",
              c.out.substr(c.out.find('#')));
}

TEST(VnStream, ACrLfCutByTheLineEndSampleCountsAsCrLf) {
    TempDir t;
    // 32767 bytes without a line end, then CR LF lines: the sample's last byte is the first CR.
    std::string text(32767, 'x');
    text += "\r\nfirst hit\r\nsecond hit\r\n";
    t.Write("a.txt", text);
    const auto r = RunVn(t.Path(), "a.txt -f:hit -o:[c]");
    EXPECT_EQ("[first hit]\n[second hit]\n", r.out);
}

// -unicode standard input is converted window by window: characters split by a read stay whole, and
// character offsets and line numbers run on across windows.
TEST(VnStream, UnicodeStandardInputAcrossWindows) {
    TempDir t;
    std::string input, want;
    uint64_t chars = 0;
    for (int i = 1; i <= 30000; ++i) {
        const std::string head = "\xc3\xa9\xc3\xa9 line " + std::to_string(i) + " h";
        const std::string line = head + "\xc3\xa9llo\n";
        if (i % 997 == 0) want += std::to_string(i) + ":" + std::to_string(chars + head.size() - 3) + "\n";
        input += i % 997 == 0 ? line : "\xc3\xa9\xc3\xa9 line " + std::to_string(i) + " hallo\n";
        chars += line.size() - 3; // three two-byte characters either way
    }
    const auto r = vntest::RunVnStdin(t.Path(), "-unicode -f:h\xc3\xa9llo -o:l:O", input);
    EXPECT_EQ(0, r.code) << r.err;
    EXPECT_EQ(want, r.out);
}

// Standard input from a pipe whose writer waits: what was found so far comes out before the pipe
// ends, for matches and for a line range (written as its lines arrive, not held to the end).
TEST(VnStream, StandardInputIsSearchedAsItArrives) {
    struct Case {
        const char* args;
        const char* first;  // written, then the writer waits for...
        const char* early;  // ...this output
        const char* second; // written, then the pipe is closed
        const char* all;    // the whole output
    };
    const Case cases[] = {
        {"-f:hit", "a hit\nno\n", "a hit\n", "second hit\n", "a hit\nsecond hit\n"},
        // To the end of the input: its final line end, then the line's own.
        {"-l:2", "one\ntwo\n", "two\n", "three\n", "two\nthree\n\n"},
    };
    for (const Case& c : cases) {
        TempDir t;
        const std::string fifo = t / "in", out = t / "out";
        ASSERT_EQ(0, std::system(("mkfifo " + Quote(fifo)).c_str()));
        const std::string cmd =
            "LC_ALL=C.UTF-8 " + kVn + " " + c.args + " <" + Quote(fifo) + " >" + Quote(out) + " &";
        ASSERT_EQ(0, std::system(cmd.c_str()));
        FILE* w = std::fopen(fifo.c_str(), "w");
        ASSERT_NE(nullptr, w);
        auto waitFor = [&](size_t size) { // up to 10 s
            std::string got;
            for (int i = 0; i < 200 && got.size() < size; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                got = vntest::ReadFile(out);
            }
            return got;
        };
        std::fputs(c.first, w);
        std::fflush(w);
        const std::string early = waitFor(std::string(c.early).size());
        std::fputs(c.second, w);
        std::fclose(w);
        EXPECT_EQ(c.early, early) << c.args;
        EXPECT_EQ(c.all, waitFor(std::string(c.all).size())) << c.args;
    }
}

// Each name line (-of) and each count line (-fmc) goes out with its own write.
TEST(VnStream, NameAndCountLinesAreWrittenAsFound) {
    TempDir t;
    for (int i = 0; i < 5; ++i)
        t.Write("f" + std::to_string(i) + ".txt", "x hit\n");
    const std::string log = t / "trace";
    auto writes = [&](const std::string& args) {
        const std::string cmd = "cd " + Quote(t.Path()) + " && strace -e trace=write -o " + Quote(log) + " " +
                                kVn + " " + args + " >/dev/null 2>&1";
        if (std::system(cmd.c_str()) == -1) return -1;
        return std::stoi(Shell("grep -c '^write(1,' " + Quote(log) + " || true"));
    };
    if (std::system("strace -o /dev/null true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace cannot trace here";
    EXPECT_EQ(5, writes("'*.txt' -f:hit -of"));
    EXPECT_EQ(5, writes("'*.txt' -f:hit -o:k -fmc")); // each file's result line goes with its count line
}

} // namespace
