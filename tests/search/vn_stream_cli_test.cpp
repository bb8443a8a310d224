// The vn command reading its inputs as streams: line numbers and offsets after many windows against
// GNU grep, the line-end sample cut inside a CR LF, standard input searched as it arrives, and name
// and count lines written out as soon as they are found; a pipe's writer of any pacing read whole
// and right.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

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

// vn reading `args` from a pipe whose writer (this process) writes `text` in pieces of the sizes
// given, pausing the milliseconds given after each, and closes the pipe after its last piece (which
// may end inside a line). Gives vn's output and, in `pipeSize`, the pipe's size before and after.
std::string OverPacedPipe(const std::string& args, const std::string& text, const std::vector<size_t>& pieces,
                          const std::vector<int>& pausesMs, int (&pipeSize)[2]) {
    TempDir io;
    const std::string out = io / "out";
    int fds[2];
    if (::pipe(fds) != 0) return "pipe() failed";
    pipeSize[0] = ::fcntl(fds[0], F_GETPIPE_SZ);
    const std::string cmd = "exec env LC_ALL=C.UTF-8 " + kVn + " " + args + " >" + Quote(out);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[0], 0);
        ::close(fds[0]);
        ::close(fds[1]);
        ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The read end stays open here to ask the pipe's size afterwards; the writer never waits on a
    // reader that has stopped reading (a line range ends early).
    ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    int status = 0;
    bool exited = false;
    size_t at = 0;
    for (size_t i = 0; at < text.size() && !exited; ++i) {
        size_t n = pieces[i % pieces.size()];
        if (n > text.size() - at) n = text.size() - at;
        for (size_t done = 0; done < n && !exited;) {
            const ssize_t r = ::write(fds[1], text.data() + at + done, n - done);
            if (r > 0) {
                done += size_t(r);
            } else if (r < 0 && errno == EAGAIN) {
                pollfd p{fds[1], POLLOUT, 0};
                ::poll(&p, 1, 50);
                exited = ::waitpid(pid, &status, WNOHANG) == pid;
            } else if (!(r < 0 && errno == EINTR)) {
                ADD_FAILURE() << "write: " << errno;
                exited = ::waitpid(pid, &status, 0) == pid;
            }
        }
        at += n;
        const int pause = pausesMs[i % pausesMs.size()];
        if (pause > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    }
    ::close(fds[1]);
    if (!exited) ::waitpid(pid, &status, 0);
    pipeSize[1] = ::fcntl(fds[0], F_GETPIPE_SZ);
    ::close(fds[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 127 && WEXITSTATUS(status) != 255) << args;
    return vntest::ReadFile(out);
}

// Standard input through a pipe is read whole and right whatever the writer's pacing: pieces of one
// byte up to far more than a read takes, pauses between them (one longer than the wait for the
// line-end sample), and a last piece that stops inside a line. Every search kind gives what it
// gives on the same text read from a file.
TEST(VnStream, APipeOfAnyPacingIsReadWhole) {
    TempDir t;
    std::string text;
    for (int i = 0; text.size() < 1'200'000; ++i) {
        text += "row " + std::to_string(i) + (i % 37 == 0 ? " a needle" + std::to_string(i) : " plain") +
                std::string(size_t(i % 53), '.') + "\n";
        if (i % 4000 == 1999) text += std::string(300'000, 'y') + " NeEdle inside a long line\n";
    }
    text += "the last line has a needle9 and no end";
    t.Write("in.txt", text);
    // The first piece holds a line end, then the pacing begins.
    const std::vector<size_t> pieces = {40, 1, 1, 3, 17, 4096, 1, 65536, 250000, 7, 999, 131072};
    const std::vector<int> pauses = {0, 2, 0, 0, 0, 20, 0, 0, 0, 150, 0, 0};
    const char* const searches[] = {
        "-f:needle -o:l:B:c",           "-r:'ne+dle[0-9]+' -o:l:O:k", "-fic:NEEDLE -tmc -fmc -o:l",
        "-rnnl:'7[.]*\\nrow 2' -o:l:B", "-l:4001-4003 -o:l:c",
    };
    for (const char* args : searches) {
        const auto want = RunVn(t.Path(), std::string("in.txt ") + args);
        ASSERT_EQ(0, want.code) << args << ": " << want.err;
        int size[2] = {0, 0};
        EXPECT_EQ(want.out, OverPacedPipe(args, text, pieces, pauses, size)) << args;
        EXPECT_GT(size[0], 0);
        // The pipe may have been made larger, never smaller.
        EXPECT_GE(size[1], size[0]) << args;
    }
}

// Reading a pipe asks it for nothing but reads: one request for a larger pipe at the start (on
// this kind of host a pipe as large as the window costs both ends less CPU than the usual one, the
// writer running ahead by a whole window), no polls or queries per block.
TEST(VnStream, APipeIsReadWithReadsAlone) {
    if (std::system("strace -o /dev/null true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace cannot trace here";
    TempDir t;
    std::string text;
    for (int i = 0; text.size() < 8'000'000; ++i)
        text += "line " + std::to_string(i) + (i % 1000 == 0 ? " needle\n" : " filler text of a line\n");
    t.Write("in.txt", text);
    const std::string log = t / "trace";
    Shell("cd " + Quote(t.Path()) + " && cat in.txt | strace -e trace=desc -o " + Quote(log) + " " + kVn +
          " -f:needle -tmc -o: >/dev/null 2>&1");
    const int reads = std::stoi(Shell("grep -c '^read(0,' " + Quote(log) + " || true"));
    const std::string others =
        Shell("grep -E '^[a-z0-9_]+\\(0[,)]' " + Quote(log) + " | grep -v '^read(0,' || true");
    EXPECT_GE(reads, 2) << "not traced";
    // Looking at standard input once, and the waits for the line-end sample at most.
    const size_t resize = others.find("F_SETPIPE_SZ");
    EXPECT_EQ(std::string::npos, resize == std::string::npos ? resize : others.find("fcntl", resize + 1))
        << others;
    size_t lines = 0;
    for (char c : others)
        lines += c == '\n';
    EXPECT_LE(lines, 8u) << others;
}

} // namespace
