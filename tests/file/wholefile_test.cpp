// Whole-file reading.
#include <sys/mman.h>

#include <clocale>

#include "file/wholefile.h"
#include "file_test_util.h"
#include "support/catch_exp.h"
#include "support/strings.h"

using namespace Zorv;
using ZorvTest::CatchExp;
using ZorvTest::MessageOf;
using ZorvTest::Raises;
using ZorvTest::ToEx;
using ZorvTest::ToStd;

// GCC 12 reports an overlap in std::string's insertion of a literal (the file names) that cannot
// happen.
#pragma GCC diagnostic push
#if !defined(__clang__) // a warning of GCC alone
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
// Checks that ReadWholeFile replaces the caller's string with the complete contents of a file.
// Ordinary files are tried at sizes around multiples of 4096, where a block-wise read could lose
// or repeat bytes, and /proc files show that reading does not depend on a reported size. The
// failure test starts from a filled string to show that it is emptied even when the file cannot be
// opened or read.
TEST(ReadWholeFile, ReadsEveryByteWhateverTheSize) {
    FileTest::TempDir dir;
    for (size_t size :
         {size_t(0), size_t(1), size_t(4095), size_t(4096), size_t(4097), size_t(8193), size_t(100000)}) {
        std::string content(size, '\0');
        // As 7 and 256 share no factor, the pattern runs through all 256 byte values before it
        // repeats, and adding the size gives files of different sizes different starts.
        for (size_t i = 0; i < size; ++i)
            content[i] = static_cast<char>((i * 7 + size) % 256); // NUL bytes included
        const std::string path = dir / ("f" + std::to_string(size));
        FileTest::WriteFile(path, content);
        stringEx result("old text");
        ReadWholeFile(result, ToEx(path));
        EXPECT_EQ(ToStd(result), content) << size;
        EXPECT_EQ(result.CStr()[result.Length()], '\0');
    }
}
#pragma GCC diagnostic pop

TEST(ReadWholeFile, ProcFilesThatReportNoSizeAreReadToTheirEnd) {
    // Enough mappings for a maps text well beyond one block.
    std::vector<void*> maps;
    // Alternating protections keep the kernel from merging neighbouring mappings into one, so the
    // maps text gets many separate lines.
    for (int i = 0; i < 200; ++i)
        maps.push_back(
            ::mmap(nullptr, 4096, i % 2 ? PROT_READ : PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    stringEx text;
    ReadWholeFile(text, ToEx("/proc/self/maps"));
    EXPECT_GT(text.Length(), 8192u);
    EXPECT_EQ(ToStd(text).back(), '\n');
    stringEx cmdline;
    ReadWholeFile(cmdline, ToEx("/proc/self/cmdline"));
    EXPECT_EQ(ToStd(cmdline), FileTest::ReadFile("/proc/self/cmdline")); // NUL-separated, kept whole
    for (void* p : maps)
        ::munmap(p, 4096);
}

TEST(ReadWholeFile, FailuresEmptyTheResultFirst) {
    std::setlocale(LC_ALL, "C");
    FileTest::TempDir dir;
    stringEx result("old text");
    EXPECT_EQ(CatchExp<sysfileExp>([&] { ReadWholeFile(result, ToEx(dir / "missing")); }),
              Raises(4, "PosixOpenFile - failed open specified file\n  file path  = " + dir / "missing" +
                            "\n  error code = 2\n  error desc = file dose not exists or can't be created"));
    EXPECT_EQ(result.Length(), 0u);
    try {
        // A directory fails with code 7, unlike the missing file above with code 4.
        ReadWholeFile(result, ToEx(dir.Path()));
        ADD_FAILURE();
    } catch (const sysfileExp& e) {
        EXPECT_EQ(e.GetCode(), 7);
        EXPECT_NE(MessageOf(e).find("the file refers to a directory"), std::string::npos);
    }
}
