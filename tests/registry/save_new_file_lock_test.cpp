// The savers that make a new file only when their content is complete (the CSV writer at Close, the
// file copy once the bytes are copied) lock it meanwhile through a placeholder beside it: a second
// saver of the same new file fails as it does at a locked existing file, nothing appears until the
// first one is done, and then the file holds the first one's content whole. A placeholder left behind
// by a killed process stops no one, and none is left behind by a save, whether it ends or fails.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dir/replace_file.h"
#include "savers_test_util.h"

using namespace Zorv;
using namespace savetest;

namespace {

bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// What runs while the copy under way has copied its first block; the copy's hook is a plain function.
std::function<void()>* g_meanwhile = nullptr;
void RunMeanwhile(uint64_t) {
    if (!g_meanwhile) return;
    std::function<void()>* once = g_meanwhile;
    g_meanwhile = nullptr;
    (*once)();
}

struct NewFileSaver {
    const char* what;
    // Saves to target and runs meanwhile while the save is under way; gives the content it saves.
    std::function<std::string(const std::string& work, const std::string& target,
                              std::function<void()> meanwhile)>
        save;
};

const NewFileSaver kNewFileSavers[] = {
    {"CCsvWriter",
     [](const std::string&, const std::string& target, std::function<void()> meanwhile) {
         CCsvWriter writer;
         writer.Open(X(target), ',', '"', false, X("\n"));
         writer.AppendRow({X("first"), X("1")});
         meanwhile();
         writer.AppendRow({X("first"), X("2")});
         writer.Close();
         return std::string("first,1\nfirst,2\n");
     }},
    {"CDir::DuplicateFile",
     [](const std::string& work, const std::string& target, std::function<void()> meanwhile) {
         const std::string source = work + "/first_source";
         const std::string content(300000, 'f');
         if (ReadAll(source) != content) WriteAll(source, content); // once, by the test itself
         g_meanwhile = &meanwhile;
         detail::dir::g_afterCopyBlock = RunMeanwhile;
         try {
             CDir::DuplicateFile(X(source), X(target), true, false);
         } catch (...) {
             detail::dir::g_afterCopyBlock = nullptr;
             throw;
         }
         detail::dir::g_afterCopyBlock = nullptr;
         g_meanwhile = nullptr;
         return content;
     }},
};

// The second saver of the same new file, while the first is under way.
const std::pair<const char*, std::function<void(const std::string& work, const std::string& target)>>
    kSecondSavers[] = {
        {"CCsvWriter",
         [](const std::string&, const std::string& target) {
             CCsvWriter writer;
             writer.Open(X(target), ',', '"', false, X("\n"));
             writer.AppendRow({X("second")});
             writer.Close();
         }},
        {"CDir::DuplicateFile",
         [](const std::string& work, const std::string& target) {
             const std::string source = work + "/second_source";
             WriteAll(source, "second\n");
             CDir::DuplicateFile(X(source), X(target), true, false);
         }},
};

TEST(SaveNewFile, ASecondSaverOfTheSameNewFileFailsAndTheFirstArrivesWhole) {
    for (const NewFileSaver& first : kNewFileSavers) {
        for (const auto& secondSaver : kSecondSavers) {
            // Named apart: a lambda below takes them by reference.
            const char* const secondName = secondSaver.first;
            const auto& second = secondSaver.second;
            SCOPED_TRACE(std::string(first.what) + " first, " + secondName + " second");
            ZorvTest::ScopedTempDir work("zorv_newfilelock");
            const std::string dir = work.Path() + "/d";
            ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
            const std::string target = dir + "/t.csv";
            std::string message;
            bool targetMeanwhile = true;
            const std::string content = first.save(work.Path(), target, [&] {
                message = MessageOfFailure([&] { second(work.Path(), target); });
                targetMeanwhile = Exists(target);
            });
            EXPECT_NE(message.find("SetShareMode - failed set file sharing mode\n"), std::string::npos)
                << message;
            EXPECT_NE(message.find(" = " + target + "\n"), std::string::npos) << message;
            EXPECT_NE(message.find("sharing mode conflict"), std::string::npos) << message;
            if (std::string(secondName) == "CDir::DuplicateFile") {
                EXPECT_EQ(message.rfind("CDir::DuplicateFile - error copy file\n", 0), 0u) << message;
                EXPECT_NE(message.find("\n@ SetShareMode - failed"), std::string::npos) << message;
            }
            EXPECT_FALSE(targetMeanwhile);
            EXPECT_EQ(ReadAll(target), content);
            EXPECT_EQ(Listing(dir), std::vector<std::string>{"t.csv"});
        }
    }
}

TEST(SaveNewFile, APlaceholderLeftBehindStopsNoOne) {
    for (const auto& saver : kSecondSavers) {
        const char* const what = saver.first;
        const auto& save = saver.second;
        SCOPED_TRACE(what);
        ZorvTest::ScopedTempDir work("zorv_newfilestale");
        const std::string dir = work.Path() + "/d";
        ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
        WriteAll(dir + "/.t.csv.zrlock", ""); // as a process killed while it saved leaves it
        EXPECT_EQ(Outcome([&] { save(work.Path(), dir + "/t.csv"); }), "");
        EXPECT_EQ(ReadAll(dir + "/t.csv"), "second\n");
        EXPECT_EQ(Listing(dir), std::vector<std::string>{"t.csv"});
    }
}

// A failed write while the save is under way, or a file size limit: no file, no placeholder.
TEST(SaveNewFile, AFailedSaveLeavesNoFileAndNoPlaceholder) {
    for (const NewFileSaver& s : kNewFileSavers) {
        SCOPED_TRACE(s.what);
        ZorvTest::ScopedTempDir work("zorv_newfilefail");
        const std::string dir = work.Path() + "/d";
        ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
        // A failed write while the save is under way.
        EXPECT_THROW(s.save(work.Path(), dir + "/t.csv", [] { throw sysfileExp(X("mid-save"), 9); }), zrExp);
        EXPECT_EQ(Listing(dir), std::vector<std::string>{});
        // A file size limit below the content.
        ASSERT_EQ(::chmod(work.Path().c_str(), 0777), 0);
        ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
        const ChildEnd end =
            SaveInChild([&] { s.save(work.Path(), dir + "/t.csv", [] {}); }, FileSizeLimit(8));
        EXPECT_EQ(end.status, 0);
        EXPECT_NE(end.outcome, "");
        EXPECT_EQ(Listing(dir), std::vector<std::string>{});
        // The next save of it goes through.
        EXPECT_EQ(Outcome([&] { s.save(work.Path(), dir + "/t.csv", [] {}); }), "");
        EXPECT_EQ(Listing(dir), std::vector<std::string>{"t.csv"});
    }
}

} // namespace
