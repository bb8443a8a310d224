// The /proc maps parser, on made-up text and on this program's own maps.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <tuple>
#include <vector>

#include "file/proc_maps.h"
#include "file/wholefile.h"
#include "file_test_util.h"
#include "support/strings.h"

using namespace Zorv;
using ZorvTest::ToEx;
using ZorvTest::ToStd;

// Runs ParseProcMaps over literal maps texts and then over this process's real /proc/self/maps.
// The table shows that a mapping gives an entry when its last column is a file path not marked as
// deleted, so the anonymous, [heap], [stack], deleted and malformed lines yield nothing, and
// entries keep the order of the text. The second test maps a file itself, so it knows the address
// that the parsed entry must show.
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
        // The list starts with an entry of its own, so a parser that appended would fail: for the
        // empty text the size has to be 0, not 1.
        std::vector<MapsEntry> out = {{1, 2, stringEx("stale")}};
        ParseProcMaps(out, ToEx(c.text));
        // An ASSERT, since the loop below indexes c.want up to out's size.
        ASSERT_EQ(out.size(), c.want.size()) << c.text;
        for (size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i].start, std::get<0>(c.want[i]));
            EXPECT_EQ(out[i].end, std::get<1>(c.want[i]));
            EXPECT_EQ(ToStd(out[i].path), std::get<2>(c.want[i]));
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
    ReadWholeFile(text, ToEx("/proc/self/maps"));
    std::vector<MapsEntry> entries;
    ParseProcMaps(entries, text);
    // The kernel lists the resolved path, and the temporary directory may be reached through a
    // link.
    char real[4096];
    ASSERT_TRUE(::realpath(path.c_str(), real));
    bool found = false;
    for (const MapsEntry& e : entries)
        if (ToStd(e.path) == real) {
            found = true;
            EXPECT_EQ(e.start, reinterpret_cast<int64_t>(p));
            // Maps are given in whole pages, so this end holds for a page size of 4096.
            EXPECT_EQ(e.end, reinterpret_cast<int64_t>(p) + 4096);
        }
    EXPECT_TRUE(found);
    ::munmap(p, 4096);
    ::close(fd);
}
