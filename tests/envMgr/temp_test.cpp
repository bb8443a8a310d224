// The temporary-path service, everything inside a test directory: records by letter case, the
// count of failed removals up to the drop, the table file and its backup after interrupted saves,
// links, protected directories, temporary files, and locks left free after failures.
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "dir/cdir.h"
#include "env_test_util.h"
#include "support/strings.h"
#include "support/temp_dir.h"

using namespace Zorv;
using namespace envtest;
using ZorvTest::ToEx;
using ZorvTest::ToStd;

namespace {

bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

void Touch(const std::string& path) {
    std::ofstream(path) << "x";
}

// Runs scenario in a child process that, when the tests run as root, first gives dir to the user
// nobody and becomes that user: were the protection of the clean-up broken, the child still could
// not remove anything of the system's. The child's exit code (the count of failed checks, or 100
// and more when it could not start or died) comes back.
int InUnprivilegedChild(const std::string& dir, const std::function<int()>& scenario) {
    const pid_t pid = ::fork();
    if (pid < 0) return 200;
    if (pid == 0) {
        if (::geteuid() == 0) {
            const int walked = ::nftw(
                dir.c_str(),
                [](const char* p, const struct stat*, int, struct FTW*) { return ::lchown(p, 65534, 65534); },
                16, FTW_PHYS);
            if (walked != 0 || ::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(100);
        }
        ::_exit(std::min(scenario(), 99));
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return 201;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

class EnvTemp : public ::testing::Test {
protected:
    std::string P(const std::string& name) const { return m_dir / name; }
    // A path that no removal gets past while it is stuck: its folder is a link to itself, so that
    // even root can not examine it (ELOOP); Unstick turns the link into nothing at all.
    std::string Stuck() const {
        [[maybe_unused]] const int rc = ::symlink("loop", P("loop").c_str());
        return P("loop/stuck");
    }
    void Unstick() const { ::unlink(P("loop").c_str()); }
    // The records of a table file.
    static CFakeRegistry Table(const std::string& path) {
        CFakeRegistry t(nullptr);
        t.Open(ToEx(path));
        t.SetFileName("");
        return t;
    }
    static std::string Record(const CFakeRegistry& t, const std::string& name) {
        stringEx v;
        t.ReadValue(ToEx(name), v, stringEx("<none>"), false, false);
        return ToStd(v);
    }

    ZorvTest::ScopedTempDir m_dir{"envtemp"};
};

TEST_F(EnvTemp, RecordsByLetterCase) {
    CEnvMgr m("$(", ")");
    const std::string a = P("A"), lower = P("a");
    EXPECT_FALSE(m.RegisterTempPath(ToEx(a))); // no table file yet
    EXPECT_FALSE(m.UnregisterTempPath(ToEx(a), true));
    EXPECT_FALSE(m.CleanupTempPaths());
    EXPECT_EQ(m.GetTempPaths().GetValueCount(), 0u);

    m.SetTableFile(ToEx(P("table")));
    EXPECT_FALSE(Exists(P("table"))); // neither file existed: nothing changes on disk
    EXPECT_TRUE(m.RegisterTempPath(ToEx(a)));
    EXPECT_TRUE(m.RegisterTempPath(ToEx(lower)));
    EXPECT_EQ(m.GetTempPaths().GetValueCount(), 1u);
    EXPECT_EQ(Table(P("table")).GetValueCount(), 1u);
    struct stat st;
    ASSERT_EQ(::stat(P("table").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(Exists(P("table.trs")));
    std::string upper = a;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(m.UnregisterTempPath(ToEx(upper), true));
    EXPECT_EQ(Table(P("table")).GetValueCount(), 0u);
    EXPECT_TRUE(m.UnregisterTempPath(ToEx(P("never")), true));

    // Paths are expanded and made full; the name is the path as given.
    m.SetVariable("BASE", m_dir.Path().c_str());
    EXPECT_TRUE(m.RegisterTempPath("$(BASE)/sub/../f"));
    EXPECT_EQ(Record(m.GetTempPaths(), "$(BASE)/sub/../f"), P("f"));
}

TEST_F(EnvTemp, FailedRemovalsAreCountedUpToTheDrop) {
    CEnvMgr m("$(", ")");
    m.SetTableFile(ToEx(P("table")));
    const std::string stuck = Stuck(), gone = P("gone"), dir = P("dir");
    Touch(gone);
    ::mkdir(dir.c_str(), 0700);
    Touch(dir + "/inner");
    for (const auto& p : {stuck, gone, dir})
        ASSERT_TRUE(m.RegisterTempPath(ToEx(p)));
    ASSERT_TRUE(m.RegisterTempPath(ToEx(P("never-existed"))));
    EXPECT_FALSE(m.CleanupTempPaths());
    EXPECT_FALSE(Exists(gone));
    EXPECT_FALSE(Exists(dir));
    EXPECT_TRUE(Exists(P("loop")));
    EXPECT_EQ(m.GetTempPaths().GetValueCount(), 1u);
    EXPECT_EQ(Record(m.GetTempPaths(), stuck), stuck + "//\\\\1");
    EXPECT_EQ(Record(Table(P("table")), stuck), stuck + "//\\\\1"); // the failed clean-up saved
    EXPECT_FALSE(m.CleanupTempPaths());
    EXPECT_EQ(Record(m.GetTempPaths(), stuck), stuck + "//\\\\2");
    for (int pass = 3; pass < 100; ++pass)
        EXPECT_FALSE(m.CleanupTempPaths());
    EXPECT_EQ(Record(m.GetTempPaths(), stuck), stuck + "//\\\\99");
    EXPECT_FALSE(m.CleanupTempPaths()); // the 100th failure drops the record
    EXPECT_EQ(m.GetTempPaths().GetValueCount(), 0u);
    EXPECT_TRUE(m.CleanupTempPaths()); // an empty table: true, the file left alone
    EXPECT_TRUE(Exists(P("table")));

    // A stored count that reads as negative is a huge unsigned count: dropped at once.
    CFakeRegistry table;
    table.WriteStringValue(ToEx(stuck), ToEx(stuck + "//\\\\-5"), false);
    table.WriteStringValue("other type", "x", true); // not a plain string: skipped
    EXPECT_FALSE(CEnvMgr::PurgeRecordedPaths(table));
    EXPECT_FALSE(table.HasValue(ToEx(stuck)));
    EXPECT_TRUE(table.HasValue("other type"));
}

TEST_F(EnvTemp, SuccessfulCleanupRemovesTheTable) {
    {
        CEnvMgr m("$(", ")");
        m.SetTableFile(ToEx(P("table")));
        Touch(P("f"));
        ASSERT_TRUE(m.RegisterTempPath(ToEx(P("f"))));
        EXPECT_TRUE(m.CleanupTempPaths());
        EXPECT_FALSE(Exists(P("f")));
        EXPECT_FALSE(Exists(P("table")));
    }
    // The destructor wrote the changed (now empty) table again.
    ASSERT_TRUE(Exists(P("table")));
    EXPECT_EQ(Table(P("table")).GetValueCount(), 0u);
}

TEST_F(EnvTemp, TableFileAndBackupAfterInterruptedSaves) {
    // Writes a table file holding records of the given paths.
    auto writeTable = [&](const std::string& file, std::initializer_list<std::string> paths) {
        CFakeRegistry t;
        for (const auto& p : paths)
            t.WriteStringValue(ToEx(p), ToEx(p), false);
        t.Save(ToEx(file));
        t.SetFileName("");
    };
    const std::string table = P("table"), backup = P("table.trs");
    const std::string inBackup = P("in-backup"), inTable = P("in-table"), stuck = P("loop/stuck");
    const struct {
        const char* what;
        bool backup, emptyTable, fullTable;
        bool backupWins;
    } cases[] = {
        {"backup only", true, false, false, true},
        {"backup and an empty table file", true, true, false, true},
        {"backup and a complete table", true, false, true, false},
        {"a complete table only", false, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& p : {inBackup, inTable})
            Touch(p);
        ::unlink(table.c_str());
        ::unlink(backup.c_str());
        Stuck();
        if (c.backup) writeTable(backup, {inBackup, stuck});
        if (c.emptyTable) std::ofstream(table).close();
        if (c.fullTable) writeTable(table, {inTable, stuck});
        {
            CEnvMgr m("$(", ")");
            m.SetTableFile(ToEx(table));
            // The winner's records were purged once; the loser was removed unread.
            EXPECT_EQ(Exists(inBackup), !c.backupWins);
            EXPECT_EQ(Exists(inTable), c.backupWins || !c.fullTable);
            EXPECT_TRUE(Exists(P("loop")));
            EXPECT_FALSE(Exists(backup));
            // The survivor is carried over with its count and written to the table file.
            EXPECT_EQ(m.GetTempPaths().GetValueCount(), 1u);
            EXPECT_EQ(Record(Table(table), stuck), stuck + "//\\\\1");
            // All of them go: the files go too.
            Unstick();
            EXPECT_TRUE(m.CleanupTempPaths());
            EXPECT_FALSE(Exists(table));
        }
    }
    // An empty table file alone loads as an empty table and is removed; a damaged one is dropped.
    std::ofstream(table).close();
    CEnvMgr m("$(", ")");
    m.SetTableFile(ToEx(table));
    EXPECT_FALSE(Exists(table));
    std::ofstream(table) << "not a table";
    m.SetTableFile(ToEx(table));
    EXPECT_FALSE(Exists(table));
    EXPECT_EQ(m.GetTempPaths().GetValueCount(), 0u);
    // An empty path, or one that expands to nothing, raises dirExp 2 and leaves no table file.
    m.SetVariable("NOTHING", "");
    for (const char* path : {"", "$(NOTHING)"}) {
        try {
            m.SetTableFile(path);
            ADD_FAILURE() << "no failure for '" << path << "'";
        } catch (const dirExp& e) {
            EXPECT_EQ(e.GetCode(), 2);
        }
        EXPECT_EQ(ToStd(m.GetTableFile()), "");
        EXPECT_FALSE(m.RegisterTempPath(ToEx(P("x"))));
    }
}

TEST_F(EnvTemp, LinksAndProtectedDirectoriesAreNeverFollowedOrRemoved) {
    const std::string target = P("target"), link = P("link"), home = P("home");
    ::mkdir(target.c_str(), 0700);
    Touch(target + "/keep");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    ::mkdir(home.c_str(), 0700);
    const int failed = InUnprivilegedChild(m_dir.Path(), [&] {
        int bad = 0;
        auto check = [&](bool ok, const char* what) {
            if (!ok) ++bad, std::fprintf(stderr, "failed: %s\n", what);
        };
        ::setenv("HOME", home.c_str(), 1);
        CEnvMgr m("$(", ")");
        m.SetTableFile(ToEx(P("table")));
        check(m.RegisterTempPath(ToEx(link)), "register the link");
        check(m.RegisterTempPath("/"), "register /");
        check(m.RegisterTempPath("$HOME"), "register the home");
        check(m.RegisterTempPath(ToEx(m_dir.Path())), "register above the home");
        m.SetVariable("BASE", "");
        check(m.RegisterTempPath("$(BASE)/"), "register an expanded /");
        check(!m.CleanupTempPaths(), "the clean-up fails");
        check(!Exists(link), "the link goes");
        check(Exists(target + "/keep"), "the link's target stays");
        check(Exists(home), "the home stays");
        CFakeRegistry records = m.GetTempPaths();
        check(records.GetValueCount() == 4u, "four records stay");
        check(Record(records, "/") == "///\\\\1", "/ counted once");
        check(Record(records, "$HOME") == home + "//\\\\1", "the home counted once");
        check(Record(records, "$(BASE)/") == "///\\\\1", "the expanded / counted once");
        // Clearing the temporary directory refuses the same directories.
        m.SetTempDir("$(BASE)/", true);
        m.SetTempDir(ToEx(home), true);
        check(Exists(home), "the home stays after clearing");
        m.SetTempDir(ToEx(P("tmpdir")), true);
        m.GetTempPaths().RemoveAll();
        return bad;
    });
    EXPECT_EQ(failed, 0);
    EXPECT_FALSE(Exists(link));
    EXPECT_TRUE(Exists(target + "/keep"));
    EXPECT_TRUE(Exists(home));
    EXPECT_TRUE(Exists(m_dir.Path()));
}

TEST_F(EnvTemp, TemporaryFiles) {
    CEnvMgr m("$(", ")");
    m.SetTempDir(ToEx(P("made/on/demand")), false);
    EXPECT_EQ(ToStd(m.GetTempDir()), P("made/on/demand"));
    CSysFile file;
    file.Open(ToEx(P("previous")), FILE_WRITE, FILE_CREATE, FILE_SHARE_NONE, 0600, 0);
    ASSERT_TRUE(m.CreateTempFile(file, FILE_READWRITE, 0));
    const std::string name = ToStd(file.GetFilePath());
    EXPECT_EQ(name.rfind(P("made/on/demand") + "/", 0), 0u) << name;
    struct stat st;
    ASSERT_EQ(::stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0u);
    EXPECT_EQ(file.Write("abc", 3), 3);
    // The file is held under an exclusive lock.
    const int fd = ::open(name.c_str(), O_RDONLY);
    if (fd >= 0) {
        EXPECT_NE(::flock(fd, LOCK_SH | LOCK_NB), 0);
        ::close(fd);
    }
    // Clear removes the directory; the next file makes it again.
    m.SetTempDir(ToEx(P("made")), true);
    EXPECT_FALSE(Exists(P("made")));
    CSysFile second;
    ASSERT_TRUE(m.CreateTempFile(second, FILE_WRITE, 0));
    EXPECT_TRUE(Exists(P("made")));
    // Where no file can be made: false, the given file closed first.
    m.SetTempDir("/proc/self", false);
    EXPECT_FALSE(m.CreateTempFile(second, FILE_WRITE, 0));
    EXPECT_FALSE(second.IsOpen());
    // An empty path sets the default directory.
    m.SetTempDir("", false);
    EXPECT_FALSE(ToStd(m.GetTempDir()).empty());
}

TEST_F(EnvTemp, LocksAreFreeAfterFailures) {
    Installed installed("$(", ")");
    CEnvMgr& m = *installed.handle.Get();
    CFakeRegistry registry;
    registry.WriteDwordValue("N", 1u);
    const struct {
        const char* what;
        std::function<void()> call;
    } failures[] = {
        {"register without a table", [&] { m.RegisterTempPath(ToEx(P("x"))); }},
        {"table file of an empty path", [&] { m.SetTableFile(""); }},
        {"temporary file where none can be made",
         [&] {
             m.SetTempDir("/proc/self", false);
             CSysFile f;
             m.CreateTempFile(f, FILE_WRITE, 0);
         }},
        {"expansion of a variable that is no string",
         [&] {
             CEnvMgrHandle other(new CEnvMgr(registry, stringEx("$("), stringEx(")")));
             EnvMgrSetInstance(other);
             stringEx t("$(N)");
             EnvMgrExpandString(t);
         }},
        {"purge with a failing removal",
         [&] {
             m.SetTableFile(ToEx(P("table")));
             m.RegisterTempPath(ToEx(Stuck()));
             m.CleanupTempPaths();
         }},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.what);
        try {
            f.call();
        } catch (const zrExp&) {
        }
        EXPECT_TRUE(FinishesOnOtherThread([&] {
            EnvMgrSetVariable("V", "v");
            EnvMgrGetVariable("V");
            stringEx t("$(V)");
            EnvMgrExpandString(t);
            EnvMgrRegisterTempPath(ToEx(P("y")));
            EnvMgrCleanupTempPaths();
            CSysFile file;
            EnvMgrCreateTempFile(file, FILE_WRITE, 0);
            m.GetTempDir();
            m.GetTableFile();
        }));
    }
    EnvMgrSetInstance(installed.handle);
    Unstick();
    m.CleanupTempPaths();
}

} // namespace
