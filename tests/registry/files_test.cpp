// Registry files and data objects: opening and saving by path and offset, the names and flags each
// operation leaves, the file locks, the failures with their messages, and that a save never
// destroys the old content (a failing save, a crash in the middle of one).
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "dir/cdir.h"
#include "file/seekable.h"
#include "file/sysfile.h"
#include "isxf/isxf_basic.h"
#include "isxf/isxf_test_util.h"
#include "reg_test_util.h"
#include "support/catch_exp.h"
#include "support/strings.h"
#include "support/temp_dir.h"

using namespace Zorv;
using namespace regtest;
using IsxfTest::Bin;
using IsxfTest::Hex;
using ZorvTest::CatchExp;
using ZorvTest::Caught;
using ZorvTest::ScopedTempDir;
using ZorvTest::ToBytes;
using ZorvTest::ToStd;

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string ImageOf(CFakeRegistry& key) {
    byteEx image;
    key.Compile(image);
    return std::string(reinterpret_cast<const char*>(image.Data()), image.Length());
}

// Names in a directory other than "." and "..".
std::vector<std::string> Listing(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.push_back(e->d_name);
        ::closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// A tree with values of every type and a few subkeys; `mark` tells two such trees apart.
CFakeRegistry SampleTree(uint32 mark, int blobBytes = 16) {
    CFakeRegistry key;
    key.WriteDwordValue("mark", mark);
    key.WriteStringValue("text", "hello", false);
    key.WriteBlobValue("blob", byteEx(static_cast<uint64_t>(blobBytes), static_cast<uint8>(mark)));
    key.WriteStringSetValue("set", {stringEx("a"), stringEx("b")});
    key.CreateSubkey("a\\b").WriteQwordValue("q", uint64_t(mark) << 33);
    key.CreateSubkey("c").WriteBoolValue("flag", true);
    return key;
}

uint32 MarkOf(CFakeRegistry& key) {
    uint32 mark = 0;
    key.ReadValue("mark", mark, ~0u);
    return mark;
}

class RegFiles : public ::testing::Test {
protected:
    std::string P(const char* name) const { return m_dir / name; }
    ScopedTempDir m_dir{"regfiles"};
};

TEST_F(RegFiles, OpenCreatesFolderAndFileAndFlushWritesIt) {
    const std::string path = P("new/folder/r.reg");
    CFakeRegistry key(nullptr);
    key.Open(stringEx(path.c_str()));
    EXPECT_TRUE(CDir::IsFileExist(path.c_str()));
    EXPECT_EQ(ReadAll(path), "");
    EXPECT_EQ(ToStd(key.GetFileName()), path);
    EXPECT_FALSE(key.IsModified());
    key.Flush(); // nothing due
    EXPECT_EQ(ReadAll(path), "");
    key.WriteDwordValue("n", 1u);
    key.Flush();
    EXPECT_FALSE(key.IsModified());
    EXPECT_EQ(ReadAll(path), ImageOf(key));
    CFakeRegistry back(nullptr);
    back.Open(stringEx(path.c_str()));
    EXPECT_TRUE(back.Equals(key, true));
    // A relative path is named in full.
    char* cwd = ::getcwd(nullptr, 0);
    ASSERT_NE(cwd, nullptr);
    ASSERT_EQ(::chdir(m_dir.Path().c_str()), 0);
    back.Open(stringEx("rel.reg"));
    EXPECT_EQ(ToStd(back.GetFileName()), P("rel.reg"));
    EXPECT_EQ(::chdir(cwd), 0); // the directory goes with the test
    std::free(cwd);
}

TEST_F(RegFiles, OpenOffsetsAndShortFiles) {
    const std::string path = P("r.reg");
    CFakeRegistry key(nullptr);
    // A 1-byte file: the parse's own failure, the registry empty and named.
    WriteAll(path, "F");
    Caught f = CatchExp<regExp>([&] { key.Open(stringEx(path.c_str())); });
    EXPECT_EQ(f.code, 3);
    EXPECT_EQ(f.message, "RegParse - invalid tag");
    EXPECT_EQ(key.GetValueCount(), 0u);
    EXPECT_EQ(ToStd(key.GetFileName()), path);

    // An image followed by other bytes, and an image stored as the last n bytes of a file.
    CFakeRegistry sample = SampleTree(3);
    const std::string image = ImageOf(sample);
    WriteAll(path, image + "trailing junk");
    key.Open(stringEx(path.c_str()));
    EXPECT_TRUE(key.Equals(sample, true));
    WriteAll(path, "leading junk" + image);
    key.Open(stringEx(path.c_str()), -static_cast<int64_t>(image.size()));
    EXPECT_TRUE(key.Equals(sample, true));
    EXPECT_FALSE(key.HasFileName());
    key.Open(stringEx(path.c_str()), 12);
    EXPECT_TRUE(key.Equals(sample, true));
    EXPECT_FALSE(key.HasFileName());
    // At or past the end: empty and unnamed.
    for (int64_t offset : {int64_t(12 + image.size()), int64_t(1000)}) {
        key.Open(stringEx(path.c_str()), offset);
        EXPECT_EQ(key.GetValueCount(), 0u);
        EXPECT_FALSE(key.HasFileName());
    }
    // Before the start: the seek fails.
    f = CatchExp<regExp>([&] { key.Open(stringEx(path.c_str()), -100000); });
    EXPECT_EQ(f.code, 4);
    const std::string head = "CFakeRegistry::Open - failed open file\n  file name = " + path + "\n@ ";
    EXPECT_EQ(f.message.rfind(head, 0), 0u) << f.message;
    EXPECT_TRUE(key.HoldsKey());
    EXPECT_EQ(key.GetValueCount(), 0u);
    EXPECT_FALSE(key.HasFileName());
    // An empty path: the file open fails with an empty name line.
    f = CatchExp<regExp>([&] { key.Open(stringEx()); });
    EXPECT_EQ(f.code, 4);
    EXPECT_EQ(f.message.rfind("CFakeRegistry::Open - failed open file\n  file name = \n@ ", 0), 0u)
        << f.message;
    EXPECT_FALSE(key.HasFileName());
    // A folder that can not be made.
    f = CatchExp<regExp>([&] { key.Open(stringEx("/proc/zorv-no-such-folder/r.reg")); });
    EXPECT_EQ(f.code, 4);
    EXPECT_EQ(f.message.rfind("CFakeRegistry::Open - unable to create the path folder\n"
                              "  file name = /proc/zorv-no-such-folder/r.reg\n@ ",
                              0),
              0u)
        << f.message;
}

TEST_F(RegFiles, SaveAtOffsetsEmbedsTheImage) {
    const std::string path = P("e.reg");
    CFakeRegistry sample = SampleTree(5);
    const std::string image = ImageOf(sample);
    WriteAll(path, "0123456789");
    // Saved at the end: the file is cut after the image and opens with the matching negative offset.
    sample.SetFileName(stringEx(path.c_str()));
    sample.Save(stringEx(path.c_str()), 10);
    EXPECT_FALSE(sample.HasFileName());
    EXPECT_EQ(ReadAll(path), "0123456789" + image);
    CFakeRegistry key(nullptr);
    key.Open(stringEx(path.c_str()), -static_cast<int64_t>(image.size()));
    EXPECT_TRUE(key.Equals(sample, true));
    // Saved again at 4: the bytes before stay, the rest is the image.
    sample.Save(stringEx(path.c_str()), 4);
    EXPECT_EQ(ReadAll(path), "0123" + image);
    // A negative offset counts from the end.
    WriteAll(path, "abcdef" + std::string(image.size(), 'x'));
    sample.Save(stringEx(path.c_str()), -static_cast<int64_t>(image.size()));
    EXPECT_EQ(ReadAll(path), "abcdef" + image);
}

TEST_F(RegFiles, SaveReplacesTheFileAsOneStep) {
    const std::string path = P("s.reg");
    CFakeRegistry first = SampleTree(1);
    first.Save(stringEx(path.c_str()));
    EXPECT_EQ(ToStd(first.GetFileName()), path);
    EXPECT_FALSE(first.IsModified());
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    const mode_t umaskNow = ::umask(0);
    ::umask(umaskNow);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~umaskNow);
    // The permission bits of the file survive a save; no temporary file is left.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    CFakeRegistry second = SampleTree(2, 100000);
    second.Save(stringEx(path.c_str()));
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(Listing(m_dir.Path()), std::vector<std::string>{"s.reg"});
    CFakeRegistry copy = second.Clone(true); // compiling a key would leave it unnamed
    EXPECT_EQ(ReadAll(path), ImageOf(copy));

    // A save that fails while compiling (the size limit) leaves the old bytes and no temporary.
    const std::string before = ReadAll(path);
    CFakeRegistry big = SampleTree(3, 100000);
    big.SetCompiledSizeLimit(50000);
    const Caught f = CatchExp<regExp>([&] { big.Save(stringEx(path.c_str())); });
    EXPECT_EQ(f.code, 5);
    EXPECT_EQ(f.message.rfind("RegCompile - io failed when trying compile fake registry@ ", 0), 0u)
        << f.message;
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_EQ(Listing(m_dir.Path()), std::vector<std::string>{"s.reg"});
    EXPECT_TRUE(big.IsModified());
    // Flush without changes writes nothing.
    WriteAll(path, "changed behind the registry's back");
    second.Flush();
    EXPECT_EQ(ReadAll(path), "changed behind the registry's back");
    // An empty path: code 5, the registry unchanged.
    second.WriteDwordValue("more", 1u);
    const Caught empty = CatchExp<regExp>([&] { second.Save(stringEx()); });
    EXPECT_EQ(empty.code, 5);
    EXPECT_EQ(empty.message.rfind("CFakeRegistry::Save - failed open file\n  file name = \n@ ", 0), 0u)
        << empty.message;
    EXPECT_TRUE(second.IsModified());
    EXPECT_EQ(ToStd(second.GetFileName()), path);
}

TEST_F(RegFiles, FileLocksFailAtOnce) {
    const std::string path = P("l.reg");
    CFakeRegistry key = SampleTree(1);
    key.Save(stringEx(path.c_str()));
    const std::string before = ReadAll(path);
    {
        // Another open holds the file: a save fails with code 5 and the file keeps its content.
        CSysFile reader;
        reader.Open(stringEx(path.c_str()), FILE_READ, FILE_OPEN_EXISTING, FILE_SHARE_SHARED, 0666, 0);
        key.WriteDwordValue("x", 2u);
        const Caught f = CatchExp<regExp>([&] { key.Save(stringEx(path.c_str())); });
        EXPECT_EQ(f.code, 5);
        EXPECT_EQ(
            f.message.rfind("CFakeRegistry::Save - failed open file\n  file name = " + path + "\n@ ", 0), 0u)
            << f.message;
        EXPECT_EQ(ReadAll(path), before);
        EXPECT_TRUE(key.IsModified());
        // A shared lock does not keep another open out.
        CFakeRegistry other(nullptr);
        other.Open(stringEx(path.c_str()));
        EXPECT_EQ(MarkOf(other), 1u);
    }
    {
        // A save holds the file exclusively: an open fails.
        CSysFile writer;
        writer.Open(stringEx(path.c_str()), FILE_WRITE, FILE_OPEN_EXISTING, FILE_SHARE_EXCLUSIVE, 0666, 0);
        CFakeRegistry other(nullptr);
        EXPECT_EQ(CatchExp<regExp>([&] { other.Open(stringEx(path.c_str())); }).code, 4);
    }
    key.Save(stringEx(path.c_str()));
}

TEST_F(RegFiles, NamesFlagsFlushAndClose) {
    const std::string path = P("n.reg");
    CFakeRegistry key = SampleTree(1);
    key.Save(stringEx(path.c_str()));
    // Close(false) on the last handle drops the changes; Close(true) saves them.
    key.WriteDwordValue("mark", 2u);
    key.Close(false);
    CFakeRegistry back(nullptr);
    back.Open(stringEx(path.c_str()));
    EXPECT_EQ(MarkOf(back), 1u);
    back.WriteDwordValue("mark", 3u);
    back.Close(true);
    back.Open(stringEx(path.c_str()));
    EXPECT_EQ(MarkOf(back), 3u);
    // The last handle of a modified, named key saves it; an Open on such a handle saves first.
    back.WriteDwordValue("mark", 4u);
    back.Open(stringEx(P("other.reg").c_str()));
    {
        CFakeRegistry check(nullptr);
        check.Open(stringEx(path.c_str()));
        EXPECT_EQ(MarkOf(check), 4u);
        check.WriteDwordValue("mark", 5u);
    }
    back.Open(stringEx(path.c_str()));
    EXPECT_EQ(MarkOf(back), 5u);
    // A save to a data sink leaves the key unnamed: a later Flush writes nothing.
    IsxfTest::RecordingSink sink;
    back.WriteDwordValue("mark", 6u);
    back.Save(sink);
    EXPECT_FALSE(back.HasFileName());
    EXPECT_FALSE(back.IsModified());
    EXPECT_EQ(Hex(sink.bytes), Hex(ImageOf(back)));
    back.WriteDwordValue("mark", 7u);
    back.Flush();
    CFakeRegistry check(nullptr);
    check.Open(stringEx(path.c_str()));
    EXPECT_EQ(MarkOf(check), 5u);
    // The same for a CSysFile from its position.
    CSysFile file;
    file.Open(stringEx(P("f.bin").c_str()), FILE_READWRITE, FILE_CREATE, FILE_SHARE_NONE, 0666, 0);
    file.Write("xy", 2);
    check.SetFileName(stringEx(path.c_str()));
    check.Save(file);
    EXPECT_FALSE(check.HasFileName());
    EXPECT_EQ(ReadAll(P("f.bin")), "xy" + ImageOf(check));
    file.SeekFromBegin(2);
    CFakeRegistry fromFile(nullptr);
    fromFile.Open(file);
    EXPECT_TRUE(fromFile.Equals(check, true));
    EXPECT_EQ(file.GetPosition(), static_cast<int64_t>(2 + ImageOf(check).size()));
    // An empty handle neither saves nor compiles.
    CFakeRegistry none(nullptr);
    EXPECT_EQ(CatchExp<regExp>([&] { none.Save(stringEx(path.c_str())); }).code, 20);
    byteEx image;
    EXPECT_EQ(CatchExp<regExp>([&] { none.Compile(image); }).code, 20);
}

TEST_F(RegFiles, HomeAndBaseDirectory) {
    const char* oldHome = std::getenv("HOME");
    const std::string saved = oldHome ? oldHome : "";
    ::setenv("HOME", m_dir.Path().c_str(), 1);
    CFakeRegistry key(nullptr);
    key.OpenInHome(stringEx("home.reg"));
    EXPECT_EQ(ToStd(key.GetFileName()), P("home.reg"));
    EXPECT_TRUE(CDir::IsFileExist(P("home.reg").c_str()));
    if (oldHome)
        ::setenv("HOME", saved.c_str(), 1);
    else
        ::unsetenv("HOME");
    // The base directory is /etc/ (when it exists): a name below a missing folder there fails with
    // the composed path in the message, unless the process may create it.
    if (::geteuid() != 0) {
        const Caught f = CatchExp<regExp>([&] { key.OpenInBaseDir(stringEx("zorv-no-such-dir/x.reg")); });
        EXPECT_EQ(f.code, 4);
        EXPECT_NE(f.message.find("  file name = /etc/zorv-no-such-dir/x.reg\n"), std::string::npos)
            << f.message;
    }
}

TEST_F(RegFiles, DataObjectsAndMemory) {
    CFakeRegistry sample = SampleTree(9);
    const std::string image = ImageOf(sample);
    CFakeRegistry key(nullptr);
    // A data source: a size bound, no bound, or nothing to read.
    {
        IsxfTest::RationedSource source(image + "more", 3);
        key.Open(source, kIsxfUnbounded);
        EXPECT_TRUE(key.Equals(sample, true));
        EXPECT_EQ(source.Position(), image.size());
    }
    for (int64_t size : {int64_t(0), int64_t(-5)}) {
        IsxfTest::RationedSource source(image);
        key.Open(source, size);
        EXPECT_EQ(key.GetValueCount(), 0u);
        EXPECT_TRUE(source.asked.empty());
    }
    {
        // Short of the image: the parse fails with the source's end.
        IsxfTest::RationedSource source(image);
        EXPECT_EQ(CatchExp<regExp>([&] { key.Open(source, int64_t(image.size() - 1)); }).code, 4);
    }
    {
        // A non-seekable source: empty at its end, else read with a bound of 1 GiB.
        IsxfTest::RationedSource ended("");
        key.Open(ended);
        EXPECT_EQ(key.GetValueCount(), 0u);
        IsxfTest::RationedSource source(image, 5);
        key.Open(source);
        EXPECT_TRUE(key.Equals(sample, true));
    }
    {
        // A seekable source is read up to its end.
        CMemSource source(ToBytes("ab" + image));
        source.SeekSet(2);
        key.Open(static_cast<TDataSource&>(source));
        EXPECT_TRUE(key.Equals(sample, true));
    }
    // Memory: Compile at a position writes over what is there and grows the buffer; Open reads it
    // back and leaves the position behind the image.
    byteEx buffer = ToBytes("0123456789");
    CByteIO io(&buffer, 4);
    sample.Compile(io);
    EXPECT_EQ(io.GetPosition(), static_cast<int64_t>(4 + image.size()));
    EXPECT_EQ(IsxfTest::Hex(buffer), Hex("0123" + image));
    io.SetPosition(4);
    key.Open(io);
    EXPECT_TRUE(key.Equals(sample, true));
    EXPECT_EQ(io.GetPosition(), static_cast<int64_t>(4 + image.size()));
    key.Open(io); // at the end: empty
    EXPECT_EQ(key.GetValueCount(), 0u);
    key.Open(image.data(), image.size());
    EXPECT_TRUE(key.Equals(sample, true));
    key.Open(image.data(), 0);
    EXPECT_EQ(key.GetValueCount(), 0u);
    EXPECT_EQ(CatchExp<regExp>([&] { key.Open(image.data(), 1); }).message, "RegParse - invalid tag");
}

TEST_F(RegFiles, FailedSaveUnderAFileSizeLimitKeepsTheOldBytes) {
    const std::string path = P("limit.reg");
    CFakeRegistry old = SampleTree(1);
    old.Save(stringEx(path.c_str()));
    const std::string before = ReadAll(path);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
            CFakeRegistry big = SampleTree(2, 200000);
            big.Save(stringEx(path.c_str()));
        } catch (const regExp& e) {
            ::_exit(e.GetCode() == 5 ? 0 : 2);
        }
        ::_exit(1); // the save should have failed
    }
    EXPECT_EQ(regtest::WaitChild(pid, 60), 0);
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_EQ(Listing(m_dir.Path()), std::vector<std::string>{"limit.reg"});
}

TEST_F(RegFiles, CrashDuringSavesLeavesOldOrNewTree) {
    const std::string path = P("crash.reg");
    CFakeRegistry a = SampleTree(1, 300000);
    CFakeRegistry b = SampleTree(2, 300000);
    a.Save(stringEx(path.c_str()));
    std::mt19937 rng(27);
    for (int round = 0; round < 12; ++round) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Saves over the file without end, alternating the trees, until it is killed.
            for (;;) {
                b.WriteDwordValue("mark", 2u);
                b.Save(stringEx(path.c_str()));
                a.WriteDwordValue("mark", 1u);
                a.Save(stringEx(path.c_str()));
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(2000 + rng() % 30000));
        ::kill(pid, SIGKILL);
        EXPECT_EQ(regtest::WaitChild(pid, 30), -1); // killed, not exited
        CFakeRegistry back(nullptr);
        ASSERT_EQ(CatchExp<regExp>([&] { back.Open(stringEx(path.c_str())); }).code, -1) << "round " << round;
        const uint32 mark = MarkOf(back);
        ASSERT_TRUE(mark == 1u || mark == 2u) << "round " << round;
        EXPECT_TRUE(back.Equals(mark == 1u ? a : b, true)) << "round " << round;
        back.Close(false);
    }
}

} // namespace
