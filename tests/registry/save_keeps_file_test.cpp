// Saves that cannot put a new file in the old one's place without changing what the file is: a file
// of several names (hard links) and a file whose owner or group the saving user cannot give a new
// file. Every saver (registry, CSV table and writer, whole files, file copies) writes such a file in
// place: every name reads the new content, and the file keeps its identity, owner and group.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "savers_test_util.h"

using namespace Zorv;
using namespace savetest;

namespace {

class SaveKeepsFile : public SaveFolders {};

std::string Name(const Saver& s, const char* what) {
    return std::string(what) + std::to_string(&s - kSavers);
}

TEST_F(SaveKeepsFile, EveryNameOfAHardLinkedFileReadsTheNewContent) {
    for (const Saver& s : kSavers) {
        SCOPED_TRACE(s.what);
        const auto save = s.make(m_work.Path(), 0);
        const std::string expected = SavedFresh(save, Name(s, "fresh"));
        ASSERT_FALSE(expected.empty());

        const std::string a = Rw() + "/" + Name(s, "a");
        const std::string b = Rw() + "/" + Name(s, "b");
        WriteAll(a, "OLD\n");
        ASSERT_EQ(::link(a.c_str(), b.c_str()), 0);
        struct stat before, after;
        ASSERT_EQ(::stat(a.c_str(), &before), 0);
        EXPECT_EQ(Outcome([&] { save(a); }), "");
        EXPECT_EQ(ReadAll(a), expected);
        EXPECT_EQ(ReadAll(b), expected);
        ASSERT_EQ(::stat(a.c_str(), &after), 0);
        EXPECT_EQ(after.st_nlink, 2u);
        EXPECT_EQ(after.st_ino, before.st_ino);
    }
    // No temporary file was left behind: fresh, a and b of each saver (the copy's sources lie in the
    // work folder).
    EXPECT_EQ(Listing(Rw()).size(), 3 * std::size(kSavers));
}

// A file of root's that everybody may write, in a folder that takes new files, saved by an
// unprivileged user: a new file would belong to that user.
TEST_F(SaveKeepsFile, AnOwnerTheSaverCannotGiveStays) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to own the file and a user to save it";
    for (const Saver& s : kSavers) {
        SCOPED_TRACE(s.what);
        const auto save = s.make(m_work.Path(), 0);
        const std::string expected = SavedFresh(save, Name(s, "fresh"));

        const std::string path = Rw() + "/" + Name(s, "root");
        WriteAll(path, "OLD\n");
        ASSERT_EQ(::chown(path.c_str(), 0, 0), 0);
        ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
        struct stat before;
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        ASSERT_EQ(before.st_uid, 0u);
        ASSERT_EQ(before.st_gid, 0u);
        const ChildEnd end = SaveInChild([&] { save(path); });
        EXPECT_EQ(end.status, 0);
        EXPECT_EQ(end.outcome, "");
        EXPECT_EQ(ReadAll(path), expected);
        ExpectSameFile(before, path);
    }
    EXPECT_EQ(Listing(Rw()).size(), 2 * std::size(kSavers));
}

} // namespace
