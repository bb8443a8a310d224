// Mapping a file for reading: the mapping shows the file's bytes; a file cut short under it leaves the
// process running with the mapping marked cut short, wherever the cut falls, also when the output
// writes the mapping's text straight out; every other SIGBUS still ends the process.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "file_map.h"
#include "out_sink.h"
#include "vn_test_util.h"

namespace {

using vn::FileMap;

const uint64_t kPage = uint64_t(sysconf(_SC_PAGESIZE));

std::string Text(uint64_t n) {
    std::string s(n, 'x');
    for (uint64_t i = 0; i < n; ++i)
        s[i] = char('a' + i * 7 % 26);
    return s;
}

// Reads every byte of the mapping, as a search would.
std::string Touch(const FileMap& m) {
    std::string seen(m.Size(), '\0');
    const volatile char* p = m.Data();
    for (uint64_t i = 0; i < m.Size(); ++i)
        seen[i] = p[i];
    return seen;
}

// A file of the given text, opened and mapped whole.
struct MappedFile {
    explicit MappedFile(const std::string& text) {
        t.Write("f", text);
        fd = ::open(path.c_str(), O_RDONLY);
        EXPECT_TRUE(fd >= 0 && m.Map(fd, text.size()));
    }
    ~MappedFile() {
        m.Unmap();
        ::close(fd);
    }
    vntest::TempDir t;
    const std::string path = t / "f";
    int fd = -1;
    FileMap m;
};

TEST(FileMap, ShowsTheFileAndTellsWhenItWasCutShort) {
    const std::string text = Text(5 * kPage + 100);
    struct Case {
        const char* what;
        uint64_t cut; // the file's new size, or its own size for no cut
        bool damaged; // a page of the mapping lies wholly behind the new end
    };
    const Case cases[] = {
        {"not cut", text.size(), false},
        {"cut to nothing", 0, true},
        {"cut at a page's end", 2 * kPage, true},
        {"cut inside a page", 2 * kPage + 100, true},
        {"cut inside the last page", 5 * kPage + 50, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vntest::TempDir t;
        t.Write("f", text);
        const int fd = ::open((t / "f").c_str(), O_RDONLY);
        ASSERT_LE(0, fd);
        FileMap m;
        ASSERT_TRUE(m.Map(fd, text.size()));
        ASSERT_EQ(text.size(), m.Size());
        EXPECT_FALSE(m.CutShort(fd));
        if (c.cut != text.size()) {
            ASSERT_EQ(0, ::truncate((t / "f").c_str(), off_t(c.cut)));
        }
        const std::string seen = Touch(m);
        // What the file still has is shown as it is; nothing behind the cut is taken for text.
        EXPECT_EQ(text.substr(0, c.cut), seen.substr(0, c.cut));
        EXPECT_EQ(std::string(text.size() - c.cut, '\0'), seen.substr(c.cut));
        EXPECT_EQ(c.damaged, m.Damage().load());
        EXPECT_EQ(c.cut != text.size(), m.CutShort(fd));
        // The slot goes back clean: the next mapping is not taken for damaged.
        m.Unmap();
        EXPECT_FALSE(m.Damage().load());
        t.Write("f", text); // the same file, written again
        ASSERT_TRUE(m.Map(fd, text.size()));
        EXPECT_FALSE(m.Damage().load());
        EXPECT_EQ(text, Touch(m));
        m.Unmap();
        ::close(fd);
    }
}

// Text longer than the output's buffer is written straight from where it lies. Where pages of it
// are gone (the system refuses them to the write), the rest goes through the buffer, reading as
// zeros: the output is not taken for failed.
TEST(FileMap, TextOfACutMappingIsWrittenOut) {
    const std::string text = Text(4 * kPage);
    MappedFile f(text);
    ASSERT_EQ(0, ::truncate(f.path.c_str(), off_t(kPage)));
    vntest::SinkCapture cap(1024);
    cap.Sink().Write("<", 1);
    cap.Sink().Write(f.m.Data(), f.m.Size());
    EXPECT_EQ("<" + text.substr(0, kPage) + std::string(3 * kPage, '\0'), cap.Text());
    EXPECT_TRUE(f.m.CutShort(f.fd));
}

// Pages given back are read again from the file when needed; nothing else changes.
TEST(FileMap, ReleasedPagesStayReadable) {
    const std::string text = Text(8 * kPage);
    MappedFile f(text);
    EXPECT_EQ(text, Touch(f.m));
    f.m.Release(3 * kPage + 10); // the part page stays
    EXPECT_EQ(3 * kPage, f.m.Released());
    f.m.Release(kPage); // behind what is given back already: nothing
    EXPECT_EQ(3 * kPage, f.m.Released());
    EXPECT_EQ(text, Touch(f.m));
    EXPECT_FALSE(f.m.CutShort(f.fd));
}

// More mappings than the handler keeps track of: the extra ones are refused (the caller reads).
TEST(FileMap, MappingsBeyondTheSlotsAreRefused) {
    vntest::TempDir t;
    t.Write("f", "abc");
    const int fd = ::open((t / "f").c_str(), O_RDONLY);
    FileMap maps[9];
    int mapped = 0;
    for (FileMap& m : maps)
        mapped += m.Map(fd, 3);
    EXPECT_EQ(8, mapped);
    EXPECT_FALSE(maps[8].Mapped());
    maps[0].Unmap();
    EXPECT_TRUE(maps[8].Map(fd, 3));
    EXPECT_FALSE(maps[8].Map(fd, 0)); // nothing to map
    ::close(fd);
}

// A fault outside every mapping made here, and a SIGBUS sent by a process, still end the process.
TEST(FileMapDeathTest, OtherBusErrorsStillEndTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    vntest::TempDir t;
    t.Write("f", Text(2 * kPage));
    const std::string path = t / "f";
    const auto mapThenFaultElsewhere = [&path] {
        const int fd = ::open(path.c_str(), O_RDONLY);
        FileMap m;
        if (!m.Map(fd, 2 * kPage)) return;
        // A mapping of the handler's own kind, but not made by it, past the file's end.
        char* other = static_cast<char*>(mmap(nullptr, 4 * kPage, PROT_READ, MAP_PRIVATE, fd, 0));
        if (other == MAP_FAILED) return;
        const volatile char* p = other + 3 * kPage;
        (void)*p;
    };
    EXPECT_DEATH(mapThenFaultElsewhere(), "");
    const auto mapThenRaise = [&path] {
        const int fd = ::open(path.c_str(), O_RDONLY);
        FileMap m;
        if (!m.Map(fd, 2 * kPage)) return;
        raise(SIGBUS);
    };
    EXPECT_DEATH(mapThenRaise(), "");
}

} // namespace
