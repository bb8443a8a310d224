// Sources and sinks over system files: generic and buffered, including pipe-backed sources and
// write-outs that fail part of the way.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <thread>

#include "file/seekable.h"
#include "file_test_util.h"
#include "support/strings.h"

using namespace Zorv;
using ZorvTest::ToEx;

namespace {

// Tests the sources and sinks that put reading, writing and seeking on top of CSysFile, with and
// without a buffer. The fixture supplies a ten-byte file whose digits equal their offsets, so the
// text read shows where it came from. A buffered object has two positions: Tell gives the logical
// one, while GetHeld().GetPosition() gives that of the file, which runs ahead of it when a source
// has read a block. Sinks hold pending bytes until the buffer fills, a seek, a flush or
// destruction writes them, and the last tests check what stays pending when that fails.
class Buffered : public ::testing::Test {
protected:
    void SetUp() override {
        // With SIGPIPE ignored, a write to a pipe without readers returns an error that the sink
        // can raise; otherwise the signal would end the test process.
        std::signal(SIGPIPE, SIG_IGN);
        m_file = m_dir / "ten.bin";
        FileTest::WriteFile(m_file, "0123456789");
    }
    CSysFile OpenRead() { return CSysFile(ToEx(m_file), FILE_READ, 0, 0); }
    CSysFile OpenWrite(const std::string& path) {
        CSysFile f;
        f.Open(ToEx(path), FILE_READWRITE, FILE_CREATE_TRUNCATE, 0, 0666, 0);
        return f;
    }
    FileTest::TempDir m_dir;
    std::string m_file;
};

std::string ReadN(TDataSource& src, uint64_t n) {
    std::string out(n, '\0');
    // Trimming to the count returned by Read makes a short read visible as a shorter string, and
    // end of file as an empty one.
    out.resize(src.Read(out.data(), n));
    return out;
}

} // namespace

TEST_F(Buffered, GenericSourceOverAFile) {
    CSysFile f = OpenRead();
    CGenericSeekableSource<CSysFile> src(f);
    EXPECT_EQ(ReadN(src, 4), "0123");
    EXPECT_EQ(src.Tell(), 4);
    EXPECT_EQ(f.GetPosition(), 4); // the caller's copy shares the position
    src.SeekEnd(0);
    EXPECT_TRUE(src.IsEof());
    EXPECT_EQ(ReadN(src, 4), "");
    src.SeekSet(6);
    EXPECT_FALSE(src.IsEof());
    EXPECT_EQ(ReadN(src, 100), "6789");
    EXPECT_EQ(src.GetSize(), 10);
}

TEST_F(Buffered, BufferedSourceReadsAheadAndRefills) {
    CBufferedSeekableSource<CSysFile> src(OpenRead(), 4);
    EXPECT_EQ(ReadN(src, 3), "012");
    EXPECT_EQ(src.Tell(), 3);
    EXPECT_EQ(src.GetHeld().GetPosition(), 4); // one block of 4 was read
    // The 3 is left over from the first block; 4 and 5 need a refill.
    EXPECT_EQ(ReadN(src, 3), "345");
    EXPECT_EQ(src.Tell(), 6);
    EXPECT_FALSE(src.IsEof());
    EXPECT_EQ(ReadN(src, 10), "6789");
    EXPECT_TRUE(src.IsEof());
    EXPECT_EQ(ReadN(src, 10), "");
}

TEST_F(Buffered, LargeReadsGoStraightToTheCaller) {
    CBufferedSeekableSource<CSysFile> src(OpenRead(), 4);
    // Five bytes exceed the block size of 4. Had they gone through blocks, the file would stand at
    // 8 instead of 5.
    EXPECT_EQ(ReadN(src, 5), "01234");
    EXPECT_EQ(src.GetHeld().GetPosition(), 5); // nothing buffered ahead
    EXPECT_EQ(src.Tell(), 5);
    // A buffer size of 0 turns reading ahead off, so the file advances by exactly the one byte
    // asked for.
    CBufferedSeekableSource<CSysFile> unbuffered(OpenRead(), 0);
    EXPECT_EQ(ReadN(unbuffered, 1), "0");
    EXPECT_EQ(unbuffered.GetHeld().GetPosition(), 1);
}

TEST_F(Buffered, BufferedSourceSeeksAndPeeks) {
    CBufferedSeekableSource<CSysFile> src(OpenRead(), 4);
    EXPECT_EQ(ReadN(src, 1), "0");
    src.SeekCur(0); // keeps the buffered bytes
    EXPECT_EQ(src.GetHeld().GetPosition(), 4);
    EXPECT_EQ(ReadN(src, 1), "1");
    // The offset counts from the logical position 2, not from the file's position 4, so Tell gives
    // 3 and not 5.
    src.SeekCur(1); // skips one byte past the reading position
    EXPECT_EQ(src.Tell(), 3);
    EXPECT_EQ(ReadN(src, 2), "34");
    char peek[3];
    EXPECT_EQ(src.Peek(peek, 3), 3u);
    EXPECT_EQ(std::string(peek, 3), "567");
    EXPECT_EQ(src.Tell(), 5);
    EXPECT_EQ(ReadN(src, 3), "567");
    // The logical position is 8 here, so this goes back to offset 1, and the next bytes are 1 and
    // 2.
    src.SeekCur(-7);
    EXPECT_EQ(ReadN(src, 2), "12");
    src.SeekEnd(-1);
    EXPECT_EQ(ReadN(src, 5), "9");
    src.SeekSet(0);
    EXPECT_EQ(ReadN(src, 2), "01");
}

TEST_F(Buffered, PipeBackedSourcesReturnWholeRequestsDespiteShortReads) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    CSysFile end;
    // Opening through /proc gives the source a descriptor of its own, so p[0] can be closed
    // straight after.
    end.OpenRawPath(ToEx("/proc/self/fd/" + std::to_string(p[0])), FILE_READ, 0, 0, 0666, 0);
    ::close(p[0]);
    // One byte every 5 ms means that a single system read will often return less than was asked
    // for, so the sources must keep reading. Closing the write end after the last byte is what
    // gives the readers their end of file.
    std::thread writer([w = p[1]] {
        for (int i = 0; i < 10; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const char c = static_cast<char>('a' + i);
            ASSERT_EQ(::write(w, &c, 1), 1);
        }
        ::close(w);
    });
    // The generic source takes no more than the three bytes requested. That is why the buffered
    // source made next on the same pipe starts at d.
    CGenericSeekableSource<CSysFile> generic(end);
    EXPECT_EQ(ReadN(generic, 3), "abc");
    CBufferedSeekableSource<CSysFile> buffered(end, 4);
    EXPECT_EQ(ReadN(buffered, 2), "de"); // a refill of 4 waits for all four bytes
    EXPECT_EQ(ReadN(buffered, 2), "fg");
    // Ten bytes are asked for but three remain before the writer closes; the end of the pipe
    // yields a short result, not a failure.
    EXPECT_EQ(ReadN(buffered, 10), "hij");
    EXPECT_EQ(ReadN(buffered, 10), "");
    writer.join();
}

TEST_F(Buffered, BufferedSinkCollectsUntilTheBufferFills) {
    const std::string path = m_dir / "out.bin";
    {
        CBufferedSeekableSink<CSysFile> sink(OpenWrite(path), 4);
        EXPECT_EQ(sink.Write("abc", 3), 3u);
        EXPECT_EQ(FileTest::ReadFile(path), "");
        EXPECT_EQ(sink.Tell(), 3);
        EXPECT_EQ(sink.GetSize(), 0); // pending bytes are not counted
        // 3 pending bytes and 2 new ones exceed the buffer of 4, so all five go out.
        EXPECT_EQ(sink.Write("de", 2), 2u);
        EXPECT_EQ(FileTest::ReadFile(path), "abcde"); // in one write
        EXPECT_EQ(sink.GetSize(), 5);
        EXPECT_EQ(sink.Write("fg", 2), 2u);
        sink.SeekSet(1); // writes out first
        EXPECT_EQ(FileTest::ReadFile(path), "abcdefg");
        sink.Write("X", 1);
        // X was written at offset 1, so the logical position is 2 and this moves to 4, where Y
        // replaces e. The pending X must reach the file before the move, or it would land at the
        // wrong offset.
        sink.SeekCur(2);
        sink.Write("Y", 1);
        sink.SeekEnd(0);
        EXPECT_EQ(sink.Tell(), 7);
        sink.Write("h", 1);
        sink.Flush();
        EXPECT_EQ(FileTest::ReadFile(path), "aXcdYfgh");
        sink.Flush(); // nothing pending: only the sync
        sink.Write("ij", 2);
    } // destruction writes the pending bytes
    EXPECT_EQ(FileTest::ReadFile(path), "aXcdYfghij");
}

TEST_F(Buffered, UnbufferedSinkWritesAtOnce) {
    const std::string path = m_dir / "out.bin";
    CBufferedSeekableSink<CSysFile> sink(OpenWrite(path), 0);
    sink.Write("ab", 2);
    EXPECT_EQ(FileTest::ReadFile(path), "ab");
    // The held file shares its position with the first sink, so cd lands after ab.
    CGenericSeekableSink<CSysFile> generic(sink.GetHeld());
    generic.Write("cd", 2);
    generic.Flush();
    EXPECT_EQ(FileTest::ReadFile(path), "abcd");
    EXPECT_EQ(generic.Tell(), 4);
    EXPECT_EQ(generic.GetSize(), 4);
}

TEST_F(Buffered, AFailedWriteOutKeepsThePendingBytes) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    CSysFile end;
    end.OpenRawPath(ToEx("/proc/self/fd/" + std::to_string(p[1])), FILE_WRITE, 0, 0, 0666, 0);
    ::close(p[0]);
    ::close(p[1]);
    // Created with new so that the destructor can run inside EXPECT_THROW below.
    auto* sink = new CBufferedSeekableSink<CSysFile>(end, 8);
    sink->Write("abc", 3);
    try {
        sink->Flush();
        ADD_FAILURE() << "flushing into a broken pipe succeeded";
    } catch (const sysfileExp& e) {
        EXPECT_EQ(e.GetCode(), 34);
    }
    EXPECT_EQ(sink->Pending(), 3u);
    // The 3 bytes kept and these 5 make 8. Although Write raises, its bytes have been taken into
    // the buffer, so a caller that repeated the call would queue them twice.
    EXPECT_THROW(sink->Write("defgh", 5), sysfileExp); // fills the buffer: the write-out raises
    EXPECT_EQ(sink->Pending(), 8u);
    EXPECT_THROW(delete sink, sysfileExp); // the destructor's write-out reports it too
}

TEST_F(Buffered, BytesTheFileDidNotTakeStayPending) {
    // A file size limit makes the kernel take part of a write and refuse the rest; the sink must
    // keep exactly the refused bytes. Run in a child so the limit stays there.
    const std::string path = m_dir / "limited.bin";
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Exceeding the file size limit raises SIGXFSZ, which would end the child; ignored, it
        // leaves the write to fail with an error.
        std::signal(SIGXFSZ, SIG_IGN);
        CSysFile f;
        f.Open(ToEx(path), FILE_READWRITE, FILE_CREATE_TRUNCATE, 0, 0666, 0);
        const rlimit lim = {6, RLIM_INFINITY}; // a hard limit could not be raised again
        ::setrlimit(RLIMIT_FSIZE, &lim);
        // Expectations recorded in the child would not reach the parent, so the exit status tells
        // which step went wrong, and 0 means that none did.
        int rc = 0;
        CBufferedSeekableSink<CSysFile> sink(f, 16);
        sink.Write("0123456789", 10);
        try {
            sink.Flush();
            rc = 1;
        } catch (const sysfileExp& e) {
            if (e.GetCode() != 9) rc = 2;
        }
        // The file took 6 of the 10 bytes, so the last 4 must still be pending. The second flush
        // then writes just those, which the parent verifies by the file's content.
        if (sink.Pending() != 4) rc = 3;
        const rlimit unlimited = {RLIM_INFINITY, RLIM_INFINITY};
        ::setrlimit(RLIMIT_FSIZE, &unlimited);
        try {
            sink.Flush();
        } catch (...) {
            rc = 4;
        }
        ::_exit(rc);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(FileTest::ReadFile(path), "0123456789"); // each byte exactly once
}
