// Opening a file a listing found: only a regular file (a link counting as what it leads to) is
// opened for reading, through /proc's descriptor folder or, without it, by its name again; a FIFO,
// a device, a socket or a folder in its place is never opened (a writer waiting in the FIFO's open
// still waits), and a name of nothing fails.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "listed_file.h"
#include "vn_test_util.h"

namespace {

using vn::ListedOpen;

// Makes a socket bound to `path` (a socket file); false when it cannot.
bool MakeSocketFile(const std::string& path) {
    sockaddr_un addr{};
    if (path.size() >= sizeof addr.sun_path) return false;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (s < 0) return false;
    const bool bound = ::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    ::close(s);
    return bound;
}

TEST(ListedFile, OnlyARegularFileIsOpenedForReading) {
    vntest::TempDir t;
    t.Write("a.txt", "alpha\n");
    ASSERT_EQ(0, ::symlink("a.txt", (t / "to_a").c_str()));
    ASSERT_EQ(0, ::mkfifo((t / "fifo").c_str(), 0644));
    ASSERT_EQ(0, ::symlink("fifo", (t / "to_fifo").c_str()));
    ASSERT_EQ(0, ::symlink("missing", (t / "dangling").c_str()));
    ASSERT_EQ(0, ::mkdir((t / "sub").c_str(), 0755));
    const bool socket = MakeSocketFile(t / "sock");
    vntest::WaitingFifoWriter writer(t / "fifo", t / "opened");
    ASSERT_TRUE(writer.Started());
    ASSERT_GE(vn::ProcessFdFolder(), 0) << "no /proc here";
    struct stat a;
    ASSERT_EQ(0, ::stat((t / "a.txt").c_str(), &a));
    const int dir = ::open(t.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    const struct {
        int at;
        std::string name;
        ListedOpen result;
    } cases[] = {
        {dir, "a.txt", ListedOpen::Opened},
        {dir, "to_a", ListedOpen::Opened},
        {AT_FDCWD, t / "a.txt", ListedOpen::Opened},
        {dir, "fifo", ListedOpen::NotRegular},
        {dir, "to_fifo", ListedOpen::NotRegular},
        {dir, "sub", ListedOpen::NotRegular},
        {AT_FDCWD, "/dev/null", ListedOpen::NotRegular},
        {dir, socket ? "sock" : "sub", ListedOpen::NotRegular},
        {dir, "missing", ListedOpen::Failed},
        {dir, "dangling", ListedOpen::Failed},
    };
    // Through /proc's descriptor folder, and by the name again as where /proc is not mounted.
    for (const int procFds : {vn::ProcessFdFolder(), -1}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name + (procFds < 0 ? " by its name again" : " through /proc"));
            int fd = -2, ref = -2;
            struct stat st {};
            EXPECT_EQ(c.result, vn::OpenListedFile(c.at, c.name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC,
                                                   procFds, fd, ref, st));
            if (c.result != ListedOpen::Opened) {
                EXPECT_EQ(-1, fd);
                EXPECT_EQ(-1, ref);
                continue;
            }
            ASSERT_GE(fd, 0);
            ASSERT_GE(ref, 0);
            EXPECT_EQ(a.st_ino, st.st_ino);
            EXPECT_EQ(a.st_dev, st.st_dev);
            EXPECT_EQ(6, st.st_size);
            char text[16] = {};
            EXPECT_EQ(6, ::read(fd, text, sizeof text)); // open for reading
            EXPECT_STREQ("alpha\n", text);
            EXPECT_EQ(-1, ::write(fd, "x", 1)); // and for reading only
            vn::CloseListedFile(fd, ref);
            EXPECT_EQ(-1, ::fcntl(fd, F_GETFD)); // both closed
            EXPECT_EQ(-1, ::fcntl(ref, F_GETFD));
        }
    }
    ::close(dir);
    EXPECT_TRUE(writer.StillWaiting()) << "the FIFO was opened: its writer was let through";
    if (!socket) GTEST_SKIP() << "no socket file could be made here";
}

} // namespace
