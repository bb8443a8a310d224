// vn with little memory: a long line that cannot be held ends the run with the standard exception's
// line and -1, never silently, and a -unicode standard input holds a line at 4 bytes a character, or
// not at all when the output does not show it. A named file's long line, line range block and whole
// input are read again from the file when they are printed rather than held. Memory is limited with the
// address-space limit; a sanitizer build reserves far more address space than any limit allows, so there the
// allocator is told to refuse single blocks above a size instead.
#include <sys/resource.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "vn_test_util.h"

#if defined(__SANITIZE_ADDRESS__)
#define VN_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VN_TEST_ASAN 1
#endif
#endif

namespace {

using vntest::Quote;
using vntest::TempDir;

constexpr bool kSanitized =
#ifdef VN_TEST_ASAN
    true;
#else
    false;
#endif

constexpr uint64_t kMiB = 1024 * 1024;

// Runs vn on `inputFile` (as standard input with -stdin, else named; `piped`: standard input
// through a pipe that cat writes) with about `limitMiB` of memory: the whole address space, or
// under the sanitizer the largest single block.
vntest::Result RunLimited(const std::string& args, const std::string& inputFile, uint64_t limitMiB,
                          bool asStdin, bool piped = false) {
    TempDir io;
    const std::string out = io / "out", err = io / "err";
    const std::string limit = kSanitized ? "ASAN_OPTIONS=\"$ASAN_OPTIONS:allocator_may_return_null=1:"
                                           "max_allocation_size_mb=" +
                                               std::to_string(limitMiB) + "\" "
                                         : "ulimit -v " + std::to_string(limitMiB * 1024) + " && ";
    const std::string run = limit + "LC_ALL=C.UTF-8 " + VN_BINARY + " " + args;
    const std::string cmd = "cd " + Quote(io.Path()) + " && " +
                            (piped ? "cat " + Quote(inputFile) + " | (" + run + ")"
                                   : run + (asStdin ? " <" : " ") + Quote(inputFile)) +
                            " >" + Quote(out) + " 2>" + Quote(err);
    return vntest::RunCommand(cmd, out, err);
}

// One line of n 'a' without a line end.
std::string LongLineFile(const TempDir& dir, uint64_t n) {
    const std::string path = dir / ("line" + std::to_string(n));
    vntest::WriteFile(path, std::string(n, 'a'));
    return path;
}

// Writes at path a program text of 32 MiB (twice the limit the tests set) and gives it back.
std::string WriteProgramOf32MiB(const std::string& path) {
    std::string text;
    while (text.size() < 32 * kMiB)
        text += "int x = 0;\n  return f(a, b);\n";
    vntest::WriteFile(path, text);
    return text;
}

} // namespace

// The line must be held (the format shows it), and holding it needs more than the limit: the run ends
// with the standard exception's line, wherever the block could not be had.
TEST(VnMemory, LineThatDoesNotFitEndsWithTheFatalLine) {
    TempDir dir;
    struct Case {
        const char* args;
        bool asStdin;
        uint64_t lineBytes;
        uint64_t limitMiB;
    };
    const Case cases[] = {
        {"-stdin -unicode -f:struct", true, 8 * kMiB, 16}, // converted standard input
        {"-stdin -f:struct", true, 16 * kMiB, 8},          // 8-bit standard input
        {"-stdin -l:1-1 -o:c", true, 16 * kMiB, 8},        // a line range's line
        {"-stdin -f:a -o:C", true, 16 * kMiB, 8},          // the whole input
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const vntest::Result r = RunLimited(c.args, LongLineFile(dir, c.lineBytes), c.limitMiB, c.asStdin);
        EXPECT_EQ(255, r.code);
        EXPECT_EQ("", r.out);
        const std::string line = "[FATAL ERROR] vc runtime lib error: std::bad_alloc\n";
        if (kSanitized) {
            // The allocator warns on standard error first.
            EXPECT_NE(std::string::npos, r.err.find(line)) << r.err;
        } else {
            EXPECT_EQ(line, r.err);
        }
    }
}

// A named file is read again for the line it shows: 32 MiB of line under a 16 MiB limit are found
// and printed whole.
TEST(VnMemory, ANamedFilesLineIsReadAgainNotHeld) {
    TempDir dir;
    const std::string path = dir / "named";
    vntest::WriteFile(path, std::string(32 * kMiB, 'a') + " struct");
    const vntest::Result r = RunLimited("-f:struct -o:c", path, 16, false);
    EXPECT_EQ(0, r.code) << r.err;
    EXPECT_EQ(32 * kMiB + 8, r.out.size());
    EXPECT_EQ(" struct\n", r.out.substr(r.out.size() - 8));
    if (!kSanitized) {
        EXPECT_EQ("", r.err);
    }
}

// A match as long as the input (`.` takes line ends outside the newline mode, `$` is the text's end)
// needs no room for its text where the output shows nothing in front of it: its count, offsets and
// sizes. A named file is read back from its end (and its block, k, read again as it is printed);
// through a pipe, which cannot be read again, the match is followed to the input's end, whatever
// pattern ends there (one that can match the empty string too).
TEST(VnMemory, AMatchAsLongAsTheInputIsNotHeld) {
    TempDir dir;
    const std::string path = dir / "input";
    const std::string text = WriteProgramOf32MiB(path);
    const std::string size = std::to_string(text.size());
    const std::string total = "\n## total find 1 matchs in 1 files (search in 1 files).\n";
    const struct {
        const char* args;
        std::string out;
        bool piped;
    } cases[] = {
        {"'-r:***:.+$' -tmc -o:", total, false},
        {"'-r:***:.+$' -o:B:S", "0:" + size + "\n", false},
        {"'-r:***:[^#]+$' -o:O:S", "0:" + size + "\n", false},
        {"'-r:***:\\S+\\s*$' -o:O:s", std::to_string(text.size() - 4) + ":4\n", false},
        {"'-r:***:.+$' -o:s:k", size + ":" + text + "\n", false},
        {"'-r:***:.+$' -tmc -o:", total, true},
        {"'-r:***:.+$' -o:B:S", "0:" + size + "\n", true},
        {"'-r:***:[^#]+$' -o:O:S", "0:" + size + "\n", true},
        {"'-r:***:.*$' -o:O:s", "0:" + size + "\n", true},
        {"'-r:***:[^#]*$' -o:O:S", "0:" + size + "\n", true},
        {"'-r:***:[^;]*$' -o:O:s", std::to_string(text.size() - 1) + ":1\n", true},
        {"'-r:***:\\S+\\s*$' -o:O:s", std::to_string(text.size() - 4) + ":4\n", true},
    };
    for (const auto& c : cases) {
        const std::string what = c.args + std::string(c.piped ? " through a pipe" : "");
        const vntest::Result r = RunLimited((c.piped ? std::string("-stdin ") : std::string()) + c.args, path,
                                            16, c.piped, c.piped);
        EXPECT_EQ(0, r.code) << what << ": " << r.err;
        EXPECT_TRUE(r.out == c.out) << what << ": " << r.out.substr(0, 200);
        if (!kSanitized) {
            EXPECT_EQ("", r.err) << what;
        }
    }
}

// A named file is read again for a line range's block, for the line of its start and for the whole
// input: a block of 32 MiB, on one line, under a 16 MiB limit is printed whole, as is the whole input
// of that size.
TEST(VnMemory, ANamedFilesBlockAndWholeInputAreReadAgainNotHeld) {
    TempDir dir;
    const std::string path = dir / "named";
    const std::string line = std::string(32 * kMiB, 'a') + " struct";
    vntest::WriteFile(path, line + "\nlast\n");
    const struct {
        const char* args;
        std::string out;
    } cases[] = {
        {"-l:1-1 -o:c", line + "\n"},
        {"-l:1 '-o:l|s|k'", "1|" + std::to_string(line.size() + 6) + "|" + line + "\nlast\n\n"},
        {"-l:1-1 '-o:c|k'", line + "|" + line + "\n"},
        {"-f:struct -o:C", line + "\nlast\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const vntest::Result r = RunLimited(c.args, path, 16, false);
        EXPECT_EQ(0, r.code) << r.err;
        EXPECT_EQ(c.out.size(), r.out.size());
        EXPECT_TRUE(c.out == r.out);
        if (!kSanitized) {
            EXPECT_EQ("", r.err);
        }
    }
}

// A format without line content holds nothing of the line: 8 MiB of line under a 16 MiB limit pass
// (the whole line converted would be 32 MiB).
TEST(VnMemory, UnicodeStandardInputNotShownIsNotHeld) {
    TempDir dir;
    const std::string line = LongLineFile(dir, 8 * kMiB);
    for (const char* args : {"-stdin -unicode -f:struct -o:", "-stdin -unicode -fic:STRUCT -o:O",
                             "-stdin -unicode -l:2-3 -o:O"}) {
        SCOPED_TRACE(args);
        const vntest::Result r = RunLimited(args, line, 16, true);
        EXPECT_EQ(1, r.code) << r.err;
        EXPECT_EQ("", r.err);
    }
}

// The largest resident size of the waited-for children so far, in KiB.
long ChildrenPeakKiB() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return u.ru_maxrss;
}

// A line that must be held takes 4 bytes a character: 8 MiB of line raise the peak resident size by
// little more than 32 MiB. The sanitizer's allocator keeps freed blocks for a while, so its figures
// tell nothing.
TEST(VnMemory, UnicodeStandardInputHeldAtFourBytesACharacter) {
    if (kSanitized) GTEST_SKIP() << "freed blocks stay resident under the sanitizer";
    TempDir dir;
    const vntest::Result small = RunLimited("-stdin -unicode -f:struct", LongLineFile(dir, 1000), 1024, true);
    ASSERT_EQ(1, small.code) << small.err;
    const long before = ChildrenPeakKiB();
    const vntest::Result r = RunLimited("-stdin -unicode -f:struct", LongLineFile(dir, 8 * kMiB), 1024, true);
    EXPECT_EQ(1, r.code) << r.err;
    EXPECT_EQ("", r.err);
    const long grownKiB = ChildrenPeakKiB() - before;
    EXPECT_LT(grownKiB, 4 * 8 * 1024 + 4 * 1024) << "KiB";
}

// A long line that is shown under -unicode is narrowed and written in pieces: 8 MiB of line raise the
// peak resident size by little more than the 32 MiB that hold it, from standard input and from a named
// file (native 4-byte characters) alike, and it comes out whole.
TEST(VnMemory, UnicodeShownLineHeldOnlyOnce) {
    if (kSanitized) GTEST_SKIP() << "freed blocks stay resident under the sanitizer";
    TempDir dir;
    const uint64_t n = 8 * kMiB;
    // "x" and n 'a', in UTF-8 and in native 4-byte characters. Written in small pieces: a child counts
    // what it shares with this process before it starts vn, so this process stays small.
    const std::string utf8 = dir / "utf8", wide = dir / "wide";
    const auto writeLine = [&](const std::string& path, auto unit) {
        using Unit = decltype(unit);
        const std::basic_string<Unit> piece(64 * 1024, Unit('a'));
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(nullptr, f);
        const Unit x = Unit('x');
        std::fwrite(&x, sizeof x, 1, f);
        for (uint64_t done = 0; done < n; done += piece.size())
            std::fwrite(piece.data(), sizeof(Unit), piece.size(), f);
        ASSERT_EQ(0, std::fclose(f));
    };
    writeLine(utf8, char());
    writeLine(wide, wchar_t());
    const vntest::Result small = RunLimited("-stdin -unicode -f:struct", LongLineFile(dir, 1000), 1024, true);
    ASSERT_EQ(1, small.code) << small.err;
    const long before = ChildrenPeakKiB();
    for (bool asStdin : {true, false}) {
        SCOPED_TRACE(asStdin ? "standard input" : "named file");
        const vntest::Result r = RunLimited(asStdin ? "-stdin -unicode -f:x -o:c" : "-unicode -f:x -o:c",
                                            asStdin ? utf8 : wide, 1024, asStdin);
        EXPECT_EQ(0, r.code) << r.err;
        EXPECT_EQ("", r.err);
        EXPECT_TRUE(r.out.size() == n + 2 && r.out.front() == 'x' && r.out.back() == '\n' &&
                    r.out.find_first_not_of('a', 1) == n + 1)
            << r.out.size() << " bytes";
        const long grownKiB = ChildrenPeakKiB() - before;
        EXPECT_LT(grownKiB, 4 * 8 * 1024 + 4 * 1024) << "KiB";
    }
}
