// CSysFile reading, writing, positioning, size, flushing, times and record locks.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstring>
#include <thread>

#include "file/sysfile.h"
#include "file_test_util.h"
#include "support/catch_exp.h"
#include "support/strings.h"

using namespace Zorv;
using ZorvTest::CatchExp;
using ZorvTest::Raises;
using ZorvTest::ToEx;
using ZorvTest::ToStd;

namespace {

// Drives CSysFile on a ten-byte file, on pipes and against a forked child, and checks results and
// exact failure texts. Each test starts from a fresh "0123456789", so the expected positions and
// contents are counted from those bytes. Pipe tests create a raw pair and reopen one end by name
// through OpenPipeEnd, which makes short reads, end of file and unseekable descriptors testable.
// The lock test needs a second process because record locks never conflict within one.
class SysFileIo : public ::testing::Test {
protected:
    void SetUp() override {
        std::setlocale(LC_ALL, "C");
        // With the default action a write to a broken pipe would kill the test process instead of
        // returning error 32.
        std::signal(SIGPIPE, SIG_IGN);
        m_file = m_dir / "data.bin";
        FileTest::WriteFile(m_file, "0123456789");
    }
    FileTest::TempDir m_dir;
    std::string m_file;
};

// A second descriptor on a pipe end, opened by name, as a CSysFile.
CSysFile OpenPipeEnd(int fd, int32_t access) {
    CSysFile f;
    // Opening through /proc gives a new descriptor, so the caller still has to close fd itself; a
    // writing end left open would keep the reader from ever meeting the end of file.
    f.OpenRawPath(ToEx("/proc/self/fd/" + std::to_string(fd)), access, 0, 0, 0666, 0);
    return f;
}

} // namespace

TEST_F(SysFileIo, ReadWriteSeekAndSize) {
    CSysFile f(ToEx(m_file), FILE_READWRITE, 0, 0);
    EXPECT_EQ(f.GetSize(), 10);
    EXPECT_EQ(f.GetPosition(), 0); // GetSize leaves the position where it was
    char buf[32] = {};
    EXPECT_EQ(f.Read(buf, 4), 4u);
    EXPECT_EQ(std::string(buf, 4), "0123");
    // The read left the position at 4, so this moves it to 6 and four bytes remain although 32 are
    // asked for.
    f.SeekFromCurrent(2);
    EXPECT_EQ(f.Read(buf, 32), 4u);
    EXPECT_EQ(std::string(buf, 4), "6789");
    EXPECT_EQ(f.Read(buf, 32), 0u); // end of file
    EXPECT_EQ(f.Read(buf, 0), 0u);
    f.SeekFromEnd(-3);
    EXPECT_EQ(f.GetPosition(), 7);
    // Position 2 makes the write replace "23" and leave the length at 10; the three bytes written
    // at the end then bring it to 13.
    f.SeekFromBegin(2);
    EXPECT_EQ(f.Write("ab", 2), 2);
    f.SeekFromEnd(0);
    EXPECT_EQ(f.GetPosition(), f.GetSize());
    EXPECT_EQ(f.Write("XYZ", 3), 3);
    EXPECT_EQ(f.Write("", 0), 0);
    EXPECT_EQ(FileTest::ReadFile(m_file), "01ab456789XYZ");
    EXPECT_NO_THROW(f.Flush());
}

TEST_F(SysFileIo, ResizeCutsOrExtendsAtThePosition) {
    CSysFile f(ToEx(m_file), FILE_READWRITE, 0, 0);
    // Seeking past the end changes no size by itself. The resize does, adding 14 - 10 = 4 zero
    // bytes.
    f.SeekFromBegin(14);
    f.ResizeToCurrentPos();
    EXPECT_EQ(f.GetPosition(), 14);
    EXPECT_EQ(FileTest::ReadFile(m_file), std::string("0123456789") + std::string(4, '\0'));
    f.SeekFromBegin(3);
    f.ResizeToCurrentPos();
    EXPECT_EQ(FileTest::ReadFile(m_file), "012");
    f.SeekFromBegin(0);
    f.ResizeToCurrentPos();
    EXPECT_EQ(f.GetSize(), 0);
}

TEST_F(SysFileIo, ReadLoopsOverShortPipeReadsUntilTheCountOrTheEnd) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    CSysFile reader = OpenPipeEnd(p[0], FILE_READ);
    ::close(p[0]);
    // The chunks hold 2, 3, 1 and 4 bytes: a read of 6 has to join the first three, and the next
    // read gets the last 4 and then needs the close to finish short of 16.
    std::thread writer([w = p[1]] {
        for (const char* chunk : {"ab", "cde", "f", "ghij"}) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ASSERT_EQ(::write(w, chunk, std::strlen(chunk)), static_cast<ssize_t>(std::strlen(chunk)));
        }
        ::close(w);
    });
    char buf[16] = {};
    EXPECT_EQ(reader.Read(buf, 6), 6u);
    EXPECT_EQ(std::string(buf, 6), "abcdef");
    EXPECT_EQ(reader.Read(buf, 16), 4u); // the writer closed after four more
    EXPECT_EQ(std::string(buf, 4), "ghij");
    EXPECT_EQ(reader.Read(buf, 16), 0u);
    writer.join();
}

TEST_F(SysFileIo, ReadSomeReturnsWhatIsThere) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    CSysFile reader = OpenPipeEnd(p[0], FILE_READ);
    ASSERT_EQ(::write(p[1], "abc", 3), 3);
    char buf[16];
    // The writing end is still open here, so a Read of 16 would go on waiting; ReadSome returns
    // after the 3 bytes.
    EXPECT_EQ(reader.ReadSome(buf, 16), 3u);
    ::close(p[1]);
    EXPECT_EQ(reader.ReadSome(buf, 16), 0u);
    ::close(p[0]);
}

TEST_F(SysFileIo, WriteToABrokenPipeIsCode34) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    CSysFile writer = OpenPipeEnd(p[1], FILE_WRITE);
    // The name holds a descriptor number that can differ between runs, so the expected text takes
    // it from the object.
    const std::string path = ToStd(writer.GetFilePath());
    ::close(p[0]);
    ::close(p[1]);
    // No reader is left once p[0] is closed, while the writer's own descriptor outlives p[1]. The
    // broken pipe gets exception code 34, where writing to an object that is not open gives 9.
    EXPECT_EQ(CatchExp<sysfileExp>([&] { writer.Write("x", 1); }),
              Raises(34, "CSysFile::Write - failed writing file\n  file path  = " + path +
                             "\n  error code = 32\n  error desc = error writing pipe, pipe has been broken"));
}

TEST_F(SysFileIo, FailuresCarryTheExactMessages) {
    CSysFile closed;
    char buf[8];
    EXPECT_EQ(
        CatchExp<sysfileExp>([&] { closed.Read(buf, 8); }),
        Raises(
            7,
            "CSysFile::Read - failed reading file\n  file path  = \n  error code = 9\n  error desc = invalid "
            "file descriptor"));
    EXPECT_EQ(CatchExp<sysfileExp>([&] { closed.Write("x", 1); }),
              Raises(9, "CSysFile::Write - failed writing file\n  file path  = \n  error code = 9\n  error "
                        "desc = invalid "
                        "file descriptor"));
    // A directory can be opened for reading; the failure comes with the read.
    CSysFile dir;
    dir.OpenRawPath(ToEx(m_dir.Path()), FILE_READ, 0, 0, 0666, 0);
    EXPECT_EQ(CatchExp<sysfileExp>([&] { dir.Read(buf, 8); }),
              Raises(7, "CSysFile::Read - failed reading file\n  file path  = " + m_dir.Path() +
                            "\n  error code = 21\n  error desc = the file refers to a directory"));
    CSysFile f(ToEx(m_file), FILE_READ, 0, 0);
    EXPECT_EQ(CatchExp<sysfileExp>([&] { f.SeekFromBegin(-1); }),
              Raises(13, "PosixSeekFile - error seek file pointer\n  sys error  = 22\n  error desc = "
                         "invalide argument, or "
                         "the resulting file offset would be negative for the file"));
    EXPECT_EQ(CatchExp<sysfileExp>([&] { closed.GetPosition(); }),
              Raises(13,
                     "PosixSeekFile - error seek file pointer\n  sys error  = 9\n  error desc = invalid file "
                     "descriptor"));
    // f was opened for reading only, and the refused seek above left it at position 0, hence
    // "resize to = 0".
    EXPECT_EQ(
        CatchExp<sysfileExp>([&] { f.ResizeToCurrentPos(); }),
        Raises(23,
               "CSysFile::ResizeToCurrentPos - failed set the size of the file\n  file path  = " + m_file +
                   "\n  resize to  = 0\n  error code = 22\n  error desc = invalid size or there is no write "
                   "permission"));
    EXPECT_EQ(
        CatchExp<sysfileExp>([&] { closed.Flush(); }),
        Raises(15,
               "CSysFile::Flush - failed flush the file\n  file path  = \n  error code = 9\n  error desc = "
               "invalid file descriptor"));
    // A write lock needs a descriptor open for writing, so the system answers 9 although f is
    // open.
    EXPECT_EQ(
        CatchExp<sysfileExp>([&] { f.TryLock(0, 5, FILE_LOCK_WRITE); }),
        Raises(
            20,
            "PosixLockFile - failed lock file\n  from       = 0\n  length     = 5\n  error code = 9\n  error "
            "desc = invalid file descriptor or wrong access mode, or the open mode does not match the lock "
            "type"));
    EXPECT_EQ(
        CatchExp<sysfileExp>([&] { closed.Unlock(1, 2); }),
        Raises(
            22,
            "PosixUnlockFile - failed unlock file\n  from       = 1\n  length     = 2\n  error code = 9\n  "
            "error desc = invalid file descriptor or wrong access mode"));
}

TEST_F(SysFileIo, PositioningAPipeFails) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    CSysFile reader = OpenPipeEnd(p[0], FILE_READ);
    const std::string text =
        "PosixSeekFile - error seek file pointer\n  sys error  = 29\n  error desc = the fildes "
        "argument is associated with a pipe, fifo, or socket";
    EXPECT_EQ(CatchExp<sysfileExp>([&] { reader.SeekFromBegin(0); }), Raises(13, text));
    // The seek error shows that GetSize works by moving the position, so it has no answer for a
    // pipe either.
    EXPECT_EQ(CatchExp<sysfileExp>([&] { reader.GetSize(); }), Raises(13, text));
    EXPECT_EQ(
        CatchExp<sysfileExp>([&] { reader.Flush(); }),
        Raises(15, "CSysFile::Flush - failed flush the file\n  file path  = " + ToStd(reader.GetFilePath()) +
                       "\n  error code = 22\n  error desc = the file is not support this operation"));
    ::close(p[0]);
    ::close(p[1]);
}

TEST_F(SysFileIo, RecordLocksAgainstAForkedChild) {
    int toParent[2], toChild[2];
    ASSERT_EQ(::pipe(toParent), 0);
    ASSERT_EQ(::pipe(toChild), 0);
    // The two pipes order the steps: the child's byte says that its lock is held, and the parent's
    // byte lets it end.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Stays 1 unless the lock was taken and both bytes went through, so the exit status
        // reports a failure inside the child.
        int rc = 1;
        try {
            CSysFile f(ToEx(m_file), FILE_READWRITE, 0, 0);
            f.Lock(0, 5, FILE_LOCK_WRITE);
            char c = 'L';
            if (::write(toParent[1], &c, 1) == 1 && ::read(toChild[0], &c, 1) == 1) rc = 0;
        } catch (...) {
        }
        ::_exit(rc); // the process's locks end with it
    }
    char c;
    ASSERT_EQ(::read(toParent[0], &c, 1), 1);
    CSysFile f(ToEx(m_file), FILE_READWRITE, 0, 0);
    // The child holds bytes 0 to 4. Byte 4 alone still overlaps, while a range starting at 5 is
    // free.
    EXPECT_FALSE(f.TryLock(0, 5, FILE_LOCK_WRITE));
    EXPECT_FALSE(f.TryLock(4, 1, FILE_LOCK_READ));
    EXPECT_FALSE(f.TryLock(3, 0, FILE_LOCK_READ)); // length 0 reaches to any later end
    EXPECT_TRUE(f.TryLock(5, 5, FILE_LOCK_WRITE));
    EXPECT_TRUE(f.TryLock(5, 5, FILE_LOCK_WRITE)); // own locks never conflict
    f.Unlock(5, 5);
    EXPECT_NO_THROW(f.Unlock(100, 10)); // nothing locked there

    std::atomic<bool> granted{false};
    std::thread waiter([&] {
        f.Lock(0, 5, FILE_LOCK_WRITE);
        granted = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(granted.load()) << "the lock did not wait for the child";
    // The byte has to be sent before the join: the child's exit is what frees the range that the
    // waiter wants.
    ASSERT_EQ(::write(toChild[1], "g", 1), 1);
    waiter.join();
    EXPECT_TRUE(granted.load());
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]})
        ::close(fd);
}
