// Saves onto a symbolic link: every saver (registry, CSV table and writer, whole files, file copies)
// writes the file the link leads to, wherever it lies, and the link stays a link with its text; a
// link that leads nowhere gets the file it names made. A save that fails behind a link (a full
// disk, a file size limit) leaves the old content byte for byte and the link as it was.
#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "savers_test_util.h"

using namespace Zorv;
using namespace savetest;

namespace {

std::string Name(const Saver& s, const char* what) {
    return std::string(what) + std::to_string(&s - kSavers);
}

std::string LinkText(const std::string& link) {
    char buf[4096];
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
    return n < 0 ? std::string("(no link: ") + std::strerror(errno) + ")" : std::string(buf, size_t(n));
}

bool IsLink(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool OnOneFileSystem(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

// A private folder in /dev/shm (another file system than /tmp where both exist), removed at the end.
class ShmDir {
public:
    ShmDir() {
        char templ[] = "/dev/shm/zorv_savelink_XXXXXX";
        if (::mkdtemp(templ)) m_path = templ;
    }
    ~ShmDir() {
        if (m_path.empty()) return;
        [[maybe_unused]] const int rc = std::system(("rm -rf '" + m_path + "'").c_str());
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// How the link reaches its file.
enum class Kind {
    Beside,       // a relative link to a file in the same folder
    OtherFs,      // an absolute link to a file on another file system
    Dangling,     // a relative link to a relative link to a name with no file
    ClosedFolder, // a link to a writable file in a folder that refuses new files (saved by its owner)
};

class SaveThroughLink : public SaveFolders {
protected:
    // Saves onto a link in linkDir leading to a file in fileDir, with every saver: the file holds what
    // a save to a plain name gives, and both folders hold only what the test put there.
    void Check(Kind kind, const std::string& fileDir) {
        const std::string linkDir = Rw();
        for (const Saver& s : kSavers) {
            SCOPED_TRACE(s.what);
            const auto save = s.make(m_work.Path(), 0);
            const std::string expected = SavedFresh(save, Name(s, "fresh"));
            ASSERT_FALSE(expected.empty());

            const std::string file = fileDir + "/" + Name(s, "file");
            const std::string link = linkDir + "/" + Name(s, "link");
            const std::string middle = linkDir + "/" + Name(s, "middle");
            std::string text = kind == Kind::Beside ? Name(s, "file") : file;
            if (kind == Kind::ClosedFolder) OpenFolder();
            if (kind == Kind::Dangling) {
                ASSERT_EQ(::symlink(Name(s, "file").c_str(), middle.c_str()), 0);
                text = Name(s, "middle");
            } else if (kind == Kind::ClosedFolder) {
                PlaceTarget(Name(s, "file"), "OLD\n", 0640);
                CloseFolder();
            } else {
                WriteAll(file, "OLD\n");
                ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
            }
            ASSERT_EQ(::symlink(text.c_str(), link.c_str()), 0);
            struct stat before {};
            ::stat(file.c_str(), &before);

            if (kind == Kind::ClosedFolder) {
                const ChildEnd end = SaveInChild([&] { save(link); });
                EXPECT_EQ(end.status, 0);
                EXPECT_EQ(end.outcome, "");
                ExpectSameFile(before, file); // written in place
            } else {
                EXPECT_EQ(Outcome([&] { save(link); }), "");
            }
            EXPECT_TRUE(IsLink(link));
            EXPECT_EQ(LinkText(link), text);
            if (kind == Kind::Dangling) {
                EXPECT_TRUE(IsLink(middle));
                EXPECT_EQ(LinkText(middle), Name(s, "file"));
            }
            EXPECT_EQ(ReadAll(file), expected);
            struct stat after {};
            ASSERT_EQ(::lstat(file.c_str(), &after), 0);
            EXPECT_TRUE(S_ISREG(after.st_mode));
            if (kind != Kind::Dangling) {
                EXPECT_EQ(after.st_mode & 07777, 0640u);
            }
        }
        // No temporary file was left in either folder: fresh, file and link (and the middle link).
        const size_t perSaver = kind == Kind::Dangling ? 4 : 3;
        if (fileDir == linkDir) {
            EXPECT_EQ(Listing(linkDir).size(), perSaver * std::size(kSavers));
        } else {
            EXPECT_EQ(Listing(linkDir).size(), (perSaver - 1) * std::size(kSavers));
            EXPECT_EQ(Listing(fileDir).size(), std::size(kSavers));
        }
    }
};

TEST_F(SaveThroughLink, ToAFileBesideIt) {
    Check(Kind::Beside, Rw());
}

TEST_F(SaveThroughLink, ToAFileOnAnotherFileSystem) {
    ShmDir shm;
    if (shm.Path().empty()) GTEST_SKIP() << "no folder can be made in /dev/shm";
    if (OnOneFileSystem(shm.Path(), Rw()))
        GTEST_SKIP() << "/dev/shm and /tmp are one file system here: no link across file systems to test";
    Check(Kind::OtherFs, shm.Path());
}

TEST_F(SaveThroughLink, ThroughAChainToNoFile) {
    Check(Kind::Dangling, Rw());
}

TEST_F(SaveThroughLink, ToAFileInAFolderThatRefusesNewFiles) {
    Check(Kind::ClosedFolder, Ro());
}

// 60,000 bytes saved onto a link to a file of 3,000 bytes on a disk left with 16 KiB, and under a
// file size limit of 20,000 bytes: the save fails as a failed write, the file behind the link keeps
// every old byte and the link stays.
TEST_F(SaveThroughLink, FailedWriteBehindTheLinkKeepsTheOldContent) {
    SmallDisk disk(m_work.Path() + "/disk", "size=1m,mode=0777");
    if (::geteuid() != 0 || !disk.Mounted())
        GTEST_SKIP() << "a small file system cannot be mounted here: " << disk.Error();
    const std::string old = OldContent(3000);
    for (const bool full : {true, false}) {
        for (const Saver& s : kSavers) {
            SCOPED_TRACE(std::string(s.what) + (full ? ", full disk" : ", size limit"));
            const auto save = s.make(m_work.Path(), 60000);
            const std::string file = m_work.Path() + "/disk/" + Name(s, full ? "full" : "limit");
            const std::string link = Rw() + "/" + Name(s, full ? "full" : "limit");
            WriteAll(file, old);
            ASSERT_EQ(::chown(file.c_str(), kNobody, kNobody), 0);
            ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
            ChildEnd end;
            if (full) {
                disk.Fill(16384);
                end = SaveInChild([&] { save(link); });
                disk.Empty();
            } else {
                end = SaveInChild([&] { save(link); }, FileSizeLimit(20000));
            }
            EXPECT_EQ(end.status, 0);
            // The class and code of a failed write (the registry's compiler reports it first).
            const std::string failure(s.writeFailure, std::strchr(s.writeFailure, ':'));
            EXPECT_EQ(end.outcome.substr(0, failure.size()), failure) << end.outcome;
            const std::string now = ReadAll(file);
            EXPECT_TRUE(now == old) << now.size() << " bytes, starting " << now.substr(0, 40);
            EXPECT_TRUE(IsLink(link));
            EXPECT_EQ(LinkText(link), file);
        }
    }
    EXPECT_EQ(Listing(m_work.Path() + "/disk").size(), 2 * std::size(kSavers));
    EXPECT_EQ(Listing(Rw()).size(), 2 * std::size(kSavers));
}

} // namespace
