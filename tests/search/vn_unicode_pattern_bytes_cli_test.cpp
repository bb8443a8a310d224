// Under -unicode a byte of the pattern that the system encoding cannot convert is the character of
// the same value (0xE9 is U+00E9), never a '?' that a regular expression reads as an operator or that
// matches a real '?'; standard input keeps such bytes the same way. Through every search switch, from
// a file of native 4-byte characters and from standard input, in the C locale and in a UTF-8 one.
#include <string>

#include <gtest/gtest.h>

#include "vn_test_util.h"

namespace {

using vntest::Quote;
using vntest::TempDir;

// Output, standard error and return code of `vn <args>` in locale, run in cwd; standard input from
// the file `input` (or empty).
vntest::Result RunIn(const std::string& locale, const std::string& cwd, const std::string& args,
                     const std::string& input = std::string()) {
    TempDir io;
    vntest::WriteFile(io / "in", input);
    const std::string cmd = "cd " + Quote(cwd) + " && LC_ALL=" + locale + " " + VN_BINARY + " " + args +
                            " <" + Quote(io / "in") + " >" + Quote(io / "out") + " 2>" + Quote(io / "err");
    return vntest::RunCommand(cmd, io / "out", io / "err");
}

struct Case {
    std::string locale, pattern, out;
};

} // namespace

TEST(VnUnicodePatternBytes, AByteTheConverterCannotConvertIsItsCharacter) {
    TempDir t;
    // "abc xé yz?" as native 4-byte characters: é is U+00E9.
    t.WriteWide("w.txt", "abc x\xC3\xA9 yz?");
    const Case kCases[] = {
        {"C", "-r:x\xE9", "4:2\n"},
        {"C", "-r:(a|\xE9)", "0:1\n5:1\n"},
        {"C", "-r:\xE9", "5:1\n"},
        {"C", "-r:[\xE9]", "5:1\n"},
        {"C", "-r:\xE9+", "5:1\n"},
        {"C", "-ric:X\xC9", "4:2\n"},
        {"C", "-f:x\xE9", "4:2\n"},
        {"C", "-fic:x\xE9", "4:2\n"},
        {"C", "-fic:X\xC9", "4:2\n"},
        // A '?' of the pattern is still a '?'.
        {"C", "-f:?", "9:1\n"},
        {"C", "-r:z\\?", "8:2\n"},
        // In UTF-8 the same byte alone is no character either; a whole one converts as ever.
        {"C.UTF-8", "-r:x\xE9", "4:2\n"},
        {"C.UTF-8", "-f:\xE9", "5:1\n"},
        {"C.UTF-8", "-r:x\xC3\xA9", "4:2\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.locale + " " + c.pattern);
        const auto r = RunIn(c.locale, t.Path(), "w.txt " + Quote(c.pattern) + " -unicode -o:O:s");
        EXPECT_EQ(c.out, r.out);
        EXPECT_EQ(0, r.code);
        EXPECT_EQ("", r.err);
    }
}

// Standard input under -unicode goes through the same converter: its 0xE9 is U+00E9 too, so that the
// pattern's byte finds it and not the '?' the text really holds.
TEST(VnUnicodePatternBytes, StandardInputKeepsSuchBytesAsThePatternDoes) {
    TempDir t;
    const Case kCases[] = {
        {"C", "-f:x\xE9", "4:2\n"}, {"C", "-f:\xE9", "5:1\n"},       {"C", "-fic:\xC9", "5:1\n"},
        {"C", "-r:\xE9", "5:1\n"},  {"C", "-r:x\xE9", "4:2\n"},      {"C", "-r:[\xE9]", "5:1\n"},
        {"C", "-f:?", "9:1\n"},     {"C.UTF-8", "-f:\xE9", "5:1\n"}, {"C.UTF-8", "-f:?", "9:1\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.locale + " " + c.pattern);
        const auto r =
            RunIn(c.locale, t.Path(), "-stdin " + Quote(c.pattern) + " -unicode -o:O:s", "abc x\xE9 yz?");
        EXPECT_EQ(c.out, r.out);
        EXPECT_EQ(0, r.code);
        EXPECT_EQ("", r.err);
    }
    // Such bytes among many characters the converter takes (and stretches of text longer than one
    // conversion step) keep their places.
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += i % 97 == 5 ? "\xE9x? " : "\xC3\xA9t\xC3\xA9 ";
    text += "\n";
    const auto r = RunIn("C.UTF-8", t.Path(), "-stdin -unicode '-f:\xE9x?' -o:O", text);
    std::string want;
    uint64_t at = 0;
    for (int i = 0; i < 3000; ++i) {
        if (i % 97 == 5) want += std::to_string(at) + "\n";
        at += 4;
    }
    EXPECT_EQ(want, r.out);
    EXPECT_EQ("", r.err);
}
