// Every saver of a new file (the whole-file writer, the registry save, the CSV writer, the file copy)
// makes it only when its content is complete and locks it meanwhile through a placeholder beside it:
// a second saver of the same new file fails as it does at a locked existing file, nothing appears
// until the first one is done, and then the file holds the first one's content whole. A move is no
// saver: it puts its file in place by the rename rule, and the first saver's rename then replaces it.
// A placeholder left behind by a killed process stops no one, and none is left behind by a save,
// whether it ends or fails. Two users saving one new file in a folder both may write exclude each
// other as well, whoever comes first and whatever their umask.
#include <grp.h>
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

// What runs while the save under way holds its new file; the library's hooks are plain functions.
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

// Runs meanwhile from the hook of a save (the copy's after its first block, every other saver's once
// it holds the new file) while save runs; the hooks are unset again however save ends.
template <class Save> void WithMeanwhile(std::function<void()>& meanwhile, bool afterBlock, Save save) {
    struct Unhook {
        ~Unhook() {
            detail::dir::g_afterCopyBlock = nullptr;
            detail::dir::g_newFileHeld = nullptr;
            g_meanwhile = nullptr;
        }
    } unhook;
    g_meanwhile = &meanwhile;
    if (afterBlock)
        detail::dir::g_afterCopyBlock = RunMeanwhileAfterBlock;
    else
        detail::dir::g_newFileHeld = RunMeanwhile;
    save();
}

std::string Image(CFakeRegistry& key) {
    byteEx image;
    key.Compile(image);
    return std::string(reinterpret_cast<const char*>(image.Data()), image.Length());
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
         WithMeanwhile(meanwhile, true, [&] { CDir::DuplicateFile(X(source), X(target), true, false); });
         return content;
     }},
    {"CDir::WriteFile",
     [](const std::string&, const std::string& target, std::function<void()> meanwhile) {
         const std::string content = "first whole file\n";
         WithMeanwhile(meanwhile, false, [&] { CDir::WriteFile(X(target), X(content)); });
         return content;
     }},
    {"CFakeRegistry::Save",
     [](const std::string&, const std::string& target, std::function<void()> meanwhile) {
         CFakeRegistry key;
         key.WriteStringValue(X("first"), X("saved first"), false);
         WithMeanwhile(meanwhile, false, [&] { key.Save(X(target), 0); });
         return Image(key);
     }},
};

struct SecondSaver {
    const char* what;
    // Saves to target; gives the content it saves.
    std::function<std::string(const std::string& work, const std::string& target)> save;
};

// The second saver of the same new file, while the first is under way.
const SecondSaver kSecondSavers[] = {
    {"CCsvWriter",
     [](const std::string&, const std::string& target) {
         CCsvWriter writer;
         writer.Open(X(target), ',', '"', false, X("\n"));
         writer.AppendRow({X("second")});
         writer.Close();
         return std::string("second\n");
     }},
    {"CDir::DuplicateFile",
     [](const std::string& work, const std::string& target) {
         const std::string source = work + "/second_source";
         WriteAll(source, "second\n");
         CDir::DuplicateFile(X(source), X(target), true, false);
         return std::string("second\n");
     }},
    {"CDir::WriteFile",
     [](const std::string&, const std::string& target) {
         CDir::WriteFile(X(target), X(std::string("second\n")));
         return std::string("second\n");
     }},
    {"CFakeRegistry::Save",
     [](const std::string&, const std::string& target) {
         CFakeRegistry key;
         key.WriteStringValue(X("second"), X("saved second"), false);
         key.Save(X(target), 0);
         return Image(key);
     }},
};

// A move into the new file's place while it is being saved.
const SecondSaver kMove = {"CDir::TransferFile", [](const std::string& work, const std::string& target) {
                               const std::string source = work + "/moved";
                               WriteAll(source, "moved\n");
                               CDir::TransferFile(X(source), X(target), false);
                               return std::string("moved\n");
                           }};

TEST(SaveNewFile, ASecondSaverOfTheSameNewFileFailsAndTheFirstArrivesWhole) {
    std::vector<const SecondSaver*> seconds;
    for (const SecondSaver& second : kSecondSavers)
        seconds.push_back(&second);
    seconds.push_back(&kMove);
    for (const NewFileSaver& first : kNewFileSavers) {
        for (const SecondSaver* second : seconds) {
            SCOPED_TRACE(std::string(first.what) + " first, " + second->what + " second");
            const bool move = second == &kMove;
            ZorvTest::ScopedTempDir work("zorv_newfilelock");
            const std::string dir = work.Path() + "/d";
            ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
            const std::string target = dir + "/t.csv";
            std::string message = "(the second saver never ran)";
            bool targetMeanwhile = !move;
            const std::string content = first.save(work.Path(), target, [&] {
                message = MessageOfFailure([&] { second->save(work.Path(), target); });
                targetMeanwhile = Exists(target);
            });
            if (move) {
                // The rename rule: the move succeeds, and the first saver's rename replaces what it put.
                EXPECT_EQ(message, "");
            } else {
                EXPECT_NE(message.find("SetShareMode - failed set file sharing mode\n"), std::string::npos)
                    << message;
                EXPECT_NE(message.find(" = " + target + "\n"), std::string::npos) << message;
                EXPECT_NE(message.find("sharing mode conflict"), std::string::npos) << message;
            }
            if (std::string(second->what) == "CDir::DuplicateFile") {
                EXPECT_EQ(message.rfind("CDir::DuplicateFile - error copy file\n", 0), 0u) << message;
                EXPECT_NE(message.find("\n@ SetShareMode - failed"), std::string::npos) << message;
            }
            if (std::string(second->what) == "CFakeRegistry::Save") {
                EXPECT_EQ(message.rfind("CFakeRegistry::Save - failed open file\n", 0), 0u) << message;
                EXPECT_NE(message.find("\n@ SetShareMode - failed"), std::string::npos) << message;
            }
            EXPECT_EQ(targetMeanwhile, move);
            EXPECT_EQ(ReadAll(target), content);
            EXPECT_EQ(Listing(dir), std::vector<std::string>{"t.csv"});
        }
    }
}

TEST(SaveNewFile, APlaceholderLeftBehindStopsNoOne) {
    for (const SecondSaver& saver : kSecondSavers) {
        SCOPED_TRACE(saver.what);
        ZorvTest::ScopedTempDir work("zorv_newfilestale");
        const std::string dir = work.Path() + "/d";
        ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
        WriteAll(dir + "/.t.csv.zrlock", ""); // as a process killed while it saved leaves it
        std::string content;
        EXPECT_EQ(Outcome([&] { content = saver.save(work.Path(), dir + "/t.csv"); }), "");
        EXPECT_EQ(ReadAll(dir + "/t.csv"), content);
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

// Appending to a new file makes it under the new file's lock (as a first saver) or meets that lock
// (as a second).
const NewFileSaver kAppendFirst = {
    "CDir::WriteFile, appending",
    [](const std::string&, const std::string& target, std::function<void()> meanwhile) {
        const std::string content = "first appended\n";
        WithMeanwhile(meanwhile, false, [&] { CDir::WriteFile(X(target), X(content), false, true); });
        return content;
    }};
const SecondSaver kAppendSecond = {"CDir::WriteFile, appending",
                                   [](const std::string&, const std::string& target) {
                                       CDir::WriteFile(X(target), X(std::string("second\n")), false, true);
                                       return std::string("second\n");
                                   }};

// Takes the user uid (its own group, no others) for the process's work, keeping root as the saved
// user, so that a child can take another user in turn. false when the system refuses.
bool ActAs(uid_t uid) {
    return ::setresuid(0, 0, 0) == 0 && ::setgroups(0, nullptr) == 0 && ::setresgid(uid, uid, 0) == 0 &&
           ::setresuid(uid, uid, 0) == 0;
}

// Writes text whole to fd and ends the child.
[[noreturn]] void TellAndEnd(int fd, const std::string& text) {
    for (size_t at = 0; at < text.size();) {
        const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
        if (n <= 0) break;
        at += static_cast<size_t>(n);
    }
    ::_exit(0);
}

std::string ReadToEnd(int fd) {
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        text.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return text;
}

// Runs body in a child as the user uid under umask mask; gives what it told, "" when it could not
// run or did not end within a minute (which the caller sees as a missing report).
std::string InChildAs(uid_t uid, mode_t mask, const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return "";
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        if (!ActAs(uid)) TellAndEnd(fds[1], "(the user could not be taken)");
        ::umask(mask);
        TellAndEnd(fds[1], body());
    }
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        return "";
    }
    // Read to the end first: the child ends once it has told everything.
    const std::string told = ReadToEnd(fds[0]);
    return regtest::WaitChild(pid, 60) == 0 ? told : "";
}

TEST(SaveNewFile, TwoUsersSavingOneNewFileInASharedFolderExcludeEachOther) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to save as two users";
    struct User {
        const char* name;
        uid_t uid;
    };
    const User kRoot{"root", 0}, kOther{"nobody", kNobody};
    std::vector<const NewFileSaver*> firsts{&kAppendFirst};
    for (const NewFileSaver& first : kNewFileSavers)
        firsts.push_back(&first);
    std::vector<const SecondSaver*> seconds{&kAppendSecond};
    for (const SecondSaver& second : kSecondSavers)
        seconds.push_back(&second);
    constexpr char kSep = '\x1f';
    for (const mode_t mask : {mode_t(022), mode_t(077)}) {
        for (const auto& [firstUser, secondUser] : {std::pair{kRoot, kOther}, std::pair{kOther, kRoot}}) {
            for (const NewFileSaver* first : firsts) {
                for (const SecondSaver* second : seconds) {
                    SCOPED_TRACE(std::string(first->what) + " as " + firstUser.name + " first, " +
                                 second->what + " as " + secondUser.name + " second, umask 0" +
                                 std::to_string(mask >> 3) + std::to_string(mask & 7));
                    ZorvTest::ScopedTempDir work("zorv_newfileusers");
                    ASSERT_EQ(::chmod(work.Path().c_str(), 0755), 0);
                    // The copies' sources, readable by both.
                    WriteAll(work.Path() + "/first_source", std::string(300000, 'f'));
                    WriteAll(work.Path() + "/second_source", "second\n");
                    ASSERT_EQ(::chmod((work.Path() + "/first_source").c_str(), 0644), 0);
                    ASSERT_EQ(::chmod((work.Path() + "/second_source").c_str(), 0644), 0);
                    const std::string dir = work.Path() + "/shared";
                    ASSERT_EQ(::mkdir(dir.c_str(), 0777), 0);
                    ASSERT_EQ(::chmod(dir.c_str(), 0777), 0); // not sticky, whatever the umask
                    const std::string target = dir + "/t.csv";

                    // The first saver tells how it ended, what it saved and what the second was told.
                    const std::string told = InChildAs(firstUser.uid, mask, [&] {
                        std::string secondMessage = "(the second saver never ran)";
                        std::string content;
                        const std::string outcome = Outcome([&] {
                            content = first->save(work.Path(), target, [&] {
                                secondMessage = InChildAs(secondUser.uid, mask, [&] {
                                    return MessageOfFailure([&] { second->save(work.Path(), target); });
                                });
                            });
                        });
                        // The content may hold any byte: its length goes before it.
                        return outcome + kSep + std::to_string(content.size()) + kSep + content +
                               secondMessage;
                    });
                    const size_t a = told.find(kSep);
                    const size_t b = told.find(kSep, a == std::string::npos ? a : a + 1);
                    ASSERT_NE(b, std::string::npos) << "the first saver's child told: " << told;
                    const std::string firstOutcome = told.substr(0, a);
                    const size_t size = std::stoul(told.substr(a + 1, b - a - 1));
                    ASSERT_LE(b + 1 + size, told.size());
                    const std::string content = told.substr(b + 1, size);
                    const std::string message = told.substr(b + 1 + size);

                    EXPECT_EQ(firstOutcome, "");
                    EXPECT_NE(message.find("SetShareMode - failed set file sharing mode\n"),
                              std::string::npos)
                        << message;
                    EXPECT_NE(message.find(" = " + target + "\n"), std::string::npos) << message;
                    EXPECT_NE(message.find("sharing mode conflict"), std::string::npos) << message;
                    EXPECT_FALSE(content.empty());
                    EXPECT_EQ(ReadAll(target), content);
                    struct stat st;
                    ASSERT_EQ(::stat(target.c_str(), &st), 0);
                    EXPECT_EQ(st.st_uid, firstUser.uid);
                    EXPECT_EQ(Listing(dir), std::vector<std::string>{"t.csv"});
                }
            }
        }
    }
}

} // namespace
