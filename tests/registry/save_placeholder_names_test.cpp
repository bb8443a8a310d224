// Whatever already bears the name of a new file's placeholder (".<name>.zrlock" beside it) is not
// trusted by any saver: a FIFO is never opened (so never waited on, and a writer waiting at it is not
// let through), a link is never followed, and a folder, a file with content (any user's) or a file
// with two names is neither taken over nor removed. The save takes the second name instead, on which
// every saver of the file meets; where neither name can serve it goes on without that lock. An empty
// placeholder left behind, of whichever user, is locked again and removed with the save where the
// folder allows.
// A new file whose path is near the system's limit is saved too. Each save runs in a child process
// with a time bound, so that one that would hang fails instead.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dir/replace_file.h"
#include "dir/temp_name.h"
#include "savers_test_util.h"

using namespace Zorv;
using namespace savetest;

namespace {

constexpr int kBoundSeconds = 10;

// Runs save in a child (as the unprivileged user when asNobody is set and this process is root) and
// waits for it kBoundSeconds at most: status -1 when it did not end in time.
ChildEnd SaveBounded(const std::function<void()>& save, bool asNobody = false) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        if (asNobody && ::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            ::_exit(3);
        const std::string outcome = Outcome(save);
        [[maybe_unused]] const ssize_t n = ::write(fds[1], outcome.data(), outcome.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    ChildEnd end;
    if (pid < 0) {
        ::close(fds[0]);
        return end;
    }
    // Waited for first: a child that hangs must not hang the read.
    end.status = regtest::WaitChild(pid, kBoundSeconds);
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
        end.outcome.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    return end;
}

bool IsKind(const std::string& path, mode_t kind) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == kind;
}

// A child that opens the FIFO at path for writing, which blocks until a reader opens it.
pid_t WaitingWriter(const std::string& path) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(path.c_str(), O_WRONLY);
        ::_exit(fd >= 0 ? 0 : 1);
    }
    // Time to reach the open; one that gets there later blocks there all the same.
    ::usleep(100000);
    return pid;
}

struct Hostile {
    const char* what;
    bool needsRoot;
    // Puts the thing at name (work: a folder for what it needs beside); gives the check that it is
    // still there as it was.
    std::function<std::function<void()>(const std::string& name, const std::string& work)> place;
};

const Hostile kHostile[] = {
    {"a FIFO", false,
     [](const std::string& name, const std::string&) -> std::function<void()> {
         EXPECT_EQ(::mkfifo(name.c_str(), 0600), 0);
         return [name] { EXPECT_TRUE(IsKind(name, S_IFIFO)); };
     }},
    {"a FIFO with a writer waiting", false,
     [](const std::string& name, const std::string&) -> std::function<void()> {
         EXPECT_EQ(::mkfifo(name.c_str(), 0600), 0);
         auto writer = std::make_shared<pid_t>(WaitingWriter(name));
         return [name, writer] {
             EXPECT_TRUE(IsKind(name, S_IFIFO));
             int status = 0;
             EXPECT_EQ(::waitpid(*writer, &status, WNOHANG), 0) << "the writer was let through";
             ::kill(*writer, SIGKILL);
             ::waitpid(*writer, &status, 0);
         };
     }},
    {"a symbolic link to a user's file", false,
     [](const std::string& name, const std::string& work) -> std::function<void()> {
         const std::string victim = work + "/victim";
         WriteAll(victim, "");
         EXPECT_EQ(::symlink(victim.c_str(), name.c_str()), 0);
         return [name, victim] {
             EXPECT_TRUE(IsKind(name, S_IFLNK));
             EXPECT_TRUE(IsKind(victim, S_IFREG));
             struct stat st;
             EXPECT_EQ(::stat(victim.c_str(), &st), 0);
             EXPECT_EQ(st.st_nlink, 1u);
         };
     }},
    {"a dangling symbolic link", false,
     [](const std::string& name, const std::string& work) -> std::function<void()> {
         const std::string nowhere = work + "/nowhere";
         EXPECT_EQ(::symlink(nowhere.c_str(), name.c_str()), 0);
         return [name, nowhere] {
             EXPECT_TRUE(IsKind(name, S_IFLNK));
             EXPECT_FALSE(IsKind(nowhere, S_IFREG)) << "the link was followed";
         };
     }},
    {"a folder", false,
     [](const std::string& name, const std::string&) -> std::function<void()> {
         EXPECT_EQ(::mkdir(name.c_str(), 0755), 0);
         WriteAll(name + "/inside", "kept");
         return [name] {
             EXPECT_TRUE(IsKind(name, S_IFDIR));
             EXPECT_EQ(ReadAll(name + "/inside"), "kept");
         };
     }},
    {"a user's file with content", false,
     [](const std::string& name, const std::string&) -> std::function<void()> {
         WriteAll(name, "precious user data");
         return [name] { EXPECT_EQ(ReadAll(name), "precious user data"); };
     }},
    {"a user's empty file with a second name", false,
     [](const std::string& name, const std::string& work) -> std::function<void()> {
         const std::string other = work + "/other_name";
         WriteAll(other, "");
         EXPECT_EQ(::link(other.c_str(), name.c_str()), 0);
         return [name] {
             struct stat st;
             ASSERT_EQ(::lstat(name.c_str(), &st), 0) << "removed";
             EXPECT_EQ(st.st_nlink, 2u);
         };
     }},
    {"another user's file with content", true,
     [](const std::string& name, const std::string&) -> std::function<void()> {
         WriteAll(name, "another user's data");
         EXPECT_EQ(::chown(name.c_str(), kNobody, kNobody), 0);
         EXPECT_EQ(::chmod(name.c_str(), 0644), 0);
         return [name] {
             struct stat st;
             ASSERT_EQ(::lstat(name.c_str(), &st), 0) << "removed";
             EXPECT_EQ(st.st_uid, kNobody);
             EXPECT_EQ(ReadAll(name), "another user's data");
         };
     }},
};

// The content a saver's save gives in a folder of its own.
std::string Reference(const std::function<void(const std::string&)>& save, const std::string& work) {
    const std::string dir = work + "/reference";
    ::mkdir(dir.c_str(), 0755);
    save(dir + "/t.csv");
    return ReadAll(dir + "/t.csv");
}

TEST(PlaceholderNames, WhatBearsThePlaceholdersNameIsLeftAsItIsAndTheSaveGoesOn) {
    const bool root = ::geteuid() == 0;
    for (const Saver& saver : kSavers) {
        for (const Hostile& hostile : kHostile) {
            if (hostile.needsRoot && !root) continue; // only root may give a file to another user
            SCOPED_TRACE(std::string(saver.what) + ", " + hostile.what);
            ZorvTest::ScopedTempDir work("zorv_placeholder");
            const auto save = saver.make(work.Path(), 100);
            const std::string expected = Reference(save, work.Path());
            const std::string dir = work.Path() + "/d";
            ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
            const std::string target = dir + "/t.csv";
            const auto check = hostile.place(dir + "/.t.csv.zrlock", work.Path());
            const ChildEnd end = SaveBounded([&] { save(target); });
            EXPECT_EQ(end.status, 0) << "the save did not end in time";
            EXPECT_EQ(end.outcome, "");
            check();
            EXPECT_EQ(ReadAll(target), expected);
            // The second name it took is gone with the save.
            std::vector<std::string> listing = Listing(dir);
            std::sort(listing.begin(), listing.end());
            EXPECT_EQ(listing, (std::vector<std::string>{".t.csv.zrlock", "t.csv"}));
        }
    }
}

// An empty placeholder of root that an unprivileged saver may not open (made private by an older
// build) is left to root, and the save goes on under the second name.
TEST(PlaceholderNames, AnUnprivilegedSaverLeavesAnotherUsersPlaceholderAlone) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to save as another user";
    for (const Saver& saver : kSavers) {
        SCOPED_TRACE(saver.what);
        ZorvTest::ScopedTempDir work("zorv_placeholder_user");
        ASSERT_EQ(::chmod(work.Path().c_str(), 0755), 0);
        const auto save = saver.make(work.Path(), 100);
        const std::string expected = Reference(save, work.Path());
        const std::string dir = work.Path() + "/d";
        ASSERT_EQ(::mkdir(dir.c_str(), 0777), 0);
        ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
        const std::string placeholder = dir + "/.t.csv.zrlock";
        WriteAll(placeholder, "");
        ASSERT_EQ(::chmod(placeholder.c_str(), 0600), 0);
        const ChildEnd end = SaveBounded([&] { save(dir + "/t.csv"); }, true);
        EXPECT_EQ(end.status, 0);
        EXPECT_EQ(end.outcome, "");
        EXPECT_EQ(ReadAll(dir + "/t.csv"), expected);
        struct stat st;
        ASSERT_EQ(::lstat(placeholder.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(Listing(dir).size(), 2u);
    }
}

bool g_leftoverLocked = false;
std::string* g_leftover = nullptr;
// Asks, while the save holds its new file, whether the leftover placeholder is the one locked.
void CheckLeftoverLocked() {
    const int fd = ::open(g_leftover->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    g_leftoverLocked = fd >= 0 && ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (fd >= 0) ::close(fd);
}

// An empty placeholder another user left behind (a saver of theirs killed) is locked by the next
// saver of the file, whoever it is, and removed with its save: in a folder of sticky bits only where
// the saver may remove it (root, or its maker), else it stays for the next saver to lock again.
TEST(PlaceholderNames, AnotherUsersPlaceholderLeftBehindIsLockedAgainAndRemovedWhereTheFolderAllows) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to save as another user";
    struct Case {
        const char* what;
        mode_t folderMode;
        uid_t maker;
        mode_t mode;
        bool asNobody;
        bool removed;
    };
    const Case kCases[] = {
        {"nobody's private one, root saves", 0777, kNobody, 0600, false, true},
        {"root's, nobody saves", 0777, 0, 0444, true, true},
        {"root's in a sticky folder, nobody saves", 01777, 0, 0444, true, false},
        {"nobody's in a sticky folder, root saves", 01777, kNobody, 0444, false, true},
    };
    for (const Case& c : kCases) {
        for (const Saver& saver : kSavers) {
            SCOPED_TRACE(std::string(saver.what) + ", " + c.what);
            ZorvTest::ScopedTempDir work("zorv_placeholder_left");
            ASSERT_EQ(::chmod(work.Path().c_str(), 0755), 0);
            const auto save = saver.make(work.Path(), 100);
            const std::string expected = Reference(save, work.Path());
            const std::string dir = work.Path() + "/d";
            ASSERT_EQ(::mkdir(dir.c_str(), 0777), 0);
            ASSERT_EQ(::chmod(dir.c_str(), c.folderMode), 0);
            std::string placeholder = dir + "/.t.csv.zrlock";
            WriteAll(placeholder, "");
            ASSERT_EQ(::chown(placeholder.c_str(), c.maker, c.maker), 0);
            ASSERT_EQ(::chmod(placeholder.c_str(), c.mode), 0);
            const ChildEnd end = SaveBounded(
                [&] {
                    g_leftover = &placeholder;
                    g_leftoverLocked = false;
                    detail::dir::g_newFileHeld = CheckLeftoverLocked;
                    save(dir + "/t.csv");
                    detail::dir::g_newFileHeld = nullptr;
                    if (!g_leftoverLocked)
                        throw sysfileExp(X("the placeholder left behind was not locked"), 0);
                },
                c.asNobody);
            EXPECT_EQ(end.status, 0);
            EXPECT_EQ(end.outcome, "");
            EXPECT_EQ(ReadAll(dir + "/t.csv"), expected);
            std::vector<std::string> listing = Listing(dir);
            std::sort(listing.begin(), listing.end());
            if (c.removed) {
                EXPECT_EQ(listing, std::vector<std::string>{"t.csv"});
            } else {
                EXPECT_EQ(listing, (std::vector<std::string>{".t.csv.zrlock", "t.csv"}));
                struct stat st;
                ASSERT_EQ(::lstat(placeholder.c_str(), &st), 0);
                EXPECT_EQ(st.st_uid, c.maker);
                EXPECT_EQ(st.st_size, 0);
            }
        }
    }
}

// With the first name taken by a user's file, the savers of one new file still meet on the second;
// also where the user's file goes while the first saver holds the second name, so that the next
// saver finds the first name free.
TEST(PlaceholderNames, SaversMeetOnTheSecondNameWhenTheFirstCannotServe) {
    for (const bool goneMeanwhile : {false, true}) {
        for (const Saver& saver : kSavers) {
            SCOPED_TRACE(std::string(saver.what) + (goneMeanwhile ? ", the user's file gone meanwhile" : ""));
            ZorvTest::ScopedTempDir work("zorv_placeholder_meet");
            const auto save = saver.make(work.Path(), 100);
            const std::string dir = work.Path() + "/d";
            ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
            const std::string target = dir + "/t.csv";
            const std::string users = dir + "/.t.csv.zrlock";
            WriteAll(users, "precious user data");
            CCsvWriter first;
            first.Open(X(target), ',', '"', false, X("\n"));
            first.AppendRow({X("first")});
            if (goneMeanwhile) {
                ASSERT_EQ(::unlink(users.c_str()), 0);
            }
            const std::string message = MessageOfFailure([&] { save(target); });
            EXPECT_NE(message.find("SetShareMode - failed set file sharing mode\n"), std::string::npos)
                << message;
            EXPECT_NE(message.find("sharing mode conflict"), std::string::npos) << message;
            first.Close();
            EXPECT_EQ(ReadAll(target), "first\n");
            if (goneMeanwhile) {
                EXPECT_EQ(Listing(dir), std::vector<std::string>{"t.csv"});
            } else {
                EXPECT_EQ(ReadAll(users), "precious user data");
                EXPECT_EQ(Listing(dir).size(), 2u);
            }
        }
    }
}

// Where neither name can serve, the save goes on without the lock rather than fail or wait.
TEST(PlaceholderNames, ASaveGoesOnWhereNoNameCanServe) {
    for (const Saver& saver : kSavers) {
        SCOPED_TRACE(saver.what);
        ZorvTest::ScopedTempDir work("zorv_placeholder_none");
        const auto save = saver.make(work.Path(), 100);
        const std::string expected = Reference(save, work.Path());
        const std::string dir = work.Path() + "/d";
        ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
        const std::string target = dir + "/t.csv";
        const std::vector<stringEx> names = detail::dir::PlaceholderNames(X(target));
        ASSERT_EQ(names.size(), 2u);
        for (const stringEx& name : names)
            ASSERT_EQ(::mkfifo((dir + "/" + name.CStr()).c_str(), 0600), 0);
        const ChildEnd end = SaveBounded([&] { save(target); });
        EXPECT_EQ(end.status, 0) << "the save did not end in time";
        EXPECT_EQ(end.outcome, "");
        EXPECT_EQ(ReadAll(target), expected);
        for (const stringEx& name : names)
            EXPECT_TRUE(IsKind(dir + "/" + name.CStr(), S_IFIFO));
    }
}

// A path of 4091 bytes whose last name has 40 characters: the placeholder's path beside it would
// pass the system's limit, and its name is opened in the folder.
TEST(PlaceholderNames, ANewFileWhosePathIsNearTheLimitIsSaved) {
    for (const Saver& saver : kSavers) {
        SCOPED_TRACE(saver.what);
        ZorvTest::ScopedTempDir work("zorv_placeholder_long");
        const auto save = saver.make(work.Path(), 100);
        const std::string expected = Reference(save, work.Path());
        const std::string last(40, 'n');
        constexpr size_t kLength = PATH_MAX - 5;
        const size_t want = kLength - 1 - last.size();
        std::string dir = work.Path();
        while (dir.size() < want) {
            // Each step adds "/" and a name; none may leave a single byte, which no name could fill.
            const size_t left = want - dir.size();
            const size_t name = left - 1 <= 200 ? left - 1 : left - 201 == 1 ? 150 : 200;
            dir += "/" + std::string(name, 'd');
            ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0) << dir.size();
        }
        const std::string target = dir + "/" + last;
        ASSERT_EQ(target.size(), kLength);
        const ChildEnd end = SaveBounded([&] { save(target); });
        EXPECT_EQ(end.status, 0);
        EXPECT_EQ(end.outcome, "");
        EXPECT_EQ(ReadAll(target), expected);
        EXPECT_EQ(Listing(dir), std::vector<std::string>{last});
        // A second saver of it meets the first's lock there too.
        CCsvWriter first;
        const std::string second = dir + "/" + std::string(40, 's');
        first.Open(X(second), ',', '"', false, X("\n"));
        const std::string message = MessageOfFailure([&] { save(second); });
        EXPECT_NE(message.find("sharing mode conflict"), std::string::npos) << message;
        first.Close();
        EXPECT_EQ(Listing(dir).size(), 2u);
    }
}

} // namespace
