// Every saver that syncs (the whole-file writer and the copy when asked to, the registry save, the
// CSV writer) syncs the folder after its rename. A refused folder sync fails the save with the file's
// own sync failure ("CSysFile::Flush - failed flush the file", naming the file), the new content
// already in place and nothing left beside it; a file system that cannot sync a folder, and a folder
// that may be written and searched but not read, let the save succeed.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dir/replace_file.h"
#include "savers_test_util.h"

using namespace Zorv;
using namespace savetest;

namespace {

struct SyncingSaver {
    const char* what;
    // The content saved, and the save of it to a path.
    std::function<std::pair<std::string, std::function<void(const std::string&)>>(const std::string& work)>
        make;
};

const SyncingSaver kSyncingSavers[] = {
    {"CDir::WriteFile",
     [](const std::string&) {
         const std::string content = "new content\n";
         return std::make_pair(content,
                               std::function<void(const std::string&)>([content](const std::string& p) {
                                   CDir::WriteFile(X(p), X(content), true);
                               }));
     }},
    {"CDir::DuplicateFile",
     [](const std::string& work) {
         const std::string source = work + "/source";
         const std::string content = "copied content\n";
         WriteAll(source, content);
         ::chmod(source.c_str(), 0644);
         return std::make_pair(content,
                               std::function<void(const std::string&)>([source](const std::string& p) {
                                   CDir::DuplicateFile(X(source), X(p), true, true);
                               }));
     }},
    {"CFakeRegistry::Save",
     [](const std::string&) {
         auto key = std::make_shared<CFakeRegistry>();
         key->WriteStringValue(X("name"), X("value"), false);
         return std::make_pair(RegistryImage(*key), std::function<void(const std::string&)>(
                                                        [key](const std::string& p) { key->Save(X(p), 0); }));
     }},
    {"CCsvWriter",
     [](const std::string&) {
         return std::make_pair(std::string("x,\"y,z\"\n"),
                               std::function<void(const std::string&)>([](const std::string& p) {
                                   CCsvWriter writer;
                                   writer.Open(X(p), ',', '"', false, X("\n"));
                                   writer.AppendRow({X("x"), X("y,z")});
                                   writer.Close();
                               }));
     }},
};

int g_syncErrno = 0;
int g_folderSyncs = 0;
int RefuseSync(int) {
    ++g_folderSyncs;
    errno = g_syncErrno;
    return -1;
}

// The folder sync refused with each errno, for a new file and an existing one: EIO, ENOSPC and EDQUOT
// fail the save with the file's own sync failure naming it; EINVAL and ENOTSUP (a file system that
// cannot sync a folder) let it succeed. Either way the new content is in place and nothing beside it.
TEST(SaveFolderSync, ARefusedSyncFailsTheSaveWithTheNewContentInPlace) {
    const struct {
        int err;
        bool fails;
        const char* desc;
    } kCases[] = {
        {EIO, true, "io error occurred to the file system"},
        {ENOSPC, true, nullptr},
        {EDQUOT, true, nullptr},
        {EINVAL, false, nullptr},
        {ENOTSUP, false, nullptr},
    };
    struct Unhook {
        ~Unhook() { detail::dir::g_folderSync = nullptr; }
    } unhook;
    detail::dir::g_folderSync = RefuseSync;
    for (const SyncingSaver& s : kSyncingSavers) {
        for (const auto& c : kCases) {
            for (const bool existing : {false, true}) {
                SCOPED_TRACE(std::string(s.what) + ", errno " + std::to_string(c.err) +
                             (existing ? ", existing" : ", new"));
                ZorvTest::ScopedTempDir work("zorv_foldersync");
                const std::string dir = work / "d";
                ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
                const std::string target = dir + "/t.csv";
                if (existing) WriteAll(target, "old content\n");
                const auto made = s.make(work.Path());
                const std::string& content = made.first;
                const auto& save = made.second;
                g_syncErrno = c.err;
                g_folderSyncs = 0;
                const std::string message = MessageOfFailure([&] { save(target); });
                EXPECT_EQ(g_folderSyncs, 1);
                if (c.fails) {
                    const std::string expected =
                        "CSysFile::Flush - failed flush the file\n  file path  = " + target +
                        "\n  error code = " + std::to_string(c.err) + "\n  error desc = ";
                    EXPECT_NE(message.find(expected), std::string::npos) << message;
                    if (c.desc) {
                        EXPECT_NE(message.find(expected + c.desc), std::string::npos) << message;
                    }
                } else {
                    EXPECT_EQ(message, "");
                }
                EXPECT_EQ(ReadAll(target), content);
                EXPECT_EQ(Listing(dir), std::vector<std::string>{"t.csv"});
            }
        }
    }
}

// A folder that may be written and searched but not read (0333) cannot be opened to be synced: the
// save succeeds unsynced, new file or existing one (of the saving user, so that it is renamed over).
// Run as an unprivileged user, whom the permission bits bind.
TEST(SaveFolderSync, AFolderThatMayNotBeReadIsSavedUnsynced) {
    for (const SyncingSaver& s : kSyncingSavers) {
        for (const bool existing : {false, true}) {
            SCOPED_TRACE(std::string(s.what) + (existing ? ", existing" : ", new"));
            ZorvTest::ScopedTempDir work("zorv_foldernoread");
            ASSERT_EQ(::chmod(work.Path().c_str(), 0755), 0);
            const std::string dir = work / "d";
            ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
            const std::string target = dir + "/t.csv";
            if (existing) {
                WriteAll(target, "old content\n");
                if (::geteuid() == 0) {
                    ASSERT_EQ(::chown(target.c_str(), kNobody, kNobody), 0);
                }
            }
            ASSERT_EQ(::chmod(dir.c_str(), 0333), 0);
            const auto made = s.make(work.Path());
            const std::string& content = made.first;
            const auto& save = made.second;
            const ChildEnd end = SaveInChild([&] { save(target); }, {}, MessageOfFailure);
            EXPECT_EQ(end.status, 0);
            EXPECT_EQ(end.outcome, "");
            EXPECT_EQ(ReadAll(target), content);
            ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
            EXPECT_EQ(Listing(dir), std::vector<std::string>{"t.csv"});
        }
    }
}

} // namespace
