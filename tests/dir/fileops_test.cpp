// CDir's single-file operations: copying, removing, moving (also across file systems and onto the
// very same file), the forced forms, permission bits, hard and symbolic links and shortcut scripts.
// cmp, stat and sh serve as oracles.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "dir/cdir.h"
#include "dir_test_util.h"
#include "file/sysfile.h"
#include "support/catch_exp.h"
#include "support/strings.h"

using namespace Zorv;
using dirtest::Quote;
using dirtest::ReadText;
using dirtest::RunShell;
using dirtest::WriteText;
using ZorvTest::CatchExp;
using ZorvTest::ToEx;
using ZorvTest::ToStd;

namespace {

// Googletest builds a new fixture object for each test, so each one starts with its own
// ScratchDir. P() turns a bare name into a full path inside it.
class FileOps : public ::testing::Test {
protected:
    void SetUp() override {
        // The mode checks depend on the fixed umask: 022 takes away only group and other write
        // bits, so mkdir with 0750 or 0755 yields just that mode. Child processes inherit the
        // mask.
        std::setlocale(LC_ALL, "C");
        ::umask(022);
    }
    std::string P(const std::string& name) const { return m_dir / name; }
    dirtest::ScratchDir m_dir;
};

// Uses lstat, so a symbolic link is described itself, not the file it names. The result starts
// zeroed, and a missing path therefore gives mode 0, which fails the type and permission checks
// instead of passing on garbage.
struct stat Stat(const std::string& path) {
    struct stat st = {};
    ::lstat(path.c_str(), &st);
    return st;
}

// Because lstat doesn't follow links, a dangling link counts as existing.
// RemoveFileRemovesOnlyFiles depends on that.
bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Makes reproducible test data whose 256-byte stretches differ: byte 0 is 0, while byte 256 is 1,
// since 256 * 7919 ends in a zero byte and 256 / 251 adds 1. The pattern repeats only after 251 *
// 256 = 64256 bytes, so a swapped or repeated copy block of a power-of-two size shows up in a
// comparison.
std::string Bytes(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 7919 + i / 251) & 0xff);
    return s;
}

// cmp -s prints nothing and reports through its exit status, so "same" appears only for equal
// files. A difference or a missing file leaves the output empty, which gives false.
bool SameContent(const std::string& a, const std::string& b) {
    return RunShell("cmp -s " + Quote(a) + " " + Quote(b) + " && echo same") == "same";
}

// Runs fn in a child process as the unprivileged user 65534; returns the child's exit status.
template <class F> int AsNobody(F fn) {
    // Identity is a property of the whole process, so it is given up in a child and the test keeps
    // its own rights for checks and cleanup.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The group has to change first: once the user ID is given up, the process may no longer
        // set its group. Leaving through _exit skips the destructors and exit handlers inherited
        // from the parent, which would otherwise run a second time.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
        ::_exit(fn());
    }
    // A child killed by a signal is reported as 200, apart from the 100 for a failed identity
    // change and from the small codes fn returns.
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

// Temporary files left in a directory by an interrupted copy.
std::string Leftovers(const std::string& dir) {
    // grep exits with 1 when it finds nothing, which is the expected result here; "|| true" keeps
    // that from making the command fail. Test files must not have names starting with zr, or they
    // would be counted.
    return RunShell("ls -A " + Quote(dir) + " | grep '^zr' || true");
}

} // namespace

TEST_F(FileOps, DuplicateCopiesBytesAndNeverMorePermissions) {
    // The size is 614417 bytes; the extra 17 leave a short last block, so the end of the copy loop
    // is exercised too.
    const std::string big = Bytes(600 * 1024 + 17); // more than two copy blocks
    WriteText(P("src"), big);
    ::chmod(P("src").c_str(), 0600);
    CDir::DuplicateFile(ToEx(P("src")), ToEx(P("copy")), false, true);
    EXPECT_TRUE(SameContent(P("src"), P("copy")));
    // The mask 07777 drops the file type bits from st_mode and keeps the permissions together with
    // the setuid, setgid and sticky bits.
    EXPECT_EQ(Stat(P("copy")).st_mode & 07777, 0600u); // a private file's copy stays private
    ::chmod(P("src").c_str(), 0755);
    CDir::DuplicateFile(ToEx(P("src")), ToEx(P("copy2")), false, false);
    // With umask 022, 0755 stays 0755, so the full source mode can be expected here.
    EXPECT_EQ(Stat(P("copy2")).st_mode & 07777, 0755u);

    // An empty source gives an empty copy.
    WriteText(P("empty"), "");
    CDir::DuplicateFile(ToEx(P("empty")), ToEx(P("empty.copy")), false, false);
    EXPECT_EQ(ReadText(P("empty.copy")), "");

    // Overwrite: the content is replaced, the destination keeps its own bits.
    WriteText(P("old"), "old content that is longer than the new one");
    ::chmod(P("old").c_str(), 0640);
    // The new text is deliberately shorter. Writing over the old bytes without cutting the file
    // would leave "new content that is longer than the new one".
    WriteText(P("new"), "new");
    CDir::DuplicateFile(ToEx(P("new")), ToEx(P("old")), true, false);
    EXPECT_EQ(ReadText(P("old")), "new");
    EXPECT_EQ(Stat(P("old")).st_mode & 07777, 0640u);
    // Through a link the file it names is replaced, the link stays.
    ASSERT_EQ(::symlink(P("old").c_str(), P("link").c_str()), 0);
    CDir::DuplicateFile(ToEx(P("src")), ToEx(P("link")), true, false);
    // Stat looks at the link itself, so this fails if the copy had replaced the link by a regular
    // file.
    EXPECT_TRUE(S_ISLNK(Stat(P("link")).st_mode));
    EXPECT_TRUE(SameContent(P("src"), P("old")));
    // A device is written in place.
    CDir::DuplicateFile(ToEx(P("new")), ToEx("/dev/null"), true, false);
    EXPECT_EQ(Leftovers(m_dir.Path()), "");
}

TEST_F(FileOps, DuplicateRefusals) {
    WriteText(P("a"), "aaa");
    WriteText(P("b"), "bbb");
    ::link(P("a").c_str(), P("a.hard").c_str());
    ::symlink(P("a").c_str(), P("a.soft").c_str());
    ::mkfifo(P("fifo").c_str(), 0644);
    // Builds the expected two-path message. A nested cause, where there is one, is appended by the
    // case itself after "\n@ ".
    auto pair = [&](const std::string& first, const std::string& s, const std::string& d) {
        return "CDir::DuplicateFile - " + first + "\n  source file       = " + s +
               "\n  destination file  = " + d;
    };
    struct Case {
        std::string source, destination;
        bool overwrite;
        std::string message;
    };
    // The FIFO and /dev/zero cases also guard against a hang: a blocking open of a FIFO without a
    // writer waits, and reading /dev/zero has no end. The same-file cases cover the identical
    // path, a second hard link and a symbolic link, so comparing path texts would not be enough to
    // recognise them.
    const Case cases[] = {
        {P("a"), P("b"), false, pair("error copy file, dest already exists", P("a"), P("b"))},
        {P("a"), P("a"), true, pair("error copy file, source and dest are the same file", P("a"), P("a"))},
        {P("a"), P("a.hard"), true,
         pair("error copy file, source and dest are the same file", P("a"), P("a.hard"))},
        {P("a.soft"), P("a"), true,
         pair("error copy file, source and dest are the same file", P("a.soft"), P("a"))},
        {P("fifo"), P("x"), false, pair("error copy file, source is not a regular file", P("fifo"), P("x"))},
        {"/dev/zero", P("x"), false,
         pair("error copy file, source is not a regular file", "/dev/zero", P("x"))},
        {P("missing"), P("x"), false,
         pair("error copy file", P("missing"), P("x")) + "\n@ PosixOpenFile - failed open specified file\n" +
             "  file path  = " + P("missing") +
             "\n  error code = 2\n  error desc = file dose not exists or can't be created"},
    };
    for (const Case& c : cases) {
        const auto caught = CatchExp<dirExp>(
            [&] { CDir::DuplicateFile(ToEx(c.source), ToEx(c.destination), c.overwrite, false); });
        EXPECT_TRUE(caught.raised) << c.message;
        EXPECT_EQ(caught.code, 15);
        EXPECT_EQ(caught.message, c.message);
    }
    // In the same-file cases, opening the destination for truncation before the check would have
    // emptied the source as well. The content of a shows that the refusal comes first.
    EXPECT_EQ(ReadText(P("a")), "aaa");
    EXPECT_EQ(ReadText(P("b")), "bbb");
    EXPECT_FALSE(Exists(P("x")));
    EXPECT_EQ(Leftovers(m_dir.Path()), "");
}

TEST_F(FileOps, FailedCopyKeepsTheOldDestination) {
    WriteText(P("big"), Bytes(300 * 1024));
    WriteText(P("dest"), "precious");
    const std::string big = P("big"), dest = P("dest");
    // The file size limit applies to the whole process, and an unprivileged process cannot raise a
    // lowered hard limit again, so the copy runs in a child.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Exceeding the limit raises SIGXFSZ, which ends the process by default. With the signal
        // ignored, write fails with an error instead, and that error can travel up as an
        // exception.
        std::signal(SIGXFSZ, SIG_IGN);
        // The source has 300 KiB and the limit is 100 KiB, so the copy can start but must fail
        // before it is complete.
        const rlimit limit{100 * 1024, 100 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const auto caught =
            CatchExp<dirExp>([&] { CDir::DuplicateFile(ToEx(big), ToEx(dest), true, false); });
        // Googletest results recorded in the child would be lost with it, so the checks are folded
        // into the exit status that the parent reads.
        const bool ok =
            caught.raised && caught.code == 15 &&
            caught.message.find("\n@ CSysFile::Write - failed writing file\n") != std::string::npos &&
            caught.message.find("error desc = no room for write, or offset out-of-range") !=
                std::string::npos;
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The old text survives only if the destination is left alone until the new content is
    // complete.
    EXPECT_EQ(ReadText(dest), "precious");
    EXPECT_EQ(Leftovers(m_dir.Path()), "");
}

TEST_F(FileOps, RemoveFileRemovesOnlyFiles) {
    WriteText(P("f"), "x");
    WriteText(P("target"), "t");
    ::symlink(P("target").c_str(), P("link").c_str());
    ::symlink(P("nowhere").c_str(), P("dangling").c_str());
    ::mkdir(P("d").c_str(), 0755);
    CDir::RemoveFile(ToEx(P("f")));
    CDir::RemoveFile(ToEx(P("link")));
    // A missing name, a directory and a dangling link are silently left as they are. A link to an
    // existing file is removed, as the call before showed, so the outcome depends on what the link
    // leads to.
    for (const char* name : {"missing", "d", "dangling"})
        CDir::RemoveFile(ToEx(P(name))); // nothing to do
    CDir::ForceRemoveFile(ToEx(P("missing")), false);
    EXPECT_FALSE(Exists(P("f")));
    EXPECT_FALSE(Exists(P("link")));
    EXPECT_EQ(ReadText(P("target")), "t"); // what the link named stays
    EXPECT_TRUE(Exists(P("d")));
    EXPECT_TRUE(Exists(P("dangling")));
}

// Deleting a name needs write permission on its directory, not on the file. The locked directory
// therefore gets mode 0500 while its owner, user 65534, can still change that mode. The scratch
// directory is set to 0755 so that this user can reach it, and chown to another user needs a
// privileged test process.
TEST_F(FileOps, ForcedRemovalOpensTheParentForOneRetry) {
    ::chmod(m_dir.Path().c_str(), 0755);
    const std::string dir = P("locked"), file = P("locked/f");
    ::mkdir(dir.c_str(), 0755);
    WriteText(file, "x");
    ::chown(dir.c_str(), 65534, 65534);
    ::chown(file.c_str(), 65534, 65534);
    ::chmod(dir.c_str(), 0500);
    // This directory keeps the test process as its owner. With 0755, user 65534 can enter it but
    // can neither delete in it nor change its mode.
    const std::string other = P("other");
    ::mkdir(other.c_str(), 0755);
    WriteText(other + "/g", "y");
    // Each return value from 1 to 4 names the step that failed, as expectations recorded in the
    // child would not reach the parent.
    const int status = AsNobody([&] {
        // The plain removal is refused; the forced one opens the owner's bits and puts them back.
        const auto plain = CatchExp<dirExp>([&] { CDir::RemoveFile(ToEx(file)); });
        if (!plain.raised || plain.code != 14 ||
            plain.message != "CDir::RemoveFile - failed remove file\n  file       = " + file +
                                 "\n  error code = 13\n  error desc = permission denied")
            return 1;
        CDir::ForceRemoveFile(ToEx(file), false);
        struct stat st;
        if (::lstat(file.c_str(), &st) == 0) return 2;
        // The mode must be exactly 0500 again, so the write permission opened for the retry
        // doesn't outlast the call.
        if (::stat(dir.c_str(), &st) != 0 || (st.st_mode & 07777) != 0500) return 3;
        // A parent that is not ours cannot be opened: the failure is raised, or dropped on request.
        const auto foreign = CatchExp<dirExp>([&] { CDir::ForceRemoveFile(ToEx(other + "/g"), false); });
        // Code 5 is what SetAttributes raises in the Attributes test, whereas a refused removal
        // gives 14. The caller thus learns that the parent could not be opened.
        if (!foreign.raised || foreign.code != 5) return 4;
        CDir::ForceRemoveFile(ToEx(other + "/g"), true);
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadText(other + "/g"), "y");
}

TEST_F(FileOps, TransferKeepsIdentityOnOneFileSystem) {
    WriteText(P("a"), "content");
    // A rename keeps the inode number, so comparing it afterwards tells a real move from a copy
    // followed by a removal.
    const ino_t inode = Stat(P("a")).st_ino;
    CDir::TransferFile(ToEx(P("a")), ToEx(P("b")), false);
    EXPECT_FALSE(Exists(P("a")));
    EXPECT_EQ(Stat(P("b")).st_ino, inode);

    // Overwrite: one rename, the source's file takes the name.
    WriteText(P("c"), "other");
    CDir::TransferFile(ToEx(P("c")), ToEx(P("b")), true);
    EXPECT_EQ(ReadText(P("b")), "other");
    EXPECT_FALSE(Exists(P("c")));

    // Links move as links.
    ::symlink("b", P("ln").c_str());
    // The link text "b" is relative to the folder that holds the link. Both names are in the same
    // folder, so ln2 still leads to b after the move.
    CDir::TransferFile(ToEx(P("ln")), ToEx(P("ln2")), false);
    EXPECT_TRUE(S_ISLNK(Stat(P("ln2")).st_mode));
    EXPECT_EQ(ReadText(P("b")), "other");
}

TEST_F(FileOps, TransferOntoTheSameFile) {
    WriteText(P("f"), "keep me");
    ::mkdir(P("sub").c_str(), 0755);
    // The same entry spelt differently: nothing is lost.
    CDir::TransferFile(ToEx(P("sub/../f")), ToEx(P("f")), true);
    // Source and target are one directory entry here, so removing the source name after the move
    // would delete the only copy.
    EXPECT_EQ(ReadText(P("f")), "keep me");
    // A second hard link: the target stays, the source name goes.
    ::link(P("f").c_str(), P("f2").c_str());
    // POSIX rename does nothing and reports success when both names are hard links to one file. f2
    // would then remain, so this case needs a removal of the source name besides the rename.
    CDir::TransferFile(ToEx(P("f2")), ToEx(P("f")), true);
    EXPECT_FALSE(Exists(P("f2")));
    EXPECT_EQ(ReadText(P("f")), "keep me");
    // A link to the target: the link goes, the target stays.
    ::symlink(P("f").c_str(), P("ln").c_str());
    // A plain rename would put the link in place of f, leaving f as a link to itself and its
    // content lost. The S_ISREG check below tests for that.
    CDir::TransferFile(ToEx(P("ln")), ToEx(P("f")), true);
    EXPECT_FALSE(Exists(P("ln")));
    EXPECT_EQ(ReadText(P("f")), "keep me");
    EXPECT_TRUE(S_ISREG(Stat(P("f")).st_mode));
}

TEST_F(FileOps, TransferFailures) {
    WriteText(P("a"), "a");
    WriteText(P("b"), "b");
    ::mkdir(P("d").c_str(), 0755);
    const auto exists = CatchExp<dirExp>([&] { CDir::TransferFile(ToEx(P("a")), ToEx(P("b")), false); });
    EXPECT_EQ(exists.code, 16);
    EXPECT_EQ(exists.message,
              "CDir::TransferFile - error move file, dest already exists\n  source file       = " + P("a") +
                  "\n  destination file  = " + P("b"));
    // The error number is passed in and printed as digits, so EEXIST appears as 17 and ENOENT as 2
    // on Linux.
    auto linkFailure = [&](const std::string& s, const std::string& t, int err, const char* text) {
        return "CDir::TransferFile - error link file to the target path\n  from       = " + s +
               "\n  to         = " + t + "\n  error code = " + std::to_string(err) +
               "\n  error desc = " + text;
    };
    // Overwriting is allowed in this call, yet a directory is still refused as the target of a
    // file.
    const auto ontoDir = CatchExp<dirExp>([&] { CDir::TransferFile(ToEx(P("a")), ToEx(P("d")), true); });
    EXPECT_EQ(ontoDir.message, linkFailure(P("a"), P("d"), EEXIST, "the target has been exist"));
    const auto missing = CatchExp<dirExp>([&] { CDir::TransferFile(ToEx(P("none")), ToEx(P("c")), false); });
    EXPECT_EQ(missing.message, linkFailure(P("none"), P("c"), ENOENT, "source file does not exist"));
    EXPECT_EQ(ReadText(P("a")), "a");
    EXPECT_EQ(ReadText(P("b")), "b");
    // The plain form has just raised an error for this missing source; the forced form returns
    // quietly and creates no target.
    CDir::ForceTransferFile(ToEx(P("none")), ToEx(P("c")), false, false); // nothing to move
    EXPECT_FALSE(Exists(P("c")));
}

TEST_F(FileOps, TransferAcrossFileSystems) {
    dirtest::ScratchDir* shm = nullptr;
    struct stat tmp, dev;
    // The test needs two different devices, because rename cannot cross file systems. The stat
    // calls come first, so st_dev is compared only when both structures have been filled.
    if (::stat("/dev/shm", &dev) != 0 || ::stat(m_dir.Path().c_str(), &tmp) != 0 || tmp.st_dev == dev.st_dev)
        GTEST_SKIP() << "no second file system";
    // mkdtemp writes the chosen name over the X characters, so the template must be a writable
    // array and not a string literal.
    char templ[] = "/dev/shm/zorv_xfs_XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    const std::string other = templ;
    (void)shm;
    WriteText(P("a"), Bytes(5000));
    const ino_t inode = Stat(P("a")).st_ino;
    CDir::TransferFile(ToEx(P("a")), ToEx(other + "/a"), false);
    EXPECT_FALSE(Exists(P("a")));
    EXPECT_EQ(ReadText(other + "/a"), Bytes(5000));
    EXPECT_NE(Stat(other + "/a").st_ino, inode);

    // A move that cannot copy (a FIFO) leaves the target, also in the forced form's retry.
    ::mkfifo(P("fifo").c_str(), 0644);
    WriteText(other + "/t", "target");
    // Overwriting is on through the last argument. The target would be lost if it were removed
    // before the copy had succeeded.
    const auto failed =
        CatchExp<dirExp>([&] { CDir::ForceTransferFile(ToEx(P("fifo")), ToEx(other + "/t"), false, true); });
    EXPECT_EQ(failed.code, 16);
    // rfind with position 0 can match only at the start, which makes this a prefix test. The rest
    // of the nested message is left open.
    EXPECT_EQ(
        failed.message.rfind("CDir::TransferFile - error copy file to the target\n@ CDir::DuplicateFile", 0),
        0u)
        << failed.message;
    EXPECT_EQ(ReadText(other + "/t"), "target");
    EXPECT_TRUE(Exists(P("fifo")));
    // This folder lies outside m_dir, so the fixture doesn't clean it up.
    RunShell("rm -rf " + Quote(other));
}

TEST_F(FileOps, Attributes) {
    ::mkdir(P("d").c_str(), 0750);
    // The word holds the file type as well as the permissions: for this directory 040000 | 0750 =
    // 040750. Callers that want only the permissions have to mask it.
    const int32 word = CDir::GetAttributes(ToEx(P("d")));
    EXPECT_TRUE(S_ISDIR(word));
    EXPECT_EQ(word & 07777, 0750);
    WriteText(P("f"), "");
    CDir::SetAttributes(ToEx(P("f")), 04710);
    EXPECT_EQ(Stat(P("f")).st_mode & 07777, 04710u);
    // The type bits are still in the word, so SetAttributes has to accept them along with the
    // permissions.
    CDir::SetAttributes(ToEx(P("d")), word); // a word read back is written back unchanged
    EXPECT_EQ(Stat(P("d")).st_mode & 07777, 0750u);
    const auto set = CatchExp<dirExp>([&] { CDir::SetAttributes(ToEx(P("none")), 0644); });
    EXPECT_EQ(set.code, 5);
    EXPECT_EQ(set.message, "CDir::SetAttributes - failed set path attributes\n  path       = " + P("none") +
                               "\n  error code = 2\n  error desc = path does not exists");
    const auto get = CatchExp<dirExp>([&] { CDir::GetAttributes(ToEx(P("none"))); });
    EXPECT_EQ(get.code, 4);
    EXPECT_EQ(get.message,
              "CDir::GetAttributes - failed getting path attributes\n@ PosixStat - failed retrive the "
              "status of giving path\n  path       = " +
                  P("none") + "\n  error code = 2\n  error desc = path does not exists");
}

TEST_F(FileOps, HardAndSymbolicLinks) {
    WriteText(P("f"), "x");
    // The new name comes first and the existing file second, the reverse of link(2).
    CDir::MakeHardLink(ToEx(P("h")), ToEx(P("f")));
    EXPECT_EQ(Stat(P("h")).st_ino, Stat(P("f")).st_ino);
    const auto again = CatchExp<dirExp>([&] { CDir::MakeHardLink(ToEx(P("h")), ToEx(P("f"))); });
    EXPECT_EQ(again.code, 24);
    EXPECT_EQ(again.message, "CDir::MakeHardLink - failed create hard link\n  old path     = " + P("f") +
                                 "\n  new path     = " + P("h") +
                                 "\n  error number = 17\n  error desc   = the new path already exists");
    const auto none = CatchExp<dirExp>([&] { CDir::MakeHardLink(ToEx(""), ToEx(P("f"))); });
    EXPECT_EQ(none.message, "CDir::MakeHardLink - nothing to make");
    EXPECT_EQ(none.code, 24);

    // With neither arguments (third) nor a work folder (fifth), a real symbolic link is made. The
    // fourth text, a comment for scripts, has no place in a link and doesn't switch to the script
    // form. The target text is stored with its backslash turned into a slash.
    CDir::MakeSymbolicLink(ToEx(P("s")), ToEx("f\\"), ToEx(""), ToEx("ignored"), ToEx(""));
    EXPECT_EQ(RunShell("readlink " + Quote(P("s"))), "f/"); // the normalised text, unresolved
    // An existing name is refused for a link, while the script form replaces an old file, as
    // ShortcutScripts shows.
    const auto exists = CatchExp<dirExp>(
        [&] { CDir::MakeSymbolicLink(ToEx(P("s")), ToEx("g"), ToEx(""), ToEx(""), ToEx("")); });
    EXPECT_EQ(exists.code, 23);
    EXPECT_EQ(exists.message, "CDir::MakeSymbolicLink - failed create symbolic link\n  old path     = g\n"
                              "  new path     = " +
                                  P("s") +
                                  "\n  error number = 17\n  error desc   = shortcut file already exists");
    EXPECT_EQ(CatchExp<dirExp>([&] {
                  CDir::MakeSymbolicLink(ToEx(""), ToEx("g"), ToEx(""), ToEx(""), ToEx(""));
              }).message,
              "CDir::MakeSymbolicLink - nothing to make");
}

TEST_F(FileOps, ShortcutScripts) {
    // A target whose name would run a command if the shell expanded it.
    const std::string target = P("run $(touch pwned) `touch pwned2` \"q\" b.sh");
    WriteText(target, "#!/bin/sh\necho \"args:$*\"\npwd\n");
    ::chmod(target.c_str(), 0755);
    ::mkdir(P("work").c_str(), 0755);
    WriteText(P("short"), "an old file that is replaced");
    // The comment gives three lines in the script: \r\n and \n both end a line, and the final \n
    // opens an empty one.
    CDir::MakeSymbolicLink(ToEx(P("short")), ToEx(target), ToEx("one 'two three'"), ToEx("first\r\nsecond\n"),
                           ToEx(P("work")));
    // Escapes the four characters that keep a meaning inside double quotes in sh, so $(touch
    // pwned) becomes \$(touch pwned) and stays plain text.
    auto quoted = [](std::string s) {
        std::string out = "\"";
        for (char c : s) {
            if (c == '\\' || c == '"' || c == '$' || c == '`') out += '\\';
            out += c;
        }
        return out + "\"";
    };
    // Only the folder and the target are quoted. The arguments go in as written, so the shell
    // splits them into "one" and "two three"; "$@" then adds what the caller passes.
    EXPECT_EQ(ReadText(P("short")), "#!/bin/sh\n# first\r\n# second\n# \ncd " + quoted(P("work")) + "\n" +
                                        quoted(target) + " one 'two three' \"$@\"\n");
    EXPECT_EQ(Stat(P("short")).st_mode & 07777, 0755u);
    // Starting in / proves that the script itself changes to the work folder, since the target
    // prints its current folder last.
    EXPECT_EQ(RunShell("cd / && sh " + Quote(P("short")) + " four"), "args:one two three four\n" + P("work"));
    EXPECT_FALSE(Exists(P("pwned")));
    EXPECT_FALSE(Exists(P("pwned2")));
    // The script enters work before it runs the target, so a command expanded from the target's
    // name would leave its file there.
    EXPECT_FALSE(Exists(P("work/pwned")));

    // Without arguments but with a working folder: two blanks before "$@"; an empty comment line.
    CDir::MakeSymbolicLink(ToEx(P("short2")), ToEx("/bin/true"), ToEx(""), ToEx(""), ToEx(P("work")));
    EXPECT_EQ(ReadText(P("short2")), "#!/bin/sh\n# \ncd " + quoted(P("work")) + "\n\"/bin/true\"  \"$@\"\n");

    // A script that cannot be written.
    const auto failed = CatchExp<dirExp>([&] {
        // The "-x" argument selects the script form, and the missing folder nodir makes creating
        // the file fail.
        CDir::MakeSymbolicLink(ToEx(P("nodir/s")), ToEx("/bin/true"), ToEx("-x"), ToEx(""), ToEx(""));
    });
    EXPECT_EQ(failed.code, 23);
    EXPECT_EQ(failed.message.rfind(
                  "CDir::MakeSymbolicLink - failed create shell script\n  old path     = /bin/true\n"
                  "  new path     = " +
                      P("nodir/s") + "\n  arguments    = -x\n  work folder  = \n@ ",
                  0),
              0u)
        << failed.message;
}

TEST_F(FileOps, CloseAndRemoveAndMemberForms) {
    WriteText(P("open"), "x");
    CSysFile file;
    file.Open(ToEx(P("open")), FILE_READ, 0, 0, 0666, 0);
    // The path is not passed: it has to come from the open file object, which is also closed by
    // the call.
    CDir::CloseAndRemoveFile(file, false);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(Exists(P("open")));
    CDir::CloseAndRemoveFile(file, false); // not open: nothing

    // The At forms take names relative to the directory opened here.
    CDir dir;
    dir.Open(ToEx(m_dir.Path()));
    WriteText(P("m"), "member");
    dir.DuplicateFileAt(ToEx("m"), ToEx("m.copy"), false, false);
    dir.TransferFileAt(ToEx("m.copy"), ToEx("m.moved"), false);
    EXPECT_EQ(ReadText(P("m.moved")), "member");
    dir.SetAttributesAt(ToEx("m.moved"), 0600);
    EXPECT_EQ(dir.GetAttributesAt(ToEx("m.moved")) & 07777, 0600);
    dir.ForceTransferFileAt(ToEx("m.moved"), ToEx("m.forced"), false, false);
    dir.RemoveFileAt(ToEx("m"));
    dir.ForceRemoveFileAt(ToEx("m.forced"), false);
    // The copy went from m.copy through m.moved to m.forced and was then removed, as was m, so a
    // remaining entry would mean that a step left something behind.
    EXPECT_EQ(RunShell("ls -A " + Quote(m_dir.Path())), "");
}
