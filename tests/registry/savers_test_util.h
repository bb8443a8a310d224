// The five ways the library replaces a whole file (registry, CSV table and writer, whole files, file
// copies) as one table, and a child process that runs one of them as an unprivileged user (permission
// bits do not bind root) and reports how it ended.
#pragma once

#include <dirent.h>
#include <grp.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "csv/csv_table.h"
#include "csv/csv_writer.h"
#include "dir/cdir.h"
#include "reg_test_util.h"
#include "registry/fake_registry.h"
#include "support/temp_dir.h"

namespace savetest {

using namespace Zorv;

inline constexpr uid_t kNobody = 65534;

inline stringEx X(const std::string& s) {
    return stringEx(s.data(), s.size());
}

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::vector<std::string> Listing(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.push_back(e->d_name);
        ::closedir(d);
    }
    return out;
}

// How a save ended: "" when it returned, else the class, the code and the first line of the
// message of what it raised ("regExp 5: CFakeRegistry::Save - failed open file").
inline std::string Outcome(const std::function<void()>& save) {
    auto report = [](const char* cls, const zrExp& e) {
        const std::string m(e.GetMessage().CStr(), e.GetMessage().Length());
        return std::string(cls) + " " + std::to_string(e.GetCode()) + ": " + m.substr(0, m.find('\n'));
    };
    try {
        save();
    } catch (const regExp& e) {
        return report("regExp", e);
    } catch (const dirExp& e) {
        return report("dirExp", e);
    } catch (const sysfileExp& e) {
        return report("sysfileExp", e);
    } catch (const csvExp& e) {
        return report("csvExp", e);
    } catch (const zrExp& e) {
        return report("zrExp", e);
    }
    return "";
}

// The whole message of what save raised, "" when it returned.
inline std::string MessageOfFailure(const std::function<void()>& save) {
    try {
        save();
    } catch (const zrExp& e) {
        return std::string(e.GetMessage().CStr(), e.GetMessage().Length());
    }
    return "";
}

// The compiled image a registry save of key writes.
inline std::string RegistryImage(CFakeRegistry& key) {
    byteEx image;
    key.Compile(image);
    return std::string(reinterpret_cast<const char*>(image.Data()), image.Length());
}

struct ChildEnd {
    // 0 the child ran to its end, 3 the user could not be changed; -1 it died or did not end in time.
    int status = -1;
    std::string outcome; // Outcome of the save
};

// Runs save in a child as an unprivileged user when this process is root, after prepare (for
// limits) has run there. A file size limit makes the system send SIGXFSZ; the child ignores it, as
// a program that sets such a limit does, so that the failing write returns an error instead. The
// outcome is what report gives (Outcome, or MessageOfFailure for the whole message).
inline ChildEnd SaveInChild(const std::function<void()>& save, const std::function<void()>& prepare = {},
                            std::string (*report)(const std::function<void()>&) = Outcome) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            ::_exit(3);
        ::signal(SIGXFSZ, SIG_IGN);
        if (prepare) prepare();
        const std::string outcome = report(save);
        [[maybe_unused]] const ssize_t n = ::write(fds[1], outcome.data(), outcome.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    ChildEnd end;
    if (pid < 0) {
        ::close(fds[0]);
        return end;
    }
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
        end.outcome.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    end.status = regtest::WaitChild(pid, 60);
    return end;
}

// Limits the size of every file the process writes to bytes (for SaveInChild's prepare).
inline std::function<void()> FileSizeLimit(rlim_t bytes) {
    return [bytes] {
        const rlimit limit{bytes, bytes};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(4);
    };
}

struct Saver {
    const char* what;
    // Makes content of about size bytes to save (in this process, so that a child saves the very
    // same) and returns the save of it to a path.
    std::function<std::function<void(const std::string& path)>(const std::string& work, size_t size)> make;
    // What the save raises when writing the file fails (Outcome's form, without the message's end).
    const char* writeFailure;
    // What it raises when the file may not be opened for writing.
    const char* openFailure;
};

inline std::vector<stringEx> CsvRow(size_t i) {
    return {X("row" + std::to_string(i)), X(std::string(90, static_cast<char>('a' + i % 26)) + ",q")};
}

inline const Saver kSavers[] = {
    {"CDir::WriteFile",
     [](const std::string&, size_t size) {
         std::string content = "new content\n";
         content.resize(std::max(size, content.size()), 'n');
         return [content](const std::string& path) { CDir::WriteFile(X(path), X(content)); };
     },
     "sysfileExp 9: CSysFile::Write - failed writing file",
     "sysfileExp 4: PosixOpenFile - failed open specified file"},
    {"CDir::DuplicateFile",
     [](const std::string& work, size_t size) {
         const std::string source = work + "/source" + std::to_string(size);
         std::string content = "copied content\n";
         content.resize(std::max(size, content.size()), 'c');
         WriteAll(source, content);
         ::chmod(source.c_str(), 0644);
         return [source](const std::string& path) { CDir::DuplicateFile(X(source), X(path), true, false); };
     },
     "dirExp 15: CDir::DuplicateFile - error copy file", "dirExp 15: CDir::DuplicateFile - error copy file"},
    {"CFakeRegistry::Save",
     [](const std::string&, size_t size) {
         auto key = std::make_shared<CFakeRegistry>();
         key->WriteStringValue(X("name"), X("value"), false);
         key->WriteDwordValue(X("count"), 7);
         if (size > 100) key->WriteStringValue(X("bulk"), X(std::string(size, 'b')), false);
         return [key](const std::string& path) { key->Save(X(path), 0); };
     },
     "regExp 5: CFakeRegistry::Save - failed open file", "regExp 5: CFakeRegistry::Save - failed open file"},
    {"CCsv::SaveFile",
     [](const std::string&, size_t size) {
         auto table = std::make_shared<CCsv>();
         std::string text = "a,b\nc,d\n";
         for (size_t i = 0; text.size() < size; ++i)
             text += "r" + std::to_string(i) + "," + std::string(90, 't') + "\n";
         table->Open(X(text), X(","), X("\""), true, X("\n"));
         return
             [table](const std::string& path) { table->SaveFile(X(path), X(","), X("\""), true, X("\n")); };
     },
     "sysfileExp 9: CSysFile::Write - failed writing file",
     "sysfileExp 4: PosixOpenFile - failed open specified file"},
    {"CCsvWriter::Open",
     [](const std::string&, size_t size) {
         const size_t rows = size / 100 + 1;
         return [rows](const std::string& path) {
             CCsvWriter writer;
             writer.Open(X(path), ',', '"', false, X("\n"));
             writer.AppendRow({X("x"), X("y,z")});
             for (size_t i = 1; i < rows; ++i)
                 writer.AppendRow(CsvRow(i));
             writer.Close();
         };
     },
     "sysfileExp 9: CSysFile::Write - failed writing file",
     "sysfileExp 4: PosixOpenFile - failed open specified file"},
};

// A small file system of its own, mounted for a test (only root may, and a sandbox may refuse).
class SmallDisk {
public:
    // options: the memory file system's mount options ("size=1m,mode=0777").
    SmallDisk(const std::string& path, const char* options) : m_path(path) {
        if (::mkdir(path.c_str(), 0755) != 0) return;
        if (::mount("tmpfs", path.c_str(), "tmpfs", 0, options) != 0) {
            m_error = std::strerror(errno);
            return;
        }
        m_mounted = true;
    }
    ~SmallDisk() {
        if (m_mounted) ::umount2(m_path.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return m_mounted; }
    const std::string& Error() const { return m_error; }
    // Fills the disk up to room free bytes.
    void Fill(uint64_t room) {
        struct statvfs fs;
        ASSERT_EQ(::statvfs(m_path.c_str(), &fs), 0);
        const uint64_t free = static_cast<uint64_t>(fs.f_bavail) * fs.f_bsize;
        ASSERT_GT(free, room);
        WriteAll(m_path + "/filler", std::string(free - room, 'f'));
        ASSERT_EQ(ReadAll(m_path + "/filler").size(), free - room);
    }
    void Empty() { ::unlink((m_path + "/filler").c_str()); }

private:
    std::string m_path;
    std::string m_error = "not root";
    bool m_mounted = false;
};

// Old content whose every byte tells its place, so that any overwritten stretch shows.
inline std::string OldContent(size_t size) {
    std::string old(size, ' ');
    for (size_t i = 0; i < size; ++i)
        old[i] = static_cast<char>('A' + (i * 7 + i / 26) % 26);
    return old;
}

// The file at path is still the one whose status before gives: the same file, mode, owner and group.
inline void ExpectSameFile(const struct stat& before, const std::string& path) {
    struct stat after;
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
}

// A work folder any user may enter, with a folder "ro" that the saving user owns but may not
// create files in, and a folder "rw" that takes new files.
class SaveFolders : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::chmod(m_work.Path().c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(Ro().c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(Rw().c_str(), 0777), 0);
        ASSERT_EQ(::chmod(Rw().c_str(), 0777), 0); // whatever the umask
    }
    std::string Ro() const { return m_work.Path() + "/ro"; }
    std::string Rw() const { return m_work.Path() + "/rw"; }
    // Puts a file of the given mode into "ro", owned by the saving user.
    void PlaceTarget(const std::string& name, const std::string& content, mode_t mode) {
        const std::string path = Ro() + "/" + name;
        WriteAll(path, content);
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
        }
    }
    // What a save gives in the folder that takes new files, as name there.
    std::string SavedFresh(const std::function<void(const std::string&)>& save, const std::string& name) {
        save(Rw() + "/" + name);
        return ReadAll(Rw() + "/" + name);
    }
    void OpenFolder() { ASSERT_EQ(::chmod(Ro().c_str(), 0755), 0); }
    void CloseFolder() {
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(Ro().c_str(), kNobody, kNobody), 0);
        }
        ASSERT_EQ(::chmod(Ro().c_str(), 0555), 0);
    }
    ZorvTest::ScopedTempDir m_work{"zorv_inplace"};
};

} // namespace savetest
