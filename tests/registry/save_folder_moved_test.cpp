// Every saver (the whole-file writer, the file copy, the registry save, the CSV writer) works in the
// folder it resolved when its save began: when that folder is renamed away and its path given to a new
// folder, or to a link to another folder, while the save holds its file, the file lands in the moved
// folder beside its lock (a new file's placeholder, an existing file's own lock), and a second saver
// of the path, which finds no lock in the new folder, keeps what it saved there. And a valid path is
// saved whatever its length: the temporary file's name never makes a longer path than the file's own.
#include <fcntl.h>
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

// What runs while a save under way holds its file; the library's hooks are plain functions.
std::function<void()>* g_meanwhile = nullptr;
void RunMeanwhile() {
    if (!g_meanwhile) return;
    std::function<void()>* once = g_meanwhile;
    g_meanwhile = nullptr;
    (*once)();
}
void RunMeanwhileAfterBlock(uint64_t) {
    RunMeanwhile();
}

enum class Pause { Held, Writing };

// Runs save with meanwhile run from the library's hook: once the save holds its file (Held), or after
// the copy's first block has gone to its temporary file (Writing); the hooks are unset however it ends.
void WithMeanwhile(std::function<void()>& meanwhile, Pause pause, const std::function<void()>& save) {
    struct Unhook {
        ~Unhook() {
            detail::dir::g_afterCopyBlock = nullptr;
            detail::dir::g_newFileHeld = nullptr;
            detail::dir::g_existingFileHeld = nullptr;
            g_meanwhile = nullptr;
        }
    } unhook;
    g_meanwhile = &meanwhile;
    if (pause == Pause::Writing) {
        detail::dir::g_afterCopyBlock = RunMeanwhileAfterBlock;
    } else {
        detail::dir::g_newFileHeld = RunMeanwhile;
        detail::dir::g_existingFileHeld = RunMeanwhile;
    }
    save();
}

struct PausedSaver {
    const char* what;
    Pause pause;
    // Saves to target, running meanwhile at the pause; gives the content it saves.
    std::function<std::string(const std::string& work, const std::string& target,
                              std::function<void()> meanwhile)>
        save;
};

std::string SaveCsv(const std::string& target, std::function<void()>& meanwhile, Pause pause) {
    CCsvWriter writer;
    if (pause == Pause::Held) {
        WithMeanwhile(meanwhile, pause, [&] { writer.Open(X(target), ',', '"', false, X("\n")); });
    } else {
        writer.Open(X(target), ',', '"', false, X("\n"));
    }
    writer.AppendRow({X("first"), X("1")});
    if (pause == Pause::Writing) meanwhile(); // the temporary file holds part of the text by now
    writer.AppendRow({X("first"), X("2")});
    writer.Close();
    return "first,1\nfirst,2\n";
}

std::string SaveCopy(const std::string& work, const std::string& target, std::function<void()>& meanwhile,
                     Pause pause) {
    const std::string source = work + "/first_source";
    const std::string content(300000, 'f'); // more than one block
    WriteAll(source, content);
    WithMeanwhile(meanwhile, pause, [&] { CDir::DuplicateFile(X(source), X(target), true, true); });
    return content;
}

const PausedSaver kPausedSavers[] = {
    {"CDir::WriteFile", Pause::Held,
     [](const std::string&, const std::string& target, std::function<void()> meanwhile) {
         const std::string content = "first whole file\n";
         WithMeanwhile(meanwhile, Pause::Held, [&] { CDir::WriteFile(X(target), X(content), true); });
         return content;
     }},
    {"CFakeRegistry::Save", Pause::Held,
     [](const std::string&, const std::string& target, std::function<void()> meanwhile) {
         CFakeRegistry key;
         key.WriteStringValue(X("first"), X("saved first"), false);
         WithMeanwhile(meanwhile, Pause::Held, [&] { key.Save(X(target), 0); });
         return RegistryImage(key);
     }},
    {"CCsvWriter", Pause::Held,
     [](const std::string&, const std::string& target, std::function<void()> meanwhile) {
         return SaveCsv(target, meanwhile, Pause::Held);
     }},
    {"CCsvWriter", Pause::Writing,
     [](const std::string&, const std::string& target, std::function<void()> meanwhile) {
         return SaveCsv(target, meanwhile, Pause::Writing);
     }},
    {"CDir::DuplicateFile", Pause::Held,
     [](const std::string& work, const std::string& target, std::function<void()> meanwhile) {
         return SaveCopy(work, target, meanwhile, Pause::Held);
     }},
    {"CDir::DuplicateFile", Pause::Writing,
     [](const std::string& work, const std::string& target, std::function<void()> meanwhile) {
         return SaveCopy(work, target, meanwhile, Pause::Writing);
     }},
};

// The folder d of work/d/t.csv renamed to work/moved while a saver holds t.csv (new, or existing with
// old content), and d made anew or turned into a link to work/other; a second saver saves d/t.csv
// meanwhile. The first saver's file lands in work/moved beside its lock (no placeholder or temporary
// file is left there), the second one's stays where d led, each whole.
TEST(SaveFolderMoved, TheFileLandsInTheMovedFolderBesideItsLock) {
    for (const PausedSaver& first : kPausedSavers) {
        for (const bool existing : {false, true}) {
            for (const bool link : {false, true}) {
                SCOPED_TRACE(std::string(first.what) + (first.pause == Pause::Held ? " held" : " writing") +
                             (existing ? ", an existing file" : ", a new file") +
                             (link ? ", the folder's path turned into a link" : ", a new folder made"));
                ZorvTest::ScopedTempDir work("zorv_foldermoved");
                const std::string dir = work / "d", moved = work / "moved", other = work / "other";
                ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
                ASSERT_EQ(::mkdir(other.c_str(), 0755), 0);
                const std::string target = dir + "/t.csv";
                if (existing) WriteAll(target, "old content\n");
                std::string second = "(the second saver never ran)";
                std::string content = "(the first saver failed)";
                const std::string outcome = Outcome([&] {
                    content = first.save(work.Path(), target, [&] {
                        ASSERT_EQ(::rename(dir.c_str(), moved.c_str()), 0);
                        if (link) {
                            ASSERT_EQ(::symlink("other", dir.c_str()), 0);
                        } else {
                            ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
                        }
                        second = Outcome([&] { CDir::WriteFile(X(target), X(std::string("second\n"))); });
                    });
                });
                EXPECT_EQ(outcome, "");
                EXPECT_EQ(second, "");
                EXPECT_EQ(ReadAll(moved + "/t.csv"), content);
                EXPECT_EQ(Listing(moved), std::vector<std::string>{"t.csv"});
                const std::string secondDir = link ? other : dir;
                EXPECT_EQ(ReadAll(secondDir + "/t.csv"), "second\n");
                EXPECT_EQ(Listing(secondDir), std::vector<std::string>{"t.csv"});
            }
        }
    }
}

// A folder chain under base whose path is exactly length bytes long, made with mkdirat relative to
// each folder's descriptor; gives its path.
std::string FolderOfLength(const std::string& base, size_t length) {
    EXPECT_GT(length, base.size() + 1);
    const size_t rest = length - base.size(); // "/" + name, per folder
    const size_t folders = (rest + 255) / 256;
    std::string path = base;
    int fd = ::open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    for (size_t i = 0; i < folders; ++i) {
        const size_t share = rest / folders + (i < rest % folders ? 1 : 0);
        const std::string name(share - 1, static_cast<char>('a' + i));
        EXPECT_EQ(::mkdirat(fd, name.c_str(), 0755), 0) << name.size();
        const int next = ::openat(fd, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        EXPECT_GE(next, 0);
        ::close(fd);
        fd = next;
        path += "/" + name;
    }
    ::close(fd);
    EXPECT_EQ(path.size(), length);
    return path;
}

// Paths of 4,070 to 4,095 bytes (the longest the system takes) with last names of 1 and 20 bytes, a new
// file and an existing one, by every saver: each is saved whole and leaves nothing beside it; under a
// file size limit the save fails and leaves the old content whole and nothing beside it.
TEST(SaveLongPaths, AValidPathIsSavedWhateverItsLength) {
    const size_t kLengths[] = {4070, 4080, 4095};
    const size_t kLastNames[] = {1, 20};
    for (const Saver& s : kSavers) {
        ZorvTest::ScopedTempDir work("zorv_savelong");
        ASSERT_EQ(::chmod(work.Path().c_str(), 0777), 0);
        const auto save = s.make(work.Path(), 300);
        // What the save gives at a short path, to compare with.
        ASSERT_EQ(::mkdir((work / "short").c_str(), 0755), 0);
        save(work / "short/t");
        const std::string expected = ReadAll(work / "short/t");
        ASSERT_FALSE(expected.empty());
        int chain = 0;
        for (const size_t length : kLengths) {
            for (const size_t last : kLastNames) {
                for (const bool existing : {false, true}) {
                    SCOPED_TRACE(std::string(s.what) + ", " + std::to_string(length) + " bytes, last name " +
                                 std::to_string(last) + (existing ? ", existing" : ", new"));
                    const std::string base = work / ("c" + std::to_string(chain++));
                    ASSERT_EQ(::mkdir(base.c_str(), 0777), 0);
                    const std::string folder = FolderOfLength(base, length - 1 - last);
                    const std::string target = folder + "/" + std::string(last, 'z');
                    ASSERT_EQ(target.size(), length);
                    if (existing) WriteAll(target, "old content\n");
                    EXPECT_EQ(Outcome([&] { save(target); }), "");
                    EXPECT_EQ(ReadAll(target), expected);
                    EXPECT_EQ(Listing(folder), std::vector<std::string>{std::string(last, 'z')});
                }
            }
        }
        // The failure path at the limit: a size limit below the content.
        const std::string base = work / "limit";
        ASSERT_EQ(::mkdir(base.c_str(), 0777), 0);
        const std::string folder = FolderOfLength(base, 4095 - 1 - 20);
        ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
        const std::string target = folder + "/" + std::string(20, 'z');
        for (const bool existing : {false, true}) {
            SCOPED_TRACE(std::string(s.what) + ", 4095 bytes under a size limit" +
                         (existing ? ", existing" : ", new"));
            if (existing) {
                WriteAll(target, "old content\n");
                ASSERT_EQ(::chmod(target.c_str(), 0666), 0);
            }
            const ChildEnd end = SaveInChild([&] { save(target); }, FileSizeLimit(8));
            EXPECT_EQ(end.status, 0);
            EXPECT_NE(end.outcome, "");
            if (existing) {
                EXPECT_EQ(ReadAll(target), "old content\n");
                EXPECT_EQ(Listing(folder), std::vector<std::string>{std::string(20, 'z')});
            } else {
                EXPECT_EQ(Listing(folder), std::vector<std::string>{});
            }
        }
    }
}

} // namespace
