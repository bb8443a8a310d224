// Moving a file onto a symbolic link: the link is an ordinary target that the moved file replaces, as
// one rename replaces it, on one file system and across two (the work directory and /dev/shm, a
// copy). The file the link leads to is never written, whether it is the source or another file.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "dir/cdir.h"
#include "dir_test_util.h"
#include "support/catch_exp.h"
#include "support/strings.h"

using namespace Zorv;
using dirtest::Quote;
using dirtest::ReadText;
using dirtest::RunShell;
using dirtest::WriteText;
using ZorvTest::CatchExp;
using ZorvTest::ToEx;

namespace {

// A private directory in /dev/shm, removed with its content.
class ShmDir {
public:
    ShmDir() {
        char templ[] = "/dev/shm/zorv_xlink_XXXXXX";
        if (::mkdtemp(templ)) m_path = templ;
    }
    ~ShmDir() {
        if (!m_path.empty()) RunShell("rm -rf " + Quote(m_path));
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

bool OnOneFileSystem(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

struct LinkCase {
    const char* what;
    bool sourceInShm; // else in the work directory
    bool linkInShm;
    bool relative; // the link's text is the source's bare name (same directory only)
};

const LinkCase kLinkCases[] = {
    {"same directory, absolute link", false, false, false},
    {"same directory, relative link", false, false, true},
    {"link on the other file system", false, true, false},
    {"source on the other file system", true, false, false},
};

TEST(TransferOntoLink, LinkToTheSourceIsReplacedByTheFile) {
    const std::string content(70000, 'q');
    for (const LinkCase& c : kLinkCases) {
        SCOPED_TRACE(c.what);
        dirtest::ScratchDir work;
        ShmDir shm;
        ASSERT_FALSE(shm.Path().empty());
        const bool across = c.sourceInShm != c.linkInShm;
        if (across && OnOneFileSystem(work.Path(), shm.Path()))
            GTEST_SKIP() << "/dev/shm is not a second file system";
        const std::string source = (c.sourceInShm ? shm.Path() : work.Path()) + "/f";
        const std::string link = (c.linkInShm ? shm.Path() : work.Path()) + "/l";
        WriteText(source, content);
        ASSERT_EQ(::symlink(c.relative ? "f" : source.c_str(), link.c_str()), 0);

        // Without overwrite the link is an existing target: refused, nothing changes.
        const auto refused = CatchExp<dirExp>([&] { CDir::TransferFile(ToEx(source), ToEx(link), false); });
        EXPECT_EQ(refused.code, 16);
        EXPECT_EQ(ReadText(source), content);

        CDir::TransferFile(ToEx(source), ToEx(link), true);
        struct stat st;
        ASSERT_EQ(::lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link was not replaced";
        EXPECT_EQ(ReadText(link), content);
        EXPECT_NE(::lstat(source.c_str(), &st), 0) << "the source name stayed";
    }
}

// A link to the source reached through a second link is just as much the source.
TEST(TransferOntoLink, ChainOfLinksAcrossFileSystems) {
    dirtest::ScratchDir work;
    ShmDir shm;
    ASSERT_FALSE(shm.Path().empty());
    if (OnOneFileSystem(work.Path(), shm.Path())) GTEST_SKIP() << "/dev/shm is not a second file system";
    const std::string source = work.Path() + "/f";
    WriteText(source, "chained");
    ASSERT_EQ(::symlink(source.c_str(), (work.Path() + "/mid").c_str()), 0);
    ASSERT_EQ(::symlink((work.Path() + "/mid").c_str(), (shm.Path() + "/l").c_str()), 0);
    CDir::TransferFile(ToEx(source), ToEx(shm.Path() + "/l"), true);
    EXPECT_EQ(ReadText(shm.Path() + "/l"), "chained");
    EXPECT_FALSE(ReadText(source).has_value());
}

// Source, victim and link spread over the two file systems: the link is replaced by the moved file
// and the file it led to keeps its content. A copy that fails leaves link and victim alone.
TEST(TransferOntoLink, LinkToAnotherFileIsReplacedNotWrittenThrough) {
    struct Case {
        const char* what;
        bool sourceInShm;
        bool linkInShm;    // the victim lies beside the link
        bool sourceIsFifo; // the copy fails: only regular files are copied
    };
    const Case kCases[] = {
        {"source here, link and victim in /dev/shm", false, true, false},
        {"source in /dev/shm, link and victim here", true, false, false},
        {"failed copy onto a link in /dev/shm", false, true, true},
        {"same file system", false, false, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        dirtest::ScratchDir work;
        ShmDir shm;
        ASSERT_FALSE(shm.Path().empty());
        if (c.sourceInShm != c.linkInShm && OnOneFileSystem(work.Path(), shm.Path()))
            GTEST_SKIP() << "/dev/shm is not a second file system";
        const std::string source = (c.sourceInShm ? shm.Path() : work.Path()) + "/src.txt";
        const std::string folder = c.linkInShm ? shm.Path() : work.Path();
        const std::string victim = folder + "/victim.txt";
        const std::string link = folder + "/lnk";
        if (c.sourceIsFifo)
            ASSERT_EQ(::mkfifo(source.c_str(), 0600), 0);
        else
            WriteText(source, "SOURCE");
        WriteText(victim, "VICTIM");
        ASSERT_EQ(::symlink("victim.txt", link.c_str()), 0);

        const auto outcome = CatchExp<dirExp>([&] { CDir::TransferFile(ToEx(source), ToEx(link), true); });
        EXPECT_EQ(ReadText(victim), "VICTIM");
        struct stat st;
        ASSERT_EQ(::lstat(link.c_str(), &st), 0);
        if (c.sourceIsFifo) {
            EXPECT_EQ(outcome.code, 16);
            EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link is gone";
            EXPECT_EQ(ReadText(link), "VICTIM");
            EXPECT_EQ(::lstat(source.c_str(), &st), 0) << "the source is gone";
        } else {
            EXPECT_FALSE(outcome.raised) << outcome;
            EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link was not replaced";
            EXPECT_EQ(ReadText(link), "SOURCE");
            EXPECT_NE(::lstat(source.c_str(), &st), 0) << "the source name stayed";
        }
        // Nothing else appeared beside the link.
        EXPECT_EQ(RunShell("ls -A " + Quote(folder) + " | wc -l"), "2");
    }
}

} // namespace

namespace {

// A link that leads to no file: nowhere, or to a directory. With overwrite the moved file replaces the
// link, and nothing is written where it led; without overwrite the link is an existing target. A
// real directory in the target's place stays refused.
TEST(TransferOntoLink, LinkToNoFileIsReplaced) {
    struct Case {
        const char* what;
        bool toDirectory; // else dangling
        bool sourceInShm; // the link lies in the work directory
    };
    const Case kCases[] = {
        {"dangling link, one file system", false, false},
        {"dangling link, across file systems", false, true},
        {"link to a directory, one file system", true, false},
        {"link to a directory, across file systems", true, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        dirtest::ScratchDir work;
        ShmDir shm;
        ASSERT_FALSE(shm.Path().empty());
        if (c.sourceInShm && OnOneFileSystem(work.Path(), shm.Path()))
            GTEST_SKIP() << "/dev/shm is not a second file system";
        const std::string source = (c.sourceInShm ? shm.Path() : work.Path()) + "/src.txt";
        const std::string link = work.Path() + "/lnk";
        const std::string led = work.Path() + "/led"; // where the link leads
        WriteText(source, "SOURCE");
        if (c.toDirectory) {
            ASSERT_EQ(::mkdir(led.c_str(), 0755), 0);
        }
        ASSERT_EQ(::symlink("led", link.c_str()), 0);

        const auto refused = CatchExp<dirExp>([&] { CDir::TransferFile(ToEx(source), ToEx(link), false); });
        EXPECT_EQ(refused.code, 16);
        struct stat st;
        ASSERT_EQ(::lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));

        const auto outcome = CatchExp<dirExp>([&] { CDir::TransferFile(ToEx(source), ToEx(link), true); });
        EXPECT_FALSE(outcome.raised) << outcome;
        ASSERT_EQ(::lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link was not replaced";
        EXPECT_EQ(ReadText(link), "SOURCE");
        EXPECT_NE(::lstat(source.c_str(), &st), 0) << "the source name stayed";
        if (c.toDirectory) {
            EXPECT_EQ(RunShell("ls -A " + Quote(led) + " | wc -l"), "0") << "written into the directory";
        } else {
            EXPECT_NE(::lstat(led.c_str(), &st), 0) << "written where the link led";
        }
    }
}

TEST(TransferOntoLink, RealDirectoryStaysRefused) {
    for (const bool across : {false, true}) {
        SCOPED_TRACE(across ? "across file systems" : "one file system");
        dirtest::ScratchDir work;
        ShmDir shm;
        ASSERT_FALSE(shm.Path().empty());
        if (across && OnOneFileSystem(work.Path(), shm.Path()))
            GTEST_SKIP() << "/dev/shm is not a second file system";
        const std::string source = (across ? shm.Path() : work.Path()) + "/src.txt";
        const std::string dir = work.Path() + "/dir";
        WriteText(source, "SOURCE");
        ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
        const auto refused = CatchExp<dirExp>([&] { CDir::TransferFile(ToEx(source), ToEx(dir), true); });
        EXPECT_EQ(refused.code, 16);
        EXPECT_NE(refused.message.find("the target has been exist"), std::string::npos) << refused.message;
        struct stat st;
        ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(RunShell("ls -A " + Quote(dir) + " | wc -l"), "0");
        EXPECT_EQ(ReadText(source), "SOURCE");
    }
}

} // namespace
