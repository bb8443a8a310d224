// File mappings and views: opening, mapping, sharing and releasing views, writing back, the file
// name of a mapping, and the exact failure messages.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "file/mapping.h"
#include "file/sysfile.h"
#include "file_test_util.h"
#include "support/catch_exp.h"
#include "support/strings.h"

using namespace Zorv;
using ZorvTest::MessageOf;
using ZorvTest::ToEx;
using ZorvTest::ToStd;

namespace {

// Gives each test its own ten-byte file in which the byte at offset n is the digit n. A changed
// range can therefore be read straight off the content: three bytes written at offset 5 replace
// "567".
class Mapping : public ::testing::Test {
protected:
    // Runs before each test. If writing the file fails, that is a fatal failure and gtest skips
    // the test body.
    void SetUp() override {
        std::setlocale(LC_ALL, "C");
        m_file = m_dir / "data.bin";
        FileTest::WriteFile(m_file, "0123456789");
    }
    // gtest builds a new fixture object for each test, so a test may delete the file, change its
    // mode or add others without disturbing the rest.
    FileTest::TempDir m_dir;
    std::string m_file;
};

// True when the process's maps file lists a region starting at address.
bool IsMapped(const void* address) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    // A maps line begins with the region's bounds in hexadecimal, as in "7f12a000-7f12b000 r--p".
    // strtoul stops at the dash and yields the start, so only the first address of a region
    // matches, not one inside it.
    const unsigned long want = reinterpret_cast<unsigned long>(address);
    while (std::getline(maps, line))
        if (std::strtoul(line.c_str(), nullptr, 16) == want) return true;
    return false;
}

// F_GETFD changes nothing and fails on a number that is not open. Numbers are reused, so ask
// before anything else opens a descriptor.
bool FdOpen(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

// Pass an open descriptor: the -1 returned for a closed one has all bits set and would read as
// true.
bool CloseOnExec(int fd) {
    return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
}

// The file's bytes read back through the library's own file class.
std::string ReadBack(const std::string& path) {
    CSysFile f(ToEx(path), FILE_READ, 0, 0);
    char buf[64] = {};
    const uint64_t n = f.Read(buf, sizeof buf);
    // Built from the count that Read returned, so zero bytes are kept and the unused rest of the
    // buffer is left out.
    return std::string(buf, n);
}

// Runs op and demands an fmppExp with exactly this code and this whole message. Returning normally
// is recorded as a failure, and an exception of another type passes through to gtest, which fails
// the test.
template <class F> void ExpectMapFailure(F op, int32_t code, const std::string& message) {
    try {
        op();
        ADD_FAILURE() << "no failure, expected: " << message;
    } catch (const fmppExp& e) {
        EXPECT_EQ(e.GetCode(), code);
        EXPECT_EQ(MessageOf(e), message);
    }
}

// Builds the full message of a refused view. Size, protection and flags come as text because the
// message prints the first in decimal and the others in hexadecimal. The address is "(nil)" as
// these requests name none.
std::string ViewFailure(const char* size, const char* prot, const char* flags, int err, const char* desc) {
    return std::string("SetupMapView - failed create file view\n") + "  size        = " + size +
           "\n  address arg = (nil)\n  protection  = " + prot + "\n  flags       = " + flags +
           "\n  error code  = " + std::to_string(err) + "\n  error desc  = " + desc;
}

} // namespace

TEST_F(Mapping, RefusedViewsReportTheRequest) {
    CFileMapping m(m_file.c_str(), PROT_READ | PROT_WRITE);
    struct Case {
        int64_t offset;
        uint64_t size;
        int prot;
        const char* sizeText;
        const char* protText;
        const char* flagsText;
    };
    // On Linux flags 0x1 is a shared mapping and 0x2 a private one. MAP_PROT_COPY_ON_WRITE is not
    // passed on as it stands: the last row shows it becoming protection 0x3, read and write, with
    // the private flag.
    const Case cases[] = {
        {0, 0, PROT_READ, "0", "0x1", "0x1"},                // size 0
        {1, 4, PROT_READ, "4", "0x1", "0x1"},                // offset not on a page
        {100, 4, MAP_PROT_COPY_ON_WRITE, "4", "0x3", "0x2"}, // private view
    };
    for (const Case& c : cases)
        ExpectMapFailure([&] { m.MapView(c.offset, c.size, c.prot); }, FileErr::MapView,
                         ViewFailure(c.sizeText, c.protText, c.flagsText, EINVAL,
                                     "invalid size, address, or flags argument"));
    // The free function on a descriptor that is not open.
    ExpectMapFailure([] { SetupMapView(-1, 0, 4, PROT_READ); }, FileErr::MapView,
                     ViewFailure("4", "0x1", "0x1", EBADF, "invalid descriptor"));
}

// Both views are made before any write, so the same file bytes are reachable through two addresses
// and each write can be checked from the other side.
TEST_F(Mapping, SharedViewWritesTheFileCopyOnWriteDoesNot) {
    CFileMapping m(ToEx(m_file), PROT_READ | PROT_WRITE);
    CFileMapping::CView shared = m.MapView(0, 10, PROT_READ | PROT_WRITE);
    CFileMapping::CView cow = m.MapView(0, 10, MAP_PROT_COPY_ON_WRITE);
    auto* s = static_cast<char*>(shared.GetAddress());
    auto* c = static_cast<char*>(cow.GetAddress());
    // Fatal, because with one common address the comparisons below would prove nothing.
    ASSERT_NE(s, c);
    EXPECT_EQ(std::string(c, 10), "0123456789");

    // This first write gives the private view its own copy of the page. The order matters: until
    // then it is unspecified whether later changes to the file show through a private view.
    std::memcpy(c, "COW", 3);
    cow.Flush(); // a private view has nothing to write back
    EXPECT_EQ(ReadBack(m_file), "0123456789");
    EXPECT_EQ(std::string(s, 10), "0123456789");

    // Replaces offsets 5 to 7, turning "0123456789" into "01234shr89".
    std::memcpy(s + 5, "shr", 3);
    shared.Flush();
    EXPECT_EQ(ReadBack(m_file), "01234shr89");
    // The written page of the private view is its own copy by now.
    EXPECT_EQ(std::string(c, 10), "COW3456789");

    // A second shared view sees the bytes at once, before any flush.
    CFileMapping::CView other = m.MapView(0, 10, PROT_READ);
    EXPECT_EQ(std::string(static_cast<char*>(other.GetAddress()), 10), "01234shr89");
}

// The protection picks the access mode: reading without writing opens read-only, PROT_WRITE alone
// opens write-only, and the remaining values tried here open for both.
TEST_F(Mapping, OpenModeFollowsTheProtection) {
    {
        // Read-only: read-only and private views work, a shared writable one does not.
        CFileMapping m(m_file.c_str(), PROT_READ);
        EXPECT_EQ(::fcntl(m.GetHandle(), F_GETFL) & O_ACCMODE, O_RDONLY);
        CFileMapping::CView r = m.MapView(0, 10, PROT_READ);
        // A writable private view needs only read access to the file, since its writes never reach
        // it.
        CFileMapping::CView c = m.MapView(0, 10, MAP_PROT_COPY_ON_WRITE);
        static_cast<char*>(c.GetAddress())[0] = 'x';
        EXPECT_EQ(static_cast<char*>(r.GetAddress())[0], '0');
        ExpectMapFailure([&] { m.MapView(0, 10, PROT_READ | PROT_WRITE); }, FileErr::MapView,
                         ViewFailure("10", "0x3", "0x1", EACCES, "access denied"));
    }
    {
        // Read and execute opens read-only as well.
        CFileMapping m(m_file.c_str(), PROT_READ | PROT_EXEC);
        EXPECT_EQ(::fcntl(m.GetHandle(), F_GETFL) & O_ACCMODE, O_RDONLY);
    }
    {
        // Write-only: no view at all, and no file name either.
        CFileMapping m(ToEx(m_file), PROT_WRITE);
        EXPECT_EQ(::fcntl(m.GetHandle(), F_GETFL) & O_ACCMODE, O_WRONLY);
        // mmap requires a descriptor open for reading whatever protection is asked for, so even a
        // write-only view is refused.
        ExpectMapFailure([&] { m.MapView(0, 10, PROT_WRITE); }, FileErr::MapView,
                         ViewFailure("10", "0x2", "0x1", EACCES, "access denied"));
        // GetFileName maps one readable byte to find the name, as the size and protection in the
        // message show. The failure thus carries the MapView code, not MapName.
        ExpectMapFailure([&] { m.GetFileName(); }, FileErr::MapView,
                         ViewFailure("1", "0x1", "0x1", EACCES, "access denied"));
    }
    // PROT_NONE and PROT_EXEC alone also open for reading and writing, so they need a writable
    // file too.
    for (int prot : {PROT_NONE, PROT_READ | PROT_WRITE, PROT_EXEC, MAP_PROT_COPY_ON_WRITE}) {
        CFileMapping m(m_file.c_str(), prot);
        EXPECT_EQ(::fcntl(m.GetHandle(), F_GETFL) & O_ACCMODE, O_RDWR) << prot;
    }
}

TEST_F(Mapping, PathThatCannotBeOpened) {
    const std::string missing = m_dir / "missing";
    const std::string open = "PosixOpenFile - failed open specified file\n  file path  = ";
    const std::string enoent = "\n  error code = 2\n  error desc = file dose not exists or can't be created";
    // The mapping's message comes first and the cause follows after "@ ", and both quote the path.
    // The code is that of the outer failure.
    auto expected = [&](const std::string& path) {
        return "CFileMapping::CFileMapping - error open file mapping\n  file path = " + path + "\n@ " + open +
               path + enoent;
    };
    ExpectMapFailure([&] { CFileMapping m(missing.c_str(), PROT_READ); }, FileErr::MapOpenName,
                     expected(missing));
    ExpectMapFailure([&] { CFileMapping m(ToEx(missing), PROT_READ | PROT_WRITE); }, FileErr::MapOpenName,
                     expected(missing));
    // Widening char by char is right only for an ASCII path.
    const std::wstring wide(missing.begin(), missing.end());
    ExpectMapFailure([&] { CFileMapping m(wide.c_str(), PROT_READ); }, FileErr::MapOpenName,
                     expected(missing));
    ExpectMapFailure([&] { CFileMapping m(wstringEx(wide.c_str()), PROT_READ); }, FileErr::MapOpenName,
                     expected(missing));
    // An empty path is passed to the open call like any other and fails with the same errno; both
    // path lines then end after the equals sign.
    ExpectMapFailure([&] { CFileMapping m(stringEx(), PROT_READ); }, FileErr::MapOpenName, expected(""));
    // Nothing is created.
    EXPECT_NE(::access(missing.c_str(), F_OK), 0);
}

TEST_F(Mapping, ReadAndWriteNeedsAWritableFile) {
    // As an unprivileged user (root would open the file anyway).
    ASSERT_EQ(::chmod(m_file.c_str(), 0444), 0);
    // The child may run as another user and must still be able to pass through the directory to
    // reach the file.
    ASSERT_EQ(::chmod(m_dir.Path().c_str(), 0755), 0);
    const std::string file = m_file;
    // Permission bits do not bind root, and a process cannot easily regain root once dropped, so
    // the attempt is made in a child. It reports by exit code, since gtest failures recorded there
    // never reach the parent, and leaves with _exit so that neither the fixture's destructors nor
    // further tests run in it.
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::geteuid() == 0 && ::setuid(65534) != 0) ::_exit(3);
        // Exit codes: 0 for the expected refusal, 1 for no refusal, 2 for a wrong code or message,
        // 3 if root could not be dropped, 4 if reading was refused.
        int result = 1;
        try {
            CFileMapping m(file.c_str(), PROT_READ | PROT_WRITE);
        } catch (const fmppExp& e) {
            const std::string msg = MessageOf(e);
            const bool ok =
                e.GetCode() == FileErr::MapOpenName &&
                msg.find("\n@ PosixOpenFile - failed open specified file\n") != std::string::npos &&
                msg.find("error desc = permission denied or confilct flags compination") != std::string::npos;
            result = ok ? 0 : 2;
        }
        try {
            CFileMapping m(file.c_str(), PROT_READ); // reading is allowed
        } catch (...) {
            result = 4;
        }
        ::_exit(result);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // The exit code is meaningful only for a child that ended normally, not one killed by a
    // signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(Mapping, ViewOutlivesItsMappingAndLastCopyUnmaps) {
    CFileMapping::CView kept;
    void* address;
    {
        CFileMapping m(m_file.c_str(), PROT_READ);
        // The view holds the region by itself; closing the mapping's descriptor at the end of the
        // block does not unmap it.
        kept = m.MapView(0, 10, PROT_READ);
        address = kept.GetAddress();
    }
    EXPECT_EQ(std::string(static_cast<char*>(address), 10), "0123456789");
    EXPECT_EQ(kept.UseCount(), 1);
    {
        CFileMapping::CView copy(kept);
        CFileMapping::CView assigned;
        assigned = copy;
        // The holders are kept, copy and assigned. Releasing the first two takes the count from 3
        // to 1, and assigned drops the last one when the block ends.
        EXPECT_EQ(kept.UseCount(), 3);
        EXPECT_EQ(assigned.GetAddress(), address);
        EXPECT_EQ(assigned.GetSize(), 10u);
        kept._Release();
        EXPECT_EQ(kept.GetAddress(), nullptr);
        EXPECT_EQ(copy.UseCount(), 2);
        EXPECT_TRUE(IsMapped(address));
        copy._Release();
        EXPECT_TRUE(IsMapped(address));
        EXPECT_EQ(assigned.UseCount(), 1);
    }
    // The address is only looked up here; reading through it would crash.
    EXPECT_FALSE(IsMapped(address));
}

TEST_F(Mapping, ReleasedViewIsNeverReleasedTwice) {
    CFileMapping m(m_file.c_str(), PROT_READ);
    CFileMapping::CView a = m.MapView(0, 10, PROT_READ);
    CFileMapping::CView b = a;
    void* address = a.GetAddress();
    a._Release();
    a._Release(); // a second release does nothing: b still holds the region
    EXPECT_EQ(b.UseCount(), 1);
    EXPECT_EQ(a.UseCount(), 0);
    EXPECT_EQ(a.GetSize(), 0u);
    CFileMapping::CView empty;
    a = empty; // assigning one empty view to another changes nothing
    EXPECT_EQ(b.UseCount(), 1);
    EXPECT_TRUE(IsMapped(address));
    // Assigning a view to itself, or to another holder of the same region, keeps the count.
    const CFileMapping::CView& itself = b;
    // b is the only holder at this point. An assignment that released the old region before taking
    // the new one would unmap it here.
    b = itself;
    CFileMapping::CView c = b;
    b = c;
    EXPECT_EQ(b.UseCount(), 2);
    // An empty view assigned over a holder drops that holder.
    c = a;
    // c = b had raised the count to 2, and b = c left it there; emptying c brings it back to 1.
    EXPECT_EQ(b.UseCount(), 1);
    EXPECT_EQ(c.GetAddress(), nullptr);
    b._Release();
    EXPECT_FALSE(IsMapped(address));
}

TEST_F(Mapping, FileNameIsTheRealPath) {
    // The link leads to the directory, so the path used for opening differs from the real one and
    // a merely remembered argument would not match.
    const std::string link = m_dir / "link";
    ASSERT_EQ(::symlink(m_dir.Path().c_str(), link.c_str()), 0);
    char real[PATH_MAX];
    ASSERT_NE(::realpath(m_file.c_str(), real), nullptr);
    const std::string via = link + "/data.bin";
    const std::wstring wide(via.begin(), via.end());
    EXPECT_EQ(ToStd(CFileMapping(via.c_str(), PROT_READ).GetFileName()), real);
    EXPECT_EQ(ToStd(CFileMapping(ToEx(via), PROT_READ).GetFileName()), real);
    EXPECT_EQ(ToStd(CFileMapping(wide.c_str(), PROT_READ).GetFileName()), real);
    EXPECT_EQ(ToStd(CFileMapping(wstringEx(wide.c_str()), PROT_READ).GetFileName()), real);

    // A name with a blank and a descriptor taken over from the caller.
    const std::string blank = m_dir / "with blank.bin";
    FileTest::WriteFile(blank, "x");
    const int fd = ::open(blank.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // No path is given here, so the name has to come from the open file. The mapping works on its
    // own duplicate, which is why the caller's descriptor can be closed first.
    CFileMapping m(fd);
    ::close(fd);
    ASSERT_NE(::realpath(blank.c_str(), real), nullptr);
    EXPECT_EQ(ToStd(m.GetFileName()), real);
}

TEST_F(Mapping, FileNameOfADeletedFileIsNotFound) {
    // The open mapping keeps the file's data alive after the unlink, so the one-byte view still
    // succeeds and only the search for the name fails.
    CFileMapping m(m_file.c_str(), PROT_READ);
    ASSERT_EQ(::unlink(m_file.c_str()), 0);
    // The same title appears twice, once for the outer failure and once for its cause, and only
    // the cause adds a description.
    const std::string first = "CFileMapping::GetFileName - failed get file name of current mapping\n";
    ExpectMapFailure([&] { m.GetFileName(); }, FileErr::MapName,
                     first + "@ " + first + "  error desc = mapping not found");
}

TEST_F(Mapping, DescriptorsAreOwnedAndCloseOnExec) {
    const int fd = ::open(m_file.c_str(), O_RDONLY); // inheritable on purpose
    ASSERT_GE(fd, 0);
    int own;
    {
        CFileMapping m(fd);
        own = m.GetHandle();
        EXPECT_NE(own, fd);
        EXPECT_TRUE(CloseOnExec(own));
        CFileMapping byPath(m_file.c_str(), PROT_READ);
        EXPECT_TRUE(CloseOnExec(byPath.GetHandle()));
    }
    // Asked right after the block, before another open could reuse the number.
    EXPECT_FALSE(FdOpen(own));
    EXPECT_TRUE(FdOpen(fd));
    ::close(fd);
    // Duplicating -1 fails with EBADF, which is 9. Without a path the code is MapOpenFd instead of
    // MapOpenName.
    ExpectMapFailure([] { CFileMapping m(-1); }, FileErr::MapOpenFd,
                     "CFileMapping::CFileMapping - failed create file mapping\n  error code = 9\n"
                     "  error desc = invalid file descriptor");
}

TEST_F(Mapping, FailedCloseRaisesUnlessUnwinding) {
    const std::string expected = "CSysFile::__Close - error close file descriptor\n  sys error  = 9\n"
                                 "  error desc = invalid file descriptor";
    ExpectMapFailure(
        [&] {
            // The mapping lives inside the lambda so that its destructor runs, and throws, within
            // the helper's try block.
            CFileMapping m(m_file.c_str(), PROT_READ);
            ::close(m.GetHandle()); // closed behind its back
        },
        FileErr::MapClose, expected);
    // While another exception propagates the failure is dropped.
    try {
        CFileMapping m(m_file.c_str(), PROT_READ);
        ::close(m.GetHandle());
        // A second exception leaving the destructor during unwinding would end the process through
        // std::terminate, so the original must arrive alone.
        throw dirExp(stringEx("other"), 1);
    } catch (const dirExp& e) {
        EXPECT_EQ(MessageOf(e), "other");
    }
    // fmppExp is one of the file layer's failures.
    try {
        // Catching by the base type shows that handlers written for fileExp also receive mapping
        // failures.
        CFileMapping m(-1);
    } catch (const fileExp& e) {
        EXPECT_EQ(e.GetCode(), FileErr::MapOpenFd);
    }
}

TEST_F(Mapping, SharedHandleLastHolderCloses) {
    const int fd = ::open(m_file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    int own;
    {
        CFileMappingHandle h(fd);
        own = h->GetHandle();
        CFileMappingHandle copy(h);
        CFileMappingHandle assigned;
        assigned = copy;
        EXPECT_EQ(h.UseCount(), 3);
        EXPECT_EQ(assigned.Get(), h.Get());
        // A second mapping made from the same descriptor, with its own duplicate and its own
        // count. Assigning it leaves h and copy on the first mapping, and other and assigned on
        // the second.
        CFileMappingHandle other(fd);
        assigned = other; // drops one holder of h's mapping
        EXPECT_EQ(h.UseCount(), 2);
        EXPECT_EQ(other.UseCount(), 2);
        // The temporary view lives until the end of the full expression, long enough for the
        // string to copy the ten bytes.
        EXPECT_EQ(std::string(static_cast<char*>((*copy).MapView(0, 10, PROT_READ).GetAddress()), 10),
                  "0123456789");
        EXPECT_TRUE(FdOpen(own));
    }
    EXPECT_FALSE(FdOpen(own));
    ::close(fd);
    // The mapping's constructor failure passes through the handle unchanged, with the same code
    // and message.
    ExpectMapFailure([] { CFileMappingHandle h(-1); }, FileErr::MapOpenFd,
                     "CFileMapping::CFileMapping - failed create file mapping\n  error code = 9\n"
                     "  error desc = invalid file descriptor");
}
