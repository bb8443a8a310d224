// CDir's tree operations on a fixture with hidden entries, links into and out of the tree, a
// dangling link, a link loop and a FIFO: nothing outside the given tree is ever touched, moves keep
// identities, copies end. find, stat and cmp serve as oracles.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "dir/cdir.h"
#include "dir_test_util.h"
#include "support/catch_exp.h"
#include "support/strings.h"

using namespace Zorv;
using dirtest::MakeDirs;
using dirtest::Quote;
using dirtest::ReadText;
using dirtest::RunShell;
using dirtest::WriteText;
using ZorvTest::CatchExp;
using ZorvTest::ToEx;
using ZorvTest::ToStd;

namespace {

// Every entry below dir: relative name, type, link text and, for files, the content's checksum.
std::string Listing(const std::string& dir) {
    return RunShell(
        "cd " + Quote(dir) +
        " && find . -mindepth 1 -printf '%P|%y|%l\\n' | sort && find . -type f -exec cksum {} + | sort");
}

// Inode numbers by relative name.
std::string Inodes(const std::string& dir) {
    return RunShell("cd " + Quote(dir) + " && find . -mindepth 1 ! -type d -printf '%P %i\\n' | sort");
}

bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

class TreeOps : public ::testing::Test {
protected:
    void SetUp() override {
        std::setlocale(LC_ALL, "C");
        ::umask(022);
        m_tree = m_root / "tree";
        m_outside = m_root / "outside";
        MakeDirs(m_tree + "/sub/deep");
        MakeDirs(m_tree + "/sub/.hsub");
        MakeDirs(m_outside + "/inner");
        WriteText(m_tree + "/a.txt", "a");
        WriteText(m_tree + "/.hidden", "h");
        WriteText(m_tree + "/sub/b.txt", "bb");
        WriteText(m_tree + "/sub/deep/c.txt", "ccc");
        WriteText(m_tree + "/sub/.hsub/d", "dddd");
        WriteText(m_outside + "/keep.txt", "keep");
        WriteText(m_outside + "/inner/keep2.txt", "keep2");
        Link("sub/b.txt", "link_in");
        Link("sub", "link_dir_in");
        Link("../outside/keep.txt", "link_out");
        Link("../outside", "link_dir_out");
        Link("nowhere", "dangling");
        Link(".", "sub/loop");
        ::mkfifo((m_tree + "/fifo").c_str(), 0644);
        m_outsideBefore = Listing(m_outside);
    }
    void Link(const std::string& text, const std::string& name) {
        ASSERT_EQ(::symlink(text.c_str(), (m_tree + "/" + name).c_str()), 0);
    }
    void ExpectOutsideIntact() { EXPECT_EQ(Listing(m_outside), m_outsideBefore); }

    dirtest::ScratchDir m_root;
    std::string m_tree, m_outside, m_outsideBefore;
};

} // namespace

TEST_F(TreeOps, RemoveDirRemovesLinksNeverWhatTheyName) {
    CDir::RemoveDir(ToEx(m_tree + "/"), true, true);
    EXPECT_FALSE(Exists(m_tree));
    ExpectOutsideIntact();
    // A link to a directory is no directory to remove: the link and what it names stay.
    ::symlink(m_outside.c_str(), (m_root / "to_outside").c_str());
    CDir::RemoveDir(ToEx(m_root / "to_outside"), true, true);
    EXPECT_TRUE(Exists(m_root / "to_outside"));
    ExpectOutsideIntact();
    // Nothing there.
    CDir::RemoveDir(ToEx(m_root / "missing"), true, true);
    const auto empty = CatchExp<dirExp>([] { CDir::RemoveDir(ToEx(""), true, true); });
    EXPECT_EQ(empty.code, 2);
    EXPECT_EQ(empty.message, "CDir::RemoveDir - nothing to remove");
}

TEST_F(TreeOps, RemoveDirStopsAtContentItMayNotRemove) {
    auto message = [](const std::string& p, bool subDirs, bool files) {
        return "CDir::RemoveDir - failed remove specified directory\n  dir to remove     = " + p +
               "\n  remove sub dirs   = " + (subDirs ? "true" : "false") +
               "\n  remove sub files  = " + (files ? "true" : "false") +
               "\n  error code        = 39\n  error desc        = not an empty directory";
    };
    const auto neither = CatchExp<dirExp>([&] { CDir::RemoveDir(ToEx(m_tree), false, false); });
    EXPECT_EQ(neither.code, 9);
    EXPECT_EQ(neither.message, message(m_tree, false, false));
    // Files go, the subdirectory stays, the removal fails.
    const auto filesOnly = CatchExp<dirExp>([&] { CDir::RemoveDir(ToEx(m_tree), true, false); });
    EXPECT_EQ(filesOnly.message, message(m_tree, false, true));
    EXPECT_EQ(RunShell("cd " + Quote(m_tree) + " && ls -A"), "sub");
    // Subdirectories without files: the first directory with a file stops it.
    const auto dirsOnly = CatchExp<dirExp>([&] { CDir::RemoveDir(ToEx(m_tree), false, true); });
    EXPECT_EQ(dirsOnly.code, 9);
    EXPECT_NE(dirsOnly.message.find("\n  remove sub dirs   = true\n  remove sub files  = false\n"),
              std::string::npos);
    ExpectOutsideIntact();
}

TEST_F(TreeOps, TransferDirMovesEverythingAsItIs) {
    const std::string before = Listing(m_tree);
    const std::string inodes = Inodes(m_tree);
    const std::string target = m_root / "new/parent/moved";
    CDir::TransferDir(ToEx(m_tree), ToEx(target));
    EXPECT_FALSE(Exists(m_tree));
    EXPECT_EQ(Listing(target), before);
    EXPECT_EQ(Inodes(target), inodes); // the same files under new names
    ExpectOutsideIntact();
}

TEST_F(TreeOps, TransferDirRefusals) {
    MakeDirs(m_root / "exists");
    const auto exists = CatchExp<dirExp>([&] { CDir::TransferDir(ToEx(m_tree), ToEx(m_root / "exists")); });
    EXPECT_EQ(exists.code, 11);
    EXPECT_EQ(exists.message,
              "CDir::TransferDir - target dir already exist\n  target dir = " + m_root / "exists" + "\n");
    const auto missing =
        CatchExp<dirExp>([&] { CDir::TransferDir(ToEx(m_root / "none"), ToEx(m_root / "x")); });
    EXPECT_EQ(missing.message,
              "CDir::TransferDir - source dir doesn't exist\n  source dir = " + m_root / "none" + "\n");
    // A link is not followed: it is no source directory.
    ::symlink(m_outside.c_str(), (m_root / "to_outside").c_str());
    const auto link =
        CatchExp<dirExp>([&] { CDir::TransferDir(ToEx(m_root / "to_outside"), ToEx(m_root / "y")); });
    EXPECT_EQ(link.code, 11);
    ExpectOutsideIntact();

    const std::string before = Listing(m_tree);
    const auto nested =
        CatchExp<dirExp>([&] { CDir::TransferDir(ToEx(m_tree), ToEx(m_tree + "/sub/inner")); });
    EXPECT_EQ(nested.code, 11);
    EXPECT_EQ(nested.message,
              "CDir::TransferDir - dir nesting found in recursive copy mode\n  dir to copy         = " +
                  m_tree + "\n  dir to copy to      = " + m_tree + "/sub/inner" +
                  "\n  current working dir = " + ToStd(CDir::GetPwd()));
    EXPECT_TRUE(Exists(m_tree + "/sub/inner")); // made before the check
    ::rmdir((m_tree + "/sub/inner").c_str());
    // Nesting through a link is found as well: moving the tree into itself would delete it.
    ::symlink(m_tree.c_str(), (m_root / "to_tree").c_str());
    const auto viaLink =
        CatchExp<dirExp>([&] { CDir::TransferDir(ToEx(m_tree), ToEx(m_root / "to_tree/again")); });
    EXPECT_EQ(viaLink.code, 11);
    EXPECT_NE(viaLink.message.find("dir nesting found"), std::string::npos);
    ::rmdir((m_tree + "/again").c_str());
    EXPECT_EQ(Listing(m_tree), before);
}

TEST_F(TreeOps, TransferDirAcrossFileSystems) {
    struct stat tmp, shm;
    if (::stat("/dev/shm", &shm) != 0 || ::stat(m_root.Path().c_str(), &tmp) != 0 || tmp.st_dev == shm.st_dev)
        GTEST_SKIP() << "no second file system";
    char templ[] = "/dev/shm/zorv_tree_XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    const std::string other = templ;
    // A FIFO cannot be copied: the move stops with one wrapped message.
    const auto fifo = CatchExp<dirExp>([&] { CDir::TransferDir(ToEx(m_tree), ToEx(other + "/moved")); });
    EXPECT_EQ(fifo.code, 11);
    EXPECT_EQ(fifo.message.rfind(
                  "CDir::TransferDir - failed transfer dir\n@ CDir::TransferFile - error copy file to "
                  "the target\n@ CDir::DuplicateFile - error copy file, source is not a regular file",
                  0),
              0u)
        << fifo.message;
    EXPECT_TRUE(Exists(m_tree + "/fifo"));
    // Without it, links are made anew with their text and files copied.
    ::unlink((m_tree + "/fifo").c_str());
    RunShell("rm -rf " + Quote(other + "/moved"));
    const std::string before = Listing(m_tree);
    CDir::TransferDir(ToEx(m_tree), ToEx(other + "/moved"));
    EXPECT_EQ(Listing(other + "/moved"), before);
    EXPECT_FALSE(Exists(m_tree));
    ExpectOutsideIntact();
    RunShell("rm -rf " + Quote(other));
}

TEST_F(TreeOps, DuplicateDirFollowsLinksButEnds) {
    ::unlink((m_tree + "/fifo").c_str()); // not a file to copy
    const std::string target = m_root / "copy";
    CDir::DuplicateDir(ToEx(m_tree), ToEx(target), false, true, true, false);
    // Plain files are equal; the loop link is a link in the copy, the others were followed.
    for (const char* f : {"a.txt", ".hidden", "sub/b.txt", "sub/deep/c.txt", "sub/.hsub/d", "link_out",
                          "link_dir_out/keep.txt", "link_dir_out/inner/keep2.txt"})
        EXPECT_EQ(ReadText(target + "/" + f), ReadText(m_tree + "/" + f)) << f;
    // A link to a directory of the tree stays a link (the directory is copied under its own name);
    // one to a directory outside is followed.
    for (const char* link : {"sub/loop", "link_dir_in"}) {
        struct stat st;
        ASSERT_EQ(::lstat((target + "/" + link).c_str(), &st), 0) << link;
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << link;
    }
    struct stat st;
    ASSERT_EQ(::lstat((target + "/link_dir_out").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_FALSE(Exists(target + "/dangling")); // listed as nothing
    ExpectOutsideIntact();

    // Without overwrite an existing target is left alone; with it same-named files are replaced.
    WriteText(m_tree + "/a.txt", "changed");
    CDir::DuplicateDir(ToEx(m_tree), ToEx(target), false, true, true, false);
    EXPECT_EQ(ReadText(target + "/a.txt"), "a");
    CDir::DuplicateDir(ToEx(m_tree), ToEx(target), true, true, true, true);
    EXPECT_EQ(ReadText(target + "/a.txt"), "changed");
}

TEST_F(TreeOps, DuplicateDirLevels) {
    ::unlink((m_tree + "/fifo").c_str());
    struct Case {
        bool recursive, files;
        std::string listing;
    };
    const Case cases[] = {
        {true, false, ".hsub|d|\ndeep|d|\nloop|d|"}, // the link to a directory is listed as one
        {false, true, ".hidden|f|\na.txt|f|\nlink_in|f|\nlink_out|f|"},
        {false, false, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string target = m_root / ("levels" + std::to_string(n++));
        CDir::DuplicateDir(ToEx(m_tree + "/" + (c.recursive ? "sub" : "")), ToEx(target), false, c.recursive,
                           c.files, false);
        EXPECT_EQ(RunShell("cd " + Quote(target) + " && find . -mindepth 1 -printf '%P|%y|%l\\n' | sort"),
                  c.listing);
    }
}

TEST_F(TreeOps, DuplicateDirRefusals) {
    const auto missing = CatchExp<dirExp>(
        [&] { CDir::DuplicateDir(ToEx(m_root / "none"), ToEx(m_root / "x"), false, true, true, false); });
    EXPECT_EQ(missing.code, 10);
    EXPECT_EQ(missing.message,
              "CDir::DuplicateDir - source dir doesn't exist\n  source dir = " + m_root / "none" + "\n");
    const auto self =
        CatchExp<dirExp>([&] { CDir::DuplicateDir(ToEx(m_tree), ToEx(m_tree), true, true, true, false); });
    EXPECT_EQ(self.code, 10);
    EXPECT_EQ(
        self.message.rfind(
            "CDir::DuplicateDir - dir nesting found in recursive copy mode\n  dir to copy         = " +
                m_tree + "\n  dir to copy to      = " + m_tree +
                "\n  current working dir = " + ToStd(CDir::GetPwd()) +
                "\n  overwrite exist     = true\n  copy sub files      = true\n  system error no     = ",
            0),
        0u)
        << self.message;
}

TEST_F(TreeOps, MemberForms) {
    ::unlink((m_tree + "/fifo").c_str());
    CDir root;
    root.Open(ToEx(m_root.Path()));
    root.DuplicateDirAt(ToEx("tree"), ToEx("copy"), false, true, true, false);
    root.TransferDirAt(ToEx("copy"), ToEx("moved"));
    EXPECT_TRUE(Exists(m_root / "moved/sub/deep/c.txt"));
    EXPECT_FALSE(Exists(m_root / "copy"));
    root.RemoveDirAt(ToEx("moved"), true, true);
    EXPECT_FALSE(Exists(m_root / "moved"));
    ExpectOutsideIntact();
}
