// Storage figures against statvfs, stdio whole-file reading, the mount-table parser on fixture
// text, the real table against /proc/self/mounts, and the command runner behind "mount".
#include <sys/statvfs.h>

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dir/cdir.h"
#include "dir/mount_table.h"
#include "dir_test_util.h"
#include "support/catch_exp.h"
#include "support/strings.h"

using namespace Zorv;
using dirtest::WriteText;
using ZorvTest::CatchExp;
using ZorvTest::ToEx;
using ZorvTest::ToStd;

namespace {

// The two fields of a mount entry that the tests compare, as std::string so that gtest can compare
// and print whole tables.
struct Row {
    std::string mountPoint, device;
};

// Also checks that the reserved field of each entry is empty. EXPECT is needed here, since ASSERT
// does not compile in a function that returns a value.
std::vector<Row> Rows(const std::vector<MountEntry>& table) {
    std::vector<Row> rows;
    for (const MountEntry& e : table) {
        EXPECT_TRUE(e.reserved.IsEmpty());
        rows.push_back({ToStd(e.mountPoint), ToStd(e.device)});
    }
    return rows;
}

// This operator and the next stay in the namespace of Row, because comparing and printing a vector
// of rows finds them by argument-dependent lookup.
bool operator==(const Row& a, const Row& b) {
    return a.mountPoint == b.mountPoint && a.device == b.device;
}

std::ostream& operator<<(std::ostream& os, const Row& r) {
    return os << r.device << " on " << r.mountPoint;
}

// What /proc/self/mounts says, decoded and written as the reader writes mount points.
std::vector<Row> ProcMounts() {
    std::ifstream in("/proc/self/mounts");
    std::vector<Row> rows;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string device, point;
        // Extraction skips blanks and stops after two fields, so file system type and options are
        // ignored.
        fields >> device >> point;
        std::string decoded;
        for (size_t i = 0; i < point.size(); ++i) {
            // An escaped blank takes four characters: the loop's own step passes the backslash and
            // i += 3 the digits, so "/mnt/my\040disk" gives "/mnt/my disk". The length test makes
            // sure that three characters follow. Any other backslash becomes "/", as in normalised
            // paths.
            if (point[i] == '\\' && i + 3 < point.size() + 0 && point.compare(i + 1, 3, "040") == 0) {
                decoded += ' ';
                i += 3;
            } else {
                decoded += point[i] == '\\' ? '/' : point[i];
            }
        }
        // Mount points are stored as directories with a final separator. The root already has one
        // and stays "/".
        if (decoded.empty() || decoded.back() != '/') decoded += '/';
        rows.push_back({decoded, device});
    }
    return rows;
}

} // namespace

TEST(Storage, FiguresOfTheFileSystem) {
    dirtest::ScratchDir scratch;
    CDir dir;
    dir.Open(ToEx(scratch.Path()));
    struct statvfs64 st;
    // The figures are read directly for the same path, to compare with what CDir reports.
    ASSERT_EQ(::statvfs64(scratch.Path().c_str(), &st), 0);
    int32 fragment = 0, block = 0;
    // Starts as true, so that the false expected below proves the call wrote it.
    bool readOnly = true;
    dir.GetStorageTopology(fragment, block, &readOnly);
    EXPECT_EQ(fragment, static_cast<int32>(st.f_frsize));
    EXPECT_EQ(block, static_cast<int32>(st.f_bsize));
    EXPECT_FALSE(readOnly);
    // The read-only flag is optional, and a null pointer is accepted for it.
    dir.GetStorageTopology(fragment, block, nullptr);
    uint64_t available = 0, total = 0;
    dir.GetSpaceInfo(available, total);
    // statvfs counts blocks in units of f_frsize, not f_bsize. The cast widens the count before
    // the multiplication.
    EXPECT_EQ(total, static_cast<uint64_t>(st.f_blocks) * st.f_frsize);
    // Others write to the same file system meanwhile: the free space agrees roughly.
    const double expected = static_cast<double>(st.f_bavail) * st.f_frsize;
    EXPECT_NEAR(static_cast<double>(available), expected, 256.0 * 1024 * 1024);

    CDir gone;
    // With these flags, opening a missing directory raises nothing, so the failure comes from the
    // query itself.
    gone.Open(ToEx(scratch / "missing"), false, true);
    // A recognisable value for checking that a failed call leaves the fragment size untouched.
    fragment = block = 7;
    const auto caught = CatchExp<dirExp>([&] { gone.GetStorageTopology(fragment, block, nullptr); });
    EXPECT_EQ(caught.code, 21);
    EXPECT_EQ(caught.message,
              "CDir::GetStorageTopology - failed retrieve storage's topology info\n@ PosixStat - "
              "failed retrive the status of giving path\n  path       = " +
                  ToStd(gone.GetPath()) + "\n  error code = 2\n  error desc = path does not exists");
    EXPECT_EQ(fragment, 7);
    const auto space = CatchExp<dirExp>([&] { gone.GetSpaceInfo(available, total); });
    EXPECT_EQ(space.code, 21);
    // Searching backwards from position 0 can match only there, so this tests how the message
    // begins.
    EXPECT_EQ(space.message.rfind("CDir::GetSpaceInfo - failed retrieve space info\n@ PosixStat", 0), 0u);
}

TEST(Storage, ReadWholeCFile) {
    dirtest::ScratchDir scratch;
    std::string big;
    // The text comes to 10*7 + 90*8 + 600*9 = 6190 bytes, numbered by line so that a lost or
    // repeated piece would show.
    for (int i = 0; i < 700; ++i)
        big += "line " + std::to_string(i) + "\n";
    WriteText(scratch / "big", big);
    byteEx buffer;
    // The first read has to append to this text. The failing reads below clear the result instead
    // of keeping it.
    stringEx result("kept ");
    CDir::ReadWholeCFile(buffer, result, ToEx(scratch / "big"));
    EXPECT_EQ(ToStd(result), "kept " + big);
    CDir::ReadWholeCFile(buffer, result, ToEx(scratch / "missing"));
    EXPECT_TRUE(result.IsEmpty());
    // Filled again, so that the empty result below is due to the directory and not left over from
    // the missing file.
    result = ToEx("old");
    CDir::ReadWholeCFile(buffer, result, ToEx(scratch.Path())); // a directory cannot be read
    EXPECT_TRUE(result.IsEmpty());
}

TEST(Storage, MountTextParser) {
    struct Case {
        const char* text;
        // Zero-based position of the mount point among the words of a line: 1 in the layout of
        // /proc/self/mounts, 2 in the output of mount, where "on" comes between. The device is the
        // first word in both.
        int32 field;
        std::vector<Row> rows;
    };
    // Runs of blanks, a carriage return and empty lines are skipped, and "lonely" gives no row
    // because it has no mount point. Octal escapes are decoded before separators are normalised:
    // "\011" becomes a tab, and "\134" a backslash and then "/". "\999" is not octal, so its
    // backslash alone turns into "/", which gives "/mnt//999/".
    const Case cases[] = {
        {"/dev/sda1 / ext4 rw 0 0\nproc /proc proc rw 0 0\n", 1, {{"/", "/dev/sda1"}, {"/proc/", "proc"}}},
        {"  /dev/a \t\t /mnt/a  ext4 rw 0 0\r\n\nlonely\n\t/dev/b\t/mnt/b//\n",
         1,
         {{"/mnt/a/", "/dev/a"}, {"/mnt/b/", "/dev/b"}}},
        {"/dev/c /mnt/my\\040disk ext4 rw\n/dev/d /mnt/t\\011ab\\134x ext4\n/dev/e /mnt/\\999 x\n",
         1,
         {{"/mnt/my disk/", "/dev/c"}, {"/mnt/t\tab/x/", "/dev/d"}, {"/mnt//999/", "/dev/e"}}},
        {"/dev/sdb1 on /media/usb type vfat (rw)\nnone on /run type tmpfs\n",
         2,
         {{"/media/usb/", "/dev/sdb1"}, {"/run/", "none"}}},
        {"", 1, {}},
    };
    for (const Case& c : cases) {
        std::vector<MountEntry> table;
        const int32 n = detail::dir::ParseMountText(ToEx(c.text), c.field, table);
        EXPECT_EQ(n, static_cast<int32>(c.rows.size())) << c.text;
        EXPECT_EQ(Rows(table), c.rows) << c.text;
    }
}

TEST(Storage, RealMountTable) {
    std::vector<MountEntry> table(3); // what it held before is gone
    const int32 n = CDir::ReadMountTable(table);
    EXPECT_EQ(n, static_cast<int32>(table.size()));
    EXPECT_GT(n, 0);
    // The comparison includes the order, so entries must come in the order of the kernel's table.
    EXPECT_EQ(Rows(table), ProcMounts());
}

// Standard error is captured together with standard output, in the order written, and the quoted
// script reaches sh as one argument.
TEST(Storage, CommandRunner) {
    // cat sees the end of its input at once
    EXPECT_EQ(ToStd(detail::dir::RunForOutput(ToEx("sh -c \"echo out; echo err >&2; cat\""))), "out\nerr\n");
    // A command that cannot be found gives empty output and no exception.
    EXPECT_EQ(ToStd(detail::dir::RunForOutput(ToEx("zorv-no-such-command"))), "");
    std::vector<MountEntry> table;
    // A missing or silent mount command yields no rows, so the test is skipped and not failed.
    if (detail::dir::ParseMountText(detail::dir::RunForOutput(ToEx("mount")), 2, table) == 0)
        GTEST_SKIP() << "no mount command";
    bool root = false;
    for (const MountEntry& e : table)
        root = root || ToStd(e.mountPoint) == "/";
    EXPECT_TRUE(root);
}
