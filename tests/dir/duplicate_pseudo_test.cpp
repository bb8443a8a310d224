// Copies of pseudo-files: a file of /sys reports 4096 bytes and one of /proc none, whatever they
// hold, so their copies (a file, a folder of them, a backup) are whole when they end where reading
// ends. (A regular file cut while it is copied still fails the copy: duplicate_in_place_test.)
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dir/cdir.h"
#include "dir_test_util.h"
#include "support/catch_exp.h"
#include "support/strings.h"

using namespace Zorv;
using dirtest::ReadText;
using dirtest::WriteText;
using ZorvTest::CatchExp;
using ZorvTest::ToEx;
using ZorvTest::ToStd;

namespace {

enum class Copy { File, Dir, Backup };

// The names of the regular files directly in a folder.
std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<stringEx> listed;
    stringEx every("*");
    CDir folder;
    folder.Open(ToEx(dir), false, false);
    folder.GetAllFiles(listed, every, false, true, false);
    std::vector<std::string> names;
    for (const stringEx& path : listed) {
        const std::string p = ToStd(path);
        names.push_back(p.substr(p.rfind('/') + 1));
    }
    return names;
}

} // namespace

TEST(DuplicatePseudoFiles, CopiesEndWhereReadingEnds) {
    const struct {
        Copy copy;
        const char* source;
    } kCases[] = {
        {Copy::File, "/sys/devices/system/cpu/online"},
        {Copy::File, "/sys/devices/system/cpu/possible"},
        {Copy::File, "/proc/version"},
        {Copy::File, "/proc/sys/kernel/ostype"},
        {Copy::Dir, "/sys/devices/system/cpu/vulnerabilities"},
        {Copy::Dir, "/proc/sys/fs/inotify"},
        {Copy::Backup, "/sys/devices/system/cpu/online"},
        {Copy::Backup, "/proc/version"},
    };
    int ran = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.source);
        struct stat st;
        if (::stat(c.source, &st) != 0) {
            std::printf("%s is not here: left out\n", c.source);
            continue;
        }
        ++ran;
        dirtest::ScratchDir dir("zorv_duppseudo");
        const std::string target = dir / "copy";
        // Source and copy, by the copy's names.
        std::vector<std::pair<std::string, std::string>> pairs;
        const auto raised = CatchExp<dirExp>([&] {
            switch (c.copy) {
            case Copy::File:
                CDir::DuplicateFile(ToEx(c.source), ToEx(target), false, false);
                pairs.emplace_back(c.source, target);
                break;
            case Copy::Dir:
                CDir::DuplicateDir(ToEx(c.source), ToEx(target), false, false, true, false);
                for (const std::string& name : FilesIn(c.source))
                    pairs.emplace_back(std::string(c.source) + "/" + name, target + "/" + name);
                break;
            case Copy::Backup: {
                dirtest::MakeDirs(target);
                CDir backups;
                backups.Open(ToEx(target), false, false);
                backups.BackupFile(ToEx(c.source), 3, false);
                const std::vector<std::string> made = FilesIn(target);
                ASSERT_EQ(made.size(), 1u);
                pairs.emplace_back(c.source, target + "/" + made[0]);
                break;
            }
            }
        });
        EXPECT_FALSE(raised.raised) << raised.message;
        if (raised.raised) continue;
        ASSERT_FALSE(pairs.empty());
        for (const auto& [from, to] : pairs) {
            const auto want = ReadText(from);
            ASSERT_TRUE(want.has_value()) << from;
            EXPECT_FALSE(want->empty()) << from;
            EXPECT_EQ(ReadText(to).value_or("(missing)"), *want) << from;
        }
    }
    if (ran == 0) GTEST_SKIP() << "no /sys or /proc file to copy here";
}
