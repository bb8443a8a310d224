// CDir backups on names the test makes: the kept set, names that only look like backups, never
// replacing a backup, restoring the oldest, and the Debug records of failures.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dir/cdir.h"
#include "dir_test_util.h"
#include "log/global_log.h"
#include "log/log.h"
#include "support/record_logger.h"
#include "support/strings.h"
#include "time/clock.h"
#include "time/time_value.h"

using namespace Zorv;
using dirtest::ReadText;
using dirtest::RunShell;
using dirtest::WriteText;
using ZorvTest::ToEx;
using ZorvTest::ToStd;

namespace {

// A global log that admits Debug records and keeps them in records, for the scope.
class ScopedDebugLog {
public:
    ScopedDebugLog() {
        CLogHandle log(new CLog(LogLevelDebug, 8192));
        log->PushLogger(ILoggerHandle(new ZorvTest::RecordLogger(records)));
        SetGlobalLog(log);
    }
    ~ScopedDebugLog() { SetGlobalLog(CLogHandle()); }
    ScopedDebugLog(const ScopedDebugLog&) = delete;
    ScopedDebugLog& operator=(const ScopedDebugLog&) = delete;

    std::vector<std::string> records;
};

// The stamp of now plus offset seconds, as backups are named.
std::string Stamp(int offset) {
    CTime t = GetSysTime();
    t = CTime(t.GetValue() + offset * int64_t(1000000));
    return ToStd(t.ToString(ToEx("%Y%M%d_%H%T%S")));
}

class Backup : public ::testing::Test {
protected:
    void SetUp() override {
        std::setlocale(LC_ALL, "C");
        m_backups = m_root / "backups";
        dirtest::MakeDirs(m_backups);
        m_file = m_root / "report.txt";
        WriteText(m_file, "current");
        m_dir.Open(ToEx(m_backups));
    }
    std::string B(const std::string& name) const { return m_backups + "/" + name; }
    std::string Names() const { return RunShell("ls -A " + dirtest::Quote(m_backups)); }

    dirtest::ScratchDir m_root;
    std::string m_backups, m_file;
    CDir m_dir;
};

// Names that begin like a backup of report.txt but are not one of its backups.
const char* const kDecoys[] = {"report@old.txt",
                               "other@20200101_000000.txt",
                               "report@2020_01.txt",
                               "report@20190101_000000.txt.bak",
                               "report@20190101-000000.txt",
                               "report@*.txt"};

} // namespace

TEST_F(Backup, KeepsTheNewestAndOnlyItsOwnBackups) {
    for (const char* old :
         {"report@20200101_000000.txt", "report@20210101_000000.txt", "report@20220101_000000.txt"})
        WriteText(B(old), old);
    for (const char* decoy : kDecoys)
        WriteText(B(decoy), "decoy");
    m_dir.BackupFile(ToEx(m_file), 3, false);
    const std::string names = Names();
    EXPECT_EQ(names.find("report@20200101_000000.txt"), std::string::npos) << names; // the oldest went
    EXPECT_NE(names.find("report@20210101_000000.txt"), std::string::npos);
    EXPECT_NE(names.find("report@20220101_000000.txt"), std::string::npos);
    for (const char* decoy : kDecoys)
        EXPECT_EQ(ReadText(B(decoy)), "decoy") << decoy;
    // The new backup holds the file's content.
    const std::string made = RunShell("ls " + dirtest::Quote(m_backups) +
                                      " | grep '^report@2[0-9]*_[0-9]*\\.txt$' | sort | tail -1");
    EXPECT_EQ(ReadText(B(made)), "current");
    EXPECT_GT(made, std::string("report@20220101_000000.txt"));

    // Keep 0: no copy, every backup of the file gone, the decoys stay.
    m_dir.BackupFile(ToEx(m_file), 0, false);
    std::string expected;
    for (const char* n : {"other@20200101_000000.txt", "report@*.txt", "report@20190101-000000.txt",
                          "report@20190101_000000.txt.bak", "report@2020_01.txt", "report@old.txt"})
        expected += (expected.empty() ? "" : "\n") + std::string(n);
    EXPECT_EQ(RunShell("ls -A " + dirtest::Quote(m_backups) + " | LC_ALL=C sort"), expected);
}

TEST_F(Backup, NeverReplacesABackup) {
    // Backups of this second and the next ones exist already: whichever second the call sees, its
    // backup is there and stays as it was.
    for (int offset = 0; offset < 4; ++offset)
        WriteText(B("report@" + Stamp(offset) + ".txt"), "earlier copy");
    m_dir.BackupFile(ToEx(m_file), 5, false);
    EXPECT_EQ(RunShell("ls -A " + dirtest::Quote(m_backups) + " | wc -l"), "4");
    EXPECT_EQ(RunShell("grep -l current " + dirtest::Quote(m_backups) + "/* || true"), "");
    // A file without extension gets a final dot.
    WriteText(m_root / "notes", "n");
    m_dir.BackupFile(ToEx(m_root / "notes"), 1, false);
    EXPECT_NE(RunShell("ls " + dirtest::Quote(m_backups) + " | grep '^notes@[0-9]*_[0-9]*\\.$' || true"), "");
}

TEST_F(Backup, RestoreMovesTheOldestOverTheFile) {
    WriteText(B("report@20210101_000000.txt"), "2021");
    WriteText(B("report@20200101_000000.txt"), "2020");
    WriteText(B("report@20220101_000000.txt"), "2022");
    WriteText(B("report@old.txt"), "decoy");
    EXPECT_TRUE(m_dir.RestoreFile(ToEx(m_file)));
    EXPECT_EQ(ReadText(m_file), "2020");
    EXPECT_EQ(Names(), "report@20210101_000000.txt\nreport@20220101_000000.txt\nreport@old.txt");
    // A file that is gone is restored as well.
    ::unlink(m_file.c_str());
    EXPECT_TRUE(m_dir.RestoreFile(ToEx(m_file)));
    EXPECT_EQ(ReadText(m_file), "2021");
    // Without backups nothing is touched.
    WriteText(m_root / "other.txt", "untouched");
    EXPECT_FALSE(m_dir.RestoreFile(ToEx(m_root / "other.txt")));
    EXPECT_EQ(ReadText(m_root / "other.txt"), "untouched");
}

TEST_F(Backup, FailuresAreLoggedNotRaised) {
    WriteText(B("report@20200101_000000.txt"), "2020");
    WriteText(B("report@20210101_000000.txt"), "2021");
    // A file in a directory that does not exist: no backup can be moved there.
    const std::string blocked = m_root / "nodir/blocked.txt";
    WriteText(B("blocked@20200101_000000.txt"), "b1");
    WriteText(B("blocked@20210101_000000.txt"), "b2");
    std::vector<std::string> records;
    bool restored = true;
    {
        ScopedDebugLog log;
        restored = m_dir.RestoreFile(ToEx(blocked));
        records = log.records;
    }
    EXPECT_FALSE(restored);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].rfind("util.dir.restore|failed restore the backup file\n  from = " +
                                   B("blocked@20200101_000000.txt") + "\n  to   = " + blocked +
                                   "\n@ CDir::TransferFile - error link file to the target path\n",
                               0),
              0u)
        << records[0];
    EXPECT_NE(records[1].find(B("blocked@20210101_000000.txt")), std::string::npos);

    // Removal failures of old backups: as a user who may not remove them.
    ::chmod(m_root.Path().c_str(), 0755);
    const std::string file = m_file;
    CDir dir = m_dir;
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
        ScopedDebugLog childLog;
        try {
            dir.BackupFile(ToEx(file), 0, false);
        } catch (...) {
            ::_exit(1);
        }
        if (childLog.records.size() != 2) ::_exit(2);
        for (const std::string& r : childLog.records)
            if (r.rfind("util.dir.backup|failed remove backup file\n@ CDir::SetAttributes - failed set path "
                        "attributes",
                        0) != 0)
                ::_exit(3);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadText(B("report@20200101_000000.txt")), "2020");
}
