// Saves into a folder that refuses new files while the file itself may be written: every saver
// that replaces a file through a temporary one beside it (registry, CSV table and writer, whole
// files, file copies) writes the file in place instead, to exactly the bytes a normal save gives.
// A write that fails there (a size limit, a full disk) or a writer dropped while an exception
// unwinds leaves the old content byte for byte.
#include <errno.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "savers_test_util.h"

using namespace Zorv;
using namespace savetest;

namespace {

class SaveInPlace : public SaveFolders {};

std::string Name(const Saver& s, int variant = 0) {
    return "t" + std::to_string(&s - kSavers) + "_" + std::to_string(variant);
}

TEST_F(SaveInPlace, WritableFileInClosedFolder) {
    const std::string old(300, 'o'); // longer than every new content: the rest must be cut off
    for (const Saver& s : kSavers) {
        SCOPED_TRACE(s.what);
        const std::string name = Name(s);
        const auto save = s.make(m_work.Path(), 0);
        const std::string expected = SavedFresh(save, name);
        ASSERT_FALSE(expected.empty());

        OpenFolder();
        PlaceTarget(name, old, 0640);
        CloseFolder();
        const std::string path = Ro() + "/" + name;
        struct stat before;
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        const ChildEnd end = SaveInChild([&] { save(path); });
        EXPECT_EQ(end.status, 0);
        EXPECT_EQ(end.outcome, "");
        EXPECT_EQ(ReadAll(path), expected);
        ExpectSameFile(before, path);
    }
    // No temporary file was left behind.
    EXPECT_EQ(Listing(Ro()).size(), std::size(kSavers));
}

// Where no nameless file can be made anywhere either (the temporary folder missing, a pseudo file
// system, or a folder that refuses new files too), the new content waits in memory: every saver
// still writes the file in place, to exactly the bytes a normal save gives, and every name of a file
// with two reads them.
TEST_F(SaveInPlace, WithoutATemporaryFolderTheContentWaitsInMemory) {
    const std::string old = OldContent(3000); // longer than every new content
    const std::string kTempDirs[] = {"/nonexistent_zorv_tmp", "/proc", Ro()};
    size_t placed = 0;
    for (const std::string& tempDir : kTempDirs) {
        for (const bool twoNames : {false, true}) {
            for (const Saver& s : kSavers) {
                SCOPED_TRACE(std::string(s.what) + ", TMPDIR=" + tempDir + (twoNames ? ", two names" : ""));
                const std::string name = Name(s, static_cast<int>(placed));
                const auto save = s.make(m_work.Path(), 1000);
                const std::string expected = SavedFresh(save, name);
                ASSERT_FALSE(expected.empty());

                OpenFolder();
                PlaceTarget(name, old, 0640);
                const std::string path = Ro() + "/" + name;
                if (twoNames) {
                    ASSERT_EQ(::link(path.c_str(), (path + "_other").c_str()), 0);
                }
                CloseFolder();
                placed += twoNames ? 2 : 1;
                struct stat before;
                ASSERT_EQ(::stat(path.c_str(), &before), 0);
                const ChildEnd end =
                    SaveInChild([&] { save(path); }, [tempDir] { ::setenv("TMPDIR", tempDir.c_str(), 1); });
                EXPECT_EQ(end.status, 0);
                EXPECT_EQ(end.outcome, "");
                EXPECT_TRUE(ReadAll(path) == expected);
                if (twoNames) {
                    EXPECT_TRUE(ReadAll(path + "_other") == expected);
                }
                ExpectSameFile(before, path);
            }
        }
    }
    EXPECT_EQ(Listing(Ro()).size(), placed);
}

// Where the file cannot be written either, or is not there, the save fails as before and nothing
// changes.
TEST_F(SaveInPlace, NoWritableFileNoSave) {
    for (const Saver& s : kSavers) {
        SCOPED_TRACE(s.what);
        const std::string name = Name(s);
        const auto save = s.make(m_work.Path(), 0);
        OpenFolder();
        PlaceTarget(name, "read only", 0444);
        CloseFolder();
        const ChildEnd refused = SaveInChild([&] { save(Ro() + "/" + name); });
        EXPECT_EQ(refused.status, 0);
        EXPECT_NE(refused.outcome, "");
        EXPECT_EQ(ReadAll(Ro() + "/" + name), "read only");
        const ChildEnd missing = SaveInChild([&] { save(Ro() + "/missing"); });
        EXPECT_EQ(missing.status, 0);
        EXPECT_NE(missing.outcome, "");
    }
    EXPECT_EQ(Listing(Ro()).size(), std::size(kSavers));
}

// New content over old content under a file size limit. A limit below the new length fails with
// the save's usual error before the first old byte is overwritten, and the old bytes stay exactly:
// also where the old file is longer than the limit, so that an overwrite from the first byte would
// meet it only past the new content's first bytes. A limit at or above the new length lets the save
// write exactly what a normal save writes, also where that shortens the file below the limit.
TEST_F(SaveInPlace, SizeLimitKeepsTheOldContent) {
    struct Case {
        const char* what;
        size_t oldSize;
        size_t newSize;
        rlim_t limit;
        bool fits;
    };
    const Case kCases[] = {
        {"60,000 bytes over 3,000, limit of 20,000 bytes", 3000, 60000, 20000, false},
        {"60,000 bytes over 3,000, limit of 70,000 bytes", 3000, 60000, 70000, true},
        {"1,000 bytes over 100,000, limit of 500 bytes", 100000, 1000, 500, false},
        {"1,000 bytes over 100,000, limit of 50,000 bytes", 100000, 1000, 50000, true},
    };
    for (const Case& c : kCases) {
        const std::string old = OldContent(c.oldSize);
        for (const Saver& s : kSavers) {
            SCOPED_TRACE(std::string(s.what) + ", " + c.what);
            const std::string name = Name(s, static_cast<int>(&c - kCases));
            const auto save = s.make(m_work.Path(), c.newSize);
            const std::string expected = SavedFresh(save, name);
            ASSERT_GE(expected.size(), c.newSize);
            ASSERT_EQ(expected.size() <= c.limit, c.fits) << expected.size() << " bytes saved";

            OpenFolder();
            PlaceTarget(name, old, 0640);
            CloseFolder();
            const std::string path = Ro() + "/" + name;
            const ChildEnd end = SaveInChild([&] { save(path); }, FileSizeLimit(c.limit));
            EXPECT_EQ(end.status, 0);
            const std::string now = ReadAll(path);
            if (c.fits) {
                EXPECT_EQ(end.outcome, "");
                EXPECT_TRUE(now == expected)
                    << now.size() << " bytes, not the " << expected.size() << " saved";
            } else {
                EXPECT_EQ(end.outcome.substr(0, std::strlen(s.writeFailure)), s.writeFailure) << end.outcome;
                EXPECT_TRUE(now == old) << now.size() << " bytes, starting " << now.substr(0, 40);
            }
        }
    }
    EXPECT_EQ(Listing(Ro()).size(), std::size(kSavers) * std::size(kCases));
}

// The same on a file system that runs out of room: a small one mounted for the test, which only
// root may do and a sandbox may refuse; the test is skipped then.
TEST_F(SaveInPlace, FullDiskKeepsTheOldContent) {
    const std::string disk = m_work.Path() + "/disk";
    ASSERT_EQ(::mkdir(disk.c_str(), 0755), 0);
    if (::geteuid() != 0 || ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k,mode=0755") != 0)
        GTEST_SKIP() << "a small file system cannot be mounted here: " << std::strerror(errno);
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{disk};
    const std::string ro = disk + "/ro";
    ASSERT_EQ(::mkdir(ro.c_str(), 0755), 0);
    ASSERT_EQ(::chown(ro.c_str(), kNobody, kNobody), 0);
    const std::string old = OldContent(3000);
    for (const Saver& s : kSavers) {
        SCOPED_TRACE(s.what);
        const auto save = s.make(m_work.Path(), 60000);
        const std::string path = ro + "/" + Name(s);
        ASSERT_EQ(::chmod(ro.c_str(), 0755), 0);
        WriteAll(path, old);
        ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(::chmod(ro.c_str(), 0555), 0);
        // Leave 16 KiB free: room for neither the new content nor a copy of it.
        struct statvfs fs;
        ASSERT_EQ(::statvfs(disk.c_str(), &fs), 0);
        const uint64_t free = static_cast<uint64_t>(fs.f_bavail) * fs.f_bsize;
        ASSERT_GT(free, 16384u);
        WriteAll(disk + "/filler", std::string(free - 16384, 'f'));
        ASSERT_EQ(ReadAll(disk + "/filler").size(), free - 16384);

        const ChildEnd end = SaveInChild([&] { save(path); });
        EXPECT_EQ(end.status, 0);
        EXPECT_EQ(end.outcome.substr(0, std::strlen(s.writeFailure)), s.writeFailure) << end.outcome;
        const std::string now = ReadAll(path);
        EXPECT_TRUE(now == old) << now.size() << " bytes, starting " << now.substr(0, 40);
        ASSERT_EQ(::unlink((disk + "/filler").c_str()), 0);
    }
    EXPECT_EQ(Listing(ro).size(), std::size(kSavers));
}

// A writer dropped while an exception unwinds leaves the target as it was, whether the rows went
// to a temporary file or were to be written in place; rows beyond one buffer have been handed on.
TEST_F(SaveInPlace, UnwindingWriterLeavesTheTarget) {
    const std::string old = OldContent(40002);
    for (const bool closed : {true, false}) {
        SCOPED_TRACE(closed ? "folder refusing new files" : "folder taking new files");
        const std::string folder = closed ? Ro() : Rw();
        const std::string path = folder + "/unwound";
        if (closed) {
            OpenFolder();
            PlaceTarget("unwound", old, 0640);
            CloseFolder();
        } else {
            WriteAll(path, old);
            if (::geteuid() == 0) {
                ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0); // the saving user's to write
            }
        }
        const ChildEnd end = SaveInChild([&] {
            try {
                CCsvWriter writer;
                writer.Open(X(path), ',', '"', false, X("\n"));
                for (size_t i = 0; i < 130; ++i)
                    writer.AppendRow(CsvRow(i));
                writer.FlushBuffer();
                throw std::runtime_error("stop");
            } catch (const std::runtime_error&) {
            }
        });
        EXPECT_EQ(end.status, 0);
        EXPECT_EQ(end.outcome, "");
        const std::string now = ReadAll(path);
        EXPECT_TRUE(now == old) << now.size() << " bytes, starting " << now.substr(0, 40);
        EXPECT_EQ(Listing(folder).size(), 1u);
    }
}

} // namespace
