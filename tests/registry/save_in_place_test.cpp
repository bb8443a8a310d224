// Saves into a folder that refuses new files while the file itself may be written: every saver
// that replaces a file through a temporary one beside it (registry, CSV table and writer, whole
// files, file copies) writes the file in place instead, to exactly the bytes a normal save gives.
// Permission bits do not bind root, so the saves run in a child that drops to an unprivileged user.
#include <dirent.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "csv/csv_table.h"
#include "csv/csv_writer.h"
#include "dir/cdir.h"
#include "reg_test_util.h"
#include "registry/fake_registry.h"
#include "support/temp_dir.h"

using namespace Zorv;

namespace {

constexpr uid_t kNobody = 65534;

stringEx X(const std::string& s) {
    return stringEx(s.data(), s.size());
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> Listing(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.push_back(e->d_name);
        ::closedir(d);
    }
    return out;
}

// Runs save(path) in a child, as an unprivileged user when this process is root. The exit status
// tells: 0 saved, 1 a library exception (its message on standard error unless quiet), 2 anything else, 3 the
// user could not be changed; -1 the child did not end in time.
int SaveInChild(const std::function<void(const std::string&)>& save, const std::string& path,
                bool quiet = false) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            ::_exit(3);
        int status = 0;
        try {
            save(path);
        } catch (const zrExp& e) {
            if (!quiet)
                std::fprintf(stderr, "%.*s\n", static_cast<int>(e.GetMessage().Length()),
                             e.GetMessage().CStr());
            status = 1;
        } catch (...) {
            status = 2;
        }
        std::fflush(nullptr);
        ::_exit(status);
    }
    if (pid < 0) return -1;
    return regtest::WaitChild(pid, 60);
}

// A work folder any user may enter, with a folder "ro" that the saving user owns but may not
// create files in.
class SaveInPlace : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::chmod(m_work.Path().c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(Ro().c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(Rw().c_str(), 0777), 0);
    }
    std::string Ro() const { return m_work.Path() + "/ro"; }
    std::string Rw() const { return m_work.Path() + "/rw"; }
    // Puts a file of the given mode into "ro", owned by the saving user, then closes the folder.
    void PlaceTarget(const std::string& name, const std::string& content, mode_t mode) {
        const std::string path = Ro() + "/" + name;
        WriteAll(path, content);
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
        }
    }
    void CloseFolder() {
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(Ro().c_str(), kNobody, kNobody), 0);
        }
        ASSERT_EQ(::chmod(Ro().c_str(), 0555), 0);
    }
    ZorvTest::ScopedTempDir m_work{"zorv_inplace"};
};

struct Saver {
    const char* what;
    // Makes the thing to save (in this process, so that the child saves the very same) and returns
    // the save itself.
    std::function<std::function<void(const std::string&)>(const std::string& work)> make;
};

const Saver kSavers[] = {
    {"CDir::WriteFile",
     [](const std::string&) {
         return [](const std::string& path) { CDir::WriteFile(X(path), X("new content\n")); };
     }},
    {"CDir::DuplicateFile",
     [](const std::string& work) {
         const std::string source = work + "/source";
         WriteAll(source, "copied content\n");
         ::chmod(source.c_str(), 0644);
         return [source](const std::string& path) { CDir::DuplicateFile(X(source), X(path), true, false); };
     }},
    {"CFakeRegistry::Save",
     [](const std::string&) {
         auto key = std::make_shared<CFakeRegistry>();
         key->WriteStringValue(X("name"), X("value"), false);
         key->WriteDwordValue(X("count"), 7);
         return [key](const std::string& path) { key->Save(X(path), 0); };
     }},
    {"CCsv::SaveFile",
     [](const std::string&) {
         auto table = std::make_shared<CCsv>();
         table->Open(X("a,b\nc,d\n"), X(","), X("\""), true, X("\n"));
         return
             [table](const std::string& path) { table->SaveFile(X(path), X(","), X("\""), true, X("\n")); };
     }},
    {"CCsvWriter::Open",
     [](const std::string&) {
         return [](const std::string& path) {
             CCsvWriter writer;
             writer.Open(X(path), ',', '"', false, X("\n"));
             writer.AppendRow({X("x"), X("y,z")});
             writer.AppendRow({X("w")});
             writer.Close();
         };
     }},
};

TEST_F(SaveInPlace, WritableFileInClosedFolder) {
    const std::string old(300, 'o'); // longer than every new content: the rest must be cut off
    for (const Saver& s : kSavers) {
        SCOPED_TRACE(s.what);
        const std::string name = std::string("t") + std::to_string(&s - kSavers);
        const auto save = s.make(m_work.Path());
        // What a save into a folder that takes new files gives.
        save(Rw() + "/" + name);
        const std::string expected = ReadAll(Rw() + "/" + name);
        ASSERT_FALSE(expected.empty());

        ASSERT_EQ(::chmod(Ro().c_str(), 0755), 0);
        PlaceTarget(name, old, 0640);
        CloseFolder();
        struct stat before, after;
        ASSERT_EQ(::stat((Ro() + "/" + name).c_str(), &before), 0);
        EXPECT_EQ(SaveInChild(save, Ro() + "/" + name), 0);
        EXPECT_EQ(ReadAll(Ro() + "/" + name), expected);
        ASSERT_EQ(::stat((Ro() + "/" + name).c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
    }
    // No temporary file was left behind.
    EXPECT_EQ(Listing(Ro()).size(), std::size(kSavers));
}

// Where the file cannot be written either, or is not there, the save fails as before and nothing
// changes.
TEST_F(SaveInPlace, NoWritableFileNoSave) {
    for (const Saver& s : kSavers) {
        SCOPED_TRACE(s.what);
        const std::string name = std::string("t") + std::to_string(&s - kSavers);
        const auto save = s.make(m_work.Path());
        ASSERT_EQ(::chmod(Ro().c_str(), 0755), 0);
        PlaceTarget(name, "read only", 0444);
        CloseFolder();
        EXPECT_EQ(SaveInChild(save, Ro() + "/" + name, true), 1);
        EXPECT_EQ(ReadAll(Ro() + "/" + name), "read only");
        EXPECT_EQ(SaveInChild(save, Ro() + "/missing", true), 1);
    }
    EXPECT_EQ(Listing(Ro()).size(), std::size(kSavers));
}

} // namespace
