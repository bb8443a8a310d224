// Whole-file reading and the /proc maps parser.
#include <sys/mman.h>

#include <clocale>

#include "file/wholefile.h"
#include "file_test_util.h"

using namespace Zorv;
using FileTest::S;
using FileTest::Str;

TEST(ReadWholeFile, ReadsEveryByteWhateverTheSize) {
    FileTest::TempDir dir;
    for (size_t size :
         {size_t(0), size_t(1), size_t(4095), size_t(4096), size_t(4097), size_t(8193), size_t(100000)}) {
        std::string content(size, '\0');
        for (size_t i = 0; i < size; ++i)
            content[i] = static_cast<char>((i * 7 + size) % 256); // NUL bytes included
        const std::string path = dir / ("f" + std::to_string(size));
        FileTest::WriteFile(path, content);
        stringEx result("old text");
        ReadWholeFile(result, S(path));
        EXPECT_EQ(Str(result), content) << size;
        EXPECT_EQ(result.CStr()[result.Length()], '\0');
    }
}

TEST(ReadWholeFile, ProcFilesThatReportNoSizeAreReadToTheirEnd) {
    // Enough mappings for a maps text well beyond one block.
    std::vector<void*> maps;
    for (int i = 0; i < 200; ++i)
        maps.push_back(
            ::mmap(nullptr, 4096, i % 2 ? PROT_READ : PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    stringEx text;
    ReadWholeFile(text, S("/proc/self/maps"));
    EXPECT_GT(text.Length(), 8192u);
    EXPECT_EQ(Str(text).back(), '\n');
    stringEx cmdline;
    ReadWholeFile(cmdline, S("/proc/self/cmdline"));
    EXPECT_EQ(Str(cmdline), FileTest::ReadFile("/proc/self/cmdline")); // NUL-separated, kept whole
    for (void* p : maps)
        ::munmap(p, 4096);
}

TEST(ReadWholeFile, FailuresEmptyTheResultFirst) {
    std::setlocale(LC_ALL, "C");
    FileTest::TempDir dir;
    stringEx result("old text");
    FileTest::ExpectFailure(
        [&] { ReadWholeFile(result, S(dir / "missing")); }, 4,
        "PosixOpenFile - failed open specified file\n  file path  = " + dir / "missing" +
            "\n  error code = 2\n  error desc = file dose not exists or can't be created");
    EXPECT_EQ(result.Length(), 0u);
    try {
        ReadWholeFile(result, S(dir.Path()));
        ADD_FAILURE();
    } catch (const sysfileExp& e) {
        EXPECT_EQ(e.GetCode(), 7);
        EXPECT_NE(FileTest::Msg(e).find("the file refers to a directory"), std::string::npos);
    }
}

TEST(ParseProcMaps, KeepsFileMappingsInOrder) {
    struct Case {
        std::string text;
        std::vector<std::tuple<int64_t, int64_t, std::string>> want;
    };
    const Case cases[] = {
        {"", {}},
        {"00400000-00452000 r-xp 00000000 08:02 173521      /usr/bin/dbus-daemon\n"
         "00651000-00652000 r--p 00051000 08:02 173521      /usr/bin/dbus-daemon\n"
         "00e03000-00e24000 rw-p 00000000 00:00 0           [heap]\n"
         "7f2c4c000000-7f2c4c021000 rw-p 00000000 00:00 0 \n"
         "7ffc3d9a1000-7ffc3d9c2000 rw-p 00000000 00:00 0                          [stack]\n",
         {{0x400000, 0x452000, "/usr/bin/dbus-daemon"}, {0x651000, 0x652000, "/usr/bin/dbus-daemon"}}},
        // No final line feed; upper-case digits read too.
        {"00001000-00003000 r-xp 00000000 08:01 1234 /usr/lib/x.so", {{0x1000, 0x3000, "/usr/lib/x.so"}}},
        {"7FFF0000-7FFF1000 r-xp 00000000 08:01 1 /a", {{0x7FFF0000, 0x7FFF1000, "/a"}}},
        // Paths with blanks are kept whole; deleted files give no entry.
        {"1000-2000 r--p 00000000 08:01 77   /home/u/My Files/lib one.so\n"
         "2000-3000 r--p 00000000 08:01 78   /tmp/gone.so (deleted)\n",
         {{0x1000, 0x2000, "/home/u/My Files/lib one.so"}}},
        {"[vdso]\nno mapping here\n", {}},
    };
    for (const Case& c : cases) {
        std::vector<MapsEntry> out = {{1, 2, stringEx("stale")}};
        ParseProcMaps(out, S(c.text));
        ASSERT_EQ(out.size(), c.want.size()) << c.text;
        for (size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i].start, std::get<0>(c.want[i]));
            EXPECT_EQ(out[i].end, std::get<1>(c.want[i]));
            EXPECT_EQ(Str(out[i].path), std::get<2>(c.want[i]));
        }
    }
}

TEST(ParseProcMaps, FindsThisProgramsOwnMappingWithABlankInItsName) {
    FileTest::TempDir dir;
    const std::string path = dir / "mapped file.bin";
    FileTest::WriteFile(path, std::string(4096, 'x'));
    const int fd = ::open(path.c_str(), O_RDONLY);
    void* p = ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE, fd, 0);
    ASSERT_NE(p, MAP_FAILED);
    stringEx text;
    ReadWholeFile(text, S("/proc/self/maps"));
    std::vector<MapsEntry> entries;
    ParseProcMaps(entries, text);
    char real[4096];
    ASSERT_TRUE(::realpath(path.c_str(), real));
    bool found = false;
    for (const MapsEntry& e : entries)
        if (Str(e.path) == real) {
            found = true;
            EXPECT_EQ(e.start, reinterpret_cast<int64_t>(p));
            EXPECT_EQ(e.end, reinterpret_cast<int64_t>(p) + 4096);
        }
    EXPECT_TRUE(found);
    ::munmap(p, 4096);
    ::close(fd);
}
