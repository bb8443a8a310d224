// The CSV writer saving in place (a target with two names, a folder that refuses new files) holds
// the text in a nameless temporary file, not in memory: a text of 96 MB leaves the writer's process
// within 64 MB of what it held before. Where that file cannot be made anywhere, the text waits in
// memory and the save succeeds; where it fills (a size limit, a full disk), the save fails and every
// name of the target keeps its old content whole.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "savers_test_util.h"

using namespace Zorv;
using namespace savetest;

namespace {

class SaveInPlaceMemory : public SaveFolders {};

// A figure of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 where it is not there.
long StatusKiB(const char* key) {
    const std::string status = ReadAll("/proc/self/status");
    const size_t at = status.find("\n" + std::string(key) + ":");
    return at == std::string::npos ? -1
                                   : std::strtol(status.c_str() + at + std::strlen(key) + 2, nullptr, 10);
}

// Rows of 8 KB made of the same two fields, so that making them costs the heap nothing.
void WriteRows(CCsvWriter& writer, size_t bytes) {
    const std::vector<stringEx> row = {X(std::string(4000, 'a')), X(std::string(4000, 'b'))};
    for (size_t written = 0; written < bytes; written += 8002)
        writer.AppendRow(row);
}

TEST_F(SaveInPlaceMemory, ATextOfAnySizeStaysOffTheHeap) {
    constexpr size_t kText = size_t(96) << 20;
    constexpr long kBoundKiB = 64 << 10;
    const std::string path = Rw() + "/t.csv";
    WriteAll(path, "old\n");
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    ASSERT_EQ(::link(path.c_str(), (Rw() + "/other_name.csv").c_str()), 0); // written in place
    const std::string figures = Rw() + "/figures";
    const ChildEnd end = SaveInChild([&] {
        // The peak is measured from here on where the system can set it back.
        const int fd = ::open("/proc/self/clear_refs", O_WRONLY);
        const bool peakReset = fd >= 0 && ::write(fd, "5", 1) == 1;
        if (fd >= 0) ::close(fd);
        const long before = StatusKiB("VmRSS");
        CCsvWriter writer;
        writer.Open(X(path), ',', '"', false, X("\n"));
        WriteRows(writer, kText);
        const long beforeClose = StatusKiB("VmRSS");
        writer.Close();
        const long peak = peakReset ? StatusKiB("VmHWM") : beforeClose;
        if (FILE* f = std::fopen(figures.c_str(), "w")) {
            std::fprintf(f, "%ld %ld", beforeClose - before, peak - before);
            std::fclose(f);
        }
    });
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.outcome, "");
    long held = -1, peak = -1;
    ASSERT_EQ(std::sscanf(ReadAll(figures).c_str(), "%ld %ld", &held, &peak), 2);
    EXPECT_LT(held, kBoundKiB) << "KiB more resident before Close";
    EXPECT_LT(peak, kBoundKiB) << "KiB more at the peak";
    struct stat st;
    ASSERT_EQ(::stat((Rw() + "/other_name.csv").c_str(), &st), 0);
    EXPECT_GE(static_cast<size_t>(st.st_size), kText);
    EXPECT_EQ(st.st_nlink, 2u);
}

// A text of 2 MB over old content where no nameless file can be made (the target's folder refuses new
// files and the temporary folder is missing): it waits in memory and is saved. Where the nameless file
// fills (a file size limit, a full disk), every name keeps the old content whole.
std::function<void()> SaveRows(const std::string& path) {
    return [path] {
        CCsvWriter writer;
        writer.Open(X(path), ',', '"', false, X("\n"));
        WriteRows(writer, size_t(2) << 20);
        writer.Close();
    };
}

TEST_F(SaveInPlaceMemory, WhereNoNamelessFileCanBeMadeOrItFills) {
    const std::string old = OldContent(5000);
    struct Case {
        const char* what;
        bool closedFolder;
        std::function<void()> prepare;
        const char* failure; // null: the save succeeds
    };
    const Case kCases[] = {
        {"no nameless file anywhere", true, [] { ::setenv("TMPDIR", "/nonexistent_zorv_tmp", 1); }, nullptr},
        {"a file size limit of 1 MB, two names", false, FileSizeLimit(1 << 20),
         "sysfileExp 9: CSysFile::Write - failed writing file"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::string name = std::string("t") + std::to_string(&c - kCases);
        std::string path;
        if (c.closedFolder) {
            OpenFolder();
            PlaceTarget(name, old, 0640);
            CloseFolder();
            path = Ro() + "/" + name;
        } else {
            path = Rw() + "/" + name;
            WriteAll(path, old);
            ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
            ASSERT_EQ(::link(path.c_str(), (path + "_other").c_str()), 0);
        }
        const ChildEnd end = SaveInChild(SaveRows(path), c.prepare);
        EXPECT_EQ(end.status, 0);
        if (!c.failure) {
            EXPECT_EQ(end.outcome, "");
            const std::string now = ReadAll(path);
            EXPECT_GE(now.size(), size_t(2) << 20);
            EXPECT_EQ(now.substr(0, 8002), std::string(4000, 'a') + "," + std::string(4000, 'b') + "\n");
            continue;
        }
        EXPECT_EQ(end.outcome.substr(0, std::strlen(c.failure)), c.failure) << end.outcome;
        EXPECT_TRUE(ReadAll(path) == old);
        if (!c.closedFolder) {
            EXPECT_TRUE(ReadAll(path + "_other") == old);
        }
    }
    // Nothing was left beside the targets.
    EXPECT_EQ(Listing(Ro()).size(), 1u);
    EXPECT_EQ(Listing(Rw()).size(), 2u);
}

TEST_F(SaveInPlaceMemory, ATextThatFillsTheDiskLeavesTheOldContent) {
    const std::string old = OldContent(5000);
    SmallDisk disk(m_work.Path() + "/disk", "size=1m,mode=0777");
    if (::geteuid() != 0 || !disk.Mounted())
        GTEST_SKIP() << "a full disk cannot be made here: " << disk.Error();
    const std::string path = m_work.Path() + "/disk/full";
    WriteAll(path, old);
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    ASSERT_EQ(::link(path.c_str(), (path + "_other").c_str()), 0);
    disk.Fill(16384);
    const ChildEnd end = SaveInChild(SaveRows(path));
    disk.Empty();
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.outcome.substr(0, 12), "sysfileExp 9") << end.outcome;
    EXPECT_TRUE(ReadAll(path) == old);
    EXPECT_TRUE(ReadAll(path + "_other") == old);
    EXPECT_EQ(Listing(m_work.Path() + "/disk").size(), 2u);
}

} // namespace
