// Opening, sharing, ownership and closing of CSysFile, with the exact failure messages.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <functional>

#include "file/sysfile.h"
#include "file_test_util.h"
#include "support/catch_exp.h"
#include "support/strings.h"

using namespace Zorv;
using ZorvTest::CatchExp;
using ZorvTest::MessageOf;
using ZorvTest::Raises;
using ZorvTest::ToEx;
using ZorvTest::ToStd;

namespace {

// Exercises how CSysFile opens, shares and gives up descriptors, judging the outcome from outside:
// FdOpen asks the system whether a descriptor number is still open, whatever the object itself
// says. Copies of an object count as holders of one descriptor, and the tests follow that number
// until its last holder closes it, disclaims it or is destroyed. Share modes are tried within this
// process and, through ChildOpen and InChild, from a forked child whose exit status brings back 0
// or the exception code. Each test starts with its own ten-byte file.
bool FdOpen(int64_t fd) {
    return ::fcntl(static_cast<int>(fd), F_GETFD) != -1;
}

class SysFileOpen : public ::testing::Test {
protected:
    void SetUp() override {
        std::setlocale(LC_ALL, "C");
        m_file = m_dir / "data.txt";
        FileTest::WriteFile(m_file, "0123456789");
    }
    FileTest::TempDir m_dir;
    std::string m_file;
};

// Runs fn in a child process and returns its exit status (fn's result).
template <class F> int InChild(F fn) {
    const pid_t pid = ::fork();
    // _exit skips the exit handlers and stream flushing that the child copied from the parent. Its
    // status keeps the low 8 bits, so fn's results have to stay within 0 to 255.
    if (pid == 0) ::_exit(fn());
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal gives 100 plus its number, 109 for SIGKILL, which stays apart
    // from the 0, 4 and 99 that ChildOpen's callers may see.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// Opens path with the share mode in a child: 0 when it opened, the exception code otherwise.
int ChildOpen(const std::string& path, uint32_t share) {
    return InChild([&] {
        try {
            CSysFile f;
            f.Open(ToEx(path), FILE_READ, FILE_OPEN_EXISTING, share, 0666, 0);
            return 0;
        } catch (const sysfileExp& e) {
            return static_cast<int>(e.GetCode());
        } catch (...) {
            return 99;
        }
    });
}

} // namespace

TEST_F(SysFileOpen, OpenStoresTheFullPathAndReadsTheFile) {
    CSysFile f;
    f.Open(ToEx(m_file), FILE_READ, FILE_OPEN_EXISTING, FILE_SHARE_SHARED, 0666, 0);
    EXPECT_TRUE(f.IsOpen());
    EXPECT_EQ(ToStd(f.GetFilePath()), m_file);
    char buf[16] = {};
    EXPECT_EQ(f.Read(buf, sizeof buf), 10u);
    EXPECT_STREQ(buf, "0123456789");
    // Every descriptor carries close-on-exec.
    EXPECT_TRUE(::fcntl(static_cast<int>(f.GetHandle()), F_GETFD) & FD_CLOEXEC);
}

TEST_F(SysFileOpen, RelativeNamesResolveAgainstTheWorkingDirectory) {
    // The system itself follows a/../b for the raw open, so a has to exist.
    ASSERT_EQ(::mkdir((m_dir / "a").c_str(), 0755), 0);
    FileTest::WriteFile(m_dir / "b", "b");
    char old[4096];
    ASSERT_TRUE(::getcwd(old, sizeof old));
    ASSERT_EQ(::chdir(m_dir.Path().c_str()), 0);
    CSysFile full, raw;
    full.Open(ToEx("a/../b"), FILE_READ, 0, 0, 0666, 0);
    raw.OpenRawPath(ToEx("a/../b"), FILE_READ, 0, 0, 0666, 0);
    CSysFile dotted;
    // A backslash counts as a separator here, so the name reduces to b just like a/../b.
    dotted.Open(ToEx("./a\\..//b"), FILE_READ, 0, 0, 0666, 0);
    ASSERT_EQ(::chdir(old), 0);
    char cwd[4096];
    ASSERT_TRUE(::realpath(m_dir.Path().c_str(), cwd));
    EXPECT_EQ(ToStd(full.GetFilePath()), std::string(cwd) + "/b");
    EXPECT_EQ(ToStd(dotted.GetFilePath()), std::string(cwd) + "/b");
    EXPECT_EQ(ToStd(raw.GetFilePath()), "a/../b");
}

TEST_F(SysFileOpen, FailuresCarryTheExactMessages) {
    struct Case {
        std::function<void()> op;
        int32_t code;
        std::string message;
    };
    const std::string missing = m_dir / "missing";
    // An empty name fails at different points: Open stops at the conversion to a full path and
    // quotes that failure after "@", while OpenRawPath hands the name to the system and gets error
    // 2.
    const Case cases[] = {
        {[&] { CSysFile().OpenRawPath(ToEx(missing), FILE_READ, 0, 0, 0666, 0); }, 4,
         "PosixOpenFile - failed open specified file\n  file path  = " + missing +
             "\n  error code = 2\n  error desc = file dose not exists or can't be created"},
        {[&] { CSysFile().Open(ToEx(m_file), FILE_READ, FILE_CREATE_NEW, 0, 0666, 0); }, 4,
         "PosixOpenFile - failed open specified file\n  file path  = " + m_file +
             "\n  error code = 17\n  error desc = file already exists"},
        {[&] { CSysFile().OpenRawPath(ToEx(m_dir.Path()), FILE_WRITE, 0, 0, 0666, 0); }, 4,
         "PosixOpenFile - failed open specified file\n  file path  = " + m_dir.Path() +
             "\n  error code = 21\n  error desc = the file is a directory and write permission is specified"},
        {[&] { CSysFile().Open(ToEx(""), FILE_READ, 0, 0, 0666, 0); }, 4,
         "CSysFile::Open - failed determine the file path to open\n  file name  = \n@ CDir::ConvToFullPath - "
         "nothing to convert"},
        {[&] { CSysFile().OpenRawPath(ToEx(""), FILE_READ, 0, 0, 0666, 0); }, 4,
         "PosixOpenFile - failed open specified file\n  file path  = \n  error code = 2\n  error desc = file "
         "dose not exists or can't be created"},
        {[&] { CSysFile().Open(3); }, 4, "CSysFile::Open - unknown console type: 3"},
        {[&] { CSysFile().Open(-1); }, 4, "CSysFile::Open - unknown console type: -1"},
        {[&] { CSysFile().Duplicate(); }, 36,
         "CSysFile::Duplicate - failed duplicate file descriptor\n  file path  = \n  error code = 9\n  error "
         "desc = invalid file descriptor"},
    };
    for (const Case& c : cases) {
        try {
            c.op();
            ADD_FAILURE() << "no failure for: " << c.message;
        } catch (const sysfileExp& e) {
            EXPECT_EQ(e.GetCode(), c.code);
            EXPECT_EQ(MessageOf(e), c.message);
        }
    }
}

TEST_F(SysFileOpen, ExclusiveShareConflictsWithASecondOpen) {
    CSysFile first;
    first.Open(ToEx(m_file), FILE_READ, 0, FILE_SHARE_EXCLUSIVE, 0666, 0);
    // Taken while first is open, so the next open would be given this very number, and finding it
    // still in use afterwards would mean a leak.
    const int probe = ::dup(0); // the lowest free descriptor number, to see that none leaks
    ::close(probe);
    CSysFile second;
    EXPECT_EQ(
        CatchExp<sysfileExp>([&] { second.Open(ToEx(m_file), FILE_READ, 0, FILE_SHARE_EXCLUSIVE, 0666, 0); }),
        Raises(4, "SetShareMode - failed set file sharing mode\n  file path    = " + m_file +
                      "\n  sharing mode = exclusive\n  error code   = 11\n  error desc   = sharing "
                      "mode conflict"));
    EXPECT_FALSE(second.IsOpen());
    EXPECT_FALSE(FdOpen(probe)) << "the refused descriptor was not closed";
    EXPECT_TRUE(first.IsOpen());
    // The conflict arises inside one process too, since the lock goes with the open file and not
    // with the process.
    EXPECT_THROW(CSysFile(ToEx(m_file), FILE_READ, FILE_SHARE_SHARED, 0), sysfileExp);
    // Share mode 0 takes no lock, so it never conflicts.
    EXPECT_NO_THROW(CSysFile(ToEx(m_file), FILE_READ, FILE_SHARE_NONE, 0));
}

TEST_F(SysFileOpen, SharedOpensCoexistButKeepExclusiveOut) {
    CSysFile a(ToEx(m_file), FILE_READ, FILE_SHARE_SHARED, 0);
    CSysFile b(ToEx(m_file), FILE_READ, FILE_SHARE_SHARED, 0);
    try {
        CSysFile c(ToEx(m_file), FILE_READ, FILE_SHARE_EXCLUSIVE, 0);
        ADD_FAILURE() << "exclusive open succeeded beside shared ones";
    } catch (const sysfileExp& e) {
        EXPECT_NE(MessageOf(e).find("  sharing mode = exclusive\n"), std::string::npos);
    }
    // The lock belongs to the open file: a copy keeps it after the original is closed.
    CSysFile copyOfA(a);
    a.Close();
    b.Close();
    // b's lock went with b, but copyOfA still holds the open file of a, so the exclusive open is
    // refused until the copy closes.
    EXPECT_THROW(CSysFile(ToEx(m_file), FILE_READ, FILE_SHARE_EXCLUSIVE, 0), sysfileExp);
    copyOfA.Close();
    EXPECT_NO_THROW(CSysFile(ToEx(m_file), FILE_READ, FILE_SHARE_EXCLUSIVE, 0));
}

TEST_F(SysFileOpen, ShareModesConflictAcrossProcesses) {
    {
        CSysFile held(ToEx(m_file), FILE_READ, FILE_SHARE_SHARED, 0);
        // The fork copies held's descriptor into the child as well. InChild waits for the child to
        // end, so no such copy can keep the lock alive into the next open.
        EXPECT_EQ(ChildOpen(m_file, FILE_SHARE_SHARED), 0);
        EXPECT_EQ(ChildOpen(m_file, FILE_SHARE_EXCLUSIVE), 4);
        EXPECT_EQ(ChildOpen(m_file, FILE_SHARE_NONE), 0);
    }
    {
        CSysFile held(ToEx(m_file), FILE_READ, FILE_SHARE_EXCLUSIVE, 0);
        EXPECT_EQ(ChildOpen(m_file, FILE_SHARE_SHARED), 4);
        EXPECT_EQ(ChildOpen(m_file, FILE_SHARE_EXCLUSIVE), 4);
    }
    // Released with the last holder.
    EXPECT_EQ(ChildOpen(m_file, FILE_SHARE_EXCLUSIVE), 0);
}

TEST_F(SysFileOpen, CopiesShareTheDescriptorAndTheLastOneCloses) {
    auto* first = new CSysFile(ToEx(m_file), FILE_READ, 0, 0);
    const int64_t fd = first->GetHandle();
    CSysFile copy(*first);
    EXPECT_EQ(copy.GetHandle(), fd);
    EXPECT_EQ(ToStd(copy.GetFilePath()), m_file);
    delete first;
    EXPECT_TRUE(FdOpen(fd));
    char c = 0;
    EXPECT_EQ(copy.Read(&c, 1), 1u);
    // Assignment shares too, and lets go of what the target held.
    CSysFile other(ToEx(m_file), FILE_READ, 0, 0);
    // other is the sole holder of this descriptor, so the assignment has to close it.
    const int64_t otherFd = other.GetHandle();
    other = copy;
    EXPECT_FALSE(FdOpen(otherFd));
    EXPECT_EQ(other.GetHandle(), fd);
    // copy and other now hold fd together; the first Close only gives up one share, the second
    // closes the descriptor.
    copy.Close();
    EXPECT_FALSE(copy.IsOpen());
    EXPECT_TRUE(FdOpen(fd));
    other.Close();
    EXPECT_FALSE(FdOpen(fd));
}

TEST_F(SysFileOpen, DisclaimHandsOverOnlyASoleOwnersDescriptor) {
    int64_t fd;
    {
        CSysFile f(ToEx(m_file), FILE_READ, 0, 0);
        fd = f.GetHandle();
        {
            CSysFile copy(f);
            try {
                // f and copy both hold the descriptor, so giving it away would leave the other
                // with a number it no longer controls. Once the inner block has destroyed the
                // copy, f is sole holder and may disclaim.
                copy.Disclaim();
                ADD_FAILURE() << "disclaimed a shared descriptor";
            } catch (const sysfileExp& e) {
                EXPECT_EQ(e.GetCode(), 37);
                EXPECT_EQ(MessageOf(e), "CSysFile::Disclaim - ownership check failed");
            }
        }
        EXPECT_EQ(f.Disclaim(), fd);
        EXPECT_EQ(f.GetHandle(), fd); // still shown, never closed by the object
    }
    EXPECT_TRUE(FdOpen(fd));
    ::close(static_cast<int>(fd));
}

TEST_F(SysFileOpen, OpeningAgainReplacesTheDescriptorOnlyOnSuccess) {
    CSysFile f(ToEx(m_file), FILE_READ, 0, 0);
    const int64_t fd = f.GetHandle();
    EXPECT_THROW(f.Open(ToEx(m_dir / "missing"), FILE_READ, 0, 0, 0666, 0), sysfileExp);
    // A failed open keeps the old descriptor but has already cleared the path, so a handle can be
    // shown with an empty name.
    EXPECT_EQ(f.GetHandle(), fd);
    EXPECT_EQ(ToStd(f.GetFilePath()), "");
    FileTest::WriteFile(m_dir / "other", "x");
    f.Open(ToEx(m_dir / "other"), FILE_READ, 0, 0, 0666, 0);
    EXPECT_NE(f.GetHandle(), fd); // opened before the old one was let go
    EXPECT_FALSE(FdOpen(fd));
    EXPECT_EQ(ToStd(f.GetFilePath()), m_dir / "other");
}

TEST_F(SysFileOpen, ADescriptorNumberReusedAfterDisclaimIsOwnedAndClosed) {
    // The object keeps showing a disclaimed descriptor; once its new owner closes it, the next open
    // may get the same number back and must own it.
    int64_t fd;
    {
        CSysFile f(ToEx(m_file), FILE_READ, 0, 0);
        // The system hands out the lowest free number, so the open after the close normally gets
        // old again, the number that f still shows. Ownership must therefore not be judged by
        // comparing the new number with the old one.
        const int64_t old = f.Disclaim();
        ::close(static_cast<int>(old));
        f.Open(ToEx(m_file), FILE_READ, 0, 0, 0666, 0);
        fd = f.GetHandle();
        ASSERT_EQ(fd, old) << "the system did not reuse the number; the case cannot be shown";
    }
    EXPECT_FALSE(FdOpen(fd));
}

TEST_F(SysFileOpen, ConsoleStreamsAreHeldWithoutOwnership) {
    CSysFile f(ToEx(m_file), FILE_READ, 0, 0);
    const int64_t fd = f.GetHandle();
    // Standard output is shown but not owned: Disclaim refuses it and Close lets go of the number
    // without closing it.
    f.Open(1);
    EXPECT_FALSE(FdOpen(fd)); // the file was its last owner's
    EXPECT_EQ(f.GetHandle(), 1);
    EXPECT_EQ(ToStd(f.GetFilePath()), "");
    EXPECT_THROW(f.Disclaim(), sysfileExp);
    f.Close();
    EXPECT_FALSE(f.IsOpen());
    EXPECT_TRUE(FdOpen(1));
    // An unknown number leaves the object not open.
    CSysFile g(ToEx(m_file), FILE_READ, 0, 0);
    // Unlike a failed open by path, an unknown console number gives up what g held.
    EXPECT_THROW(g.Open(7), sysfileExp);
    EXPECT_FALSE(g.IsOpen());
}

TEST_F(SysFileOpen, DuplicateOwnsANewDescriptorWithTheSamePath) {
    CSysFile f(ToEx(m_file), FILE_READ, 0, 0);
    CSysFile d = f.Duplicate();
    EXPECT_NE(d.GetHandle(), f.GetHandle());
    EXPECT_EQ(ToStd(d.GetFilePath()), m_file);
    const int64_t dfd = d.GetHandle();
    f.Close();
    char buf[3] = {};
    EXPECT_EQ(d.Read(buf, 3), 3u);
    d.Close();
    EXPECT_FALSE(FdOpen(dfd));
    // Closing what is not open does nothing.
    EXPECT_NO_THROW(d.Close());
}

TEST_F(SysFileOpen, AttributesNeverStopTheOpen) {
    // Direct I/O falls back silently where the file system refuses it; advice is best effort.
    for (uint32_t attrs :
         {FILE_ATTR_DIRECT_IO, FILE_ATTR_SEQUENTIAL, FILE_ATTR_RANDOM, 0x30000000u, 0xFFFFFFFFu}) {
        // A fresh object for each value, so IsOpen speaks for this open alone.
        CSysFile f;
        EXPECT_NO_THROW(f.Open(ToEx(m_file), FILE_READ, 0, 0, 0666, attrs)) << attrs;
        EXPECT_TRUE(f.IsOpen());
    }
}

TEST_F(SysFileOpen, CreationModesCreateTruncateAndRefuse) {
    const std::string path = m_dir / "new.txt";
    {
        // The block closes the file, and with it the exclusive lock, before the file is looked at
        // and opened again.
        CSysFile f;
        f.Open(ToEx(path), FILE_WRITE, FILE_CREATE, FILE_SHARE_EXCLUSIVE, 0600, 0);
        f.Write("abc", 3);
    }
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(
        st.st_mode & 0777, 0600u & ~[] {
            // The mask can be read only by setting it, so it is set to 0 and put straight back. A
            // mask of 022 leaves 0600 as it is.
            mode_t m = umask(0);
            umask(m);
            return m;
        }());
    EXPECT_EQ(FileTest::ReadFile(path), "abc");
    // Without a creation mode the content stays and writing starts at 0: "X" replaces the "a" of
    // "abc". The temporary closes the file at the end of the statement.
    CSysFile(ToEx(path), FILE_WRITE, 0, 0).Write("X", 1);
    EXPECT_EQ(FileTest::ReadFile(path), "Xbc");
    {
        CSysFile f;
        f.Open(ToEx(path), FILE_WRITE, FILE_CREATE_TRUNCATE, 0, 0666, 0);
    }
    EXPECT_EQ(FileTest::ReadFile(path), "");
}

TEST_F(SysFileOpen, WideNamesOpenInTheSystemEncoding) {
    const std::string narrow = m_file;
    // Widens byte by byte, which is right for a path of ASCII characters.
    const wstringEx wide = wstringEx(std::wstring(narrow.begin(), narrow.end()).c_str());
    CSysFile f;
    f.Open(wide, FILE_READ, 0, FILE_SHARE_SHARED, 0666, 0);
    EXPECT_EQ(ToStd(f.GetFilePath()), narrow);
    char buf[4];
    EXPECT_EQ(f.Read(buf, 4), 4u);
    try {
        // The raw open keeps the relative name, and the message shows it in narrow characters.
        CSysFile().OpenRawPath(wstringEx(L"no-such-file"), FILE_READ, 0, 0, 0666, 0);
        ADD_FAILURE();
    } catch (const sysfileExp& e) {
        EXPECT_EQ(MessageOf(e),
                  "PosixOpenFile - failed open specified file\n  file path  = no-such-file\n  error code = "
                  "2\n  error desc = file dose not exists or can't be created");
    }
}
