// CCFile: buffered stdio streams checked against the C library's own stdio, the failure messages
// under the C locale, sharing, and the object that holds no stream.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <functional>
#include <string>

#include "file/cfile.h"
#include "file_test_util.h"
#include "support/catch_exp.h"
#include "support/strings.h"

using namespace Zorv;
using ZorvTest::MessageOf;
using ZorvTest::ToEx;

namespace {

// Tests CCFile, a shared handle on a stdio stream that turns stdio failures into cfileExp
// exceptions with a code and a text. The fixture writes twenty bytes with 0xFF at offset 10, the
// byte that a signed character result cannot tell from end of file. Some tests compare results
// with plain stdio, while the failure tests provoke real system errors with a missing file, a
// directory, a full device and a pipe. Copies of a CCFile share one stream and its position, and
// the stream is closed when the last holder lets go, so scopes and the order of destruction matter
// here.
class CFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::setlocale(LC_ALL, "C");
        m_file = m_dir / "data.bin";
        // Twenty bytes with a 0xFF in the middle.
        FileTest::WriteFile(m_file, std::string("0123456789\xff") + "abcdefghi");
    }
    FileTest::TempDir m_dir;
    std::string m_file;
};

// Runs op and requires a cfileExp with exactly this code and the whole message. Another exception
// type is not caught here and so fails the calling test.
template <class F> void ExpectCFailure(F op, int32_t code, const std::string& message) {
    try {
        op();
        ADD_FAILURE() << "no failure, expected: " << message;
    } catch (const cfileExp& e) {
        EXPECT_EQ(e.GetCode(), code) << message;
        EXPECT_EQ(MessageOf(e), message);
    }
}

bool FdOpen(int fd) {
    // F_GETFD merely reads the descriptor's flags, so the probe disturbs neither the stream nor
    // its position; it gives -1 once the descriptor is closed.
    return ::fcntl(fd, F_GETFD) != -1;
}

} // namespace

TEST_F(CFile, SameResultsAsStdio) {
    // The same steps on a CCFile and on a plain stdio stream of the same file.
    CCFile f;
    f.Open(m_file.c_str(), "rb");
    std::FILE* o = std::fopen(m_file.c_str(), "rb");
    ASSERT_NE(o, nullptr);
    char a[64], b[64];
    EXPECT_EQ(f.Read(a, 4), std::fread(b, 1, 4, o));
    EXPECT_EQ(std::string(a, 4), std::string(b, 4));
    // The eight reads cover offsets 4 to 11, that is the digits 4 to 9, the 0xFF and the letter a.
    for (int i = 0; i < 8; ++i) { // across the 0xFF
        const int8_t c = f.GetChar();
        // GetChar returns eight signed bits, so the int from fgetc is narrowed the same way before
        // comparing. For 0xFF both sides become -1.
        EXPECT_EQ(c, static_cast<int8_t>(std::fgetc(o)));
        EXPECT_EQ(f.IsEof(), std::feof(o) != 0);
        EXPECT_EQ(f.GetCurrentPos(), std::ftell(o));
    }
    // Twelve bytes have been read, so this returns to offset 9 and the next character is the digit
    // 9.
    f.SeekCurrent(-3);
    std::fseek(o, -3, SEEK_CUR);
    EXPECT_EQ(f.GetTChar(), static_cast<int8_t>(std::fgetc(o)));
    f.SeekEnd(-2);
    std::fseek(o, -2, SEEK_END);
    EXPECT_EQ(f.LargeGetCurrentPos(), std::ftell(o));
    // The position is 18 of 20: 64 bytes are asked for and 2 come back, which also sets the
    // end-of-file indicator.
    EXPECT_EQ(f.Read(a, sizeof a), std::fread(b, 1, sizeof b, o)); // short count at the end
    EXPECT_EQ(f.IsEof(), std::feof(o) != 0);
    EXPECT_TRUE(f.IsEof());
    std::fclose(o);
}

TEST_F(CFile, EndOfFileIsNoFailure) {
    CCFile f;
    f.Open(ToEx(m_file), ToEx("rb"));
    char buf[512];
    EXPECT_EQ(f.Read(buf, sizeof buf), 20u);
    EXPECT_EQ(f.Read(buf, sizeof buf), 0u);
    EXPECT_TRUE(f.IsEof());
    // -1 both at the end and for the byte 0xFF: only IsEof tells them apart.
    EXPECT_EQ(f.GetChar(), -1);
    EXPECT_TRUE(f.IsEof());
    // A successful seek clears the end-of-file indicator, so the false result after the next read
    // belongs to the 0xFF byte itself.
    f.SeekBegin(10);
    EXPECT_EQ(f.GetChar(), -1);
    EXPECT_FALSE(f.IsEof());
    // A pushed-back byte above 0x7F comes back.
    EXPECT_EQ(f.GetChar(), 'a');
    // Passed on as a negative char, this byte would be an invalid argument to ungetc; it has to be
    // converted to unsigned char first to come back intact.
    f.UnGetChar('\xe9');
    EXPECT_EQ(f.GetChar(), static_cast<int8_t>(0xe9));
    f.UnGetTChar('z');
    EXPECT_EQ(f.GetTChar(), 'z');
    // The length leaves the position as it was.
    EXPECT_EQ(f.GetCurrentPos(), 12);
    // The position is 12 because each pushed-back character was read again, which cancels the step
    // back.
    EXPECT_EQ(f.GetLength(), 20);
    EXPECT_EQ(f.GetCurrentPos(), 12);
    f.LargeSeekBegin(10);
    EXPECT_EQ(f.LargeGetCurrentPos(), 10);
    EXPECT_EQ(f.GetCurrentPos(), 10);
}

TEST_F(CFile, WritingAndWideCharacters) {
    const std::string out = m_dir / "out.txt";
    {
        CCFile f;
        f.Open(out.c_str(), "wb");
        EXPECT_EQ(f.Write("", 0), 0u);
        EXPECT_EQ(f.Write("hello ", 6), 6u);
        f.PutChar('x');
        f.PutTChar('y');
        // Without the flush the eight bytes could still sit in the stdio buffer, and reading the
        // file by its name would not find them.
        f.Flush();
        EXPECT_EQ(FileTest::ReadFile(out), "hello xy");
    }
    // Each char is widened by itself, which gives the right path as long as the path is plain
    // ASCII.
    const std::wstring wide(out.begin(), out.end());
    {
        CCFile f;
        // A new object is used for wide output because a stdio stream takes a byte or wide
        // orientation with its first operation and keeps it until it is reopened.
        f.Open(wide.c_str(), L"w");
        f.PutWChar(L'W');
        f.PutWChar(L'z');
    }
    EXPECT_EQ(FileTest::ReadFile(out), "Wz");
    CCFile f;
    f.Open(wstringEx(wide.c_str()), wstringEx(L"r"));
    EXPECT_EQ(f.GetWChar(), static_cast<wint_t>(L'W'));
    // The character pushed back differs from the one read, so the following Q must come from the
    // push-back and not from the file.
    f.UnGetWChar(L'Q');
    EXPECT_EQ(f.GetWChar(), static_cast<wint_t>(L'Q'));
    EXPECT_EQ(f.GetWChar(), static_cast<wint_t>(L'z'));
    // As with bytes, the end of the file is reported by a return value and IsEof, not by an
    // exception.
    EXPECT_EQ(f.GetWChar(), WEOF);
    EXPECT_TRUE(f.IsEof());
}

TEST_F(CFile, OpenFailureMessages) {
    const std::string missing = m_dir / "missing.txt";
    const std::string expected = "CCFile::Open - failed open file\n  file name       : " + missing +
                                 "\n  opening mode    : rb\n  system error is : No such file or directory";
    const std::wstring wide(missing.begin(), missing.end());
    // The four overloads, narrow and wide, pointer and string object, must produce the same
    // message byte for byte, so the wide forms have to convert name and mode back to narrow text.
    const std::function<void(CCFile&)> forms[] = {
        [&](CCFile& f) { f.Open(missing.c_str(), "rb"); },
        [&](CCFile& f) { f.Open(ToEx(missing), ToEx("rb")); },
        [&](CCFile& f) { f.Open(wide.c_str(), L"rb"); },
        [&](CCFile& f) { f.Open(wstringEx(wide.c_str()), wstringEx(L"rb")); },
    };
    for (const auto& form : forms) {
        CCFile f;
        ExpectCFailure([&] { form(f); }, FileErr::Open, expected);
        EXPECT_FALSE(f.IsOpen());
    }
    CCFile f;
    ExpectCFailure([&] { f.Open(m_file.c_str(), "bogus"); }, FileErr::Open,
                   "CCFile::Open - failed open file\n  file name       : " + m_file +
                       "\n  opening mode    : bogus\n  system error is : Invalid argument");
    // The cast selects the narrow overload, as a bare nullptr would fit the wide one equally well.
    // Null name and mode are reported as a failed open with empty text in the message.
    ExpectCFailure([&] { f.Open(static_cast<const char*>(nullptr), nullptr); }, FileErr::Open,
                   "CCFile::Open - failed open file\n  file name       : \n  opening mode    : \n"
                   "  system error is : Invalid argument");
}

TEST_F(CFile, FailedOpenReleasesTheHeldStream) {
    CCFile f;
    f.Open(m_file.c_str(), "rb");
    // The descriptor number is noted now because f will have no stream to ask after the failed
    // open.
    const int fd = ::fileno(f.GetStream());
    {
        CCFile copy(f);
        EXPECT_EQ(f.UseCount(), 2);
        // A failed Open does not leave the old stream in place: f ends up closed and its share is
        // given up, while the copy stays usable.
        ExpectCFailure([&] { f.Open((m_dir / "missing").c_str(), "r"); }, FileErr::Open,
                       "CCFile::Open - failed open file\n  file name       : " + (m_dir / "missing") +
                           "\n  opening mode    : r\n  system error is : No such file or directory");
        EXPECT_FALSE(f.IsOpen());
        EXPECT_EQ(copy.UseCount(), 1);
        EXPECT_TRUE(FdOpen(fd)); // the copy still holds it
        EXPECT_EQ(copy.GetChar(), '0');
    }
    // The copy was the last holder, so leaving its scope closed the descriptor.
    EXPECT_FALSE(FdOpen(fd));
    // Reopening: the copy and the original share one position.
    f.Open(m_file.c_str(), "rb");
    CCFile other;
    other = f;
    // One character is read through each object, and the second continues where the first stopped.
    EXPECT_EQ(f.GetChar(), '0');
    EXPECT_EQ(other.GetChar(), '1');
    const CCFile& itself = other;
    // An assignment that dropped its own share without taking a new one would change the count
    // from 2.
    other = itself; // to itself: nothing changes
    EXPECT_EQ(f.UseCount(), 2);
}

TEST_F(CFile, ReadErrorPersistsUntilCleared) {
    CCFile f;
    f.Open(m_dir.Path().c_str(), "r"); // a directory opens, but cannot be read
    char buf[16];
    const std::string isDir = "\n  system error is : Is a directory";
    // Opening a directory for reading succeeds in stdio; the error shows up at the first read.
    ExpectCFailure([&] { f.Read(buf, sizeof buf); }, FileErr::Read,
                   "CCFile::Read - failed reading file" + isDir);
    // The indicator stays: even a read of nothing raises, until ClearErr.
    ExpectCFailure([&] { f.Read(buf, 0); }, FileErr::Read, "CCFile::Read - failed reading file" + isDir);
    // ClearErr resets the stream's error indicator, after which a read of zero bytes succeeds
    // again. The directory is still unreadable, so the next real read fails anew.
    f.ClearErr();
    EXPECT_EQ(f.Read(buf, 0), 0u);
    ExpectCFailure([&] { f.GetChar(); }, FileErr::Read, "CCFile::GetChar - failed getting char" + isDir);
    f.ClearErr();
    ExpectCFailure([&] { f.GetTChar(); }, FileErr::Read, "CCFile::GetTChar - failed getting char" + isDir);
    // A fresh stream: the byte reads above have made this one byte-oriented.
    f.Open(m_dir.Path().c_str(), "r");
    ExpectCFailure([&] { f.GetWChar(); }, FileErr::Read, "CCFile::GetWChar - failed getting char" + isDir);
}

TEST_F(CFile, WriteFlushAndCloseFailures) {
    const std::string full = "\n  system error is : No space left on device";
    {
        CCFile f;
        // Writes to /dev/full fail with "No space left on device", which gives a repeatable write
        // error.
        f.Open("/dev/full", "w");
        // Without a buffer each put reaches the device at once, so the failure belongs to the call
        // that caused it. The option has to be set before the first transfer on the stream.
        f.SetBufOption(_IONBF, 0, nullptr);
        ExpectCFailure([&] { f.PutChar('a'); }, FileErr::Write,
                       "CCFile::PutChar - failed putting char" + full);
        ExpectCFailure([&] { f.PutTChar('a'); }, FileErr::Write,
                       "CCFile::PutTChar - failed putting char" + full);
        ExpectCFailure([&] { f.Write("abc", 3); }, FileErr::Write,
                       "CCFile::Write - error occur when writing" + full);
    }
    {
        CCFile f;
        f.Open("/dev/full", "w");
        // The three bytes fit into the stdio buffer, so Write succeeds and the device's refusal
        // appears at the flush.
        f.Write("abc", 3); // buffered
        ExpectCFailure([&] { f.Flush(); }, FileErr::Flush, "CCFile::Flush - failed flush buffer" + full);
    }
    // The last holder's close flushes and fails.
    ExpectCFailure(
        [&] {
            // The object lives inside the lambda, so its destructor does the failing close while
            // ExpectCFailure is still listening. A destructor that raises must be declared to
            // allow it, or the program would terminate.
            CCFile f;
            f.Open("/dev/full", "w");
            f.Write("abc", 3);
        },
        FileErr::Close, "CCFile::__Close - failed close file" + full);
    // ... but not while another exception propagates.
    try {
        CCFile f;
        f.Open("/dev/full", "w");
        f.Write("abc", 3);
        // The close during unwinding must swallow its failure: a second exception leaving a
        // destructor at that moment would call std::terminate.
        throw dirExp(stringEx("other"), 1);
    } catch (const dirExp& e) {
        EXPECT_EQ(MessageOf(e), "other");
    }
    // Opening over a stream whose close fails keeps the new stream and reports the close.
    CCFile f;
    f.Open("/dev/full", "w");
    f.Write("abc", 3);
    // The exception reports the old stream's close, not the open. A caller that gets code Close
    // from Open therefore still holds a usable new stream, unlike after a failure with code Open.
    ExpectCFailure([&] { f.Open(m_file.c_str(), "rb"); }, FileErr::Close,
                   "CCFile::__Close - failed close file" + full);
    ASSERT_TRUE(f.IsOpen());
    EXPECT_EQ(f.GetChar(), '0');
    // Closing a null stream is accepted and raises nothing.
    CCFile::__Close(nullptr);
}

TEST_F(CFile, PositionAndBufferFailures) {
    CCFile f;
    f.Open(m_file.c_str(), "rb");
    const std::string inval = "  system error is : Invalid argument";
    ExpectCFailure([&] { f.SeekBegin(-1); }, FileErr::Seek,
                   "CCFile::SeekBegin - error occur when seeking\n  position = -1\n" + inval);
    // The position is still 0 after the refused seek, so -100 would lead before the start of the
    // file.
    ExpectCFailure([&] { f.SeekCurrent(-100); }, FileErr::Seek,
                   "CCFile::SeekCurrent - error occur when seeking\n  position = -100\n" + inval);
    // The file has 20 bytes, so -21 from the end would be offset -1.
    ExpectCFailure([&] { f.SeekEnd(-21); }, FileErr::Seek,
                   "CCFile::SeekEnd - error occur when seeking\n  position = -21\n" + inval);
    ExpectCFailure([&] { f.LargeSeekBegin(-5); }, FileErr::Seek,
                   "CCFile::LargeSeekBegin - failed set file position\n  pos from begin of file = -5\n"
                   "  system error is        : Invalid argument");
    ExpectCFailure(
        [&] { f.SetBufOption(7, 100, nullptr); }, FileErr::SetBuf,
        "CCFile::SetBufOption - failed set buffer\n  mode            = 7\n  buf size        = 100\n" + inval);
    // A pipe has no position.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    CCFile p;
    // The stream gets its own descriptor for the read end and stays valid when both original ends
    // are closed below.
    p.Open(("/proc/self/fd/" + std::to_string(fds[0])).c_str(), "r");
    ::close(fds[0]);
    ::close(fds[1]);
    const std::string spipe = "\n  system error is : Illegal seek";
    ExpectCFailure([&] { p.GetCurrentPos(); }, FileErr::GetPos,
                   "CCFile::GetCurrentPos - failed get current position" + spipe);
    ExpectCFailure([&] { p.LargeGetCurrentPos(); }, FileErr::GetPos,
                   "CCFile::LargeGetCurrentPos - failed get current position" + spipe);
    // GetLength asks for the current position first, so on a pipe its failure carries the name of
    // GetCurrentPos.
    ExpectCFailure([&] { p.GetLength(); }, FileErr::GetPos,
                   "CCFile::GetCurrentPos - failed get current position" + spipe);
}

TEST_F(CFile, WithoutAStreamEveryOperationFails) {
    // A default-constructed object holds no stream. Its operations raise the same kind of
    // exception as a real failure, with the text for a bad descriptor.
    CCFile f;
    const std::string badf = "system error is : Bad file descriptor";
    char buf[4];
    struct Case {
        std::function<void()> op;
        int32_t code;
        std::string message;
    };
    // Each row gives a call, its code and its full message. Messages differ in layout: the seeks
    // add the requested position and SetBufOption the mode and size, where _IOFBF shows as 0.
    const Case cases[] = {
        {[&] { f.Read(buf, 4); }, FileErr::Read, "CCFile::Read - failed reading file\n  " + badf},
        {[&] { f.Write("ab", 2); }, FileErr::Write, "CCFile::Write - error occur when writing\n  " + badf},
        {[&] { f.GetChar(); }, FileErr::Read, "CCFile::GetChar - failed getting char\n  " + badf},
        {[&] { f.GetTChar(); }, FileErr::Read, "CCFile::GetTChar - failed getting char\n  " + badf},
        {[&] { f.GetWChar(); }, FileErr::Read, "CCFile::GetWChar - failed getting char\n  " + badf},
        {[&] { f.PutChar('a'); }, FileErr::Write, "CCFile::PutChar - failed putting char\n  " + badf},
        {[&] { f.PutTChar('a'); }, FileErr::Write, "CCFile::PutTChar - failed putting char\n  " + badf},
        {[&] { f.PutWChar(L'a'); }, FileErr::Write, "CCFile::PutWChar - failed putting char\n  " + badf},
        {[&] { f.UnGetChar('a'); }, FileErr::UnGet, "CCFile::UnGetChar - failed unget char\n  " + badf},
        {[&] { f.UnGetTChar('a'); }, FileErr::UnGet, "CCFile::UnGetTChar - failed unget char\n  " + badf},
        {[&] { f.UnGetWChar(L'a'); }, FileErr::UnGet, "CCFile::UnGetWChar - failed unget char\n  " + badf},
        {[&] { f.SeekBegin(3); }, FileErr::Seek,
         "CCFile::SeekBegin - error occur when seeking\n  position = 3\n  " + badf},
        {[&] { f.SeekCurrent(-3); }, FileErr::Seek,
         "CCFile::SeekCurrent - error occur when seeking\n  position = -3\n  " + badf},
        {[&] { f.SeekEnd(0); }, FileErr::Seek,
         "CCFile::SeekEnd - error occur when seeking\n  position = 0\n  " + badf},
        {[&] { f.LargeSeekBegin(9); }, FileErr::Seek,
         "CCFile::LargeSeekBegin - failed set file position\n  pos from begin of file = 9\n"
         "  system error is        : Bad file descriptor"},
        {[&] { f.GetCurrentPos(); }, FileErr::GetPos,
         "CCFile::GetCurrentPos - failed get current position\n  " + badf},
        {[&] { f.LargeGetCurrentPos(); }, FileErr::GetPos,
         "CCFile::LargeGetCurrentPos - failed get current position\n  " + badf},
        {[&] { f.GetLength(); }, FileErr::GetPos,
         "CCFile::GetCurrentPos - failed get current position\n  " + badf},
        {[&] { f.Flush(); }, FileErr::Flush, "CCFile::Flush - failed flush buffer\n  " + badf},
        {[&] { f.SetBufOption(_IOFBF, 64, nullptr); }, FileErr::SetBuf,
         "CCFile::SetBufOption - failed set buffer\n  mode            = 0\n  buf size        = 64\n  " +
             badf},
    };
    for (const Case& c : cases)
        ExpectCFailure(c.op, c.code, c.message);
    // With no stream IsEof answers true, so a loop that reads until the end stops before its first
    // read. ClearErr and UseCount do not raise either.
    EXPECT_TRUE(f.IsEof());
    f.ClearErr();
    EXPECT_EQ(f.UseCount(), 0);
    // Every failure is one of the file layer's.
    try {
        f.Flush();
    } catch (const fileExp& e) {
        EXPECT_EQ(e.GetCode(), FileErr::Flush);
    }
}
