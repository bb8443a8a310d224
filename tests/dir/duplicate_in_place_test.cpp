// A copy onto a file of several names is written into that file itself, so that every name reads it.
// It never mixes new and old bytes: the whole new content is in hand before the first old byte is
// overwritten, and a source cut while it is read, a full disk or a file size limit fail the copy
// with every name reading the old content. A target of one name is replaced through a temporary
// file and fails the same way; a copy to a new name cut so leaves no file.
#include <errno.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "dir/cdir.h"
#include "dir/replace_file.h"
#include "dir_test_util.h"
#include "support/catch_exp.h"
#include "support/strings.h"

using namespace Zorv;
using dirtest::ReadText;
using dirtest::WriteText;
using ZorvTest::CatchExp;
using ZorvTest::ToEx;

namespace {

// Content whose every byte tells its place, so that any stretch of another content shows.
std::string Pattern(size_t size, char base) {
    std::string s(size, ' ');
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>(base + (i * 7 + i / 26) % 26);
    return s;
}

std::string g_cutPath;
std::atomic<int> g_cuts{0};

// Cuts the source to 300,000 bytes once its first block has been copied.
void CutSource(uint64_t copied) {
    if (copied != 0x40000) return;
    if (::truncate(g_cutPath.c_str(), 300000) == 0) ++g_cuts;
}

struct CutCase {
    const char* what;
    bool exists;     // the target is there before the copy
    bool hardLinked; // the target has a second name
};

TEST(DuplicateInPlace, SourceCutDuringTheCopyLeavesTheOldContent) {
    const CutCase kCases[] = {{"no target yet", false, false},
                              {"target of one name", true, false},
                              {"target of two names", true, true}};
    for (const CutCase& c : kCases) {
        SCOPED_TRACE(c.what);
        dirtest::ScratchDir dir("zorv_dupcut");
        const std::string source = dir / "source", target = dir / "target", other = dir / "other";
        const std::string old = Pattern(4 << 20, 'A');
        WriteText(source, Pattern(4 << 20, 'a'));
        if (c.exists) WriteText(target, old);
        if (c.hardLinked) {
            ASSERT_EQ(::link(target.c_str(), other.c_str()), 0);
        }
        g_cutPath = source;
        g_cuts = 0;
        detail::dir::g_afterCopyBlock = CutSource;
        const auto caught =
            CatchExp<dirExp>([&] { CDir::DuplicateFile(ToEx(source), ToEx(target), true, false); });
        detail::dir::g_afterCopyBlock = nullptr;
        EXPECT_EQ(g_cuts, 1);
        EXPECT_TRUE(caught.raised);
        EXPECT_EQ(caught.code, 15);
        EXPECT_NE(caught.message.find("the file became shorter while it was read"), std::string::npos)
            << caught.message;
        const std::string now = ReadText(target).value_or("(gone)");
        if (c.exists) {
            EXPECT_TRUE(now == old) << now.size() << " bytes, starting " << now.substr(0, 20);
        } else {
            EXPECT_EQ(now, "(gone)");
        }
        if (c.hardLinked) {
            EXPECT_TRUE(ReadText(other) == old);
        }
        // Only what the test made is there.
        EXPECT_EQ(dirtest::RunShell("ls " + dirtest::Quote(dir.Path()) + " | wc -l"), c.hardLinked ? "3"
                                                                                      : c.exists   ? "2"
                                                                                                   : "1");
    }
}

// Runs the copy in a child that ignores SIGXFSZ (so that a write past a size limit fails instead of
// ending it) under limit, and reports whether the copy failed with the write's error.
bool CopyFailsInChild(const std::string& source, const std::string& target, rlim_t limit) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit l{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &l);
        const auto caught =
            CatchExp<dirExp>([&] { CDir::DuplicateFile(ToEx(source), ToEx(target), true, false); });
        const bool ok =
            caught.raised && caught.code == 15 &&
            caught.message.find("\n@ CSysFile::Write - failed writing file\n") != std::string::npos;
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A hard-linked target on a disk with room for neither the new content nor a copy of it aside, and
// under a file size limit below the new length: both names keep every old byte.
TEST(DuplicateInPlace, FailedWriteLeavesEveryNameTheOldContent) {
    dirtest::ScratchDir dir("zorv_dupfull");
    const std::string disk = dir / "disk";
    ASSERT_EQ(::mkdir(disk.c_str(), 0755), 0);
    const bool mounted = ::geteuid() == 0 && ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m") == 0;
    struct Unmount {
        std::string path;
        bool mounted;
        ~Unmount() {
            if (mounted) ::umount2(path.c_str(), MNT_DETACH);
        }
    } unmount{disk, mounted};

    const std::string source = dir / "source";
    WriteText(source, Pattern(600000, 'a'));
    const std::string old = Pattern(3000, 'A');
    for (const bool full : {true, false}) {
        SCOPED_TRACE(full ? "full disk" : "size limit");
        if (full && !mounted) {
            std::printf("a small file system cannot be mounted here: the full-disk case is left out\n");
            continue;
        }
        const std::string folder = full ? disk : dir.Path();
        const std::string target = folder + "/target", other = folder + "/other";
        WriteText(target, old);
        ASSERT_EQ(::link(target.c_str(), other.c_str()), 0);
        if (full) {
            // Leave 300,000 bytes: room for neither the new content nor a copy of it aside.
            struct statvfs fs;
            ASSERT_EQ(::statvfs(disk.c_str(), &fs), 0);
            const uint64_t free = static_cast<uint64_t>(fs.f_bavail) * fs.f_bsize;
            ASSERT_GT(free, 300000u);
            WriteText(disk + "/filler", std::string(free - 300000, 'f'));
        }
        EXPECT_TRUE(CopyFailsInChild(source, target, full ? RLIM_INFINITY : 20000));
        EXPECT_TRUE(ReadText(target) == old);
        EXPECT_TRUE(ReadText(other) == old);
        if (full) ::unlink((disk + "/filler").c_str());
        ::unlink(target.c_str());
        ::unlink(other.c_str());
        EXPECT_EQ(dirtest::RunShell("ls " + dirtest::Quote(folder) + " | wc -l"), full ? "0" : "2");
    }
}

} // namespace
