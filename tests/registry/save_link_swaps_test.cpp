// Saves onto links that lead nowhere a save may go, and onto a link that changes during the save:
// every saver (registry, CSV table and writer, whole files, file copies) fails on a link loop or a
// chain too long to follow and leaves every link as it was; a link swapped between two files while
// saves run never makes a save replace the other file, so neither file ever takes the other's mode
// or owner; and a save into a folder that does not exist names the file it was given, never a
// temporary one.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "savers_test_util.h"

using namespace Zorv;
using namespace savetest;

namespace {

std::string LinkText(const std::string& link) {
    char buf[4096];
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
    return n < 0 ? std::string("(no link: ") + std::strerror(errno) + ")" : std::string(buf, size_t(n));
}

TEST(SaveOntoLinks, LoopOrTooLongChainFailsAndLeavesEveryLink) {
    constexpr int kChain = 50; // more links than one lookup follows
    for (const Saver& s : kSavers) {
        SCOPED_TRACE(s.what);
        ZorvTest::ScopedTempDir work("zorv_saveloop");
        const std::string dir = work.Path() + "/d";
        ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
        const auto save = s.make(work.Path(), 100);

        // a -> b -> a
        ASSERT_EQ(::symlink("b", (dir + "/a").c_str()), 0);
        ASSERT_EQ(::symlink("a", (dir + "/b").c_str()), 0);
        const std::string loop = MessageOfFailure([&] { save(dir + "/a"); });
        EXPECT_NE(loop.find("a loop exists in symbolic links"), std::string::npos) << loop;
        EXPECT_EQ(LinkText(dir + "/a"), "b");
        EXPECT_EQ(LinkText(dir + "/b"), "a");

        // c0 -> c1 -> ... -> c49 -> end
        WriteAll(dir + "/end", "old end\n");
        for (int i = 0; i < kChain; ++i) {
            const std::string next = i + 1 < kChain ? "c" + std::to_string(i + 1) : "end";
            ASSERT_EQ(::symlink(next.c_str(), (dir + "/c" + std::to_string(i)).c_str()), 0);
        }
        const std::string chain = MessageOfFailure([&] { save(dir + "/c0"); });
        EXPECT_NE(chain.find("a loop exists in symbolic links"), std::string::npos) << chain;
        EXPECT_EQ(LinkText(dir + "/c0"), "c1");
        EXPECT_EQ(LinkText(dir + "/c" + std::to_string(kChain - 1)), "end");
        EXPECT_EQ(ReadAll(dir + "/end"), "old end\n");
        // Nothing was left beside them: a, b, the chain and its end.
        EXPECT_EQ(Listing(dir).size(), size_t(kChain + 3));
    }
}

// Two files of one folder, "a" at 0600 and "b" at 0644 (with owners, "a" belongs to nobody), and a
// link that a thread keeps turning from one to the other, each turn one rename of a new link over it.
// Each saver saves onto the link a bounded number of times; after each save both files still have
// their own mode (and owner).
void SaveOntoASwappingLink(bool owners) {
    constexpr int kRounds = 300;
    for (const Saver& s : kSavers) {
        SCOPED_TRACE(s.what);
        ZorvTest::ScopedTempDir work("zorv_saveswap");
        const std::string dir = work.Path() + "/d";
        ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
        const auto save = s.make(work.Path(), 2000);
        const std::string a = dir + "/a", b = dir + "/b", link = dir + "/link";
        WriteAll(a, "old a\n");
        WriteAll(b, "old b\n");
        ASSERT_EQ(::chmod(a.c_str(), 0600), 0);
        ASSERT_EQ(::chmod(b.c_str(), 0644), 0);
        if (owners) {
            ASSERT_EQ(::chown(a.c_str(), kNobody, kNobody), 0);
        }
        const uid_t bOwner = ::geteuid();
        ASSERT_EQ(::symlink("a", link.c_str()), 0);

        // Stops and joins the thread however the rounds end.
        struct Flipper {
            std::atomic<bool> stop{false};
            std::thread thread;
            ~Flipper() {
                stop = true;
                thread.join();
            }
        } flipper;
        flipper.thread = std::thread([&] {
            const std::string fresh = dir + "/.flip";
            for (int turn = 0; !flipper.stop.load(); ++turn) {
                ::unlink(fresh.c_str());
                if (::symlink(turn % 2 ? "a" : "b", fresh.c_str()) == 0)
                    ::rename(fresh.c_str(), link.c_str());
                std::this_thread::yield();
            }
        });
        bool kept = true;
        for (int round = 0; round < kRounds && kept; ++round) {
            EXPECT_EQ(Outcome([&] { save(link); }), "") << "round " << round;
            struct stat aNow, bNow;
            ASSERT_EQ(::stat(a.c_str(), &aNow), 0);
            ASSERT_EQ(::stat(b.c_str(), &bNow), 0);
            kept = (aNow.st_mode & 07777) == 0600 && (bNow.st_mode & 07777) == 0644 &&
                   (!owners || (aNow.st_uid == kNobody && bNow.st_uid == bOwner));
            EXPECT_TRUE(kept) << "after round " << round << ": a " << std::oct << (aNow.st_mode & 07777)
                              << " uid " << std::dec << aNow.st_uid << ", b " << std::oct
                              << (bNow.st_mode & 07777) << " uid " << std::dec << bNow.st_uid;
        }
    }
}

TEST(SaveOntoLinks, ALinkSwappedDuringTheSaveNeverMovesAMode) {
    // Each round syncs a file or two: the rounds are run once, by the test below where it can run.
    if (::geteuid() == 0) GTEST_SKIP() << "the test of owners checks the modes as well";
    SaveOntoASwappingLink(false);
}

TEST(SaveOntoLinks, ALinkSwappedDuringTheSaveNeverMovesAnOwner) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the two files different owners";
    SaveOntoASwappingLink(true);
}

TEST(SaveMessages, AMissingFolderIsNamedByTheTargetNeverATemporaryFile) {
    for (const Saver& s : kSavers) {
        // The registry's save makes the folder it needs.
        if (std::string(s.what) == "CFakeRegistry::Save") continue;
        SCOPED_TRACE(s.what);
        ZorvTest::ScopedTempDir work("zorv_savenofolder");
        const auto save = s.make(work.Path(), 100);
        const std::string target = work.Path() + "/nofolder/t.csv";
        const std::string message = MessageOfFailure([&] { save(target); });
        EXPECT_NE(message.find("file path  = " + target + "\n"), std::string::npos) << message;
        EXPECT_EQ(message.find(".tmp"), std::string::npos) << message;
        EXPECT_EQ(message.find(".zrlock"), std::string::npos) << message;
    }
}

} // namespace
