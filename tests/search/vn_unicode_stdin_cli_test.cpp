// A -unicode standard input is converted in pieces as it arrives: whatever the read sizes, multibyte
// characters cut by a read and lines longer than a read come out as the 8-bit search of the same UTF-8
// text shows them (line numbers of the matches, blocks of lines), from a file and from a pipe.
#include <string>

#include <gtest/gtest.h>

#include "vn_test_util.h"

namespace {

using vntest::Quote;
using vntest::TempDir;

// Output and return code of `vn <args>` with `input` on standard input, through a pipe or as a file.
std::string RunVnFed(const std::string& args, const std::string& input, bool pipe) {
    TempDir io;
    const std::string in = io / "in", out = io / "out";
    vntest::WriteFile(in, input);
    // The output is bounded (in 512-byte blocks), so that a fault cannot fill the disk.
    const std::string feed = "ulimit -f 20000 && " + (pipe ? "cat " + Quote(in) + " | " : std::string());
    const std::string cmd = feed + "LC_ALL=C.UTF-8 " + VN_BINARY + " " + args +
                            (pipe ? "" : " <" + Quote(in)) + " >" + Quote(out) + " 2>&1; echo \"rc=$?\" >>" +
                            Quote(out);
    std::system(cmd.c_str());
    return vntest::ReadFile(out);
}

// Text of many multibyte characters of every length, with the pattern now and then; a line of
// about 650 KB (longer than a read) among short ones.
std::string MixedText() {
    const char* pieces[] = {"a", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80",
                            " ", "needle",   "\xE2\x82\xAC"};
    std::string text;
    uint32_t state = 12345;
    auto next = [&] {
        state = state * 1103515245u + 12345u;
        return state >> 16;
    };
    for (int line = 0; line < 40; ++line) {
        const int length = line == 20 ? 250000 : int(next() % 3000);
        for (int k = 0; k < length; ++k)
            text += pieces[next() % (sizeof pieces / sizeof pieces[0])];
        text += line % 7 == 3 ? "\r\n" : "\n";
    }
    return text;
}

} // namespace

TEST(VnUnicodeStdin, PiecesConvertAsTheWhole) {
    const std::string text = MixedText();
    ASSERT_GT(text.size(), 600000u);
    for (const char* args : {"-f:needle -o:l:s", "-r:ne+dle -o:l:s", "-l:20-22", "-l:1-19"}) {
        SCOPED_TRACE(args);
        const std::string bytes = RunVnFed(std::string("-stdin ") + args, text, false);
        ASSERT_NE(std::string::npos, bytes.find("rc=0"));
        for (bool pipe : {false, true}) {
            SCOPED_TRACE(pipe ? "pipe" : "file");
            EXPECT_TRUE(bytes == RunVnFed(std::string("-stdin -unicode ") + args, text, pipe));
        }
    }
}
